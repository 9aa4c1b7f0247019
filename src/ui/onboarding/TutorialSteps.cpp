#include "ui/onboarding/OnboardingSteps.h"

#include "app/Logger.h"
#include "ui/onboarding/ChatBridge.h"

namespace kavrodaw::onboarding::tutorial
{
juce::Component* findChildWithIDRecursive (juce::Component* root, const juce::String& id)
{
    if (root == nullptr || id.isEmpty())
        return nullptr;
    if (root->getComponentID() == id)
        return root;
    for (int i = 0; i < root->getNumChildComponents(); ++i)
        if (auto* found = findChildWithIDRecursive (root->getChildComponent (i), id))
            return found;
    return nullptr;
}

std::vector<juce::Component*> lookupTargets (juce::Component* root, const juce::StringArray& ids)
{
    std::vector<juce::Component*> found;
    if (root == nullptr)
        return found;
    for (const auto& id : ids)
    {
        if (id.isEmpty())
            continue;
        auto* component = findChildWithIDRecursive (root, id);
        if (component != nullptr && std::find (found.begin(), found.end(), component) == found.end())
            found.push_back (component);
    }
    return found;
}

namespace
{
    /** "Tutorial: lighting a, b" for the log. */
    juce::String lightingLine (const std::vector<juce::Component*>& targets)
    {
        juce::StringArray ids;
        for (auto* target : targets)
            ids.add (target->getComponentID());
        return "Tutorial: lighting " + ids.joinIntoString (", ");
    }

    std::vector<juce::Component*> resolveTargets (juce::Component* root, const juce::StringArray& ids,
                                                  const juce::StringArray& fallbackIds)
    {
        auto found = lookupTargets (root, ids);
        return found.empty() ? lookupTargets (root, fallbackIds) : found;
    }

    /** Looks the tour's targets up again every followIntervalMs while it is on screen
        and moves the holes when what it finds has changed (a target built late, or
        deleted and built anew). Stops once the tour is answered, disarmed or gone. */
    void followTargets (juce::Component* rootComponent, juce::Component::SafePointer<onboarding::SpotlightOverlay> overlay,
                        const juce::StringArray& ids, const juce::StringArray& fallbackIds,
                        onboarding::SpotlightOverlay::CalloutText callout, std::vector<juce::Component*> shown,
                        std::function<bool()> stillUp)
    {
        using Pointer = juce::Component::SafePointer<juce::Component>;
        struct Follow
        {
            Pointer root;
            std::vector<Pointer> lit;
            std::function<void()> tick;
        };
        auto follow = std::make_shared<Follow>();
        follow->root = rootComponent;
        follow->lit.assign (shown.begin(), shown.end());
        follow->tick = [weak = std::weak_ptr<Follow> (follow), overlay, ids, fallbackIds, callout, stillUp]
        {
            auto self = weak.lock();
            if (self == nullptr || overlay == nullptr || self->root == nullptr || ! stillUp())
            {
                if (self != nullptr)
                    self->tick = nullptr; // lets the record go
                return;
            }

            const auto now = resolveTargets (self->root, ids, fallbackIds);
            const bool changed = ! now.empty()
                                 && (now.size() != self->lit.size()
                                     || ! std::equal (now.begin(), now.end(), self->lit.begin(),
                                                      [] (juce::Component* c, const Pointer& p) { return p.getComponent() == c; }));
            if (changed)
            {
                Logger::info (lightingLine (now) + " (changed while the tour is up)");
                overlay->setTargets (now, callout);
                self->lit.assign (now.begin(), now.end());
            }
            juce::Timer::callAfterDelay (followIntervalMs, [self] { if (self->tick) self->tick(); });
        };
        juce::Timer::callAfterDelay (followIntervalMs, [follow] { if (follow->tick) follow->tick(); });
    }
} // namespace

void runTutorial (const onboarding::StepDeps& deps, const juce::StringArray& targetIds,
                  onboarding::SpotlightOverlay::CalloutText callout, const juce::String& spokenText,
                  std::function<void()> onNext, std::function<void()> onComplete, std::shared_ptr<bool> armed,
                  const juce::StringArray& fallbackIds)
{
    if (deps.chatBridge == nullptr)
    {
        if (onNext)
            onNext();
        return;
    }

    const auto targets = resolveTargets (deps.rootComponent, targetIds, fallbackIds);
    bool shown = false;
    juce::Component::SafePointer<onboarding::SpotlightOverlay> overlay (deps.spotlight);
    auto finished = std::make_shared<bool> (false);
    const auto isArmed = [armed] { return armed == nullptr || *armed; };
    if (deps.spotlight != nullptr && ! targets.empty())
    {
        deps.spotlight->toFront (false);
        Logger::info (lightingLine (targets));
        deps.spotlight->setTargets (targets, callout);
        followTargets (deps.rootComponent, overlay, targetIds, fallbackIds, callout, targets,
                       [finished, isArmed] { return ! *finished && isArmed(); });
        std::vector<juce::Component*> passthrough;
        if (deps.chatPanel != nullptr)
            passthrough.push_back (deps.chatPanel);
        deps.spotlight->setPassthroughComponents (passthrough);
        deps.spotlight->animateIn (300);
        shown = true;
    }

    // The first answer from the callout or the chat wins; the others find `finished` set.
    auto answer = [=] (int index)
    {
        if (*finished || ! isArmed())
            return;
        *finished = true;

        std::function<void()> continuation = (index == 1 && onComplete) ? onComplete : onNext;
        auto runContinuation = [isArmed, continuation]
        {
            if (isArmed() && continuation)
                continuation();
        };
        if (shown && overlay != nullptr)
        {
            overlay->animateOut (250, [overlay, runContinuation]
            {
                if (overlay != nullptr)
                    overlay->clear();
                runContinuation();
            });
            return;
        }
        runContinuation();
    };

    auto* bridge = deps.chatBridge;
    bridge->speakAndType (spokenText, [=]
    {
        if (! isArmed())
            return;
        if (shown && overlay != nullptr)
            overlay->setCalloutButtons ("Next", "Complete", [answer] { answer (0); }, [answer] { answer (1); });
        bridge->awaitUserChoice ({ "Next", "Complete" }, answer);
    });
}
} // namespace kavrodaw::onboarding::tutorial

namespace kavrodaw::onboarding
{
namespace
{
    bool skipsTours (ExperienceLevel level)
    {
        return level == ExperienceLevel::Advanced || level == ExperienceLevel::Professional;
    }

    /** The common part of the three tours' enter(): false when the step is to run no tour. */
    bool beginTour (OnboardingStep& step, bool& entered, const char* twiceWarning, ExperienceLevel level)
    {
        if (entered)
        {
            Logger::warning (twiceWarning);
            return false;
        }
        entered = true;

        if (skipsTours (level))
        {
            Logger::info (step.id().toString() + ": skipping for advanced/professional user");
            if (auto skip = step.onSkip)
                skip();
            return false;
        }
        return true;
    }

    /** Takes a tour down when its step is left: the chat's pending answer goes and the
        spotlight is cleared and hidden, so no dimmed wall stays over the editor. */
    void endTour (const StepDeps& deps)
    {
        if (deps.chatBridge != nullptr)
            deps.chatBridge->cancelPendingWait();
        if (deps.spotlight != nullptr)
        {
            deps.spotlight->clear();
            deps.spotlight->hideNow();
        }
    }
} // namespace

//==============================================================================
TransportTutorialStep::TransportTutorialStep (StepDeps d) : deps (std::move (d)) {}
TransportTutorialStep::~TransportTutorialStep() { disarm(); }

juce::StringArray TransportTutorialStep::getTargetIds()
{
    return { "transport.play", "timeline.ruler", "track.header.first", "track.list.panel" };
}

juce::String TransportTutorialStep::getPrimaryText() { return getPrimaryText (UserProfileStore::getExperienceLevel()); }

juce::String TransportTutorialStep::getPrimaryText (ExperienceLevel level)
{
    if (level == ExperienceLevel::Intermediate)
        return "Quick studio map: transport, timeline, and track lane are wired for fast loop and capture. You can "
               "skip ahead any time.";
    return "Quick studio map: transport at the top, timeline in the center, and track controls on the left. Hit "
           "play, move the playhead, then arm a track when you want to record.";
}

juce::String TransportTutorialStep::getSecondaryText()
{
    return "Use Space to toggle transport, drag the ruler to jump bars, and use track arm plus record when you are "
           "ready to capture.";
}

void TransportTutorialStep::enter()
{
    const auto level = UserProfileStore::getExperienceLevel();
    if (! beginTour (*this, entered, "TransportTutorialStep::enter called twice -- ignoring", level))
        return;

    Logger::info ("TransportTutorialStep: entering core orientation");
    const auto text = getPrimaryText (level);
    tutorial::runTutorial (deps, getTargetIds(), { "Studio map", text, SpotlightOverlay::CalloutPlacement::Below }, text,
                           [this] { advance(); }, [this] { skip(); }, armedFlag());
}

void TransportTutorialStep::exit()
{
    disarm();
    endTour (deps);
}

//==============================================================================
TimelineTutorialStep::TimelineTutorialStep (StepDeps d) : deps (std::move (d)) {}
TimelineTutorialStep::~TimelineTutorialStep() { disarm(); }

juce::StringArray TimelineTutorialStep::getTargetIds() { return { "timeline.ruler" }; }

juce::String TimelineTutorialStep::getPrimaryText()
{
    return "This is your timeline. Click to move the playhead, scroll to zoom, and drag to navigate.";
}

juce::String TimelineTutorialStep::getSecondaryText()
{
    return "Hold Cmd (or Ctrl) and scroll to zoom in/out around the cursor. Drag the ruler to scrub through your "
           "project, and double-click to drop a marker.";
}

void TimelineTutorialStep::enter()
{
    if (! beginTour (*this, entered, "TimelineTutorialStep::enter called twice -- ignoring",
                     UserProfileStore::getExperienceLevel()))
        return;

    Logger::info ("TimelineTutorialStep: entering");
    tutorial::runTutorial (deps, getTargetIds(),
                           { "Timeline", getPrimaryText(), SpotlightOverlay::CalloutPlacement::Below }, getPrimaryText(),
                           [this] { advance(); }, [this] { skip(); }, armedFlag());
}

void TimelineTutorialStep::exit()
{
    disarm();
    endTour (deps);
}

//==============================================================================
TrackTutorialStep::TrackTutorialStep (StepDeps d) : deps (std::move (d)) {}
TrackTutorialStep::~TrackTutorialStep() { disarm(); }

juce::StringArray TrackTutorialStep::getTargetIds() { return { "track.header.first" }; }
juce::StringArray TrackTutorialStep::getFallbackTargetIds() { return { "track.list.panel" }; }

juce::String TrackTutorialStep::getPrimaryText (ExperienceLevel level)
{
    if (level == ExperienceLevel::Intermediate)
        return "Each track has record-arm, mute, and solo controls in the header. Standard DAW shortcuts apply.";
    return "Each track has three key controls: record-arm (the red dot) lets the track receive input, mute (M) "
           "silences it, and solo (S) plays only this track. Click the track name to rename it.";
}

juce::String TrackTutorialStep::getSecondaryText (ExperienceLevel level)
{
    if (level == ExperienceLevel::Intermediate)
        return "Right-click the track header for routing, color, group, and freeze options.";
    return "When a track is record-armed and the transport is recording, whatever signal you send to the track input "
           "gets captured into a new clip. You can rename, color, and reorder tracks any time -- nothing is "
           "permanent.";
}

void TrackTutorialStep::enter()
{
    const auto level = UserProfileStore::getExperienceLevel();
    if (! beginTour (*this, entered, "TrackTutorialStep::enter called twice -- ignoring", level))
        return;

    Logger::info ("TrackTutorialStep: entering");
    const auto text = getPrimaryText (level);
    // The headers may not be built yet (they come after the window): the list stands in until they are.
    tutorial::runTutorial (deps, getTargetIds(), { "Track controls", text, SpotlightOverlay::CalloutPlacement::Right }, text,
                           [this] { advance(); }, [this] { skip(); }, armedFlag(), getFallbackTargetIds());
}

void TrackTutorialStep::exit()
{
    disarm();
    endTour (deps);
}
} // namespace kavrodaw::onboarding
