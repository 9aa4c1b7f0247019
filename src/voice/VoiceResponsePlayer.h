#pragma once

#include "voice/VoiceAssistantSounds.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kavrodaw::voice
{
/** Plays the assistant's voice on top of the master mix: one clip at a time (a
    spoken answer or one of the two tones) and, independently, the thinking loop.

    Clips are decoded whole on the message side and published under a lock the
    audio thread never takes; the audio thread reads an atomic pointer and marks
    the clip it is reading, so a clip it may still read is never freed: a replaced
    clip stays alive through the next four publications, and past them for as long
    as the audio thread's last block read it. A clip is played at the device rate
    by linear interpolation of its first channel, at 0.85, into every output channel.

    The audio thread never locks, allocates, copies a clip or posts: a start
    (play, a tone, the thinking loop's start) is a request it applies at the start
    of its next block, and the end of a clip is a count that a message-thread timer
    turns into one call of the finished callback per ending. That timer runs only
    from a start until its end (or stop) is settled and delivered.
*/
class VoiceResponsePlayer final : private juce::Timer
{
public:
    /** One clip; never changed after it is published, except for its ratio (while no block runs). */
    struct AudioData
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 24000.0;
        std::atomic<double> ratio { 1.0 }; // clip samples per output sample
        int numChannels = 0;
        int numSamples = 0;
        bool tone = false; // one of the assistant's own tones rather than spoken audio
    };

    /** Longest clip a file may give, in seconds of its own rate. */
    static constexpr double maxClipSeconds = 600.0;

    VoiceResponsePlayer();
    ~VoiceResponsePlayer() override;

    // Message side (the tones also from the assistant's own thread).

    /** Decodes the whole file into a new clip and publishes it; false (with the reason
        logged) when it is no readable audio, its rate is not positive, it is empty or
        too long, or it is a WAV whose header claims more bytes than the file holds. */
    bool loadFromFile (const juce::File& file);

    /** A clip from interleaved signed 16-bit samples; false for no data or no whole frame. */
    bool loadRawPcm (const void* data, size_t numBytes, int sampleRate, int numChannels);

    void publishAudioData (std::shared_ptr<AudioData> clip);
    void clear();
    void play();
    void stop();
    void playAcknowledgeTone();
    void playConfirmationTone();
    void startThinkingLoop();
    void stopThinkingLoop();

    /** Called on the message thread once for every clip (tones included) that plays to its end. */
    void setFinishedCallback (std::function<void()> callback);

    /** Called on the message thread once for every spoken clip (not a tone) that plays to its
        end, after the finished callback of the same end. */
    void setSpeechFinishedCallback (std::function<void()> callback);

    /** True while a spoken clip (not a tone) is playing. */
    bool isPlayingSpeech() const;

    bool isPlaying() const noexcept { return (clipState.load() & 1u) != 0; }
    bool hasFinished() const noexcept { return finished.load(); }
    bool isThinking() const noexcept { return thinkingActive.load(); }
    float getGain() const noexcept { return gain; }

    /** True while the message thread looks for ends: from a start until nothing plays and every end is delivered. */
    bool isWatchingForEnds() const { return isTimerRunning(); }

    /** The clip that is current, for checks. */
    std::shared_ptr<const AudioData> getCurrentClip() const;

    /** Why the last load failed ("" after one that worked). */
    juce::String getLastLoadError() const;

    // Audio side.

    /** While no block runs: the device rate; the tones are rendered for it. */
    void prepareToPlay (double sampleRate, int blockSize);
    void releaseResources();

    /** Adds the thinking loop and the clip to the first numSamples samples of every channel. */
    void processBlock (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void mixThinkingLoop (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

private:
    void timerCallback() override;
    void playTone (const std::shared_ptr<const SoundBuffer>& tone);
    bool isSettled() const noexcept;
    void settle (std::uint64_t start) noexcept;
    /** Calls the callback once for every end counted since the last delivery. */
    void deliverEnds (std::uint32_t ends, std::uint32_t& delivered, std::function<void()> VoiceResponsePlayer::*callbackMember);
    void startClip();
    void stopClip();
    AudioData* acquireClipRealtime() noexcept;
    bool failLoad (const juce::String& reason);

    mutable std::mutex dataLock;
    std::shared_ptr<AudioData> current;
    std::array<std::shared_ptr<AudioData>, 4> retiredClips;
    int retiredIndex = 0;
    std::shared_ptr<AudioData> heldForAudio; // a clip past the four whose block may still be reading it
    juce::String lastLoadError;

    std::atomic<AudioData*> liveClip { nullptr };
    std::atomic<AudioData*> clipInUse { nullptr }; // the clip the audio thread's last block read
    std::atomic<double> deviceSampleRate { 44100.0 };

    /** The playing flag (bit 0) and the count of starts above it, changed together: the
        audio thread rewinds when the count moves, and ends only the start it played. */
    std::atomic<std::uint64_t> clipState { 0 };
    std::atomic<bool> finished { false };
    /** The count of the last start whose playing flag was cleared, stored after its end was counted. */
    std::atomic<std::uint64_t> settledStart { 0 };
    std::uint64_t clipStartsSeen = 0;                  // audio thread
    juce::int64 playPosition = 0;                      // audio thread
    std::atomic<std::uint32_t> clipEnds { 0 };        // bumped by the audio thread at every end
    std::uint32_t clipEndsDelivered = 0;               // message thread
    std::atomic<std::uint32_t> speechEnds { 0 };      // the ends of spoken clips, bumped before clipEnds
    std::uint32_t speechEndsDelivered = 0;             // message thread

    const float gain = 0.85f;

    std::mutex callbackLock;
    std::function<void()> finishedCallback;
    std::function<void()> speechFinishedCallback;

    std::mutex soundsLock;
    VoiceAssistantSounds sounds;

    std::atomic<bool> thinkingActive { false };
    std::shared_ptr<const SoundBuffer> thinkingLoop;   // changed only while no block runs
    std::atomic<const SoundBuffer*> thinkingLoopRealtime { nullptr };
    std::atomic<std::uint32_t> thinkingStarts { 0 };
    std::uint32_t thinkingStartsSeen = 0;              // audio thread
    juce::int64 thinkingPosition = 0;                  // audio thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceResponsePlayer)
};
} // namespace kavrodaw::voice
