#pragma once

#include "backend/BackendService.h"
#include "backend/RawHttp.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kavrodaw::test
{
/** The activation page, as a browser would use it: cookies kept, Origin sent. */
struct Browser
{
    int port = 0;
    std::string csrf, session;

    RawReply open (const std::string& query = {});
    RawReply submit (const std::map<std::string, std::string>& fields,
                     const std::string& origin = "<same>", bool sendCsrf = true);
};

/** A service on a free port over a fresh data folder, with a clock the test moves. */
class ServiceFixture : public ::testing::Test
{
protected:
    static constexpr int64_t startMs = 1800000000000;

    juce::File dataDir;
    std::atomic<int64_t> clockMs { startMs };
    backend::BackendService service;
    int port = 0;

    void SetUp() override;
    void TearDown() override;

    /** Starts the service; the fixture's SetUp calls it with a plain configuration. */
    void startService (const std::function<void (backend::BackendService::Options&)>& adjust = {});

    void advanceSeconds (int64_t s) { clockMs += s * 1000; }

    RawReply post (const std::string& path, const std::string& json, const std::string& accessToken = {});
    RawReply get (const std::string& path, const std::string& accessToken = {});

    struct Code
    {
        std::string deviceCode, userCode, completeUrl;
    };
    Code requestCode();

    struct Tokens
    {
        std::string access, refresh;
        int expiresIn = 0;
    };
    /** A new account approves a fresh code; the poll that follows gets the tokens. */
    Tokens signIn (const std::string& email, const std::string& password = "correct horse");
};

std::string formEncode (const std::map<std::string, std::string>& fields);
} // namespace kavrodaw::test
