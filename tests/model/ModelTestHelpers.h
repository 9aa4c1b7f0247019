#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kavrodaw::test
{
/** Parses an XML fixture; the fixture must be well formed. */
inline juce::ValueTree tree (const char* xml)
{
    auto t = juce::ValueTree::fromXml (juce::String::fromUTF8 (xml));
    jassert (t.isValid());
    return t;
}

/** Writes an element as XML text and parses it back, as a saved file would be. */
inline juce::ValueTree throughXml (const juce::ValueTree& t)
{
    return juce::ValueTree::fromXml (t.toXmlString());
}

inline juce::String xml (const juce::ValueTree& t)
{
    return t.toXmlString();
}
} // namespace kavrodaw::test
