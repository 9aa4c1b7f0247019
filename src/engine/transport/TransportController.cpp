#include "engine/transport/TransportController.h"

#include "engine/AudioEngine.h"
#include "model/BarGrid.h"
#include "model/ModelRanges.h"
#include "model/TempoMap.h"
#include "model/TransportState.h"

#include <cmath>

namespace kavrodaw
{
TransportController::TransportController (model::TransportState& s, model::TempoMap& map)
    : state (s), tempoMap (map)
{
    position.store (state.getPositionBeats());
    playing.store (state.getMode() == model::TransportMode::playing);
    recording.store (state.getMode() == model::TransportMode::recording);
    refreshAtomicMirrorsFromState();
}

TransportController::~TransportController() = default;

void TransportController::refreshAtomicMirrorsFromState()
{
    // Whatever set the loop, the audio thread never plays one shorter than the shortest
    // the arrangement makes: a loop of a few samples would split every block into
    // hundreds of passes.
    looping.store (state.isLooping());
    loopStart.store (state.getLoopStartBeat());
    loopEnd.store (model::ranges::loopEndBeat (state.getLoopStartBeat(), state.getLoopEndBeat(), state.getLoopStartBeat()));
    metronome.store (state.isMetronomeEnabled());
    punchEnabled.store (state.isPunchEnabled());
    punchIn.store (state.getPunchInBeat());
    punchOut.store (state.getPunchOutBeat());
}

namespace
{
// A song whose plug-ins are still being prepared in steps plays nothing yet: a start pressed
// meanwhile waits for the whole song rather than have the rest made at once (which held the
// window for as long as the rest took), so that it plays from its first block with every track.
bool songStillMade (const AudioEngine* engine)
{
    return engine != nullptr && engine->isBuildingInSteps();
}
} // namespace

void TransportController::play()
{
    JUCE_ASSERT_MESSAGE_THREAD
    refreshAtomicMirrorsFromState();

    if (state.getMode() == model::TransportMode::stopped)
        returnPosition = position.load();

    const bool wasRecording = recording.exchange (false);
    const bool wasCountingIn = countInActive.exchange (false);
    const auto held = takeHeldStart();
    state.setMode (model::TransportMode::playing);

    // Playing on from a recording keeps the take: it is committed, never dropped.
    // Takes waiting for a count-in that play cut short are dropped, and so are those of a
    // record start still held, which recorded nothing.
    if (audioEngine != nullptr)
    {
        if (wasRecording || countInFinished.exchange (false))
            audioEngine->commitRecording();
        else if (wasCountingIn || startsATake (held))
            audioEngine->cancelRecording();
    }

    if (songStillMade (audioEngine))
    {
        playing.store (false);
        heldStart.store (HeldStart::play);
        sendChangeMessage();
        return;
    }

    playing.exchange (true);
    if (audioEngine != nullptr)
        audioEngine->sendMidiTransportStart();

    sendChangeMessage();
}

void TransportController::releaseHeldStart()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto held = takeHeldStart();
    if (held == HeldStart::none)
        return;

    // The whole song was published before this call, and the transport's run goes up last:
    // the first block that sees it run plays that graph, with its count-in or recording.
    countInActive.store (held == HeldStart::countIn);
    recording.store (held == HeldStart::record);
    playing.store (true);

    if (audioEngine != nullptr)
        audioEngine->sendMidiTransportStart();
    sendChangeMessage();
}

void TransportController::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool wasRecording = recording.load();
    double target = 0.0;

    if (state.getMode() != model::TransportMode::stopped)
        target = returnPosition;
    else
        returnPosition = 0.0;

    state.setMode (model::TransportMode::stopped);
    state.setPositionBeats (target);
    position.exchange (target);
    haltPlayback (wasRecording);
}

void TransportController::haltPlayback (bool wasRecording)
{
    const auto held = takeHeldStart();
    playing.exchange (false);
    recording.exchange (false);
    // A record start still held prepared takes that recorded nothing: they go as a count-in's do.
    const bool wasCountingIn = countInActive.exchange (false) || startsATake (held);
    // A count-in that ended before the poll saw it: its blocks were recorded already.
    const bool countInEnded = countInFinished.exchange (false);

    if (audioEngine != nullptr)
    {
        audioEngine->sendAllNotesOff();
        audioEngine->sendMidiTransportStop();
        if (wasRecording || countInEnded)
            audioEngine->commitRecording();
        else if (wasCountingIn)
            audioEngine->cancelRecording(); // stopped during the count-in: the prepared takes go
    }

    sendChangeMessage();
}

void TransportController::pause()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto mode = state.getMode();
    if (mode == model::TransportMode::stopped || mode == model::TransportMode::paused)
        return;

    const bool wasRecording = recording.load();
    state.setMode (model::TransportMode::paused);
    state.setPositionBeats (position.load());
    haltPlayback (wasRecording);
}

void TransportController::record()
{
    JUCE_ASSERT_MESSAGE_THREAD
    refreshAtomicMirrorsFromState();

    // Record pressed again while a record start is held: the take waiting is the one that starts.
    if (startsATake (heldStart.load()))
    {
        sendChangeMessage();
        return;
    }
    const bool hold = songStillMade (audioEngine);

    const int bars = state.getCountInBars();
    const double current = position.load();

    // Record while recording: the running take is committed, then a new one begins.
    if (recording.exchange (false) && audioEngine != nullptr)
        audioEngine->commitRecording();

    // Takes are made before anything moves; a take that cannot be made refuses the
    // recording and the transport stays as it was.
    if (audioEngine != nullptr)
        if (audioEngine->prepareRecording().failed())
        {
            if (state.getMode() == model::TransportMode::recording)
                state.setMode (model::TransportMode::playing);
            sendChangeMessage();
            return;
        }

    // A play start held gives way to the recording's (held as well).
    (void) takeHeldStart();

    if (bars <= 0)
    {
        state.setMode (model::TransportMode::recording);
        countInActive.store (false);
        if (hold)
        {
            playing.store (false);
            heldStart.store (HeldStart::record);
            sendChangeMessage();
            return;
        }

        if (audioEngine != nullptr)
            audioEngine->sendMidiTransportStart();
        playing.exchange (true);
        recording.exchange (true);
    }
    else
    {
        // The count-in plays the bars before the record position as the meter map counts
        // them: from the same place in the bar that many bars earlier, whatever their meters.
        countInTarget.store (current);
        const double start = juce::jmax (0.0, model::beatBarsLater (tempoMap, current, -(juce::int64) bars));
        if (hold)
        {
            // The count-in starts from its first bar once the song is whole.
            playing.store (false);
            position.exchange (start);
            state.setPositionBeats (start);
            state.setMode (model::TransportMode::playing);
            heldStart.store (HeldStart::countIn);
            sendChangeMessage();
            return;
        }

        countInActive.store (true);
        position.exchange (start);
        state.setPositionBeats (start);
        state.setMode (model::TransportMode::playing);
        playing.exchange (true);
        recording.exchange (false);

        if (audioEngine != nullptr)
            audioEngine->sendMidiTransportStart();
    }

    sendChangeMessage();
}

void TransportController::adoptReplacedDocument()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A start held for the document before is dropped with it.
    heldStart.store (HeldStart::none);
    playing.store (false);
    recording.store (false);
    countInActive.store (false);
    countInFinished.store (false);

    const double at = model::ranges::timelineBeat (state.getPositionBeats());
    state.setMode (model::TransportMode::stopped);
    state.setPositionBeats (at);
    position.store (at);
    returnPosition = at;
    refreshAtomicMirrorsFromState();
    sendChangeMessage();
}

void TransportController::playOnWithoutRecording()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool wasRecording = recording.exchange (false);
    const bool wasCountingIn = countInActive.exchange (false);
    countInFinished.store (false);
    // A record start held whose takes all ended is held as a play start.
    const bool heldATake = startsATake (heldStart.load());
    if (heldATake)
        heldStart.store (HeldStart::play);
    if (! wasRecording && ! wasCountingIn && ! heldATake)
        return;

    state.setMode (model::TransportMode::playing);
    state.setPositionBeats (position.load());
    sendChangeMessage();
}

void TransportController::togglePlayStop()
{
    if (isPlaying() || isRecording())
        stop();
    else
        play();
}

void TransportController::setPosition (double beats)
{
    JUCE_ASSERT_MESSAGE_THREAD
    refreshAtomicMirrorsFromState();
    state.setPositionBeats (beats);
    position.exchange (beats);

    if (! isPlaying() && ! isRecording())
        returnPosition = beats;

    sendChangeMessage();
}

BlockSpans TransportController::advance (int numSamples, double sampleRate) noexcept
{
    return advance (numSamples, sampleRate, TimeMapping { tempoMap.getSnapshotRealtime() });
}

BlockSpans TransportController::advance (int numSamples, double sampleRate, const TimeMapping& mapping) noexcept
{
    const double old = position.load();
    if (! playing.load())
        return BlockSpans::straight (old, old, numSamples);

    BlockSpans spans;
    double next = 0.0;

    if (countInActive.load())
    {
        // The loop does not wrap while counting in; the count-in ends exactly on its
        // target, to which the loop then applies for the next block.
        next = mapping.advance (old, numSamples, sampleRate);
        bool ended = false;
        if (next >= countInTarget.load())
        {
            countInActive.store (false);
            countInFinished.store (true);
            next = countInTarget.load();
            ended = true;
        }
        spans = BlockSpans::straight (old, next, numSamples);

        const double start = loopStart.load(), end = loopEnd.load();
        if (ended && looping.load() && next >= end && end > start)
            next = start + std::fmod (next - start, end - start);
    }
    else if (looping.load())
    {
        spans = BlockSpans::looped (mapping, old, numSamples, sampleRate, loopStart.load(), loopEnd.load());
        next = spans.getEndBeat();
    }
    else
    {
        spans = BlockSpans::straight (old, mapping.advance (old, numSamples, sampleRate), numSamples);
        next = spans.getEndBeat();
    }

    // A locate from the message thread during this block keeps its position.
    double expected = old;
    position.compare_exchange_strong (expected, next);
    return spans;
}

void TransportController::pollMessageThread()
{
    JUCE_ASSERT_MESSAGE_THREAD
    state.setPositionBeats (position.load());
    refreshAtomicMirrorsFromState();

    // The takes were prepared at record(); the audio thread began them at the target beat.
    if (countInFinished.exchange (false))
    {
        recording.store (true);
        state.setMode (model::TransportMode::recording);
        sendChangeMessage();
    }
}
} // namespace kavrodaw
