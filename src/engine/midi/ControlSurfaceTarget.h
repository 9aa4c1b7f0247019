#pragma once

#include "engine/midi/ControlSurfaceActions.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

namespace kavrodaw
{
class TransportController;
}

namespace kavrodaw::model
{
class ActionExecutor;
class Project;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw::control
{
/** Carries out control-surface events on the running transport and the project.

    Events arrive one at a time on the message thread (the router posts them
    there). Changes go straight to the transport and the model, are not undoable,
    and mark the project dirty; only the tempo and the master level go through
    their actions and the executor: a run of taps, or a turn of the master
    volume, is one undo step, and a tap tempo outside the model's range is
    refused, as on every other road. The surface keeps its own selected track (an index
    only the surface uses), the tap-tempo history and the scrub acceleration.
    Missing pieces (no transport, no project, an index outside the tracks) make an
    action do nothing.
*/
class ControlSurfaceTarget final
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    ControlSurfaceTarget (TransportController* transport = nullptr, model::Project* project = nullptr);

    /** The selected index becomes 0 when the project has tracks, otherwise -1. */
    void setProject (model::Project* project);
    void setTransport (TransportController* transport) noexcept { transportPtr.store (transport); }
    /** The session's executor, which records the tapped tempo and the master level; null: they
        are set with no undo step. */
    void setActionExecutor (model::ActionExecutor* executor) noexcept { executorPtr.store (executor); }

    model::Project* getProject() const noexcept { return projectPtr.load(); }
    TransportController* getTransport() const noexcept { return transportPtr.load(); }

    /** Tap tempo and scrub read this clock (the steady clock unless replaced). */
    void setClock (Clock newClock) { clock = newClock ? std::move (newClock) : Clock (&std::chrono::steady_clock::now); }

    void handleEvent (const ControlEvent& event);
    void doButtonAction (ControlSurfaceAction action, int trackIndex);
    void doRelative (ControlSurfaceAction action, int trackIndex, int delta);
    void doAbsolute (ControlSurfaceAction action, int trackIndex, float value);
    void tapTempo();
    void selectRelative (int delta);
    void selectTrack (int index);
    void scrubPlayhead (int delta);

    int getSelectedTrackIndex() const noexcept { return selected.load(); }
    int getScrubAcceleration() const noexcept { return scrubAcceleration; }

private:
    model::Track* trackAt (int index) const;
    void toggleTrackFlag (model::Track* track, ControlSurfaceAction action);
    void markDirty();

    std::atomic<TransportController*> transportPtr { nullptr };
    std::atomic<model::Project*> projectPtr { nullptr };
    std::atomic<model::ActionExecutor*> executorPtr { nullptr };
    std::atomic<int> selected { 0 };

    // Message thread only.
    Clock clock { &std::chrono::steady_clock::now };
    std::vector<TimePoint> taps;
    int tapGesture = 0;
    TimePoint lastScrub {};
    int scrubAcceleration = 1;
};
} // namespace kavrodaw::control
