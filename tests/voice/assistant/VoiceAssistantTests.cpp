#include "voice/VoiceAssistant.h"

#include "app/AppSettings.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "voice/VoiceTestSupport.h"
#include "voice/WakePhrase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <thread>

namespace kavrodaw::voice
{
namespace
{
    using S = VoiceAssistantState;

    /** Speech-to-text that keeps each request until the test answers it. */
    struct FakeStt final : VoiceAssistant::SpeechToText
    {
        struct Shared
        {
            std::mutex lock;
            std::vector<int> counts, rates;
            std::function<void (const BackendSttClient::Result&)> pending;
            std::atomic<int> cancels { 0 };
        };
        explicit FakeStt (std::shared_ptr<Shared> s) : shared (std::move (s)) {}
        void transcribe (const float*, int n, int rate, std::function<void (const BackendSttClient::Result&)> done) override
        {
            std::lock_guard<std::mutex> g (shared->lock);
            shared->counts.push_back (n);
            shared->rates.push_back (rate);
            shared->pending = std::move (done);
        }
        void cancel() override { ++shared->cancels; }
        std::shared_ptr<Shared> shared;
    };

    /** Text-to-speech that answers on the message thread only when the test says so. */
    struct FakeTts final : VoiceAssistant::TextToSpeech
    {
        struct Shared
        {
            std::vector<std::pair<juce::String, juce::String>> requests; // text, voice
            std::vector<std::function<void (const BackendTtsClient::Result&)>> pending;
            int cancels = 0;
            juce::String setup; // what describeSetup says
        };
        explicit FakeTts (std::shared_ptr<Shared> s) : shared (std::move (s)) {}
        void speak (const juce::String& text, const juce::String& voice, std::function<void (const BackendTtsClient::Result&)> done) override
        {
            shared->requests.emplace_back (text, voice);
            shared->pending.push_back (std::move (done));
        }
        void cancel() override { ++shared->cancels; }
        juce::String describeSetup() const override { return shared->setup; }
        std::shared_ptr<Shared> shared;
    };

    /** Writes every listener call as one line, in the order it arrives. */
    struct ListenerLog final : VoiceAssistantListener
    {
        void voiceAssistantStateChanged (VoiceAssistantState s) override { lines.add (juce::String ("state ") + getDisplayName (s)); }
        void voiceAssistantResponseText (const juce::String& t) override { lines.add ("answer " + t); }
        void voiceAssistantTranscription (const juce::String& t) override { lines.add ("heard " + t); }
        void voiceAssistantWakeWordConfirmed (const juce::String& t, const juce::String& c) override { lines.add ("wake " + t + " | " + c); }
        juce::StringArray lines;
    };

    /** A device on a thread of its own: microphone blocks (loud while loudSamples lasts,
        else quiet) and output blocks through the assistant, ten times faster than real time. */
    class TestAudioThread
    {
    public:
        explicit TestAudioThread (VoiceAssistant& a) : assistant (a)
        {
            worker = std::thread ([this]
            {
                std::vector<float> mic (block), left (block), right (block);
                juce::AudioBuffer<float> out (2, block);
                double phase = 0.0;
                while (! quit.load())
                {
                    for (auto& v : mic)
                    {
                        const bool loud = loudSamples.load() > 0;
                        if (loud)
                            loudSamples.fetch_sub (1);
                        v = loud ? 0.3f * (float) std::sin (phase) : 0.0f;
                        phase += 2.0 * std::numbers::pi * 440.0 / 48000.0;
                    }
                    const float* channels[] = { mic.data() };
                    assistant.feedMicSamples (channels, 1, block);
                    out.clear();
                    assistant.mixResponseAudio (out, block);
                    blocks.fetch_add (1);
                    std::this_thread::sleep_for (std::chrono::microseconds (1000));
                }
            });
        }
        ~TestAudioThread()
        {
            quit.store (true);
            worker.join();
        }
        void speakFor (int samples) { loudSamples.store (samples); }

        static constexpr int block = 480;
        std::atomic<int> loudSamples { 0 };
        std::atomic<int> blocks { 0 };

    private:
        VoiceAssistant& assistant;
        std::atomic<bool> quit { false };
        std::thread worker;
    };

    class VoiceAssistantTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            AppSettings::setVoiceAssistantVoice ("bm_lewis");
            AppSettings::setVoiceAssistantRandomVoice (false);
            VoiceAssistant::Options options;
            options.speechToText = std::make_unique<FakeStt> (stt);
            options.textToSpeech = std::make_unique<FakeTts> (tts);
            options.clockMs = [this] { return clockMs.load(); };
            assistant = std::make_unique<VoiceAssistant> (std::move (options));
            assistant->addListener (&recorder);
            assistant->prepareToPlay (48000.0, TestAudioThread::block);
            wav = appData.getRoot().getChildFile ("answer.wav");
            // A tenth of a second of speech at 24 kHz.
            ASSERT_TRUE (wav.replaceWithData (test::makeWav (24000, 1, std::vector<std::int16_t> (2400, 3000)).getData(), 2400 * 2 + 44));
        }

        void TearDown() override
        {
            audio.reset();
            assistant.reset();
            test::pumpPostedMessages();
        }

        void startAudio() { audio = std::make_unique<TestAudioThread> (*assistant); }

        bool waitFor (S s) { return test::pumpUntil ([&] { return assistant->getState() == s; }); }

        /** Answers the oldest speech request still waiting. */
        void answerSpeech (bool ok)
        {
            ASSERT_FALSE (tts->pending.empty());
            auto done = std::move (tts->pending.front());
            tts->pending.erase (tts->pending.begin());
            BackendTtsClient::Result r;
            r.success = ok;
            if (ok)
                r.audioFile = wav;
            else
                r.error = "Text-to-speech failed: no service";
            done (r);
        }

        /** Switched on (with the microphone), greeted, back in Idle, and past the cool-down. */
        void enableAndGreet()
        {
            assistant->setMicEnabled (true);
            assistant->setEnabled (true);
            ASSERT_EQ (assistant->getState(), S::Speaking);
            answerSpeech (true);
            ASSERT_TRUE (waitFor (S::Idle)) << "the greeting plays to its end";
            clockMs += 2000;
            test::pumpPostedMessages();
            recorder.lines.clear();
        }

        /** Half a second of speech, then quiet until the utterance is handed over. */
        void utter()
        {
            audio->speakFor (24000);
            ASSERT_TRUE (waitFor (S::Processing));
        }

        void answerTranscript (const juce::String& text, bool ok = true)
        {
            // Processing shows a moment before the utterance is handed over.
            std::function<void (const BackendSttClient::Result&)> done;
            ASSERT_TRUE (test::pumpUntil ([&]
            {
                std::lock_guard<std::mutex> g (stt->lock);
                done = std::move (stt->pending);
                stt->pending = nullptr;
                return done != nullptr;
            }));
            BackendSttClient::Result r;
            r.success = ok;
            r.text = ok ? text : juce::String();
            r.error = ok ? juce::String() : text;
            done (r);
        }

        test::TempAppData appData;
        std::shared_ptr<FakeStt::Shared> stt = std::make_shared<FakeStt::Shared>();
        std::shared_ptr<FakeTts::Shared> tts = std::make_shared<FakeTts::Shared>();
        std::atomic<juce::int64> clockMs { 1000000 };
        ListenerLog recorder;
        std::unique_ptr<VoiceAssistant> assistant;
        std::unique_ptr<TestAudioThread> audio;
        juce::File wav;
    };
} // namespace

TEST_F (VoiceAssistantTest, ASpokenCommandRunsThroughTheChatAndItsAnswerIsSpokenToTheEnd)
{
    startAudio();
    enableAndGreet();
    ASSERT_EQ (tts->requests.size(), 1u);
    EXPECT_TRUE (VoiceAssistant::greetings().contains (tts->requests[0].first));
    EXPECT_EQ (tts->requests[0].second, "bm_lewis") << "the voice comes from the settings at speaking time";

    juce::String command;
    assistant->setCommandRunner ([&command] (const juce::String& c, std::function<void (bool, juce::String)> done)
    {
        command = c;
        done (true, "## Added\n**One** track");
    });

    utter();
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        std::lock_guard<std::mutex> g (stt->lock);
        return ! stt->rates.empty();
    }));
    {
        std::lock_guard<std::mutex> g (stt->lock);
        ASSERT_EQ (stt->rates.back(), 48000) << "the utterance goes out at the device rate";
        EXPECT_GE (stt->counts.back(), 24000);
    }
    EXPECT_FALSE (assistant->getPlayer().isPlayingSpeech()) << "the acknowledge tone is no speech";

    answerTranscript ("[music] Hey Kavro, add a track.");
    EXPECT_EQ (command, "add a track.");
    ASSERT_EQ (assistant->getState(), S::Speaking);
    EXPECT_EQ (tts->requests.back().first, "Added\nOne track") << "the spoken answer is plain text";
    answerSpeech (true);
    ASSERT_TRUE (waitFor (S::Idle));
    test::pumpPostedMessages();

    EXPECT_EQ (recorder.lines, (juce::StringArray { "state Listening", "state Processing", "heard Hey Kavro, add a track.",
                                                    "wake Hey Kavro, add a track. | add a track.", "answer ## Added\n**One** track",
                                                    "state Speaking", "state Idle" }));
}

TEST_F (VoiceAssistantTest, EveryTranscriptOutcomeEndsInItsState)
{
    struct Case
    {
        const char* transcript;
        bool ok;
        bool withRunner;
        S after;
        juce::StringArray posts;
    };
    const Case cases[] = {
        { "No service", false, true, S::Idle, { "state Listening", "state Processing", "state Idle" } },
        { "[SILENCE]", true, true, S::Idle, { "state Listening", "state Processing", "state Idle" } },
        { "[inaudible]", true, true, S::Idle, { "state Listening", "state Processing", "heard ", "state Idle" } },
        { "play something", true, true, S::Idle, { "state Listening", "state Processing", "heard play something", "state Idle" } },
        { "hey kavro stop", true, false, S::Idle,
          { "state Listening", "state Processing", "heard hey kavro stop", "wake hey kavro stop | stop", "state Idle" } },
        { "Hey Kavro!", true, true, S::Speaking,
          { "state Listening", "state Processing", "heard Hey Kavro!", "wake Hey Kavro! | ", juce::String ("answer ") + wake::helpAnswer,
            "state Speaking" } },
    };

    startAudio();
    enableAndGreet();
    for (const auto& c : cases)
    {
        assistant->setCommandRunner (c.withRunner ? VoiceAssistant::CommandRunner ([] (const juce::String&, auto) {}) : nullptr);
        recorder.lines.clear();
        utter();
        answerTranscript (c.transcript, c.ok);
        EXPECT_EQ (assistant->getState(), c.after) << c.transcript;
        test::pumpPostedMessages();
        EXPECT_EQ (recorder.lines, c.posts) << c.transcript;
        if (c.after == S::Speaking)
            assistant->stopSpeaking();
        ASSERT_TRUE (waitFor (S::Idle));
        clockMs += 6000; // past any cool-down
    }
    EXPECT_EQ (assistant->getWakeWordMisses(), 0) << "a transcript with the wake phrase resets the count";
}

TEST_F (VoiceAssistantTest, CoolDownsIgnoreSpeechRightAfterIdleAndGrowAfterThreeMisses)
{
    startAudio();
    enableAndGreet();
    // Speaks a little, waits until the voice thread has surely fed it to the detector and
    // the detector has heard the whole trailing quiet, and tells the state it then saw.
    const auto speakAndSee = [this]
    {
        audio->speakFor (4096);
        EXPECT_TRUE (test::pumpUntil ([&] { return assistant->getMicLevel() > 0.1f; }));
        EXPECT_TRUE (test::pumpUntil ([&] { return assistant->getMicLevel() < 0.01f; }));
        const auto seen = assistant->getState();
        const auto until = audio->blocks.load() + 48000 * 3 / TestAudioThread::block;
        EXPECT_TRUE (test::pumpUntil ([&] { return audio->blocks.load() > until; }));
        return seen;
    };

    for (int miss = 1; miss <= 3; ++miss)
    {
        utter();
        answerTranscript ("just talking");
        ASSERT_TRUE (waitFor (S::Idle));
        EXPECT_EQ (assistant->getWakeWordMisses(), miss);
        if (miss == 1)
        {
            clockMs += 1000;
            EXPECT_EQ (speakAndSee(), S::Idle) << "within 1500 ms of Idle";
            clockMs += 600;
        }
        else if (miss == 2)
        {
            clockMs += 1600;
        }
    }

    clockMs += 4000;
    EXPECT_EQ (speakAndSee(), S::Idle) << "after the third miss the cool-down is 5000 ms";
    clockMs += 1100;
    utter();
    answerTranscript ("Kavro what time is it");
    EXPECT_EQ (assistant->getWakeWordMisses(), 0);
}

TEST_F (VoiceAssistantTest, SpeechThatStartsInTheCoolDownAndGoesOnIsListenedToOnceTheCoolDownEnds)
{
    startAudio();
    enableAndGreet();
    // The sound starts right after Idle and does not stop: the detector is in speech all along
    // and raises no second start. Each look at the state waits until the voice thread has fed
    // the detector blocks it read after the clock moved.
    const auto fedAfterNow = [this]
    {
        const auto turns = assistant->getThreadTurns();
        return test::pumpUntil ([&] { return assistant->getThreadTurns() > turns + 4; });
    };
    const auto speakOnFromIdle = [&] (juce::int64 withinCoolDownMs, juce::int64 pastCoolDownMs, const char* what)
    {
        SCOPED_TRACE (what);
        audio->speakFor (std::numeric_limits<int>::max());
        ASSERT_TRUE (test::pumpUntil ([&] { return assistant->getVadEnergy() > VoiceAssistant::energyThreshold; }))
            << "the detector hears the sound";
        ASSERT_TRUE (fedAfterNow());
        EXPECT_EQ (assistant->getState(), S::Idle) << "heard within the cool-down";
        clockMs += withinCoolDownMs;
        ASSERT_TRUE (fedAfterNow());
        EXPECT_EQ (assistant->getState(), S::Idle) << "still within the cool-down";
        clockMs += pastCoolDownMs;
        ASSERT_TRUE (waitFor (S::Listening)) << "the sound goes on past the cool-down";
        audio->speakFor (0);
        ASSERT_TRUE (waitFor (S::Processing));
    };

    utter();
    answerTranscript ("just talking");
    ASSERT_TRUE (waitFor (S::Idle));
    ASSERT_NO_FATAL_FAILURE (speakOnFromIdle (1400, 200, "after one miss, 1500 ms"));
    answerTranscript ("just talking");
    ASSERT_TRUE (waitFor (S::Idle));
    clockMs += 1600;
    utter();
    answerTranscript ("just talking");
    ASSERT_TRUE (waitFor (S::Idle));
    ASSERT_EQ (assistant->getWakeWordMisses(), 3);
    ASSERT_NO_FATAL_FAILURE (speakOnFromIdle (4900, 200, "after three misses, 5000 ms"));
    answerTranscript ("Kavro what time is it");
    EXPECT_EQ (assistant->getWakeWordMisses(), 0);
}

TEST_F (VoiceAssistantTest, AShortSoundInTheCoolDownDoesNotHideSpeechThatFollowsItOnceTheCoolDownEnds)
{
    startAudio();
    enableAndGreet();
    utter();
    answerTranscript ("just talking");
    ASSERT_TRUE (waitFor (S::Idle));
    audio.reset(); // from here the test alone feeds the microphone, sample for sample
    const auto feed = [this] (float level, int samples)
    {
        std::vector<float> block ((size_t) samples);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = level * (float) std::sin (2.0 * std::numbers::pi * 440.0 / 48000.0 * (double) i);
        const float* channels[] = { block.data() };
        assistant->feedMicSamples (channels, 1, samples);
    };

    // A click within the cool-down, then a second of quiet: the detector is still in the click's
    // speech (its silence time-out is 2.5 s) when the user starts speaking after the cool-down.
    feed (0.0f, 480); // the block that carries out the ring's reset that Idle asked for, if it is still due
    feed (0.3f, 4096);
    ASSERT_TRUE (test::pumpUntil ([&] { return assistant->getVadEnergy() > VoiceAssistant::energyThreshold; }));
    feed (0.0f, 48000);
    ASSERT_TRUE (test::pumpUntil ([&] { return assistant->getVadEnergy() < VoiceAssistant::energyThreshold; }));
    EXPECT_EQ (assistant->getState(), S::Idle);
    clockMs += 1600;
    EXPECT_TRUE (test::pumpUntil ([&]
    {
        feed (0.3f, 2048);
        test::pumpFor (5);
        return assistant->getState() == S::Listening;
    })) << "the speech after the cool-down is listened to";
}

TEST_F (VoiceAssistantTest, ListeningIsCutAfterEightSecondsAndProcessingGivesUpAfterFiveMinutes)
{
    startAudio();
    enableAndGreet();
    audio->speakFor (std::numeric_limits<int>::max());
    ASSERT_TRUE (waitFor (S::Listening));
    // The cut keeps what was heard only when there is enough of it: let a second of noise
    // reach the microphone (however slowly the test's audio thread runs) before the clock jumps.
    const int listeningFrom = audio->blocks.load();
    ASSERT_TRUE (test::pumpUntil ([&] { return audio->blocks.load() - listeningFrom >= 48000 / TestAudioThread::block; }));
    clockMs += 7999;
    test::pumpFor (50);
    EXPECT_EQ (assistant->getState(), S::Listening);
    clockMs += 2;
    ASSERT_TRUE (waitFor (S::Processing)) << "continuous noise ends with what was recorded";
    audio->speakFor (0);

    clockMs += 300000;
    test::pumpFor (50);
    EXPECT_EQ (assistant->getState(), S::Processing);
    clockMs += 2;
    ASSERT_TRUE (waitFor (S::Idle));
    EXPECT_GE (stt->cancels.load(), 1) << "the speech-to-text request is cancelled";

    answerTranscript ("Hey Kavro, too late");
    EXPECT_EQ (assistant->getState(), S::Idle) << "a transcript after the time-out is dropped";
}

TEST_F (VoiceAssistantTest, NoiseThatGoesOnAfterListeningWasCutIsListenedToAgainOnceTheCoolDownEnds)
{
    startAudio();
    enableAndGreet();
    audio->speakFor (std::numeric_limits<int>::max());
    ASSERT_TRUE (waitFor (S::Listening));
    const int listeningFrom = audio->blocks.load();
    ASSERT_TRUE (test::pumpUntil ([&] { return audio->blocks.load() - listeningFrom >= 48000 / TestAudioThread::block; }));
    clockMs += 8001;
    ASSERT_TRUE (waitFor (S::Processing)) << "cut while the noise goes on";
    answerTranscript ("just talking");
    ASSERT_TRUE (waitFor (S::Idle));
    clockMs += 1600;
    EXPECT_TRUE (waitFor (S::Listening)) << "the noise that goes on is heard again";
}

TEST_F (VoiceAssistantTest, TheMicrophoneIsClosedWhileProcessingAndWhileAnAnswerPlays)
{
    startAudio();
    enableAndGreet();
    assistant->setCommandRunner ([] (const juce::String&, std::function<void (bool, juce::String)> done) { done (true, "Sure."); });
    utter();
    audio->speakFor (48000 * 5); // loud all through the processing and the answer
    answerTranscript ("hey kavro do it");
    ASSERT_EQ (assistant->getState(), S::Speaking);
    // The confirmation tone ends long before the answer's audio arrives: Speaking holds.
    test::pumpFor (400);
    EXPECT_EQ (assistant->getState(), S::Speaking);
    EXPECT_TRUE (assistant->isSpeechPending());
    EXPECT_FALSE (assistant->isSpeaking());
    answerSpeech (true);
    EXPECT_TRUE (test::pumpUntil ([&] { return assistant->isSpeaking() || assistant->getState() == S::Idle; }));
    ASSERT_TRUE (waitFor (S::Idle));
    EXPECT_FALSE (assistant->isSpeechPending());
}

TEST_F (VoiceAssistantTest, SupersededAndFailedSpeechRequestsChangeOnlyWhatTheyShould)
{
    assistant->setEnabled (true); // greeting 1
    assistant->speakText ("second answer");
    ASSERT_EQ (tts->pending.size(), 2u);
    answerSpeech (false); // the greeting's report, superseded: nothing changes
    EXPECT_EQ (assistant->getState(), S::Speaking);
    EXPECT_TRUE (assistant->isSpeechPending());
    answerSpeech (false); // the answer that counts fails: Idle
    EXPECT_EQ (assistant->getState(), S::Idle);
    EXPECT_FALSE (assistant->isSpeechPending());

    // A narration leaves the state alone, failing or not, and is refused when blank or muted.
    EXPECT_TRUE (assistant->speak ("Read this."));
    EXPECT_EQ (assistant->getLastSpeechFailure(), "");
    answerSpeech (false);
    EXPECT_EQ (assistant->getState(), S::Idle);
    EXPECT_EQ (assistant->getLastSpeechFailure(), "Text-to-speech failed: no service");
    EXPECT_FALSE (assistant->speak ("   "));
    EXPECT_EQ (assistant->whyNotSpeak ("   "), "There is no text to read aloud.");
    EXPECT_EQ (assistant->whyNotSpeak ("Read this."), "");

    assistant->speakText ("fails");
    EXPECT_EQ (assistant->getLastSpeechFailure(), "") << "a new request starts without the old failure";
    answerSpeech (false);
    EXPECT_EQ (assistant->getLastSpeechFailure(), "Text-to-speech failed: no service");
    assistant->stopSpeaking();
    EXPECT_EQ (assistant->getLastSpeechFailure(), "") << "a stop clears it";

    assistant->speakText ("to be stopped");
    assistant->stopSpeaking();
    EXPECT_EQ (assistant->getState(), S::Idle);
    answerSpeech (true);
    test::pumpFor (100);
    EXPECT_FALSE (assistant->getPlayer().isPlaying()) << "a stopped answer does not start when its audio arrives";

    assistant->setSpeechOutputEnabled (false);
    EXPECT_FALSE (assistant->speak ("Muted."));
    EXPECT_EQ (assistant->whyNotSpeak ("Muted."),
               "Speech output is switched off. Right-click the voice control and tick Speech Output to hear it.");
    const auto requests = tts->requests.size();
    assistant->setEnabled (true); // muted: Idle, no greeting request
    EXPECT_EQ (assistant->getState(), S::Idle);
    EXPECT_EQ (tts->requests.size(), requests);
}

TEST_F (VoiceAssistantTest, ASetUpThatCannotSpeakSaysSoOnceAndTheNextStartDoesNotAskAgain)
{
    struct Failures final : VoiceAssistantListener
    {
        void voiceAssistantFailed (const juce::String& reason) override { reasons.add (reason); }
        juce::StringArray reasons;
    };
    const juce::String noModel = "The local Kavro service has no model configured for \"tts\". See the README.";
    tts->setup = "http://127.0.0.1:47615 (signed in)";
    auto answer = [] (FakeTts::Shared& service, bool ok, bool setupProblem, const juce::File& audio, const juce::String& error)
    {
        ASSERT_FALSE (service.pending.empty());
        auto done = std::move (service.pending.front());
        service.pending.erase (service.pending.begin());
        BackendTtsClient::Result r;
        r.success = ok;
        r.audioFile = ok ? audio : juce::File();
        r.error = ok ? juce::String() : error;
        r.setupProblem = setupProblem;
        done (r);
    };

    // A failure of the request itself is not held against the set-up.
    assistant->setEnabled (true);
    answer (*tts, false, false, {}, "Text-to-speech failed: timed out");
    test::pumpPostedMessages(); // its report reaches the listeners there are now
    EXPECT_EQ (assistant->getKnownSpeechSetupProblem(), "");

    // The set-up's failure is told, and kept.
    Failures told;
    assistant->addListener (&told);
    assistant->setEnabled (true);
    answer (*tts, false, true, {}, noModel);
    test::pumpPostedMessages();
    EXPECT_EQ (told.reasons, juce::StringArray (noModel));
    EXPECT_EQ (assistant->getKnownSpeechSetupProblem(), noModel);
    assistant->removeListener (&told);
    assistant->setEnabled (false);

    // The next starts, each a new assistant over the same settings.
    struct Start
    {
        const char* name;
        juce::String setup;
        bool greets;
    };
    const Start starts[] = {
        { "the same set-up: no new request, nothing told", tts->setup, false },
        { "signed out since: a set-up that may answer otherwise", "http://127.0.0.1:47615 (signed out)", true },
        { "another service", "http://127.0.0.1:5000 (signed in)", true },
    };
    for (const auto& start : starts)
    {
        SCOPED_TRACE (start.name);
        auto service = std::make_shared<FakeTts::Shared>();
        service->setup = start.setup;
        VoiceAssistant::Options options;
        options.speechToText = std::make_unique<FakeStt> (stt);
        options.textToSpeech = std::make_unique<FakeTts> (service);
        VoiceAssistant next (std::move (options));
        Failures nextTold;
        next.addListener (&nextTold);
        next.setEnabled (true);
        test::pumpPostedMessages();
        EXPECT_EQ (service->requests.size(), start.greets ? 1u : 0u);
        EXPECT_EQ (next.getState(), start.greets ? S::Speaking : S::Idle);
        EXPECT_TRUE (nextTold.reasons.isEmpty());
        EXPECT_EQ (next.getKnownSpeechSetupProblem(), start.greets ? "" : noModel);
        next.removeListener (&nextTold);
        next.setEnabled (false);
    }

    // What the user asks for is still asked (and told when it fails); speech that plays
    // clears the record, and the start after greets again.
    {
        auto service = std::make_shared<FakeTts::Shared>();
        service->setup = tts->setup;
        VoiceAssistant::Options options;
        options.speechToText = std::make_unique<FakeStt> (stt);
        options.textToSpeech = std::make_unique<FakeTts> (service);
        VoiceAssistant next (std::move (options));
        next.prepareToPlay (48000.0, TestAudioThread::block);
        next.setEnabled (true);
        next.speakText ("An answer.");
        ASSERT_EQ (service->requests.size(), 1u);
        answer (*service, true, false, wav, {});
        EXPECT_EQ (next.getKnownSpeechSetupProblem(), "");
        EXPECT_EQ (AppSettings::getVoiceSpeechSetupProblem(), "");
        next.stopSpeaking();
        next.setEnabled (false);
    }
    {
        auto service = std::make_shared<FakeTts::Shared>();
        service->setup = tts->setup;
        VoiceAssistant::Options options;
        options.speechToText = std::make_unique<FakeStt> (stt);
        options.textToSpeech = std::make_unique<FakeTts> (service);
        VoiceAssistant next (std::move (options));
        next.setEnabled (true);
        EXPECT_EQ (service->requests.size(), 1u) << "greeted again";
        next.setEnabled (false);
    }
}

TEST_F (VoiceAssistantTest, SwitchesOnAndOffKeepOneThreadAndReadableSettings)
{
    assistant->setWakeWord ("");
    EXPECT_EQ (assistant->getWakeWord(), "Kavro");
    assistant->setWakeWord ("computer (please)");
    EXPECT_TRUE (assistant->containsWakeWord ("Computer (please) mute"));
    EXPECT_EQ (assistant->stripWakeWordPrefix ("ok computer (please), mute"), "mute");
    EXPECT_FALSE (assistant->containsWakeWord ("supercomputer (please)x"));

    AppSettings::setVoiceAssistantVoice ("zz_unknown");
    EXPECT_EQ (assistant->resolveVoiceForResponse(), "af_heart");

    assistant->setEnabled (true);
    assistant->setEnabled (true);
    EXPECT_EQ (tts->requests.size(), 2u) << "switching on twice greets twice";
    EXPECT_EQ (assistant->getState(), S::Speaking);
    assistant->setEnabled (false);
    EXPECT_EQ (assistant->getState(), S::Disabled);
    EXPECT_GE (tts->cancels, 1);
    test::pumpPostedMessages();
    EXPECT_EQ (recorder.lines.joinIntoString (","), "state Idle,state Speaking,state Idle,state Speaking,state Disabled");
}

TEST_F (VoiceAssistantTest, SwitchingTheMicrophoneOffWhileListeningReturnsToIdleWithZeroLevels)
{
    startAudio();
    enableAndGreet();
    audio->speakFor (std::numeric_limits<int>::max());
    ASSERT_TRUE (waitFor (S::Listening));
    assistant->setMicEnabled (false);
    EXPECT_EQ (assistant->getState(), S::Idle);
    audio->speakFor (0);
    // The voice thread may have stored one more reading before the switch; none after the ring is empty.
    EXPECT_TRUE (test::pumpUntil ([&] { return assistant->getMicLevel() < 1.0e-3f; }));
}
} // namespace kavrodaw::voice

namespace kavrodaw::voice
{
TEST_F (VoiceAssistantTest, TheVoiceThreadSleepsUntilSamplesAStateChangeOrTheSwitchWakeIt)
{
    // Switched on with the microphone open but no device feeding it: nothing to do.
    assistant->setMicEnabled (true);
    assistant->setSpeechOutputEnabled (false); // no greeting: Idle at once
    assistant->setEnabled (true);
    ASSERT_EQ (assistant->getState(), S::Idle);
    const auto settled = [&]
    {
        const auto turns = assistant->getThreadTurns();
        test::pumpFor (300);
        return turns > 0 && assistant->getThreadTurns() == turns;
    };
    ASSERT_TRUE (test::pumpUntil (settled)) << "the thread goes to sleep";
    auto asleep = assistant->getThreadTurns();
    test::pumpFor (500);
    EXPECT_EQ (assistant->getThreadTurns(), asleep) << "nothing heard: no turn at all";

    // Sound wakes it (the first block after switching on only carries out the ring's reset);
    // its level shows, falls back to silence, and the thread sleeps again.
    std::vector<float> loud (480, 0.5f);
    const float* channels[] = { loud.data() };
    EXPECT_TRUE (test::pumpUntil ([&]
    {
        assistant->feedMicSamples (channels, 1, (int) loud.size());
        test::pumpFor (20);
        return assistant->getMicLevel() > 0.1f;
    }));
    EXPECT_TRUE (test::pumpUntil ([&] { return assistant->getMicLevel() == 0.0f; }));
    ASSERT_TRUE (test::pumpUntil (settled));

    // A state change wakes it.
    asleep = assistant->getThreadTurns();
    assistant->setSpeechOutputEnabled (true);
    assistant->speakText ("An answer.");
    ASSERT_EQ (assistant->getState(), S::Speaking);
    EXPECT_TRUE (test::pumpUntil ([&] { return assistant->getThreadTurns() > asleep; }));
    assistant->stopSpeaking();
    ASSERT_TRUE (test::pumpUntil (settled));

    // Switching off wakes it to end by itself: it is never left to be killed.
    EXPECT_EQ (assistant->getThreadEnds(), 0);
    assistant->setEnabled (false);
    EXPECT_EQ (assistant->getThreadEnds(), 1);
    assistant->setEnabled (true); // and the tear-down destroys it asleep
    ASSERT_TRUE (test::pumpUntil (settled));
}
} // namespace kavrodaw::voice
