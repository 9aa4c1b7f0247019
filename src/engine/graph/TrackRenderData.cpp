#include "engine/graph/TrackRenderData.h"

#include "engine/files/AudioFileManager.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavrodaw
{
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
