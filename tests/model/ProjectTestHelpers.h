#pragma once

#include "app/Logger.h"
#include "model/Project.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kavrodaw::model::test
{
/** Collects the log lines written while it lives (the sink runs on the message thread). */
class LogCapture
{
public:
    LogCapture()
    {
        Logger::setSink ([lines = lines] (const juce::String& line) { lines->add (line); });
    }

    ~LogCapture() { Logger::setSink ({}); }

    const juce::StringArray& get() const { return *lines; }

    bool contains (const juce::String& text) const
    {
        for (const auto& l : *lines)
            if (l.contains (text))
                return true;
        return false;
    }

private:
    std::shared_ptr<juce::StringArray> lines = std::make_shared<juce::StringArray>();
};

/** A unique folder that is deleted at the end of the test. */
class TempFolder
{
public:
    TempFolder() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("kavro-model-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::File folder;
};

inline std::vector<juce::String> trackNames (const Project& p)
{
    std::vector<juce::String> names;
    for (const auto& t : p.getTracks())
        names.push_back (t->getName());
    return names;
}

/** Counts the change messages a project sends, synchronous or delivered later. */
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (Project& p) : project (p) { project.addChangeListener (this); }
    ~ChangeCounter() override { project.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    Project& project;
    int count = 0;
};
} // namespace kavrodaw::model::test
