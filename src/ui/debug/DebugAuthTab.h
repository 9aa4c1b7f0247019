#pragma once

#include "cloud/BackendAuthClient.h"
#include "ui/ShowingTimer.h"
#include "ui/WrappedTextBox.h"
#include "ui/debug/DebugFormatting.h"

#include <memory>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The "Auth" tab: the account's sign-in state as the account client and the
    settings hold it (state, e-mail, user id, base address, the tokens masked, the
    access token's lifetime), device-code sign-in, sign-out, a token refresh and a
    test call of "/me", every step written with its time into a log of at most
    5000 characters.

    The refresh and "/me" run on worker threads and post their results back; a
    result that arrives after the tab is gone does nothing, and the tab's
    destructor cuts the requests still running. Message thread only otherwise.
*/
class DebugAuthTab final : public juce::Component,
                           private cloud::BackendAuthClient::StateListener
{
public:
    static constexpr int maxLogChars = 5000;
    static constexpr int meConnectTimeoutMs = 5000;
    /** "/me" replies beyond this are not read. */
    static constexpr size_t maxMeReplyBytes = 1024 * 1024;

    DebugAuthTab();
    ~DebugAuthTab() override;

    /** The tab's title: the service's host and port from its base address, and whether that
        is this machine ("Backend Auth (127.0.0.1:47615, this machine)"). */
    static juce::String titleFor (const juce::String& baseUrl);
    static juce::String stateName (int state);
    static juce::String resultName (int status);
    /** "(no expiry)", "(EXPIRED 90s ago)", "(expires in 2m 5s)". */
    static juce::String lifetimeText (juce::int64 expiresAtMs, juce::int64 nowMs);

    void refreshDisplay();
    void doSignIn();
    void doSignOut();
    void doRefreshNow();
    void doCallMe();
    void appendOutput (const juce::String& text);

    void setSeams (DebugFormatting::Seams newSeams);
    /** The whole "/me" request's limit; tests shorten it. */
    static void setMeRequestTimeoutForTesting (int ms);

    // What the tab shows, for its owner and for checks.
    juce::String getTitleText() const { return title.getText(); }
    juce::String getLabelText (int index) const { return infoLabels[index].getText(); }
    juce::String getUserCodeText() const { return userCodeLabel.getText(); }
    bool isDeviceCodeShown() const { return userCodeLabel.isVisible(); }
    juce::String getLogText() const { return output.getText(); }
    WrappedTextBox& getLog() noexcept { return output; }
    juce::TextButton& getSignInButton() noexcept { return signInButton; }
    juce::TextButton& getSignOutButton() noexcept { return signOutButton; }
    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }
    juce::TextButton& getCallMeButton() noexcept { return callMeButton; }
    juce::TextButton& getOpenUrlButton() noexcept { return openUrlButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Shared;

    void backendAuthStateChanged (cloud::BackendAuthClient::State newState) override;
    void backendAuthCodeAvailable (const cloud::BackendAuthClient::DeviceCodePresentation& presentation) override;
    /** Runs `work` on a worker; its text is appended on the message thread while the tab lives. */
    void runOnWorker (std::function<juce::String (Shared&)> work, std::function<void (DebugAuthTab&, const juce::String&)> then);

    juce::Label title;
    juce::Label infoLabels[6];
    juce::Label userCodeLabel;
    juce::TextButton openUrlButton { "Open verification URL" }, cancelButton { "Cancel sign-in" };
    juce::TextButton signInButton { "Sign In..." }, signOutButton { "Sign Out" }, refreshButton { "Refresh Now" },
        callMeButton { "Call /me" };
    WrappedTextBox output { maxLogChars };
    std::optional<cloud::BackendAuthClient::DeviceCodePresentation> deviceCode;
    DebugFormatting::Seams seams = DebugFormatting::Seams::system();
    std::shared_ptr<Shared> shared;
    // The token's lifetime counts down once a second while the tab shows.
    ShowingTimer clock { *this, 1000, [this] { refreshDisplay(); }, nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugAuthTab)
};
} // namespace kavrodaw::ui
