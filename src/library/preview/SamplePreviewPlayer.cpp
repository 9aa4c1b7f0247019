#include "library/preview/SamplePreviewPlayer.h"

#include "app/Logger.h"
#include "library/catalogue/SampleFileReading.h"

#include <cmath>

namespace kavrodaw::library
{
static_assert (std::atomic<juce::int64>::is_always_lock_free);
static_assert (std::atomic<float>::is_always_lock_free);

SamplePreviewPlayer::SamplePreviewPlayer (EpochReclaimer& reclaimer)
    : audioData (reclaimer)
{
}

SamplePreviewPlayer::~SamplePreviewPlayer()
{
    clear();
}

double SamplePreviewPlayer::computeStretchRatio (double projectTempo, double sampleTempo, double fileRate, double deviceRate)
{
    const double tempoFactor = (projectTempo > 0.0 && sampleTempo > 0.0) ? projectTempo / sampleTempo : 1.0;
    return (fileRate > 0.0 && deviceRate > 0.0) ? fileRate / deviceRate * tempoFactor : tempoFactor;
}

void SamplePreviewPlayer::publish (std::shared_ptr<const SampleData> next)
{
    audioData.publish (std::move (next));
}

void SamplePreviewPlayer::republish (double newSampleBpm, bool setBpm)
{
    const auto& current = audioData.getShared();
    if (current == nullptr)
        return;
    auto copy = std::make_shared<SampleData> (*current); // shares the audio
    if (setBpm)
        copy->sampleBpm = newSampleBpm;
    copy->speedRatio = computeStretchRatio (projectBpm, copy->sampleBpm, copy->fileSampleRate, deviceSampleRate);
    copy->pitchFactor = std::pow (2.0, (double) pitchSemitones / 12.0);
    publish (std::move (copy));
}

bool SamplePreviewPlayer::loadSample (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    auto decoded = library::SampleFileReading::readPrefix (file, 60.0, 2);
    if (! decoded.ok)
    {
        Logger::warning ("SamplePreviewPlayer: cannot read: " + file.getFullPathName());
        return false;
    }

    auto data = std::make_shared<SampleData>();
    data->fileSampleRate = decoded.sampleRate;
    data->numChannels = decoded.buffer.getNumChannels();
    data->numSamples = decoded.buffer.getNumSamples();
    data->filePath = file.getFullPathName();
    data->audio = std::make_shared<const juce::AudioBuffer<float>> (std::move (decoded.buffer));
    {
        const std::lock_guard<std::mutex> sl (lock);
        data->sampleBpm = 0.0;
        data->speedRatio = computeStretchRatio (projectBpm, 0.0, data->fileSampleRate, deviceSampleRate);
        data->pitchFactor = std::pow (2.0, (double) pitchSemitones / 12.0);
        playing.store (false);
        publish (data);
        loadGeneration.fetch_add (1);
    }

    Logger::info ("SamplePreviewPlayer: loaded " + file.getFileName() + " ("
                  + juce::String ((double) data->numSamples / data->fileSampleRate, 1) + "s)");
    return true;
}

void SamplePreviewPlayer::setProjectParams (double newProjectBpm, double sampleBpm)
{
    const std::lock_guard<std::mutex> sl (lock);
    projectBpm = newProjectBpm;
    republish (sampleBpm, true);
}

void SamplePreviewPlayer::setPitchSemitones (float semitones)
{
    const std::lock_guard<std::mutex> sl (lock);
    pitchSemitones = std::isfinite (semitones) ? juce::jlimit (-48.0f, 48.0f, semitones) : 0.0f;
    republish (0.0, false);
}

void SamplePreviewPlayer::prepareToPlay (double sampleRate, int)
{
    const std::lock_guard<std::mutex> sl (lock);
    deviceSampleRate = sampleRate;
    republish (0.0, false);
}

void SamplePreviewPlayer::play()
{
    if (playPosition.load() < 0)
        playPosition.store (0);
    playing.store (true);
}

void SamplePreviewPlayer::stop()
{
    playing.store (false);
    playPosition.store (0);
}

void SamplePreviewPlayer::pause()
{
    playing.store (false);
}

void SamplePreviewPlayer::releaseResources()
{
    stop();
}

void SamplePreviewPlayer::seekTo (double normalised)
{
    const std::lock_guard<std::mutex> sl (lock);
    const auto& d = audioData.getShared();
    if (d == nullptr)
        return;
    const double step = d->speedRatio * d->pitchFactor;
    if (! (step > 0.0))
        return;
    const double fraction = std::isfinite (normalised) ? juce::jlimit (0.0, 1.0, normalised) : 0.0;
    playPosition.store ((juce::int64) ((double) d->numSamples * fraction / step));
}

void SamplePreviewPlayer::clear()
{
    const std::lock_guard<std::mutex> sl (lock);
    playing.store (false);
    playPosition.store (0);
    publish (nullptr);
    loadGeneration.fetch_add (1);
    projectBpm = 120.0;
}

std::shared_ptr<const SamplePreviewPlayer::SampleData> SamplePreviewPlayer::getCurrentData() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return audioData.getShared();
}

double SamplePreviewPlayer::getPlaybackPositionNormalized() const
{
    const auto d = getCurrentData();
    if (d == nullptr || d->numSamples < 1)
        return 0.0;
    return juce::jlimit (0.0, 1.0, (double) playPosition.load() * d->speedRatio * d->pitchFactor / (double) d->numSamples);
}

double SamplePreviewPlayer::getLoadedDurationSeconds() const
{
    const auto d = getCurrentData();
    return (d != nullptr && d->fileSampleRate > 0.0) ? (double) d->numSamples / d->fileSampleRate : 0.0;
}

double SamplePreviewPlayer::getLoadedSampleBpm() const
{
    const auto d = getCurrentData();
    return d != nullptr ? d->sampleBpm : 0.0;
}

juce::String SamplePreviewPlayer::getLoadedFilePath() const
{
    const auto d = getCurrentData();
    return d != nullptr ? d->filePath : juce::String();
}

void SamplePreviewPlayer::processBlock (juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    const SampleData* d = audioData.get();

    const int generation = loadGeneration.load();
    if (generation != seenGeneration)
    {
        seenGeneration = generation;
        playPosition.store (0);
    }

    if (d == nullptr || ! playing.load() || d->numChannels < 1 || d->numSamples < 1 || d->audio == nullptr)
        return;

    const int blockLength = juce::jmax (0, juce::jmin (numSamples, output.getNumSamples()));
    const juce::int64 position = playPosition.load();
    const double step = d->speedRatio * d->pitchFactor;
    const int rampLength = juce::jmin (d->numSamples, 96);
    const float g = gain.load();
    const auto& src = *d->audio;
    const int outChannels = output.getNumChannels();

    for (int j = 0; j < blockLength; ++j)
    {
        const double s = (double) (position + j) * step;
        if (s < 0.0)
            break;
        const auto i = (juce::int64) s;
        const float frac = (float) (s - (double) i);
        if (i + 1 >= d->numSamples)
        {
            playing.store (false);
            break;
        }
        const float fade = i < rampLength ? (float) i / (float) rampLength : 1.0f;
        for (int l = 0; l < outChannels; ++l)
        {
            const float* in = src.getReadPointer (juce::jmin (l, d->numChannels - 1));
            const float value = in[i] * (1.0f - frac) + in[i + 1] * frac;
            output.getWritePointer (l)[j] += value * g * fade;
        }
    }

    playPosition.store (position + numSamples);
}
} // namespace kavrodaw::library
