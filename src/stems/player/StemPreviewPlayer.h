#pragma once

#include "stems/records/StemRecords.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace kavrodaw::stems
{
/** Plays separated stems into the audio engine's output: all together, one
    alone (solo), some silenced (mute), each at its own volume, from any
    position.

    Stems are decoded wholly into memory on the message thread, converted to
    the device's rate (so a 44.1 kHz stem keeps its pitch on a 48 kHz device),
    and published as one immutable snapshot. The audio thread marks the
    snapshot it reads for the length of a block (a hazard pointer); the
    message thread frees a replaced snapshot only once no block holds it, so a
    load or clear never waits for the audio thread and the audio thread never
    waits, allocates or frees. Solo, mute and volume are atomics inside the
    snapshot.

    The owner clears the audio engine's pointer to the player (which waits for
    the block in flight) before the player is destroyed.
*/
class StemPreviewPlayer
{
public:
    StemPreviewPlayer();
    virtual ~StemPreviewPlayer();

    /** Message thread. Replaces the loaded stems; playback stops and the
        position returns to 0. Returns, for each input, the index of its
        source in the player (the index setSolo/setMute/setVolume take), or -1
        when the file could not be read.
    */
    std::vector<int> loadStems (const std::vector<StemFile>& stems, juce::AudioFormatManager& formats);

    void play();
    void stop();
    void setPosition (double seconds);
    double getPositionSeconds() const;
    void setSolo (int index, bool solo);
    void setMute (int index, bool mute);
    void setVolume (int index, float gain);
    void clear();

    /** Device thread, when the device starts: the rate stems are played at.
        A loaded set at another rate is converted again on the message thread.
    */
    virtual void prepareToPlay (double sampleRate, int blockSize);
    virtual void releaseResources();
    /** Audio thread: adds the sounding stems to the output. Never waits or allocates. */
    virtual void processBlock (juce::AudioBuffer<float>& output, int numSamples) noexcept;

    bool isPlaying() const noexcept { return playing.load(); }
    double getLengthSeconds() const noexcept { return lengthSeconds.load(); }
    juce::int64 getLengthSamples() const noexcept { return lengthSamples.load(); }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    int getNumSources() const;

    /** Message thread: converts the loaded stems to the rate the device
        reported since they were loaded (prepareToPlay posts this itself).
    */
    void followDeviceRate();

private:
    struct Source
    {
        juce::AudioBuffer<float> audio;
        StemType type = StemType::Other;
        mutable std::atomic<float> volume { 1.0f };
        mutable std::atomic<bool> mute { false };
        mutable std::atomic<bool> solo { false };
    };

    struct Snapshot
    {
        std::vector<std::unique_ptr<Source>> sources;
        juce::int64 lengthSamples = 0;
        double rate = 44100.0;
    };

    struct Loaded
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
    };

    std::shared_ptr<Snapshot> build (const std::vector<StemFile>& stems, juce::AudioFormatManager& formats,
                                     double targetRate, std::vector<int>& indices) const;
    void publish (std::shared_ptr<Snapshot> next);
    /** Frees the replaced snapshots that no block holds. Message thread. */
    void collectRetired();
    const Source* sourceAt (int index) const;

    // The hand-off: `published` is what the next block reads, `inUse` what the
    // running block holds (null between blocks). Writer side: `current` owns the
    // published snapshot, `retired` the replaced ones not yet freed.
    std::atomic<const Snapshot*> published { nullptr };
    std::atomic<const Snapshot*> inUse { nullptr };
    std::shared_ptr<const Snapshot> current;
    std::vector<std::shared_ptr<const Snapshot>> retired;

    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<double> deviceRate { 0.0 };
    std::atomic<double> lengthSeconds { 0.0 };
    std::atomic<juce::int64> lengthSamples { 0 };
    std::atomic<juce::int64> position { 0 };
    std::atomic<bool> playing { false };

    // Message thread: what was loaded last, for a later change of device rate.
    std::vector<StemFile> loadedStems;
    std::vector<int> loadedIndices;
    juce::AudioFormatManager ownFormats;
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemPreviewPlayer)
};
} // namespace kavrodaw::stems
