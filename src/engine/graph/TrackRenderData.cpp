#include "engine/graph/TrackRenderData.h"

#include "engine/files/AudioFileManager.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace kavrodaw
{
namespace
{
    bool playable (const AudioClipRender& clip)
    {
        return ! clip.muted && clip.endBeat > clip.startBeat && clip.file != nullptr && clip.file->sampleRate > 0.0
            && clip.file->buffer.getNumSamples() > 0 && clip.file->buffer.getNumChannels() > 0;
    }

    bool fadesOut (const AudioClipRender& clip)
    {
        const auto& d = clip.data;
        return d.fadeOutType != model::ClipFadeType::none && d.fadeOutLength > model::ClipFades::minFadeLengthBeats
            && ! (d.hasActiveCrossfade() && d.crossfadeIsOutgoing);
    }

    bool fadesIn (const AudioClipRender& clip)
    {
        const auto& d = clip.data;
        return d.fadeInType != model::ClipFadeType::none && d.fadeInLength > model::ClipFades::minFadeLengthBeats
            && ! (d.hasActiveCrossfade() && ! d.crossfadeIsOutgoing);
    }

    /** Finds the seams of clips sorted by start, and how far each clip's file reaches. */
    void pairSeams (TrackRenderData& data)
    {
        constexpr double joint = 1.0e-6; // beats
        auto& clips = data.audioClips;
        for (auto& clip : clips)
        {
            if (clip.file == nullptr || clip.file->sampleRate <= 0.0)
                continue;
            const double speed = clip.data.getSourceSecondsPerSecond();
            const double fileSeconds = (double) clip.file->buffer.getNumSamples() / clip.file->sampleRate;
            clip.fileSecondsBeforeOffset = juce::jmax (0.0, clip.data.sourceOffset) / speed;
            clip.fileSecondsFromOffset = juce::jmax (0.0, fileSeconds - clip.data.sourceOffset) / speed;
        }

        for (size_t i = 0; i < clips.size(); ++i)
        {
            auto& left = clips[i];
            if (! playable (left) || ! fadesOut (left))
                continue;
            const auto first = std::lower_bound (clips.begin(), clips.end(), left.endBeat - joint,
                                                 [] (const AudioClipRender& c, double beat) { return c.startBeat < beat; });
            for (auto it = first; it != clips.end() && it->startBeat <= left.endBeat + joint; ++it)
            {
                auto& right = *it;
                const auto j = (size_t) std::distance (clips.begin(), it);
                if (j == i || right.seamBefore != AudioClipRender::noSeam || ! playable (right) || ! fadesIn (right))
                    continue;
                left.seamAfter = j;
                right.seamBefore = i;
                data.hasSeams = true;
                break;
            }
        }

        // Where a take goes on across a seam in its file.
        const auto onePlaying = [] (const AudioClipRender& a, const AudioClipRender& b)
        {
            return a.file == b.file && ! a.data.reversed && ! b.data.reversed
                && a.data.getSourceSecondsPerSecond() == b.data.getSourceSecondsPerSecond();
        };
        for (size_t i = 0; i < clips.size(); ++i)
        {
            auto& clip = clips[i];
            if (clip.seamBefore == AudioClipRender::noSeam && clip.seamAfter == AudioClipRender::noSeam)
                continue;
            for (size_t j = 0; j < clips.size(); ++j)
            {
                if (j == i || ! onePlaying (clip, clips[j]))
                    continue;
                if (clip.seamBefore != AudioClipRender::noSeam && std::abs (clips[j].endBeat - clip.startBeat) <= joint)
                    clip.takeGoesOnBefore = true;
                if (clip.seamAfter != AudioClipRender::noSeam && std::abs (clips[j].startBeat - clip.endBeat) <= joint)
                    clip.takeGoesOnAfter = true;
            }
        }
    }
} // namespace

std::shared_ptr<const TrackRenderData> TrackRenderData::build (const model::Track& track, AudioFileManager* fileManager, StretchCache* stretchCache,
                                                               const TrackRenderData* previous)
{
    auto data = std::make_shared<TrackRenderData>();

    for (const auto& clipPtr : track.getClips())
    {
        if (clipPtr == nullptr)
            continue;

        const auto& clip = *clipPtr;
        const auto& range = clip.getRange();

        if (const auto* audio = clip.getAudioData(); audio != nullptr && clip.isAudio())
        {
            AudioClipRender render;
            render.clipId = clip.getId();
            render.startBeat = range.startBeat;
            render.endBeat = range.endBeat;
            render.muted = clip.isMuted();
            render.data = *audio;
            render.gainLinear = (float) std::pow (10.0, audio->gainDb / 20.0);
            if (fileManager != nullptr)
                render.file = fileManager->getSharedFile (audio->sourceFilePath);

            // The copy's time ratio holds both the stretch and the transposition.
            if (audio->needsPitchKeepingCopy() && render.file != nullptr && stretchCache != nullptr)
                render.stretch = stretchCache->request (render.file, audio->getPitchKeepingCopyRatio());

            data->audioClips.push_back (std::move (render));
        }
        else if (const auto* midi = clip.getMidiData(); midi != nullptr && clip.isMidi())
        {
            MidiClipRender render;
            render.clipId = clip.getId();
            render.startBeat = range.startBeat;
            render.endBeat = range.endBeat;
            render.muted = clip.isMuted();

            // An unchanged clip keeps its sorted events instead of sorting them again.
            const auto* old = previous != nullptr ? previous->findMidiClip (render.clipId) : nullptr;
            if (old != nullptr && std::abs ((old->endBeat - old->startBeat) - (render.endBeat - render.startBeat)) < 1.0e-12)
                render.events = old->events;

            render.events.rebuildIfNeeded (*midi, range.endBeat - range.startBeat);
            data->midiClips.push_back (std::move (render));
        }
    }

    // A muted clip sounds nothing: a clip linked to it by a crossfade plays on at its own
    // level instead of fading into silence (in a stack of takes the one heard plays whole).
    for (auto& clip : data->audioClips)
        if (clip.data.crossfadeLength > 0.0 && ! clip.data.crossfadeLinkedClipId.isNull())
            if (const auto* partner = track.getClip (clip.data.crossfadeLinkedClipId); partner != nullptr && partner->isMuted())
                clip.data.crossfadeLength = 0.0;

    std::stable_sort (data->audioClips.begin(), data->audioClips.end(),
                      [] (const AudioClipRender& a, const AudioClipRender& b) { return a.startBeat < b.startBeat; });
    data->audioClipEndBound.reserve (data->audioClips.size());
    double latestEnd = -std::numeric_limits<double>::infinity();
    for (const auto& clip : data->audioClips)
    {
        latestEnd = std::max (latestEnd, clip.endBeat);
        data->audioClipEndBound.push_back (latestEnd);
    }

    pairSeams (*data);

    for (const auto& send : track.getRouting().getAllSends())
    {
        SendRender s;
        s.busId = send.destinationBusId;
        s.gainLinear = send.gainLinear;
        s.preFader = send.preFader;
        s.enabled = send.enabled;
        data->sends.push_back (s);
        data->hasPreFaderSend = data->hasPreFaderSend || (s.enabled && s.preFader);
    }

    data->outputBusId = track.getRouting().getOutputBusId();
    return data;
}
} // namespace kavrodaw
