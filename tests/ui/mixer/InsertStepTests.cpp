#include "MixerTestSupport.h"

#include "engine/support/EngineFixture.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "plugins/PluginSlotChain.h"
#include "session/DocumentService.h"
#include "ui/mixer/ChannelStripComponent.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/PluginWindowSeams.h"

#include <functional>

namespace kavrodaw::ui::insertsteps
{
using kavrodaw::test::FakePluginFormat;
using namespace kavrodaw::ui::test;

/** Opens no window: what the rack's gestures leave in the chain is what is looked at. */
struct NoEditorWindows final : PluginEditorWindowService
{
    bool showEditor (kavrodaw::plugins::PluginHost&, std::function<void (bool)>) override { return false; }
    void closeEditorsFor (kavrodaw::plugins::PluginHost&) override {}
};

juce::uint32 clockMs = 1000;
juce::uint32 testClock() { return clockMs; }

enum class Owner
{
    track,
    bus,
    master
};

/** A track "T", a bus "B" and the master bus, the one under test holding EQ in slot 0 and
    DLY in slot 1, under the mixer's strips, with the document's save and auto-save, the
    engine's export and the one undo history. */
struct Bench
{
    explicit Bench (Owner o) : owner (o)
    {
        for (auto* id : { "eq", "dly", "gate" })
        {
            FakePluginFormat::setBehaviour (id, {});
            f.plugins->addPluginToKnownList (FakePluginFormat::describe (id, juce::String (id).toUpperCase()));
        }
        setPluginEditorWindowService (&windows);
        f.addTrack (model::TrackType::audio, "T");
        f.addBus ("B");
        addInsert ("eq", 0);
        addInsert ("dly", 1);
        f.rebuild();
        panel.setPluginManager (f.plugins.get());
        panel.setActionExecutor (&executor);
        documents.setMillisecondClock (&testClock);
        EXPECT_TRUE (documents.saveAs (f.appData.getRoot().getChildFile ("steps.kdaw"))) << documents.getLastError();
    }

    ~Bench()
    {
        setPluginEditorWindowService (nullptr);
        documents.setMillisecondClock (nullptr);
    }

    model::InsertChain inserts()
    {
        switch (owner)
        {
            case Owner::track: return f.project.getTrackByIndex (0)->getInsertChain();
            case Owner::bus: return f.project.getBusByIndex (0)->getInsertChain();
            case Owner::master: break;
        }
        return f.project.getMasterBus()->getInsertChain();
    }

    void addInsert (const juce::String& id, int slot)
    {
        const auto d = describe (id);
        auto state = std::make_unique<model::PluginState> (kavrodaw::plugins::PluginManager::makeStablePluginStateId (d), d.name,
                                                           d.pluginFormatName);
        state->setSlotIndex (slot);
        (void) inserts().add (std::move (state));
    }

    kavrodaw::plugins::PluginDescription describe (const juce::String& id) const
    {
        for (const auto& d : f.plugins->getAllPlugins())
            if (d.fileOrIdentifier == id)
                return d;
        return {};
    }

    ChannelStripComponent& strip()
    {
        if (owner == Owner::master)
            return *panel.masterStrip;
        auto& strips = owner == Owner::track ? panel.trackStrips : panel.busStrips;
        EXPECT_EQ (strips.size(), 1u);
        return *strips.front();
    }

    /** The running plug-in of that name, wherever the chain holds it; null when none runs. */
    kavrodaw::plugins::PluginHost* host (const juce::String& name)
    {
        auto* chain = strip().getActivePluginChain();
        for (int slot = 0; chain != nullptr && slot < kavrodaw::plugins::PluginSlotChain::numSlots; ++slot)
            if (auto* h = chain->getPluginHost (slot); h != nullptr && h->isLoaded() && h->getPluginName() == name)
                return h;
        return nullptr;
    }

    /** An editor's change of the plug-in's one parameter: the live instance alone changes. */
    juce::MemoryBlock turn (const juce::String& name, float value)
    {
        auto* h = host (name);
        EXPECT_NE (h, nullptr) << name << " runs nowhere";
        if (h == nullptr)
            return {};
        h->setParameter ("Gain", value);
        return h->getState();
    }

    juce::MemoryBlock heard (const juce::String& name)
    {
        auto* h = host (name);
        return h != nullptr ? h->getState() : juce::MemoryBlock();
    }

    const model::PluginState* record (const juce::String& name)
    {
        for (int slot = 0; slot < model::InsertChain::numSlots; ++slot)
            if (const auto* state = inserts().atSlot (slot); state != nullptr && state->getPluginName() == name)
                return state;
        return nullptr;
    }

    /** What the saved file holds for the insert of that name. */
    juce::MemoryBlock saved (const juce::String& name)
    {
        EXPECT_TRUE (documents.save()) << documents.getLastError();
        model::Project reopened;
        EXPECT_TRUE (reopened.load (juce::File (f.project.getMetadata().filePath)));
        const auto& list = owner == Owner::track ? reopened.getTrackByIndex (0)->getPlugins()
                           : owner == Owner::bus ? reopened.getBusByIndex (0)->getPlugins()
                                                 : reopened.getMasterBus()->getPlugins();
        for (const auto& state : list)
            if (state->getPluginName() == name)
                return state->getState();
        ADD_FAILURE() << "the file holds no " << name;
        return {};
    }

    void undo()
    {
        EXPECT_TRUE (executor.undo()) << executor.getLastStepFailure();
        EXPECT_TRUE (executor.getLastStepFailure().isEmpty()) << executor.getLastStepFailure();
        f.rebuild();
    }

    void redo()
    {
        EXPECT_TRUE (executor.redo()) << executor.getLastStepFailure();
        EXPECT_TRUE (executor.getLastStepFailure().isEmpty()) << executor.getLastStepFailure();
        f.rebuild();
    }

    const Owner owner;
    ScopedLook look;
    NoEditorWindows windows;
    kavrodaw::test::EngineFixture f;
    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager };
    DocumentService documents { f.project, f.engine, f.files, *f.plugins, undoManager };
    MixerPanel panel { f.project, f.engine };
    juce::MemoryBlock eqBefore;
};

/** The three roads that copy every live plug-in's settings into the project. */
struct Keep
{
    const char* label;
    std::function<void (Bench&)> run;
};

const Keep keeps[] = {
    { "save", [] (Bench& b) { EXPECT_TRUE (b.documents.save()) << b.documents.getLastError(); } },
    { "autosave",
      [] (Bench& b)
      {
          b.f.project.markDirty();
          clockMs += DocumentService::autosaveIntervalMs + 1;
          EXPECT_TRUE (b.documents.autosaveIfDue());
          b.documents.waitForSaves();
      } },
    { "export",
      [] (Bench& b)
      {
          const auto file = b.f.appData.getRoot().getChildFile ("export.wav");
          EXPECT_TRUE (b.f.engine.bounceToFile (file, std::nullopt, 48000.0, 16, "WAV")) << AudioEngine::getLastBounceError();
      } },
};

/** A gesture on EQ in slot 0, and how to tell that it is in effect. */
struct Gesture
{
    const char* label;
    std::function<void (Bench&)> make;
    std::function<bool (Bench&)> inEffect;
    /** The gesture puts a new instance of EQ in place of the one that played. */
    bool renewsEq = false;
};

const Gesture gestures[] = {
    { "bypass", [] (Bench& b) { b.strip().handlePluginSlotMenuResult (0, 2, {}); },
      [] (Bench& b) { return b.record ("EQ") != nullptr && b.record ("EQ")->isBypassed(); } },
    { "monitor only", [] (Bench& b) { b.strip().handlePluginSlotMenuResult (0, 7, {}); },
      [] (Bench& b) { return b.record ("EQ") != nullptr && b.record ("EQ")->isMonitorOnly(); } },
    { "move down", [] (Bench& b) { b.strip().handlePluginSlotMenuResult (0, 6, {}); },
      [] (Bench& b) { return b.record ("EQ") != nullptr && b.record ("EQ")->getSlotIndex() == 1; } },
    { "remove", [] (Bench& b) { b.strip().handlePluginSlotMenuResult (0, 4, {}); }, [] (Bench& b) { return b.record ("EQ") == nullptr; } },
    { "replace", [] (Bench& b) { EXPECT_TRUE (b.strip().loadEffectToSlot (0, b.describe ("gate"))); },
      [] (Bench& b) { return b.record ("EQ") == nullptr && b.record ("GATE") != nullptr; } },
    { "add", [] (Bench& b) { EXPECT_TRUE (b.strip().loadEffectToSlot (2, b.describe ("gate"))); },
      [] (Bench& b) { return b.record ("GATE") != nullptr; } },
    // The rack keeps the insert (its id, its automation) and gives it the new instance's settings.
    { "replace by the same plug-in", [] (Bench& b) { EXPECT_TRUE (b.strip().loadEffectToSlot (0, b.describe ("eq"))); },
      [] (Bench& b) { return b.heard ("EQ") != b.eqBefore; }, true },
};

// EQ in slot 1, Delay in slot 2: bypass the EQ, turn the Delay's feedback up, save, undo: the
// EQ was active again and the Delay back at its old feedback, heard so and saved so. The
// gesture's step held the whole insert list with every insert's settings.
TEST (InsertSteps, UndoAndRedoOfAGestureOnOneInsertLeaveWhatEveryOtherHoldsAfterASaveAnAutosaveAndAnExport)
{
    for (const auto owner : { Owner::track, Owner::bus, Owner::master })
    {
        for (const auto& gesture : gestures)
        {
            SCOPED_TRACE (juce::String (owner == Owner::track ? "track" : owner == Owner::bus ? "bus" : "master") + ", "
                          + gesture.label);
            Bench b (owner);
            ASSERT_NE (b.host ("EQ"), nullptr);
            ASSERT_NE (b.host ("DLY"), nullptr);
            b.eqBefore = b.turn ("EQ", 0.33f);

            ChangeCounter changes;
            b.f.project.addChangeListener (&changes);
            gesture.make (b);
            // The project's views hear of it (an automation lane's header names its insert).
            EXPECT_TRUE (kavrodaw::test::pumpUntil ([&changes] { return changes.count > 0; }));
            b.f.project.removeChangeListener (&changes);
            b.f.rebuild();
            ASSERT_TRUE (gesture.inEffect (b));
            ASSERT_NE (b.executor.getUndoDescription(), "") << "the gesture is an undo step";

            float value = 0.5f;
            for (const auto& keep : keeps)
            {
                SCOPED_TRACE (keep.label);
                // The editors change what plays after the gesture, and a road copies it into the project.
                value += 0.1f;
                const auto delay = b.turn ("DLY", value);
                const bool eqStays = b.host ("EQ") != nullptr;
                const auto eq = eqStays ? b.turn ("EQ", 1.0f - value) : juce::MemoryBlock();
                keep.run (b);

                b.undo();
                EXPECT_FALSE (gesture.inEffect (b));
                EXPECT_EQ (b.heard ("DLY"), delay) << "the other insert plays on as set";
                ASSERT_NE (b.record ("EQ"), nullptr);
                EXPECT_FALSE (b.record ("EQ")->isBypassed() || b.record ("EQ")->isMonitorOnly());
                EXPECT_EQ (b.record ("EQ")->getSlotIndex(), 0);
                // The insert the gesture acted on keeps what was set since, unless the gesture took its
                // instance out: then the one from before comes back as it was.
                EXPECT_EQ (b.heard ("EQ"), eqStays && ! gesture.renewsEq ? eq : b.eqBefore);

                b.redo();
                EXPECT_TRUE (gesture.inEffect (b));
                EXPECT_EQ (b.heard ("DLY"), delay);
                if (eqStays)
                {
                    EXPECT_EQ (b.heard ("EQ"), eq);
                }
                EXPECT_EQ (b.saved ("DLY"), delay) << "and is saved so";
            }
        }
    }
}
} // namespace kavrodaw::ui::insertsteps
