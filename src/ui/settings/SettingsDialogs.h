#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kavrodaw
{
class AudioEngine;
}

namespace kavrodaw::model
{
class Project;
}

namespace kavrodaw::ui
{
/** Which pages a settings dialog shows. */
enum class SettingsPages
{
    /** "Audio Device", "Audio Inputs", "MIDI Devices", "Control Surface". */
    all,
    /** "MIDI Devices", "Control Surface". */
    midiOnly
};

/** The tabbed content of a settings dialog over the engine's devices: tabs at the
    top, 880 x 600, each page owned by its tab and the first one selected. */
std::unique_ptr<juce::TabbedComponent> createSettingsTabs (AudioEngine& engine, model::Project* project, SettingsPages pages);

/** Shows the tabs in a resizable dialog with the native title bar that Escape closes.
    It returns at once; the dialog deletes itself and its content when closed, and is
    never made narrower than its tabs' whole names side by side (nor than 480 px), nor
    lower than 360 px at the UI scale. */
void launchSettingsDialog (const juce::String& title, std::unique_ptr<juce::TabbedComponent> tabs);

} // namespace kavrodaw::ui
