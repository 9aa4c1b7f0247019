#include "ui/debug/DebugAuthTab.h"

#include "app/AppSettings.h"
#include "app/NetworkAddress.h"
#include "cloud/HttpStream.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <atomic>
#include <thread>

namespace kavrodaw::ui
{
namespace
{
std::atomic<int> meRequestTimeoutMs { 15000 };

enum InfoLabel { stateLabel = 0, emailLabel, userIdLabel, baseLabel, accessLabel, refreshLabel };

juce::String orNone (const juce::String& text)
{
    return text.isEmpty() ? juce::String ("(none)") : text;
}

/** The "/me" call on a worker: the log text it leaves. */
juce::String callMe (cloud::RequestCanceller& canceller, bool& rejected)
{
    const auto header = cloud::BackendAuthClient::getInstance().getAuthHeader();
    if (header.isEmpty())
        return "GET /me: no auth header (sign in first)";

    cloud::HttpStream::Options options;
    options.headers.add (header);
    options.connectTimeoutMs = DebugAuthTab::meConnectTimeoutMs;
    options.totalTimeoutMs = meRequestTimeoutMs.load();
    options.canceller = &canceller;
    const auto result = cloud::fetch (cloud::BackendAuthClient::getBaseUrl() + "/me", std::move (options), DebugAuthTab::maxMeReplyBytes);
    if (! result.connected)
        return "GET /me -> 0\n(no body / connection failed): unreachable";
    rejected = result.status == 401;
    if (result.tooLarge)
        return "GET /me -> " + juce::String (result.status) + "\n[error] reply over "
             + juce::String ((int) (DebugAuthTab::maxMeReplyBytes / 1024)) + " KB, not shown";
    if (! result.complete)
        return "GET /me -> " + juce::String (result.status) + "\n[error] reply cut off: unreachable";
    return "GET /me -> " + juce::String (result.status) + "\n" + result.getBodyText();
}
} // namespace

struct DebugAuthTab::Shared
{
    /** Message thread only: null once the tab is gone. */
    DebugAuthTab* tab = nullptr;
    cloud::RequestCanceller canceller;
};

DebugAuthTab::DebugAuthTab() : shared (std::make_shared<Shared>())
{
    shared->tab = this;
    const auto& theme = getTheme();
    setOpaque (true);

    title.setFont (theme.typography.body.boldened());
    setThemeColour (title, juce::Label::textColourId, &Theme::textPrimary);
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    for (int i = 0; i < 6; ++i)
    {
        auto& label = infoLabels[i];
        label.setFont (i >= accessLabel ? theme.typography.mono : theme.typography.body);
        setThemeColour (label, juce::Label::textColourId, &Theme::textPrimary);
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }

    userCodeLabel.setFont (theme.typography.mono.withHeight (22.0f));
    setThemeColour (userCodeLabel, juce::Label::textColourId, &Theme::accent);
    userCodeLabel.setJustificationType (juce::Justification::centredLeft);
    addChildComponent (userCodeLabel);

    for (auto* button : { &openUrlButton, &cancelButton, &signInButton, &signOutButton, &refreshButton, &callMeButton })
    {
        setThemeColour (*button, juce::TextButton::buttonColourId, &Theme::border);
        setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
        setThemeColour (*button, juce::TextButton::textColourOnId, &Theme::textPrimary);
    }
    addChildComponent (openUrlButton);
    addChildComponent (cancelButton);
    for (auto* button : { &signInButton, &signOutButton, &refreshButton, &callMeButton })
        addAndMakeVisible (*button);

    signInButton.onClick = [this] { doSignIn(); };
    signOutButton.onClick = [this] { doSignOut(); };
    refreshButton.onClick = [this] { doRefreshNow(); };
    callMeButton.onClick = [this] { doCallMe(); };
    cancelButton.onClick = [] { cloud::BackendAuthClient::getInstance().cancelDeviceAuthFlow(); };
    openUrlButton.onClick = [this]
    {
        if (! deviceCode.has_value())
            return;
        const auto url = deviceCode->verificationUrlComplete;
        // Only an https address or one on this machine is handed to the browser.
        if (! kavrodaw::mayCarryCredentials (url))
        {
            appendOutput ("not opened: the verification address is neither https nor on this machine");
            return;
        }
        if (seams.openUrl != nullptr)
            seams.openUrl (url);
    };

    output.setReadOnly (true);
    output.setScrollbarsShown (true);
    output.setCaretVisible (false);
    output.setFont (theme.typography.monoSmall);
    setThemeColour (output, juce::TextEditor::backgroundColourId, &Theme::insetBackground);
    setThemeColour (output, juce::TextEditor::textColourId, &Theme::textPrimary);
    setThemeColour (output, juce::TextEditor::outlineColourId, &Theme::border);
    addAndMakeVisible (output);

    cloud::BackendAuthClient::getInstance().addStateListener (this);
    refreshDisplay();
    clock.update();
}

DebugAuthTab::~DebugAuthTab()
{
    cloud::BackendAuthClient::getInstance().removeStateListener (this);
    shared->tab = nullptr;
    shared->canceller.cancel();
}

void DebugAuthTab::setSeams (DebugFormatting::Seams newSeams)
{
    if (newSeams.openUrl != nullptr)
        seams.openUrl = newSeams.openUrl;
}

void DebugAuthTab::setMeRequestTimeoutForTesting (int ms)
{
    meRequestTimeoutMs = ms > 0 ? ms : 15000;
}

juce::String DebugAuthTab::titleFor (const juce::String& baseUrl)
{
    const auto host = baseUrl.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    if (host.isEmpty())
        return "Backend Auth";
    return "Backend Auth (" + host + (kavrodaw::isLoopbackUrl (baseUrl) ? ", this machine)" : ")");
}

juce::String DebugAuthTab::stateName (int state)
{
    static const char* const names[] = { "SignedOut", "RequestingCode", "WaitingForActivation", "SignedIn", "Refreshing" };
    return juce::isPositiveAndBelow (state, 5) ? names[state] : "Unknown";
}

juce::String DebugAuthTab::resultName (int status)
{
    static const char* const names[] = { "Success", "Cancelled", "Expired", "NetworkError", "ServerError" };
    return juce::isPositiveAndBelow (status, 5) ? names[status] : "Unknown";
}

juce::String DebugAuthTab::lifetimeText (juce::int64 expiresAtMs, juce::int64 nowMs)
{
    if (expiresAtMs <= 0)
        return "(no expiry)";
    if (expiresAtMs < nowMs)
        return "(EXPIRED " + juce::String ((nowMs - expiresAtMs) / 1000) + "s ago)";
    const auto r = expiresAtMs - nowMs;
    return "(expires in " + juce::String (r / 60000) + "m " + juce::String ((r / 1000) % 60) + "s)";
}

void DebugAuthTab::refreshDisplay()
{
    auto& client = cloud::BackendAuthClient::getInstance();
    const auto state = (int) client.getState();
    infoLabels[stateLabel].setText ("state: " + stateName (state), juce::dontSendNotification);
    infoLabels[emailLabel].setText ("email:  " + orNone (client.getUserEmail()), juce::dontSendNotification);
    infoLabels[userIdLabel].setText ("userId: " + orNone (client.getUserId()), juce::dontSendNotification);
    const auto base = cloud::BackendAuthClient::getBaseUrl();
    infoLabels[baseLabel].setText ("base:   " + base, juce::dontSendNotification);
    title.setText (titleFor (base), juce::dontSendNotification);

    const auto access = AppSettings::getBackendAccessToken();
    infoLabels[accessLabel].setText (access.isEmpty() ? juce::String ("access:  (none)")
                                                      : "access:  " + DebugFormatting::maskToken (access) + "  "
                                                            + lifetimeText (AppSettings::getBackendAccessTokenExpiresAt(),
                                                                            juce::Time::currentTimeMillis()),
                                     juce::dontSendNotification);
    const auto refresh = AppSettings::getBackendRefreshToken();
    infoLabels[refreshLabel].setText (refresh.isEmpty() ? juce::String ("refresh: (none)")
                                                        : "refresh: " + DebugFormatting::maskToken (refresh) + "  (set)",
                                      juce::dontSendNotification);

    signInButton.setEnabled (state == 0);
    signOutButton.setEnabled (state != 0);
    refreshButton.setEnabled (state == 3 || state == 4);
    callMeButton.setEnabled (state == 3);

    const auto showCode = state == 2 && deviceCode.has_value();
    userCodeLabel.setText (showCode ? "user code:  " + deviceCode->userCode : juce::String(), juce::dontSendNotification);
    userCodeLabel.setVisible (showCode);
    openUrlButton.setVisible (showCode);
    cancelButton.setVisible (showCode);
    resized();
}

void DebugAuthTab::appendOutput (const juce::String& text)
{
    auto all = output.getText() + "[" + juce::Time::getCurrentTime().toString (false, true, true, true) + "] " + text + "\n";
    if (all.length() > maxLogChars)
        all = all.substring (all.length() - maxLogChars);
    output.setText (all, false);
    output.moveCaretToEnd();
}

void DebugAuthTab::doSignIn()
{
    appendOutput ("sign-in: starting device-code flow");
    std::weak_ptr<Shared> weak = shared;
    cloud::BackendAuthClient::getInstance().startDeviceAuthFlow ([weak] (const cloud::BackendAuthClient::DeviceAuthFlowResult& result)
    {
        const auto state = weak.lock();
        if (state == nullptr || state->tab == nullptr)
            return;
        auto line = "sign-in: " + resultName ((int) result.status);
        if (result.message.isNotEmpty())
            line << " [" << result.message << "]";
        state->tab->appendOutput (line);
        state->tab->refreshDisplay();
    });
}

void DebugAuthTab::doSignOut()
{
    cloud::BackendAuthClient::getInstance().signOut();
    appendOutput ("signed out");
    refreshDisplay();
}

void DebugAuthTab::runOnWorker (std::function<juce::String (Shared&)> work,
                                std::function<void (DebugAuthTab&, const juce::String&)> then)
{
    std::thread ([state = shared, work = std::move (work), then = std::move (then)]
    {
        auto text = work (*state);
        std::weak_ptr<Shared> weak = state;
        juce::MessageManager::callAsync ([weak, then, text]
        {
            const auto alive = weak.lock();
            if (alive != nullptr && alive->tab != nullptr)
                then (*alive->tab, text);
        });
    }).detach();
}

void DebugAuthTab::doRefreshNow()
{
    appendOutput ("refresh: requesting...");
    runOnWorker ([] (Shared&) { return juce::String (cloud::BackendAuthClient::getInstance().refreshAccessTokenIfNeeded() ? "ok" : "failed"); },
                 [] (DebugAuthTab& tab, const juce::String& text)
                 {
                     tab.appendOutput ("refresh: " + text);
                     tab.refreshDisplay();
                 });
}

void DebugAuthTab::doCallMe()
{
    appendOutput ("GET /me: requesting...");
    runOnWorker ([] (Shared& state)
                 {
                     bool rejected = false;
                     auto text = callMe (state.canceller, rejected);
                     return rejected ? "401:" + text : text;
                 },
                 [] (DebugAuthTab& tab, const juce::String& text)
                 {
                     if (! text.startsWith ("401:"))
                     {
                         tab.appendOutput (text);
                         return;
                     }
                     // The service no longer accepts this session: it is over here too.
                     tab.appendOutput (text.fromFirstOccurrenceOf (":", false, false));
                     cloud::BackendAuthClient::getInstance().signOut();
                     tab.appendOutput ("signed out: the service rejected the session");
                     tab.refreshDisplay();
                 });
}

void DebugAuthTab::backendAuthStateChanged (cloud::BackendAuthClient::State newState)
{
    if (newState != cloud::BackendAuthClient::State::WaitingForActivation)
        deviceCode.reset();
    refreshDisplay();
}

void DebugAuthTab::backendAuthCodeAvailable (const cloud::BackendAuthClient::DeviceCodePresentation& presentation)
{
    deviceCode = presentation;
    refreshDisplay();
}

void DebugAuthTab::paint (juce::Graphics& g)
{
    g.fillAll (getTheme().windowBackground);
}

void DebugAuthTab::resized()
{
    const auto w = getWidth(), h = getHeight();
    title.setBounds (8, 8, w - 16, 28);
    for (int i = 0; i < 6; ++i)
        infoLabels[i].setBounds (8, 44 + 26 * i, w - 16, 24);
    const auto b = (w - 40) / 4;
    signInButton.setBounds (8, 208, b, 24);
    signOutButton.setBounds (b + 16, 208, b, 24);
    refreshButton.setBounds (2 * b + 24, 208, b, 24);
    callMeButton.setBounds (3 * b + 32, 208, b, 24);
    auto y = 240;
    if (userCodeLabel.isVisible())
    {
        userCodeLabel.setBounds (8, 240, w - 16, 28);
        const auto c = (w - 24) / 2;
        openUrlButton.setBounds (8, 272, c, 24);
        cancelButton.setBounds (c + 16, 272, c, 24);
        y = 304;
    }
    output.setBounds (8, y, w - 16, h - y >= 49 ? (h - y) - 8 : 40);
}
} // namespace kavrodaw::ui
