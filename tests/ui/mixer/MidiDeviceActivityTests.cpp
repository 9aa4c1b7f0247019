#include "ui/mixer/MidiDeviceActivity.h"

#include <gtest/gtest.h>

using namespace kavrodaw;

TEST (MidiDeviceActivity, TheBarReadsEachManagerFlagOnce)
{
    MidiDeviceManager manager;
    ui::MidiDeviceActivity activity (manager);
    EXPECT_FALSE (activity.hasRecentInput());

    manager.injectMidiMessage ("any", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    manager.sendTransportStart();
    EXPECT_TRUE (activity.hasRecentInput());
    EXPECT_FALSE (activity.hasRecentInput());
    EXPECT_TRUE (activity.hasRecentOutput());
    EXPECT_FALSE (activity.hasRecentOutput());
}
