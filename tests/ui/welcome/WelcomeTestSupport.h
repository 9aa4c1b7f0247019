#pragma once

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/CloudTiming.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::test
{
/** A private settings folder, the dark theme at UI scale 1, the account
    client reset and pointed at a scripted backend, and fast protocol pauses.
*/
class WelcomeTest : public ::testing::Test
{
protected:
    WelcomeTest() : backendUrl (cloud::BackendAuthClient::baseUrlEnvironmentVariable, server.getBaseUrl().toRawUTF8()) {}

    void SetUp() override
    {
        ui::resetTheme();
        ui::setTheme (ui::Theme::createDarkTheme (1.0f));
        cloud::timing::setPauseScaleForTesting (0.01);
        cloud::BackendAuthClient::getInstance().resetForTesting();
        pumpFor (20);
    }

    void TearDown() override
    {
        cloud::BackendAuthClient::getInstance().resetForTesting();
        pumpFor (20); // notifications this test posted end here
        cloud::timing::setPauseScaleForTesting (1.0);
        ui::resetTheme();
    }

    static void storeSession (juce::int64 expiresInMs = 3600000)
    {
        AppSettings::setBackendAuth ("access-1", "refresh-1", cloud::timing::nowMs() + expiresInMs);
    }

    TempAppData appData;
    ScriptedHttpServer server;
    ScopedEnvironment backendUrl;
    LogCapture log;
};

/** Clicks a button as a user would, through its click handling. */
inline void click (juce::Button& button)
{
    button.triggerClick();
    pumpFor (10);
}
} // namespace kavrodaw::test
