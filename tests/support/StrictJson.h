#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace kavrodaw::test
{
/** Reads JSON text as the strictest standard reader does: one value and nothing but white
    space around it; strings of UTF-8 without raw control characters, and only the escapes
    \" \\ \/ \b \f \n \r \t and \uXXXX; numbers in JSON's own form; true, false and null.
    Empty when the text is such JSON, otherwise where and why it is not. */
std::string strictJsonFault (const std::string& utf8);
std::string strictJsonFault (const juce::String& text);
std::string strictJsonFault (const juce::MemoryBlock& bytes);

/** The text of every character U+0001..U+001F and U+007F, one each, as raw characters. */
juce::StringArray eachControlCharacter();
} // namespace kavrodaw::test
