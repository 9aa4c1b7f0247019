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

void TransportController::play()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A song whose plug-ins are still being prepared is made whole first: it plays from its
    // first block, not from where its last track happened to be ready.
    if (audioEngine != nullptr)
        audioEngine->finishBuildInSteps();
    refreshAtomicMirrorsFromState();

    if (state.getMode() == model::TransportMode::stopped)
        returnPosition = position.load();

    const bool wasRecording = recording.exchange (false);
    const bool wasCountingIn = countInActive.exchange (false);
    state.setMode (model::TransportMode::playing);
    playing.exchange (true);

    // Playing on from a recording keeps the take: it is committed, never dropped.
    // Takes waiting for a count-in that play cut short are dropped.
    if (audioEngine != nullptr)
    {
        if (wasRecording || countInFinished.exchange (false))
            audioEngine->commitRecording();
        else if (wasCountingIn)
            audioEngine->cancelRecording();
    }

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
    playing.exchange (false);
    recording.exchange (false);
    const bool wasCountingIn = countInActive.exchange (false);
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
    if (audioEngine != nullptr)
        audioEngine->finishBuildInSteps();
    refreshAtomicMirrorsFromState();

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

    if (bars <= 0)
    {
        if (audioEngine != nullptr)
            audioEngine->sendMidiTransportStart();

        state.setMode (model::TransportMode::recording);
        playing.exchange (true);
        recording.exchange (true);
        countInActive.store (false);
    }
    else
    {
        // The count-in plays the bars before the record position as the meter map counts
        // them: from the same place in the bar that many bars earlier, whatever their meters.
        countInTarget.store (current);
        countInActive.store (true);
        const double start = juce::jmax (0.0, model::beatBarsLater (tempoMap, current, -(juce::int64) bars));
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
    if (! wasRecording && ! wasCountingIn)
        return;

    state.setMode (model::TransportMode::playing);
    state.setPositionBeats (position.load());
    sendChangeMessage();
}

void TransportController::togglePlayStop()
{
    if (playing.load() || recording.load())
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

    if (! playing.load() && ! recording.load())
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
