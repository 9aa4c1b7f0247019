#pragma once

#include "engine/clips/MidiClipCache.h"
#include "engine/clips/StretchCache.h"
#include "model/AudioClipData.h"
#include "app/InstanceSerial.h"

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

/** One audio clip as playback reads it: a copy of its placement and data, its
    decoded source file (null while the file is not loaded), its linear gain, and the
    stretched copy it plays from when pitch is preserved (null when not needed).
*/
struct AudioClipRender
{
    juce::Uuid clipId;
    double startBeat = 0.0;
    double endBeat = 0.0;
    bool muted = false;
    model::AudioClipData data;
    std::shared_ptr<const AudioFileManager::CachedFile> file;
    float gainLinear = 1.0f;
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

/** One send of a track, by destination bus id (resolved against each block's graph). */
struct SendRender
{
    juce::Uuid busId;
    float gainLinear = 1.0f;
    bool preFader = false;
    bool enabled = true;
};

/** Everything about a track that the audio thread reads besides its atomic mixer
    values: its clips with their data, its sends and its output bus, copied from the
    model on the message thread and published immutable with the track's processor.
*/
struct TrackRenderData
{
    /** Sorted by start beat; audioClipEndBound[i] is the latest end among clips 0..i,
        so a block finds its first clip by binary search.
    */
    std::vector<AudioClipRender> audioClips;
    std::vector<double> audioClipEndBound;
    std::vector<MidiClipRender> midiClips;
    std::vector<SendRender> sends;
    bool hasPreFaderSend = false;

    /** The bus the track feeds; the null id (or a bus not in the graph) means the master mix. */
    juce::Uuid outputBusId;

    /** Tells this data from every other (a copy included), for what playback caches from it. */
    InstanceSerial serial;

    /** Index of the first audio clip that may sound at or after the beat (every
        earlier clip has ended by then). Real-time safe.
    */
    size_t firstAudioClipEndingAfter (double beat) const noexcept
    {
        size_t lo = 0, hi = audioClipEndBound.size();
        while (lo < hi)
        {
            const size_t mid = lo + (hi - lo) / 2;
            if (audioClipEndBound[mid] <= beat)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    const MidiClipRender* findMidiClip (const juce::Uuid& id) const noexcept
    {
        for (const auto& c : midiClips)
            if (c.clipId == id)
                return &c;
        return nullptr;
    }

    /** Builds the render data of a track. Each audio clip carries its loaded file;
        stretched copies are requested for pitch-preserving clips whose file is loaded.
        The previous data lets unchanged MIDI clips keep their caches.
    */
    static std::shared_ptr<const TrackRenderData> build (const model::Track& track,
                                                         AudioFileManager* fileManager,
                                                         StretchCache* stretchCache,
                                                         const TrackRenderData* previous);
};
} // namespace kavrodaw
