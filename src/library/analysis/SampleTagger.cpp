#include "library/analysis/SampleTagger.h"

#include "app/Logger.h"
#include "library/clap/OnnxClapEmbedder.h"
#include "ort/OrtRuntime.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kavrodaw::library
{
namespace
{
    float up (float x, float a, float w) { return x >= a ? std::min (1.0f, (x - a) / w) : 0.0f; }
    float down (float x, float a, float w) { return x <= a ? std::min (1.0f, (a - x) / w) : 0.0f; }
    float band (float x, float lo, float hi, float w)
    {
        if (x >= lo && x <= hi)
            return 1.0f;
        const float d = x < lo ? lo - x : x - hi;
        return std::max (0.0f, 1.0f - d / w);
    }

    struct Features
    {
        float e0, v, cm, cs, z;
    };

    Features featuresOf (const float* e)
    {
        float sum = 0.0f;
        for (int i = 40; i < 80; ++i)
            sum += e[i];
        return { e[0], sum / 40.0f, e[80], e[81], e[82] };
    }

    float tempoFit (double bpm, double lo, double hi)
    {
        if (! (bpm > 0.0))
            return 0.0f;
        if (bpm >= lo && bpm <= hi)
            return 1.0f;
        const double d = bpm < lo ? lo - bpm : bpm - hi;
        return (float) std::max (0.0, 1.0 - d / 15.0);
    }

    const std::array<const char*, 15> tagNames { "kick", "snare", "hat", "clap", "perc", "bass", "sub", "lead",
                                                 "pad", "chord", "atmo", "fx", "vocal", "loop", "one-shot" };
    const std::array<const char*, 7> genreNames { "house", "techno", "dnb", "hiphop", "trap", "ambient", "pop" };
} // namespace

SampleTagger::SampleTagger() : encoderLock (std::make_unique<juce::CriticalSection>())
{
    Logger::info ("SampleTagger: initialised with heuristic classifier");
}

SampleTagger::~SampleTagger() = default;

juce::String SampleTagger::tagName (int index)
{
    return index >= 0 && index < (int) tagNames.size() ? juce::String (tagNames[(size_t) index]) : juce::String();
}

const std::array<const char*, 15>& SampleTagger::allTagNames()
{
    return tagNames;
}

std::vector<float> SampleTagger::scores (const float* embedding, int count, int durationMs)
{
    if (embedding == nullptr || count < 84)
        return {};
    const auto f = featuresOf (embedding);
    const float s = f.v <= 1.0f ? std::min (1.0f, (1.0f - f.v) * 0.5f) : 0.0f;
    std::vector<float> sc {
        down (f.cm, 2000, 4000) * down (f.z, 0.1f, 0.2f) * up (f.e0, 5, 20),
        band (f.cm, 2000, 6000, 2000) * up (f.z, 0.15f, 0.3f),
        up (f.cm, 8000, 4000) * up (f.z, 0.3f, 0.3f),
        band (f.cm, 3000, 7000, 2000) * up (f.z, 0.2f, 0.3f) * band (f.cs, 500, 3000, 2000),
        band (f.cm, 2000, 6000, 2000) * s,
        down (f.cm, 3000, 4000) * down (f.z, 0.15f, 0.3f) * band (f.v, 0.5f, 3, 2000),
        down (f.cm, 1000, 4000) * down (f.z, 0.05f, 0.1f),
        band (f.cm, 3000, 8000, 2000) * down (f.cs, 1000, 2000),
        down (f.cs, 1500, 2000) * up (f.v, 1.5f, 3),
        band (f.cm, 1000, 5000, 2000) * down (f.cs, 800, 1500),
        up (f.cs, 2000, 3000) * band (f.z, 0.05f, 0.25f, 2000),
        up (f.cs, 3000, 3000),
        band (f.cm, 1000, 4000, 2000) * band (f.z, 0.05f, 0.2f, 2000),
        f.v >= 2.0f ? std::min (1.0f, (f.v - 2.0f) * 0.25f) : 0.0f,
        s,
    };
    enum { kick, snare, hat, clap, perc, bass, sub, lead, pad, chord, atmo, fx, vocal, loop, oneShot };
    if (durationMs > 0)
    {
        if (durationMs <= 500)
        {
            sc[oneShot] = std::max (0.6f, sc[oneShot]);
            sc[loop] *= 0.1f;
            sc[pad] *= 0.2f;
            if (durationMs <= 100)
            {
                sc[lead] *= 0.1f;
                sc[pad] *= 0.05f;
                sc[vocal] *= 0.1f;
            }
        }
        else if (durationMs >= 4000)
        {
            sc[loop] = std::max (0.5f, sc[loop]);
            sc[oneShot] *= 0.1f;
        }
    }
    for (auto& x : sc)
        if (! std::isfinite (x))
            x = 0.0f;
    return sc;
}

juce::String SampleTagger::heuristicTag (const float* embedding, int count, int durationMs) const
{
    const auto sc = scores (embedding, count, durationMs);
    if (sc.empty())
        return {};
    std::vector<int> order ((size_t) sc.size());
    std::iota (order.begin(), order.end(), 0);
    std::stable_sort (order.begin(), order.end(), [&sc] (int a, int b) { return sc[(size_t) a] > sc[(size_t) b]; });
    juce::StringArray taken;
    for (int i = 0; i < 3; ++i)
    {
        if (! (sc[(size_t) order[(size_t) i]] >= minTagScore))
            break;
        taken.add (tagName (order[(size_t) i]));
    }
    return taken.joinIntoString (", ");
}

bool SampleTagger::loadClapModel (const juce::File& modelFile)
{
    if (! ort::OrtRuntime::isAvailable())
    {
        Logger::info ("SampleTagger: ONNX Runtime not available, CLAP disabled");
        return false;
    }
    auto encoder = std::make_unique<OnnxClapEmbedder>();
    if (! encoder->loadAudioEncoder (modelFile))
        return false;
    audioEncoder = std::move (encoder);
    clapLoaded = true;
    return true;
}

std::vector<float> SampleTagger::computeClapEmbedding (const juce::AudioBuffer<float>& buffer, double sampleRate) const
{
    if (! clapLoaded || audioEncoder == nullptr || buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1 || ! (sampleRate > 0.0))
        return {};
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    std::vector<float> mono ((size_t) n, 0.0f);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::add (mono.data(), buffer.getReadPointer (ch), n);
    if (channels > 1)
        juce::FloatVectorOperations::multiply (mono.data(), 1.0f / (float) channels, n);
    // One session serves the run's jobs one at a time.
    const juce::ScopedLock sl (*encoderLock);
    return audioEncoder->runAudioEncoder (mono.data(), n, sampleRate);
}

juce::String GenreTagger::genreName (int index)
{
    return index >= 0 && index < (int) genreNames.size() ? juce::String (genreNames[(size_t) index]) : juce::String();
}

float GenreTagger::scoreHouse (double bpm, float cm, float z, float v)
{
    return tempoFit (bpm, 118, 132) * (cm < 4000 ? 0.8f : 0.3f) * (z < 0.15f ? 0.9f : 0.4f) * (v > 1 ? 0.8f : 0.4f);
}
float GenreTagger::scoreTechno (double bpm, float cm, float z)
{
    return tempoFit (bpm, 128, 150) * (cm > 3000 ? 0.7f : 0.3f) * (z > 0.1f ? 0.7f : 0.3f);
}
float GenreTagger::scoreDnb (double bpm, float z, float cs)
{
    return tempoFit (bpm, 160, 180) * (z > 0.15f ? 0.7f : 0.3f) * (cs > 1500 ? 0.7f : 0.3f);
}
float GenreTagger::scoreHiphop (double bpm, float cm, float v)
{
    return tempoFit (bpm, 80, 100) * (cm < 3500 ? 0.7f : 0.3f) * (v > 0.5f && v < 3 ? 0.7f : 0.3f);
}
float GenreTagger::scoreTrap (double bpm, float cm, float z)
{
    return std::max (tempoFit (bpm, 130, 170), tempoFit (bpm, 65, 85)) * (cm > 2000 ? 0.6f : 0.3f) * (z > 0.15f ? 0.6f : 0.3f);
}
float GenreTagger::scoreAmbient (double bpm, float z, float v, float cs)
{
    const float a = ! (bpm > 0.0) ? 0.8f : (bpm >= 60 && bpm <= 110 ? 0.8f : 0.3f);
    return a * (z < 0.1f ? 0.8f : 0.3f) * (v > 1.5f ? 0.7f : 0.3f) * (cs < 1500 ? 0.7f : 0.3f);
}
float GenreTagger::scorePop (double bpm, float cm, float v)
{
    return tempoFit (bpm, 100, 130) * (cm > 1500 && cm < 6000 ? 0.7f : 0.3f) * (v > 1 && v < 4 ? 0.7f : 0.3f);
}

juce::String GenreTagger::classify (double bpm, const float* embedding, int count)
{
    if (embedding == nullptr || count < 84)
        return {};
    const auto f = featuresOf (embedding);
    const float sc[] = { scoreHouse (bpm, f.cm, f.z, f.v), scoreTechno (bpm, f.cm, f.z), scoreDnb (bpm, f.z, f.cs),
                         scoreHiphop (bpm, f.cm, f.v), scoreTrap (bpm, f.cm, f.z), scoreAmbient (bpm, f.z, f.v, f.cs),
                         scorePop (bpm, f.cm, f.v) };
    int best = 0;
    for (int i = 1; i < 7; ++i)
        if (sc[i] > sc[best])
            best = i;
    return sc[best] < 0.08f || ! std::isfinite (sc[best]) ? juce::String() : genreName (best);
}
} // namespace kavrodaw::library
