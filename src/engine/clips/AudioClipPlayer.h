#pragma once

#include "engine/graph/TrackRenderData.h"
#include "engine/transport/TimeMapping.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace kavrodaw::model
{
class Track;
class TempoMap;
} // namespace kavrodaw::model

namespace kavrodaw
{
class AudioFileManager;

/** Renders the audio clips of one track into its processor's block.

    A clip plays varispeed (read at its stretch ratio and transpose, speed and pitch
    together) or, when it keeps its pitch and its speed differs from its pitch
    (AudioClipData::needsPitchKeepingCopy), from a stretched copy read at the
    transposition's rate; until that copy is ready the clip plays varispeed at its
    stretch ratio.

    Sample exactness: output samples are placed on the clip's own sample grid. The
    first output sample at or nearest after a clip's start is the clip's sample 0,
    and every read position is worked out from that integer count (position = base +
    count × step), never from a time in seconds, so a span that reads at the source's
    own rate copies the source sample for sample across blocks, clip boundaries,
    loop wraps and tempo changes. Such spans are a vector copy with gain; other spans
    (rate conversion, transpose, stretched copies at fractional positions) use 4-point
    Catmull-Rom interpolation.

    Every sample is placed through the block's tempo mapping: the time into a clip
    is the time since the clip's start, so clips stay in step with MIDI and the
    transport across tempo changes.

    At a seam of the render data (one clip ending where the next starts, both fading
    there) whose two fades are each seamFadeLimitSeconds or shorter, the fades are there
    only against a click: rather than both falling silent at the joint, the two clips
    overlap. Over a window as long as the shorter fade, the earlier clip plays on past its
    end into its own file and the later one begins before its start, with complementary
    (equal-gain) S-curves that sum to one, so that a sustained sound recorded twice keeps
    its level across the cut. The window is centred on the joint where both files serve
    and moves to the side whose file does where only one does. A file serves where its
    take goes on across the joint (a clip of the same file, such as the part of an earlier
    take that waits muted under a new one, plays on from there); where neither take does,
    each file's audio beyond its clip serves. Where the files reach less than half the
    window, or the other clip is muted, each clip's own fade plays as it is. Clip ranges,
    and so everything that reads them, are unchanged.

    The clips, sorted by start, and their decoded files come from the track's published
    render data; the player never opens files, allocates or locks on the audio thread.
    Missing sources are counted and reported (three times at most per player) through
    the real-time log.
*/
class AudioClipPlayer final
{
public:
    AudioClipPlayer (model::Track& track, AudioFileManager& fileManager, model::TempoMap& tempoMap);

    void prepare (double sampleRate, int blockSize);
    void release();

    /** Audio thread: adds every audible clip of the render data over the block that
        starts at startBeat and ends at endBeat (numSamples samples later through the
        mapping). The buffer is not cleared first.
    */
    void process (juce::AudioBuffer<float>& buffer, const TrackRenderData& data, const TimeMapping& mapping,
                  double startBeat, double endBeat, int numSamples) noexcept;

    /** Audio thread: the same, with the tempo map's current snapshot and the end beat
        numSamples later.
    */
    void process (juce::AudioBuffer<float>& buffer, const TrackRenderData& data, double startBeat, int numSamples) noexcept;

    /** One stretch of a block that plays a clip's samples as they are: at the source's own
        rate, forward, from inside the source, without fades, at one gain.
    */
    struct CopySpan
    {
        int from, to;                      // output samples [from, to)
        const float* channels[2];          // the source samples output sample from plays
        float gain;
    };

    /** The copies a block is made of, in order and never overlapping; silence between them.
        Only the first count spans are set: a plan is made for every block of every track,
        and the rest are not cleared for it.
    */
    struct CopyPlan
    {
        static constexpr int maxSpans = 8;
        std::array<CopySpan, maxSpans> spans;
        int count = 0;
    };

    /** Audio thread: when every clip that sounds in the block plays as a straight copy and no
        two overlap, fills the plan and returns true: what process() would add is then each
        span's source samples times its gain. Otherwise returns false (the plan means nothing)
        and the block's clips need process().
    */
    bool planCopies (const TrackRenderData& data, const TimeMapping& mapping, double startBeat, double endBeat,
                     int numSamples, CopyPlan& plan) const noexcept;

    /** Stretches one channel to outputLength samples without changing its pitch
        (waveform-similarity overlap-add); inputs too short for that are resampled.
        Allocates; never call it on the audio thread.
    */
    static void wsolaTimeStretch (const float* input, int inputLength, float* output, int outputLength, double sampleRate);

    /** Fades at a seam this long or shorter (each side) make the two clips overlap there. */
    static constexpr double seamFadeLimitSeconds = 0.02;

    /** Gain of fade-in, fade-out and crossfade at beat b, d beats into a clip ending at clipEnd. */
    static float computeFadeGain (const model::AudioClipData& data, double beatsIntoClip, double clipEndBeat, double beat) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getMissCount() const noexcept { return missCounter.load(); }

private:
    struct ClipSpan;
    struct Read;

    /** What a clip's placement and data say, through one tempo map at one rate, for as long as
        neither changes: where it starts and ends in seconds, and whether it plays as a straight
        copy from which source sample (audio thread). */
    struct ClipFacts
    {
        /** Where a seam's overlap lies (empty when the clip plays its own fade there). */
        struct Window
        {
            double fromBeat = 0.0, toBeat = 0.0, fromSeconds = 0.0, toSeconds = 0.0;
            [[nodiscard]] bool isOpen() const noexcept { return toBeat > fromBeat; }
        };

        size_t clip = ~(size_t) 0;
        double startSeconds = 0.0, endSeconds = 0.0;
        double soundStartSeconds = 0.0, soundEndSeconds = 0.0; // the range, widened into seam windows
        Window seamIn, seamOut;
        bool fades = false;
        enum class Copy : std::uint8_t { unknown, straight, other } copy = Copy::unknown;
        juce::int64 base = 0;
    };

    /** The facts of two clips, by their index's parity (a block that crosses from one clip into
        the next needs both), and the render data, tempo map and rate they were found through. */
    struct FactsCache
    {
        std::uint64_t dataSerial = 0, tempoSerial = 0;
        double rate = 0.0;
        std::array<ClipFacts, 2> clips;
    };

    ClipFacts& factsOf (const TrackRenderData&, const TimeMapping&, size_t index, const AudioClipRender&) const noexcept;
    static ClipFacts::Window seamWindow (const AudioClipRender& left, const AudioClipRender& right, const TimeMapping&) noexcept;

    template <typename Visit>
    bool forEachSoundingClip (const TrackRenderData&, const TimeMapping&, double startBeat, double endBeat, int numSamples,
                              Visit&& visit) const noexcept;
    Read varispeedRead (const AudioClipRender&, const AudioFileManager::CachedFile&, const ClipSpan&) const noexcept;
    static bool copyRange (const Read&, const ClipSpan&, int& from, int& to) noexcept;
    void renderStretched (juce::AudioBuffer<float>&, const AudioClipRender&, const juce::AudioBuffer<float>&, double copyRatio,
                          double sourceRate, const ClipSpan&) noexcept;
    static void renderRead (juce::AudioBuffer<float>&, const AudioClipRender&, const ClipSpan&, const Read&) noexcept;
    static void renderInterpolated (juce::AudioBuffer<float>&, const AudioClipRender&, const ClipSpan&, const Read&, int from, int to) noexcept;
    static void renderCopy (juce::AudioBuffer<float>&, const AudioClipRender&, const ClipSpan&, const Read&, int from, int to) noexcept;
    void reportMiss (const juce::String& path, bool hasBuffer, bool hasInfo) noexcept;

    model::Track& track;
    AudioFileManager& fileManager;
    model::TempoMap& tempoMap;
    double sampleRate = 0.0;
    std::atomic<int> missCounter { 0 };
    mutable FactsCache factsCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioClipPlayer)
};
} // namespace kavrodaw
