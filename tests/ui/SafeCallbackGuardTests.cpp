#include "support/MessagePump.h"
#include "ui/SafeCallbackGuard.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace kavrodaw::ui
{
namespace
{
    /** An owner whose late callbacks touch its members: after it is gone they must not run. */
    struct Owner
    {
        int calls = 0;
        juce::String lastText;
        SafeCallbackGuard callbackGuard;

        void postCount() { juce::MessageManager::callAsync (callbackGuard.guard ([this] { ++calls; })); }

        std::function<void (const juce::String&)> textCallback()
        {
            return callbackGuard.guard ([this] (const juce::String& text) { lastText = text; ++calls; });
        }
    };

    TEST (SafeCallbackGuard, AClosureRunsWhileItsOwnerLivesAndDoesNothingAfter)
    {
        auto owner = std::make_unique<Owner>();
        owner->postCount();
        kavrodaw::test::pumpPostedMessages();
        EXPECT_EQ (owner->calls, 1);

        auto callback = owner->textCallback();
        callback ("first");
        EXPECT_EQ (owner->lastText, "first");

        const auto flag = owner->callbackGuard.flag();
        EXPECT_TRUE (*flag);
        owner->postCount();
        owner.reset(); // the posted closure and the callback now point at freed memory
        EXPECT_FALSE (*flag);
        kavrodaw::test::pumpPostedMessages();
        callback ("late"); // under ASan, a write through the dead owner would stop the run here
        EXPECT_EQ (flag.use_count(), 2) << "the closures keep the flag alive, not the owner";
    }
} // namespace
} // namespace kavrodaw::ui
