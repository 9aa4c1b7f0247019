#pragma once

#include "plugins/PluginTestSupport.h"
#include "support/MessagePump.h"
#include "support/ShotFiles.h"

#include "app/AppSettings.h"
#include "plugins/PluginManager.h"
#include "ui/plugin_windows/PluginWindowSupport.h"
#include "ui/EmbeddedFonts.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::test
{
/** A mouse event on a component at a local position, as the window system would deliver it. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> position, int clicks = 1,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto pos = position.toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, pos, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, pos, now, clicks, false);
}

/** Press and release at one point (or release at another). */
inline void click (juce::Component& c, juce::Point<int> down, std::optional<juce::Point<int>> up = {})
{
    c.mouseDown (mouseAt (c, down));
    c.mouseUp (mouseAt (c, up.value_or (down)));
}

/** A key press delivered to the component, as the keyboard focus would deliver it. */
inline bool pressKey (juce::Component& c, int keyCode, juce::ModifierKeys mods = {}, juce::juce_wchar text = 0)
{
    return c.keyPressed (juce::KeyPress (keyCode, mods, text));
}

/** Types text into an editor one character at a time, as keystrokes. */
inline void typeInto (juce::TextEditor& editor, const juce::String& text)
{
    for (auto ch : text)
        pressKey (editor, (int) ch, {}, ch);
}

/** Lets the posted notifications (text changes, Return, Escape) arrive. */
inline void settle() { pumpFor (30); }

/** Clicks a list row at an x inside the row: the row component under that
    point gets the press and release, and reports the click to the list's model.
*/
inline void clickRow (juce::ListBox& list, int row, int x = 40, int clicks = 1)
{
    list.updateContent();
    list.scrollToEnsureRowIsOnscreen (row);
    const auto rowArea = list.getRowPosition (row, true);
    const juce::Point<int> inList (rowArea.getX() + x, rowArea.getCentreY());
    auto* target = list.getComponentAt (inList);
    ASSERT_NE (target, nullptr) << "row " << row << " is not on screen";
    ASSERT_NE (target, &list) << "row " << row << " is not on screen";
    const auto at = target->getLocalPoint (&list, inList);
    target->mouseDown (mouseAt (*target, at, clicks));
    target->mouseUp (mouseAt (*target, at, clicks));
    if (clicks == 2)
        target->mouseDoubleClick (mouseAt (*target, at, 2));
}

/** A plug-in for the demo catalogue, in the fake format. */
inline plugins::PluginDescription demoPlugin (const juce::String& name, const juce::String& maker,
                                            plugins::PluginCategory category, bool instrument = false,
                                            const juce::String& format = FakePluginFormat::name)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.pluginFormatName = format;
    d.fileOrIdentifier = "demo/" + maker + "/" + name;
    d.isInstrument = instrument;
    d.numInputChannels = instrument ? 0 : 2;
    d.numOutputChannels = 2;
    return plugins::PluginDescription (d, category);
}

/** A private app-data folder, fonts and the dark theme, a manager with the fake
    format, and a small demo catalogue beside the stock plug-ins.
*/
struct WindowTestContext
{
    WindowTestContext()
    {
        ui::registerEmbeddedFonts();
        ui::resetTheme();
        ui::PluginMarks::invalidate();
    }

    ~WindowTestContext()
    {
        ui::PluginMarks::invalidate();
        ui::resetTheme();
    }

    plugins::PluginManager& manager() { return *context.manager; }

    /** Categories, makers, two favourites, roles and one blacklisted entry. */
    void addDemoCatalogue()
    {
        using C = plugins::PluginCategory;
        for (const auto& d : { demoPlugin ("Aurora Verb", "Lumen Audio", C::Reverb),
                               demoPlugin ("bass Glue", "Northpole", C::Compressor),
                               demoPlugin ("Crisp EQ", "Lumen Audio", C::EQ),
                               demoPlugin ("Dust Delay", "Tape Co", C::Delay),
                               demoPlugin ("Edge Limiter", "Northpole", C::Limiter),
                               demoPlugin ("Field Gate", "Tape Co", C::Gate),
                               demoPlugin ("Granular Thing", "Odd Labs", C::Other),
                               demoPlugin ("Hollow Pad", "Odd Labs", C::Synth, true),
                               demoPlugin ("Ivory Keys", "Lumen Audio", C::Sampler, true),
                               demoPlugin ("Junk Box", "Odd Labs", C::Other, true) })
            manager().addManualPlugin (d);

        ui::PluginMarks::setFavorite (keyOf ("Dust Delay"), true);
        ui::PluginMarks::setFavorite (keyOf ("Hollow Pad"), true);
        ui::PluginMarks::setRoles (keyOf ("bass Glue"), { "bus_compressor", "glue_compressor" });
        manager().blacklistPlugin ("demo/Tape Co/Broken Flanger", "demo");
    }

    juce::String keyOf (const juce::String& name)
    {
        for (const auto& d : manager().getAllPluginsForManagement())
            if (d.name == name)
                return plugins::PluginManager::makePluginKey (d);
        ADD_FAILURE() << "no plug-in named " << name;
        return {};
    }

    plugins::PluginDescription describe (const juce::String& name)
    {
        for (const auto& d : manager().getAllPluginsForManagement())
            if (d.name == name)
                return d;
        ADD_FAILURE() << "no plug-in named " << name;
        return {};
    }

    PluginTestContext context;
};

/** Where the screenshots go: a folder in the build folder. */
inline juce::File shotsFolder()
{
    auto folder = juce::File (KAVRO_SHOTS_DIR);
    (void) folder.createDirectory();
    return folder;
}

/** The component with its children painted to a PNG in the shots folder. */
inline void saveShot (juce::Component& c, const juce::String& name)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (kavrodaw::test::writePng (image, shotsFolder().getChildFile (name + ".png")));
}

/** Settings file text, for checks that a write landed. */
inline juce::String settingsText()
{
    return AppSettings::getSettingsFile().loadFileAsString();
}
} // namespace kavrodaw::test
