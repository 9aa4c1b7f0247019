#pragma once

#include "transcription/TranscriptionTypes.h"

#include <utility>

namespace kavrodaw::transcription
{
struct PostProcessConfig
{
    InstrumentType instrumentType = InstrumentType::Unknown;
    float minNoteDuration = 0.02f;
    float minVelocity = 0.05f;
    float mergeTolerance = 0.01f;
    float minGap = 0.005f;
    bool velocityNormalization = true;
    float velocityMin = 0.15f;
    float velocityMax = 1.0f;
    bool quantization = false;
    double quantizeGrid = 0.0625;
    float quantizeStrength = 0.8f;
    double bpm = 120.0;
    bool keyDetection = true;
    bool keyCorrection = false;
    int keyRoot = -1;
    bool keyIsMinor = false;
    bool pitchBendSmoothing = true;
    bool vibratoPreservation = true;
    float vibratoMinRate = 3.0f;
    float pitchBendRange = 2.0f;
    bool chordGrouping = true;
    float chordWindow = 0.03f;
    bool ghostNoteRemoval = true;
    float ghostNoteRatio = 0.15f;
    bool monophonyEnforcement = true;
    bool harmonicArtifactRemoval = true;
    float harmonicConfidenceRatio = 0.55f;
    float minConfidence = 0.7f;
    bool confidenceGate = false;
};

/** Cleans the notes and bends of a result; percussion hits are never touched. */
class MidiPostProcessor final
{
public:
    static void process (TranscriptionResult& result, const PostProcessConfig& config);

    static void mergeOverlaps (std::vector<MidiNote>& notes, float tolerance);
    static void enforceMinGap (std::vector<MidiNote>& notes, float minGap);
    /** Velocities spread over min to max; a set whose velocities are all alike (within 0.01) is left as it is. */
    static void normalizeVelocity (std::vector<MidiNote>& notes, float minVelocity, float maxVelocity);
    static std::pair<int, bool> detectKey (const std::vector<MidiNote>& notes);
    static void correctToKey (std::vector<MidiNote>& notes, int root, bool minor);
    static void quantize (std::vector<MidiNote>& notes, double bpm, double gridBeats, float strength);
    static void smoothPitchBends (std::vector<PitchBendEvent>& bends, float vibratoMinRate, bool preserveVibrato);
    static void removeHarmonicArtifacts (std::vector<MidiNote>& notes, float confidenceRatio);
    static void enforceMonophonic (std::vector<MidiNote>& notes);
    static void groupChords (std::vector<MidiNote>& notes, float window);
    static void removeNoisyNotes (std::vector<MidiNote>& notes, float minDuration, float minVelocity);
    static void removeGhostNotes (std::vector<MidiNote>& notes, float ratio);

private:
    MidiPostProcessor() = delete;
};
} // namespace kavrodaw::transcription
