#pragma once

#include "engine/clips/MidiClipCache.h"
#include "engine/clips/StretchCache.h"
#include "model/AudioClipData.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace kavrodaw::model
{
class Track;
} // namespace kavrodaw::model

namespace kavrodaw
{
class AudioFileManager;

/** One audio clip as playback reads it: a copy of its placement and data, and the
    stretched copy it plays from when pitch is preserved (null when not needed).
*/
struct AudioClipRender
{
    juce::Uuid clipId;
    double startBeat = 0.0;
    double endBeat = 0.0;
    bool muted = false;
    model::AudioClipData data;
    std::shared_ptr<const StretchCache::Entry> stretch;
};

/** One MIDI clip as playback reads it: its placement and its sorted events. */
struct MidiClipRender
{
    juce::Uuid clipId;
    double startBeat = 0.0;
    double endBeat = 0.0;
    bool muted = false;
    MidiClipCache events;
};

/** One send resolved against the graph's bus list. */
struct SendRender
{
    int busIndex = -1;
    float gainLinear = 1.0f;
    bool preFader = false;
    bool enabled = true;
};

/** Everything about a track that the audio thread reads besides its plain mixer
    values: its clips with their data, its sends and its output bus, copied from the
    model on the message thread and published immutable with the track's processor.
*/
struct TrackRenderData
{
    std::vector<AudioClipRender> audioClips;
    std::vector<MidiClipRender> midiClips;
    std::vector<SendRender> sends;
    bool hasPreFaderSend = false;

    /** Index into the graph's bus list, or −1 for the master mix. */
    int outputBusIndex = -1;

    const MidiClipRender* findMidiClip (const juce::Uuid& id) const noexcept
    {
        for (const auto& c : midiClips)
            if (c.clipId == id)
                return &c;
        return nullptr;
    }

    /** Builds the render data of a track. Sends and the output are resolved against
        busIds; a bus id not in the list feeds nothing (sends) or the master (output).
        Stretched copies are requested for pitch-preserving clips whose file is loaded.
        The previous data lets unchanged MIDI clips keep their caches.
    */
    static std::shared_ptr<const TrackRenderData> build (const model::Track& track,
                                                         const std::vector<juce::Uuid>& busIds,
                                                         AudioFileManager* fileManager,
                                                         StretchCache* stretchCache,
                                                         const TrackRenderData* previous);
};
} // namespace kavrodaw
