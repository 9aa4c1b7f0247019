#include "app/AppSettings.h"
#include "backend/ServiceFixture.h"
#include "cloud/BackendAuthClient.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <cstdlib>

namespace kavrodaw::test
{
namespace
{
    using ClientTest = ServiceFixture;

    struct CodeListener final : cloud::BackendAuthClient::StateListener
    {
        juce::String userCode, completeUrl;
        void backendAuthStateChanged (cloud::BackendAuthClient::State) override {}
        void backendAuthCodeAvailable (const cloud::BackendAuthClient::DeviceCodePresentation& p) override
        {
            userCode = p.userCode;
            completeUrl = p.verificationUrlComplete;
        }
    };
} // namespace

TEST_F (ClientTest, TheAppsSignInFlowCompletesWhenTheCodeIsApprovedOnThePage)
{
    TempAppData appData;
    // The app's flow waits real intervals, so the service keeps real time here.
    startService ([] (backend::BackendService::Options& o) { o.clock = nullptr; });
    const auto base = "http://127.0.0.1:" + std::to_string (port);
    ::setenv ("KAVRODAW_BACKEND_URL", base.c_str(), 1);

    auto& client = cloud::BackendAuthClient::getInstance();
    client.resetForTesting();
    CodeListener listener;
    client.addStateListener (&listener);

    std::optional<cloud::BackendAuthClient::DeviceAuthFlowResult> result;
    client.startDeviceAuthFlow ([&result] (const cloud::BackendAuthClient::DeviceAuthFlowResult& r) { result = r; });
    ASSERT_TRUE (pumpUntil ([&] { return listener.userCode.isNotEmpty(); }));
    EXPECT_EQ (listener.completeUrl, juce::String (base) + "/activate?code=" + listener.userCode);

    Browser browser { port, {}, {} };
    browser.open ("?code=" + listener.userCode.toStdString());
    browser.submit ({ { "action", "signup" }, { "email", "app@example.com" }, { "password", "from the app" } });
    const auto approved = browser.submit ({ { "action", "approve" }, { "code", listener.userCode.toStdString() } });
    EXPECT_NE (approved.body.find ("Kavro is signed in."), std::string::npos);

    ASSERT_TRUE (pumpUntil ([&] { return result.has_value(); }, 20000));
    EXPECT_EQ (result->status, cloud::BackendAuthClient::DeviceAuthFlowResult::Status::Success) << result->message;
    EXPECT_EQ (client.getState(), cloud::BackendAuthClient::State::SignedIn);
    EXPECT_EQ (client.getUserEmail(), "app@example.com");
    EXPECT_TRUE (client.isSignedIn());
    const auto header = client.getAuthHeader();
    ASSERT_TRUE (header.startsWith ("Authorization: Bearer "));
    EXPECT_EQ (get ("/me", header.fromFirstOccurrenceOf ("Bearer ", false, false).toStdString()).status, 200);

    // Signing out revokes the device at the service: the refresh token left behind refreshes nothing.
    const auto refreshToken = AppSettings::getBackendRefreshToken().toStdString();
    ASSERT_FALSE (refreshToken.empty());
    const auto access = header.fromFirstOccurrenceOf ("Bearer ", false, false).toStdString();
    client.removeStateListener (&listener);
    client.signOut();
    EXPECT_FALSE (client.isSignedIn());
    EXPECT_TRUE (pumpUntil ([&] { return get ("/me", access).status == 401; }, 20000)) << "the sign-out reached the service";
    EXPECT_EQ (post ("/auth/refresh", "{\"refresh_token\": \"" + refreshToken + "\"}").status, 401);
    ::unsetenv ("KAVRODAW_BACKEND_URL");
}
} // namespace kavrodaw::test
