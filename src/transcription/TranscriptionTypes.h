#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kavrodaw::transcription
{
/** How a job is run. The numbers are stored, logged and sent as they stand. */
enum class TranscriptionMode : int
{
    Quick = 0,  // cloud, first pass only
    Studio = 1, // cloud, all four passes
    Smart = 2,  // on-device preview, then the cloud (three passes)
    Local = 3   // on-device only
};

/** What the audio holds. */
enum class InstrumentType : int
{
    Monophonic = 0,
    Polyphonic = 1,
    Percussive = 2,
    Unknown = 3
};

/** Which cloud provider; 0 to 2 name none of ours. */
enum class CloudProviderType : int
{
    Backend = 3,
    None = 4
};

enum class JobState : int
{
    Queued = 0,
    Preparing = 1,
    LocalTranscribing = 2,
    CloudTranscribing = 3,
    Finalizing = 4,
    Refining = 5,
    Completed = 6,
    Failed = 7,
    Cancelled = 8
};

inline bool isTerminal (JobState s) noexcept
{
    return s == JobState::Completed || s == JobState::Failed || s == JobState::Cancelled;
}

/** The parameters of one job. */
struct TranscriptionRequest
{
    juce::String requestId;
    juce::File audioFile;
    TranscriptionMode mode = TranscriptionMode::Studio;
    CloudProviderType preferredProvider = CloudProviderType::None;
    InstrumentType instrumentType = InstrumentType::Unknown;
    int stemType = 6; // 0 vocals, 1 drums, 2 bass, 3 other, 4 guitar, 5 piano; 6: not a stem
    bool quantization = false;
    double quantizeGrid = 0.0625;
    bool keyDetection = true;
    float minNoteDuration = 0.02f;
    float minVelocity = 0.05f;
    bool pitchBends = true;
    bool chordGrouping = true;
    double offsetSeconds = 0.0;
    double durationSeconds = 0.0;
    double bpm = 120.0;
    int keyRoot = -1;
    bool keyIsMinor = false;
    juce::String clipId;
};

struct MidiNote
{
    int note = 60;
    float startTime = 0.0f;
    float endTime = 0.0f;
    float velocity = 0.8f;
    float confidence = 1.0f;
};

struct PitchBendEvent
{
    float time = 0.0f;
    float semitones = 0.0f;
};

struct PercussionHit
{
    float time = 0.0f;
    int drumType = 0;
    int midiNote = 36;
    float velocity = 0.8f;
    float confidence = 1.0f;
};

/** Everything a job produces. Times are seconds from the first analysed sample. */
struct TranscriptionResult
{
    bool success = false;
    juce::String errorMessage;
    InstrumentType instrumentType = InstrumentType::Unknown;
    float instrumentConfidence = 0.0f;
    std::vector<MidiNote> notes;
    std::vector<PitchBendEvent> pitchBends;
    std::vector<PercussionHit> percussionHits;
    int detectedKey = -1;
    bool isMinor = false;
    float meanConfidence = 0.0f;
    float minConfidence = 0.0f;
    int lowConfidenceCount = 0;
    int passes = 0;
    float durationSeconds = 0.0f;
    float processingTimeSeconds = 0.0f;
    TranscriptionMode mode = TranscriptionMode::Studio;
    CloudProviderType providerType = CloudProviderType::None;
    juce::String provider;
    juce::String resultId;
    juce::String clipId;
    juce::File midiFile;
    bool usedLocalFallback = false;
    juce::String cloudFailureCode;
    juce::String cloudFailureReason;
    juce::String requestId;

    /** The notes (channel 1), hits (channel 10) and bends (channel 1) as MIDI
        events at 480 ticks per beat. A tempo that is not a finite number above
        0 counts as 120; others are kept within 20 to 999.
    */
    juce::MidiMessageSequence toMidiSequence (double bpm) const;
};

/** A provider's self-description, scored by the model selector. */
struct ProviderCapabilities
{
    CloudProviderType type = CloudProviderType::None;
    juce::String name;
    float monophonicAccuracy = 0.5f;
    float polyphonicAccuracy = 0.5f;
    float percussiveAccuracy = 0.5f;
    float monophonicBonus = 0.5f;
    float averageLatencyMs = 5000.0f;
    bool supportsTimingRefinement = false;
    bool supportsHarmonyRefinement = false;
};

/** The tempo used for ticks, tempo events and requests: 120 when not finite or not above 0, else 20 to 999. */
double sanitiseBpm (double bpm) noexcept;

/** Labels used in log lines. */
juce::String modeLabel (TranscriptionMode mode);
juce::String instrumentLabel (InstrumentType type);
} // namespace kavrodaw::transcription
