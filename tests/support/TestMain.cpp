#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test binary keeps JUCE's message manager alive for the whole run, so
// async calls, timers and the message-thread checks behave as in the app.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
