#include "app/NetworkAddress.h"

#include <gtest/gtest.h>

namespace kavrodaw
{
namespace
{
TEST (NetworkAddress, WhoMayReceiveCredentials)
{
    struct Row { const char* url; bool loopback; bool credentials; };
    const Row rows[] = {
        { "https://api.example.test", false, true },
        { "HTTPS://API.example.test:8443/v1?x=1", false, true },
        { "http://api.example.test", false, false },
        { "http://127.0.0.1:47615", true, true },
        { "http://127.8.9.10/x", true, true },
        { "http://LOCALHOST:80", true, true },
        { "http://[::1]:9000/path", true, true },
        { "https://[::1]", true, true },
        { "http://128.0.0.1", false, false },
        { "http://127.0.0.1.evil.test/", false, false },
        { "http://127.0.0.256", false, false },
        { "http://127.0.0.1@evil.test", false, false },
        { "https://user:pw@api.example.test", false, false },
        { "http://evil.test#@127.0.0.1", false, false },
        { "http://evil.test\\@127.0.0.1", false, false },
        { "ftp://127.0.0.1", false, false },
        { "file:///etc/passwd", false, false },
        { "127.0.0.1:47615", false, false },
        { "http://127.0.0.1:notaport", false, false },
        { "", false, false },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (isLoopbackUrl (row.url), row.loopback) << row.url;
        EXPECT_EQ (mayCarryCredentials (row.url), row.credentials) << row.url;
    }
}

TEST (NetworkAddress, HostHeaders)
{
    for (const auto* host : { "127.0.0.1:47615", "127.0.0.1", "localhost:1", "[::1]:80", "[::1]" })
        EXPECT_TRUE (isLoopbackAuthority (host)) << host;
    for (const auto* host : { "", "evil.test", "127.0.0.1.evil.test", "evil.test:127", "user@127.0.0.1", "127.0.0.1/x", "[::2]" })
        EXPECT_FALSE (isLoopbackAuthority (host)) << host;
}

TEST (NetworkAddress, AServiceAcceptsItsOwnOriginAndListedOnesOnly)
{
    const juce::StringArray listed { "http://127.0.0.1:3000/", "https://studio.example.test" };
    for (const auto* origin : { "http://127.0.0.1:47615", "http://localhost:47615", "http://[::1]:47615/", "HTTP://LOCALHOST:47615",
                                "http://127.0.0.1:3000", "https://Studio.Example.test/" })
        EXPECT_TRUE (isOwnOrListedOrigin (origin, 47615, listed)) << origin;
    for (const auto* origin : { "http://localhost:3000", "http://127.0.0.1", "http://127.0.0.1:47616", "https://127.0.0.1:47615",
                                "http://evil.test:47615", "http://user@127.0.0.1:47615", "http://127.0.0.1:47615/page", "null", "",
                                "http://127.0.0.1:3000.evil.test" })
        EXPECT_FALSE (isOwnOrListedOrigin (origin, 47615, listed)) << origin;
    EXPECT_FALSE (isOwnOrListedOrigin ("http://127.0.0.1:0", 0, {})) << "a service not yet listening has no origin";
}

TEST (NetworkAddress, OriginsForLogsCarryNoUserInfoOrPath)
{
    EXPECT_EQ (originOf ("https://user:pw@Api.Example.test:8443/secret?q=1"), "https://api.example.test:8443");
    EXPECT_EQ (originOf ("http://[::1]:9/x"), "http://[::1]:9");
    EXPECT_EQ (chooseBaseUrl ("t", { "  ", "https://b.test " }, "http://127.0.0.1:1"), "https://b.test");
    EXPECT_EQ (chooseBaseUrl ("t", { "http://b.test" }, "http://127.0.0.1:1"), "http://127.0.0.1:1");
    EXPECT_EQ (chooseBaseUrl ("t", {}, "http://127.0.0.1:1"), "http://127.0.0.1:1");
}
} // namespace
} // namespace kavrodaw
