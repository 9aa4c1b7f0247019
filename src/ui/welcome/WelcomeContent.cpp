#include "ui/welcome/WelcomeContent.h"

#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "ui/Theme.h"

namespace kavrodaw::ui::welcome
{
namespace
{
    using State = cloud::BackendAuthClient::State;
    using Status = cloud::BackendAuthClient::DeviceAuthFlowResult::Status;

    constexpr int viewCount = 7;
    constexpr int heroMinimumWidth = 700;
    constexpr double heroShare = 0.55;

    /** True when the backend's base is on this computer and nothing takes a
        connection there: the cause is Kavro's own service, not the network. */
    bool localServiceIsDown (const juce::String& base)
    {
        const auto parts = kavrodaw::splitUrl (base);
        if (! parts.valid || ! kavrodaw::isLoopbackHost (parts.host))
            return false;
        const int port = parts.port.isNotEmpty() ? parts.port.getIntValue() : (parts.scheme == "https" ? 443 : 80);
        juce::StreamingSocket socket;
        // A loopback port with no listener refuses at once; the bound is for a stuck one.
        return ! socket.connect (parts.host, port, 300);
    }
} // namespace

WelcomeContent::WelcomeContent (std::function<void()> onDoneToPost)
    : onDone (std::move (onDoneToPost)),
      client (&cloud::BackendAuthClient::getInstance()),
      hero (std::make_unique<WelcomeHeroPanel>())
{
    addAndMakeVisible (*hero);
    addChildComponent (prompt);
    addChildComponent (codeDisplay);
    addChildComponent (status);

    prompt.onSignIn = [this] { startSignInFromUI(); };
    codeDisplay.onCancel = [this] { cancelSignInFromUI(); };

    setWantsKeyboardFocus (true);

    switchToView (viewForBackendState (client->getState(), SignInPrompt));
    client->addStateListener (this);
}

WelcomeContent::~WelcomeContent()
{
    client->removeStateListener (this);
    stopTimer();

    // A sign-in that this window started ends with it; its late result finds
    // the window gone and is dropped.
    const auto state = client->getState();
    if (state == State::RequestingCode || state == State::WaitingForActivation)
        client->cancelDeviceAuthFlow();
}

//==============================================================================
std::optional<WelcomeContent::View> WelcomeContent::parseDebugStateName (const juce::String& name)
{
    if (name.isEmpty())
        return std::nullopt;

    const auto key = name.trim().toLowerCase().replaceCharacter ('_', '-').replaceCharacter (' ', '-')
                         .replaceCharacter ('\t', '-');

    struct Alias
    {
        const char* text;
        View view;
    };

    static const Alias aliases[] = {
        { "sign-in", SignInPrompt },           { "signin", SignInPrompt },           { "sign-in-prompt", SignInPrompt },
        { "connecting", Restoring },           { "restoring", Restoring },           { "restoring-session", Restoring },
        { "requesting-code", RequestingCode }, { "requesting", RequestingCode },
        { "waiting-for-activation", WaitingForActivation }, { "waiting", WaitingForActivation },
        { "code-display", WaitingForActivation },
        { "code-expired", CodeExpired },       { "expired", CodeExpired },
        { "error", NetworkError },             { "network-error", NetworkError },
        { "signed-in-flash", SignedInFlash },  { "signed-in", SignedInFlash },       { "success", SignedInFlash },
    };

    for (const auto& alias : aliases)
        if (key == alias.text)
            return alias.view;

    return std::nullopt;
}

juce::String WelcomeContent::debugStateNamesList()
{
    return "sign-in, connecting, requesting-code, waiting-for-activation, code-expired, error, signed-in-flash";
}

//==============================================================================
void WelcomeContent::setInitialView (View view, bool preview)
{
    stopTimer();
    previewMode = preview;

    if (view == WaitingForActivation)
    {
        const auto page = CodeDisplayPanel::getActivationPageAddress();
        cloud::BackendAuthClient::DeviceCodePresentation sample;
        sample.userCode = "ABCD-EFGH";
        sample.verificationUrl = page;
        sample.verificationUrlComplete = page + "?code=ABCD-EFGH";
        sample.expiresAtMs = juce::Time::currentTimeMillis() + 600000;
        codeDisplay.setPresentation (sample);
    }

    switchToView (view);
}

WelcomeContent::View WelcomeContent::viewForBackendState (cloud::BackendAuthClient::State state, View current) const
{
    switch (state)
    {
        case State::SignedOut:
            // An error or the flash stays: the failed or ended flow's result is already shown.
            return (current == CodeExpired || current == NetworkError || current == SignedInFlash) ? current : SignInPrompt;
        case State::RequestingCode:       return RequestingCode;
        case State::WaitingForActivation: return WaitingForActivation;
        case State::SignedIn:             return SignedInFlash;
        case State::Refreshing:           return Restoring;
    }
    return SignInPrompt;
}

void WelcomeContent::switchToView (View view)
{
    currentView = view;

    prompt.setVisible (false);
    codeDisplay.setVisible (false);
    status.setVisible (false);
    status.setSpinnerVisible (false);
    status.setAction ({}, nullptr);
    status.setTone (StatusPanel::Tone::Neutral);

    const auto showStatus = [this] (const juce::String& headline, const juce::String& message, bool spinner,
                                    StatusPanel::Tone tone, bool retry)
    {
        status.setHeadline (headline);
        status.setMessage (message);
        status.setSpinnerVisible (spinner);
        status.setTone (tone);
        if (retry)
            status.setAction ("Try again", [this] { retryFromUI(); });
        status.setVisible (true);
    };

    switch (view)
    {
        case SignInPrompt:
            prompt.setVisible (true);
            break;
        case Restoring:
            showStatus ("Reconnecting your session", "Restoring your Kavro account...", true, StatusPanel::Tone::Neutral, false);
            break;
        case RequestingCode:
            showStatus ("Preparing secure sign-in", "Requesting your one-time device code...", true, StatusPanel::Tone::Neutral, false);
            break;
        case WaitingForActivation:
            codeDisplay.setVisible (true);
            break;
        case CodeExpired:
            showStatus ("That code expired", "Device codes stay live for about 10 minutes. Get a fresh code to continue.",
                        false, StatusPanel::Tone::Error, true);
            break;
        case NetworkError:
            if (const auto base = cloud::BackendAuthClient::getBaseUrl(); localServiceIsDown (base))
                showStatus ("Kavro's local service is not running",
                            "Nothing answers at " + base + ". Start Kavro with scripts/run.sh, which starts its service "
                            "beside it, or run build/bin/KavroBackend yourself, then try again.",
                            false, StatusPanel::Tone::Error, true);
            else
                showStatus ("Sign-in hit a network issue", "We could not reach Kavro right now. Check your connection and retry.",
                            false, StatusPanel::Tone::Error, true);
            break;
        case SignedInFlash:
        {
            const auto email = client->getUserEmail();
            showStatus (email.isEmpty() ? juce::String ("Welcome to Kavro!") : "Welcome, " + email + "!",
                        "Linked. Opening your studio...", false, StatusPanel::Tone::Success, false);

            juce::Process::makeForegroundProcess();
            if (auto* window = getTopLevelComponent(); window != nullptr && window != this)
                window->toFront (false);
            flashTicksRemaining = flashTicks;
            startTimerHz (flashTickHz);
            break;
        }
    }

    resized();
    repaint();
}

//==============================================================================
void WelcomeContent::startSignInFromUI()
{
    juce::Component::SafePointer<WelcomeContent> safeThis (this);
    client->startDeviceAuthFlow ([safeThis] (const cloud::BackendAuthClient::DeviceAuthFlowResult& result)
    {
        // A window closed meanwhile drops the late result.
        if (auto* content = safeThis.getComponent())
            content->showFlowResult (result);
    });
}

void WelcomeContent::cancelSignInFromUI()
{
    client->cancelDeviceAuthFlow();
    switchToView (SignInPrompt);
}

void WelcomeContent::retryFromUI()
{
    startSignInFromUI();
}

void WelcomeContent::showFlowResult (const cloud::BackendAuthClient::DeviceAuthFlowResult& result)
{
    // The window shows its own words; the flow's reason goes to the log.
    if (result.status != Status::Success && result.status != Status::Cancelled)
        Logger::warning ("Welcome: sign-in did not complete: " + result.message);

    switch (result.status)
    {
        case Status::Success:       break; // the signed-in notification brings the flash
        case Status::Cancelled:     switchToView (SignInPrompt); break;
        case Status::Expired:       switchToView (CodeExpired); break;
        case Status::RequestFailed:
        case Status::InvalidGrant:  switchToView (NetworkError); break;
    }
}

void WelcomeContent::backendAuthStateChanged (cloud::BackendAuthClient::State state)
{
    if (previewMode)
        return;

    const auto next = viewForBackendState (state, currentView);
    if (next != currentView)
        switchToView (next);
}

void WelcomeContent::backendAuthCodeAvailable (const cloud::BackendAuthClient::DeviceCodePresentation& presentation)
{
    codeDisplay.setPresentation (presentation);
}

//==============================================================================
void WelcomeContent::timerCallback()
{
    if (previewMode)
    {
        stopTimer();
        return;
    }

    if (flashTicksRemaining-- > 1)
        return;

    stopTimer();
    if (onDone != nullptr)
    {
        // Posted, and holding nothing of this content: the owner deletes the window in it.
        juce::MessageManager::callAsync ([done = std::move (onDone)] { done(); });
        onDone = nullptr;
    }
}

void WelcomeContent::paint (juce::Graphics& g)
{
    g.fillAll (getTheme().welcomeBackground);

    if (hero->isVisible())
    {
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.fillRect (hero->getRight(), 0, 1, getHeight());
    }
}

void WelcomeContent::resized()
{
    auto bounds = getLocalBounds();
    const int w = bounds.getWidth();

    if (w < heroMinimumWidth)
    {
        hero->setVisible (false);
    }
    else
    {
        hero->setBounds (bounds.removeFromLeft (juce::jmin (w, juce::roundToInt (w * heroShare))));
        hero->setVisible (true);
    }

    prompt.setBounds (bounds);
    codeDisplay.setBounds (bounds);
    status.setBounds (bounds);
}

bool WelcomeContent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool isD = key.getKeyCode() == 'D' || key.getKeyCode() == 'd';
    if (! (isD && mods.isCommandDown() && mods.isShiftDown()))
        return false;

    setInitialView (static_cast<View> ((currentView + 1) % viewCount), true);
    return true;
}
} // namespace kavrodaw::ui::welcome
