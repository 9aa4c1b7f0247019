#pragma once

#include "engine/recording/TakeLayering.h"
#include "engine/transport/BlockSpans.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw::model
{
class ActionExecutor;
class Clip;
class Project;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw
{
/** Records the armed tracks while the transport records: audio tracks into 24-bit
    WAV files written by the "RecordingWriter" thread, instrument and MIDI tracks
    into event sequences; gives the input-monitoring rule and the live previews of
    growing takes, and turns finished takes into clips (commitRecording).

    Threads: the message thread prepares, cancels, commits and reads the previews;
    the audio thread calls processBlock. The takes are built before the recording
    flag rises and torn down only after it fell and the audio thread has left any
    block it was in. The audio thread never allocates or waits: audio goes into
    each take's own preallocated writer buffer (a block refused for lack of room is
    written later as silence, so time holds), peaks into a fixed ring, MIDI events
    into a fixed-size queue that the message thread drains into the sequences.
*/
class RecordingManager
{
public:
    static constexpr int maxInputChannels = 64;
    static constexpr int peakFifoSize = 2048;
    static constexpr int silenceLength = 8192;
    static constexpr int midiQueueSize = 8192;
    static constexpr int maxNameLength = 64;

    struct LiveNotePreview
    {
        int noteNumber = 60;
        float velocity = 0.0f;
        double start = 0.0;
        double length = 0.0;
    };

    /** The most loop passes one audio take keeps as takes of their own; a longer loop
        recording keeps its last passes and the commit says what it left out. */
    static constexpr int maxLoopPasses = 256;

    /** Where a pass of the loop begins in a take's file, and at which beat. */
    struct PassStart
    {
        juce::int64 sample = 0;
        double beat = 0.0;
        bool continuous = false; // the pass before it played on to the loop end without a gap
    };

    /** One audio take. Audio-thread values are atomic; the rest is fixed at prepare. */
    struct AudioRecordState
    {
        int trackIndex = -1;
        juce::Uuid trackId;
        std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
        juce::File file;
        int leftInput = 0, rightInput = 1;
        bool mono = false;
        int recordOffset = 0;
        std::shared_ptr<std::atomic<bool>> streamFailed;
        bool failureTold = false; // message thread: the failed write was said while it recorded

        std::atomic<double> startBeat { 0.0 }, endBeat { 0.0 };
        std::atomic<bool> started { false };
        // Ended before the rest because its track left the project: the audio thread no
        // longer touches it and its clips are made already.
        std::atomic<bool> ended { false };
        std::atomic<juce::int64> samplesWritten { 0 };
        std::atomic<juce::int64> owedSilence { 0 };
        std::atomic<int> refusedBlocks { 0 };

        juce::AbstractFifo peakFifo { peakFifoSize };
        std::array<float, peakFifoSize> peakRing {};

        // The passes after the first (one per loop wrap while the take ran), the latest
        // maxLoopPasses of them in a ring. The audio thread writes them; the message
        // thread reads them only after the recording stopped (stopAndWait).
        std::array<PassStart, maxLoopPasses> passStarts {};
        std::atomic<int> passCount { 0 };
        std::atomic<double> loopStartBeat { 0.0 }, loopEndBeat { 0.0 };
        bool passPending = false, pendingContinuous = false; // audio thread only
        // Punch In/Out: the take began at the punch-in after waiting for it; its audio ended
        // last because the punch closed, not because the transport stopped. Written by the
        // audio thread, read by the message thread only after the recording stopped.
        bool waitedForPunch = false, punchedOut = false;
    };

    /** One MIDI take: the sequence (song beats) belongs to the message thread. */
    struct MidiRecordState
    {
        int trackIndex = -1;
        juce::Uuid trackId;
        juce::MidiMessageSequence sequence;
        std::atomic<double> startBeat { 0.0 }, endBeat { 0.0 };
        std::atomic<bool> started { false };
        std::atomic<bool> ended { false }; // as an audio take's
    };

    /** Where a block lies in song beats. A block that wrapped at the loop end has a
        wrap sample: samples before it run from startBeat to loopEnd, the rest from
        loopStart to endBeat.
    */
    struct BlockTiming
    {
        double startBeat = 0.0, endBeat = 0.0;
        int wrapSample = -1;
        double loopStart = 0.0, loopEnd = 0.0;
        /** After the first wrap the loop wraps again every passSamples samples (a loop
            shorter than the block); 0 or more than the rest of the block: no second wrap. */
        int passSamples = 0;
        /** The block plays up to the loop end and the next one starts at the loop start. */
        bool wrapsAtEnd = false;

        /** The beat played at sample p of the block. */
        double beatAt (int p, int numSamples) const noexcept;

        /** The timing of a block that plays the transport's spans. */
        static BlockTiming of (const BlockSpans& spans) noexcept
        {
            return { spans.getFirstBeat(), spans.endsOnWrap() ? spans.getLoopEndBeat() : spans.getEndBeat(),
                     spans.getFirstWrapSample(), spans.getLoopStartBeat(), spans.getLoopEndBeat(),
                     spans.getPassSamples(), spans.endsOnWrap() };
        }
    };

    RecordingManager();
    ~RecordingManager();

    /** Message thread. Makes a take for every armed audio, instrument and MIDI track.
        latencySamples is the device's input plus output latency, applied at commit.
        A folder, file or writer that cannot be made refuses the whole recording:
        files already made are deleted and the reason returned.
    */
    juce::Result prepareToRecord (model::Project& project, double sampleRate, int blockSize, const juce::File& baseFolder,
                                  int latencySamples = 0);

    /** For each absolute device input channel, its index among the callback's inputs (or -1). */
    void setChannelMap (const std::array<int, maxInputChannels>& map) noexcept;

    /** Audio thread: records one block; true when any take received data. midiByTrack
        holds each track's block MIDI, in the order of trackIds (the ids of the tracks of
        the graph that played the block): a MIDI take reads its own track's buffer, found
        by id, wherever tracks were added or removed since it began. Without ids the
        buffers are taken in the project's track order as it was when the takes were made.
    */
    bool processBlock (const float* const* inputs, int numInputs, int numSamples, const BlockTiming& timing, bool punchEnabled,
                       bool startInsidePunch, const std::vector<juce::MidiBuffer>& midiByTrack,
                       const std::vector<juce::Uuid>& trackIds = {}) noexcept;

    /** The monitoring rule: on, or automatic while recording inside the punch range or
        while the transport stands still. */
    static bool shouldMonitorInput (const model::Track& track, bool playing, bool recording, bool punchAllows) noexcept;

    /** Message thread: drops every take and deletes its file (a take ended into its
        track keeps its file: a clip plays it). */
    void cancelRecording();

    /** Message thread: whether a take of the running recording still records into the track. */
    bool isRecordingInto (const juce::Uuid& trackId) const noexcept;

    /** Message thread: ends the takes that record into the track, for a track about to
        leave the project: the audio thread stops writing them, their files are completed
        and they become clips on the track by the rules of commitRecording, put straight
        into it (no undo step of their own: they leave with the track and come back with
        it when an undo brings the track back). The other takes record on; once none is
        left the recording ends as a commit ends it. Returns how many clips were made.
    */
    int endTakesInto (model::Project& project, model::Track& track);

    /** Message thread: ends the take; a clip on its track for every take that received
        data. An audio take's clip spans the take's beats: the round trip through the device
        (and the track's record offset) moves it earlier, never shortens it, except for
        what would lie before the timeline's start. An audio take that ran over the loop
        end becomes one clip per pass, each over the beats it played and reading its own
        part of the file, named by the recording's number on its track and the pass
        ("Recording 2, Take 3"): the passes stack in order; the last pass that played the
        whole loop is heard, every other one waits muted. A whole pass is one the loop wrapped
        out of (or, with Punch In/Out, one the punch closed) that began at the loop start or,
        with the punch, where the punch let it begin. What was recorded before the loop start
        on the first pass (the lead-in) is a clip of its own and stays heard. A new take is the
        one heard over its beats: every take heard there before that the take's clip (or its
        lead-in, or its heard pass) covers waits muted under it there, and is heard only outside
        those beats: one it covers in part is cut where it begins and ends, with short fades
        where the parts still heard meet the new clips (TakeLayering), in the same step.
        MIDI over a loop stays one clip: every pass's events at
        their beats. With an executor the clips go in as one undo step named "Record";
        without one they are added directly. Takes ended into their tracks before
        (endTakesInto) are passed by. A take whose track is no longer in the project makes no
        clip: its file is kept and getCommitProblems names it. Returns how many clips were made.
    */
    int commitRecording (model::Project& project, model::ActionExecutor* executor = nullptr);

    bool hasRecordedContent() const;
    bool isRecording() const noexcept { return recording.load(); }

    bool getLiveAudioPreview (const juce::Uuid& trackId, double& startBeat, double& endBeat, std::vector<float>& peaks);
    bool getLiveMidiPreview (const juce::Uuid& trackId, double& startBeat, double& endBeat, std::vector<LiveNotePreview>& notes);

    /** Message thread: moves the MIDI the audio thread queued into the takes' sequences. */
    void drainMidi();

    /** Message thread: logs what the audio thread counted (refused writer blocks, lost MIDI). */
    void reportProblems();

    /** Message thread: one line for each take whose file could no longer be written (a disk
        that filled) since the last call, each take once; empty when there is none. */
    juce::StringArray takeWriteFailures();

    int getNumAudioTakes() const noexcept { return (int) audioTakes.size(); }
    int getNumMidiTakes() const noexcept { return (int) midiTakes.size(); }
    const AudioRecordState* getAudioTake (int index) const noexcept
    {
        return index >= 0 && index < (int) audioTakes.size() ? audioTakes[(size_t) index].get() : nullptr;
    }
    int getMidiEventsLost() const noexcept { return midiLost.load(); }

    /** What the last commit found wrong with its files (also logged as errors). */
    const juce::StringArray& getCommitProblems() const noexcept { return commitProblems; }

    /** A track name made safe for a file name: path characters and spaces become "_",
        control characters go, at most 64 characters, "Track" when nothing is left. */
    static juce::String sanitiseName (const juce::String& trackName);

    /** The number the next loop recording on the track is named by ("Recording 2, Take 3"):
        one more than the highest its clips' names carry; a name without a number is a first
        recording's. */
    static int nextRecordingNumber (const model::Track& track);

    /** folder / name_stamp.wav, or name_stamp_2.wav, _3… when that exists or is taken. */
    static juce::File makeTakeFile (const juce::File& folder, const juce::String& trackName, juce::int64 stamp,
                                    const juce::Array<juce::File>& taken);

private:
    struct QueuedMidi
    {
        int take = 0;
        double beat = 0.0;
        juce::uint8 bytes[3] {};
        juce::uint8 size = 0;
    };

    /** Clears the recording flag and waits until the audio thread is out of processBlock. */
    void stopAndWait() noexcept;
    void writeAudio (AudioRecordState& take, const float* left, const float* right, int numSamples) noexcept;
    /** Audio thread: notes the loop passes that begin in a block the take records. */
    static void notePasses (AudioRecordState& take, const BlockTiming& timing, int numSamples) noexcept;
    static void addPass (AudioRecordState& take, juce::int64 sample, double beat, bool continuous, const BlockTiming& timing) noexcept;

    using AddClip = std::function<bool (model::Track&, std::unique_ptr<model::Clip>)>;
    /** Changes a clip of the track into another one of the same id (an earlier take that a
        new recording mutes or cuts). */
    using EditClip = std::function<bool (model::Clip& clip, const model::Clip& after)>;
    /** The audio clips of the track heard before a recording's clips go in. */
    static std::vector<juce::Uuid> heardAudioClips (const model::Track& track);
    /** Message thread: makes the earlier takes a new recording's clips are heard over wait
        under them, as the plan (TakeLayering::plan) says: each take's first part replaces it
        through editClip, its other parts go in through addClip. What could not be done is said. */
    void layerEarlierTakes (model::Track& track, const TakeLayering::Plan& plan, const juce::String& recordingName,
                            const AddClip& addClip, const EditClip& editClip);
    /** Message thread, with the audio thread out of the take: completes its file, then
        makes its clips on the track (none without a track: the file is kept and said). */
    int commitAudioTake (model::Project& project, AudioRecordState& take, model::Track* track, const AddClip& addClip,
                         const EditClip& editClip);
    int commitMidiTake (model::Project& project, MidiRecordState& take, model::Track* track, const AddClip& addClip);
    /** Message thread: the clips of an audio take that ran over the loop end. */
    int commitLoopPasses (model::Project& project, AudioRecordState& take, model::Track& track, const AddClip& addClip,
                          const EditClip& editClip);
    /** Message thread: waits until the audio thread is out of any block it was in. */
    void waitForBlockEnd() const noexcept;
    /** Message thread: records a problem of the commit in the log and in commitProblems. */
    void noteProblem (const juce::String& text);

    std::vector<std::unique_ptr<AudioRecordState>> audioTakes;
    std::vector<std::unique_ptr<MidiRecordState>> midiTakes;
    std::atomic<bool> recording { false }, insideBlock { false };
    double sampleRate = 44100.0;
    int blockSize = 512;
    int latency = 0;
    juce::File baseFolder;
    juce::WavAudioFormat wavFormat;
    std::array<std::atomic<int>, maxInputChannels> channelMap;
    std::array<float, silenceLength> silence {};

    juce::AbstractFifo midiQueueIndex { midiQueueSize };
    std::array<QueuedMidi, midiQueueSize> midiQueue;
    std::atomic<int> midiLost { 0 };
    int midiLostReported = 0;
    juce::StringArray commitProblems;

    juce::TimeSliceThread writerThread { "RecordingWriter" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingManager)
};
} // namespace kavrodaw
