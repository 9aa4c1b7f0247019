#include "PanelTestSupport.h"

#include "support/FakePluginFormat.h"
#include "support/MenuSteps.h"

#include "app/Logger.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "ui/plugin_windows/PluginBrowserPanel.h"
#include "ui/plugin_windows/PluginEditorWindow.h"

namespace kavrodaw::ui::test
{
namespace
{
using kavrodaw::test::FakeBehaviour;
using kavrodaw::test::FakePluginFormat;

/** Counts the project's change messages. */
struct ChangeCounter final : juce::ChangeListener
{
    explicit ChangeCounter (model::Project& p) : project (p) { project.addChangeListener (this); }
    ~ChangeCounter() override { project.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    model::Project& project;
    int count = 0;
};

struct MenuItem
{
    int id;
    juce::String text;
    bool header, separator, enabled, ticked;
};

std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ({ item.itemID, item.text, item.isSectionHeader, item.isSeparator, item.isEnabled, item.isTicked });
    }
    return out;
}

int countEditorWindows()
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<PluginEditorWindow*> (desktop.getComponent (i)); w != nullptr && w->getHost() != nullptr)
            ++n;
    return n;
}

/** Dismisses the alert box or dialog on top and returns its title ("" when there is none). */
juce::String dismissModal()
{
    kavrodaw::test::pumpFor (30);
    auto* modal = juce::Component::getCurrentlyModalComponent();
    if (modal == nullptr)
        return {};
    const auto name = modal->getName();
    modal->exitModalState (0);
    kavrodaw::test::pumpFor (30);
    return name;
}

/** A panel over a project with an instrument track "Keys", a fake catalogue
    with one instrument that has an editor, and a change counter. */
struct InstrumentFixture : PanelFixture
{
    plugins::PluginManager manager;
    plugins::PluginDescription synth;
    ChangeCounter changes { project };

    InstrumentFixture() : PanelFixture ({})
    {
        add ("Keys", model::TrackType::instrument);
        FakeBehaviour behaviour;
        behaviour.instrument = true;
        behaviour.editorWidth = 320;
        behaviour.editorHeight = 200;
        FakePluginFormat::setBehaviour ("synth-a", behaviour);
        manager.addExtraFormat (std::make_unique<FakePluginFormat>());
        synth = plugins::PluginDescription (FakePluginFormat::describe ("synth-a", "Synth A"));
        manager.addPluginToKnownList (synth);
        makePanel();
        panel->setPluginManager (&manager);
        settle();
    }

    ~InstrumentFixture()
    {
        panel.reset(); // closes the editor windows before the hosts go
        for (auto& t : project.getTracks())
            t->unloadInstrumentPlugin();
        kavrodaw::test::pumpFor (20);
        FakePluginFormat::clearBehaviours();
    }

    model::Track& keys() { return track ("Keys"); }

    /** Loads the synth onto Keys directly, without the panel's delayed editor. */
    void loadSynth()
    {
        keys().setInstrumentPlugin (std::make_unique<model::PluginState> (synth.createIdentifierString(), synth.name,
                                                                          synth.pluginFormatName));
        ASSERT_TRUE (keys().loadInstrumentPlugin (manager, 44100.0, 512));
        settle();
    }

    InstrumentSlotComponent& slot() { return header ("Keys").getInstrumentSlot(); }
    void clickSlot() { mouse->click (slot(), slot().getLocalBounds().getCentre()); }
};
} // namespace

TEST (InstrumentMenu, ItemsFollowTheRecentListAndNeverShowMoreThanEight)
{
    InstrumentFixture f;
    auto items = itemsOf (f.panel->buildInstrumentMenu());
    ASSERT_EQ (items.size(), 3u) << "an empty recent list: browse, separator, external";
    EXPECT_EQ (items[0].id, 1);
    EXPECT_EQ (items[0].text, "Browse Instruments...");
    EXPECT_TRUE (items[1].separator);
    EXPECT_EQ (items[2].id, 2);
    EXPECT_EQ (items[2].text, "External MIDI Instrument");

    for (int i = 1; i <= 10; ++i)
    {
        auto d = f.synth;
        d.name = "Recent " + juce::String (i);
        d.fileOrIdentifier = "recent-" + juce::String (i);
        f.panel->addToRecentInstruments (d);
    }
    items = itemsOf (f.panel->buildInstrumentMenu());
    ASSERT_EQ (items.size(), 3u + 2u + 8u);
    EXPECT_TRUE (items[3].separator);
    EXPECT_TRUE (items[4].header);
    EXPECT_EQ (items[4].text, "Recent Instruments:");
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (items[(size_t) (5 + i)].id, 100 + i);
        EXPECT_EQ (items[(size_t) (5 + i)].text, "Recent " + juce::String (10 - i)) << "most recent first";
    }
    for (const auto& item : items)
        EXPECT_TRUE ((item.enabled || item.separator || item.header) && ! item.ticked);
}

TEST (InstrumentMenu, ResultsActOnTheTrackFoundAgainById)
{
    InstrumentFixture f;
    const auto keysId = f.keys().getId();

    // External MIDI instrument: one undo step, dirty, change message.
    f.project.markClean();
    const auto before = f.changes.count;
    f.panel->handleInstrumentMenuResult (keysId, 2);
    EXPECT_TRUE (f.keys().isExternalInstrument());
    EXPECT_TRUE (f.project.isDirty());
    kavrodaw::test::pumpFor (20);
    EXPECT_GT (f.changes.count, before);
    EXPECT_EQ (f.undoManager.getUndoDescriptions(), juce::StringArray ("Use external MIDI instrument"));
    ASSERT_TRUE (f.executor.undo());
    EXPECT_FALSE (f.keys().isExternalInstrument());

    // Recent entries: one past the list, a dismissed menu and a gone track do nothing.
    f.panel->addToRecentInstruments (f.synth);
    f.panel->handleInstrumentMenuResult (keysId, 101);
    f.panel->handleInstrumentMenuResult (keysId, 0);
    f.panel->handleInstrumentMenuResult (juce::Uuid(), 100);
    EXPECT_EQ (f.keys().getInstrumentPlugin(), nullptr);

    f.panel->handleInstrumentMenuResult (keysId, 100);
    EXPECT_TRUE (f.keys().isInstrumentHostLoaded()) << "the recent instrument loads";
    EXPECT_EQ (f.keys().getInstrumentHost()->getPluginName(), "Synth A");
}

TEST (InstrumentMenu, ClickingAnEmptySlotOpensTheMenuAndDismissingItChangesNothing)
{
    InstrumentFixture f;
    // Another test's window opening on the shared display can close a menu before it is looked
    // at, so the click gets three tries; a click that opens nothing fails every one.
    bool menuWasOpen = false;
    for (int attempt = 0; attempt < 3 && ! menuWasOpen; ++attempt)
    {
        f.clickSlot();
        kavrodaw::test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; });
        menuWasOpen = juce::PopupMenu::dismissAllActiveMenus();
        kavrodaw::test::pumpFor (20);
    }
    EXPECT_TRUE (menuWasOpen) << "the instrument menu was open";
    kavrodaw::test::pumpFor (50);
    EXPECT_EQ (f.keys().getInstrumentPlugin(), nullptr);
    EXPECT_FALSE (f.keys().isExternalInstrument());
}

TEST (InstrumentBrowser, WithoutACatalogueTheUserIsToldWhy)
{
    PanelFixture f ({});
    f.add ("Keys", model::TrackType::instrument);
    f.settle();
    f.panel->handleInstrumentMenuResult (f.track ("Keys").getId(), 1);
    EXPECT_EQ (dismissModal(), "Browse Instruments");
}

TEST (InstrumentBrowser, AChoiceLoadsOntoTheTrackAndJoinsTheRecentList)
{
    InstrumentFixture f;
    f.panel->showPluginBrowserForTrack (f.keys());
    kavrodaw::test::pumpFor (50);
    kavrodaw::test::pumpUntil ([] { return dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; });
    auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Browse Instruments - Keys");
    auto* browser = dynamic_cast<PluginBrowserPanel*> (dialog->getContentComponent());
    ASSERT_NE (browser, nullptr);
    // Asked for at 600 x 400; the window's native frame may add to it under a display without a window manager.
    EXPECT_GE (browser->getWidth(), 600);
    EXPECT_GE (browser->getHeight(), 400);
    ASSERT_TRUE (browser->onPluginSelected);

    browser->onPluginSelected (f.synth);
    EXPECT_TRUE (f.keys().isInstrumentHostLoaded());
    ASSERT_FALSE (f.panel->getRecentInstruments().empty());
    EXPECT_EQ (f.panel->getRecentInstruments()[0].name, "Synth A");
    dialog->exitModalState (0);
    // The panel opens the editor after a delay.
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.panel->getInstrumentEditorWindow (f.keys().getId()) != nullptr; }));

    // A choice arriving after the track was deleted does nothing.
    f.add ("Pad", model::TrackType::instrument);
    f.settle();
    f.panel->showPluginBrowserForTrack (f.track ("Pad"));
    kavrodaw::test::pumpFor (50);
    kavrodaw::test::pumpUntil ([] { return dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; });
    dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    browser = dynamic_cast<PluginBrowserPanel*> (dialog->getContentComponent());
    auto padTree = f.track ("Pad").getId();
    f.project.removeTrack (padTree);
    browser->onPluginSelected (f.synth);
    EXPECT_EQ (f.project.getNumTracks(), 1);
    dialog->exitModalState (0);
    kavrodaw::test::pumpFor (30);
}

TEST (InstrumentEditor, ASecondRequestFrontsTheFirstWindowAndClosingAllowsANewOne)
{
    InstrumentFixture f;
    f.loadSynth();
    const auto keysId = f.keys().getId();

    f.clickSlot(); // a loaded instrument: the slot asks for its editor
    auto* first = dynamic_cast<PluginEditorWindow*> (f.panel->getInstrumentEditorWindow (keysId));
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getHost(), f.keys().getInstrumentHost());
    EXPECT_TRUE (first->isVisible());

    first->setVisible (false);
    f.panel->trackInstrumentEditorRequested (f.keys());
    EXPECT_EQ (f.panel->getInstrumentEditorWindow (keysId), first);
    EXPECT_TRUE (first->isVisible()) << "brought back to the front";
    EXPECT_EQ (countEditorWindows(), 1);

    // A window on the host opened elsewhere is fronted too, not doubled.
    first->closeButtonPressed();
    EXPECT_EQ (f.panel->getInstrumentEditorWindow (keysId), nullptr) << "closing removes the entry";
    kavrodaw::test::pumpFor (30);
    auto* elsewhere = PluginEditorWindow::showFor (*f.keys().getInstrumentHost());
    f.panel->trackInstrumentEditorRequested (f.keys());
    EXPECT_EQ (countEditorWindows(), 1);
    EXPECT_EQ (f.panel->getInstrumentEditorWindow (keysId), nullptr);
    elsewhere->closeButtonPressed();
    kavrodaw::test::pumpFor (30);

    f.panel->trackInstrumentEditorRequested (f.keys());
    auto* second = f.panel->getInstrumentEditorWindow (keysId);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (countEditorWindows(), 1);
}

TEST (InstrumentEditor, BypassInTheWindowIsStoredAndMarksTheProjectDirty)
{
    InstrumentFixture f;
    f.loadSynth();
    f.panel->trackInstrumentEditorRequested (f.keys());
    auto* window = dynamic_cast<PluginEditorWindow*> (f.panel->getInstrumentEditorWindow (f.keys().getId()));
    ASSERT_NE (window, nullptr);
    ASSERT_NE (window->getWrapper(), nullptr);

    f.project.markClean();
    // The window header's bypass control, clicked through the window's own peer.
    auto* wrapper = window->getWrapper();
    MouseDriver windowMouse (*window);
    windowMouse.click (*wrapper, wrapper->getBypassBounds().getCentre());
    EXPECT_TRUE (f.keys().getInstrumentHost()->isBypassed());
    EXPECT_TRUE (f.keys().getInstrumentPlugin()->isBypassed());
    EXPECT_TRUE (f.project.isDirty());

    // The track deleted meanwhile (its window goes with it): a late handler still marks the
    // project dirty and sends a change message, nothing else.
    auto handler = window->onBypassChanged;
    ASSERT_TRUE (f.project.removeTrack (f.keys().getId()));
    kavrodaw::test::pumpFor (20);
    EXPECT_EQ (countEditorWindows(), 0);
    f.project.markClean();
    auto before = f.changes.count;
    handler (false);
    EXPECT_TRUE (f.project.isDirty());
    kavrodaw::test::pumpFor (20);
    EXPECT_GT (f.changes.count, before);

    // The panel gone: a late handler reaches nothing.
    f.panel.reset();
    EXPECT_EQ (countEditorWindows(), 0);
    f.project.markClean();
    before = f.changes.count;
    handler (true);
    EXPECT_FALSE (f.project.isDirty());
    kavrodaw::test::pumpFor (20);
    EXPECT_EQ (f.changes.count, before);
}

TEST (InstrumentEditor, AnEditorClosesWithItsTrackAndOpensAgainOnceUndoBringsTheTrackBack)
{
    InstrumentFixture f;
    f.loadSynth();
    const auto keysId = f.keys().getId();
    auto* host = f.keys().getInstrumentHost();
    f.panel->trackInstrumentEditorRequested (f.keys());
    juce::Component::SafePointer<juce::Component> window (f.panel->getInstrumentEditorWindow (keysId));
    ASSERT_NE (window.getComponent(), nullptr);

    // Deleted from its header's menu, one undo step: the editor goes with the track, while
    // the instrument and its state are kept for the undo.
    f.panel->trackDeleteRequested (f.keys());
    f.settle();
    ASSERT_EQ (f.project.getTrack (keysId), nullptr);
    EXPECT_EQ (window.getComponent(), nullptr);
    EXPECT_EQ (countEditorWindows(), 0);
    EXPECT_EQ (f.panel->getInstrumentEditorWindow (keysId), nullptr);

    // Brought back by undo, the track opens its editor again, on the very same instrument.
    ASSERT_TRUE (f.undoManager.undo());
    f.settle();
    ASSERT_NE (f.project.getTrack (keysId), nullptr);
    EXPECT_EQ (f.keys().getInstrumentHost(), host);
    f.panel->trackInstrumentEditorRequested (f.keys());
    auto* again = dynamic_cast<PluginEditorWindow*> (f.panel->getInstrumentEditorWindow (keysId));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getHost(), host);
    EXPECT_TRUE (again->showsEditor());

    // A window on the instrument opened elsewhere (the mixer's instrument slot), and a track
    // removed by another road than the panel's (an agent's tool): the window goes all the same.
    again->closeButtonPressed();
    kavrodaw::test::pumpFor (30);
    juce::Component::SafePointer<juce::Component> elsewhere (PluginEditorWindow::showFor (*host));
    ASSERT_EQ (countEditorWindows(), 1);
    ASSERT_TRUE (f.project.removeTrack (keysId));
    f.settle();
    EXPECT_EQ (elsewhere.getComponent(), nullptr);
    EXPECT_EQ (countEditorWindows(), 0);
}

TEST (InstrumentEditor, RemovingTheInstrumentClosesItsWindowAndMarksDirty)
{
    InstrumentFixture f;
    f.loadSynth();
    f.clickSlot();
    ASSERT_NE (f.panel->getInstrumentEditorWindow (f.keys().getId()), nullptr);
    juce::Component::SafePointer<juce::Component> window (f.panel->getInstrumentEditorWindow (f.keys().getId()));

    f.project.markClean();
    const auto before = f.changes.count;
    // "Remove Instrument" from the slot's own menu.
    int removeId = 0;
    for (const auto& item : itemsOf (f.slot().buildMenu()))
        if (item.text == "Remove Instrument")
            removeId = item.id;
    ASSERT_NE (removeId, 0);
    f.slot().handleMenuResult (removeId);

    EXPECT_EQ (window.getComponent(), nullptr) << "closed before the host went";
    EXPECT_EQ (countEditorWindows(), 0);
    EXPECT_EQ (f.keys().getInstrumentHost(), nullptr);
    EXPECT_EQ (f.keys().getInstrumentPlugin(), nullptr);
    EXPECT_TRUE (f.project.isDirty());
    kavrodaw::test::pumpFor (20);
    EXPECT_GT (f.changes.count, before);
    EXPECT_EQ (f.undoManager.getUndoDescriptions(), juce::StringArray ("Remove instrument"));
}

// An instrument chosen for the slot, and the slot's "Bypass", mode switches and "Remove Instrument",
// changed the song and recorded no undo step (and its "Bypass" left the running instrument
// playing): Ctrl+Z passed them by and undid the edit before.
TEST (InstrumentSlotMenu, ChoosingBypassTheModeSwitchesAndRemoveAreEachOneNamedUndoStep)
{
    InstrumentFixture f;
    f.panel->addToRecentInstruments (f.synth);
    auto& keys = f.keys();
    const auto song = [&keys]
    {
        const auto* state = keys.getInstrumentPlugin();
        const auto* host = keys.getInstrumentHost();
        return (state == nullptr ? juce::String ("no instrument") : state->getPluginName() + (state->isBypassed() ? " bypassed" : " playing"))
               + (host != nullptr && host->isBypassed() ? " (heard bypassed)" : " (heard)") + (keys.isExternalInstrument() ? " external" : "");
    };
    const auto choose = [&f] (int item) { return [&f, item] { f.slot().handleMenuResult (item); }; };
    const auto keysId = keys.getId();
    kavrodaw::test::expectEachChoiceIsOneStep (f.executor, f.undoManager, song, {
        { "Recent: Synth A", [&f, keysId] { f.panel->handleInstrumentMenuResult (keysId, 100); }, "Load instrument" },
        { "Bypass", choose (InstrumentSlotComponent::bypassId), "Bypass instrument" },
        { "Bypass again: enabled", choose (InstrumentSlotComponent::bypassId), "Enable instrument" },
        { "External MIDI Instrument", choose (InstrumentSlotComponent::externalId), "Use external MIDI instrument" },
        { "External MIDI Instrument again", choose (InstrumentSlotComponent::externalId), "" },
        { "Switch to Plugin Mode", choose (InstrumentSlotComponent::switchToPluginId), "Use instrument plugin" },
        { "Remove Instrument", choose (InstrumentSlotComponent::removeId), "Remove instrument" },
    });
    ASSERT_TRUE (f.executor.undo());
    EXPECT_TRUE (keys.loadInstrumentPlugin (f.manager, 44100.0, 512)) << "the record given back loads again";
}

TEST (InstrumentEditor, AStoredInstrumentLoadsFirstAndNoneGivesTheNoInstrumentBox)
{
    InstrumentFixture f;
    f.panel->trackInstrumentEditorRequested (f.keys());
    EXPECT_EQ (dismissModal(), "No Instrument");
    EXPECT_EQ (countEditorWindows(), 0);

    // A stored but unloaded instrument (as after opening a project) loads, then shows.
    f.keys().setInstrumentPlugin (std::make_unique<model::PluginState> (f.synth.createIdentifierString(), f.synth.name,
                                                                        f.synth.pluginFormatName));
    ASSERT_FALSE (f.keys().isInstrumentHostLoaded());
    f.panel->trackInstrumentEditorRequested (f.keys());
    EXPECT_TRUE (f.keys().isInstrumentHostLoaded());
    EXPECT_NE (f.panel->getInstrumentEditorWindow (f.keys().getId()), nullptr);
    EXPECT_EQ (dismissModal(), "");

    // Replacing the instrument closes the old window before the old host goes.
    juce::Component::SafePointer<juce::Component> old (f.panel->getInstrumentEditorWindow (f.keys().getId()));
    EXPECT_TRUE (f.panel->loadInstrumentToTrack (f.keys(), f.synth));
    EXPECT_EQ (old.getComponent(), nullptr);
}
} // namespace kavrodaw::ui::test
