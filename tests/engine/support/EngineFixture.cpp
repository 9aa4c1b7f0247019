#include "engine/support/EngineFixture.h"

#include "engine/transport/TransportController.h"
#include "model/Bus.h"
#include "model/PluginState.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::test
{
namespace
{
    void registerFakePlugins()
    {
        for (const int samples : { 64, 256, 512 })
            FakePluginFormat::setBehaviour ("delay:" + juce::String (samples), { .latencySamples = samples, .delaysAudio = true });

        FakePluginFormat::setBehaviour ("gain:0.5", { .gain = 0.5f });
        FakePluginFormat::setBehaviour ("thru-synth", { .instrument = true });
    }
} // namespace

EngineFixture::EngineFixture (double sampleRate, int blockSize, int numInputs, std::unique_ptr<MidiPortBackend> midiPorts)
    : plugins (std::make_unique<plugins::PluginManager>()),
      engine (std::move (midiPorts)),
      device (sampleRate, blockSize, numInputs, 2)
{
    registerFakePlugins();
    plugins->addExtraFormat (std::make_unique<FakePluginFormat>());
    for (auto* id : { "delay:64", "delay:256", "delay:512", "gain:0.5", "thru-synth" })
        plugins->addPluginToKnownList (FakePluginFormat::describe (id));

    folder = appData.getRoot().getChildFile ("audio");
    (void) folder.createDirectory();

    engine.setFileManager (&files);
    engine.setProject (&project);
    engine.setPluginManager (plugins.get());
    device.startWith (engine);
}

EngineFixture::~EngineFixture()
{
    engine.audioDeviceStopped();
    engine.setProject (nullptr);
}

model::Track& EngineFixture::addTrack (model::TrackType type, const juce::String& name)
{
    auto* t = project.addTrack (name, type);
    jassert (t != nullptr);
    return *t;
}

model::Bus& EngineFixture::addBus (const juce::String& name)
{
    auto* b = project.addBus (name, model::BusType::submix);
    jassert (b != nullptr);
    return *b;
}

juce::String EngineFixture::writeSamples (const juce::String& name, const std::vector<float>& samples)
{
    const auto file = folder.getChildFile (name + ".wav");
    (void) file.deleteFile();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 32, {}, 0));
    jassert (writer != nullptr);
    stream.release(); // the writer owns the stream now

    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    buffer.copyFrom (0, 0, samples.data(), (int) samples.size());
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset();

    files.loadFile (file);
    return file.getFullPathName();
}

juce::String EngineFixture::writeChannels (const juce::String& name, const std::vector<std::vector<float>>& channels)
{
    const auto file = folder.getChildFile (name + ".wav");
    (void) file.deleteFile();

    juce::AudioBuffer<float> buffer ((int) channels.size(), channels.empty() ? 0 : (int) channels[0].size());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, channels[(size_t) c].data(), buffer.getNumSamples());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    jassert (writer != nullptr);
    stream.release(); // the writer owns the stream now
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset();

    files.loadFile (file);
    return file.getFullPathName();
}

juce::String EngineFixture::writeSine (const juce::String& name, double frequency, double seconds, float amplitude, int channels)
{
    const auto file = folder.getChildFile (name + ".wav");
    (void) file.deleteFile();
    const int length = (int) (seconds * 48000.0);

    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / 48000.0));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, (unsigned int) channels, 32, {}, 0));
    jassert (writer != nullptr);
    stream.release(); // the writer owns the stream now
    writer->writeFromAudioSampleBuffer (buffer, 0, length);
    writer.reset();

    files.loadFile (file);
    return file.getFullPathName();
}

model::Clip& EngineFixture::addAudioClip (model::Track& track, const juce::String& path, double startBeat, double endBeat, float gainDb)
{
    auto clip = std::make_unique<model::Clip> ("Audio", model::ClipType::audio, model::TimeRange { startBeat, 0, endBeat, 0 });
    model::AudioClipData data;
    data.sourceFilePath = path;
    data.gainDb = gainDb;
    clip->setAudioData (data);
    return *track.addClip (std::move (clip));
}

model::Clip& EngineFixture::addMidiClip (model::Track& track, double startBeat, double endBeat)
{
    auto clip = std::make_unique<model::Clip> ("MIDI", model::ClipType::midi, model::TimeRange { startBeat, 0, endBeat, 0 });
    clip->setMidiData (model::MidiClipData());
    return *track.addClip (std::move (clip));
}

std::unique_ptr<model::PluginState> EngineFixture::pluginStateFor (const juce::String& identifier)
{
    const auto d = FakePluginFormat::describe (identifier);
    return std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name, d.pluginFormatName);
}

void EngineFixture::addInsert (model::Track& track, const juce::String& identifier)
{
    auto state = pluginStateFor (identifier);
    state->setSlotIndex (track.getNumPlugins());
    track.addPlugin (std::move (state));
}

void EngineFixture::addBusInsert (model::Bus& bus, const juce::String& identifier)
{
    auto state = pluginStateFor (identifier);
    state->setSlotIndex (bus.getNumPlugins());
    bus.addPlugin (std::move (state));
}

void EngineFixture::rebuild()
{
    engine.rebuildProcessors();
    engine.refreshRenderData();
}

std::vector<std::vector<float>> EngineFixture::render (int totalSamples, int blockSamples)
{
    std::vector<std::vector<float>> out;
    device.runAndRecord (totalSamples, out, blockSamples);
    for (auto& channel : out)
        channel.resize ((size_t) totalSamples);
    return out;
}

float peakOf (const std::vector<float>& samples, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to && i < samples.size(); ++i)
        p = std::max (p, std::abs (samples[i]));
    return p;
}

void play (EngineFixture& f, double fromBeat)
{
    f.engine.getTransportController()->setPosition (fromBeat);
    f.engine.getTransportController()->play();
}
} // namespace kavrodaw::test
