#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kavrodaw::model
{
/** Curve of a fade-in, a fade-out or a crossfade; stored as its number. */
enum class ClipFadeType : int
{
    none = 0,
    linear = 1,
    equalPower = 2,
    sCurve = 3
};

/** Fade gain helpers shared by the model and playback. */
struct ClipFades
{
    /** Lengths at or below this are no fade. */
    static constexpr double minFadeLengthBeats = 1.0e-9;

    /** Gain of a fade-in at x (position since the start / fade length, clamped to 0..1). */
    [[nodiscard]] static float fadeInGain (ClipFadeType type, double x) noexcept;

    /** Gain of a fade-out at y (distance to the end / fade length, clamped to 0..1). */
    [[nodiscard]] static float fadeOutGain (ClipFadeType type, double y) noexcept;
};

/** The audio content of a clip: the source file and its playback settings.

    Every field's name is its property name in the "AudioClipData" element.
    Reading brings numbers into range: fades not negative, fade types 0 to 3,
    pitch class -1 to 11, finite values throughout.
*/
struct AudioClipData
{
    juce::String sourceFilePath;
    double sourceOffset = 0.0;
    float gainDb = 0.0f;
    int transposeSemitones = 0;
    double fadeInLength = 0.0;
    double fadeOutLength = 0.0;
    ClipFadeType fadeInType = ClipFadeType::none;
    ClipFadeType fadeOutType = ClipFadeType::none;
    double timeStretchRatio = 1.0;
    bool reversed = false;
    bool sourceFileMissing = false;
    float detectedBpm = 0.0f;
    float firstBeatOffsetSec = 0.0f;
    bool beatDetectionDisabled = false;
    bool beatMatchApplied = false;
    bool preservePitch = false;
    int detectedKeyRootPc = -1;
    int detectedKeyScale = 1;
    float keyDetectConfidence = 0.0f;
    juce::Uuid crossfadeLinkedClipId = juce::Uuid::null();
    double crossfadeLength = 0.0;
    ClipFadeType crossfadeCurveType = ClipFadeType::equalPower;
    bool crossfadeIsOutgoing = false;

    /** The stretch ratio playback uses: 1.0 where the stored one is 1e-9 or less. */
    [[nodiscard]] double getEffectiveTimeStretchRatio() const noexcept { return timeStretchRatio > 1.0e-9 ? timeStretchRatio : 1.0; }

    /** The rate the transposition raises the pitch by: 2^(semitones / 12). */
    [[nodiscard]] double getPitchRate() const noexcept;

    /** Seconds of the file one second of the clip plays. Keeping the pitch, the
        stretch ratio alone sets the speed; otherwise the clip is resampled and the
        transposition speeds it up too: ratio × 2^(semitones / 12). Playback, the
        waveform and every cut (split, trim) go by this rate.
    */
    [[nodiscard]] double getSourceSecondsPerSecond() const noexcept;

    /** True when the clip can only play from a pitch-keeping copy: the pitch is kept
        and the speed differs from the pitch rate (where they agree, resampling at that
        rate gives both at once).
    */
    [[nodiscard]] bool needsPitchKeepingCopy() const noexcept;

    /** The time ratio of that copy: the stretch ratio ÷ the pitch rate. The copy is
        then read at the pitch rate, which gives the stretch ratio's speed and the
        transposition's pitch.
    */
    [[nodiscard]] double getPitchKeepingCopyRatio() const noexcept { return getEffectiveTimeStretchRatio() / getPitchRate(); }

    /** True while the crossfade link is set and the crossfade length exceeds 1e-9 beats. */
    [[nodiscard]] bool hasActiveCrossfade() const noexcept;

    bool operator== (const AudioClipData&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static AudioClipData fromValueTree (const juce::ValueTree& tree);
};
} // namespace kavrodaw::model
