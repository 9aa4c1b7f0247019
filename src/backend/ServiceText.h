#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace kavrodaw::backend
{
/** A JSON object whose members keep the given order. */
inline juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject(); // owned by the var
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

/** ASCII letters lowered; other bytes kept. */
inline std::string lowerAscii (std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return s;
}
} // namespace kavrodaw::backend
