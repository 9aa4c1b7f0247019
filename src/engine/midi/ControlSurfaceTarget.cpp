#include "engine/midi/ControlSurfaceTarget.h"

#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/BusActions.h"
#include "model/MarkerTrack.h"
#include "model/Project.h"
#include "model/TempoActions.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::control
{
using A = ControlSurfaceAction;

namespace
{
    constexpr double markerTolerance = 0.000001;

    float levelFromPosition (float value) noexcept { return -60.0f + 66.0f * value; }

    /** The master bus's fader: the engine's master gain and the mixer's master strip follow
        it from the project's change message, as they do for every road. With the session's
        executor a move is an undo step of the master's level alone, and a turn of the knob
        (moves on the fader clock within the merge window) undoes as one, as the strip's
        drag does. */
    void setMasterLevel (model::Project& project, model::Bus& master, float db, model::ActionExecutor* executor)
    {
        if (std::abs (master.getVolumeDb() - db) < 0.0001f)
            return;
        if (executor != nullptr)
        {
            (void) executor->perform (
                std::make_unique<model::SetBusMixAction> (project, master.getId(), model::SetBusMixAction::Control::volume, db));
            return;
        }
        master.setVolumeDb (db);
        project.sendChangeMessage();
    }
} // namespace

ControlSurfaceTarget::ControlSurfaceTarget (TransportController* transport, model::Project* project)
{
    transportPtr.store (transport);
    projectPtr.store (project);
}

void ControlSurfaceTarget::setProject (model::Project* project)
{
    projectPtr.store (project);
    selected.store (project != nullptr && project->getNumTracks() > 0 ? 0 : -1);
}

model::Track* ControlSurfaceTarget::trackAt (int index) const
{
    auto* project = projectPtr.load();
    if (project == nullptr || index < 0 || index >= project->getNumTracks())
        return nullptr;
    return project->getTrackByIndex (index);
}

void ControlSurfaceTarget::markDirty()
{
    if (auto* project = projectPtr.load())
        project->markDirty();
}

void ControlSurfaceTarget::handleEvent (const ControlEvent& event)
{
    if (event.action == A::none)
        return;

    if (event.isButton)
    {
        if (event.pressed)
            doButtonAction (event.action, event.trackIndex);
    }
    else if (event.isRelative)
    {
        doRelative (event.action, event.trackIndex, event.delta);
    }
    else if (event.isAbsolute)
    {
        doAbsolute (event.action, event.trackIndex, event.value);
    }
}

void ControlSurfaceTarget::toggleTrackFlag (model::Track* track, ControlSurfaceAction action)
{
    if (track == nullptr)
        return;

    switch (action)
    {
        case A::selectedMute: case A::trackMute: track->setMuted (! track->isMuted()); break;
        case A::selectedSolo: case A::trackSolo: track->setSoloed (! track->isSoloed()); break;
        case A::selectedArm:  case A::trackArm:  track->setArmed (! track->isArmed()); break;
        default: return;
    }

    // Views and the engine's armed-track mask follow the change message.
    if (auto* project = projectPtr.load())
        project->sendSynchronousChangeMessage();
}

void ControlSurfaceTarget::doButtonAction (ControlSurfaceAction action, int trackIndex)
{
    auto* transport = transportPtr.load();
    auto* project = projectPtr.load();

    switch (action)
    {
        case A::transportPlay:   if (transport != nullptr) transport->play(); break;
        case A::transportStop:   if (transport != nullptr) transport->stop(); break;
        case A::transportPause:  if (transport != nullptr) transport->pause(); break;
        case A::transportRecord: if (transport != nullptr) transport->record(); break;
        case A::transportToggle: if (transport != nullptr) transport->togglePlayStop(); break;

        case A::transportRewind:
            if (transport != nullptr)
                transport->setPosition (std::max (transport->getPositionBeats() - 4.0, 0.0));
            break;

        case A::transportFastForward:
            if (transport != nullptr)
                transport->setPosition (transport->getPositionBeats() + 4.0);
            break;

        case A::transportReturnToZero:
            if (transport != nullptr)
                transport->setPosition (0.0);
            break;

        case A::transportLoop:
            if (project != nullptr)
            {
                auto& state = project->getTransportState();
                state.setLooping (! state.isLooping());
                project->sendTimelineChangeMessage();
                project->dispatchPendingMessages();
            }
            break;

        case A::metronome:
            if (project != nullptr)
            {
                auto& state = project->getTransportState();
                state.setMetronomeEnabled (! state.isMetronomeEnabled());
                project->sendSynchronousChangeMessage();
            }
            break;

        case A::markerPrevious:
            if (project != nullptr && transport != nullptr)
            {
                const double position = transport->getPositionBeats();
                double target = 0.0;
                bool found = false;
                if (const auto* markers = project->getMarkerTrack())
                    for (const auto& m : markers->getMarkers())
                    {
                        const double p = m->getPositionInBeats();
                        if (p > -1.0 && p < position - markerTolerance && (! found || p > target))
                        {
                            target = p;
                            found = true;
                        }
                    }
                transport->setPosition (std::max (target, 0.0));
            }
            break;

        case A::markerNext:
            if (project != nullptr && transport != nullptr)
            {
                const double position = transport->getPositionBeats();
                double target = position;
                bool found = false;
                if (const auto* markers = project->getMarkerTrack())
                    for (const auto& m : markers->getMarkers())
                    {
                        const double p = m->getPositionInBeats();
                        if (p > position + markerTolerance && (! found || p < target))
                        {
                            target = p;
                            found = true;
                        }
                    }
                transport->setPosition (std::max (target, 0.0));
            }
            break;

        case A::tempoTap:
            tapTempo();
            break;

        case A::trackSelectNext:
            if (project != nullptr && project->getNumTracks() > 0)
                selected.store (std::min (std::max (selected.load(), 0) + 1, project->getNumTracks() - 1));
            break;

        case A::trackSelectPrevious:
            if (project != nullptr && project->getNumTracks() > 0)
            {
                const int s = selected.load();
                selected.store (s <= 0 ? 0 : std::min (s, project->getNumTracks()) - 1);
            }
            break;

        case A::selectedMute: case A::selectedSolo: case A::selectedArm:
            toggleTrackFlag (trackAt (selected.load()), action);
            break;

        case A::trackMute: case A::trackSolo: case A::trackArm:
            toggleTrackFlag (trackAt (trackIndex), action);
            break;

        case A::trackSelect:
            if (trackAt (trackIndex) != nullptr)
                selected.store (trackIndex);
            break;

        default:
            break; // undo and redo included: the surface has no access to the undo history
    }

    markDirty();
}

void ControlSurfaceTarget::doRelative (ControlSurfaceAction action, int trackIndex, int delta)
{
    if (delta == 0)
        return;

    auto* project = projectPtr.load();
    const auto stepLevel = [delta] (float level) { return juce::jlimit (-60.0f, 6.0f, level + 0.5f * (float) delta); };
    const auto stepPan = [delta] (float pan) { return juce::jlimit (-1.0f, 1.0f, pan + 0.02f * (float) delta); };

    switch (action)
    {
        case A::trackSelectNext:
        case A::trackSelectPrevious:
            selectRelative (delta);
            break;

        case A::playheadScrub:
            scrubPlayhead (delta);
            break;

        case A::masterVolume:
            if (project != nullptr)
                if (auto* master = project->getMasterBus())
                    setMasterLevel (*project, *master, stepLevel (master->getVolumeDb()), executorPtr.load());
            break;

        case A::selectedVolume:
        case A::trackVolume:
            if (auto* t = trackAt (action == A::selectedVolume ? selected.load() : trackIndex))
                t->setVolumeDb (stepLevel (t->getVolumeDb()));
            break;

        case A::selectedPan:
        case A::trackPan:
            if (auto* t = trackAt (action == A::selectedPan ? selected.load() : trackIndex))
                t->setPan (stepPan (t->getPan()));
            break;

        default:
            break;
    }

    markDirty();
}

void ControlSurfaceTarget::doAbsolute (ControlSurfaceAction action, int trackIndex, float value)
{
    value = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
    auto* project = projectPtr.load();

    switch (action)
    {
        case A::playheadScrub:
            if (auto* transport = transportPtr.load())
            {
                const double length = project != nullptr ? std::max (project->getProjectLengthInBeats(), 1.0) : 64.0;
                transport->setPosition ((double) value * length);
            }
            break;

        case A::masterVolume:
            if (project != nullptr)
                if (auto* master = project->getMasterBus())
                    setMasterLevel (*project, *master, levelFromPosition (value), executorPtr.load());
            break;

        case A::selectedVolume:
        case A::trackVolume:
            if (auto* t = trackAt (action == A::selectedVolume ? selected.load() : trackIndex))
                t->setVolumeDb (levelFromPosition (value));
            break;

        case A::selectedPan:
        case A::trackPan:
            if (auto* t = trackAt (action == A::selectedPan ? selected.load() : trackIndex))
                t->setPan (2.0f * value - 1.0f);
            break;

        default:
            break;
    }

    markDirty();
}

void ControlSurfaceTarget::tapTempo()
{
    const auto now = clock();
    if (! taps.empty() && now - taps.back() > std::chrono::seconds (2))
        taps.clear();
    // A run of taps is one gesture: its tempo steps undo as one.
    if (taps.empty())
        tapGesture = model::SetTempoAction::newGesture();

    taps.push_back (now);
    if (taps.size() > 6)
        taps.erase (taps.begin());

    if (taps.size() < 2)
        return;

    double sum = 0.0;
    for (size_t i = 1; i < taps.size(); ++i)
        sum += std::chrono::duration<double> (taps[i] - taps[i - 1]).count();
    const double interval = sum / (double) (taps.size() - 1);

    auto* project = projectPtr.load();
    const double bpm = interval > 0.0 ? 60.0 / interval : 0.0;
    if (project == nullptr || ! model::SetTempoAction::accepts (bpm))
        return; // taps too fast or too slow for any tempo the model holds change nothing

    auto action = std::make_unique<model::SetTempoAction> (*project, bpm, tapGesture);
    if (auto* executor = executorPtr.load())
        (void) executor->perform (std::move (action));
    else
        action->perform();
}

void ControlSurfaceTarget::selectRelative (int delta)
{
    auto* project = projectPtr.load();
    if (project == nullptr || project->getNumTracks() <= 0)
        return;

    selected.store (juce::jlimit (0, project->getNumTracks() - 1, std::max (selected.load(), 0) + delta));
}

void ControlSurfaceTarget::selectTrack (int index)
{
    auto* project = projectPtr.load();
    if (project != nullptr && index >= 0 && index < project->getNumTracks())
        selected.store (index);
}

void ControlSurfaceTarget::scrubPlayhead (int delta)
{
    auto* transport = transportPtr.load();
    if (transport == nullptr)
        return;

    const auto now = clock();
    const auto dtMs = std::chrono::duration_cast<std::chrono::milliseconds> (now - lastScrub).count();
    lastScrub = now;

    if (dtMs >= 121)
        scrubAcceleration = 1;
    else if (dtMs < 25)
        scrubAcceleration = std::min (2 * scrubAcceleration, 64);
    else if (dtMs < 60)
        scrubAcceleration = std::min (scrubAcceleration, 31) + 1;

    transport->setPosition (std::max (transport->getPositionBeats() + (double) delta * (double) scrubAcceleration, 0.0));
}
} // namespace kavrodaw::control
