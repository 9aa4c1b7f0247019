#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace kavrodaw
{
/** The views of the account welcome window. */
enum class WelcomeView : int
{
    signInPrompt = 0,
    restoringSession = 1,
    requestingCode = 2,
    waitingForActivation = 3,
    codeExpired = 4,
    networkError = 5,
    signedInFlash = 6
};

/** The welcome window as start-up sees it: it is shown at once when made,
    can be put on a view, and calls its done callback when sign-in completed.
*/
class WelcomeWindowHandle
{
public:
    virtual ~WelcomeWindowHandle() = default;

    /** Shows a view; in preview mode nothing is requested from the backend. */
    virtual void setInitialView (WelcomeView view, bool previewMode) = 0;
};

/** Trims and lower-cases a developer state name and maps it to its view. */
std::optional<WelcomeView> parseWelcomeDebugStateName (const juce::String& name);

/** The accepted state names, for the start-option error texts. */
juce::String welcomeDebugStateNamesList();

/** The sign-in view standing in for the account welcome window while the
    account client is not part of the build: a small window naming its view.
    Put on the sign-in prompt or the network-error view outside preview mode, it
    hands over at once as a completed sign-in would; in preview mode it stays.
*/
class SignInStandInWindow final : public juce::DocumentWindow,
                                  public WelcomeWindowHandle
{
public:
    explicit SignInStandInWindow (std::function<void()> onSignInComplete);
    ~SignInStandInWindow() override;

    void setInitialView (WelcomeView view, bool previewMode) override;
    void closeButtonPressed() override;

    WelcomeView getView() const noexcept { return view; }

private:
    std::function<void()> onDone;
    WelcomeView view = WelcomeView::signInPrompt;
    juce::Label viewLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignInStandInWindow)
};
} // namespace kavrodaw
