#include "app/AppSettings.h"
#include "app/PortSetting.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw
{
TEST (PortSetting, WholeNumbersInRangeAreTakenAndAnythingElseGivesTheFallback)
{
    test::TempAppData appData;
    EXPECT_EQ (getPortSetting ("somePort", 9877), 9877);  // missing

    const struct { const char* label; juce::var stored; int expected; } cases[] = {
        { "a port", 40000, 40000 },
        { "any free port", 0, 0 },
        { "off", -5, -1 },
        { "the largest", 65535, 65535 },
        { "too large", 70000, 9877 },
        { "a fraction", 1.5, 9877 },
        { "text", "9000", 9877 },
        { "a boolean", true, 9877 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (AppSettings::setValue ("somePort", c.stored));
        EXPECT_EQ (getPortSetting ("somePort", 9877), c.expected);
    }
}
} // namespace kavrodaw
