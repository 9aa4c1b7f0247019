#pragma once

#include "support/MessagePump.h"
#include "support/ShotFiles.h"
#include "support/TempAppData.h"

#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "ui/Theme.h"
#include "ui/tracks/MidiOutputProvider.h"
#include "ui/tracks/TrackListPanel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace kavrodaw::ui::test
{
/** Puts a component on the desktop (a real window under Xvfb) while it lives. */
class OnDesktop final
{
public:
    explicit OnDesktop (juce::Component& c) : component (&c)
    {
        c.setOpaque (true);
        c.addToDesktop (0);
        c.setVisible (true);
    }

    ~OnDesktop()
    {
        if (component != nullptr && component->isOnDesktop())
            component->removeFromDesktop();
    }

private:
    juce::Component::SafePointer<juce::Component> component;
};

/** Drives the real mouse path of JUCE (peer -> MouseInputSource -> components) for
    a component that is on the desktop, so click counts, drags, hit tests and
    buttons behave as with a pointer. Positions are in a target component's own
    coordinates.
*/
class MouseDriver final
{
public:
    explicit MouseDriver (juce::Component& topLevel) : top (topLevel) {}

    void move (juce::Component& target, juce::Point<int> p) { send (target, p, {}); }

    void press (juce::Component& target, juce::Point<int> p, juce::ModifierKeys extra = {}, bool right = false)
    {
        time += 5;
        held = (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier)
               | extra.getRawFlags();
        send (target, p, juce::ModifierKeys (held));
    }

    void drag (juce::Component& target, juce::Point<int> p) { send (target, p, juce::ModifierKeys (held)); }

    void release (juce::Component& target, juce::Point<int> p)
    {
        const int keys = held & (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);
        held = 0;
        send (target, p, juce::ModifierKeys (keys));
        time += 600; // the next press starts a new click
    }

    void click (juce::Component& target, juce::Point<int> p, juce::ModifierKeys extra = {}, bool right = false)
    {
        press (target, p, extra, right);
        release (target, p);
    }

    void doubleClick (juce::Component& target, juce::Point<int> p)
    {
        press (target, p);
        release (target, p);
        time -= 560; // 40 ms after the first release
        press (target, p);
        release (target, p);
    }

private:
    void send (juce::Component& target, juce::Point<int> p, juce::ModifierKeys mods)
    {
        auto* peer = top.getPeer();
        ASSERT_NE (peer, nullptr) << "the component must be on the desktop";
        time += 10;
        // Key modifiers reach mouse events through the global state, as from the keyboard.
        juce::ModifierKeys::currentModifiers = mods;
        const auto inTop = top.getLocalPoint (&target, p).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inTop, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    juce::Component& top;
    juce::int64 time = juce::Time::currentTimeMillis();
    int held = 0;
};

/** The MIDI outputs a test enables. */
struct FakeOutputs : MidiOutputProvider
{
    std::vector<juce::MidiDeviceInfo> outputs;
    std::vector<juce::MidiDeviceInfo> getActiveOutputs() override { return outputs; }
};

/** A project with named tracks, an undo manager and its executor. */
struct ProjectFixture
{
    kavrodaw::test::TempAppData appData;
    model::Project project { "Test" };
    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager, project };

    model::Track& add (const juce::String& name, model::TrackType type = model::TrackType::audio)
    {
        return *project.addTrack (name, type);
    }

    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& t : project.getTracks())
            result.add (t->getName());
        return result;
    }

    /** The saved form of every track, for comparing whole project states. */
    juce::String tracksXml() const
    {
        juce::String text;
        for (const auto& t : project.getTracks())
            text << t->toValueTree().toXmlString();
        return text;
    }
};

/** The ids, texts and tick marks of a menu's items, submenus flattened with their titles. */
struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled, ticked;
    juce::String path;
};

inline void flattenMenu (const juce::PopupMenu& menu, std::vector<MenuEntry>& out, const juce::String& path = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            flattenMenu (*item.subMenu, out, path + item.text + "/");
        else if (! item.isSeparator && ! item.isSectionHeader)
            out.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, path });
    }
}

inline std::vector<MenuEntry> flatten (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    flattenMenu (menu, out);
    return out;
}

inline const MenuEntry* findItem (const std::vector<MenuEntry>& items, int id)
{
    for (const auto& e : items)
        if (e.id == id)
            return &e;
    return nullptr;
}

/** The top-level item texts of a menu in order, separators as "-", submenus as "Title>". */
inline juce::StringArray topLevel (const juce::PopupMenu& menu)
{
    juce::StringArray out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        out.add (item.isSeparator ? juce::String ("-") : item.subMenu != nullptr ? item.text + ">" : item.text);
    }
    return out;
}

/** Where the pictures go: $KAVRO_SHOTS_DIR when set, else a folder beside the test program. */
inline juce::File shotsFolder() { return kavrodaw::test::shotsFolderFrom ("KAVRO_SHOTS_DIR", "kavro-shots"); }
} // namespace kavrodaw::ui::test
