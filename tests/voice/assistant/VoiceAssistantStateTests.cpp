#include "voice/VoiceAssistantListener.h"

#include <gtest/gtest.h>

namespace kavrodaw::voice
{
TEST (VoiceAssistantState, LogNamesCoverEveryStateAndOutOfRangeValues)
{
    const std::pair<int, const char*> cases[] = {
        { 0, "Disabled" }, { 1, "Idle" }, { 2, "Listening" }, { 3, "Processing" }, { 4, "Speaking" }, { 5, "Unknown" }, { 99, "Unknown" },
    };
    for (const auto& [value, name] : cases)
        EXPECT_STREQ (getDisplayName ((VoiceAssistantState) value), name) << value;
}
} // namespace kavrodaw::voice
