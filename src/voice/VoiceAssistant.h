#pragma once

#include "app/WakeSignal.h"
#include "engine/voice/VoiceAudioPort.h"
#include "voice/BackendSttClient.h"
#include "voice/BackendTtsClient.h"
#include "voice/MicCaptureRingBuffer.h"
#include "voice/VoiceAssistantListener.h"
#include "voice/VoiceResponsePlayer.h"
#include "voice/WakeWordDetector.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::ai
{
class AICommandProcessor;
}

namespace kavrodaw::voice
{
/** The hands-free controller: it listens to the microphone, cuts one utterance out
    of the input by its energy, has it transcribed by the backend, accepts it only
    when it holds the wake phrase, passes the command after the wake phrase to the
    chat assistant and speaks the answer back, with short tones for each step and
    a soft loop while it waits.

    Threads: the audio thread calls feedMicSamples and mixResponseAudio; the voice
    thread ("VoiceAssistant") drains the microphone ring and feeds the detector;
    every other entry, and every listener call, is on the message thread. The
    detector is touched only by the voice thread: resets, clears and new tuning
    from elsewhere are requests it carries out before it feeds the next samples.

    Spoken answers: each request carries a number; a report of a request that a
    newer one, a stop or a switch has superseded changes nothing. Speaking ends
    when the spoken audio has played or its request has failed, never at the end
    of a tone, so the microphone stays closed while an answer plays.
*/
class VoiceAssistant final : public VoiceAudioPort,
                             private juce::Thread
{
public:
    /** The speech-to-text service (the backend's job unless a test gives another). */
    class SpeechToText
    {
    public:
        virtual ~SpeechToText() = default;
        /** Copies the samples; the result comes once, on the message thread. */
        virtual void transcribe (const float* samples, int numSamples, int sampleRate,
                                 std::function<void (const BackendSttClient::Result&)> onComplete) = 0;
        virtual void cancel() = 0;
    };

    /** The text-to-speech service (the backend's job unless a test gives another). */
    class TextToSpeech
    {
    public:
        virtual ~TextToSpeech() = default;
        /** The result comes once, on the message thread; a newer request cancels this one. */
        virtual void speak (const juce::String& text, const juce::String& voice,
                            std::function<void (const BackendTtsClient::Result&)> onComplete) = 0;
        virtual void cancel() = 0;
        /** What a set-up problem's answer depends on (the service and the sign-in): while
            this stays the same, a set-up that could not speak still cannot. Message thread. */
        virtual juce::String describeSetup() const { return {}; }
    };

    /** Runs one command and answers (success, message) once, on the message thread. */
    using CommandRunner = std::function<void (const juce::String&, std::function<void (bool, juce::String)>)>;

    struct Options
    {
        std::unique_ptr<SpeechToText> speechToText; // null: the backend's
        std::unique_ptr<TextToSpeech> textToSpeech; // null: the backend's
        std::function<juce::int64()> clockMs;       // empty: the steady clock, in milliseconds
    };

    static constexpr int micCapacity = 1440000; // 30 s at 48 kHz
    static constexpr int readBlock = 4096;
    static constexpr float energyThreshold = 0.025f;
    static constexpr int silenceTimeoutMs = 2500;
    static constexpr juce::int64 maxListeningMs = 8000;
    static constexpr juce::int64 maxProcessingMs = 300000;
    static constexpr juce::int64 cooldownMs = 1500;
    static constexpr juce::int64 backOffCooldownMs = 5000;
    /** With nothing heard, the shown level falls by a twentieth at this pace down to silence. */
    static constexpr int levelFallMs = 10;
    static constexpr float silentLevel = 1.0e-4f;
    /** While listening or processing with nothing heard, the time-outs are looked at this often. */
    static constexpr int timeOutCheckMs = 100;

    /** The six greetings spoken when the assistant is switched on. */
    static const juce::StringArray& greetings();

    /** A disabled assistant; its thread does not run yet. */
    VoiceAssistant();
    explicit VoiceAssistant (Options options);
    ~VoiceAssistant() override;

    //==============================================================================
    // Audio entries (VoiceAudioPort)
    void feedMicSamples (const float* const* inputs, int numInputs, int numSamples) noexcept override;
    void mixResponseAudio (juce::AudioBuffer<float>& buffer, int numSamples) noexcept override;
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;

    //==============================================================================
    // Control entries (message thread)
    void setEnabled (bool on);
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    void setMicEnabled (bool on);
    bool isMicEnabled() const noexcept { return micEnabled.load(); }
    void setSpeechOutputEnabled (bool on);
    bool isSpeechOutputEnabled() const noexcept { return speechOutputEnabled.load(); }
    void setVoiceName (const juce::String& voiceId);
    juce::String getVoiceName() const;
    /** An empty or blank phrase stores the product word. */
    void setWakeWord (const juce::String& phrase);
    juce::String getWakeWord() const;
    VoiceAssistantState getState() const noexcept { return state.load(); }
    void setAICommandProcessor (ai::AICommandProcessor* processor);
    /** Where recognised commands go in place of a command processor (tests); empty: none. */
    void setCommandRunner (CommandRunner runner);
    void addListener (VoiceAssistantListener* listener);
    void removeListener (VoiceAssistantListener* listener);
    float getMicLevel() const noexcept { return micLevel.load (std::memory_order_relaxed); }
    float getVadEnergy() const noexcept { return vadEnergy.load (std::memory_order_relaxed); }
    /** Consecutive transcripts without the wake phrase. */
    int getWakeWordMisses() const noexcept { return wakeWordMisses.load(); }

    //==============================================================================
    // Speech entries (message thread)

    /** A standalone narration; the state stays as it is. False (nothing sent) when
        speech output is off or the text is blank. Works while switched off. */
    bool speak (const juce::String& text);
    /** Why speak would refuse the text, in words for the user; empty when it would take it. */
    juce::String whyNotSpeak (const juce::String& text) const;
    /** Why the latest speech request that counted ended without audio, in words for the
        user; empty while one waits or plays, after a stop, or when it played. Message thread. */
    juce::String getLastSpeechFailure() const { return lastSpeechFailure; }
    /** Why speech cannot work with the set-up there is now, as a request found it (kept
        in the settings from run to run, until the set-up changes or speech plays); empty
        when nothing is known against it. Switching on does not greet while it holds: it
        was told when it was found. Message thread. */
    juce::String getKnownSpeechSetupProblem() const;
    /** Speaks a text as an answer (Speaking until it has played); nothing while switched off. */
    void speakText (const juce::String& text);
    /** Stops what is playing, drops the request still waiting for its audio, and
        returns Speaking to Idle. */
    void stopSpeaking();
    /** True while spoken audio plays (an answer or a narration; not a tone). */
    bool isSpeaking() const;
    /** True while a speech request waits for its audio. */
    bool isSpeechPending() const noexcept { return pendingSpeech.load() > 0; }

    /** Long texts are cut for speech: see wake::truncateForTts. */
    static juce::String truncateForTts (const juce::String& text);

    //==============================================================================
    // The steps of one request, public for their tests.
    bool containsWakeWord (const juce::String& transcript) const;
    juce::String stripWakeWordPrefix (const juce::String& transcript) const;
    void onTranscriptionComplete (const BackendSttClient::Result& result);
    void onAICommandComplete (bool success, const juce::String& message);
    juce::String resolveVoiceForResponse() const;

    /** The player, for checks and for feeding its end notices in tests. */
    VoiceResponsePlayer& getPlayer() noexcept { return player; }

    /** For checks: how often the voice thread has gone round its loop, and how often it
        has ended by itself (a thread that had to be killed never counts). */
    int getThreadTurns() const noexcept { return threadTurns.load(); }
    int getThreadEnds() const noexcept { return threadEnds.load(); }

private:
    void run() override;
    void setState (VoiceAssistantState newState);
    void handleDetectorEvent (WakeWordDetector::Event event);
    /** True while speech that starts now would be dropped: too soon after the state went Idle. */
    bool inCoolDown() const;
    /** Listens to speech that started within the cool-down once the cool-down is over, while
        the sound still goes on: the detector raises no second start for it. Voice thread. */
    void startDeferredListening();
    void onSpeechEnded();
    void onTTSSpeakingFinished();
    void onSpeechClipFinished();
    void speakResponse (const juce::String& text, bool asResponse);
    void onSpeechResult (std::uint32_t sequence, bool asResponse, const BackendTtsClient::Result& result);
    /** The request still outstanding changes nothing when it reports. */
    void supersedeSpeech();
    void playStartupGreeting();
    void applyDetectorRequests();
    juce::int64 now() const;
    void post (std::function<void (VoiceAssistantListener&)> call);

    MicCaptureRingBuffer micBuffer { micCapacity };
    WakeWordDetector detector { 16000 };
    std::unique_ptr<SpeechToText> sttClient;
    std::unique_ptr<TextToSpeech> ttsClient;
    VoiceResponsePlayer player;
    std::atomic<VoiceAssistantState> state { VoiceAssistantState::Disabled };
    std::atomic<bool> enabled { false };
    std::shared_ptr<int> aliveToken = std::make_shared<int> (1);
    std::atomic<int> pendingSpeech { 0 };           // speech requests not yet reported
    std::atomic<std::uint32_t> speechSequence { 0 }; // the number of the request that counts
    std::atomic<bool> micEnabled { false };
    std::atomic<bool> speechOutputEnabled { true };
    std::atomic<bool> standaloneSpeech { false };
    juce::String lastSpeechFailure; // message thread
    mutable std::mutex settingsLock;
    juce::String voiceName { "af_heart" };
    juce::String wakeWord { "Kavro" };
    CommandRunner commandRunner;
    juce::ListenerList<VoiceAssistantListener> listeners;
    std::vector<float> readBuffer = std::vector<float> (readBlock, 0.0f);
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<bool> retuneRequested { true };
    std::atomic<float> micLevel { 0.0f };
    std::atomic<float> vadEnergy { 0.0f };
    std::atomic<juce::int64> idleSinceMs { 0 };
    std::atomic<juce::int64> listeningStartMs { 0 };
    std::atomic<juce::int64> processingStartMs { 0 };
    std::atomic<int> wakeWordMisses { 0 };
    std::atomic<bool> startDeferred { false }; // a start dropped in the cool-down, the detector still in that speech
    std::function<juce::int64()> clock;
    WakeSignal wake; // raised by new microphone samples, a state change and the stop
    std::atomic<int> threadTurns { 0 }, threadEnds { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceAssistant)
};
} // namespace kavrodaw::voice
