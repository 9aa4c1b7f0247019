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

    A clip may meet another end to end at a seam (see TrackRenderData::build): the other's
    index in the render data's clips, and how far this clip's file reaches on either side
    of where it starts reading, let playback overlap the two there.
*/
struct AudioClipRender
{
    static constexpr size_t noSeam = ~(size_t) 0;

    juce::Uuid clipId;
    double startBeat = 0.0;
    double endBeat = 0.0;
    bool muted = false;
    model::AudioClipData data;
    std::shared_ptr<const AudioFileManager::CachedFile> file;
    float gainLinear = 1.0f;
    std::shared_ptr<const StretchCache::Entry> stretch;

    /** The clip that ends where this one starts, and the one that starts where this one
        ends, at a seam (indexes into TrackRenderData::audioClips), or noSeam. */
    size_t seamBefore = noSeam, seamAfter = noSeam;

    /** Seconds of playback the file holds before the clip's source offset, and from it to
        the file's end (at the clip's speed). Forward, the clip can sound from its start
        less the first to its start plus the second; reversed, from its end less the
        second to its end plus the first. */
    double fileSecondsBeforeOffset = 0.0, fileSecondsFromOffset = 0.0;

    /** At a seam: true when another clip of the track (heard or muted) plays the same file
        forward at the same speed on the other side of the joint, ending where this one starts
        (before) or starting where it ends (after). Its file goes on there as one take: the
        part of an earlier take that waits muted under the one heard, or this clip's other
        half. */
    bool takeGoesOnBefore = false, takeGoesOnAfter = false;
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

    /** True when some clip meets another at a seam (a clip may then sound a little
        outside its range). */
    bool hasSeams = false;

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

        Two heard audio clips whose files are loaded meet at a seam where one ends at the
        beat the other starts (within 1e-6 beats), the first fading out there and the
        second fading in, and no crossfade of either lies at that joint: the cut a
        recording makes through an earlier take, or a join made by hand. Whether the fades
        are short enough to be a seam's is for playback to tell, through its tempo.
    */
    static std::shared_ptr<const TrackRenderData> build (const model::Track& track,
                                                         AudioFileManager* fileManager,
                                                         StretchCache* stretchCache,
                                                         const TrackRenderData* previous);
};
} // namespace kavrodaw
