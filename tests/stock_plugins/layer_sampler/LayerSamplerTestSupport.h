#pragma once

#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace kavrodaw::test::layer
{
using stock::RirUdedovoPlugin;

/** Writes a WAV file of the given frames; fill(channel, frame) gives each sample. */
inline bool writeWav (const juce::File& file, double rate, int channels, int frames,
                      const std::function<float (int, int)>& fill, int bits = 24)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::AudioBuffer<float> buffer (channels, juce::jmax (frames, 1));
    buffer.clear();

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, fill (c, i));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, bits, {}, 0));

    if (writer == nullptr)
        return false;

    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

/** A constant-level (DC) WAV: handy for reading gains straight off the output. */
inline bool writeDc (const juce::File& file, double rate, int frames, float level = 0.5f)
{
    return writeWav (file, rate, 1, frames, [level] (int, int) { return level; });
}

/** A private resources folder for the process's KAVRO_RESOURCES_DIR, removed at the end. */
struct ScopedResources
{
    juce::TemporaryFile folderName;
    juce::File root;
    juce::String previous;

    ScopedResources()
        : root (folderName.getFile())
    {
        root.createDirectory();
        previous = juce::SystemStats::getEnvironmentVariable ("KAVRO_RESOURCES_DIR", {});
        ::setenv ("KAVRO_RESOURCES_DIR", root.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedResources()
    {
        if (previous.isEmpty())
            ::unsetenv ("KAVRO_RESOURCES_DIR");
        else
            ::setenv ("KAVRO_RESOURCES_DIR", previous.toRawUTF8(), 1);

        root.deleteRecursively();
    }

    juce::File rave() const { return root.getChildFile ("samples/rave"); }
};

/** The tiny factory library of the tests: root files, a folder, a sub-folder, and entries to skip. */
inline void writeFixtureLibrary (const juce::File& rave)
{
    auto tone = [] (int, int i) { return 0.25f * (float) std::sin (0.05 * i); };
    writeWav (rave.getChildFile ("b.wav"), 44100.0, 1, 2000, tone);
    writeWav (rave.getChildFile ("A.wav"), 44100.0, 1, 2000, tone);
    writeWav (rave.getChildFile ("KICK.WAV"), 44100.0, 1, 2000, tone);
    writeWav (rave.getChildFile (".hidden.wav"), 44100.0, 1, 2000, tone);
    rave.getChildFile ("notes.txt").replaceWithText ("not audio");
    rave.getChildFile ("song.mp3").replaceWithText ("an mp3 is never a preset");
    writeWav (rave.getChildFile ("Bass/x.wav"), 44100.0, 2, 3000, tone);
    writeWav (rave.getChildFile ("Bass/Sub/y.wav"), 44100.0, 1, 1500, tone);
    writeWav (rave.getChildFile ("Bass/Sub/Deeper/z.wav"), 44100.0, 1, 1500, tone);
    writeWav (rave.getChildFile (".git/q.wav"), 44100.0, 1, 1500, tone);
    writeWav (rave.getChildFile ("Bass/.cache/r.wav"), 44100.0, 1, 1500, tone);
}

/** Looks a parameter up by identifier. */
inline juce::RangedAudioParameter* param (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* q : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (q); r != nullptr && r->getParameterID() == id)
            return r;

    ADD_FAILURE() << "no parameter " << id;
    return nullptr;
}

/** Sets a parameter to a plain (denormalised) value. */
inline void set (juce::AudioProcessor& p, const juce::String& id, float value)
{
    if (auto* r = param (p, id))
        r->setValueNotifyingHost (r->convertTo0to1 (value));
}

inline float get (juce::AudioProcessor& p, const juce::String& id)
{
    auto* r = param (p, id);
    return r != nullptr ? r->convertFrom0to1 (r->getValue()) : 0.0f;
}

/** A prepared processor with a stereo main output and a block buffer. */
struct Rig
{
    std::unique_ptr<RirUdedovoPlugin> plugin = std::make_unique<RirUdedovoPlugin>();
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int blockSize = 512;

    explicit Rig (double rate = 48000.0, int block = 512)
        : blockSize (block)
    {
        prepare (rate, block);
    }

    void prepare (double rate, int block)
    {
        blockSize = block;
        plugin->setRateAndBufferSizeDetails (rate, block);
        plugin->prepareToPlay (rate, block);
        midi.ensureSize (4096);
        buffer.setSize (plugin->getTotalNumOutputChannels(), block, false, false, true);
    }

    /** Enables output bus k (1..8) as stereo and resizes the block buffer. */
    void enableLayerBus (int bus)
    {
        plugin->getBus (false, bus)->enable (true);
        buffer.setSize (plugin->getTotalNumOutputChannels(), blockSize, false, false, true);
    }

    void noteOn (int note, int velocity = 127, int channel = 1, int offset = 0)
    {
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), offset);
    }

    void noteOff (int note, int channel = 1, int offset = 0)
    {
        midi.addEvent (juce::MidiMessage::noteOff (channel, note), offset);
    }

    /** Runs one block of n samples (the prepared size by default). */
    void block (int n = -1)
    {
        if (n < 0)
            n = blockSize;

        buffer.setSize (plugin->getTotalNumOutputChannels(), n, false, false, true);
        plugin->processBlock (buffer, midi);
        midi.clear();
    }

    /** Runs total samples in blocks no longer than the prepared size. */
    void advance (int total)
    {
        for (int done = 0; done < total; done += blockSize)
            block (juce::jmin (blockSize, total - done));
    }

    float sample (int channel, int index) const { return buffer.getSample (channel, index); }
};
} // namespace kavrodaw::test::layer

namespace kavrodaw::test::layer
{
/** A temporary WAV file, deleted at the end of the test. */
struct TempWav
{
    juce::TemporaryFile temp { ".wav" };

    TempWav (double rate, int channels, int frames, const std::function<float (int, int)>& fill, int bits = 24)
    {
        EXPECT_TRUE (writeWav (temp.getFile(), rate, channels, frames, fill, bits));
    }

    juce::File file() const { return temp.getFile(); }
};

/** Layer 0 plays at full level straight away and holds: fastest attack, no decay, full sustain. */
inline void flatEnvelope (juce::AudioProcessor& p, int layer = 0)
{
    set (p, RirUdedovoPlugin::lid (layer, "amp_attack_ms"), 0.5f);
    set (p, RirUdedovoPlugin::lid (layer, "amp_decay_ms"), 0.0f);
    set (p, RirUdedovoPlugin::lid (layer, "amp_sustain_pct"), 100.0f);
}

/** Counts rising zero crossings of channel 0 over the given samples. */
inline int risingZeroCrossings (const std::vector<float>& x)
{
    int count = 0;

    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] <= 0.0f && x[i] > 0.0f)
            ++count;

    return count;
}

inline float rms (const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;

    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];

    return x.size() > from ? (float) std::sqrt (sum / (double) (x.size() - from)) : 0.0f;
}

/** Runs blocks of the given size until total samples have passed; returns channel ch of the output. */
inline std::vector<float> renderChannel (Rig& rig, int total, int blockSize, int ch = 0)
{
    std::vector<float> out;
    out.reserve ((size_t) total);

    for (int done = 0; done < total; done += blockSize)
    {
        const auto n = juce::jmin (blockSize, total - done);
        rig.block (n);

        for (int i = 0; i < n; ++i)
            out.push_back (rig.sample (ch, i));
    }

    return out;
}
} // namespace kavrodaw::test::layer
