#pragma once

#include "app/Logger.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace kavrodaw::test
{
/** Collects log lines while it lives. */
struct LogLines
{
    LogLines()
    {
        Logger::setSink ([l = lines] (const juce::String& line) { l->add (line); });
    }
    ~LogLines() { Logger::setSink ({}); }

    int count (const juce::String& text) const
    {
        int n = 0;
        for (const auto& l : *lines)
            n += l.contains (text) ? 1 : 0;
        return n;
    }

    std::shared_ptr<juce::StringArray> lines = std::make_shared<juce::StringArray>();
};
} // namespace kavrodaw::test
