#pragma once

#include "engine/AudioEngine.h"
#include "model/Project.h"
#include "support/MessagePump.h"
#include "support/ShotFiles.h"
#include "support/TempAppData.h"
#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kavrodaw::ui::test
{
/** One menu item as a user sees it. */
struct MenuEntry
{
    int id = 0;
    juce::String text;
    bool ticked = false, enabled = true, isSubMenu = false, isSeparator = false, isHeader = false;
};

/** The items of a menu, depth first: a submenu's entry is followed by its items, prefixed "  ". */
inline void collectMenu (const juce::PopupMenu& menu, std::vector<MenuEntry>& out, const juce::String& indent = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuEntry e;
        e.id = item.itemID;
        e.text = indent + item.text;
        e.ticked = item.isTicked;
        e.enabled = item.isEnabled;
        e.isSeparator = item.isSeparator;
        e.isHeader = item.isSectionHeader;
        e.isSubMenu = item.subMenu != nullptr;
        out.push_back (e);
        if (item.subMenu != nullptr)
            collectMenu (*item.subMenu, out, indent + "  ");
    }
}

inline std::vector<MenuEntry> menuEntries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    collectMenu (menu, out);
    return out;
}

inline const MenuEntry* findEntry (const std::vector<MenuEntry>& entries, const juce::String& text)
{
    for (const auto& e : entries)
        if (e.text.trim() == text)
            return &e;
    return nullptr;
}

/** Synthesised mouse events for a component, in its own coordinates. */
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<int> pos, juce::ModifierKeys mods = {},
                                    juce::Point<int> down = { -100000, 0 }, int clicks = 1, juce::Component* origin = nullptr)
{
    if (down.x == -100000)
        down = pos;
    auto& target = origin != nullptr ? *origin : c;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
                             juce::Time::getCurrentTime(), down.toFloat(), juce::Time::getCurrentTime(), clicks, false);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

/** Counts change messages delivered synchronously or asynchronously. */
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

/** Fonts, theme and look-and-feel for the life of a test. */
struct ScopedLook
{
    ScopedLook()
    {
        registerEmbeddedFonts();
        resetTheme();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }
    ~ScopedLook()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        resetTheme();
    }

    kavrodaw::test::TempAppData appData;
    KavroLookAndFeel lookAndFeel;
};

/** Where screenshots go: KAVRO_MIXER_SHOTS when set, else a folder beside the test program. */
inline juce::File shotsFolder() { return kavrodaw::test::shotsFolderFrom ("KAVRO_MIXER_SHOTS", "kavro-mixer-shots"); }

/** Counts the distinct colours in an area, to tell a drawn area from an empty one. */
inline int distinctColours (const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> colours;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}
} // namespace kavrodaw::ui::test
