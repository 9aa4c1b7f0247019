#include "ui/arrangement/ArrangementView.h"

#include "app/OutsideAudio.h"
#include "engine/files/AudioFileManager.h"

namespace kavrodaw::ui
{
void ArrangementView::rebuildClipThumbnails()
{
    // The signature alone is computed first: an unchanged set of clips costs one walk.
    // It ignores the order, so clips moved between tracks leave it unchanged.
    juce::uint64 sum = 0, mixed = 0, count = 0;
    for (const auto& track : project.getTracks())
        if (track != nullptr)
            for (const auto& clip : track->getClips())
                if (clip != nullptr && clip->isAudio() && clip->getAudioData() != nullptr)
                {
                    auto h = (juce::uint64) UuidHash() (clip->getId());
                    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
                    h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
                    h ^= h >> 31;
                    sum += h;
                    mixed ^= h * 0x9e3779b97f4a7c15ull + 0x7f4a7c15ull;
                    ++count;
                }
    const auto signature = sum ^ ((mixed << 29) | (mixed >> 35)) ^ (count * 0xd6e8feb86659fd93ull);

    if (signature == clipThumbnailSignature && ! clipThumbnails.empty())
        return;

    std::map<juce::String, const model::Clip*> current;
    for (const auto& track : project.getTracks())
        if (track != nullptr)
            for (const auto& clip : track->getClips())
                if (clip != nullptr && clip->isAudio() && clip->getAudioData() != nullptr)
                    current.emplace (clip->getId().toString(), clip.get());

    clipThumbnailSignature = signature;
    ++clipThumbnailsGeneration;

    for (const auto& [idText, clip] : current)
    {
        if (clipThumbnails.count (idText) > 0)
            continue;

        const auto& path = clip->getAudioData()->sourceFilePath;
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            continue;
        if (! audioFileManager.isLoaded (path))
            (void) audioFileManager.loadFile (juce::File (path)); // a failed load leaves the clip without waveform

        const auto* buffer = audioFileManager.getCachedBuffer (path);
        const auto* info = audioFileManager.getFileInfo (path);
        if (buffer == nullptr || info == nullptr)
            continue;

        ClipThumbnail entry;
        entry.thumbnail = std::make_unique<juce::AudioThumbnail> (512, OutsideAudio::formats(), thumbnailCache);
        entry.thumbnail->reset (buffer->getNumChannels(), info->sampleRate, buffer->getNumSamples());
        entry.thumbnail->addBlock (0, *buffer, 0, buffer->getNumSamples());
        entry.transientTimes = detectTransients (*buffer, info->sampleRate);
        entry.serial = ++lastClipThumbnailSerial;
        entry.ready = true;
        entry.transientsReady = true;
        clipThumbnails[idText] = std::move (entry);
    }

    for (auto it = clipThumbnails.begin(); it != clipThumbnails.end();)
        it = current.count (it->first) > 0 ? std::next (it) : clipThumbnails.erase (it);
}

void ArrangementView::invalidateClipThumbnail (juce::Uuid clipId)
{
    clipThumbnails.erase (clipId.toString());
    clipThumbnailSignature = 0;
    ++clipThumbnailsGeneration;
}

std::vector<float> ArrangementView::detectTransients (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    std::vector<float> times;
    const auto numSamples = buffer.getNumSamples();
    if (sampleRate <= 0.0 || numSamples == 0)
        return times;

    auto hop = (int) (sampleRate * 0.005);
    if (hop < 2)
        hop = 1;
    const auto window = juce::jmax (hop, (int) (sampleRate * 0.01));
    if (window > numSamples)
        return times;

    float envelope = 0.0f;
    int hold = 0;
    const auto numChannels = buffer.hasBeenCleared() ? 0 : buffer.getNumChannels();

    for (int start = 0; start + window <= numSamples; start += hop)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = juce::jmax (peak, buffer.getMagnitude (ch, start, window));

        if (hold > 0)
        {
            --hold;
        }
        else if (envelope > 0.005f && peak > 2.5f * envelope && peak > 0.02f)
        {
            times.push_back ((float) (start / sampleRate));
            hold = 16;
            if (times.size() >= 500)
                break;
        }

        envelope = peak > envelope ? 0.3f * envelope + 0.7f * peak : 0.97f * envelope + 0.03f * peak;
    }
    return times;
}

juce::Image ArrangementView::buildClipDragImage (const model::Clip& clip)
{
    juce::Image image (juce::Image::ARGB, 200, 52, true);
    juce::Graphics g (image);
    const auto colour = clip.getColor();

    g.setColour (juce::Colour (0xee111118));
    g.fillRoundedRectangle (0.0f, 0.0f, 200.0f, 52.0f, 8.0f);
    g.setColour (colour.withAlpha (0.9f));
    g.fillRoundedRectangle (0.0f, 0.0f, 200.0f, 3.0f, 2.0f);

    const auto it = clipThumbnails.find (clip.getId().toString());
    if (it != clipThumbnails.end() && it->second.ready && it->second.thumbnail != nullptr
        && it->second.thumbnail->getTotalLength() > 0.0)
    {
        g.setColour (colour.withSaturation (1.0f).withBrightness (1.0f).withAlpha (0.75f));
        it->second.thumbnail->drawChannels (g, { 4, 7, 192, 32 }, 0.0, it->second.thumbnail->getTotalLength(), 1.0f);
    }

    if (clip.isAudio())
        if (const auto* audio = clip.getAudioData())
        {
            g.setColour (juce::Colours::white.withAlpha (0.75f));
            g.setFont (juce::Font ("Space Grotesk", 10.0f, juce::Font::bold));
            g.drawText (juce::File (audio->sourceFilePath).getFileNameWithoutExtension(), 5, 38, 190, 12,
                        juce::Justification::centredLeft, true);
        }

    g.setColour (colour.withAlpha (0.5f));
    g.drawRoundedRectangle (0.5f, 0.5f, 199.0f, 51.0f, 8.0f, 1.0f);
    return image;
}
} // namespace kavrodaw::ui
