#pragma once

#include "stems/records/StemRecords.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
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

    Memory the audio thread has not read for a while can be slow to reach
    again (paged out, compacted, or held by a virtual machine's host), and a
    block that waits for it misses its deadline although it does no more work.
    So a worker thread reads ahead of the playhead while playing: every cache
    line of the next second of each stem is touched before the audio
    thread gets there, and a seek touches the first part of the new place
    before the position moves. The worker sleeps while nothing plays.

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
    std::vector<int> loadStems (const std::vector<StemFile>& stems);

    /** Any thread but the audio thread (it wakes the read-ahead worker). */
    void play();
    void stop();
    /** Message thread: reads the stems at the new place before playback moves there. */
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

    /** How far ahead of the playhead the worker keeps the stems ready, and how
        much of the new place a seek reads before moving the playhead. */
    static constexpr double readAheadSeconds = 1.0;
    static constexpr double seekLeadSeconds = 0.25;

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

    std::shared_ptr<Snapshot> build (const std::vector<StemFile>& stems, double targetRate, std::vector<int>& indices) const;
    void publish (std::shared_ptr<Snapshot> next);
    /** Frees the replaced snapshots that no block holds. Message thread. */
    void collectRetired();
    const Source* sourceAt (int index) const;

    /** Reads one value in every cache line of the frames [from, to) of every stem. */
    static void touchFrames (const Snapshot& snapshot, juce::int64 from, juce::int64 to) noexcept;
    void startReadAhead();
    void wakeReadAhead();
    void readAheadFromWorker();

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
    std::shared_ptr<std::atomic<bool>> alive;

    // The read-ahead worker: what it reads is its own reference to the published
    // snapshot, so a replaced set is never freed on the audio thread.
    std::mutex readAheadLock;
    std::condition_variable readAheadSignal;
    std::shared_ptr<const Snapshot> readAheadSnapshot; // guarded by readAheadLock
    std::uint64_t readAheadGeneration = 1;             // guarded by readAheadLock
    bool readAheadWanted = false, readAheadQuit = false; // guarded by readAheadLock
    std::thread readAheadThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemPreviewPlayer)
};
} // namespace kavrodaw::stems
