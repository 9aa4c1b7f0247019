#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test binary keeps JUCE's message manager alive for the whole run, so
// async calls, timers and the message-thread checks behave as in the app.
int main (int argc, char** argv)
{
    // Windows made by tests paint in software: no OpenGL contexts on test displays.
    setenv ("KAVRO_OPENGL", "0", 0);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
