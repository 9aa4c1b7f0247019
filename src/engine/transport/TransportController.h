#pragma once

#include "engine/transport/BlockSpans.h"
#include "engine/transport/TimeMapping.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace kavrodaw::model
{
class TransportState;
class TempoMap;
} // namespace kavrodaw::model

namespace kavrodaw
{
class AudioEngine;

/** The running transport of the attached project.

    Commands (play, stop, pause, record, locate, poll) run on the message thread,
    write the project's stored mode and position and end with a change message.
    The audio thread reads the position and the playing and recording flags
    atomically, and the loop, metronome and punch mirrors, which the message
    thread copies from the project between blocks. advance() moves the playhead
    once per block by the block's duration through the tempo snapshot.

    A locate made while a block is running wins over that block's advance: the
    advance only stores its result when the position is still the one it read.

    Play or record pressed while the engine still makes a song in steps is held: the
    project's mode and the getters below show it at once, while the flags the audio
    thread reads (the …Realtime getters) stay stopped, so the playhead stays where it
    was pressed and nothing sounds. The engine releases the start once it publishes the
    whole song, and it then plays (or counts in) from its first block with every track;
    stop, pause or a replaced document drop it, with the takes a held record prepared.
*/
class TransportController final : public juce::ChangeBroadcaster
{
public:
    TransportController (model::TransportState& state, model::TempoMap& tempoMap);
    ~TransportController() override;

    void setAudioEngine (AudioEngine* engine) noexcept { audioEngine = engine; }

    void play();
    void stop();
    void pause();
    void record();
    void togglePlayStop();
    void setPosition (double beats);

    /** Audio thread: moves the position by numSamples at the given rate and returns
        the block's spans (its wraps at the loop end, when the loop is on).
    */
    BlockSpans advance (int numSamples, double sampleRate) noexcept;

    /** Audio thread: the same, through an already loaded mapping. */
    BlockSpans advance (int numSamples, double sampleRate, const TimeMapping& mapping) noexcept;

    /** Message thread: writes the playhead back to the project, refreshes the
        mirrors and starts recording when a count-in has finished.
    */
    void pollMessageThread();

    void refreshAtomicMirrorsFromState();

    /** Message thread: takes up the state of a document that has just replaced the one
        before it: stopped, at the playhead the document holds, nothing of the last
        document's play, recording or count-in left. A take still running is ended
        before the document goes (its clips belong to the project it was recorded in).
    */
    void adoptReplacedDocument();

    /** Message thread: the recording ended because every take ended on its own (their
        tracks left the project): the transport plays on from where it is, no longer
        recording; a count-in still running ends there. Nothing is committed here: the
        takes went into their tracks. */
    void playOnWithoutRecording();

    /** Message thread: starts a held start, if one is held; what the engine calls once it
        has published the whole song. */
    void releaseHeldStart();

    double getPositionBeats() const noexcept { return position.load(); }
    /** Playing, counting in or recording, or held to start so once the song is whole. */
    bool isPlaying() const noexcept { return playing.load() || heldStart.load() != HeldStart::none; }
    /** Recording, or held to start recording (without a count-in) once the song is whole. */
    bool isRecording() const noexcept { return recording.load() || heldStart.load() == HeldStart::record; }
    /** True from a start's press until the whole song is published (or the start is dropped). */
    bool isStartHeld() const noexcept { return heldStart.load() != HeldStart::none; }

    /** Audio thread: what the blocks play, a held start not counted. */
    bool isPlayingRealtime() const noexcept { return playing.load(); }
    bool isRecordingRealtime() const noexcept { return recording.load(); }
    bool isCountInActiveRealtime() const noexcept { return countInActive.load(); }

    bool isLooping() const noexcept { return looping.load(); }
    double getLoopStartBeat() const noexcept { return loopStart.load(); }
    double getLoopEndBeat() const noexcept { return loopEnd.load(); }
    bool isMetronomeEnabled() const noexcept { return metronome.load(); }
    bool isPunchEnabled() const noexcept { return punchEnabled.load(); }
    double getPunchInBeat() const noexcept { return punchIn.load(); }
    double getPunchOutBeat() const noexcept { return punchOut.load(); }
    /** Counting in, or held to count in once the song is whole. */
    bool isCountInActive() const noexcept { return countInActive.load() || heldStart.load() == HeldStart::countIn; }
    double getCountInTarget() const noexcept { return countInTarget.load(); }
    double getReturnPosition() const noexcept { return returnPosition; }

    model::TransportState& getState() noexcept { return state; }
    model::TempoMap& getTempoMap() noexcept { return tempoMap; }

private:
    /** The end of stop and pause: clears the running flags, silences the notes, tells
        MIDI devices the transport stopped, commits a take being recorded and notifies. */
    void haltPlayback (bool wasRecording);

    model::TransportState& state;
    model::TempoMap& tempoMap;
    AudioEngine* audioEngine = nullptr;

    std::atomic<double> position { 0.0 };
    std::atomic<bool> playing { false }, recording { false };

    // Mirrors of the stored settings; atomic so that the audio thread's reads are
    // well defined, written only by the message thread.
    std::atomic<bool> looping { false };
    std::atomic<double> loopStart { 0.0 }, loopEnd { 0.0 };
    std::atomic<bool> metronome { false };
    std::atomic<bool> punchEnabled { false };
    std::atomic<double> punchIn { 0.0 }, punchOut { 0.0 };

    // A start pressed while the song was still being made, and what it starts once released.
    // Written on the message thread only; any thread may read it.
    enum class HeldStart
    {
        none,
        play,
        record,
        countIn
    };
    std::atomic<HeldStart> heldStart { HeldStart::none };
    static_assert (std::atomic<HeldStart>::is_always_lock_free);
    /** Message thread: the start held, if any, taken off (none held afterwards). */
    HeldStart takeHeldStart() noexcept { return heldStart.exchange (HeldStart::none); }
    static bool startsATake (HeldStart held) noexcept { return held == HeldStart::record || held == HeldStart::countIn; }

    std::atomic<bool> countInActive { false };
    std::atomic<double> countInTarget { 0.0 };
    std::atomic<bool> countInFinished { false };
    double returnPosition = 0.0;

    static_assert (std::atomic<double>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportController)
};
} // namespace kavrodaw
