#include "shell/WelcomeWindow.h"

namespace kavrodaw
{
std::optional<WelcomeView> parseWelcomeDebugStateName (const juce::String& name)
{
    const auto key = name.trim().toLowerCase();

    struct Alias
    {
        const char* text;
        WelcomeView view;
    };

    static const Alias aliases[] = {
        { "sign-in", WelcomeView::signInPrompt },
        { "signin", WelcomeView::signInPrompt },
        { "sign-in-prompt", WelcomeView::signInPrompt },
        { "connecting", WelcomeView::restoringSession },
        { "restoring", WelcomeView::restoringSession },
        { "restoring-session", WelcomeView::restoringSession },
        { "requesting-code", WelcomeView::requestingCode },
        { "requesting", WelcomeView::requestingCode },
        { "waiting-for-activation", WelcomeView::waitingForActivation },
        { "waiting", WelcomeView::waitingForActivation },
        { "code-display", WelcomeView::waitingForActivation },
        { "code-expired", WelcomeView::codeExpired },
        { "expired", WelcomeView::codeExpired },
        { "error", WelcomeView::networkError },
        { "network-error", WelcomeView::networkError },
        { "signed-in-flash", WelcomeView::signedInFlash },
        { "signed-in", WelcomeView::signedInFlash },
        { "success", WelcomeView::signedInFlash },
    };

    for (const auto& alias : aliases)
        if (key == alias.text)
            return alias.view;

    return std::nullopt;
}

juce::String welcomeDebugStateNamesList()
{
    return "sign-in, connecting, requesting-code, waiting-for-activation, code-expired, error, signed-in-flash";
}

namespace
{
    juce::String describe (WelcomeView view)
    {
        switch (view)
        {
            case WelcomeView::signInPrompt:         return "Sign in to Kavro";
            case WelcomeView::restoringSession:     return "Restoring your session...";
            case WelcomeView::requestingCode:       return "Requesting a sign-in code...";
            case WelcomeView::waitingForActivation: return "Waiting for activation";
            case WelcomeView::codeExpired:          return "The sign-in code expired";
            case WelcomeView::networkError:         return "Could not reach the Kavro service";
            case WelcomeView::signedInFlash:        return "Signed in";
        }
        return {};
    }
} // namespace

SignInStandInWindow::SignInStandInWindow (std::function<void()> onSignInComplete)
    : juce::DocumentWindow ("Kavro",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton),
      onDone (std::move (onSignInComplete))
{
    setUsingNativeTitleBar (true);
    viewLabel.setJustificationType (juce::Justification::centred);
    viewLabel.setSize (880, 580);
    setContentNonOwned (&viewLabel, true);
    setResizable (true, false);
    setResizeLimits (500, 420, 1100, 700);
    centreWithSize (880, 580);
    setVisible (true);
}

SignInStandInWindow::~SignInStandInWindow()
{
    clearContentComponent();
}

void SignInStandInWindow::setInitialView (WelcomeView newView, bool previewMode)
{
    view = newView;
    viewLabel.setText (describe (view), juce::dontSendNotification);

    const bool handsOver = ! previewMode
                        && (view == WelcomeView::signInPrompt || view == WelcomeView::networkError);
    if (! handsOver)
        return;

    // Posted, because the owner replaces this window when the callback runs.
    juce::Component::SafePointer<SignInStandInWindow> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr && safeThis->onDone != nullptr)
            safeThis->onDone();
    });
}

void SignInStandInWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
} // namespace kavrodaw
