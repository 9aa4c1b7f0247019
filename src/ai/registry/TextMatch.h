#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>

namespace kavrodaw::ai
{
/** True when the text holds any of the words (plain substring tests). */
inline bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (text.contains (word))
            return true;
    return false;
}
/** True for a JSON object; an array is not one (juce::var counts arrays as objects). */
inline bool isObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}
} // namespace kavrodaw::ai
