#include "model/TempoActions.h"

#include "model/Clip.h"
#include "model/ModelRanges.h"
#include "model/Project.h"
#include "model/Track.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kavrodaw::model
{
SetTempoAction::SetTempoAction (Project& p, double bpm, int gestureNumber)
    : DAWAction ("Set tempo"), project (p), oldBpm (p.getTempo()), newBpm (std::isfinite (bpm) ? juce::jlimit (ranges::minEditBpm, ranges::maxBpm, bpm) : p.getTempo()),
      gesture (gestureNumber)
{
}

SetTempoAction::SetTempoAction (Project& p, double oldTempo, double newTempo, int gestureNumber, std::vector<ClipRatio> ratios)
    : DAWAction ("Set tempo"), project (p), oldBpm (oldTempo), newBpm (newTempo), gesture (gestureNumber),
      oldRatios (std::move (ratios)), captured (true)
{
}

bool SetTempoAction::accepts (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm >= ranges::minEditBpm && bpm <= ranges::maxBpm;
}

juce::String SetTempoAction::refusalText()
{
    return "The tempo must be a number from " + juce::String (ranges::minEditBpm, 0) + " to " + juce::String (ranges::maxBpm, 0)
           + " BPM; nothing was changed.";
}

int SetTempoAction::newGesture() noexcept
{
    static std::atomic<int> next { 0 };
    int number = ++next;
    while (number == 0)
        number = ++next;
    return number;
}

bool SetTempoAction::perform()
{
    project.setTempo (newBpm);

    for (const auto& track : project.getTracks())
    {
        if (track == nullptr)
            continue;

        for (const auto& clip : track->getClips())
        {
            auto* audio = clip != nullptr ? clip->getAudioData() : nullptr;
            if (audio == nullptr || ! audio->beatMatchApplied || ! (audio->detectedBpm > 0.0f) || audio->beatDetectionDisabled)
                continue;
            if (! captured)
                oldRatios.push_back ({ clip->getId(), audio->timeStretchRatio });
            audio->timeStretchRatio = newBpm / audio->detectedBpm;
        }
    }

    captured = true;
    project.sendTimelineChangeMessage();
    return true;
}

bool SetTempoAction::undo()
{
    project.setTempo (oldBpm);

    for (const auto& saved : oldRatios)
        if (auto* clip = project.findClip (saved.clipId))
            if (auto* audio = clip->getAudioData())
                audio->timeStretchRatio = saved.ratio;

    project.sendTimelineChangeMessage();
    return true;
}

EditTargets SetTempoAction::getTargets() const
{
    auto targets = EditTargets::parts().projectSettings();
    for (const auto& track : project.getTracks())
    {
        if (track == nullptr)
            continue;
        for (const auto& clip : track->getClips())
        {
            const auto* audio = clip != nullptr ? clip->getAudioData() : nullptr;
            if (audio != nullptr && audio->beatMatchApplied)
            {
                targets.trackClips (track->getId());
                break;
            }
        }
    }
    return targets;
}

bool SetTempoAction::continuesGestureOf (const DAWAction& earlier) const
{
    const auto* tempo = dynamic_cast<const SetTempoAction*> (&earlier);
    return gesture != 0 && tempo != nullptr && tempo->gesture == gesture && &tempo->project == &project;
}

juce::UndoableAction* SetTempoAction::createCoalescedAction (juce::UndoableAction* nextAction)
{
    auto* later = dynamic_cast<SetTempoAction*> (nextAction);
    if (later == nullptr || ! later->continuesGestureOf (*this))
        return nullptr;

    // Ownership passes to the undo manager, which asked for the merged action. The
    // later step may have stretched clips the first did not (beat matched between them).
    auto ratios = oldRatios;
    for (const auto& r : later->oldRatios)
        if (std::none_of (ratios.begin(), ratios.end(), [&r] (const ClipRatio& c) { return c.clipId == r.clipId; }))
            ratios.push_back (r);
    return new SetTempoAction (project, oldBpm, later->newBpm, gesture, std::move (ratios));
}
} // namespace kavrodaw::model
