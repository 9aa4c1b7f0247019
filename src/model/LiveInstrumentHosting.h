#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace kavrodaw::plugins
{
class PluginHost;
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::model
{
class LivePluginSource;
class PluginState;

/** What a track asks of plug-in hosting for its live instrument. The model holds the
    whole live-instrument protocol (model/TrackInstrument.cpp) and reaches the host only
    through this, so the model library links without the hosting code. Plug-in hosting
    implements it and installs it when a plug-in manager is made: every host comes from
    load, which takes a plug-in manager, so a host never exists without it. Without it
    nothing loads.

    processBlock, setTransportInfo and setParameterByIndexRealtime are called on the
    audio thread and neither lock (beyond try-locks) nor allocate; the rest on the
    message thread.
*/
class LiveInstrumentHosting
{
public:
    virtual ~LiveInstrumentHosting() = default;

    /** A new host running the state's plug-in with the state's data restored, or null
        (logged) when the catalogue has no entry for it or it does not load. The state's
        plug-in id becomes the stable id of what loaded.
    */
    virtual std::shared_ptr<plugins::PluginHost> load (plugins::PluginManager& manager, PluginState& state, double sampleRate,
                                              int blockSize) const = 0;

    /** Loaded and not crashed: only then does the track play it or read its state. */
    virtual bool isUsable (const plugins::PluginHost& host) const noexcept = 0;
    /** The stable plug-in id of what the host runs, in the form a stored state keeps. */
    virtual juce::String getStableStateId (const plugins::PluginHost& host) const = 0;
    virtual juce::MemoryBlock getState (const plugins::PluginHost& host) const = 0;
    /** The plug-in's state for the track's stored copy, remembered by the host as the state
        the two agree on. */
    virtual juce::MemoryBlock getStateForStore (plugins::PluginHost& host) const = 0;
    /** Writes the track's stored state into the plug-in unless it is the state the two last
        agreed on (writing it again would cut what the instrument plays, rebuild its open
        editor and undo what was changed in it). True when it wrote. */
    virtual bool restoreStoredState (plugins::PluginHost& host, const juce::MemoryBlock& state) const = 0;
    /** What the track's stored instrument pairs with, so that its reads take the host's live state. */
    virtual std::shared_ptr<LivePluginSource> liveSourceOf (const plugins::PluginHost& host) const = 0;
    virtual bool isBypassed (const plugins::PluginHost& host) const noexcept = 0;
    virtual void setBypass (plugins::PluginHost& host, bool shouldBypass) const noexcept = 0;
    virtual void prepareToPlay (plugins::PluginHost& host, double sampleRate, int blockSize) const = 0;
    virtual int getLatencySamples (const plugins::PluginHost& host) const = 0;

    /** False when the plug-in was busy (being prepared, or taking a state or program it may
        not take beside its processing from a thread that can make it no fresh instance): the
        block and its MIDI never reached it. */
    virtual bool processBlock (plugins::PluginHost& host, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) const noexcept = 0;
    virtual void setTransportInfo (plugins::PluginHost& host, double bpm, double ppqPosition, double timeInSeconds, bool isPlaying,
                                   bool isRecording, int numerator, int denominator) const noexcept = 0;
    virtual void setParameterByIndexRealtime (plugins::PluginHost& host, int index, float value) const noexcept = 0;

    /** The installed hosting, or null. Any thread. */
    static const LiveInstrumentHosting* get() noexcept;

    /** Installs the hosting, which must live as long as the process; installing the
        same one again changes nothing. */
    static void install (const LiveInstrumentHosting& hosting) noexcept;
};
} // namespace kavrodaw::model
