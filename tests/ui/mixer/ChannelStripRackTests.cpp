#include "MixerTestSupport.h"
#include "support/Contrast.h"

#include "ai/registry/ActionRegistry.h"
#include "ai/tools/ToolGroups.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "model/ActionExecutor.h"
#include "plugins/PluginSlotChain.h"
#include "ui/mixer/ChannelStripComponent.h"

#include <functional>
#include <set>

namespace kavrodaw::ui::racktest
{
using kavrodaw::test::FakePluginFormat;
using namespace kavrodaw::ui::test;

/** A project track with stored inserts, one of whose plug-ins is not installed, under a
    strip over the engine's processor for it. */
struct RackFixture : public ::testing::Test
{
    RackFixture() : savedLoadFailure (ChannelStripComponent::showLoadFailure)
    {
        for (auto* id : { "eq", "comp", "verb" })
        {
            FakePluginFormat::setBehaviour (id, {});
            f.plugins->addPluginToKnownList (FakePluginFormat::describe (id, juce::String (id).toUpperCase()));
        }
        ChannelStripComponent::showLoadFailure = [this] (const juce::String& title, const juce::String& text)
        {
            failures.add (title);
            lastFailureText = text;
        };
        ai::registerBuiltInTools (registry);
    }

    ~RackFixture() override
    {
        ChannelStripComponent::showLoadFailure = savedLoadFailure;
        strips.clear();
    }

    kavrodaw::plugins::PluginDescription describe (const juce::String& id) const
    {
        for (const auto& d : f.plugins->getAllPlugins())
            if (d.fileOrIdentifier == id)
                return d;
        return {};
    }

    /** A stored insert under an id of its own, as a project file holds it. */
    static std::unique_ptr<model::PluginState> withId (const model::PluginState& state, int slot)
    {
        auto tree = state.toValueTree();
        tree.setProperty ("id", juce::Uuid().toString(), nullptr);
        tree.setProperty ("slotIndex", slot, nullptr);
        return std::make_unique<model::PluginState> (model::PluginState::fromValueTree (tree));
    }

    model::PluginState stored (const juce::String& id) const
    {
        const auto d = describe (id);
        return { kavrodaw::plugins::PluginManager::makeStablePluginStateId (d), d.name, d.pluginFormatName };
    }

    /** EQ in slot 0, the missing "Gone" (with settings) in slot 1, COMP in slot 2. */
    model::Track& trackWithAMissingInsert (const juce::String& name)
    {
        auto& track = f.addTrack (model::TrackType::audio, name);
        track.addPlugin (withId (stored ("eq"), 0));
        model::PluginState gone ("gone.plugin", "Gone", "VST3");
        gone.setState (juce::MemoryBlock ("settings of Gone", 16));
        track.addPlugin (withId (gone, 1));
        track.addPlugin (withId (stored ("comp"), 2));
        return track;
    }

    ChannelStripComponent& stripFor (model::Track& track)
    {
        f.rebuild();
        std::shared_ptr<TrackProcessor> processor;
        for (const auto& p : f.engine.getProcessors())
            if (&p->getTrack() == &track)
                processor = p;
        auto strip = std::make_unique<ChannelStripComponent> (track, processor, f.plugins.get(), track.getId());
        strip->project = &f.project;
        strip->engine = &f.engine;
        strip->setSize (80, 600);
        strips.push_back (std::move (strip));
        return *strips.back();
    }

    /** The names in the chain's first slots, "-" for an empty one. */
    static juce::String slots (const kavrodaw::plugins::PluginSlotChain& chain, int n = 5)
    {
        juce::StringArray out;
        for (int i = 0; i < n; ++i)
        {
            auto* h = chain.getPluginHost (i);
            out.add (h != nullptr && h->isLoaded() ? h->getPluginName() + (h->isBypassed() ? "(b)" : "") : "-");
        }
        return out.joinIntoString (" ");
    }

    /** The stored inserts as "slot:name" pairs, in list order. */
    static juce::String mirror (const model::Track& track)
    {
        juce::StringArray out;
        for (const auto& s : track.getPlugins())
            out.add (juce::String (s->getSlotIndex()) + ":" + s->getPluginName() + (s->isBypassed() ? "(b)" : ""));
        return out.joinIntoString (" ");
    }

    static juce::Uuid idOf (const model::Track& track, const juce::String& name)
    {
        for (const auto& s : track.getPlugins())
            if (s->getPluginName() == name)
                return s->getId();
        return juce::Uuid::null();
    }

    /** The stored inserts of a track as the saved project file holds them. */
    std::vector<juce::XmlElement> savedInserts (const model::Track& track)
    {
        const auto file = f.appData.getRoot().getChildFile ("rack.kdaw");
        EXPECT_TRUE (f.project.save (file)) << f.project.getLastSaveError();
        const auto xml = juce::parseXML (file);
        std::vector<juce::XmlElement> found;
        if (xml == nullptr)
            return found;
        std::function<void (const juce::XmlElement&)> visit = [&] (const juce::XmlElement& e)
        {
            if (e.hasTagName ("Track") && e.getStringAttribute ("id") == track.getId().toString())
            {
                if (const auto* list = e.getChildByName ("Plugins"))
                    for (const auto* state : list->getChildIterator())
                        found.push_back (*state);
                return;
            }
            for (const auto* child : e.getChildIterator())
                visit (*child);
        };
        visit (*xml);
        return found;
    }

    /** Creates a tool's action from JSON and performs it through the executor, then has
        the engine follow the project as the tool call's rebuild does. */
    bool runTool (const juce::String& tool, const juce::String& json)
    {
        auto action = registry.createFromJson (tool, f.project, f.plugins.get(), json);
        if (action == nullptr || ! executor.perform (std::move (action)))
            return false;
        f.rebuild();
        return true;
    }

    decltype (ChannelStripComponent::showLoadFailure) savedLoadFailure;
    ScopedLook look;
    kavrodaw::test::EngineFixture f;
    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager };
    ai::ActionRegistry registry;
    juce::StringArray failures;
    juce::String lastFailureText;
    std::vector<std::unique_ptr<ChannelStripComponent>> strips;
};

// A gesture on the inserts, and its undo, is told as an edit of inserts alone: the views beside
// the mixer, which draw none of them, stay as they are, and the engine compares the inserts.
TEST_F (RackFixture, AnInsertGestureAndItsUndoAreToldAsEditsOfInsertsAlone)
{
    const std::vector<kavrodaw::plugins::PluginDescription> none;
    const struct
    {
        const char* label;
        std::function<void (ChannelStripComponent&)> edit;
    } cases[] = {
        { "bypass", [&] (ChannelStripComponent& s) { s.handlePluginSlotMenuResult (0, 2, none); } },
        { "remove", [&] (ChannelStripComponent& s) { s.handlePluginSlotMenuResult (2, 4, none); } },
        { "move down", [&] (ChannelStripComponent& s) { s.handlePluginSlotMenuResult (0, 6, none); } },
        { "drag within the strip", [] (ChannelStripComponent& s) { ChannelStripComponent::moveOrCopySlot (s, s, 0, 3); } },
        { "insert from the browser", [this] (ChannelStripComponent& s) { ASSERT_TRUE (s.loadEffectToSlot (3, describe ("verb"))); } },
    };
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto& strip = stripFor (trackWithAMissingInsert ("I" + juce::String (++round)));
        strip.actionExecutor = &executor;
        for (const bool undoing : { false, true })
        {
            SCOPED_TRACE (undoing ? "undo" : "gesture");
            const auto content = f.project.getContentChangeCount();
            const auto inserts = f.project.getInsertChangeCount();
            if (undoing)
                ASSERT_TRUE (executor.undo());
            else
                c.edit (strip);
            EXPECT_EQ (f.project.getContentChangeCount(), content) << "told as an edit of anything";
            EXPECT_NE (f.project.getInsertChangeCount(), inserts) << "the engine would not compare the inserts";
        }
    }
}

TEST_F (RackFixture, EveryEditOfOtherSlotsKeepsAMissingInsertWithItsSettingsAndId)
{
    using Edit = std::function<void (ChannelStripComponent& strip, RackFixture& fx)>;
    const std::vector<kavrodaw::plugins::PluginDescription> none;
    struct Case
    {
        const char* label;
        Edit edit;
        const char* chainAfter;
        const char* mirrorAfter;
    };
    const Case cases[] = {
        { "bypass", [&] (ChannelStripComponent& s, RackFixture&) { s.handlePluginSlotMenuResult (0, 2, none); },
          "EQ(b) - COMP - -", "0:EQ(b) 1:Gone 2:COMP" },
        { "remove", [&] (ChannelStripComponent& s, RackFixture&) { s.handlePluginSlotMenuResult (2, 4, none); },
          "EQ - - - -", "0:EQ 1:Gone" },
        { "move down (steps over the missing slot)", [&] (ChannelStripComponent& s, RackFixture&) { s.handlePluginSlotMenuResult (0, 6, none); },
          "COMP - EQ - -", "0:COMP 1:Gone 2:EQ" },
        { "move up (steps over the missing slot)", [&] (ChannelStripComponent& s, RackFixture&) { s.handlePluginSlotMenuResult (2, 5, none); },
          "COMP - EQ - -", "0:COMP 1:Gone 2:EQ" },
        { "drag within the strip", [] (ChannelStripComponent& s, RackFixture&) { ChannelStripComponent::moveOrCopySlot (s, s, 0, 3); },
          "COMP - EQ - -", "0:COMP 1:Gone 2:EQ" },
        { "insert from the browser", [] (ChannelStripComponent& s, RackFixture& fx) { ASSERT_TRUE (s.loadEffectToSlot (3, fx.describe ("verb"))); },
          "EQ - COMP VERB -", "0:EQ 1:Gone 2:COMP 3:VERB" },
        { "insert dropped from another strip at the top",
          [] (ChannelStripComponent& s, RackFixture& fx)
          {
              auto& other = fx.stripFor (fx.f.addTrack (model::TrackType::audio, "Other"));
              ASSERT_TRUE (other.loadEffectToSlot (0, fx.describe ("verb")));
              ChannelStripComponent::moveOrCopySlot (other, s, 0, 0);
          },
          "VERB - EQ COMP -", "0:VERB 1:Gone 2:EQ 3:COMP" },
    };

    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto& track = trackWithAMissingInsert ("T" + juce::String (++round));
        auto& strip = stripFor (track);
        auto* chain = strip.getActivePluginChain();
        ASSERT_NE (chain, nullptr);
        ASSERT_EQ (slots (*chain), "EQ - COMP - -");
        const auto goneId = idOf (track, "Gone"), eqId = idOf (track, "EQ");
        auto* eqHost = chain->getPluginHost (0);

        c.edit (strip, *this);
        EXPECT_EQ (slots (*chain), c.chainAfter);
        EXPECT_EQ (mirror (track), c.mirrorAfter);
        EXPECT_EQ (idOf (track, "EQ"), eqId) << "an insert that stays keeps its id";

        // The engine finds the model as the chain is: nothing is loaded again or dropped.
        f.rebuild();
        EXPECT_EQ (slots (*chain), c.chainAfter);
        EXPECT_TRUE (chain->getPluginHost (0) == eqHost || chain->getPluginHost (2) == eqHost);

        const auto saved = savedInserts (track);
        std::set<int> slotsTaken;
        const juce::XmlElement* gone = nullptr;
        for (const auto& e : saved)
        {
            EXPECT_TRUE (slotsTaken.insert (e.getIntAttribute ("slotIndex")).second) << "two inserts in one slot";
            EXPECT_NE (e.getStringAttribute ("id"), juce::Uuid::null().toString()) << "every insert is saved with an id";
            if (e.getStringAttribute ("pluginName") == "Gone")
                gone = &e;
        }
        ASSERT_NE (gone, nullptr) << "the missing insert is gone from the file";
        EXPECT_EQ (gone->getStringAttribute ("id"), goneId.toString());
        EXPECT_EQ (gone->getIntAttribute ("slotIndex"), 1);
        juce::MemoryBlock settings;
        EXPECT_TRUE (settings.fromBase64Encoding (gone->getStringAttribute ("stateData")));
        EXPECT_EQ (settings, juce::MemoryBlock ("settings of Gone", 16));
    }
}

// An insert dragged onto another strip that cannot take it (every slot taken, or the copy
// does not load) said nothing, and a copy that did not load left the plug-ins it had moved
// aside in other slots than the project's records.
// An empty insert slot's "+" shows on the slot in every theme, as an icon at rest (3:1) and as
// the text of a slot the pointer is over (4.5:1).
TEST_F (RackFixture, AnEmptyInsertSlotsPlusShowsInEveryThemeAtRestAndHovered)
{
    auto& strip = stripFor (f.addTrack (model::TrackType::audio, "Empty"));
    ASSERT_GT (strip.visiblePluginSlots, 0);
    const auto slot = strip.getPluginSlotBounds (0);
    for (const auto* name : { "dark", "midnight", "nocrix", "light" })
    {
        SCOPED_TRACE (name);
        setTheme (Theme::createThemeByName (name, 1.0f));
        for (const int hovered : { -1, 0 })
        {
            strip.hoveredPluginSlot = hovered;
            const auto shot = strip.createComponentSnapshot (slot, true, 1.0f);
            // Inside the slot's outline.
            EXPECT_GE (kavrodaw::test::textContrastIn (shot, shot.getBounds().reduced (3)), hovered < 0 ? 3.0 : 4.5)
                << (hovered < 0 ? "at rest" : "hovered");
        }
    }
}

TEST_F (RackFixture, AnInsertDroppedWhereItCannotBeCopiedSaysWhyAndMovesNothing)
{
    struct Case
    {
        const char* label;
        bool fill;        // every slot of the target taken
        bool copyFails;   // the dropped plug-in does not load again
        const char* why;
    };
    const Case cases[] = {
        { "every slot taken", true, false, "every one of its 16 insert slots is taken" },
        { "the copy does not load", false, true, "could not be loaded there" },
    };
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        FakePluginFormat::setBehaviour ("verb", {});
        failures.clear();
        auto& track = trackWithAMissingInsert ("T" + juce::String (++round));
        auto& strip = stripFor (track);
        strip.actionExecutor = &executor;
        auto* chain = strip.getActivePluginChain();
        ASSERT_NE (chain, nullptr);
        if (c.fill)
        {
            for (int slot = 3; slot < 16; ++slot)
                ASSERT_TRUE (strip.loadEffectToSlot (slot, describe ("comp")));
        }
        auto& other = stripFor (f.addTrack (model::TrackType::audio, "Other " + juce::String (round)));
        other.actionExecutor = &executor;
        ASSERT_TRUE (other.loadEffectToSlot (0, describe ("verb")));
        if (c.copyFails)
            FakePluginFormat::behaviourFor ("verb").refuseToLoad = true;
        const auto chainBefore = slots (*chain, 16), mirrorBefore = mirror (track);
        const auto stepsBefore = undoManager.getUndoDescriptions().size();
        ASSERT_GT (stepsBefore, 0) << "the mixer's edits are steps";
        failures.clear();

        ChannelStripComponent::moveOrCopySlot (other, strip, 0, 0);

        EXPECT_EQ (slots (*chain, 16), chainBefore) << "every plug-in stays in its slot";
        EXPECT_EQ (mirror (track), mirrorBefore);
        EXPECT_EQ (undoManager.getUndoDescriptions().size(), stepsBefore) << "a drop that copies nothing is no step";
        EXPECT_EQ (failures.joinIntoString ("|"), "Insert Not Copied") << "the drop says once why nothing was copied";
        EXPECT_TRUE (lastFailureText.contains (c.why)) << lastFailureText;
        EXPECT_TRUE (lastFailureText.contains ("\"T" + juce::String (round) + "\"")) << lastFailureText;

        // The engine follows the records as the chain is: what plays is what the file says.
        f.rebuild();
        EXPECT_EQ (slots (*chain, 16), chainBefore);
    }
    FakePluginFormat::setBehaviour ("verb", {});
}

TEST_F (RackFixture, AMissingInsertGoesOnlyByItsOwnSlot)
{
    auto& track = trackWithAMissingInsert ("Keys");
    auto& strip = stripFor (track);
    auto* chain = strip.getActivePluginChain();
    ASSERT_NE (chain, nullptr);
    EXPECT_TRUE (strip.holdsWaitingInsert (1));
    EXPECT_FALSE (strip.holdsWaitingInsert (0));

    // Its slot's menu offers a plug-in for the slot and a way to drop the stored one.
    const auto menu = menuEntries (strip.buildPluginSlotMenu (1));
    ASSERT_NE (findEntry (menu, "Remove Gone"), nullptr);
    // The first slot has nowhere up to go; the last one steps over the missing slot.
    EXPECT_FALSE (findEntry (menuEntries (strip.buildPluginSlotMenu (0)), "Move Up")->enabled);
    EXPECT_TRUE (findEntry (menuEntries (strip.buildPluginSlotMenu (2)), "Move Up")->enabled);

    // A plug-in chosen for that very slot takes its place; the others keep theirs and their ids.
    const auto eqId = idOf (track, "EQ"), compId = idOf (track, "COMP");
    ASSERT_TRUE (strip.loadEffectToSlot (1, describe ("verb")));
    EXPECT_EQ (mirror (track), "0:EQ 1:VERB 2:COMP");
    EXPECT_EQ (idOf (track, "EQ"), eqId);
    EXPECT_EQ (idOf (track, "COMP"), compId);
    EXPECT_FALSE (idOf (track, "VERB").isNull()) << "a new insert gets an id of its own";

    // On another track, its Remove drops it alone.
    auto& other = trackWithAMissingInsert ("Pad");
    auto& otherStrip = stripFor (other);
    const auto otherEq = idOf (other, "EQ");
    otherStrip.handlePluginSlotMenuResult (1, 4, {});
    EXPECT_EQ (mirror (other), "0:EQ 2:COMP");
    EXPECT_EQ (idOf (other, "EQ"), otherEq);
    EXPECT_EQ (slots (*otherStrip.getActivePluginChain()), "EQ - COMP - -");
}

TEST_F (RackFixture, AnAgentsInsertIsUndoneAndRedoneAfterMixerEdits)
{
    auto& track = f.addTrack (model::TrackType::audio, "Keys");
    track.addPlugin (std::make_unique<model::PluginState> (stored ("eq")));
    auto& strip = stripFor (track);
    auto* chain = strip.getActivePluginChain();
    ASSERT_NE (chain, nullptr);
    const std::vector<kavrodaw::plugins::PluginDescription> none;
    const auto verbKey = kavrodaw::plugins::PluginManager::makePluginKey (describe ("verb"));

    ASSERT_TRUE (runTool ("add_plugin", R"({"track_names":["Keys"],"plugin_key":")" + verbKey + R"(","plugin_name":"x"})"));
    ASSERT_EQ (undoManager.getUndoDescription(), "Add plugin");
    ASSERT_EQ (slots (*chain), "EQ VERB - - -");
    const auto verbId = idOf (track, "VERB");

    // Bypass the EQ in the mixer (no undo step of its own), then undo and redo the agent's insert.
    strip.handlePluginSlotMenuResult (0, 2, none);
    EXPECT_EQ (undoManager.getUndoDescription(), "Add plugin");
    EXPECT_EQ (idOf (track, "VERB"), verbId);
    ASSERT_TRUE (undoManager.undo());
    f.rebuild();
    EXPECT_EQ (mirror (track), "0:EQ(b)");
    EXPECT_EQ (slots (*chain), "EQ(b) - - - -");
    ASSERT_TRUE (undoManager.redo());
    f.rebuild();
    EXPECT_EQ (mirror (track), "0:EQ(b) 1:VERB") << "one delay again, in its slot";
    EXPECT_EQ (slots (*chain), "EQ(b) VERB - - -");

    // Moved in the mixer, it is still the insert that undo takes away.
    strip.handlePluginSlotMenuResult (1, 5, none);
    ASSERT_EQ (slots (*chain), "VERB EQ(b) - - -");
    ASSERT_TRUE (undoManager.undo());
    f.rebuild();
    EXPECT_EQ (mirror (track), "1:EQ(b)");
    EXPECT_EQ (slots (*chain), "- EQ(b) - - -");
    ASSERT_TRUE (undoManager.redo());
    f.rebuild();
    EXPECT_EQ (slots (*chain), "VERB EQ(b) - - -") << "redo puts it back where it was undone from, that slot being free";

    // An agent's bypass is undone on its insert, wherever the mixer moved it meanwhile.
    ASSERT_TRUE (runTool ("bypass_plugin", R"({"track_names":["Keys"],"slot_index":0,"bypass":true})"));
    ASSERT_EQ (slots (*chain), "VERB(b) EQ(b) - - -");
    strip.handlePluginSlotMenuResult (1, 2, none);
    strip.handlePluginSlotMenuResult (0, 6, none);
    ASSERT_EQ (slots (*chain), "EQ VERB(b) - - -");
    ASSERT_TRUE (undoManager.undo());
    f.rebuild();
    EXPECT_EQ (slots (*chain), "EQ VERB - - -");
}

TEST_F (RackFixture, AnAgentsInsertAfterAMixerRemoveTakesAFreeSlot)
{
    auto& track = f.addTrack (model::TrackType::audio, "Keys");
    auto& strip = stripFor (track);
    auto* chain = strip.getActivePluginChain();
    ASSERT_NE (chain, nullptr);
    const auto addJson = [this] (const char* id)
    {
        return R"({"track_names":["Keys"],"plugin_name":"x","plugin_key":")"
               + kavrodaw::plugins::PluginManager::makePluginKey (describe (id)) + R"("})";
    };
    for (auto* id : { "eq", "comp", "verb" })
        ASSERT_TRUE (runTool ("add_plugin", addJson (id)));
    ASSERT_EQ (slots (*chain), "EQ COMP VERB - -");
    auto* verbHost = chain->getPluginHost (2);

    strip.handlePluginSlotMenuResult (1, 4, {});
    ASSERT_EQ (slots (*chain), "EQ - VERB - -");
    ASSERT_TRUE (runTool ("add_plugin", addJson ("comp")));
    EXPECT_EQ (slots (*chain), "EQ - VERB COMP -");
    EXPECT_EQ (chain->getPluginHost (2), verbHost) << "the plug-in in slot 2 keeps running";
    EXPECT_EQ (mirror (track), "0:EQ 2:VERB 3:COMP");
}

// Monitor Only belongs to the insert: saved with it and back after the project is opened
// again, where the plug-in still sees the sound but what is heard passes it by.
TEST_F (RackFixture, AMonitorOnlySlotIsStillMonitorOnlyAfterSaveAndReopen)
{
    kavrodaw::test::FakeBehaviour silencer;
    silencer.gain = 0.0f;
    FakePluginFormat::setBehaviour ("mute", silencer);
    f.plugins->addPluginToKnownList (FakePluginFormat::describe ("mute", "MUTE"));

    auto& track = f.addTrack (model::TrackType::audio, "Vox");
    f.addAudioClip (track, f.writeSamples ("dc", std::vector<float> (48000, 0.5f)), 0.0, 4.0);
    auto& strip = stripFor (track);
    auto* chain = strip.getActivePluginChain();
    ASSERT_NE (chain, nullptr);
    ASSERT_TRUE (strip.loadEffectToSlot (0, describe ("mute")));
    strip.handlePluginSlotMenuResult (0, 7, {});
    ASSERT_TRUE (chain->isMonitorOnly (0));

    const auto heard = [this]
    {
        kavrodaw::test::play (f);
        const auto out = f.render (2048);
        return kavrodaw::test::peakOf (out[0], 1024, 2048);
    };
    ASSERT_GT (heard(), 0.1f) << "a monitor-only slot leaves the sound as it was";

    f.engine.syncTrackPluginStatesToModel(); // as a save does first
    const auto saved = savedInserts (track);
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_TRUE (saved[0].getBoolAttribute ("monitorOnly")) << saved[0].toString();

    ASSERT_TRUE (f.project.load (f.appData.getRoot().getChildFile ("rack.kdaw"), f.plugins.get()));
    auto* reopened = f.project.getTrackByIndex (0);
    ASSERT_NE (reopened, nullptr);
    auto& again = stripFor (*reopened);
    auto* reloaded = again.getActivePluginChain();
    ASSERT_NE (reloaded, nullptr);
    ASSERT_EQ (slots (*reloaded), "MUTE - - - -");
    EXPECT_TRUE (reloaded->isMonitorOnly (0));

    // The slot's menu ticks it, as before the save.
    bool ticked = false;
    const auto menu = again.buildPluginSlotMenu (0);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == 7)
            ticked = it.getItem().isTicked;
    EXPECT_TRUE (ticked);
    EXPECT_GT (heard(), 0.1f) << "the reopened slot does not process what is heard";

    // Turned off in the mixer, it processes again, and is saved so.
    again.handlePluginSlotMenuResult (0, 7, {});
    EXPECT_LT (heard(), 1.0e-4f);
    const auto savedOff = savedInserts (*reopened);
    ASSERT_EQ (savedOff.size(), 1u);
    EXPECT_FALSE (savedOff[0].getBoolAttribute ("monitorOnly"));
}

// The strip shows 8 of the chain's 16 slots: inserts in the others ran unseen, and a drop at the
// top pushed a shown insert out of sight. A tag on the last row counts them, and its menu
// reaches each through its own slot's menu.
TEST_F (RackFixture, InsertsBelowTheRowsShownAreCountedAndReachedFromTheTag)
{
    auto& track = f.addTrack (model::TrackType::audio, "Full");
    auto& strip = stripFor (track);
    auto* chain = strip.getActivePluginChain();
    ASSERT_NE (chain, nullptr);
    ASSERT_EQ (strip.visiblePluginSlots, 8);

    for (int slot = 0; slot < 8; ++slot)
        ASSERT_TRUE (strip.loadEffectToSlot (slot, describe (slot % 2 == 0 ? "eq" : "comp")));
    EXPECT_TRUE (strip.getInsertSlotsOutOfSight().isEmpty());
    EXPECT_TRUE (strip.getMoreInsertsBounds().isEmpty()) << "all shown: no tag";

    // A plug-in dropped at the top pushes the last one shown into slot 8.
    const auto before = strip.getLiveHosts();
    ASSERT_TRUE (strip.insertFxAtIndex (*chain, 0, describe ("verb"), {}, false, false));
    strip.syncModelPluginsFromChain (before);
    EXPECT_EQ (strip.getInsertSlotsOutOfSight(), juce::Array<int> { 8 });
    const auto tag = strip.getMoreInsertsBounds();
    ASSERT_FALSE (tag.isEmpty());
    const auto lastRow = strip.getPluginSlotBounds (7);
    EXPECT_TRUE (lastRow.contains (tag)) << "on the last row shown";
    // A badge at the row's end: the rest of the row (its right half too) is the row's own.
    EXPECT_LE (tag.getWidth() * 4, lastRow.getWidth());
    EXPECT_FALSE (tag.contains (lastRow.getRelativePoint (0.7f, 0.5f)));
    EXPECT_EQ (strip.getPluginSlotAtPosition (lastRow.getRelativePoint (0.7f, 0.5f)), 7);
    // A click on the tag opens its menu (and not the editor of the row's own plug-in).
    juce::PopupMenu::dismissAllActiveMenus();
    strip.mouseDown (mouseEvent (strip, tag.getCentre(), {}, tag.getCentre()));
    strip.mouseUp (mouseEvent (strip, tag.getCentre(), {}, tag.getCentre()));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

    // A missing insert out of sight counts too.
    model::PluginState gone ("gone.plugin", "Gone", "VST3");
    track.addPlugin (withId (gone, 12));
    EXPECT_EQ (strip.getInsertSlotsOutOfSight(), (juce::Array<int> { 8, 12 }));

    // The menu has one submenu per insert out of sight, holding that slot's own items.
    const auto menu = strip.buildMoreInsertsMenu();
    juce::StringArray names;
    juce::Array<int> removeIds;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (auto* sub = it.getItem().subMenu.get())
        {
            names.add (it.getItem().text);
            for (juce::PopupMenu::MenuItemIterator inner (*sub); inner.next();)
                if (inner.getItem().text.startsWith ("Remove"))
                    removeIds.add (inner.getItem().itemID);
        }
    EXPECT_EQ (names, juce::StringArray ("Slot 9: COMP", "Slot 13: Gone (not loaded)"));
    ASSERT_EQ (removeIds, (juce::Array<int> { 9 * ChannelStripComponent::moreInsertsIdBase + 4, 13 * ChannelStripComponent::moreInsertsIdBase + 4 }));

    // Its Remove takes that insert alone; the tag goes with the last one out of sight.
    strip.handleMoreInsertsMenuResult (removeIds[0], {});
    EXPECT_EQ (slots (*chain, 9), "VERB EQ COMP EQ COMP EQ COMP EQ -");
    EXPECT_EQ (strip.getInsertSlotsOutOfSight(), juce::Array<int> { 12 });
    strip.handleMoreInsertsMenuResult (removeIds[1], {});
    EXPECT_TRUE (strip.getMoreInsertsBounds().isEmpty());
    EXPECT_EQ (track.getNumPlugins(), 8);
}
} // namespace kavrodaw::ui::racktest
