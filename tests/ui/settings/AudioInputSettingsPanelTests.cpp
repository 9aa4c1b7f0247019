#include "ui/settings/AudioInputSettingsPanel.h"

#include "support/TempAppData.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

using namespace kavrodaw;
using namespace kavrodaw::ui;

namespace
{
/** A device that names the inputs it was given and keeps the set it was opened with. */
class NamedDevice final : public juce::AudioIODevice
{
public:
    NamedDevice (const juce::String& name, juce::StringArray inputNames) : juce::AudioIODevice (name, "Test"), names (std::move (inputNames)) {}

    juce::StringArray getOutputChannelNames() override { return { "Out L", "Out R" }; }
    juce::StringArray getInputChannelNames() override { return names; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        if (refuseFourthInput && ins[3])
            return "Input 4 is busy";
        activeIns = ins;
        activeOuts = outs;
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
    juce::BigInteger getActiveInputChannels() const override { return activeIns; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    static inline bool refuseFourthInput = false;

private:
    juce::StringArray names;
    juce::BigInteger activeIns, activeOuts;
    bool opened = false;
};

/** Two devices: "Interface" names four inputs (the third unnamed), "Pair" names two. */
class TestDeviceType final : public juce::AudioIODeviceType
{
public:
    TestDeviceType() : juce::AudioIODeviceType ("Test") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Interface", "Pair" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d == nullptr ? -1 : getDeviceNames (false).indexOf (d->getName()); }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& out, const juce::String&) override
    {
        if (out == "Pair")
            return new NamedDevice (out, { "Mic", "Line" });
        return new NamedDevice ("Interface", { "In 1", "In 2", "", "In 4" });
    }
};

struct PanelFixture : public ::testing::Test
{
    PanelFixture()
    {
        resetTheme();
        devices.addAudioDeviceType (std::make_unique<TestDeviceType>());
        devices.setCurrentAudioDeviceType ("Test", true);
    }

    void open (const juce::String& name, juce::BigInteger inputs)
    {
        auto setup = devices.getAudioDeviceSetup();
        setup.outputDeviceName = setup.inputDeviceName = name;
        setup.inputChannels = inputs;
        setup.useDefaultInputChannels = false;
        setup.outputChannels = 3;
        setup.useDefaultOutputChannels = false;
        ASSERT_TRUE (devices.setAudioDeviceSetup (setup, true).isEmpty());
    }

    static juce::String rows (const AudioInputSettingsPanel& panel)
    {
        juce::StringArray out;
        for (const auto& r : panel.channelRows)
            out.add (r.displayName + (r.toggle->getToggleState() ? "[x]" : "[ ]"));
        return out.joinIntoString ("|");
    }

    kavrodaw::test::TempAppData appData;
    juce::AudioDeviceManager devices;
};

TEST_F (PanelFixture, RowsFollowTheDevicesNamesAndTheActiveSet)
{
    open ("Interface", 0b1001);
    AudioInputSettingsPanel panel (devices);
    EXPECT_EQ (panel.deviceLabel.getText(), "Device: Interface");
    EXPECT_EQ (rows (panel), "In 1[x]|In 2[ ]|Channel 3[ ]|In 4[x]") << "an empty name shows as Channel N";
    EXPECT_EQ (panel.hintLabel.getText(), "Enable the input channels you want available for recording.");

    panel.setSize (400, 300);
    EXPECT_EQ (panel.titleLabel.getBounds(), juce::Rectangle<int> (16, 16, 368, 24));
    EXPECT_EQ (panel.deviceLabel.getBounds(), juce::Rectangle<int> (16, 70, 368, 20));
    EXPECT_EQ (panel.channelRows[1].toggle->getBounds(), juce::Rectangle<int> (16, 126, 368, 26));
}

TEST_F (PanelFixture, EveryClickAppliesTheTickedSet)
{
    open ("Interface", 0b0011);
    AudioInputSettingsPanel panel (devices);
    panel.channelRows[1].toggle->setToggleState (false, juce::dontSendNotification);
    panel.channelRows[3].toggle->setToggleState (true, juce::dontSendNotification);
    panel.applyChannelSelection();
    EXPECT_EQ (devices.getAudioDeviceSetup().inputChannels, juce::BigInteger (0b1001));
    EXPECT_FALSE (devices.getAudioDeviceSetup().useDefaultInputChannels) << "the ticked set is used, not the device's defaults";
    EXPECT_EQ (devices.getCurrentAudioDevice()->getActiveInputChannels(), juce::BigInteger (0b1001)) << "the device reopened with it";
    EXPECT_EQ (devices.getAudioDeviceSetup().outputChannels, juce::BigInteger (3)) << "outputs are kept";

    for (auto& r : panel.channelRows)
        r.toggle->setToggleState (false, juce::dontSendNotification);
    panel.applyChannelSelection();
    EXPECT_TRUE (devices.getAudioDeviceSetup().inputChannels.isZero()) << "unticking every box applies an empty set";
}

TEST_F (PanelFixture, TicksShowWhatTheDeviceOpenedWithAStatusLine)
{
    open ("Interface", 0b0001);
    AudioInputSettingsPanel panel (devices);
    panel.channelRows[1].toggle->setToggleState (true, juce::dontSendNotification);
    panel.applyChannelSelection();
    EXPECT_EQ (panel.statusLabel.getText(), "Active inputs: 2");

    NamedDevice::refuseFourthInput = true;
    panel.channelRows[3].toggle->setToggleState (true, juce::dontSendNotification);
    panel.applyChannelSelection();
    NamedDevice::refuseFourthInput = false;
    EXPECT_EQ (panel.statusLabel.getText(), "Could not apply the inputs: Input 4 is busy");
    EXPECT_EQ (rows (panel), "In 1[ ]|In 2[ ]|Channel 3[ ]|In 4[ ]") << "the device closed: nothing is active";
}

TEST_F (PanelFixture, ADeviceChangeRebuildsTheListAndNoDeviceShowsNoRows)
{
    open ("Interface", 0b0001);
    AudioInputSettingsPanel panel (devices);
    const auto first = panel.computeDeviceSignature();
    EXPECT_NE (first, 0);

    open ("Pair", 0b0011);
    EXPECT_NE (panel.computeDeviceSignature(), first);
    panel.rebuildChannelList();
    EXPECT_EQ (rows (panel), "Mic[x]|Line[x]");
    EXPECT_EQ (panel.deviceLabel.getText(), "Device: Pair");

    devices.closeAudioDevice();
    EXPECT_EQ (panel.computeDeviceSignature(), 0);
    panel.rebuildChannelList();
    EXPECT_TRUE (panel.channelRows.empty());
    EXPECT_EQ (panel.deviceLabel.getText(), "No audio device active");
}
} // namespace
