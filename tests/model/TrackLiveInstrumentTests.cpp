// The track's live-instrument calls, in the model's own test binary: the model holds
// them whole and links without plug-in hosting, which is not installed here.

#include "model/LiveInstrumentHosting.h"
#include "model/Track.h"

#include <gtest/gtest.h>

namespace kavrodaw::model
{
TEST (TrackLiveInstrument, WithoutALiveInstrumentEveryCallIsSafeAndTheStoredStateStays)
{
    ASSERT_EQ (LiveInstrumentHosting::get(), nullptr) << "no hosting in the model's own binary";

    Track track ("Keys", TrackType::instrument);
    track.setInstrumentPlugin (std::make_unique<PluginState> ("synth", "Synth", "Fake"));
    const juce::MemoryBlock stored ("stored", 6);
    track.getInstrumentPlugin()->setState (stored);

    EXPECT_FALSE (track.isInstrumentHostLoaded());
    EXPECT_EQ (track.getInstrumentHost(), nullptr);
    EXPECT_EQ (track.getInstrumentHostLatencySamples(), 0);
    EXPECT_FALSE (track.ifInstrumentHostLoaded ([] (plugins::PluginHost&) { ADD_FAILURE() << "called without a host"; }));
    EXPECT_FALSE (track.modifyLoadedInstrumentState ([] (const juce::MemoryBlock&, juce::MemoryBlock& out)
    {
        out = juce::MemoryBlock ("changed", 7);
        return true;
    }));

    // Audio-thread calls: a block with MIDI is left as it was, nothing is held back.
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 3);
    track.updateInstrumentTransportInfo (120.0, 0.0, 0.0, true, false);
    track.setInstrumentParameterByIndexRealtime (0, 0.5f);
    EXPECT_FALSE (track.processInstrumentPluginBlock (buffer, midi));
    EXPECT_EQ (buffer.getMagnitude (0, 32), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ (track.getDroppedInstrumentMidiEvents(), 0);

    track.prepareInstrumentPlugin (48000.0, 256);
    track.copyInstrumentHostStateToPluginStateIfLoaded();
    track.unloadInstrumentPlugin();
    ASSERT_NE (track.getInstrumentPlugin(), nullptr);
    EXPECT_EQ (track.getInstrumentPlugin()->getState(), stored);
}
} // namespace kavrodaw::model
