#pragma once

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTiming.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace kavrodaw::test
{
/** Sets (or, with a null value, unsets) an environment variable for its lifetime. */
class ScopedEnvironment final
{
public:
    ScopedEnvironment (const char* nameToUse, const char* value) : name (nameToUse)
    {
        if (const char* old = std::getenv (name))
        {
            hadOld = true;
            oldValue = old;
        }
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (hadOld)
            ::setenv (name, oldValue.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    juce::String oldValue;
    bool hadOld = false;
};

/** Every log line while it lives (lines from other threads come with the message loop). */
class WelcomeLog final
{
public:
    WelcomeLog()
    {
        Logger::setSink ([state = state] (const juce::String& line)
        {
            std::lock_guard<std::mutex> guard (state->lock);
            if (state->open)
                state->lines.add (line);
        });
    }

    ~WelcomeLog()
    {
        Logger::setSink ({});
        std::lock_guard<std::mutex> guard (state->lock);
        state->open = false;
    }

    int countContaining (const juce::String& text) const
    {
        std::lock_guard<std::mutex> guard (state->lock);
        int n = 0;
        for (const auto& line : state->lines)
            n += line.contains (text) ? 1 : 0;
        return n;
    }

private:
    struct State
    {
        std::mutex lock;
        juce::StringArray lines;
        bool open = true;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

/** A private settings folder, the dark theme at UI scale 1, the account
    client reset and pointed at a scripted backend, and fast protocol pauses.
*/
class WelcomeTest : public ::testing::Test
{
protected:
    WelcomeTest() : backendUrl (BackendAuthClient::baseUrlEnvironmentVariable, server.getBaseUrl().toRawUTF8()) {}

    void SetUp() override
    {
        ui::resetTheme();
        ui::setTheme (ui::Theme::createDarkTheme (1.0f));
        cloud::timing::setPauseScaleForTesting (0.01);
        BackendAuthClient::getInstance().resetForTesting();
        pumpFor (20);
    }

    void TearDown() override
    {
        BackendAuthClient::getInstance().resetForTesting();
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
    WelcomeLog log;
};

/** Clicks a button as a user would, through its click handling. */
inline void click (juce::Button& button)
{
    button.triggerClick();
    pumpFor (10);
}
} // namespace kavrodaw::test
