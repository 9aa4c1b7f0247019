#pragma once

#include "ui/onboarding/OnboardingStep.h"

#include <memory>
#include <vector>

namespace kavrodaw::onboarding
{
/** Runs the onboarding script: enters and exits the steps in order, writes the
    resume point to the user profile on every entry, records the run in the event
    log and calls onFinished once at the end. A finished coordinator is not started
    again; the editor builds a new one for every run. Message thread only.
*/
class OnboardingCoordinator final
{
public:
    explicit OnboardingCoordinator (std::vector<std::unique_ptr<OnboardingStep>> steps);
    /** Leaves the current step first, then lets the steps go (last first). */
    ~OnboardingCoordinator();

    /** Resumes at the stored step (the first one when none fits). */
    void start();
    /** Starts at the index (negative: 0; past the end: finishes at once). */
    void startAt (int index);
    void advance();
    void skipTo (int index);
    void finish();

    bool isActive() const noexcept { return active; }
    int getCurrentIndex() const noexcept { return currentIndex; }
    int getStepCount() const noexcept { return (int) steps.size(); }
    OnboardingStep* getStep (int index) const;

    std::function<void()> onFinished;

private:
    void enterStep (int index);
    void exitCurrentStep();
    void skipToFinalStep();
    bool beginRun (const char* caller);

    std::vector<std::unique_ptr<OnboardingStep>> steps;
    int currentIndex = -1;
    bool active = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (OnboardingCoordinator)
};
} // namespace kavrodaw::onboarding
