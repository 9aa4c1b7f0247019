#include "library/clap/ClapZeroShotTagger.h"

#include "app/Logger.h"
#include "library/clap/OnnxClapEmbedder.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::library
{
const std::array<const char*, 98> ClapZeroShotTagger::kLabels {
    "kick drum", "snare drum", "clap", "rim shot", "closed hi-hat", "open hi-hat", "ride cymbal", "crash cymbal", "tom drum",
    "shaker", "tambourine", "cowbell", "conga", "bongo", "808 kick", "808 bass", "drum loop", "breakbeat", "amen break",
    "funky drummer break", "think break", "apache break", "broken beat", "four on the floor drum loop", "techno drum loop",
    "house drum loop", "trap hi-hat roll", "drum and bass break", "jungle break", "lo-fi drum loop", "live drum loop",
    "percussion loop", "tribal percussion", "latin percussion", "shaker loop", "sub bass", "reese bass", "wobble bass",
    "acid bass", "synth bass", "electric bass guitar", "upright bass", "bass loop", "synth lead", "pluck synth", "saw lead",
    "supersaw chord", "arpeggio", "synth chord stab", "rave stab", "trance gate", "synth pad", "ambient pad",
    "atmospheric texture", "drone", "field recording", "white noise sweep", "riser", "downlifter", "impact", "sound effect",
    "vocal one-shot", "vocal chop", "vocal phrase", "spoken word", "rap vocal", "sung vocal", "vocal harmony", "vocal adlib",
    "acoustic guitar", "electric guitar", "piano", "electric piano", "rhodes", "organ", "strings", "brass", "saxophone",
    "flute", "violin", "foley", "glitch", "vinyl crackle", "tape hiss", "techno", "house", "deep house", "drum and bass",
    "jungle", "hip hop", "trap", "lo-fi hip hop", "ambient", "dubstep", "garage", "afrobeat", "reggae", "rock"
};

const std::array<const char*, 4> ClapZeroShotTagger::kPromptTemplates {
    "this is the sound of a {}", "a recording of {}", "a sample of {}", "audio of {}"
};

void ClapZeroShotTagger::normalise (std::vector<float>& v)
{
    double sum = 0.0;
    for (float x : v)
        sum += (double) x * (double) x;
    if (sum > 1e-12)
    {
        const double scale = 1.0 / std::sqrt (sum);
        for (auto& x : v)
            x = (float) (x * scale);
    }
}

bool ClapZeroShotTagger::loadFromDirectory (const juce::File& directory)
{
    auto fresh = std::make_unique<OnnxClapEmbedder>();
    if (! fresh->loadFromDirectory (directory))
    {
        Logger::warning ("ClapZeroShotTagger: OnnxClapEmbedder failed to load from " + directory.getFullPathName());
        return false;
    }
    return install (std::move (fresh));
}

bool ClapZeroShotTagger::useEmbedder (std::unique_ptr<ClapEmbedder> fresh)
{
    if (fresh == nullptr)
        return false;
    return install (std::move (fresh));
}

bool ClapZeroShotTagger::install (std::unique_ptr<ClapEmbedder> fresh)
{
    if (! fresh->isReady())
    {
        Logger::warning ("ClapZeroShotTagger: embedder reports not ready");
        return false;
    }
    {
        const std::lock_guard<std::mutex> sl (mutex);
        embedder = std::move (fresh);
        bankBuilt = false;
        labels.clear();
        labelEmbeddings.clear();
    }
    return ensureBankBuilt();
}

bool ClapZeroShotTagger::isReady() const
{
    const std::lock_guard<std::mutex> sl (mutex);
    return embedder != nullptr && embedder->isReady() && bankBuilt && ! labelEmbeddings.empty();
}

int ClapZeroShotTagger::vocabSize() const
{
    const std::lock_guard<std::mutex> sl (mutex);
    return (int) labels.size();
}

bool ClapZeroShotTagger::ensureBankBuilt() const
{
    const std::lock_guard<std::mutex> sl (mutex);
    if (bankBuilt)
        return true;
    if (embedder == nullptr || ! embedder->isReady())
        return false;

    labels.clear();
    labelEmbeddings.clear();
    labels.reserve (kLabels.size());
    labelEmbeddings.reserve (kLabels.size());
    int kept = 0, skipped = 0;
    for (const char* label : kLabels)
    {
        std::vector<float> sum;
        for (const char* templ : kPromptTemplates)
        {
            const auto prompt = juce::String (templ).replace ("{}", label);
            auto e = embedder->embedText (prompt);
            if (e.empty())
                continue;
            normalise (e);
            if (sum.empty())
                sum.assign (e.size(), 0.0f);
            const auto n = std::min (sum.size(), e.size());
            for (size_t i = 0; i < n; ++i)
                sum[i] += e[i];
        }
        if (sum.empty())
        {
            ++skipped;
            continue;
        }
        normalise (sum);
        labels.emplace_back (label);
        labelEmbeddings.push_back (std::move (sum));
        ++kept;
    }
    bankBuilt = ! labelEmbeddings.empty();
    Logger::info ("ClapZeroShotTagger: label bank built (" + juce::String (kept) + " kept, " + juce::String (skipped) + " skipped)");
    return bankBuilt;
}

std::vector<ClapZeroShotTagger::TagResult> ClapZeroShotTagger::selectTags (std::vector<TagResult> scored, int topK)
{
    std::vector<TagResult> out;
    if (scored.empty())
        return out;
    std::sort (scored.begin(), scored.end(), [] (const TagResult& a, const TagResult& b) { return a.score > b.score; });
    const float top = scored.front().score;
    const float median = scored[scored.size() / 2].score;
    const float floorMedian = median + 0.05f;
    const float floorTop = top - 0.1f;
    for (const auto& t : scored)
    {
        if ((int) out.size() >= topK || t.score < floorMedian || t.score < floorTop)
            break;
        out.push_back (t);
    }
    if (out.empty())
        out.push_back (scored.front());
    return out;
}

std::vector<ClapZeroShotTagger::TagResult> ClapZeroShotTagger::tagAudio (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                                         int topK) const
{
    if (! ensureBankBuilt())
        return {};
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (! (sampleRate > 0.0) || n < 1 || channels < 1)
        return {};

    std::vector<float> mono ((size_t) n, 0.0f);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::add (mono.data(), buffer.getReadPointer (ch), n);
    if (channels > 1)
        juce::FloatVectorOperations::multiply (mono.data(), 1.0f / (float) channels, n);

    std::vector<float> audio;
    {
        const std::lock_guard<std::mutex> sl (mutex);
        if (embedder == nullptr)
            return {};
        audio = embedder->embedAudio (mono.data(), n, sampleRate);
    }
    if (audio.empty())
        return {};
    normalise (audio);

    std::vector<juce::String> bankLabels;
    std::vector<std::vector<float>> bank;
    {
        const std::lock_guard<std::mutex> sl (mutex);
        bankLabels = labels;
        bank = labelEmbeddings;
    }

    std::vector<TagResult> scored;
    scored.reserve (bank.size());
    for (size_t l = 0; l < bank.size(); ++l)
    {
        const auto count = std::min (audio.size(), bank[l].size());
        float dot = 0.0f;
        for (size_t i = 0; i < count; ++i)
            dot += audio[i] * bank[l][i];
        scored.push_back ({ bankLabels[l], dot });
    }
    return selectTags (std::move (scored), topK);
}

juce::String ClapZeroShotTagger::formatTags (const std::vector<TagResult>& tags)
{
    juce::String text;
    for (const auto& t : tags)
    {
        if (text.isNotEmpty())
            text << ", ";
        text << t.label;
    }
    return text;
}
} // namespace kavrodaw::library
