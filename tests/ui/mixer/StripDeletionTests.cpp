// Deleting a strip from its own menu, in the mixer a user sees: one undo step that brings the
// track or bus back with all that went with it, with the agents' steps before it still within reach.

#include "MixerTestSupport.h"

#include "ai/registry/ActionRegistry.h"
#include "ai/tools/ToolGroups.h"
#include "engine/support/FakeAudioIODevice.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/AutomationLane.h"
#include "model/Clip.h"
#include "session/Session.h"
#include "ui/mixer/MixerPanel.h"

namespace kavrodaw::ui::test
{
namespace
{
    /** A session with its mixer, and the agents' tools over its project. */
    struct MixerSession
    {
        MixerSession()
        {
            session.startEngine (false);
            ai::registerBuiltInTools (registry);
            panel = std::make_unique<MixerPanel> (session);
            panel->setSize (1200, 600);
        }

        ~MixerSession()
        {
            panel.reset();
            session.getAudioEngine().audioDeviceStopped();
        }

        /** Runs an agent's tool as one step of the history. */
        void tool (const juce::String& name, const juce::String& json)
        {
            auto action = registry.createFromJson (name, project(), &session.getPluginManager(), json);
            ASSERT_NE (action, nullptr) << name << " " << json;
            ASSERT_TRUE (session.getActionExecutor().perform (std::move (action))) << name << " " << json;
        }

        /** Chooses the item of the strip's menu, and waits until the change it posts is made. */
        void chooseFromMenu (ChannelStripComponent& strip, int item, const std::function<bool()>& done)
        {
            (void) strip.buildContextMenu();
            strip.handleContextMenuResult (item);
            EXPECT_TRUE (kavrodaw::test::pumpUntil (done));
        }

        ChannelStripComponent* stripOfTrack (const juce::String& name)
        {
            panel->rebuildStrips();
            for (const auto& s : panel->trackStrips)
                if (s->track->getName() == name)
                    return s.get();
            return nullptr;
        }

        ChannelStripComponent* stripOfBus (const juce::String& name)
        {
            panel->rebuildStrips();
            for (const auto& s : panel->busStrips)
                if (s->bus != nullptr && s->bus->getName() == name)
                    return s.get();
            return nullptr;
        }

        bool undo()
        {
            auto& executor = session.getActionExecutor();
            const bool undone = executor.undo();
            EXPECT_TRUE (executor.getLastStepFailure().isEmpty()) << executor.describeLastStepFailure ("Undo", {});
            return undone;
        }

        model::Project& project() { return session.getProject(); }

        static juce::StringArray insertNames (const std::vector<std::unique_ptr<model::PluginState>>& list)
        {
            juce::StringArray names;
            for (const auto& state : list)
                names.add (state->getPluginName());
            return names;
        }

        kavrodaw::test::TempAppData appData;
        ScopedLook look;
        Session session;
        ai::ActionRegistry registry { ai::ToolServices { &session.getAudioEngine(), &session } };
        std::unique_ptr<MixerPanel> panel;
    };

    model::AutomationTarget volumeOf (const juce::Uuid& owner)
    {
        model::AutomationTarget target;
        target.targetType = model::AutomationTargetType::volume;
        target.trackOrBusId = owner;
        return target;
    }
} // namespace

// The bus strip's Delete Bus removed the bus outside the history: the next Ctrl+Z was spent
// without a word on the agent's add_plugin (its bus gone), the one after it undid the volume,
// and the bus with its inserts never came back. It is one step now: its undo brings back the
// very bus with its inserts, routing and automation, and what was routed and sent to it finds
// it again; the agents' steps before it undo in turn.
TEST (MixerStripDelete, DeleteBusIsOneStepWhoseUndoBringsTheBusBackWithWhatWentWithIt)
{
    MixerSession m;
    auto& project = m.project();
    auto* t1 = project.addTrack ("T1", model::TrackType::audio);
    auto* t2 = project.addTrack ("T2", model::TrackType::audio);
    m.tool ("create_bus", R"({"name":"Z1"})");
    m.tool ("create_bus", R"({"name":"Verb"})");
    m.tool ("set_volume", R"({"track_names":["T1"],"volume_db":-1})");
    m.tool ("add_plugin", R"({"bus_name":"Z1","plugin_name":"Kavro Delay"})");
    m.tool ("route_tracks_to_bus", R"({"track_names":["T1"],"bus_name":"Z1"})");
    m.tool ("add_send", R"({"track_names":["T2"],"bus_name":"Z1","gain_db":-6})");
    ASSERT_FALSE (::testing::Test::HasFatalFailure());
    auto* z1 = project.getBusByName ("Z1");
    ASSERT_NE (z1, nullptr);
    const auto z1Id = z1->getId();
    ASSERT_TRUE (project.setBusOutput (z1Id, project.getBusByName ("Verb")->getId()));
    z1->getOrCreateLane (volumeOf (z1Id))->addPoint (4.0, 0.25f);
    m.session.getAudioEngine().rebuildProcessors(); // the records learn their running plug-ins' makers first
    const auto before = z1->toValueTree().toXmlString();
    ASSERT_EQ (MixerSession::insertNames (z1->getPlugins()), juce::StringArray ("Kavro Delay"));

    auto* strip = m.stripOfBus ("Z1");
    ASSERT_NE (strip, nullptr);
    m.chooseFromMenu (*strip, 3, [&] { return project.getBus (z1Id) == nullptr; });
    EXPECT_EQ (m.session.getActionExecutor().getUndoDescription(), "Delete bus");

    ASSERT_TRUE (m.undo());
    auto* back = project.getBus (z1Id);
    ASSERT_NE (back, nullptr) << "the bus came back";
    EXPECT_EQ (back, z1) << "the very same bus";
    EXPECT_EQ (back->toValueTree().toXmlString(), before) << "its inserts, output and automation as they were";
    EXPECT_EQ (project.indexOfBus (z1Id), 0) << "in its place";
    EXPECT_EQ (t1->getRouting().getOutputBusId(), z1Id);
    EXPECT_TRUE (t2->getRouting().hasSendTo (z1Id));
    EXPECT_NE (m.stripOfBus ("Z1"), nullptr) << "its strip is back";

    // The agents' steps, newest first: the delay leaves the bus, then the volume comes back.
    ASSERT_TRUE (m.undo()); // the send
    ASSERT_TRUE (m.undo()); // the route
    EXPECT_TRUE (t1->getRouting().getOutputBusId().isNull());
    ASSERT_TRUE (m.undo());
    EXPECT_TRUE (back->getPlugins().empty()) << "the add_plugin undone on its bus";
    EXPECT_FLOAT_EQ (t1->getVolumeDb(), -1.0f);
    ASSERT_TRUE (m.undo());
    EXPECT_FLOAT_EQ (t1->getVolumeDb(), 0.0f);

    // The redos lead back to the deleted bus, and the last one deletes it again.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (m.session.getActionExecutor().redo());
    EXPECT_EQ (project.getBus (z1Id), nullptr);
    EXPECT_EQ (m.stripOfBus ("Z1"), nullptr);
}

// The track strip's Delete Track removed the track outside the history: the next Ctrl+Z, an
// agent's remove_plugin on that track, was refused ("Undo of "Remove plugin" was not done")
// and so was every Ctrl+Z after it for the rest of the session. The delete is one step now;
// its undo brings the track back with its clips, inserts, sends and automation, and the
// agents' steps before it undo in turn.
TEST (MixerStripDelete, DeleteTrackIsOneStepAndTheStepsBeforeItStayWithinReach)
{
    MixerSession m;
    auto& project = m.project();
    project.addTrack ("Keys", model::TrackType::audio);
    auto* t1 = project.addTrack ("T1", model::TrackType::audio);
    const auto id = t1->getId();
    t1->addClip (std::make_unique<model::Clip> ("riff", model::ClipType::midi, model::TimeRange { .startBeat = 0.0, .endBeat = 4.0 }));
    m.tool ("create_bus", R"({"name":"Z1"})");
    m.tool ("add_send", R"({"track_names":["T1"],"bus_name":"Z1"})");
    m.tool ("add_plugin", R"({"track_names":["T1"],"plugin_name":"Kavro Delay"})");
    m.tool ("add_plugin", R"({"track_names":["T1"],"plugin_name":"Kavro Reverb"})");
    m.tool ("remove_plugin", R"({"track_names":["T1"],"plugin_name":"Kavro Delay"})");
    ASSERT_FALSE (::testing::Test::HasFatalFailure());
    t1->getOrCreateLane (volumeOf (id))->addPoint (2.0, 0.5f);
    m.session.getAudioEngine().rebuildProcessors(); // the records learn their running plug-ins' makers first
    const auto before = t1->toValueTree().toXmlString();

    auto* strip = m.stripOfTrack ("T1");
    ASSERT_NE (strip, nullptr);
    m.chooseFromMenu (*strip, 1, [&] { return project.getTrack (id) == nullptr; });
    EXPECT_EQ (m.session.getActionExecutor().getUndoDescription(), "Delete track");

    ASSERT_TRUE (m.undo());
    ASSERT_EQ (project.getTrack (id), t1) << "the very same track came back";
    EXPECT_EQ (t1->getIndex(), 1);
    EXPECT_EQ (t1->toValueTree().toXmlString(), before) << "with its clips, inserts, send and automation";

    ASSERT_TRUE (m.undo());
    auto names = MixerSession::insertNames (t1->getPlugins());
    names.sort (true);
    EXPECT_EQ (names, juce::StringArray ({ "Kavro Delay", "Kavro Reverb" })) << "the remove_plugin undone";
    ASSERT_TRUE (m.undo());
    ASSERT_TRUE (m.undo());
    EXPECT_TRUE (t1->getPlugins().empty());
    ASSERT_TRUE (m.undo());
    EXPECT_EQ (t1->getRouting().getNumSends(), 0);
}

// The strip's Delete Track taken while its track records: the take goes with the track, and
// the undo brings the track back with it.
TEST (MixerStripDelete, DeleteTrackWhileItRecordsKeepsTheTakeForTheUndo)
{
    MixerSession m;
    kavrodaw::test::FakeAudioIODevice device (48000.0, 512, 2, 2);
    device.inputSignal = [] (int, juce::int64 sample) { return (float) ((sample % 480) / 480.0 - 0.5) * 0.5f; };
    device.startWith (m.session.getAudioEngine());
    auto& project = m.project();
    auto* vox = project.addTrack ("Vox", model::TrackType::audio);
    vox->setArmed (true);
    vox->setMonitorMode (model::Track::MonitorMode::off);
    vox->setAudioInputChannelLeft (0);
    vox->setAudioInputChannelRight (1);
    const auto id = vox->getId();
    m.session.getAudioEngine().rebuildProcessors();

    auto& transport = *m.session.getAudioEngine().getTransportController();
    transport.record();
    for (int i = 0; i < 120; ++i)
        device.runBlock();
    auto* strip = m.stripOfTrack ("Vox");
    ASSERT_NE (strip, nullptr);
    m.chooseFromMenu (*strip, 1, [&] { return project.getTrack (id) == nullptr; });
    EXPECT_FALSE (transport.isRecording());

    ASSERT_TRUE (m.undo());
    ASSERT_NE (project.getTrack (id), nullptr);
    ASSERT_EQ (vox->getNumClips(), 1) << "the track came back without its take";
    EXPECT_TRUE (juce::File (vox->getClips().front()->getAudioData()->sourceFilePath).existsAsFile());
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                   .getChildFile ("Kavro/recordings")
                   .getNumberOfChildFiles (juce::File::findFiles, "*.wav"),
               1);
}
} // namespace kavrodaw::ui::test
