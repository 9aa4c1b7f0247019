#pragma once

#include "ui/editor/slots/PanelPlaceholder.h"

namespace kavrodaw
{
class AudioEngine;
namespace model
{
    class ActionExecutor;
    class PluginManager;
    class Project;
}

namespace ui
{
/** Holds the mixer slot until the mixer panel is part of the build, with its
    construction arguments and setters. It draws one read-only strip per track
    (name, colour, fader position) and the master strip.
*/
class MixerPlaceholder final : public PanelPlaceholder
{
public:
    MixerPlaceholder (model::Project&, AudioEngine&);

    void setActionExecutor (model::ActionExecutor* executor) { actionExecutor = executor; }
    void setPluginManager (model::PluginManager* manager) { pluginManager = manager; }

    void paint (juce::Graphics&) override;

private:
    void paintStrip (juce::Graphics&, juce::Rectangle<int> strip, const juce::String& name, juce::Colour colour,
                     float volumeDb, bool master) const;

    model::Project& project;
    model::ActionExecutor* actionExecutor = nullptr;
    model::PluginManager* pluginManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPlaceholder)
};
} // namespace ui
} // namespace kavrodaw
