#include "ui/onboarding/OnboardingCoordinator.h"

#include "app/Logger.h"
#include "onboarding/OnboardingTelemetry.h"
#include "onboarding/UserProfileStore.h"

namespace kavrodaw::onboarding
{
namespace
{
    juce::var stepPayload (int index, const juce::Identifier& id)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("index", index);
        object->setProperty ("id", id.toString());
        return juce::var (object);
    }
} // namespace

OnboardingCoordinator::OnboardingCoordinator (std::vector<std::unique_ptr<OnboardingStep>> stepsToRun)
    : steps (std::move (stepsToRun))
{
    Logger::info ("OnboardingCoordinator: created with " + juce::String ((int) steps.size()) + " steps");
}

OnboardingCoordinator::~OnboardingCoordinator()
{
    *alive = false;
    exitCurrentStep();
    Logger::info ("OnboardingCoordinator: destroyed");
    onFinished = nullptr;
    while (! steps.empty())
        steps.pop_back();
}

OnboardingStep* OnboardingCoordinator::getStep (int index) const
{
    return index >= 0 && index < (int) steps.size() ? steps[(size_t) index].get() : nullptr;
}

bool OnboardingCoordinator::beginRun (const char* caller)
{
    if (active)
    {
        Logger::warning (juce::String ("OnboardingCoordinator::") + caller + " called while already active -- ignoring");
        return false;
    }

    active = true;
    if (steps.empty())
    {
        Logger::info (juce::String ("OnboardingCoordinator::") + caller + " with empty script -- marking complete");
        OnboardingTelemetry::recordEvent ("onboarding.coordinator.start");
        finish();
        return false;
    }

    OnboardingTelemetry::recordEvent ("onboarding.coordinator.start");
    return true;
}

void OnboardingCoordinator::start()
{
    if (! beginRun ("start"))
        return;

    const int count = (int) steps.size();
    const int stored = UserProfileStore::getOnboardingStepIndex();
    int index = 0;
    if (stored >= 1 && stored < count)
    {
        index = stored;
        Logger::info ("OnboardingCoordinator: resuming at step index " + juce::String (index));
    }
    enterStep (index);
}

void OnboardingCoordinator::startAt (int index)
{
    if (! beginRun ("startAt"))
        return;

    index = juce::jmax (0, index);
    if (index < (int) steps.size())
    {
        Logger::info ("OnboardingCoordinator: starting at explicit step index " + juce::String (index));
        enterStep (index);
    }
    else
    {
        finish();
    }
}

void OnboardingCoordinator::enterStep (int index)
{
    currentIndex = index;
    UserProfileStore::setOnboardingStepIndex (index);

    auto* step = steps[(size_t) index].get();
    if (step == nullptr)
    {
        Logger::error ("OnboardingCoordinator: null step at index " + juce::String (index) + " -- advancing");
        advance();
        return;
    }

    Logger::info ("OnboardingCoordinator: entering step " + juce::String (index) + " (" + step->id().toString() + ")");
    OnboardingTelemetry::recordEvent ("onboarding.step.entered", stepPayload (index, step->id()));

    // The step's calls reach this coordinator only while it lives.
    std::weak_ptr<bool> token = alive;
    step->onAdvance = [this, token]
    {
        if (auto a = token.lock(); a != nullptr && *a)
            advance();
    };
    step->onSkip = [this, token]
    {
        if (auto a = token.lock(); a != nullptr && *a)
            skipToFinalStep();
    };
    step->enter();
}

void OnboardingCoordinator::skipToFinalStep()
{
    Logger::info ("OnboardingCoordinator: step skipped -- jumping to final step");
    if (auto* step = getStep (currentIndex))
        OnboardingTelemetry::recordEvent ("onboarding.step.skipped", stepPayload (currentIndex, step->id()));
    skipTo ((int) steps.size() - 1);
}

void OnboardingCoordinator::exitCurrentStep()
{
    auto* step = getStep (currentIndex);
    if (step == nullptr)
        return;

    OnboardingTelemetry::recordEvent ("onboarding.step.exited", stepPayload (currentIndex, step->id()));
    step->onAdvance = nullptr;
    step->onSkip = nullptr;
    step->exit();
}

void OnboardingCoordinator::advance()
{
    if (! active)
    {
        Logger::warning ("OnboardingCoordinator::advance called while inactive -- ignoring");
        return;
    }

    exitCurrentStep();
    const int next = currentIndex + 1;
    if (next < (int) steps.size())
        enterStep (next);
    else
        finish();
}

void OnboardingCoordinator::skipTo (int index)
{
    if (! active)
    {
        Logger::warning ("OnboardingCoordinator::skipTo called while inactive -- ignoring");
        return;
    }

    exitCurrentStep();
    index = juce::jmax (0, index);
    if (index >= (int) steps.size())
    {
        finish();
        return;
    }
    Logger::info ("OnboardingCoordinator: skipping to step " + juce::String (index));
    enterStep (index);
}

void OnboardingCoordinator::finish()
{
    Logger::info ("OnboardingCoordinator: finished -- marking onboarding complete");
    UserProfileStore::setOnboardingCompleted (true);
    OnboardingTelemetry::recordEvent ("onboarding.coordinator.complete");
    active = false;
    if (auto done = std::exchange (onFinished, nullptr))
        done();
}
} // namespace kavrodaw::onboarding
