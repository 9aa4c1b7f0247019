#pragma once

#include "cloud/BackendAuthClient.h"
#include "ui/welcome/CodeDisplayPanel.h"
#include "ui/welcome/SignInPromptPanel.h"
#include "ui/welcome/StatusPanel.h"
#include "ui/welcome/WelcomeHeroPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace kavrodaw::ui::welcome
{
/** The welcome window's content: the hero on the left and, on the right, the
    panel of the current view. It follows the account client's sign-in state,
    starts, cancels and retries the device-code sign-in, shows a short signed-in
    flash and then posts onDone. In preview mode (a developer aid) it ignores
    the account's state and never posts onDone. Message thread.
*/
class WelcomeContent final : public juce::Component,
                             public cloud::BackendAuthClient::StateListener,
                             public juce::Timer
{
public:
    /** The seven views, stored and passed as plain integers. */
    enum View : int
    {
        SignInPrompt = 0,
        Restoring = 1,
        RequestingCode = 2,
        WaitingForActivation = 3,
        CodeExpired = 4,
        NetworkError = 5,
        SignedInFlash = 6
    };

    static constexpr int flashTicks = 72;
    static constexpr int flashTickHz = 60;

    explicit WelcomeContent (std::function<void()> onDone);
    ~WelcomeContent() override;

    /** A developer state name (trimmed, lower-cased, "_" and blanks read as "-") to its view. */
    static std::optional<View> parseDebugStateName (const juce::String& name);

    /** The accepted state names, one per view, for the start option's messages. */
    static juce::String debugStateNamesList();

    /** Stops the flash, enters or leaves preview mode and shows the view (the
        code view with a sample code).
    */
    void setInitialView (View view, bool preview);

    /** The view that follows an account state while `current` is shown. */
    View viewForBackendState (cloud::BackendAuthClient::State state, View current) const;

    void switchToView (View view);

    void startSignInFromUI();
    void cancelSignInFromUI();
    void retryFromUI();

    /** What a finished device-code sign-in shows. */
    void showFlowResult (const cloud::BackendAuthClient::DeviceAuthFlowResult& result);

    void backendAuthStateChanged (cloud::BackendAuthClient::State state) override;
    void backendAuthCodeAvailable (const cloud::BackendAuthClient::DeviceCodePresentation& presentation) override;

    View getCurrentView() const noexcept { return currentView; }
    bool isPreview() const noexcept { return previewMode; }
    int getFlashTicksRemaining() const noexcept { return flashTicksRemaining; }
    bool isFlashRunning() const noexcept { return isTimerRunning(); }

    WelcomeHeroPanel& getHero() noexcept { return *hero; }
    SignInPromptPanel& getPrompt() noexcept { return prompt; }
    CodeDisplayPanel& getCodeDisplay() noexcept { return codeDisplay; }
    StatusPanel& getStatus() noexcept { return status; }

    /** One tick of the flash timer. */
    void timerCallback() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    std::function<void()> onDone;
    cloud::BackendAuthClient* client = nullptr;
    View currentView = SignInPrompt;
    int flashTicksRemaining = 0;
    bool previewMode = false;
    std::unique_ptr<WelcomeHeroPanel> hero;
    SignInPromptPanel prompt;
    CodeDisplayPanel codeDisplay;
    StatusPanel status;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomeContent)
};
} // namespace kavrodaw::ui::welcome
