#include "engine/files/CheckedAudioFileWriter.h"
#include "engine/recording/RecordingManager.h"
#include "engine/recording/TakeLayering.h"
#include "engine/transport/TimeMapping.h"
#include "engine/support/EngineFixture.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/CrossfadeManager.h"
#include "model/RemoveTracksAction.h"
#include "model/TrackActions.h"
#include "model/TempoMap.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <csignal>
#include <set>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavrodaw::test
{
namespace
{
    juce::File recordingsFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kavro").getChildFile ("recordings");
    }

    /** A different, recognisable signal on every input channel. */
    float inputValue (int channel, juce::int64 sample)
    {
        return (float) ((sample % 997) / 997.0 - 0.5) * (0.2f + 0.2f * (float) channel);
    }

    struct TakeAudio
    {
        int bits = 0, channels = 0;
        std::vector<std::vector<float>> samples;
    };

    TakeAudio readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        TakeAudio r;
        if (reader == nullptr)
            return r;
        r.bits = (int) reader->bitsPerSample;
        r.channels = (int) reader->numChannels;
        juce::AudioBuffer<float> buffer (r.channels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        for (int c = 0; c < r.channels; ++c)
            r.samples.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
        return r;
    }

    model::Track& armedAudio (EngineFixture& f, const juce::String& name, int left, int right, bool mono)
    {
        auto& t = f.addTrack (model::TrackType::audio, name);
        t.setArmed (true);
        t.setMonitorMode (model::Track::MonitorMode::off);
        t.setAudioInputMode (mono ? model::Track::AudioInputMode::mono : model::Track::AudioInputMode::stereo);
        t.setAudioInputChannelLeft (left);
        t.setAudioInputChannelRight (right);
        return t;
    }

    /** Runs whole device blocks covering at least the number of samples, at most four times as
        fast as a real device. A take's writer thread has two seconds of buffer, which a device's
        own pace never fills; blocks run as fast as the machine can would fill it whenever a busy
        machine holds that thread back, and the takes would then hold refused blocks as silence. */
    void runSamples (EngineFixture& f, int samples)
    {
        const auto start = std::chrono::steady_clock::now();
        const double samplesPerSecond = 4.0 * f.device.getCurrentSampleRate();
        for (int done = 0; done < samples; done += f.device.blockSize)
        {
            std::this_thread::sleep_until (start + std::chrono::duration<double> ((double) done / samplesPerSecond));
            f.device.runBlock();
        }
    }

    const model::Clip* onlyClip (const model::Track& t)
    {
        return t.getClips().size() == 1 ? t.getClips().front().get() : nullptr;
    }
} // namespace

TEST (Recording, MonoAndStereoTakesHoldTheirWholeFileMovedEarlierByTheRoundTripLatency)
{
    EngineFixture f (48000.0, 512, 4);
    f.device.inputLatency = 100;
    f.device.outputLatency = 28;
    f.device.inputSignal = inputValue;
    f.device.startWith (f.engine); // the engine reads the latencies as the device starts

    auto& stereo = armedAudio (f, "Vox", 0, 1, false);
    auto& mono = armedAudio (f, "Vox", 2, -1, true); // one name on two tracks
    mono.setRecordOffsetSamples (32);
    f.rebuild();

    auto& transport = *f.engine.getTransportController();
    transport.setPosition (2.0);
    const juce::int64 firstSample = f.device.samplesRun;
    transport.record();
    ASSERT_TRUE (f.engine.getRecordingManager().isRecording());
    runSamples (f, 48000);
    const auto recorded = f.device.samplesRun - firstSample;
    transport.stop();

    const auto* s = onlyClip (stereo);
    const auto* m = onlyClip (mono);
    ASSERT_NE (s, nullptr);
    ASSERT_NE (m, nullptr);
    const auto stereoFile = juce::File (s->getAudioData()->sourceFilePath);
    const auto monoFile = juce::File (m->getAudioData()->sourceFilePath);
    EXPECT_NE (stereoFile, monoFile);
    EXPECT_EQ (stereoFile.getParentDirectory(), recordingsFolder());
    EXPECT_TRUE (stereoFile.getFileName().startsWith ("Vox_"));
    EXPECT_TRUE (monoFile.getFileNameWithoutExtension().endsWith ("_2"));
    EXPECT_EQ (s->getName(), "Recording");

    // Each clip is as long as its file and starts L samples before recording started,
    // where what it heard was played: L = 100 + 28 (+ 32 for the mono track's own offset).
    const double beatsPerSample = 2.0 / 48000.0;
    struct Expected { const char* label; const model::Clip* clip; int shift; };
    for (const auto& e : { Expected { "stereo", s, 128 }, Expected { "mono", m, 160 } })
    {
        SCOPED_TRACE (e.label);
        EXPECT_NEAR (e.clip->getRange().startBeat, 2.0 - e.shift * beatsPerSample, 1e-9);
        EXPECT_DOUBLE_EQ (e.clip->getAudioData()->sourceOffset, 0.0);
        EXPECT_NEAR (e.clip->getRange().getLengthBeats(), (double) recorded * beatsPerSample, 1e-9);
    }

    const auto st = readWav (stereoFile);
    const auto mo = readWav (monoFile);
    EXPECT_EQ (st.bits, 24);
    EXPECT_EQ (st.channels, 2);
    EXPECT_EQ (mo.channels, 1);
    ASSERT_EQ ((juce::int64) st.samples[0].size(), recorded);
    ASSERT_EQ ((juce::int64) mo.samples[0].size(), recorded);
    for (juce::int64 i = 0; i < recorded; i += 331)
    {
        ASSERT_NEAR (st.samples[0][(size_t) i], inputValue (0, firstSample + i), 1.0e-5f) << i;
        ASSERT_NEAR (st.samples[1][(size_t) i], inputValue (1, firstSample + i), 1.0e-5f) << i;
        ASSERT_NEAR (mo.samples[0][(size_t) i], inputValue (2, firstSample + i), 1.0e-5f) << i;
    }
}

TEST (Recording, ATakeFromTheTimelinesStartSkipsOnlyWhatWouldLieBeforeIt)
{
    EngineFixture f (48000.0, 256, 2);
    f.device.inputLatency = 256;
    f.device.outputLatency = 512;
    f.device.inputSignal = inputValue;
    f.device.startWith (f.engine);
    auto& track = armedAudio (f, "Drums", 0, 1, false);
    f.rebuild();

    auto& transport = *f.engine.getTransportController();
    transport.setPosition (0.0);
    const auto first = f.device.samplesRun;
    transport.record();
    runSamples (f, 24000);
    const auto recorded = f.device.samplesRun - first;
    transport.stop();

    const auto* clip = onlyClip (track);
    ASSERT_NE (clip, nullptr);
    const double beatsPerSample = 2.0 / 48000.0;
    EXPECT_DOUBLE_EQ (clip->getRange().startBeat, 0.0);
    EXPECT_NEAR (clip->getAudioData()->sourceOffset, 768.0 / 48000.0, 1e-12);
    EXPECT_NEAR (clip->getRange().endBeat, (double) (recorded - 768) * beatsPerSample, 1e-9);
}

TEST (Recording, ATakeIsOneUndoStepThatLeavesItsTracksArmed)
{
    EngineFixture f;
    f.device.inputSignal = inputValue;
    juce::UndoManager undoManager;
    model::ActionExecutor executor (undoManager, f.project);
    f.engine.setActionExecutor (&executor);

    // Two tracks made and armed by hand, as the user makes them: each is a step of its own.
    std::vector<juce::Uuid> ids;
    for (const auto* name : { "Vox", "Gtr" })
    {
        auto add = std::make_unique<model::AddTrackAction> (f.project, name, model::TrackType::audio);
        auto* adding = add.get();
        ASSERT_TRUE (executor.perform (std::move (add)));
        ids.push_back (adding->getCreatedTrackId());
        auto* track = f.project.getTrack (ids.back());
        ASSERT_NE (track, nullptr);
        track->setMonitorMode (model::Track::MonitorMode::off);
        ASSERT_TRUE (executor.perform (std::make_unique<model::SetTrackPropertyAction> (f.project, *track,
                                                                                       model::SetTrackPropertyAction::arm, 1.0)));
    }
    f.rebuild();

    auto& transport = *f.engine.getTransportController();
    transport.record();
    runSamples (f, 24000);
    transport.stop();

    const auto clipsOnTracks = [&]
    {
        int n = 0;
        for (const auto& id : ids)
            if (const auto* t = f.project.getTrack (id))
                n += (int) t->getClips().size();
        return n;
    };
    ASSERT_EQ (clipsOnTracks(), 2);
    const auto file = juce::File (f.project.getTrack (ids[0])->getClips().front()->getAudioData()->sourceFilePath);
    EXPECT_EQ (executor.getUndoDescription(), "Record");

    // One undo takes both clips away and nothing else: the tracks stay, armed.
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (clipsOnTracks(), 0);
    for (const auto& id : ids)
    {
        const auto* track = f.project.getTrack (id);
        ASSERT_NE (track, nullptr);
        EXPECT_TRUE (track->isArmed());
    }
    EXPECT_TRUE (file.existsAsFile()) << "redo plays the same file";

    ASSERT_TRUE (executor.redo());
    ASSERT_EQ (clipsOnTracks(), 2);
    EXPECT_EQ (juce::File (f.project.getTrack (ids[0])->getClips().front()->getAudioData()->sourceFilePath), file);

    // The step before the take is the second track's arm switch.
    ASSERT_TRUE (executor.undo());
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (f.project.getNumTracks(), 2);
    EXPECT_FALSE (f.project.getTrack (ids[1])->isArmed());
    f.engine.setActionExecutor (nullptr);
}

// Removing a track while it recorded dropped its take: the commit skipped a take whose
// track was gone and left its file behind, and a MIDI take on a track further down read the
// wrong track's MIDI once the tracks above it had moved up. A take now ends into its track as
// the track leaves (by a delete step, or a tool's rollback), so that the track
// takes it along and comes back with it; the other takes record on into their own tracks, by
// id, and when the last one has ended the transport plays on without recording.
TEST (Recording, ATrackRemovedWhileRecordingTakesItsTakeAlongAndTheOthersRecordOn)
{
    EngineFixture f;
    f.device.inputSignal = inputValue;
    juce::UndoManager undoManager;
    model::ActionExecutor executor (undoManager, f.project);
    f.engine.setActionExecutor (&executor);
    const juce::ScopeGuard detach { [&] { f.engine.setActionExecutor (nullptr); } };

    const auto add = [&] (const char* name, model::TrackType type) -> juce::Uuid
    {
        auto owned = std::make_unique<model::AddTrackAction> (f.project, name, type);
        auto* adding = owned.get();
        EXPECT_TRUE (executor.perform (std::move (owned)));
        auto* track = f.project.getTrack (adding->getCreatedTrackId());
        track->setArmed (true);
        track->setMonitorMode (model::Track::MonitorMode::off);
        track->setAudioInputMode (model::Track::AudioInputMode::stereo);
        track->setAudioInputChannelLeft (0);
        track->setAudioInputChannelRight (1);
        return track->getId();
    };
    const auto vox = add ("Vox", model::TrackType::audio);
    const auto lead = add ("Lead", model::TrackType::instrument);
    const auto keys = add ("Keys", model::TrackType::instrument);
    f.rebuild();

    auto& transport = *f.engine.getTransportController();
    const auto play = [&] (int number) // to every armed instrument track, as a keyboard does
    {
        f.engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, number, 1.0f));
        runSamples (f, 4096);
        f.engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, number));
        runSamples (f, 4096);
    };
    const auto notesOf = [&] (const juce::Uuid& id)
    {
        juce::Array<int> numbers;
        if (const auto* track = f.project.getTrack (id))
            for (const auto& clip : track->getClips())
                if (const auto* midi = clip->getMidiData())
                    for (const auto& n : midi->notes)
                        numbers.add (n.noteNumber);
        return numbers;
    };

    transport.record();
    const auto first = f.device.samplesRun;
    play (60);
    const auto recorded = f.device.samplesRun - first;

    // The header's delete: Vox leaves with its take; the MIDI takes record on.
    ASSERT_TRUE (executor.perform (std::make_unique<model::RemoveTracksAction> (f.project, std::vector<juce::Uuid> { vox })));
    f.rebuild();
    EXPECT_TRUE (transport.isRecording());
    EXPECT_TRUE (f.engine.getRecordingNotices().joinIntoString ("\n").contains ("\"Vox\" ended as the track was removed"))
        << f.engine.getRecordingNotices().joinIntoString ("\n");
    play (62);

    // Undo brings Vox back with its take, the whole of what it recorded.
    ASSERT_TRUE (executor.undo());
    ASSERT_NE (f.project.getTrack (vox), nullptr);
    const auto* take = onlyClip (*f.project.getTrack (vox));
    ASSERT_NE (take, nullptr) << "the track came back without its take";
    const auto file = juce::File (take->getAudioData()->sourceFilePath);
    EXPECT_GE ((juce::int64) readWav (file).samples[0].size(), recorded);
    EXPECT_FALSE (f.engine.getRecordingManager().isRecordingInto (vox)) << "its take ended";
    double previewStart = 0.0, previewEnd = 0.0;
    std::vector<float> peaks;
    EXPECT_FALSE (f.engine.getRecordingManager().getLiveAudioPreview (vox, previewStart, previewEnd, peaks))
        << "no growing take is drawn over its clip";

    // Deleting the instrument tracks removes each with its take: the last one ends the
    // recording, and the transport plays on.
    ASSERT_TRUE (executor.perform (std::make_unique<model::RemoveTracksAction> (f.project, std::vector<juce::Uuid> { keys })));
    f.rebuild();
    EXPECT_TRUE (transport.isRecording()) << "Lead still records";
    play (64);
    ASSERT_TRUE (executor.perform (std::make_unique<model::RemoveTracksAction> (f.project, std::vector<juce::Uuid> { lead })));
    f.rebuild();
    EXPECT_FALSE (transport.isRecording());
    EXPECT_TRUE (transport.isPlaying());
    EXPECT_FALSE (f.engine.getRecordingManager().isRecording());
    const auto lastStep = executor.getUndoDescription();
    transport.stop();
    EXPECT_EQ (executor.getUndoDescription(), lastStep) << "nothing was left for the stop to commit";

    // Their undos bring each back with its take, every note it was played.
    ASSERT_TRUE (executor.undo());
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (notesOf (lead), juce::Array<int> ({ 60, 62, 64 }));
    EXPECT_EQ (notesOf (keys), juce::Array<int> ({ 60, 62 })) << "Keys read its own MIDI after Vox left";

    // The one take file is the Vox clip's.
    const auto files = recordingsFolder().findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0], file);
}

// Two armed tracks recording; Ctrl+Z twice undid the second one's arm and then its add: the
// track left with its take, which the undo's toast said was kept, and at Space the first
// track's "Record" step cleared the redo list that held the track and its take, its WAV left
// in the recordings folder, named by no clip. While a recording runs, an undo or a redo of a
// step from before it is refused, saying why, and the takes record on; what is done during
// the recording undoes and redoes as ever (a track it deletes comes back with its take, and
// says that it records nothing more); after the stop the older steps undo again.
TEST (Recording, UndoAndRedoOfStepsFromBeforeARecordingAreRefusedWhileItRunsAndEveryTakeIsKept)
{
    EngineFixture f;
    f.device.inputSignal = inputValue;
    juce::UndoManager undoManager;
    model::ActionExecutor executor (undoManager, f.project);
    f.engine.setActionExecutor (&executor);
    const juce::ScopeGuard detach { [&] { f.engine.setActionExecutor (nullptr); } };

    // Each track made and armed by hand, two steps each, and a step undone before the recording.
    std::vector<juce::Uuid> ids;
    for (const auto* name : { "Vox", "Gtr", "Spare" })
    {
        auto add = std::make_unique<model::AddTrackAction> (f.project, name, model::TrackType::audio);
        auto* adding = add.get();
        ASSERT_TRUE (executor.perform (std::move (add)));
        ids.push_back (adding->getCreatedTrackId());
        auto& track = *f.project.getTrack (ids.back());
        track.setMonitorMode (model::Track::MonitorMode::off);
        ASSERT_TRUE (executor.perform (std::make_unique<model::SetTrackPropertyAction> (f.project, track,
                                                                                       model::SetTrackPropertyAction::arm, 1.0)));
    }
    ASSERT_TRUE (executor.undo()); // the arm of Spare
    ASSERT_TRUE (executor.undo()); // the add of Spare: its redo waits
    ASSERT_EQ (f.project.getNumTracks(), 2);
    f.rebuild();

    auto& transport = *f.engine.getTransportController();
    transport.record();
    runSamples (f, 12000);

    // Ctrl+Z twice, Ctrl+Shift+Z once: each refused with its reason, nothing changed.
    for (const bool undoing : { true, true, false })
    {
        SCOPED_TRACE (undoing ? "undo" : "redo");
        const auto history = undoManager.getUndoDescriptions().joinIntoString ("|") + "/" + undoManager.getRedoDescriptions().joinIntoString ("|");
        ASSERT_TRUE (undoing ? executor.undo() : executor.redo());
        EXPECT_TRUE (executor.getLastStepFailure().startsWith ("a recording is running, and the step was made before it began"))
            << executor.getLastStepFailure();
        EXPECT_FALSE (executor.wasLastStepPassedOver());
        EXPECT_EQ (undoManager.getUndoDescriptions().joinIntoString ("|") + "/" + undoManager.getRedoDescriptions().joinIntoString ("|"),
                   history);
        EXPECT_EQ (f.project.getNumTracks(), 2);
        EXPECT_TRUE (f.project.getTrack (ids[1])->isArmed());
        EXPECT_TRUE (f.engine.getRecordingManager().isRecordingInto (ids[1])) << "Gtr records on";
    }

    // A step of the recording's own time undoes: Vox deleted comes back with its take so far,
    // armed, and the recording says that it records nothing more into it.
    ASSERT_TRUE (executor.perform (std::make_unique<model::RemoveTracksAction> (f.project, std::vector<juce::Uuid> { ids[0] })));
    f.rebuild();
    runSamples (f, 4096);
    const auto noticesBefore = f.engine.getRecordingNoticeCount();
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (executor.getLastStepFailure().isEmpty()) << executor.getLastStepFailure();
    ASSERT_NE (f.project.getTrack (ids[0]), nullptr);
    EXPECT_EQ (f.project.getTrack (ids[0])->getNumClips(), 1);
    EXPECT_TRUE (f.project.getTrack (ids[0])->isArmed());
    EXPECT_TRUE (pumpUntil ([&] { return f.engine.getRecordingNoticeCount() != noticesBefore; }, 5000));
    EXPECT_TRUE (f.engine.getRecordingNotices().joinIntoString ("\n").contains ("\"Vox\" is armed but records nothing in this recording"))
        << f.engine.getRecordingNotices().joinIntoString ("\n");
    runSamples (f, 12000);
    transport.stop();

    // Space: one "Record" step; every take is a clip, and every take file is one of them.
    EXPECT_EQ (executor.getUndoDescription(), "Record");
    EXPECT_EQ (f.project.getTrack (ids[1])->getNumClips(), 1);
    EXPECT_EQ (f.project.getTrack (ids[0])->getNumClips(), 1);
    std::set<juce::String> named;
    for (const auto& track : f.project.getTracks())
        for (const auto& clip : track->getClips())
            named.insert (juce::File (clip->getAudioData()->sourceFilePath).getFileName());
    const auto files = recordingsFolder().findChildFiles (juce::File::findFiles, false, "*.wav");
    EXPECT_EQ (files.size(), 2);
    for (const auto& file : files)
        EXPECT_EQ (named.count (file.getFileName()), 1u) << file.getFileName() << " is no clip's";

    // Stopped, the older steps undo again: the takes, then the arm and the add of Gtr.
    EXPECT_FALSE (executor.areEarlierStepsHeld());
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (f.project.getTrack (ids[1])->getNumClips(), 0);
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (executor.getLastStepFailure().isEmpty()) << executor.getLastStepFailure();
    EXPECT_FALSE (f.project.getTrack (ids[1])->isArmed());
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (f.project.getTrack (ids[1]), nullptr);
}

TEST (Recording, PunchRecordsWholeBlocksThatStartInsideTheRange)
{
    EngineFixture f;
    f.device.inputSignal = inputValue;
    auto& track = armedAudio (f, "Gtr", 0, 1, false);
    f.rebuild();

    auto& state = f.project.getTransportState();
    state.setPunchEnabled (true);
    state.setPunchInBeat (1.0);
    state.setPunchOutBeat (2.0);
    auto& transport = *f.engine.getTransportController();

    // Stopping before the punch-in: no clip, the empty take file stays.
    transport.record();
    runSamples (f, 12000); // half a beat
    EXPECT_EQ (f.engine.commitRecording(), 0);
    transport.stop();
    EXPECT_TRUE (track.getClips().empty());
    EXPECT_EQ (recordingsFolder().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 1);

    transport.setPosition (0.0);
    transport.record();
    runSamples (f, 72000); // three beats
    transport.stop();

    const auto* clip = onlyClip (track);
    ASSERT_NE (clip, nullptr);
    const double blockBeats = 512.0 * 2.0 / 48000.0;
    // The first block starting at or after beat 1, recorded to the end of the last
    // block starting at or before beat 2.
    const double firstStart = std::ceil (1.0 / blockBeats) * blockBeats;
    const double lastEnd = (std::floor (2.0 / blockBeats) + 1.0) * blockBeats;
    EXPECT_NEAR (clip->getRange().startBeat, firstStart, 1e-9);
    EXPECT_NEAR (clip->getRange().endBeat, lastEnd, 1e-9);
    EXPECT_EQ ((double) readWav (juce::File (clip->getAudioData()->sourceFilePath)).samples[0].size(),
               std::round ((lastEnd - firstStart) / blockBeats) * 512.0);
}

TEST (Recording, AFolderThatCannotBeMadeRefusesTheRecordingUpFront)
{
    EngineFixture f;
    armedAudio (f, "Keys", 0, 1, false);
    f.rebuild();

    // A plain file where the folder should be: no one, root included, can make it.
    const auto blocker = recordingsFolder();
    ASSERT_TRUE (blocker.getParentDirectory().createDirectory());
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));

    juce::String reason;
    f.engine.onRecordingFailed = [&] (const juce::String& r) { reason = r; };
    auto& transport = *f.engine.getTransportController();
    transport.record();

    EXPECT_TRUE (reason.contains ("recordings")) << reason;
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_FALSE (transport.isRecording());
    EXPECT_EQ (f.project.getTransportState().getMode(), model::TransportMode::stopped);
    EXPECT_FALSE (f.engine.getRecordingManager().isRecording());
    EXPECT_EQ (blocker.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (Recording, CancelDeletesTheTakeFilesAndCommitKeepsThem)
{
    EngineFixture f;
    f.device.inputSignal = inputValue;
    auto& a = armedAudio (f, "A", 0, 1, false);
    armedAudio (f, "B", 1, -1, true);
    f.rebuild();
    auto& transport = *f.engine.getTransportController();

    transport.record();
    runSamples (f, 4096);
    EXPECT_EQ (recordingsFolder().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 2);
    f.engine.cancelRecording();
    transport.stop();
    EXPECT_EQ (recordingsFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
    EXPECT_TRUE (a.getClips().empty());

    transport.record();
    runSamples (f, 4096);
    transport.stop();
    EXPECT_EQ (recordingsFolder().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 2);
    EXPECT_EQ (a.getClips().size(), 1u);

    // Record while recording: the running take is committed, the next one begins.
    transport.record();
    runSamples (f, 4096);
    transport.record();
    runSamples (f, 4096);
    transport.stop();
    EXPECT_EQ (a.getClips().size(), 3u);
}

TEST (Recording, ATakeRunningWhenTheAudioShutsDownIsCommittedNotLost)
{
    {
        EngineFixture f;
        f.device.inputSignal = inputValue;
        auto& a = armedAudio (f, "Quit", 0, 1, false);
        f.rebuild();
        auto& transport = *f.engine.getTransportController();

        transport.record();
        runSamples (f, 9600);
        f.engine.shutdownAudio(); // what quitting does, and what the engine's destructor does first

        EXPECT_FALSE (transport.isRecording());
        EXPECT_FALSE (f.engine.getRecordingManager().isRecording());
        const auto* clip = onlyClip (a);
        ASSERT_NE (clip, nullptr);
        const auto take = readWav (juce::File (clip->getAudioData()->sourceFilePath));
        EXPECT_EQ (take.channels, 2);
        ASSERT_FALSE (take.samples.empty());
        EXPECT_GE ((int) take.samples[0].size(), 9600);
    }

    {
        // Counting in, the prepared takes go: nothing was recorded yet.
        EngineFixture f;
        auto& a = armedAudio (f, "Quit", 0, 1, false);
        f.rebuild();
        f.project.getTransportState().setCountInBars (1);
        auto& transport = *f.engine.getTransportController();
        transport.setPosition (4.0); // a bar of count-in before it

        transport.record();
        runSamples (f, 4096);
        ASSERT_TRUE (transport.isCountInActive());
        f.engine.shutdownAudio();

        EXPECT_FALSE (transport.isCountInActive());
        EXPECT_TRUE (a.getClips().empty());
        EXPECT_EQ (recordingsFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
    }
}

TEST (Recording, ACountInStartsTheTakeOnTheTargetBeatBeforeThePollSeesIt)
{
    EngineFixture f;
    f.device.inputSignal = inputValue;
    auto& audio = armedAudio (f, "Count", 0, 1, false);
    f.rebuild();
    f.project.getTransportState().setCountInBars (1);

    auto& transport = *f.engine.getTransportController();
    transport.setPosition (4.0);
    transport.record();
    EXPECT_EQ (transport.getPositionBeats(), 0.0);

    runSamples (f, 48000 * 2 + 512 * 4); // the bar of count-in, then four blocks
    EXPECT_FALSE (transport.isRecording()); // no poll yet
    transport.pollMessageThread();
    runSamples (f, 2048);
    transport.stop();

    const auto* clip = onlyClip (audio);
    ASSERT_NE (clip, nullptr);
    EXPECT_DOUBLE_EQ (clip->getRange().startBeat, 4.0);
}

TEST (Recording, ALoopRecordingKeepsEveryPassAsATakeOverTheLoopTheLastOnTop)
{
    struct Case
    {
        const char* name;
        int loopSamples, blockSize, recordSamples;
    };
    // Loops from beat 1 at 120 BPM; every take records three and a half passes or so.
    const Case cases[] = {
        { "a beat in blocks of 512", 24000, 512, 84000 },
        { "a beat in blocks of 333", 24000, 333, 84000 },
        { "a loop shorter than a block: wraps twice in some blocks", 400, 512, 1400 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineFixture f (48000.0, c.blockSize);
        f.device.inputLatency = 100;
        f.device.outputLatency = 28;
        f.device.inputSignal = inputValue;
        f.device.startWith (f.engine);
        constexpr int shift = 128;

        auto& track = armedAudio (f, "Loop", 0, 1, false);
        f.rebuild();
        auto& state = f.project.getTransportState();
        const double spb = 24000.0, loopStart = 1.0, loopEnd = 1.0 + c.loopSamples / spb;
        state.setLooping (true);
        state.setLoopStartBeat (loopStart);
        state.setLoopEndBeat (loopEnd);

        auto& transport = *f.engine.getTransportController();
        transport.setPosition (loopStart);
        const auto first = f.device.samplesRun;
        transport.record();
        runSamples (f, c.recordSamples);
        const auto recorded = f.device.samplesRun - first;
        transport.stop();

        // Pass k was played from device sample k * loopSamples on and heard back shift
        // samples later; the last pass holds what is left, the shift less.
        // The last pass that played the whole loop is the one heard.
        struct Pass { double startBeat, endBeat; bool whole; };
        std::vector<Pass> expected;
        size_t heard = 0;
        for (juce::int64 from = 0; from < recorded; from += c.loopSamples)
        {
            const auto length = juce::jmin ((juce::int64) c.loopSamples, recorded - from);
            const bool last = from + c.loopSamples >= recorded;
            const double startBeat = from == 0 ? loopStart - shift / spb : loopStart;
            const double endBeat = last ? loopStart + (double) (length - shift) / spb : loopEnd;
            if (endBeat > startBeat)
                expected.push_back ({ startBeat, endBeat, ! last });
            if (! last)
                heard = expected.size() - 1;
        }

        const auto& clips = track.getClips();
        ASSERT_EQ (clips.size(), expected.size());
        ASSERT_GE (clips.size(), 3u);
        const auto file = juce::File (clips.front()->getAudioData()->sourceFilePath);
        const auto wav = readWav (file);
        ASSERT_EQ ((juce::int64) wav.samples[0].size(), recorded);

        for (size_t k = 0; k < clips.size(); ++k)
        {
            SCOPED_TRACE ("pass " + std::to_string (k + 1));
            const auto& clip = *clips[k];
            EXPECT_EQ (clip.getName(), "Recording 1, Take " + juce::String ((int) k + 1));
            EXPECT_EQ (clip.isMuted(), k != heard) << "the last whole pass is heard, the others wait muted";
            EXPECT_EQ (juce::File (clip.getAudioData()->sourceFilePath), file);
            EXPECT_NEAR (clip.getRange().startBeat, expected[k].startBeat, 1e-9);
            EXPECT_NEAR (clip.getRange().endBeat, expected[k].endBeat, 1e-9);

            // At every place of the pass the clip plays what was played there on that pass.
            const auto passLength = (juce::int64) std::llround ((clip.getRange().endBeat - loopStart) * spb);
            for (juce::int64 j = 0; j < passLength; j += juce::jmax ((juce::int64) 1, passLength / 9))
            {
                const double beat = loopStart + (double) j / spb;
                const auto fileSample = (juce::int64) std::llround (clip.getAudioData()->sourceOffset * 48000.0
                                                                    + (beat - clip.getRange().startBeat) * spb);
                const auto played = (juce::int64) k * c.loopSamples + j;
                ASSERT_LT (fileSample, (juce::int64) wav.samples[0].size());
                EXPECT_NEAR (wav.samples[0][(size_t) fileSample], inputValue (0, first + played + shift), 1.0e-5f) << "at beat " << beat;
            }
        }
    }
}

TEST (Recording, ALoopRecordedMoreTimesThanTakesAreKeptKeepsTheLastPassesAndSaysSo)
{
    model::Project project;
    auto* audio = project.addTrack ("Loop audio", model::TrackType::audio);
    audio->setArmed (true);

    TempAppData appData;
    RecordingManager recorder;
    std::array<int, 64> map {};
    map.fill (-1);
    map[0] = 0;
    map[1] = 1;
    recorder.setChannelMap (map);
    ASSERT_TRUE (recorder.prepareToRecord (project, 48000.0, 480, appData.getRoot(), 0).wasOk());

    // Blocks of one whole pass of the loop 0 .. 0.02 (480 samples at 120 BPM), each ending on a wrap.
    const int passes = RecordingManager::maxLoopPasses + 44;
    std::vector<float> left (480), right (480);
    const float* inputs[] = { left.data(), right.data() };
    const std::vector<juce::MidiBuffer> noMidi (1);
    for (int pass = 0; pass < passes; ++pass)
    {
        std::fill (left.begin(), left.end(), (float) pass / (float) passes);
        std::fill (right.begin(), right.end(), (float) pass / (float) passes);
        recorder.processBlock (inputs, 2, 480, { 0.0, 0.02, -1, 0.0, 0.02, 0, true }, false, false, noMidi);
    }

    EXPECT_EQ (recorder.commitRecording (project), RecordingManager::maxLoopPasses);
    const auto& clips = audio->getClips();
    ASSERT_EQ ((int) clips.size(), RecordingManager::maxLoopPasses);
    EXPECT_EQ (clips.front()->getName(), "Recording 1, Take 45");
    EXPECT_EQ (clips.back()->getName(), "Recording 1, Take " + juce::String (passes));
    ASSERT_EQ (recorder.getCommitProblems().size(), 1);
    EXPECT_TRUE (recorder.getCommitProblems()[0].contains ("recorded " + juce::String (passes) + " times")) << recorder.getCommitProblems()[0];
    EXPECT_TRUE (recorder.getCommitProblems()[0].contains ("the first 44 stay only in")) << recorder.getCommitProblems()[0];

    // The earliest kept take reads the 45th pass.
    const auto wav = readWav (juce::File (clips.front()->getAudioData()->sourceFilePath));
    const auto at = (size_t) std::llround (clips.front()->getAudioData()->sourceOffset * 48000.0) + 100;
    ASSERT_LT (at, wav.samples[0].size());
    EXPECT_NEAR (wav.samples[0][at], 44.0f / (float) passes, 1.0e-5f);
}

// What is heard after a loop recording, rendered: the input holds one level per part of the
// recording (the lead-in before the loop start, then each pass), each level a power of two so
// that takes sounding together would show as a sum.
TEST (Recording, AfterALoopRecordingTheLastWholePassAndTheLeadInAreHeard)
{
    struct Span
    {
        double from, to;
        int part; // -1: silence
    };
    struct Case
    {
        const char* name;
        double recordFrom;
        bool punch;
        double punchIn, punchOut;
        double stopAfterBeats;
        std::vector<Span> heard;
    };
    // Loop 4-8 at 120 BPM. Parts: 0 the lead-in (from the record position to beat 4), then 1, 2…
    // one per pass of the loop.
    const Case cases[] = {
        { "punch 5-7, stopped at 6.44 on the fourth pass: the third is heard", 4.0, true, 5.0, 7.0, 12.0 + 2.44,
          { { 4.05, 4.95, -1 }, { 5.05, 6.95, 3 }, { 7.05, 7.95, -1 } } },
        { "from beat 2, stopped at 6 on the third pass: the lead-in and the second are heard", 2.0, false, 0.0, 0.0, 2.0 + 8.0 + 2.0,
          { { 2.05, 3.95, 0 }, { 4.05, 7.95, 2 } } },
        { "from beat 2, punch 3-7, stopped at 7.5 after the punch closed: that pass is whole", 2.0, true, 3.0, 7.0, 2.0 + 8.0 + 3.5,
          { { 2.05, 2.95, -1 }, { 3.05, 3.95, 0 }, { 4.05, 6.95, 3 }, { 7.05, 7.95, -1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineFixture f (48000.0, 512);
        constexpr double spb = 24000.0, loopStart = 4.0, loopEnd = 8.0;
        const auto leadSamples = (juce::int64) ((loopStart - c.recordFrom) * spb);
        const auto passSamples = (juce::int64) ((loopEnd - loopStart) * spb);
        juce::int64 first = 0;
        const auto level = [] (int part) { return part < 0 ? 0.0f : 0.01f * (float) (1 << part); };
        f.device.inputSignal = [&] (int, juce::int64 sample)
        {
            const auto r = sample - first;
            return level (r < leadSamples ? 0 : 1 + (int) ((r - leadSamples) / passSamples));
        };

        auto& track = armedAudio (f, "Loop", 0, 1, false);
        f.rebuild();
        auto& state = f.project.getTransportState();
        state.setLooping (true);
        state.setLoopStartBeat (loopStart);
        state.setLoopEndBeat (loopEnd);
        state.setPunchEnabled (c.punch);
        state.setPunchInBeat (c.punchIn);
        state.setPunchOutBeat (c.punchOut);

        auto& transport = *f.engine.getTransportController();
        transport.setPosition (c.recordFrom);
        first = f.device.samplesRun;
        transport.record();
        runSamples (f, (int) (c.stopAfterBeats * spb));
        transport.stop();
        ASSERT_GE (track.getClips().size(), 3u);

        track.setArmed (false);
        state.setPunchEnabled (false);
        f.rebuild();
        play (f, c.recordFrom);
        const auto out = f.render ((int) ((loopEnd - c.recordFrom) * spb));
        constexpr float centre = 0.70711f;
        for (const auto& span : c.heard)
        {
            SCOPED_TRACE ("beats " + std::to_string (span.from) + " to " + std::to_string (span.to));
            for (double beat = span.from; beat <= span.to; beat += 0.05)
            {
                const auto at = (size_t) ((beat - c.recordFrom) * spb);
                ASSERT_LT (at, out[0].size());
                if (std::abs (out[0][at] - level (span.part) * centre) > 1.0e-4f)
                {
                    ADD_FAILURE() << "at beat " << beat << " heard " << out[0][at] / centre << " instead of " << level (span.part);
                    break;
                }
            }
        }
    }
}

// A second loop recording over the loop of an earlier one: its last whole pass is the one heard
// there, the earlier recording's heard take waits muted beneath it, and the two are told apart by
// name. Every part of the input is a level of its own, a power of two, so that two takes sounding
// together would show as a sum. The recording and the mute are one undo step; the take heard
// plays whole, not faded into the muted takes it overlaps.
TEST (Recording, ASecondLoopRecordingOverTheLoopIsTheOneHeardThere)
{
    EngineFixture f (48000.0, 512);
    juce::UndoManager undoManager;
    model::ActionExecutor executor (undoManager, f.project);
    f.engine.setActionExecutor (&executor);
    constexpr double spb = 24000.0, loopStart = 4.0, loopEnd = 8.0;
    const auto passSamples = (juce::int64) ((loopEnd - loopStart) * spb);
    juce::int64 first = 0;
    int recording = 0;
    // Recording r (0, 1), pass p (1, 2, ...): level 0.01 * 2^(4r + p - 1).
    const auto level = [] (int r, int pass) { return 0.01f * (float) (1 << (4 * r + pass - 1)); };
    f.device.inputSignal = [&] (int, juce::int64 sample) { return level (recording, 1 + (int) ((sample - first) / passSamples)); };

    auto& track = armedAudio (f, "Loop", 0, 1, false);
    f.rebuild();
    auto& state = f.project.getTransportState();
    state.setLooping (true);
    state.setLoopStartBeat (loopStart);
    state.setLoopEndBeat (loopEnd);
    auto& transport = *f.engine.getTransportController();
    const auto record = [&] (int r, bool punch, double beats)
    {
        recording = r;
        state.setPunchEnabled (punch);
        state.setPunchInBeat (5.0);
        state.setPunchOutBeat (7.0);
        transport.setPosition (loopStart);
        first = f.device.samplesRun;
        transport.record();
        runSamples (f, (int) (beats * spb));
        transport.stop();
    };

    // The first, with the punch over 5-7, stopped on its fourth pass: its third is heard.
    record (0, true, 12.0 + 2.44);
    const auto heardNames = [&track]
    {
        juce::StringArray names;
        for (const auto& clip : track.getClips())
            if (! clip->isMuted())
                names.add (clip->getName());
        return names.joinIntoString (", ");
    };
    ASSERT_EQ (heardNames(), "Recording 1, Take 3");
    const auto afterFirst = track.toValueTree().getChildWithName ("Clips").createCopy();
    const auto clipsOfFirst = track.getClips().size();

    // The second, without the punch, stopped on its third pass: its second is heard, alone.
    record (1, false, 8.0 + 1.5);
    ASSERT_EQ (track.getClips().size(), clipsOfFirst + 3);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ (track.getClips()[clipsOfFirst + k]->getName(), "Recording 2, Take " + juce::String ((int) k + 1));
    EXPECT_EQ (heardNames(), "Recording 2, Take 2");
    EXPECT_EQ (executor.getUndoDescription(), "Record");

    // One undo takes the second recording back whole: the first's take is heard again.
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (track.toValueTree().getChildWithName ("Clips").isEquivalentTo (afterFirst));
    EXPECT_EQ (heardNames(), "Recording 1, Take 3");
    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (heardNames(), "Recording 2, Take 2");

    // What plays: the take heard alone, also once the track's crossfades are brought up to date,
    // as a drag of a clip on it does: it overlaps muted takes, into which it does not fade.
    model::CrossfadeManager::updateCrossfadesForTrack (track);
    track.setArmed (false);
    f.rebuild();
    play (f, loopStart);
    const auto out = f.render ((int) ((loopEnd - loopStart) * spb));
    constexpr float centre = 0.70711f;
    for (double beat = 4.05; beat < 7.96; beat += 0.05)
    {
        const auto heard = out[0][(size_t) ((beat - loopStart) * spb)] / centre;
        if (std::abs (heard - level (1, 2)) > 1.0e-4f)
        {
            ADD_FAILURE() << "at beat " << beat << " heard " << heard << " instead of " << level (1, 2) << " alone";
            break;
        }
    }
    transport.stop();
    f.engine.setActionExecutor (nullptr);
}


// Recordings started before the loop, one over the other: each has a lead-in of its own, and
// the last is the one heard over the lead-in's beats and the loop. The lead-in of an earlier
// recording used to stay heard under every later one, and a take that never reached the loop
// end under nothing: three recordings sounded at once there. Each recording's input is a level
// of its own, a power of two, so that takes sounding together show as a sum; the heard clips of
// every recording before the last wait muted, in the recording's own undo step.
TEST (Recording, EachRecordingOverTheLeadInAndTheLoopIsTheOneHeardThere)
{
    EngineFixture f (48000.0, 512);
    juce::UndoManager undoManager;
    model::ActionExecutor executor (undoManager, f.project);
    f.engine.setActionExecutor (&executor);
    constexpr double spb = 24000.0, loopStart = 4.0, loopEnd = 8.0;
    int recording = 0;
    const auto level = [] (int r) { return 0.01f * (float) (1 << r); };
    f.device.inputSignal = [&] (int, juce::int64) { return level (recording); };

    auto& track = armedAudio (f, "Loop", 0, 1, false);
    f.rebuild();
    auto& state = f.project.getTransportState();
    state.setLoopStartBeat (loopStart);
    state.setLoopEndBeat (loopEnd);
    auto& transport = *f.engine.getTransportController();

    const struct
    {
        bool looping;
        double beats; // from beat 0
        double heardTo; // the beat up to which this recording alone is heard
    } recordings[] = {
        { true, 4.0 + 4.0 * 2 + 1.5, loopEnd }, // a lead-in, two whole passes and one cut short
        { true, 4.0 + 4.0 + 1.5, loopEnd },     // the same over it
        { false, 8.5, 8.5 },                    // without the loop, over the lead-in and the loop
    };
    for (int r = 0; r < (int) std::size (recordings); ++r)
    {
        SCOPED_TRACE ("recording " + std::to_string (r + 1));
        const auto& take = recordings[(size_t) r];
        recording = r;
        state.setLooping (take.looping);
        track.setArmed (true);
        f.rebuild();
        transport.setPosition (0.0);
        transport.record();
        runSamples (f, (int) (take.beats * spb));
        transport.stop();
        EXPECT_EQ (executor.getUndoDescription(), "Record");

        track.setArmed (false);
        state.setLooping (false);
        f.rebuild();
        play (f, 0.0);
        const auto out = f.render ((int) (take.heardTo * spb));
        transport.stop();
        constexpr float centre = 0.70711f;
        for (double beat = 0.05; beat < take.heardTo - 0.05; beat += 0.05)
        {
            const auto heard = out[0][(size_t) (beat * spb)] / centre;
            if (std::abs (heard - level (r)) > 1.0e-4f)
            {
                ADD_FAILURE() << "at beat " << beat << " heard " << heard << " instead of " << level (r) << " alone";
                break;
            }
        }
    }

    // One undo takes the last recording back: the one before it is heard again, alone.
    ASSERT_TRUE (executor.undo());
    juce::StringArray heard;
    for (const auto& clip : track.getClips())
        if (! clip->isMuted())
            heard.add (clip->getName());
    EXPECT_EQ (heard.joinIntoString (", "), "Recording 2, Lead-in, Recording 2, Take 1");
    f.engine.setActionExecutor (nullptr);
}
// A recording over part of an earlier heard take played both at full level (a peak of 0.283
// became 0.565), under a mark drawn as a crossfade, and Take Heard ticked both: a plain
// re-record from beat 4 over a take of 0-13 (here 3 over 0-7), and a punch over 5-7 inside a
// loop take of 4-8.
// The new take is now the one heard over its own beats and the earlier one only outside them:
// cut there, its part under the new take waiting muted, short fades on both sides of each
// seam, no two heard clips overlapping (so no crossfade to draw), all in the recording's one
// undo step. Each recording's input is a level of its own, so that takes sounding together
// show as a sum.
TEST (Recording, ANewTakeOverPartOfAnEarlierOneIsHeardOverItsBeatsAndTheEarlierOneOnlyOutsideThem)
{
    constexpr double spb = 24000.0; // 120 BPM at 48 kHz
    constexpr float centre = 0.70711f;
    const auto level = [] (int r) { return 0.1f * (float) (r + 1); };
    struct Recording
    {
        bool looping, punch;
        double from, beats;
    };
    const struct
    {
        const char* label;
        Recording first, second;
        double heardFrom, heardTo; // where the second is heard, the first around it (before the round trip)
        double playFrom, playTo;
        int roundTrip; // samples
    } cases[] = {
        { "a re-record from beat 3 over a take of 0-7", { false, false, 0.0, 7.0 }, { false, false, 3.0, 6.0 }, 3.0, 9.0, 0.0, 9.0, 0 },
        { "the same through a device with a round trip", { false, false, 0.0, 7.0 }, { false, false, 3.0, 6.0 }, 3.0, 9.0, 0.0, 9.0, 480 },
        // The loop's first pass is heard (the second is cut short); the punch's first pass too.
        { "a punch over 5-7 inside a heard loop take of 4-8", { true, false, 4.0, 4.0 + 1.0 }, { true, true, 4.0, 4.0 + 2.5 }, 5.0, 7.0, 4.0, 8.0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EngineFixture f (48000.0, 512);
        f.device.inputLatency = c.roundTrip;
        f.device.startWith (f.engine); // the engine reads the latency as the device starts
        // Without a loop, takes move earlier by the round trip.
        const double shift = c.first.looping ? 0.0 : c.roundTrip / spb;
        const double heardFrom = c.heardFrom - shift, heardTo = c.heardTo - shift, firstEnd = c.first.from + c.first.beats - shift;
        juce::UndoManager undoManager;
        model::ActionExecutor executor (undoManager, f.project);
        f.engine.setActionExecutor (&executor);
        const juce::ScopeGuard detach { [&] { f.engine.setActionExecutor (nullptr); } };
        int recording = 0;
        f.device.inputSignal = [&] (int, juce::int64) { return level (recording); };
        auto& track = armedAudio (f, "Vox", 0, 1, false);
        f.rebuild();
        auto& state = f.project.getTransportState();
        state.setLoopStartBeat (4.0);
        state.setLoopEndBeat (8.0);
        state.setPunchInBeat (5.0);
        state.setPunchOutBeat (7.0);
        auto& transport = *f.engine.getTransportController();
        const auto record = [&] (int r, const Recording& take)
        {
            recording = r;
            state.setLooping (take.looping);
            state.setPunchEnabled (take.punch);
            track.setArmed (true);
            f.rebuild();
            transport.setPosition (take.from);
            transport.record();
            runSamples (f, (int) (take.beats * spb));
            transport.stop();
            EXPECT_EQ (executor.getUndoDescription(), "Record");
        };
        record (0, c.first);
        const auto afterFirst = track.toValueTree().getChildWithName ("Clips").createCopy();
        record (1, c.second);

        // One clip heard at every beat: the second over its beats, the first outside them.
        const auto heardAt = [&track] (double beat)
        {
            juce::StringArray heard;
            for (const auto& clip : track.getClips())
                if (! clip->isMuted() && clip->getRange().startBeat <= beat && beat < clip->getRange().endBeat)
                    heard.add (clip->getName() + " " + juce::File (clip->getAudioData()->sourceFilePath).getFileName());
            return heard;
        };
        for (double beat = c.playFrom + 0.125; beat < heardTo; beat += 0.25)
            EXPECT_EQ (heardAt (beat).size(), 1) << "at beat " << beat << ": " << heardAt (beat).joinIntoString (", ");

        // Heard clips never overlap, so no crossfade is drawn, and none links them.
        for (const auto& region : model::CrossfadeManager::findOverlaps (track))
            EXPECT_TRUE (track.getClip (region.firstClipId)->isMuted() || track.getClip (region.secondClipId)->isMuted())
                << region.overlapStart << " - " << region.overlapEnd;

        // What plays: each take alone where it is heard, never the two together, with short
        // fades at the seams.
        track.setArmed (false);
        state.setLooping (false);
        state.setPunchEnabled (false);
        const auto expectHeard = [&] (const char* when)
        {
            SCOPED_TRACE (when);
            f.rebuild();
            play (f, c.playFrom);
            const auto out = f.render ((int) ((c.playTo - c.playFrom) * spb));
            transport.stop();
            float peak = 0.0f;
            for (const auto v : out[0])
                peak = juce::jmax (peak, std::abs (v));
            EXPECT_LE (peak, level (1) * centre + 1.0e-4f) << "the two takes sound together";
            const auto seamSamples = TakeLayering::seamFadeSeconds * 48000.0 + 2.0;
            int failures = 0;
            for (size_t i = 0; i < out[0].size() && failures < 3; i += 240)
            {
                const double beat = c.playFrom + (double) i / spb;
                const bool nearSeam = std::abs ((beat - heardFrom) * spb) < seamSamples || std::abs ((beat - heardTo) * spb) < seamSamples;
                if (nearSeam || beat > heardTo - 0.01)
                    continue;
                const auto expected = beat >= heardFrom && beat < heardTo ? level (1) : beat < firstEnd || c.first.looping ? level (0) : 0.0f;
                if (std::abs (out[0][i] / centre - expected) > 1.0e-3f)
                {
                    ADD_FAILURE() << "at beat " << beat << " heard " << out[0][i] / centre << " instead of " << expected;
                    ++failures;
                }
            }
        };
        expectHeard ("after the second recording");

        // Its one undo step brings the first take back whole, as it was; the redo cuts it again.
        ASSERT_TRUE (executor.undo());
        EXPECT_TRUE (track.toValueTree().getChildWithName ("Clips").isEquivalentTo (afterFirst));
        ASSERT_TRUE (executor.redo());
        expectHeard ("after the undo and the redo");
    }
}

// Where a new take met an earlier one, both sides faded over 5 ms into silence at the cut: a
// note held through both takes dipped to -11 dB for about 3 ms at every seam. The two now
// overlap there, the earlier take playing on into its own file past its cut, or from before
// it, with fades that sum to one: the same tone played in time through both takes keeps its
// level across each seam, as it plays and in a bounce.
TEST (Recording, AToneHeldThroughBothTakesKeepsItsLevelAcrossEachSeamAsItPlaysAndInABounce)
{
    constexpr double spb = 24000.0; // 120 BPM at 48 kHz
    constexpr int window = 48;      // 1 ms, a whole period of the 1 kHz tone
    constexpr float amplitude = 0.25f;
    struct Recording
    {
        bool looping, punch;
        double from, beats;
    };
    const struct
    {
        const char* label;
        Recording first, second;
        double playFrom, playTo;
        int roundTrip; // samples
    } cases[] = {
        { "a re-record over beats 3-6 of a take of 0-7", { false, false, 0.0, 7.0 }, { false, false, 3.0, 3.0 }, 0.5, 6.5, 0 },
        { "the same through a device with a round trip", { false, false, 0.0, 7.0 }, { false, false, 3.0, 3.0 }, 0.5, 6.5, 480 },
        { "a punch over 5-7 inside a heard loop take of 4-8", { true, false, 4.0, 4.0 + 1.0 }, { true, true, 4.0, 4.0 + 2.5 }, 4.0, 8.0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EngineFixture f (48000.0, 512);
        f.device.inputLatency = c.roundTrip;
        f.device.startWith (f.engine);
        juce::UndoManager undoManager;
        model::ActionExecutor executor (undoManager, f.project);
        f.engine.setActionExecutor (&executor);
        const juce::ScopeGuard detach { [&] { f.engine.setActionExecutor (nullptr); } };
        // The tone is in time with the song: each recording's starts at its first beat (a
        // whole number of periods from every other beat used here).
        juce::int64 recordStart = 0;
        f.device.inputSignal = [&] (int, juce::int64 sample)
        { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * (double) (sample - recordStart) / window); };
        auto& track = armedAudio (f, "Vox", 0, 1, false);
        f.rebuild();
        auto& state = f.project.getTransportState();
        state.setLoopStartBeat (4.0);
        state.setLoopEndBeat (8.0);
        state.setPunchInBeat (5.0);
        state.setPunchOutBeat (7.0);
        auto& transport = *f.engine.getTransportController();
        for (const auto& take : { c.first, c.second })
        {
            state.setLooping (take.looping);
            state.setPunchEnabled (take.punch);
            track.setArmed (true);
            f.rebuild();
            transport.setPosition (take.from);
            recordStart = f.device.samplesRun;
            transport.record();
            runSamples (f, (int) (take.beats * spb));
            transport.stop();
            ASSERT_EQ (executor.getUndoDescription(), "Record");
        }
        track.setArmed (false);
        state.setLooping (false);
        state.setPunchEnabled (false);
        f.rebuild();

        // The seams: one heard clip ending where another starts.
        std::vector<const model::Clip*> heard;
        for (const auto& clip : track.getClips())
            if (! clip->isMuted())
                heard.push_back (clip.get());
        std::sort (heard.begin(), heard.end(), [] (auto* a, auto* b) { return a->getRange().startBeat < b->getRange().startBeat; });
        std::vector<double> seams;
        for (size_t i = 1; i < heard.size(); ++i)
            if (std::abs (heard[i - 1]->getRange().endBeat - heard[i]->getRange().startBeat) < 1.0e-6)
                seams.push_back (heard[i]->getRange().startBeat);
        ASSERT_EQ (seams.size(), 2u);

        // The level of every 1 ms of the tone, at every sixth of a millisecond, against the
        // level it has inside a take.
        const auto expectSteady = [&] (const char* road, const std::vector<float>& out)
        {
            SCOPED_TRACE (road);
            const auto levelAt = [&out] (size_t from)
            {
                double sum = 0.0;
                for (size_t i = from; i < from + window; ++i)
                    sum += (double) out[i] * out[i];
                return std::sqrt (sum / window);
            };
            const double steady = amplitude * 0.70711 / std::sqrt (2.0); // at the centre's pan law
            ASSERT_GE (out.size(), (size_t) ((c.playTo - c.playFrom) * spb));
            EXPECT_NEAR (levelAt ((size_t) (0.25 * spb)), steady, steady * 0.01);
            for (const double seam : seams)
            {
                double lowest = 0.0, highest = -100.0;
                double lowestAt = seam;
                const auto centre = (juce::int64) std::llround ((seam - c.playFrom) * spb);
                for (auto i = centre - 960; i < centre + 960; i += 8) // 20 ms on either side
                {
                    const double db = juce::Decibels::gainToDecibels (levelAt ((size_t) i) / steady, -100.0);
                    if (db < lowest)
                        lowestAt = c.playFrom + (double) i / spb;
                    lowest = juce::jmin (lowest, db);
                    highest = juce::jmax (highest, db);
                }
                EXPECT_GT (lowest, -0.5) << "the tone dips at the seam at beat " << seam << " (lowest at " << lowestAt << ")";
                EXPECT_LT (highest, 0.5) << "the tone swells at the seam at beat " << seam;
            }
        };

        play (f, c.playFrom);
        expectSteady ("as it plays", f.render ((int) ((c.playTo - c.playFrom) * spb))[0]);
        transport.stop();

        const auto file = f.appData.getRoot().getChildFile ("bounces").getChildFile ("takes.wav");
        ASSERT_TRUE (f.engine.bounceToFile (file, model::TimeRange { c.playFrom, 0, c.playTo, 0 }, 48000.0, 32, "WAV"))
            << AudioEngine::getLastBounceError();
        const auto bounced = readWav (file);
        ASSERT_EQ (bounced.channels, 2);
        expectSteady ("in a bounce", bounced.samples[0]);
    }
}

// Two clips of a track made to overlap (a drag) crossfade there, the earlier fading out into the
// later. A recording that reached into that crossfade cut both clips, and the crossfade stayed
// with parts that no longer met: from the crossfade's middle, the earlier clip's part before the
// recording and the later one's beside it both played at full level, summed; through the
// crossfade's start, the earlier clip's part after the recording and the later clip summed
// likewise. What is left of the crossfade, where both clips are still heard, now plays as a
// crossfade over what is left of the overlap. Each clip and the recording play a level of
// their own.
TEST (Recording, ARecordingIntoACrossfadeLeavesWhatIsLeftOfItACrossfade)
{
    constexpr double spb = 24000.0; // 120 BPM at 48 kHz
    constexpr float centre = 0.70711f;
    constexpr float first = 0.1f, second = 0.2f, recorded = 0.4f;
    const struct
    {
        const char* label;
        double from, to;            // the recording
        double fadeFrom, fadeTo;    // what is left of the crossfade (none when equal)
    } cases[] = {
        { "a recording from the crossfade's middle", 7.0, 10.0, 6.0, 7.0 },
        { "a recording through the crossfade's start", 5.0, 7.0, 7.0, 8.0 },
        { "a recording over all of the crossfade", 5.0, 9.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EngineFixture f (48000.0, 512);
        f.device.startWith (f.engine);
        juce::UndoManager undoManager;
        model::ActionExecutor executor (undoManager, f.project);
        f.engine.setActionExecutor (&executor);
        const juce::ScopeGuard detach { [&] { f.engine.setActionExecutor (nullptr); } };
        f.device.inputSignal = [&] (int, juce::int64) { return recorded; };
        auto& track = armedAudio (f, "Vox", 0, 1, false);
        // The earlier clip over 0-8, the later one over 6-12: a crossfade over 6-8.
        f.addAudioClip (track, f.writeSamples ("First", std::vector<float> ((size_t) (8.0 * spb), first)), 0.0, 8.0);
        f.addAudioClip (track, f.writeSamples ("Second", std::vector<float> ((size_t) (6.0 * spb), second)), 6.0, 12.0);
        model::CrossfadeManager::updateCrossfadesForTrack (track);
        ASSERT_EQ (model::CrossfadeManager::findPlayingCrossfades (track).size(), 1u);

        auto& transport = *f.engine.getTransportController();
        f.rebuild();
        transport.setPosition (c.from);
        transport.record();
        runSamples (f, (int) ((c.to - c.from) * spb));
        transport.stop();
        ASSERT_EQ (executor.getUndoDescription(), "Record");

        // The crossfade that plays is what is left of the overlap (the recording ends on a whole
        // block, a little after the beat asked for).
        const auto* take = [&]() -> const model::Clip*
        {
            for (const auto& clip : track.getClips())
                if (clip->getName() == "Recording")
                    return clip.get();
            return nullptr;
        }();
        ASSERT_NE (take, nullptr);
        const double takeFrom = take->getRange().startBeat, takeTo = take->getRange().endBeat;
        EXPECT_NEAR (takeTo, c.to, 512.0 / spb);
        const auto playing = model::CrossfadeManager::findPlayingCrossfades (track);
        double fadeFrom = 0.0, fadeTo = 0.0;
        if (c.fadeTo > c.fadeFrom)
        {
            ASSERT_EQ (playing.size(), 1u);
            fadeFrom = playing.front().overlapStart;
            fadeTo = playing.front().overlapEnd;
            EXPECT_NEAR (fadeFrom, c.fadeFrom == c.to ? takeTo : c.fadeFrom, 1.0e-6);
            EXPECT_NEAR (fadeTo, c.fadeTo == c.from ? takeFrom : c.fadeTo, 1.0e-6);
        }
        else
        {
            EXPECT_TRUE (playing.empty());
        }

        track.setArmed (false);
        f.rebuild();
        play (f, 0.0);
        const auto out = f.render ((int) (12.0 * spb));
        transport.stop();
        const double seam = TakeLayering::seamFadeSeconds * 2.0 + 0.001; // in beats at 120 BPM
        int failures = 0;
        for (double beat = 0.01; beat < 11.99 && failures < 3; beat += 1.0 / 64.0)
        {
            if (std::abs (beat - takeFrom) < seam || std::abs (beat - takeTo) < seam)
                continue;
            float expected = 0.0f;
            if (beat >= takeFrom && beat < takeTo)
                expected = recorded;
            else if (fadeTo > fadeFrom && beat >= fadeFrom && beat < fadeTo)
            {
                const double x = (beat - fadeFrom) / (fadeTo - fadeFrom);
                expected = first * model::ClipFades::fadeOutGain (model::ClipFadeType::equalPower, 1.0 - x)
                           + second * model::ClipFades::fadeInGain (model::ClipFadeType::equalPower, x);
            }
            else
                expected = beat < (fadeTo > fadeFrom ? fadeFrom : takeFrom) ? first : second;
            const auto heard = out[0][(size_t) (beat * spb)] / centre;
            if (std::abs (heard - expected) > 1.0e-3f)
            {
                ADD_FAILURE() << "at beat " << beat << " heard " << heard << " instead of " << expected;
                ++failures;
            }
        }
    }
}

TEST (Recording, MidiIntoALoopShorterThanABlockLandsOnTheBeatsOfEachPass)
{
    model::Project project;
    auto* midi = project.addTrack ("Loop midi", model::TrackType::midi);
    midi->setArmed (true);

    TempAppData appData;
    RecordingManager recorder;
    ASSERT_TRUE (recorder.prepareToRecord (project, 48000.0, 512, appData.getRoot(), 0).wasOk());

    // A loop of 300 samples from beat 1 in blocks of 512, played as the transport plays it;
    // the fake input sends note 60 + k on pass k, q samples into it.
    const double loopStart = 1.0, loopEnd = 1.0 + 300.0 / 24000.0;
    struct Played { int note, pass, at; };
    const Played played[] = { { 60, 0, 50 }, { 61, 1, 100 }, { 62, 2, 150 }, { 63, 3, 200 } };

    const TimeMapping mapping {};
    double position = loopStart;
    std::vector<juce::MidiBuffer> midiByTrack (1);
    for (juce::int64 blockStart = 0; blockStart < 1536; blockStart += 512)
    {
        const auto spans = BlockSpans::looped (mapping, position, 512, 48000.0, loopStart, loopEnd);
        midiByTrack[0].clear();
        for (const auto& p : played)
            for (const auto& [offset, message] : { std::pair { 0, juce::MidiMessage::noteOn (1, p.note, (juce::uint8) 100) },
                                                  std::pair { 20, juce::MidiMessage::noteOff (1, p.note) } })
            {
                const auto sample = (juce::int64) p.pass * 300 + p.at + offset - blockStart;
                if (sample >= 0 && sample < 512)
                    midiByTrack[0].addEvent (message, (int) sample);
            }
        recorder.processBlock (nullptr, 0, 512, RecordingManager::BlockTiming::of (spans), false, false, midiByTrack);
        position = spans.getEndBeat();
    }

    EXPECT_EQ (recorder.commitRecording (project), 1);
    const auto* clip = onlyClip (*midi);
    ASSERT_NE (clip, nullptr);
    const auto& notes = clip->getMidiData()->notes;
    ASSERT_EQ (notes.size(), std::size (played));
    for (const auto& p : played)
    {
        SCOPED_TRACE ("note " + std::to_string (p.note));
        const auto it = std::find_if (notes.begin(), notes.end(), [&] (const model::MidiNote& n) { return n.noteNumber == p.note; });
        ASSERT_NE (it, notes.end());
        EXPECT_NEAR (clip->getRange().startBeat + it->startBeat, loopStart + p.at / 24000.0, 1e-9);
    }
}

TEST (Recording, ALoopWrapNeverMovesTheTakesEndBackAndMidiAfterItCountsFromTheLoopStart)
{
    model::Project project;
    auto* audio = project.addTrack ("Loop audio", model::TrackType::audio);
    audio->setArmed (true);
    auto* midi = project.addTrack ("Loop midi", model::TrackType::midi);
    midi->setArmed (true);

    TempAppData appData;
    RecordingManager recorder;
    std::array<int, 64> map {};
    map.fill (-1);
    map[0] = 0;
    map[1] = 1;
    recorder.setChannelMap (map);
    ASSERT_TRUE (recorder.prepareToRecord (project, 48000.0, 512, appData.getRoot(), 0).wasOk());

    std::vector<float> left (512, 0.25f), right (512, -0.25f);
    const float* inputs[] = { left.data(), right.data() };
    std::vector<juce::MidiBuffer> midiByTrack (2);

    // Block one: 3.5 to 3.99; block two wraps at sample 256 from the loop end 4 back to 0.
    midiByTrack[1].addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    recorder.processBlock (inputs, 2, 512, { 3.5, 3.99, -1, 0.0, 4.0 }, false, false, midiByTrack);
    midiByTrack[1].clear();
    midiByTrack[1].addEvent (juce::MidiMessage::noteOff (1, 60), 100);
    midiByTrack[1].addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 384);
    recorder.processBlock (inputs, 2, 512, { 3.99, 0.02, 256, 0.0, 4.0 }, false, false, midiByTrack);
    midiByTrack[1].clear();
    recorder.processBlock (inputs, 2, 512, { 0.02, 0.05, -1, 0.0, 4.0 }, false, false, midiByTrack);

    const auto* take = recorder.getAudioTake (0);
    ASSERT_NE (take, nullptr);
    EXPECT_DOUBLE_EQ (take->startBeat.load(), 3.5);
    EXPECT_DOUBLE_EQ (take->endBeat.load(), 4.0); // never back to 0.05
    EXPECT_EQ (take->samplesWritten.load(), 1536);

    EXPECT_EQ (recorder.commitRecording (project), 3); // a take for each pass of the audio, one MIDI clip
    EXPECT_EQ (audio->getClips().size(), 2u);
    const auto* clip = onlyClip (*midi);
    ASSERT_NE (clip, nullptr);
    const auto& notes = clip->getMidiData()->notes;
    ASSERT_EQ (notes.size(), 2u);
    // The note after the wrap sits at 0.01 from the loop start; the clip begins there.
    const double clipStart = clip->getRange().startBeat;
    EXPECT_NEAR (clipStart, 0.01, 1e-9);
    EXPECT_NEAR (notes[1].startBeat + clipStart, 3.5, 1e-9);
    EXPECT_NEAR (notes[0].startBeat + clipStart, 0.01, 1e-9);
}

TEST (Recording, MidiTakesBecomeClipsAsTheCommitRules)
{
    struct Event
    {
        juce::MidiMessage message;
        int block, sample;
    };

    // Blocks of 480 samples, each 0.01 beats, starting at beat 3.3.
    const auto commitWith = [] (const std::vector<Event>& events, bool quantise, int blocks, model::Project& project)
    {
        auto* track = project.addTrack ("Synth", model::TrackType::instrument);
        track->setArmed (true);
        project.recordQuantizeEnabled = quantise;
        project.recordQuantizeGridBeats = 0.25;

        TempAppData appData;
        RecordingManager recorder;
        EXPECT_TRUE (recorder.prepareToRecord (project, 48000.0, 480, appData.getRoot(), 0).wasOk());
        std::vector<juce::MidiBuffer> midi (1);
        for (int b = 0; b < blocks; ++b)
        {
            midi[0].clear();
            for (const auto& e : events)
                if (e.block == b)
                    midi[0].addEvent (e.message, e.sample);
            const double start = 3.3 + 0.01 * b;
            recorder.processBlock (nullptr, 0, 480, { start, start + 0.01, -1, 0.0, 0.0 }, false, false, midi);
        }
        const int made = recorder.commitRecording (project);
        return std::make_pair (made, track);
    };

    {
        SCOPED_TRACE ("notes, controllers and bends");
        model::Project project;
        const auto [made, track] = commitWith ({ { juce::MidiMessage::noteOn (2, 60, 1.0f), 0, 0 },
                                                 { juce::MidiMessage::noteOff (2, 60), 2, 240 },     // mid-block: halfway
                                                 { juce::MidiMessage::noteOn (1, 64, 0.5f), 1, 10 },
                                                 { juce::MidiMessage::noteOff (1, 64), 1, 10 },      // at once: minimum length
                                                 { juce::MidiMessage::noteOn (1, 67, 0.5f), 2, 0 }, // held to the end
                                                 { juce::MidiMessage::controllerEvent (1, 7, 127), 3, 0 },
                                                 { juce::MidiMessage::pitchWheel (1, 0), 3, 0 },
                                                 { juce::MidiMessage::pitchWheel (1, 16383), 4, 0 } },
                                               false, 10, project);
        EXPECT_EQ (made, 1);
        const auto* clip = onlyClip (*track);
        ASSERT_NE (clip, nullptr);
        EXPECT_EQ (clip->getName(), "MIDI Recording");
        const auto& data = *clip->getMidiData();
        ASSERT_EQ (data.notes.size(), 3u);
        EXPECT_NEAR (data.notes[0].lengthBeats, 0.025, 1e-9);
        EXPECT_EQ (data.notes[0].channel, 2);
        EXPECT_NEAR (data.notes[1].lengthBeats, 0.01, 1e-12);
        EXPECT_NEAR (data.notes[2].startBeat + data.notes[2].lengthBeats, 3.4 - 3.3, 1e-9); // ends with the take
        ASSERT_EQ (data.controlChanges.size(), 1u);
        EXPECT_EQ (data.controlChanges[0].value, 1.0f);
        ASSERT_EQ (data.pitchBends.size(), 2u);
        EXPECT_EQ (data.pitchBends[0].value, -1.0f);
        EXPECT_GT (data.pitchBends[1].value, 0.999f);
        EXPECT_LT (data.pitchBends[1].value, 1.0f);
    }
    {
        SCOPED_TRACE ("pitch bends only");
        model::Project project;
        const auto [made, track] = commitWith ({ { juce::MidiMessage::pitchWheel (1, 9000), 0, 0 } }, false, 3, project);
        EXPECT_EQ (made, 0);
        EXPECT_TRUE (track->getClips().empty());
    }
    {
        SCOPED_TRACE ("record quantise");
        model::Project project;
        const auto [made, track] = commitWith ({ { juce::MidiMessage::controllerEvent (1, 1, 10), 0, 0 }, // the take starts at 3.3
                                                 { juce::MidiMessage::noteOn (1, 60, 1.0f), 20, 0 },       // beat 3.5
                                                 { juce::MidiMessage::noteOff (1, 60), 25, 0 } },
                                               true, 30, project);
        EXPECT_EQ (made, 1);
        const auto* clip = onlyClip (*track);
        ASSERT_NE (clip, nullptr);
        EXPECT_DOUBLE_EQ (clip->getRange().startBeat, 3.3);
        EXPECT_NEAR (clip->getRange().startBeat + clip->getMidiData()->notes[0].startBeat, 3.55, 1e-9); // 3.3 + 0.25
    }
}

TEST (Recording, LivePreviewsDeliverPeaksOnceAndHeldNotesWithoutLength)
{
    model::Project project;
    auto* audio = project.addTrack ("A", model::TrackType::audio);
    audio->setArmed (true);
    auto* synth = project.addTrack ("S", model::TrackType::instrument);
    synth->setArmed (true);
    TempAppData appData;
    RecordingManager recorder;
    std::array<int, 64> map {};
    map.fill (-1);
    map[0] = 0; // input 1 is not delivered: silence for the right side
    recorder.setChannelMap (map);
    ASSERT_TRUE (recorder.prepareToRecord (project, 48000.0, 256, appData.getRoot(), 0).wasOk());

    std::vector<float> left (256, 0.5f);
    const float* inputs[] = { left.data() };
    std::vector<juce::MidiBuffer> midi (2);
    midi[1].addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 64), 0);
    recorder.processBlock (inputs, 1, 256, { 0.0, 0.01, -1, 0, 0 }, false, false, midi);
    midi[1].clear();
    recorder.processBlock (inputs, 1, 256, { 0.01, 0.02, -1, 0, 0 }, false, false, midi);

    double start = -1.0, end = -1.0;
    std::vector<float> peaks;
    ASSERT_TRUE (recorder.getLiveAudioPreview (audio->getId(), start, end, peaks));
    EXPECT_EQ (peaks, std::vector<float> ({ 0.5f, 0.5f }));
    EXPECT_DOUBLE_EQ (end, 0.02);
    ASSERT_TRUE (recorder.getLiveAudioPreview (audio->getId(), start, end, peaks));
    EXPECT_TRUE (peaks.empty()); // each peak once

    std::vector<RecordingManager::LiveNotePreview> notes;
    ASSERT_TRUE (recorder.getLiveMidiPreview (synth->getId(), start, end, notes));
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].length, 0.0); // still held
    EXPECT_FALSE (recorder.getLiveMidiPreview (juce::Uuid(), start, end, notes));

    midi[1].addEvent (juce::MidiMessage::noteOff (1, 48), 128);
    recorder.processBlock (inputs, 1, 256, { 0.02, 0.03, -1, 0, 0 }, false, false, midi);
    ASSERT_TRUE (recorder.getLiveMidiPreview (synth->getId(), start, end, notes));
    EXPECT_NEAR (notes[0].length, 0.025, 1e-9);
    recorder.cancelRecording();
}

TEST (Recording, AudioTheWriterHadNoRoomForIsWrittenAsSilenceAndTimeHolds)
{
    model::Project project;
    auto* audio = project.addTrack ("Slow disk", model::TrackType::audio);
    audio->setArmed (true);
    audio->setAudioInputMode (model::Track::AudioInputMode::mono);
    TempAppData appData;
    RecordingManager recorder;
    std::array<int, 64> map {};
    map.fill (-1);
    map[0] = 0;
    recorder.setChannelMap (map);
    ASSERT_TRUE (recorder.prepareToRecord (project, 48000.0, 512, appData.getRoot(), 0).wasOk());

    // One block larger than the whole writer buffer is refused; the blocks after it
    // follow once its length has been written as silence.
    std::vector<float> huge (200000, 0.75f), small (512, 0.25f);
    const float* hugeIn[] = { huge.data() };
    const float* smallIn[] = { small.data() };
    std::vector<juce::MidiBuffer> midi (1);
    recorder.processBlock (hugeIn, 1, 200000, { 0.0, 1.0, -1, 0, 0 }, false, false, midi);
    for (int b = 0; b < 20; ++b)
    {
        recorder.processBlock (smallIn, 1, 512, { 1.0, 1.01, -1, 0, 0 }, false, false, midi);
        juce::Thread::sleep (2);
    }

    const auto file = recorder.getAudioTake (0)->file;
    EXPECT_EQ (recorder.commitRecording (project), 1);
    EXPECT_TRUE (recorder.getCommitProblems().isEmpty()) << recorder.getCommitProblems().joinIntoString ("\n");
    const auto r = readWav (file);
    ASSERT_EQ (r.samples[0].size(), 200000u + 20u * 512u);
    EXPECT_EQ (peakOf (r.samples[0], 0, 200000), 0.0f);

    // Every later block is there whole, or whole as silence, at its own time.
    int heard = 0;
    for (size_t b = 0; b < 20; ++b)
    {
        const size_t from = 200000 + b * 512;
        const float first = r.samples[0][from];
        EXPECT_TRUE (first == 0.0f || std::abs (first - 0.25f) < 1e-6f);
        for (size_t i = from; i < from + 512; ++i)
            ASSERT_EQ (r.samples[0][i], first) << "block " << b << " sample " << i - from;
        heard += first != 0.0f ? 1 : 0;
    }
    EXPECT_GT (heard, 0);
}

TEST (Recording, AShortWriteIsSaidAtOnceAndAtCommitItsClipAndItsHeaderAreAsLongAsItsFileAndAFailedBounceFileKeepsTheOldOne)
{
    TempAppData appData;
    const auto target = appData.getRoot().getChildFile ("mix.wav");
    ASSERT_TRUE (target.replaceWithText ("old mix"));

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit { 65536, 65536 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        int failures = 0;

        // The bounce's writer: a file cut short is refused and the old one stays.
        CheckedAudioFileWriter writer;
        std::vector<float> block (48000, 0.5f);
        const float* channels[] = { block.data(), block.data() };
        bool wrote = writer.open (target, "WAV", 48000.0, 2, 24).wasOk();
        for (int i = 0; wrote && i < 4; ++i)
            wrote = writer.write (channels, 48000);
        failures += (wrote && writer.commit().wasOk()) ? 1 : 0;

        // A take: the commit says the file holds less than was recorded.
        model::Project project;
        auto* track = project.addTrack ("Full", model::TrackType::audio);
        track->setArmed (true);
        track->setAudioInputMode (model::Track::AudioInputMode::mono);
        RecordingManager recorder;
        std::array<int, 64> map {};
        map.fill (-1);
        map[0] = 0;
        recorder.setChannelMap (map);
        failures += recorder.prepareToRecord (project, 48000.0, 4800, appData.getRoot(), 0).wasOk() ? 0 : 1;
        std::vector<juce::MidiBuffer> midi (1);
        const float* in[] = { block.data() };
        for (int i = 0; i < 20; ++i)
        {
            recorder.processBlock (in, 1, 4800, { 0.1 * i, 0.1 * (i + 1), -1, 0, 0 }, false, false, midi);
            juce::Thread::sleep (2);
        }
        // Said while it records, once: the writer thread finds the disk full after the blocks went in.
        juce::StringArray told;
        for (int wait = 0; wait < 3000 && told.isEmpty(); ++wait)
        {
            told = recorder.takeWriteFailures();
            juce::Thread::sleep (5);
        }
        failures += told.size() == 1 && told[0].contains ("disk full") ? 0 : 1;
        failures += recorder.takeWriteFailures().isEmpty() ? 0 : 1;
        recorder.commitRecording (project);
        failures += recorder.getCommitProblems().joinIntoString (" ").contains ("disk full") ? 0 : 1;
        // The clip is as long as what its file holds (64 KiB: under half a second), not the whole second recorded.
        const auto* clip = track->getClips().size() == 1 ? track->getClips().front().get() : nullptr;
        failures += clip != nullptr ? 0 : 1;
        if (clip != nullptr)
        {
            const auto file = juce::File (clip->getAudioData()->sourceFilePath);
            const double held = (double) file.getSize() / 3.0 / 48000.0; // mono, 24 bits (its header: a thousandth of a second)
            const auto& tempo = project.getTempoMap();
            const double seconds = tempo.beatsToSeconds (clip->getRange().endBeat) - tempo.beatsToSeconds (clip->getRange().startBeat);
            failures += std::abs (seconds - held) < 0.01 ? 0 : 1;

            // Its header counts exactly the frames the file holds after its 104 bytes of
            // header: it counted audio that never reached the disk.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
            failures += reader != nullptr && reader->lengthInSamples > 0 && 104 + reader->lengthInSamples * 3 == file.getSize() ? 0 : 1;
        }
        ::_exit (failures);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_EQ (target.loadFileAsString(), "old mix");
}

// A monitored input was added to the device's output as it came in, past its track: an armed
// track's insert, fader, mute and routing changed nothing of what was heard. It now goes
// through its track as its take will, stopped or recording, and across a loop's wrap.
TEST (Recording, AMonitoredInputIsHeardThroughItsTracksInsertsFaderMuteAndRouting)
{
    struct Case
    {
        const char* name;
        std::function<void (EngineFixture&, model::Track&)> setUp;
        float expected; // on each side, the input being 0.4 on both
        bool recording = false;
    };
    const float centre = 0.70711f; // the pan law's gain at the centre, on each side
    const std::vector<Case> cases {
        { "the track alone", [] (EngineFixture&, model::Track&) {}, 0.4f * centre },
        { "an insert", [] (EngineFixture& f, model::Track& t) { f.addInsert (t, "gain:0.5"); }, 0.2f * centre },
        { "the fader at -20 dB", [] (EngineFixture&, model::Track& t) { t.setVolumeDb (-20.0f); }, 0.04f * centre },
        { "the track muted", [] (EngineFixture&, model::Track& t) { t.setMuted (true); }, 0.0f },
        { "panned hard left", [] (EngineFixture&, model::Track& t) { t.setPan (-1.0f); }, -1.0f },
        { "a bus with an insert",
          [] (EngineFixture& f, model::Track& t)
          {
              auto& bus = f.addBus ("Verb");
              f.addBusInsert (bus, "gain:0.5");
              t.getRouting().setOutputBusId (bus.getId());
          },
          0.2f * centre * centre }, // the bus pans too
        { "a muted bus",
          [] (EngineFixture& f, model::Track& t)
          {
              auto& bus = f.addBus ("Verb");
              bus.setMuted (true);
              t.getRouting().setOutputBusId (bus.getId());
          },
          0.0f },
        { "recording across a loop's wrap, monitor automatic",
          [] (EngineFixture& f, model::Track& t)
          {
              t.setMonitorMode (model::Track::MonitorMode::automatic);
              f.addInsert (t, "gain:0.5");
              auto& state = f.project.getTransportState();
              state.setLooping (true);
              state.setLoopStartBeat (0.0);
              state.setLoopEndBeat (0.1); // a wrap every 1200 samples at 120 BPM: inside blocks
          },
          0.2f * centre, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineFixture f;
        f.device.inputSignal = [] (int, juce::int64) { return 0.4f; };
        auto& track = armedAudio (f, "Vox", 0, 1, false);
        track.setMonitorMode (model::Track::MonitorMode::on);
        c.setUp (f, track);
        f.rebuild();
        auto& transport = *f.engine.getTransportController();
        if (c.recording)
        {
            transport.record();
            ASSERT_TRUE (f.engine.getRecordingManager().isRecording());
        }

        (void) f.render (512 * 4); // the inserts' first blocks
        const auto out = f.render (512 * 8);
        if (c.recording)
            transport.stop();
        const float left = c.expected < 0.0f ? 0.4f : c.expected, right = c.expected < 0.0f ? 0.0f : c.expected;
        for (const size_t i : { (size_t) 0, (size_t) 1100, (size_t) 1250, out[0].size() - 1 })
        {
            EXPECT_NEAR (out[0][i], left, 1.0e-4f) << "left, sample " << i;
            EXPECT_NEAR (out[1][i], right, 1.0e-4f) << "right, sample " << i;
        }
    }
}

TEST (Recording, TheAudioThreadAllocatesNothingWhileRecordingAndMonitoring)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations cannot be counted in this build";

    EngineFixture f;
    f.device.inputSignal = inputValue;
    auto& audio = armedAudio (f, "A", 0, 1, false);
    audio.setMonitorMode (model::Track::MonitorMode::on);
    f.addTrack (model::TrackType::midi, "M").setArmed (true);
    f.rebuild();

    auto& transport = *f.engine.getTransportController();
    transport.record();
    runSamples (f, 512 * 20);

    std::uint64_t allocations = 0;
    for (int b = 0; b < 300; ++b)
    {
        f.engine.sendMidiToTrack (1, b % 2 == 0 ? juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) : juce::MidiMessage::noteOff (1, 60));
        const ScopedAllocationCount count;
        f.device.runBlock();
        allocations += count.get();
    }
    transport.stop();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (audio.getClips().size(), 1u);
    EXPECT_EQ (f.project.getTracks()[1]->getClips().size(), 1u);
    EXPECT_EQ (f.project.getTracks()[1]->getClips().front()->getMidiData()->notes.size(), 150u);
}
} // namespace kavrodaw::test
