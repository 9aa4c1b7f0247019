#pragma once

#include "app/Logger.h"
#include "cloud/CloudTiming.h"
#include "support/MessagePump.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::test
{
/** Collects every log line while it lives (lines from other threads arrive
    when the message loop runs; one that arrives after the capture ended, in a
    later test's message loop, is dropped). */
class LogCapture final
{
public:
    LogCapture()
    {
        Logger::setSink ([state = state] (const juce::String& line)
        {
            std::lock_guard<std::mutex> guard (state->lock);
            if (state->open)
                state->lines.add (line);
        });
    }

    ~LogCapture()
    {
        Logger::setSink ({});
        std::lock_guard<std::mutex> guard (state->lock);
        state->open = false;
    }

    juce::StringArray getLines() const
    {
        std::lock_guard<std::mutex> guard (state->lock);
        return state->lines;
    }

    bool contains (const juce::String& text) const
    {
        for (const auto& line : getLines())
            if (line.contains (text))
                return true;
        return false;
    }

    int countContaining (const juce::String& text) const
    {
        int n = 0;
        for (const auto& line : getLines())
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

/** Scales the clients' protocol pauses for its lifetime. */
struct ScopedPauseScale
{
    explicit ScopedPauseScale (double scale) { cloud::timing::setPauseScaleForTesting (scale); }
    ~ScopedPauseScale() { cloud::timing::setPauseScaleForTesting (1.0); }
};

/** Hands out given bytes in pieces of given sizes (the last size repeats). */
class PiecewiseInput final : public juce::InputStream
{
public:
    PiecewiseInput (std::string bytesToGive, std::vector<size_t> pieceSizes)
        : bytes (std::move (bytesToGive)), sizes (std::move (pieceSizes)) {}

    juce::int64 getTotalLength() override { return (juce::int64) bytes.size(); }
    bool isExhausted() override { return position >= bytes.size(); }
    juce::int64 getPosition() override { return (juce::int64) position; }
    bool setPosition (juce::int64) override { return false; }

    int read (void* destination, int maxBytes) override
    {
        const auto piece = sizes.empty() ? bytes.size() : sizes[juce::jmin (index, sizes.size() - 1)];
        ++index;
        const auto n = std::min ({ (size_t) maxBytes, piece, bytes.size() - position });
        std::memcpy (destination, bytes.data() + position, n);
        position += n;
        return (int) n;
    }

private:
    std::string bytes;
    std::vector<size_t> sizes;
    size_t position = 0, index = 0;
};
} // namespace kavrodaw::test

#include "app/AppSettings.h"
#include "cloud/BackendAuthClient.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
/** A private settings folder, a scripted backend that KAVRODAW_BACKEND_URL
    points at, a fresh account client state and a log capture. */
class BackendTest : public ::testing::Test
{
protected:
    BackendTest() : backendUrl ("KAVRODAW_BACKEND_URL", server.getBaseUrl().toRawUTF8()) {}

    void SetUp() override { cloud::BackendAuthClient::getInstance().resetForTesting(); }

    void TearDown() override
    {
        cloud::BackendAuthClient::getInstance().resetForTesting();
        pumpFor (20); // posted notifications of this test end here
        cloud::timing::setClockOffsetForTesting (0);
    }

    /** Stores a session whose access token expires in expiresInMs. */
    static void storeSession (juce::int64 expiresInMs, const juce::String& access = "access-1",
                              const juce::String& refresh = "refresh-1")
    {
        AppSettings::setBackendAuth (access, refresh, cloud::timing::nowMs() + expiresInMs);
    }

    TempAppData appData;
    ScriptedHttpServer server;
    ScopedEnvironment backendUrl;
    LogCapture log;
};
} // namespace kavrodaw::test
