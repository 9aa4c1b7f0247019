#pragma once

#include "app/EpochReclaimer.h"
#include "engine/PreviewOutput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace kavrodaw::library
{
/** Auditions one sample file outside the project's mix: the first 60 seconds (at most
    two channels) are decoded into memory and played once from the start, faster or
    slower to follow the project tempo and transposed by speed (no time-stretching).

    The message thread loads, starts and retunes it; the audio engine calls
    processBlock after the master volume. What the audio thread plays is one immutable
    published record (audio shared, never copied by a retune); a replaced record is
    freed through the epoch reclaimer only after every audio block that could hold it
    has ended, so the audio thread never frees, locks or allocates. The engine calls
    processBlock inside its block's read scope of the same reclaimer.
*/
class SamplePreviewPlayer final : public PreviewOutput
{
public:
    /** One published sample. Immutable once published; the audio is shared by the
        records that differ only in tempo, pitch or device rate.
    */
    struct SampleData
    {
        std::shared_ptr<const juce::AudioBuffer<float>> audio;
        double fileSampleRate = 44100.0;
        double sampleBpm = 0.0;
        double speedRatio = 1.0;
        double pitchFactor = 1.0;
        int numChannels = 0;
        int numSamples = 0;
        juce::String filePath;
    };

    explicit SamplePreviewPlayer (EpochReclaimer& reclaimer = EpochReclaimer::getShared());
    ~SamplePreviewPlayer();

    //==============================================================================
    // Message thread.

    /** Loads the file's first 60 s and publishes it stopped; false (nothing changes) when the file is missing or unreadable. */
    bool loadSample (const juce::File& file);

    /** Keeps the project tempo and gives the loaded sample its tempo (0 = none) and a new speed. */
    void setProjectParams (double projectBpm, double sampleBpm);

    /** Transposition in semitones, limited to -48..48; speeds the sample up or down. */
    void setPitchSemitones (float semitones);

    void play();
    void stop();
    void pause();

    /** Jumps to a fraction (0..1) of the loaded sample. */
    void seekTo (double normalised);

    /** Stops and unloads; the project tempo goes back to 120. */
    void clear();

    double getPlaybackPositionNormalized() const;
    double getLoadedDurationSeconds() const;
    double getLoadedSampleBpm() const;
    juce::String getLoadedFilePath() const;

    /** speed = file rate / device rate x project tempo / sample tempo (a factor that lacks a positive value is 1). */
    static double computeStretchRatio (double projectBpm, double sampleBpm, double fileSampleRate, double deviceSampleRate);

    //==============================================================================
    // Audio engine.

    /** Keeps the device rate and republishes the sample with its new speed; the block size is not used. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** Adds the preview into the first numSamples samples of every output channel. Real-time safe. */
    void processBlock (juce::AudioBuffer<float>& output, int numSamples) noexcept override;

    /** Stops, position 0. */
    void releaseResources() override;

    //==============================================================================
    /** Playback on; the sample browser shows its play or pause state from it. */
    std::atomic<bool> playing { false };

    /** Output gain 0..1, written directly by the browser's volume control. */
    std::atomic<float> gain { 0.8f };

    /** The record the audio thread plays now (tests and the browser's transport). */
    std::shared_ptr<const SampleData> getCurrentData() const;

private:
    void publish (std::shared_ptr<const SampleData> next);   // caller holds lock
    void republish (double newSampleBpm, bool setBpm);        // caller holds lock

    mutable std::mutex lock;
    PublishedPointer<SampleData> audioData;
    double deviceSampleRate = 44100.0;
    double projectBpm = 120.0;
    float pitchSemitones = 0.0f;

    std::atomic<juce::int64> playPosition { 0 };
    std::atomic<int> loadGeneration { 0 };
    int seenGeneration = 0; // audio thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePreviewPlayer)
};
} // namespace kavrodaw::library
