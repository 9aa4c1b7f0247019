#include "voice/VoiceAssistant.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/AppSettings.h"
#include "app/KnownVoices.h"
#include "app/Logger.h"
#include "app/MarkdownStripper.h"
#include "cloud/BackendAuthClient.h"
#include "voice/WakePhrase.h"

#include <chrono>

namespace kavrodaw::voice
{
namespace
{
    class BackendSpeechToText final : public VoiceAssistant::SpeechToText
    {
    public:
        void transcribe (const float* samples, int numSamples, int sampleRate,
                         std::function<void (const BackendSttClient::Result&)> onComplete) override
        {
            client.transcribe (samples, numSamples, sampleRate, std::move (onComplete));
        }
        void cancel() override { client.cancel(); }

    private:
        BackendSttClient client;
    };

    class BackendTextToSpeech final : public VoiceAssistant::TextToSpeech
    {
    public:
        void speak (const juce::String& text, const juce::String& voice,
                    std::function<void (const BackendTtsClient::Result&)> onComplete) override
        {
            client.speak (text, voice, std::move (onComplete));
        }
        void cancel() override { client.cancel(); }
        juce::String describeSetup() const override
        {
            const auto& account = cloud::BackendAuthClient::getInstance();
            return cloud::BackendAuthClient::getBaseUrl() + (account.isSignedIn() ? " (signed in)" : " (signed out)");
        }

    private:
        BackendTtsClient client;
    };

    juce::int64 steadyMs()
    {
        using namespace std::chrono;
        return (juce::int64) duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
    }

    bool isActive (VoiceAssistantState s)
    {
        return s == VoiceAssistantState::Listening || s == VoiceAssistantState::Processing || s == VoiceAssistantState::Speaking;
    }

    bool micClosedIn (VoiceAssistantState s)
    {
        return s == VoiceAssistantState::Processing || s == VoiceAssistantState::Speaking;
    }
} // namespace

const juce::StringArray& VoiceAssistant::greetings()
{
    static const juce::StringArray texts {
        "Hey! Kavro is ready. Say Hey Kavro to get started.",
        "Kavro here, ready to roll. Just say Hey Kavro.",
        "What's up! Say Hey Kavro whenever you need me.",
        "Kavro is warmed up. Say Hey Kavro, then your command.",
        "Ready when you are. Say Hey Kavro to get started.",
        "Yo! Kavro's in the building. Say Hey Kavro!",
    };
    return texts;
}

VoiceAssistant::VoiceAssistant() : VoiceAssistant (Options {}) {}

VoiceAssistant::VoiceAssistant (Options options)
    : juce::Thread ("VoiceAssistant"),
      sttClient (options.speechToText != nullptr ? std::move (options.speechToText) : std::make_unique<BackendSpeechToText>()),
      ttsClient (options.textToSpeech != nullptr ? std::move (options.textToSpeech) : std::make_unique<BackendTextToSpeech>()),
      clock (options.clockMs ? std::move (options.clockMs) : std::function<juce::int64()> (steadyMs))
{
    detector.onEvent = [this] (WakeWordDetector::Event event) { handleDetectorEvent (event); };
    player.setSpeechFinishedCallback ([this] { onSpeechClipFinished(); });
}

VoiceAssistant::~VoiceAssistant()
{
    signalThreadShouldExit();
    wake.raise();
    stopThread (3000);
    // Results still on their way find the token gone; the clients' workers end at once
    // when cancelled, so a stalled service never holds the editor's closing.
    aliveToken.reset();
    supersedeSpeech();
    sttClient->cancel();
    player.setSpeechFinishedCallback (nullptr);
}

juce::int64 VoiceAssistant::now() const
{
    return clock();
}

//==============================================================================
void VoiceAssistant::feedMicSamples (const float* const* inputs, int numInputs, int numSamples) noexcept
{
    if (! enabled.load (std::memory_order_relaxed) || ! micEnabled.load (std::memory_order_relaxed))
        return;
    if (micClosedIn (state.load (std::memory_order_relaxed)))
        return;
    micBuffer.write (inputs, numInputs, numSamples);
    wake.raise();
}

void VoiceAssistant::mixResponseAudio (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    player.processBlock (buffer, numSamples);
}

void VoiceAssistant::prepareToPlay (double rate, int blockSize)
{
    if (rate > 0.0)
    {
        sampleRate.store (rate);
        retuneRequested.store (true);
    }
    player.prepareToPlay (rate, blockSize);
    Logger::info ("VoiceAssistant: prepareToPlay rate=" + juce::String (rate) + " block=" + juce::String (blockSize));
}

void VoiceAssistant::releaseResources()
{
    player.releaseResources();
}

//==============================================================================
void VoiceAssistant::setState (VoiceAssistantState newState)
{
    const auto old = state.exchange (newState);
    if (old == newState)
        return;
    startDeferred.store (false); // a start deferred in one Idle is not taken in another state

    if (newState == VoiceAssistantState::Idle && isActive (old))
    {
        idleSinceMs.store (now(), std::memory_order_relaxed);
        player.stopThinkingLoop();
        micBuffer.reset();
        // Back to quiet: a sound still going on when the request ends (listening cut at its
        // time-out) starts anew, rather than leaving the detector in a speech nobody hears.
        detector.requestReset();
    }

    wake.raise(); // the voice thread watches the time-outs of the state it is in
    Logger::info (juce::String ("VoiceAssistant: ") + getDisplayName (old) + " -> " + getDisplayName (newState));
    post ([newState] (VoiceAssistantListener& l) { l.voiceAssistantStateChanged (newState); });
}

void VoiceAssistant::post (std::function<void (VoiceAssistantListener&)> call)
{
    std::weak_ptr<int> alive = aliveToken;
    juce::MessageManager::callAsync ([this, alive = std::move (alive), call = std::move (call)]
    {
        if (alive.expired())
            return;
        listeners.call ([&call] (VoiceAssistantListener& l) { call (l); });
    });
}

void VoiceAssistant::addListener (VoiceAssistantListener* listener)
{
    if (listener != nullptr)
        listeners.add (listener); // ListenerList ignores one already present
}

void VoiceAssistant::removeListener (VoiceAssistantListener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void VoiceAssistant::setEnabled (bool on)
{
    enabled.store (on, std::memory_order_relaxed);

    if (on)
    {
        micBuffer.reset();
        detector.requestReset();
        retuneRequested.store (true); // the voice thread tunes its detector before it feeds it
        setState (VoiceAssistantState::Idle);
        if (! isThreadRunning())
            startThread (juce::Thread::Priority::normal);
        Logger::info ("VoiceAssistant: enabled (threshold=0.025)");
        playStartupGreeting();
        return;
    }

    signalThreadShouldExit();
    wake.raise();
    stopThread (2000);
    player.stop();
    player.stopThinkingLoop();
    // Nothing started before the switch may speak or act afterwards.
    supersedeSpeech();
    sttClient->cancel();
    standaloneSpeech.store (false);
    setState (VoiceAssistantState::Disabled);
    Logger::info ("VoiceAssistant: disabled");
}

void VoiceAssistant::setMicEnabled (bool on)
{
    if (micEnabled.exchange (on) == on)
        return;
    Logger::info (juce::String ("VoiceAssistant: mic ") + (on ? "enabled" : "disabled"));
    // Those that show whether the assistant can hear learn of the switch as of a state.
    post ([this] (VoiceAssistantListener& l) { l.voiceAssistantStateChanged (state.load()); });
    if (on)
        return;

    micBuffer.reset();
    detector.requestReset();
    micLevel.store (0.0f, std::memory_order_relaxed);
    vadEnergy.store (0.0f, std::memory_order_relaxed);
    if (state.load() == VoiceAssistantState::Listening)
        setState (VoiceAssistantState::Idle);
}

void VoiceAssistant::setSpeechOutputEnabled (bool on)
{
    if (speechOutputEnabled.exchange (on) == on)
        return;
    Logger::info (juce::String ("VoiceAssistant: speech output ") + (on ? "enabled" : "muted"));
    if (on)
        return;

    player.stop();
    supersedeSpeech();
    lastSpeechFailure.clear();
    standaloneSpeech.store (false);
    if (state.load() == VoiceAssistantState::Speaking)
        setState (VoiceAssistantState::Idle);
}

void VoiceAssistant::setVoiceName (const juce::String& voiceId)
{
    std::lock_guard<std::mutex> guard (settingsLock);
    voiceName = voiceId;
}

juce::String VoiceAssistant::getVoiceName() const
{
    std::lock_guard<std::mutex> guard (settingsLock);
    return voiceName;
}

void VoiceAssistant::setWakeWord (const juce::String& phrase)
{
    std::lock_guard<std::mutex> guard (settingsLock);
    wakeWord = phrase.trim().isEmpty() ? juce::String (wake::defaultPhrase) : phrase.trim();
}

juce::String VoiceAssistant::getWakeWord() const
{
    std::lock_guard<std::mutex> guard (settingsLock);
    return wakeWord;
}

void VoiceAssistant::setAICommandProcessor (ai::AICommandProcessor* processor)
{
    if (processor == nullptr)
    {
        commandRunner = nullptr;
        return;
    }
    commandRunner = [processor] (const juce::String& text, std::function<void (bool, juce::String)> done)
    {
        processor->processCommand (text, std::move (done));
    };
}

void VoiceAssistant::setCommandRunner (CommandRunner runner)
{
    commandRunner = std::move (runner);
}

//==============================================================================
void VoiceAssistant::applyDetectorRequests()
{
    if (retuneRequested.exchange (false))
    {
        const auto rate = sampleRate.load();
        if (rate > 0.0)
        {
            detector.setSampleRate ((int) rate);
            detector.setSilenceTimeoutMs (silenceTimeoutMs);
        }
        detector.setEnergyThreshold (energyThreshold);
    }
    detector.honourRequests();
}

void VoiceAssistant::run()
{
    Logger::info ("VoiceAssistant: thread started, deviceRate=" + juce::String (sampleRate.load()));

    while (! threadShouldExit())
    {
        threadTurns.fetch_add (1, std::memory_order_relaxed);
        if (! enabled.load (std::memory_order_relaxed))
        {
            wake.wait (-1);
            continue;
        }

        applyDetectorRequests();

        const auto current = state.load();
        const auto t = now();
        if (current == VoiceAssistantState::Processing)
        {
            const auto since = processingStartMs.load (std::memory_order_relaxed);
            if (since > 0 && t - since > maxProcessingMs)
            {
                Logger::warning ("VoiceAssistant: processing timeout, returning to idle");
                sttClient->cancel();
                setState (VoiceAssistantState::Idle);
            }
        }
        else if (current == VoiceAssistantState::Listening)
        {
            const auto since = listeningStartMs.load (std::memory_order_relaxed);
            if (since > 0 && t - since > maxListeningMs)
            {
                Logger::info ("VoiceAssistant: max listening timeout, forcing speech end");
                onSpeechEnded();
            }
        }

        const int n = micBuffer.read (readBuffer.data(), readBlock);
        if (n <= 0)
        {
            // Nothing heard: the level falls away, then the thread sleeps until the microphone
            // brings samples or the state changes, looking in now and then only while listening
            // or processing, for their time-outs.
            auto level = micLevel.load (std::memory_order_relaxed) * 0.95f;
            if (level < silentLevel)
                level = 0.0f;
            micLevel.store (level, std::memory_order_relaxed);
            const auto watched = current == VoiceAssistantState::Listening || current == VoiceAssistantState::Processing;
            wake.wait (level > 0.0f ? levelFallMs : watched ? timeOutCheckMs : -1);
            continue;
        }

        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = juce::jmax (peak, std::abs (readBuffer[(size_t) i]));
        const auto level = micLevel.load (std::memory_order_relaxed);
        micLevel.store (peak > level ? peak : level * 0.95f, std::memory_order_relaxed);

        if (! micClosedIn (state.load()))
        {
            detector.feedSamples (readBuffer.data(), n);
            vadEnergy.store (detector.getLastRms(), std::memory_order_relaxed);
            startDeferredListening();
        }
    }

    Logger::info ("VoiceAssistant: thread stopped");
    threadEnds.fetch_add (1, std::memory_order_relaxed);
}

void VoiceAssistant::handleDetectorEvent (WakeWordDetector::Event event)
{
    const auto current = state.load();

    if (event == WakeWordDetector::Event::SpeechStarted)
    {
        if (current == VoiceAssistantState::Speaking)
        {
            Logger::info ("VoiceAssistant: interrupt -- stopping TTS");
            player.stop();
            supersedeSpeech();
            detector.clearAccumulatedAudio();
            listeningStartMs.store (now(), std::memory_order_relaxed);
            setState (VoiceAssistantState::Listening);
        }
        else if (current == VoiceAssistantState::Idle)
        {
            if (inCoolDown())
            {
                // Not yet; the detector stays in this speech and raises no start again while
                // it goes on, so it is listened to when the cool-down ends (see run()).
                detector.clearAccumulatedAudio();
                startDeferred.store (true);
                return;
            }
            Logger::info ("VoiceAssistant: speech detected, listening...");
            listeningStartMs.store (now(), std::memory_order_relaxed);
            setState (VoiceAssistantState::Listening);
        }
        return;
    }

    startDeferred.store (false); // the speech it was deferred for has ended
    if (current == VoiceAssistantState::Listening)
    {
        Logger::info ("VoiceAssistant: speech ended, processing...");
        onSpeechEnded();
    }
}

bool VoiceAssistant::inCoolDown() const
{
    const auto since = idleSinceMs.load (std::memory_order_relaxed);
    const auto window = wakeWordMisses.load() >= 3 ? backOffCooldownMs : cooldownMs;
    return since > 0 && now() - since < window;
}

void VoiceAssistant::startDeferredListening()
{
    if (! startDeferred.load())
        return;
    if (state.load() != VoiceAssistantState::Idle || ! detector.isInSpeech())
    {
        startDeferred.store (false);
        return;
    }
    // Only a sound heard now: the quiet after a short sound within the cool-down (the detector
    // is in speech until its silence time-out) is no one speaking.
    if (detector.getLastRms() <= detector.getEnergyThreshold() || inCoolDown())
        return;

    // What was heard since the speech started is kept: its start is the start of what was said.
    startDeferred.store (false);
    Logger::info ("VoiceAssistant: speech went on past the cool-down, listening...");
    listeningStartMs.store (now(), std::memory_order_relaxed);
    setState (VoiceAssistantState::Listening);
}

void VoiceAssistant::onSpeechEnded()
{
    const int n = detector.getAccumulatedSampleCount();
    const auto deviceRate = (int) sampleRate.load();
    const int rate = deviceRate < 1 ? 48000 : deviceRate;

    if (n < rate / 4)
    {
        Logger::info ("VoiceAssistant: speech too short (" + juce::String (n) + " samples), ignoring");
        setState (VoiceAssistantState::Idle);
        detector.clearAccumulatedAudio();
        return;
    }

    std::vector<float> utterance ((size_t) n);
    detector.getAccumulatedAudio (utterance.data(), n);
    detector.clearAccumulatedAudio();

    // The start is taken before the state shows: a clock read after the state changed
    // would start the time-out late by however long the change took to be seen.
    processingStartMs.store (now(), std::memory_order_relaxed);
    setState (VoiceAssistantState::Processing);
    player.playAcknowledgeTone();

    Logger::info ("VoiceAssistant: STT " + juce::String (n) + " samples (" + juce::String ((double) n / rate, 1) + "s @ "
                  + juce::String (rate) + " Hz)");

    // The request starts on the message thread: starting one may wait (briefly) for the
    // previous request's worker, and the voice thread never waits on a worker.
    std::weak_ptr<int> alive = aliveToken;
    juce::MessageManager::callAsync ([this, alive, rate, utterance = std::move (utterance)]
    {
        if (alive.expired())
            return;
        sttClient->transcribe (utterance.data(), (int) utterance.size(), rate, [this, alive] (const BackendSttClient::Result& result)
        {
            if (! alive.expired())
                onTranscriptionComplete (result);
        });
    });
}

//==============================================================================
bool VoiceAssistant::containsWakeWord (const juce::String& transcript) const
{
    std::lock_guard<std::mutex> guard (settingsLock);
    return wake::containsWakeWord (transcript, wakeWord);
}

juce::String VoiceAssistant::stripWakeWordPrefix (const juce::String& transcript) const
{
    std::lock_guard<std::mutex> guard (settingsLock);
    return wake::stripWakeWordPrefix (transcript, wakeWord);
}

void VoiceAssistant::onTranscriptionComplete (const BackendSttClient::Result& result)
{
    // Switched off, cut by the time-out or the microphone switch meanwhile: nobody waits for it.
    if (state.load() != VoiceAssistantState::Processing)
    {
        Logger::info ("VoiceAssistant: transcript arrived after the request ended, dropped");
        return;
    }

    if (! result.success || result.text.trim().isEmpty())
    {
        Logger::warning ("VoiceAssistant: STT failed/empty: " + result.error);
        // Hearing no words is no failure; anything else the user is told, with the reason.
        if (! result.success && result.error != BackendSttClient::noTextError)
        {
            const auto reason = result.error.trim().isNotEmpty() ? result.error.trim()
                                                                 : juce::String ("Speech recognition failed and gave no reason.");
            post ([reason] (VoiceAssistantListener& l) { l.voiceAssistantFailed (reason); });
        }
        setState (VoiceAssistantState::Idle);
        return;
    }

    auto t = result.text.trim();
    if (wake::isSilenceMarker (t))
    {
        Logger::info ("VoiceAssistant: STT returned silence marker, ignoring");
        setState (VoiceAssistantState::Idle);
        return;
    }

    t = wake::removeTags (t);
    // What was said stays out of the log; its length is enough to follow a request.
    Logger::info ("VoiceAssistant: transcribed (" + juce::String (t.length()) + " chars)");
    post ([t] (VoiceAssistantListener& l) { l.voiceAssistantTranscription (t); });

    if (containsWakeWord (t))
    {
        wakeWordMisses.store (0);
        player.playConfirmationTone();
        const auto command = stripWakeWordPrefix (t);
        post ([t, command] (VoiceAssistantListener& l) { l.voiceAssistantWakeWordConfirmed (t, command); });

        if (command.isEmpty())
        {
            const juce::String help (wake::helpAnswer);
            post ([help] (VoiceAssistantListener& l) { l.voiceAssistantResponseText (help); });
            player.startThinkingLoop();
            speakResponse (help, true);
            return;
        }

        if (commandRunner == nullptr)
        {
            Logger::error ("VoiceAssistant: no AI command processor");
            post ([] (VoiceAssistantListener& l) { l.voiceAssistantFailed ("The voice command could not run: no chat assistant is connected."); });
            setState (VoiceAssistantState::Idle);
            return;
        }

        player.startThinkingLoop();
        Logger::info ("VoiceAssistant: command (" + juce::String (command.length()) + " chars)");
        std::weak_ptr<int> alive = aliveToken;
        commandRunner (command, [this, alive] (bool success, juce::String message)
        {
            if (! alive.expired())
                onAICommandComplete (success, message);
        });
        return;
    }

    const auto before = wakeWordMisses.fetch_add (1);
    Logger::info ("VoiceAssistant: wake word not found (miss " + juce::String (before + 1) + ")");
    if (before >= 2)
        Logger::info ("VoiceAssistant: too many misses, backing off 5s");
    setState (VoiceAssistantState::Idle);
}

void VoiceAssistant::onAICommandComplete (bool success, const juce::String& message)
{
    if (state.load() != VoiceAssistantState::Processing)
    {
        Logger::info ("VoiceAssistant: answer arrived after the request ended, dropped");
        return;
    }

    auto text = message.trim();
    if (text.isEmpty())
        text = success ? "Done." : "Sorry, that command failed.";

    Logger::info ("VoiceAssistant: AI response (" + juce::String (text.length()) + " chars)");
    player.playConfirmationTone();
    post ([text] (VoiceAssistantListener& l) { l.voiceAssistantResponseText (text); });
    speakResponse (truncateForTts (MarkdownStripper::stripForTts (text)), true);
}

void VoiceAssistant::onTTSSpeakingFinished()
{
    Logger::info ("VoiceAssistant: finished speaking");
    setState (VoiceAssistantState::Idle);
}

void VoiceAssistant::onSpeechClipFinished()
{
    if (state.load() == VoiceAssistantState::Speaking)
    {
        // An older clip ending while a newer answer waits for its audio does not end that answer.
        if (pendingSpeech.load() == 0)
            onTTSSpeakingFinished();
        return;
    }

    if (standaloneSpeech.exchange (false))
    {
        Logger::info ("VoiceAssistant: standalone narration finished");
        const auto unchanged = state.load();
        post ([unchanged] (VoiceAssistantListener& l) { l.voiceAssistantStateChanged (unchanged); });
    }
}

//==============================================================================
juce::String VoiceAssistant::truncateForTts (const juce::String& text)
{
    return wake::truncateForTts (text);
}

juce::String VoiceAssistant::resolveVoiceForResponse() const
{
    if (AppSettings::getVoiceAssistantRandomVoice())
        return kVoices[(size_t) juce::Random::getSystemRandom().nextInt ((int) kVoices.size())].id;
    return AppSettings::getVoiceAssistantVoice();
}

juce::String VoiceAssistant::whyNotSpeak (const juce::String& text) const
{
    if (! speechOutputEnabled.load())
        return "Speech output is switched off. Right-click the voice control and tick Speech Output to hear it.";
    if (text.trim().isEmpty())
        return "There is no text to read aloud.";
    return {};
}

bool VoiceAssistant::speak (const juce::String& text)
{
    if (! speechOutputEnabled.load())
    {
        Logger::info ("VoiceAssistant::speak: speech output disabled, skipping");
        return false;
    }
    if (text.trim().isEmpty())
    {
        Logger::info ("VoiceAssistant::speak: empty text, skipping");
        return false;
    }

    const auto spoken = truncateForTts (text);
    Logger::info ("VoiceAssistant::speak: starting standalone TTS (" + juce::String (spoken.length()) + " chars)");
    player.stop();
    standaloneSpeech.store (true);
    speakResponse (spoken, false);
    return true;
}

void VoiceAssistant::speakText (const juce::String& text)
{
    if (! enabled.load() || text.trim().isEmpty())
        return;
    speakResponse (truncateForTts (text), true);
}

void VoiceAssistant::stopSpeaking()
{
    player.stop();
    supersedeSpeech();
    lastSpeechFailure.clear();
    standaloneSpeech.store (false);
    if (state.load() == VoiceAssistantState::Speaking)
        setState (VoiceAssistantState::Idle);
}

bool VoiceAssistant::isSpeaking() const
{
    return player.isPlayingSpeech();
}

void VoiceAssistant::supersedeSpeech()
{
    speechSequence.fetch_add (1);
    if (pendingSpeech.load() > 0)
        ttsClient->cancel();
}

void VoiceAssistant::speakResponse (const juce::String& text, bool asResponse)
{
    if (! speechOutputEnabled.load())
    {
        Logger::info ("VoiceAssistant: speech output muted, suppressing TTS");
        if (asResponse)
            setState (VoiceAssistantState::Idle);
        else
            standaloneSpeech.store (false);
        return;
    }

    if (asResponse)
        setState (VoiceAssistantState::Speaking);

    const auto sequence = speechSequence.fetch_add (1) + 1;
    pendingSpeech.fetch_add (1);
    lastSpeechFailure.clear();
    std::weak_ptr<int> alive = aliveToken;
    ttsClient->speak (text, resolveVoiceForResponse(), [this, alive, sequence, asResponse] (const BackendTtsClient::Result& result)
    {
        if (! alive.expired())
            onSpeechResult (sequence, asResponse, result);
    });
}

void VoiceAssistant::onSpeechResult (std::uint32_t sequence, bool asResponse, const BackendTtsClient::Result& result)
{
    pendingSpeech.fetch_sub (1);
    if (sequence != speechSequence.load())
        return; // superseded: a newer request, a stop or a switch took its place

    if (result.success)
    {
        if (AppSettings::getVoiceSpeechSetupProblem().isNotEmpty())
            AppSettings::setVoiceSpeechSetupProblem ({}, {});
        if (player.loadFromFile (result.audioFile))
        {
            player.play();
            return;
        }
        Logger::error ("VoiceAssistant: failed to load backend TTS audio " + result.audioFile.getFullPathName());
        lastSpeechFailure = "The spoken audio arrived but could not be played.";
    }
    else
    {
        Logger::warning ("VoiceAssistant: backend TTS failed -- " + result.error);
        lastSpeechFailure = result.error.trim().isNotEmpty() ? result.error.trim()
                                                             : juce::String ("The text-to-speech service gave no reason.");
        // Kept from run to run, so that the next start does not ask again only to be told the same.
        if (result.setupProblem)
            AppSettings::setVoiceSpeechSetupProblem (lastSpeechFailure, ttsClient->describeSetup());
    }

    if (! asResponse)
    {
        standaloneSpeech.store (false);
        return; // a narration's caller reads lastSpeechFailure and says it itself
    }
    // An answer, the greeting or an onboarding line that cannot be heard is told, not swallowed.
    const auto reason = lastSpeechFailure;
    post ([reason] (VoiceAssistantListener& l) { l.voiceAssistantFailed (reason); });
    if (state.load() == VoiceAssistantState::Speaking)
        setState (VoiceAssistantState::Idle);
}

juce::String VoiceAssistant::getKnownSpeechSetupProblem() const
{
    const auto reason = AppSettings::getVoiceSpeechSetupProblem();
    if (reason.isEmpty() || AppSettings::getVoiceSpeechSetupProblemFor() != ttsClient->describeSetup())
        return {};
    return reason;
}

void VoiceAssistant::playStartupGreeting()
{
    // A greeting nobody asked for is not sent where speech is known not to work: the
    // reason was told when it was found, and would only be told again at every start.
    if (const auto problem = getKnownSpeechSetupProblem(); problem.isNotEmpty())
    {
        Logger::info ("VoiceAssistant: no greeting, speech cannot work with this set-up -- " + problem);
        return;
    }
    const auto& texts = greetings();
    speakResponse (texts[juce::Random::getSystemRandom().nextInt (texts.size())], true);
}
} // namespace kavrodaw::voice
