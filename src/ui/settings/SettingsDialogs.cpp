#include "ui/settings/SettingsDialogs.h"

#include "engine/AudioEngine.h"
#include "ui/Theme.h"
#include "ui/settings/AudioInputSettingsPanel.h"
#include "ui/settings/ControlSurfaceSettingsPanel.h"
#include "ui/settings/MidiDeviceSettingsPanel.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace kavrodaw::ui
{
namespace
{
/** The narrowest the settings dialog may be made: every tab's whole name side by side. */
int getSmallestSettingsWidth (juce::TabbedComponent& tabs)
{
    auto& bar = tabs.getTabbedButtonBar();
    int width = 0;
    for (int i = 0; i < bar.getNumTabs(); ++i)
        width += bar.getTabButton (i)->getBestTabLength (tabs.getTabBarDepth());
    // Never so narrow that the pages' device rows are cut; a margin keeps the last tab off the edge.
    return juce::jmax (width, 480) + Theme::scaleMetric (24, getTheme().uiScale);
}
} // namespace

std::unique_ptr<juce::TabbedComponent> createSettingsTabs (AudioEngine& engine, model::Project* project, SettingsPages pages)
{
    const auto& t = getTheme();
    auto tabs = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    tabs->setTabBarDepth (Theme::scaleMetric (30, t.uiScale));
    tabs->setSize (880, 600);

    if (pages == SettingsPages::all)
    {
        tabs->addTab ("Audio Device", t.windowBackground,
                      new juce::AudioDeviceSelectorComponent (engine.getDeviceManager(), 0, 2, 1, 2, false, false, true, false),
                      true);
        tabs->addTab ("Audio Inputs", t.windowBackground, new AudioInputSettingsPanel (engine.getDeviceManager()), true);
    }

    tabs->addTab ("MIDI Devices", t.windowBackground, new MidiDeviceSettingsPanel (engine.getMidiDeviceManager(), project), true);
    tabs->addTab ("Control Surface", t.windowBackground,
                  new ControlSurfaceSettingsPanel (engine.getMidiDeviceManager(), engine.getMidiMappingStore()), true);
    tabs->setCurrentTabIndex (0);
    return tabs;
}

void launchSettingsDialog (const juce::String& title, std::unique_ptr<juce::TabbedComponent> tabs)
{
    const auto smallestWidth = getSmallestSettingsWidth (*tabs);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = getTheme().windowBackground;
    options.content.setOwned (tabs.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    if (auto* window = options.launchAsync())
        window->setResizeLimits (smallestWidth, Theme::scaleMetric (360, getTheme().uiScale), 8192, 8192);
}

} // namespace kavrodaw::ui
