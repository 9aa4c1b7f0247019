#include "model/TransportState.h"

#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

#include <algorithm>

namespace kavrodaw::model
{
void TransportState::setPositionBeats (double beats) noexcept
{
    positionBeats = beats;
    positionSeconds = 0.0;
}

void TransportState::setPositionSeconds (double seconds, double) noexcept
{
    positionSeconds = seconds;
}

TimeRange TransportState::getLoopRange() const noexcept
{
    return { loopStartBeat, 0, loopEndBeat, 0 };
}

void TransportState::setLoopRange (const TimeRange& range) noexcept
{
    loopStartBeat = range.startBeat;
    loopEndBeat = ranges::loopEndBeat (range.startBeat, range.endBeat, range.startBeat);
}

bool TransportState::isInLoopRange (double beat) const noexcept
{
    return loopStartBeat <= beat && beat <= loopEndBeat;
}

TimeRange TransportState::getPunchRange() const noexcept
{
    return { punchInBeat, 0, punchOutBeat, 0 };
}

void TransportState::setPunchRange (const TimeRange& range) noexcept
{
    punchInBeat = range.startBeat;
    punchOutBeat = range.endBeat;
}

bool TransportState::isInPunchRange (double beat) const noexcept
{
    return punchInBeat <= beat && beat <= punchOutBeat;
}

//==============================================================================
void TransportState::start() noexcept
{
    if (mode == TransportMode::stopped || mode == TransportMode::paused)
    {
        mode = TransportMode::playing;
        countingIn = false;
    }
}

void TransportState::stop() noexcept
{
    mode = TransportMode::stopped;
    countingIn = false;
    positionBeats = 0.0;
    positionSeconds = 0.0;
}

void TransportState::pause() noexcept
{
    if (mode == TransportMode::playing)
        mode = TransportMode::paused;
}

void TransportState::record() noexcept
{
    if (mode != TransportMode::recording)
    {
        mode = TransportMode::recording;
        countingIn = false;
    }
}

void TransportState::togglePlayPause() noexcept
{
    switch (mode)
    {
        case TransportMode::stopped:
        case TransportMode::paused:
            mode = TransportMode::playing;
            countingIn = false;
            break;
        case TransportMode::playing:
            mode = TransportMode::paused;
            break;
        case TransportMode::recording:
            mode = TransportMode::playing;
            break;
        default:
            break;
    }
}

void TransportState::setPlaying (bool shouldPlay) noexcept
{
    if (shouldPlay)
    {
        if (mode == TransportMode::stopped || mode == TransportMode::paused)
        {
            mode = TransportMode::playing;
            countingIn = false;
        }
        else if (mode == TransportMode::recording)
        {
            mode = TransportMode::playing;
        }
        return;
    }

    mode = TransportMode::stopped;
    countingIn = false;
}

void TransportState::setRecording (bool shouldRecord) noexcept
{
    if (shouldRecord)
        record();
    else if (mode == TransportMode::recording)
        mode = TransportMode::playing;
}

void TransportState::startCountIn() noexcept
{
    if (countInBars > 0)
    {
        countingIn = true;
        countInStartBeat = positionBeats;
    }
}

//==============================================================================
void TransportState::rewind() noexcept { setPositionBeats (std::max (positionBeats - 1.0, 0.0)); }
void TransportState::fastForward() noexcept { setPositionBeats (positionBeats + 1.0); }
void TransportState::goToStart() noexcept { setPositionBeats (0.0); }
void TransportState::goToEnd() noexcept { setPositionBeats (999999.0); }
void TransportState::goToLoopStart() noexcept { setPositionBeats (loopStartBeat); }
void TransportState::goToLoopEnd() noexcept { setPositionBeats (loopEndBeat); }

bool TransportState::shouldLoop (double beat) const noexcept
{
    if (! looping)
        return false;

    switch (loopMode)
    {
        case LoopMode::loopAtEnd:
        case LoopMode::loopAtEndPunchOut:     return beat >= loopEndBeat;
        case LoopMode::loopAtPunchInPunchIn:  return beat >= punchInBeat;
        case LoopMode::loopAtPunchOut:        return beat >= punchOutBeat;
        case LoopMode::normal:
        default:                              return false;
    }
}

bool TransportState::shouldPunchIn (double beat) const noexcept
{
    return loopMode == LoopMode::loopAtPunchInPunchIn && beat >= punchInBeat;
}

bool TransportState::shouldPunchOut (double beat) const noexcept
{
    return loopMode == LoopMode::loopAtEndPunchOut && beat >= punchOutBeat;
}

//==============================================================================
juce::ValueTree TransportState::toValueTree() const
{
    juce::ValueTree tree (ids::TransportState);
    tree.setProperty (ids::mode, (int) mode, nullptr);
    tree.setProperty (ids::positionBeats, positionBeats, nullptr);
    tree.setProperty (ids::positionSeconds, positionSeconds, nullptr);
    tree.setProperty (ids::looping, looping, nullptr);
    tree.setProperty (ids::loopMode, (int) loopMode, nullptr);
    tree.setProperty (ids::loopStartBeat, loopStartBeat, nullptr);
    tree.setProperty (ids::loopEndBeat, loopEndBeat, nullptr);
    tree.setProperty (ids::punchInBeat, punchInBeat, nullptr);
    tree.setProperty (ids::punchOutBeat, punchOutBeat, nullptr);
    tree.setProperty (ids::metronomeEnabled, metronomeEnabled, nullptr);
    tree.setProperty (ids::countInBars, countInBars, nullptr);
    return tree;
}

TransportState TransportState::fromValueTree (const juce::ValueTree& tree)
{
    // Numbers that do not parse or are not finite take their reading defaults;
    // the two enumerations are kept to their known values.
    TransportState s;
    s.mode = (TransportMode) std::clamp (values::readInt (tree, ids::mode, 0), 0, 3);
    s.positionBeats = ranges::beats (values::readDouble (tree, ids::positionBeats, 0.0));
    s.positionSeconds = values::readDouble (tree, ids::positionSeconds, 0.0);
    s.looping = values::readBool (tree, ids::looping, false);
    s.loopMode = (LoopMode) std::clamp (values::readInt (tree, ids::loopMode, 0), 0, 4);
    // A loop is a stretch of the timeline no shorter than the arrangement lets one be made.
    s.loopStartBeat = std::min (ranges::timelineBeat (values::readDouble (tree, ids::loopStartBeat, 0.0)),
                                ranges::maxTimelineBeats - ranges::minLoopBeats);
    s.loopEndBeat = ranges::loopEndBeat (s.loopStartBeat, ranges::beats (values::readDouble (tree, ids::loopEndBeat, 16.0), 16.0), 16.0);
    s.punchInBeat = values::readDouble (tree, ids::punchInBeat, 4.0);
    s.punchOutBeat = values::readDouble (tree, ids::punchOutBeat, 12.0);
    s.metronomeEnabled = values::readBool (tree, ids::metronomeEnabled, false);
    s.countInBars = values::readInt (tree, ids::countInBars, 0);
    return s;
}
} // namespace kavrodaw::model
