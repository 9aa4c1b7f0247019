#include "engine/midi/MidiDeviceManager.h"

#include <gtest/gtest.h>

using namespace kavrodaw;

namespace
{
struct RecordingListener final : public MidiDeviceListener
{
    RecordingListener (std::vector<int>& log, int id) : calls (log), identity (id) {}
    void midiMessageReceived (const juce::MidiMessage&, const juce::String&) override { calls.push_back (identity); }

    std::vector<int>& calls;
    int identity;
};
} // namespace

TEST (MidiDeviceManager, ListenersAreCalledOnceEachInTheOrderAdded)
{
    MidiDeviceManager manager;
    std::vector<int> calls;
    RecordingListener first (calls, 1), second (calls, 2);

    manager.addListener (&first);
    manager.addListener (&second);
    manager.addListener (&first);
    manager.addListener (nullptr);
    EXPECT_EQ (manager.getNumListeners(), 2);

    manager.dispatchToListeners (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), "Keys");
    EXPECT_EQ (calls, std::vector<int> ({ 1, 2 }));

    manager.removeListener (&first);
    EXPECT_FALSE (manager.hasListener (&first));
    manager.dispatchToListeners (juce::MidiMessage::noteOff (1, 60), "Keys");
    EXPECT_EQ (calls, std::vector<int> ({ 1, 2, 2 }));
}
