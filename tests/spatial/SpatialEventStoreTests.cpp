#include "spatial/SpatialEventStore.h"

#include <gtest/gtest.h>

namespace kavrodaw::spatial
{
TEST (SpatialEventStore, KeepsTheNewest500AndCallsEveryCallback)
{
    SpatialEventStore store;
    int calls = 0;
    juce::String lastSeenLast;
    const int first = store.addUICallback ([&] (const SpatialEvent&) { ++calls; lastSeenLast = store.getEvents().back().message; });
    const int second = store.addUICallback ({});
    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);

    for (int i = 0; i < 501; ++i)
        store.addEvent ({ SpatialEvent::info, "Test", juce::String (i), juce::Time() });
    ASSERT_EQ (store.getEvents().size(), 500u);
    EXPECT_EQ (store.getEvents().front().message, "1");
    EXPECT_EQ (store.getEvents().back().message, "500");
    EXPECT_EQ (calls, 501);
    EXPECT_EQ (lastSeenLast, "500");

    store.removeUICallback (first);
    store.clear();
    store.addEvent ({});
    EXPECT_EQ (calls, 501);
    EXPECT_EQ (store.getEvents().size(), 1u);
    EXPECT_EQ (store.getEvents().front().type, SpatialEvent::info);
    EXPECT_EQ (store.addUICallback ({}), 2);
}
} // namespace kavrodaw::spatial
