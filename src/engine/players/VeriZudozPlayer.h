#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace kavrodaw::revarev
{
/** The remix panel's preview player: up to eight lanes of audio in memory (0 to 5 the
    input lanes, 6 the chord preview, 7 the bass preview), played together in a loop on
    the audio thread after the master volume. Every lane repeats at its own length; all
    restart when the longest ends.

    Lanes are loaded, cleared and changed on the message thread, which takes the lock
    only to swap buffers and small fields; the audio thread only tries it and skips the
    block (position unchanged) while it is busy. A lane recorded at another rate than the
    device's is converted on the message thread when it is loaded (and again when the
    device's rate changes), so a 44.1 kHz preview keeps its pitch at 48 kHz. Replaced
    buffers are freed on the message thread, never on the audio thread.

    The owner hands the player to the audio engine after building it and clears the
    engine's pointer (which waits for the block in flight) before destroying it.
*/
class VeriZudozPlayer
{
public:
    static constexpr int numLanes = 8;

    VeriZudozPlayer();
    ~VeriZudozPlayer();

    /** Message thread. Stops, empties every lane and returns lane settings to their defaults. */
    void clearAll();

    /** Message thread. Reads the whole file (through the guarded readers) into the lane;
        playback restarts from 0. False, with the lane unchanged, for a lane outside 0 to 7
        or a file no reader takes. */
    bool loadStemFile (int lane, const juce::File& file);

    /** Message thread. The buffer becomes the lane's audio (the caller's buffer is left
        empty); the position is kept. False for a lane outside 0 to 7 or a rate outside
        1 Hz to 1 MHz. */
    bool loadBuffer (int lane, juce::AudioBuffer<float>&& audio, double sampleRate);

    /** Message thread. Empties the lane and returns its settings to their defaults. */
    bool clearLane (int lane);

    /** Starts when some lane has audio. */
    void play();
    /** Stops where it is; play continues from there. */
    void stop();
    bool isPlaying() const noexcept { return playing.load(); }

    /** Clamped to 0 .. the length; a non-finite time goes to 0. */
    void setPosition (double seconds);
    double getPositionSeconds() const noexcept;

    bool setSolo (int lane, bool solo);
    bool setMute (int lane, bool mute);
    /** Linear gain, taken into 0 .. 4 (a value that is not finite is refused). */
    bool setVolume (int lane, float gain);

    double getLengthSeconds() const noexcept { return lengthSeconds.load(); }
    juce::int64 getLengthSamples() const noexcept { return lengthSamples.load(); }
    /** The rate lanes play at: the device's once it has started, else that of the last load. */
    double getSampleRate() const noexcept { return sampleRate.load(); }

    /** Device thread, when the device starts. Lanes at another rate are converted again
        on the message thread. */
    void prepareToPlay (double sampleRate, int blockSize);
    /** Device thread, when the device stops: playback stops. */
    void releaseResources();
    /** Audio thread: adds the audible lanes to the output. Never waits, allocates or frees. */
    void processBlock (juce::AudioBuffer<float>& output, int numSamples) noexcept;

    /** Message thread: converts every lane to the rate the device reported (prepareToPlay
        posts this itself). */
    void followDeviceRate();

    static constexpr float maxVolume = 4.0f;

    /** Holds the lanes' lock, as a load does while it swaps buffers. For tests. */
    [[nodiscard]] std::unique_lock<std::mutex> holdLockForTesting() { return std::unique_lock<std::mutex> (lock); }

private:
    struct Lane
    {
        juce::AudioBuffer<float> audio; // what plays, at the player's rate; guarded by the lock
        float gain = 1.0f;
        bool muted = false, soloed = false, hasAudio = false;

        // Message thread only: the audio as loaded, kept when it had to be converted.
        juce::AudioBuffer<float> original;
        double originalRate = 0.0;
    };

    static bool isLane (int lane) noexcept { return (unsigned) lane < (unsigned) numLanes; }

    /** The audio converted to the rate lanes play at (the same buffer when no conversion is needed). */
    juce::AudioBuffer<float> toPlayRate (juce::AudioBuffer<float>& audio, double fromRate, double toRate) const;
    double targetRate (double loadedRate) const noexcept;

    /** The lock is held. */
    void recalcLength();

    std::mutex lock;
    std::array<Lane, numLanes> lanes;

    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<double> deviceRate { 0.0 };
    std::atomic<double> lengthSeconds { 0.0 };
    std::atomic<juce::int64> lengthSamples { 0 };
    std::atomic<juce::int64> position { 0 };
    std::atomic<bool> playing { false };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeriZudozPlayer)
};
} // namespace kavrodaw::revarev
