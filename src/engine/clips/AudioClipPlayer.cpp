#include "engine/clips/AudioClipPlayer.h"
#include "engine/clips/Interpolation.h"

#include "engine/files/AudioFileManager.h"
#include "engine/realtime/RealtimeLog.h"
#include "model/TempoMap.h"

#include <cmath>

namespace kavrodaw
{
namespace
{
    constexpr double halfPi = juce::MathConstants<double>::halfPi;

    float shapeIn (model::ClipFadeType type, double t) noexcept
    {
        switch (type)
        {
            case model::ClipFadeType::linear:     return (float) t;
            case model::ClipFadeType::equalPower: return (float) std::sin (t * halfPi);
            case model::ClipFadeType::sCurve:     return (float) (t * t * (3.0 - 2.0 * t));
            case model::ClipFadeType::none:       break;
        }
        return 1.0f;
    }

    float shapeOut (model::ClipFadeType type, double t) noexcept
    {
        switch (type)
        {
            case model::ClipFadeType::linear:     return (float) t;
            case model::ClipFadeType::equalPower: return (float) std::cos ((1.0 - t) * halfPi);
            case model::ClipFadeType::sCurve:     return (float) (t * t * (3.0 - 2.0 * t));
            case model::ClipFadeType::none:       break;
        }
        return 1.0f;
    }

    bool hasAnyFade (const model::AudioClipData& d) noexcept
    {
        return (d.fadeInType != model::ClipFadeType::none && d.fadeInLength > 1.0e-9)
            || (d.fadeOutType != model::ClipFadeType::none && d.fadeOutLength > 1.0e-9)
            || (d.crossfadeLength > 1.0e-9 && ! d.crossfadeLinkedClipId.isNull());
    }
} // namespace

/** Where one clip falls in the block, worked out once per clip and block. */
struct AudioClipPlayer::ClipSpan
{
    int first = 0, last = 0;          // output samples [first, last) inside the clip
    double secondsIntoClipAtZero = 0; // seconds into the clip at output sample 0
    double clipLengthSeconds = 0;
    double blockStartBeat = 0, beatsPerSample = 0;
    double gain = 1.0;
    bool fades = false;

    /** The clip gain at output sample i, times the fades when the clip has any. */
    float gainAt (int i, const AudioClipRender& clip) const noexcept
    {
        auto g = (float) gain;
        if (fades)
        {
            const double beat = blockStartBeat + i * beatsPerSample;
            g *= computeFadeGain (clip.data, beat - clip.startBeat, clip.endBeat, beat);
        }
        return g;
    }
};

AudioClipPlayer::AudioClipPlayer (model::Track& t, AudioFileManager& files, model::TempoMap& map)
    : track (t), fileManager (files), tempoMap (map)
{
    juce::ignoreUnused (track);
}

void AudioClipPlayer::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
}

void AudioClipPlayer::release()
{
    sampleRate = 0.0;
}

float AudioClipPlayer::computeFadeGain (const model::AudioClipData& d, double intoClip, double clipEnd, double beat) noexcept
{
    float gain = 1.0f;

    if (d.fadeInType != model::ClipFadeType::none && d.fadeInLength > 1.0e-9)
        gain *= shapeIn (d.fadeInType, juce::jlimit (0.0, 1.0, intoClip / d.fadeInLength));

    if (d.fadeOutType != model::ClipFadeType::none && d.fadeOutLength > 1.0e-9)
        gain *= shapeOut (d.fadeOutType, juce::jlimit (0.0, 1.0, (clipEnd - beat) / d.fadeOutLength));

    const double length = d.crossfadeLength;
    if (length > 1.0e-9 && ! d.crossfadeLinkedClipId.isNull())
    {
        if (d.crossfadeIsOutgoing)
        {
            if (beat >= clipEnd - length)
            {
                const double q = 1.0 - juce::jlimit (0.0, 1.0, (beat - (clipEnd - length)) / length);
                gain *= shapeOut (d.crossfadeCurveType, q);
            }
        }
        else if (intoClip < length)
        {
            gain *= shapeIn (d.crossfadeCurveType, juce::jlimit (0.0, 1.0, intoClip / length));
        }
    }

    return gain;
}

void AudioClipPlayer::process (juce::AudioBuffer<float>& buffer, const TrackRenderData& data, double startBeat, int numSamples) noexcept
{
    const TimeMapping mapping { tempoMap.getSnapshotRealtime() };
    process (buffer, data, mapping, startBeat, mapping.advance (startBeat, numSamples, sampleRate), numSamples);
}

void AudioClipPlayer::process (juce::AudioBuffer<float>& buffer, const TrackRenderData& data, const TimeMapping& mapping,
                               double startBeat, double endBeat, int numSamples) noexcept
{
    if (sampleRate <= 0.0 || numSamples <= 0 || buffer.getNumChannels() == 0)
        return;

    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    const double blockStartSeconds = mapping.beatsToSeconds (startBeat);
    const double beatsPerSample = (endBeat - startBeat) / numSamples;

    for (const auto& clip : data.audioClips)
    {
        if (clip.muted || clip.endBeat <= startBeat || clip.startBeat >= endBeat)
            continue;

        const auto& path = clip.data.sourceFilePath;
        const auto* info = fileManager.getFileInfo (path);

        if (info == nullptr || info->sampleRate <= 0.0 || info->buffer.getNumSamples() == 0)
        {
            reportMiss (path, info != nullptr, info != nullptr);
            continue;
        }

        const double clipStartSeconds = mapping.beatsToSeconds (clip.startBeat);
        const double clipEndSeconds = mapping.beatsToSeconds (clip.endBeat);

        ClipSpan span;
        span.first = juce::jlimit (0, numSamples, (int) std::ceil ((clipStartSeconds - blockStartSeconds) * sampleRate - 1.0e-7));
        span.last = juce::jlimit (0, numSamples, (int) std::ceil ((clipEndSeconds - blockStartSeconds) * sampleRate - 1.0e-7));
        span.secondsIntoClipAtZero = blockStartSeconds - clipStartSeconds;
        span.clipLengthSeconds = clipEndSeconds - clipStartSeconds;
        span.blockStartBeat = startBeat;
        span.beatsPerSample = beatsPerSample;
        span.gain = std::pow (10.0, clip.data.gainDb / 20.0);
        span.fades = hasAnyFade (clip.data);

        if (span.first >= span.last)
            continue;

        const double ratio = clip.data.getEffectiveTimeStretchRatio();
        const bool preserve = clip.data.preservePitch && std::abs (ratio - 1.0) > 0.0001;
        const juce::AudioBuffer<float>* stretched = preserve && clip.stretch != nullptr ? clip.stretch->getIfReady() : nullptr;

        if (stretched != nullptr && stretched->getNumSamples() > 0)
            renderStretched (buffer, clip, *stretched, info->sampleRate, span);
        else
            renderVarispeed (buffer, clip, *info, span);
    }
}

void AudioClipPlayer::renderVarispeed (juce::AudioBuffer<float>& buffer, const AudioClipRender& clip,
                                       const AudioFileManager::CachedFile& source, const ClipSpan& span) noexcept
{
    const auto& d = clip.data;
    const double ratio = d.getEffectiveTimeStretchRatio();
    const double pitch = d.transposeSemitones == 0 ? 1.0 : std::pow (2.0, d.transposeSemitones / 12.0);
    const double sourceRate = source.sampleRate;
    const double offset = d.sourceOffset * sourceRate;
    const int sourceLength = source.buffer.getNumSamples();
    const int sourceChannels = source.buffer.getNumChannels();
    const double step = ratio * pitch * sourceRate;
    const double reverseEnd = juce::jmin ((double) sourceLength, offset + span.clipLengthSeconds * ratio * sourceRate) - 1.0;
    const int channels = buffer.getNumChannels();

    for (int i = span.first; i < span.last; ++i)
    {
        const double t = span.secondsIntoClipAtZero + i / sampleRate;
        double position = t * step + offset;
        if (d.reversed)
            position = reverseEnd - (position - offset);

        const auto index = (juce::int64) position;
        if (position < 0.0 || index >= sourceLength)
            continue;

        const float g = span.gainAt (i, clip);

        for (int c = 0; c < channels; ++c)
            buffer.getWritePointer (c)[i] += source.buffer.getSample (juce::jmin (c, sourceChannels - 1), (int) index) * g;
    }
}

void AudioClipPlayer::renderStretched (juce::AudioBuffer<float>& buffer, const AudioClipRender& clip,
                                       const juce::AudioBuffer<float>& stretched, double sourceRate, const ClipSpan& span) noexcept
{
    const auto& d = clip.data;
    const double ratio = d.getEffectiveTimeStretchRatio();
    const double offset = d.sourceOffset * sourceRate / ratio;
    const int length = stretched.getNumSamples();
    const int stretchedChannels = stretched.getNumChannels();
    const double reverseEnd = juce::jmin ((double) length, offset + span.clipLengthSeconds * sourceRate) - 1.0;
    const int channels = buffer.getNumChannels();

    for (int i = span.first; i < span.last; ++i)
    {
        const double t = span.secondsIntoClipAtZero + i / sampleRate;
        double position = t * sourceRate + offset;
        if (d.reversed)
            position = reverseEnd - (position - offset);

        const auto index = (juce::int64) std::floor (position);
        if (index < -1 || index >= length)
            continue;

        const float frac = (float) (position - (double) index);

        const float g = span.gainAt (i, clip);

        const int i0 = (int) juce::jmax<juce::int64> (index - 1, 0);
        const int i1 = (int) juce::jmax<juce::int64> (index, 0);
        const int i2 = (int) juce::jmin<juce::int64> (index + 1, length - 1);
        const int i3 = (int) juce::jmin<juce::int64> (index + 2, length - 1);

        for (int c = 0; c < channels; ++c)
        {
            const float* s = stretched.getReadPointer (juce::jmin (c, stretchedChannels - 1));
            buffer.getWritePointer (c)[i] += catmullRom (s[i0], s[i1], s[i2], s[i3], frac) * g;
        }
    }
}

void AudioClipPlayer::reportMiss (const juce::String& path, bool hasBuffer, bool hasInfo) noexcept
{
    if (missCounter.fetch_add (1) > 2)
        return;

    const char* suffix = hasBuffer ? (hasInfo ? "\" buf=yes info=yes" : "\" buf=yes info=null")
                                   : (hasInfo ? "\" buf=null info=yes" : "\" buf=null info=null");
    RealtimeLog::getInstance().post (RealtimeLog::Level::warning, "AudioClipPlayer: cache miss for \"", path, suffix);
}
} // namespace kavrodaw
