#include "model/AudioClipData.h"

#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

#include <cmath>

namespace kavrodaw::model
{
namespace
{
ClipFadeType readFadeType (const juce::ValueTree& tree, const juce::Identifier& name, ClipFadeType fallback)
{
    // Unknown curves play as no fade; reading maps them to that.
    const auto v = values::readInt (tree, name, (int) fallback);
    return (v >= 0 && v <= 3) ? (ClipFadeType) v : ClipFadeType::none;
}

double clampUnit (double x) noexcept { return std::clamp (x, 0.0, 1.0); }
} // namespace

double AudioClipData::getPitchRate() const noexcept
{
    return transposeSemitones == 0 ? 1.0 : std::pow (2.0, transposeSemitones / 12.0);
}

double AudioClipData::getSourceSecondsPerSecond() const noexcept
{
    return getEffectiveTimeStretchRatio() * (preservePitch ? 1.0 : getPitchRate());
}

bool AudioClipData::needsPitchKeepingCopy() const noexcept
{
    return preservePitch && std::abs (getPitchKeepingCopyRatio() - 1.0) > 0.0001;
}

float ClipFades::fadeInGain (ClipFadeType type, double x) noexcept
{
    x = clampUnit (x);
    switch (type)
    {
        case ClipFadeType::linear:     return (float) x;
        case ClipFadeType::equalPower: return (float) std::sin (x * juce::MathConstants<double>::halfPi);
        case ClipFadeType::sCurve:     return (float) (x * x * (3.0 - 2.0 * x));
        case ClipFadeType::none:
        default:                       return 1.0f;
    }
}

float ClipFades::fadeOutGain (ClipFadeType type, double y) noexcept
{
    y = clampUnit (y);
    switch (type)
    {
        case ClipFadeType::linear:     return (float) y;
        case ClipFadeType::equalPower: return (float) std::cos ((1.0 - y) * juce::MathConstants<double>::halfPi);
        case ClipFadeType::sCurve:     return (float) (y * y * (3.0 - 2.0 * y));
        case ClipFadeType::none:
        default:                       return 1.0f;
    }
}

bool AudioClipData::hasActiveCrossfade() const noexcept
{
    return ! crossfadeLinkedClipId.isNull() && crossfadeLength > ClipFades::minFadeLengthBeats;
}

juce::ValueTree AudioClipData::toValueTree() const
{
    juce::ValueTree t (ids::AudioClipData);
    t.setProperty (ids::sourceFilePath, sourceFilePath, nullptr);
    t.setProperty (ids::sourceOffset, sourceOffset, nullptr);
    t.setProperty (ids::gainDb, (double) gainDb, nullptr);
    t.setProperty (ids::transposeSemitones, transposeSemitones, nullptr);
    t.setProperty (ids::fadeInLength, fadeInLength, nullptr);
    t.setProperty (ids::fadeOutLength, fadeOutLength, nullptr);
    t.setProperty (ids::fadeInType, (int) fadeInType, nullptr);
    t.setProperty (ids::fadeOutType, (int) fadeOutType, nullptr);
    t.setProperty (ids::timeStretchRatio, timeStretchRatio, nullptr);
    t.setProperty (ids::reversed, reversed, nullptr);
    t.setProperty (ids::sourceFileMissing, sourceFileMissing, nullptr);
    t.setProperty (ids::detectedBpm, (double) detectedBpm, nullptr);
    t.setProperty (ids::firstBeatOffsetSec, (double) firstBeatOffsetSec, nullptr);
    t.setProperty (ids::beatDetectionDisabled, beatDetectionDisabled, nullptr);
    t.setProperty (ids::beatMatchApplied, beatMatchApplied, nullptr);
    t.setProperty (ids::preservePitch, preservePitch, nullptr);
    t.setProperty (ids::detectedKeyRootPc, detectedKeyRootPc, nullptr);
    t.setProperty (ids::detectedKeyScale, detectedKeyScale, nullptr);
    t.setProperty (ids::keyDetectConfidence, (double) keyDetectConfidence, nullptr);
    t.setProperty (ids::crossfadeLinkedClipId, crossfadeLinkedClipId.toString(), nullptr);
    t.setProperty (ids::crossfadeLength, crossfadeLength, nullptr);
    t.setProperty (ids::crossfadeCurveType, (int) crossfadeCurveType, nullptr);
    t.setProperty (ids::crossfadeIsOutgoing, crossfadeIsOutgoing, nullptr);
    return t;
}

AudioClipData AudioClipData::fromValueTree (const juce::ValueTree& t)
{
    AudioClipData d;
    d.sourceFilePath = values::readString (t, ids::sourceFilePath);
    d.sourceOffset = std::max (0.0, values::readDouble (t, ids::sourceOffset, 0.0));
    d.gainDb = ranges::decibels (values::readFloat (t, ids::gainDb, 0.0f));
    d.transposeSemitones = std::clamp (values::readInt (t, ids::transposeSemitones, 0), -48, 48);
    d.fadeInLength = std::max (0.0, values::readDouble (t, ids::fadeInLength, 0.0));
    d.fadeOutLength = std::max (0.0, values::readDouble (t, ids::fadeOutLength, 0.0));
    d.fadeInType = readFadeType (t, ids::fadeInType, ClipFadeType::none);
    d.fadeOutType = readFadeType (t, ids::fadeOutType, ClipFadeType::none);
    d.timeStretchRatio = values::readDouble (t, ids::timeStretchRatio, 1.0);
    d.reversed = values::readBool (t, ids::reversed, false);
    d.sourceFileMissing = values::readBool (t, ids::sourceFileMissing, false);
    d.detectedBpm = std::max (0.0f, values::readFloat (t, ids::detectedBpm, 0.0f));
    d.firstBeatOffsetSec = values::readFloat (t, ids::firstBeatOffsetSec, 0.0f);
    d.beatDetectionDisabled = values::readBool (t, ids::beatDetectionDisabled, false);
    d.beatMatchApplied = values::readBool (t, ids::beatMatchApplied, false);
    d.preservePitch = values::readBool (t, ids::preservePitch, false);
    d.detectedKeyRootPc = std::clamp (values::readInt (t, ids::detectedKeyRootPc, -1), -1, 11);
    d.detectedKeyScale = values::readInt (t, ids::detectedKeyScale, 1);
    d.keyDetectConfidence = ranges::unit (values::readFloat (t, ids::keyDetectConfidence, 0.0f));
    if (t.hasProperty (ids::crossfadeLinkedClipId))
        d.crossfadeLinkedClipId = values::readUuid (t, ids::crossfadeLinkedClipId);
    d.crossfadeLength = std::max (0.0, values::readDouble (t, ids::crossfadeLength, 0.0));
    d.crossfadeCurveType = readFadeType (t, ids::crossfadeCurveType, ClipFadeType::equalPower);
    d.crossfadeIsOutgoing = values::readBool (t, ids::crossfadeIsOutgoing, false);
    return d;
}
} // namespace kavrodaw::model
