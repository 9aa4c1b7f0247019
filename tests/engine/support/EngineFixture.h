#pragma once

#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "engine/support/FakeAudioIODevice.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"
#include "support/FakePluginFormat.h"
#include "support/TempAppData.h"

#include <memory>
#include <vector>

namespace kavrodaw::test
{
/** A wired engine over a small project, driven block by block through a fake
    device: plug-in manager with the fake format, file cache, project, engine,
    device started. The fake plug-ins known to it:
    - "delay:N": an effect that delays its input by N samples and reports N samples of latency;
    - "gain:G": an effect that multiplies by G;
    - "thru-synth": an instrument that sounds a constant 0.25 on both channels while any note is held.
*/
class EngineFixture
{
public:
    /** midiPorts: the engine's MIDI ports (null: the platform's). */
    explicit EngineFixture (double sampleRate = 48000.0, int blockSize = 512, int numInputs = 2,
                            std::unique_ptr<MidiPortBackend> midiPorts = nullptr);
    ~EngineFixture();

    model::Track& addTrack (model::TrackType type, const juce::String& name = "Track");
    model::Bus& addBus (const juce::String& name = "Bus");

    /** Writes a mono or stereo sine WAV file into the temporary folder and loads it. */
    juce::String writeSine (const juce::String& name, double frequency, double seconds, float amplitude, int channels = 1);

    /** Writes a WAV holding the given samples and loads it. */
    juce::String writeSamples (const juce::String& name, const std::vector<float>& samples);

    /** Writes a 48 kHz WAV with one channel per vector (all of one length) and loads it. */
    juce::String writeChannels (const juce::String& name, const std::vector<std::vector<float>>& channels);

    model::Clip& addAudioClip (model::Track& track, const juce::String& path, double startBeat, double endBeat,
                               float gainDb = 0.0f);
    model::Clip& addMidiClip (model::Track& track, double startBeat, double endBeat);

    /** Adds an insert plug-in of the fake format to a track or bus. */
    void addInsert (model::Track& track, const juce::String& identifier);
    void addBusInsert (model::Bus& bus, const juce::String& identifier);

    /** The plug-in state of a fake plug-in, as a project stores it. */
    static std::unique_ptr<model::PluginState> pluginStateFor (const juce::String& identifier);

    /** Rebuilds the graph and re-copies render data at once. */
    void rebuild();

    /** Runs blocks until totalSamples have been rendered; returns both output channels. */
    std::vector<std::vector<float>> render (int totalSamples, int blockSamples = 0);

    TempAppData appData;
    std::unique_ptr<plugins::PluginManager> plugins;
    AudioFileManager files;
    model::Project project;
    AudioEngine engine;
    FakeAudioIODevice device;

private:
    juce::File folder;
};

/** The largest magnitude among samples from..to-1 (stopping at the end). */
float peakOf (const std::vector<float>& samples, size_t from, size_t to);

/** Moves the transport to the beat and starts it. */
void play (EngineFixture& f, double fromBeat = 0.0);
} // namespace kavrodaw::test
