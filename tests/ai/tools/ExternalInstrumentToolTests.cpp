#include "engine/AudioEngine.h"
#include "engine/support/FakeMidiPorts.h"
#include "model/Project.h"
#include "ai/ToolHarness.h"

namespace kavrodaw::test
{
TEST (ExternalInstrumentTools, ListsTheOutputsCurrentWhenTheTextIsRead)
{
    auto ports = std::make_shared<FakePorts>();
    AudioEngine engine (std::make_unique<FakeMidiBackend> (ports));
    ToolHarness h (ai::ToolServices { &engine });

    auto action = h.create ("list_midi_output_devices", "{}");
    auto* list = dynamic_cast<model::DAWAction*> (action.get());
    ASSERT_NE (list, nullptr);
    EXPECT_TRUE (list->perform());
    EXPECT_EQ (list->getToolResultText(), "No MIDI output devices found.");

    {
        std::lock_guard<std::mutex> g (ports->mutex);
        ports->outputs = { { "Synth A", "128:0" }, { "Drum Box", "129:0" } };
    }
    EXPECT_EQ (list->getToolResultText(),
               "Available MIDI output devices:\n"
               "  0. Synth A  [identifier: 128:0]\n"
               "  1. Drum Box  [identifier: 129:0]\n"
               "\nUse the 'identifier' value (not the name) when calling configure_external_instrument.");
}

TEST (ExternalInstrumentTools, ConfigureAndDisableReportAndUndo)
{
    ToolHarness h;
    const auto bassIndex = juce::String (h.track ("Bass").getIndex());

    expectUndoRedoRoundTrip (h, { { "configure_external_instrument",
                                    R"({"track_index":)" + bassIndex + R"(,"midi_device_identifier":"128:0","midi_channel":2,"audio_return_left":2,"latency_ms":12})" } });
    auto& bass = h.track ("Bass");
    EXPECT_TRUE (bass.isExternalInstrument());
    EXPECT_EQ (bass.getMidiOutputDevice(), "128:0");
    EXPECT_EQ (bass.getExternalAudioReturnRight(), 3);
    EXPECT_TRUE (h.executor.undo());

    ASSERT_TRUE (h.execute ("configure_external_instrument",
                            R"({"track_index":)" + bassIndex + R"(,"midi_device_identifier":"128:0","midi_channel":2,"audio_return_left":2,"latency_ms":12})"));
    EXPECT_EQ (h.lastResultText, "Track 'Bass' configured as external instrument:\n"
                                 "  MIDI output: 128:0 (ch 2)\n"
                                 "  Audio return: inputs 2+3\n"
                                 "  Latency comp: 12.0 ms\n"
                                 "Rebuild the audio graph (e.g. press play) to activate.");

    ASSERT_TRUE (h.execute ("configure_external_instrument",
                            R"({"track_index":0,"midi_device_identifier":"x","midi_channel":1,"audio_return_left":1,"audio_return_right":-1})"));
    EXPECT_TRUE (h.lastResultText.contains ("(ch 1)"));
    EXPECT_TRUE (h.lastResultText.contains ("inputs 1 (mono)"));
    EXPECT_TRUE (h.lastResultText.contains ("Latency comp: 0.0 ms"));

    ASSERT_TRUE (h.execute ("disable_external_instrument", R"({"track_index":)" + bassIndex + "}"));
    EXPECT_EQ (h.lastResultText, "Track 'Bass' reverted to normal instrument mode.");
    EXPECT_FALSE (bass.isExternalInstrument());
    EXPECT_EQ (bass.getMidiOutputDevice(), "128:0"); // only the flag changes
    EXPECT_TRUE (h.executor.undo());
    EXPECT_TRUE (bass.isExternalInstrument());

    ASSERT_TRUE (h.execute ("disable_external_instrument", R"({"track_index":3})")); // never external: still reported
    EXPECT_EQ (h.create ("disable_external_instrument", R"({"track_index":99})"), nullptr);
    EXPECT_EQ (h.create ("configure_external_instrument", R"({"track_index":1e300,"midi_channel":1,"audio_return_left":0})"), nullptr);
    EXPECT_EQ (h.create ("configure_external_instrument", R"({"track_index":1,"midi_channel":1,"audio_return_left":1e400})"), nullptr);
    // A latency past the longest there is is refused, never cut to it.
    EXPECT_EQ (h.create ("configure_external_instrument", R"({"track_index":1,"midi_channel":1,"audio_return_left":0,"latency_ms":18446744073709551616})"), nullptr);
}

namespace
{
juce::String externalSettingsOf (const model::Track& t)
{
    return t.getName() + (t.isExternalInstrument() ? " external " : " plugin ") + t.getMidiOutputDevice() + "/"
           + juce::String (t.getMidiOutputChannel()) + " in " + juce::String (t.getExternalAudioReturnLeft()) + "+"
           + juce::String (t.getExternalAudioReturnRight()) + " " + juce::String (t.getExternalLatencyMs());
}

/** Every track's external instrument settings, in list order. */
juce::StringArray externalSettings (const model::Project& project)
{
    juce::StringArray all;
    for (const auto& t : project.getTracks())
        all.add (externalSettingsOf (*t));
    return all;
}
} // namespace

// Undo and redo of an agent's external instrument step act on the track it was made on,
// wherever that track has moved since; the track now sitting at its old place is left alone.
TEST (ExternalInstrumentTools, UndoAndRedoFindTheTrackByIdAfterTheListChanged)
{
    struct Reorder
    {
        const char* what;
        std::function<void (model::Project&, int bassIndex)> apply;
    };
    const Reorder reorders[] = {
        { "Bass moved to the top", [] (model::Project& p, int bass) { p.moveTrack (bass, 0); } },
        { "a track inserted before Bass", [] (model::Project& p, int bass) { p.addTrack ("New", model::TrackType::midi, bass); } },
    };
    const std::pair<const char*, const char*> calls[] = {
        { "configure_external_instrument", R"(,"midi_device_identifier":"128:0","midi_channel":2,"audio_return_left":2,"latency_ms":12})" },
        { "disable_external_instrument", "}" },
    };

    for (const auto& reorder : reorders)
        for (const auto& [tool, rest] : calls)
        {
            SCOPED_TRACE (juce::String (tool) + ", " + reorder.what);
            ToolHarness h;
            auto& bass = h.track ("Bass");
            ASSERT_GT (bass.getIndex(), 0);
            if (juce::String (tool).startsWith ("disable"))
            {
                bass.setExternalInstrument (true);
                bass.setMidiOutputDevice ("129:0");
            }
            const auto bassBefore = externalSettingsOf (bass);
            ASSERT_TRUE (h.execute (tool, R"({"track_index":)" + juce::String (bass.getIndex()) + rest));
            const auto bassAfter = externalSettingsOf (bass);
            ASSERT_NE (bassAfter, bassBefore);

            reorder.apply (*h.project, bass.getIndex());
            auto others = externalSettings (*h.project);
            others.removeString (bassAfter);

            ASSERT_TRUE (h.executor.undo());
            EXPECT_EQ (externalSettingsOf (bass), bassBefore);
            auto othersNow = externalSettings (*h.project);
            othersNow.removeString (bassBefore);
            EXPECT_EQ (othersNow, others) << "no other track changed on undo";

            ASSERT_TRUE (h.executor.redo());
            EXPECT_EQ (externalSettingsOf (bass), bassAfter);
            othersNow = externalSettings (*h.project);
            othersNow.removeString (bassAfter);
            EXPECT_EQ (othersNow, others) << "no other track changed on redo";
        }
}

// Once the track is gone, undo of its step changes no other track.
TEST (ExternalInstrumentTools, UndoAfterTheTrackWasDeletedTouchesNoOtherTrack)
{
    ToolHarness h;
    auto& bass = h.track ("Bass");
    const auto bassIndex = bass.getIndex();
    ASSERT_TRUE (h.execute ("configure_external_instrument",
                            R"({"track_index":)" + juce::String (bassIndex) + R"(,"midi_device_identifier":"128:0","midi_channel":2,"audio_return_left":2})"));
    ASSERT_TRUE (h.project->removeTrack (bass.getId()));
    auto* next = h.project->getTrackByIndex (bassIndex);
    ASSERT_NE (next, nullptr) << "another track sits where Bass was";
    next->setExternalInstrument (true);
    next->setMidiOutputDevice ("129:0");
    const auto others = externalSettings (*h.project);

    (void) h.executor.undo();
    EXPECT_EQ (externalSettings (*h.project), others);
}
} // namespace kavrodaw::test
