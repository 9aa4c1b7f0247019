#include "EditorTestSupport.h"

#include "onboarding/OnboardingTelemetry.h"
#include "support/TempAppData.h"
#include "ui/editor/VoiceAssistantAdapter.h"
#include "voice/VoiceAssistant.h"
#include "voice/VoiceAssistantListener.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    using State = voice::VoiceAssistantState;
    using ui::VoiceAssistantAdapter;

    /** The assistant as the adapter sees it, every notification sent by the test. */
    struct FakeSpeech
    {
        voice::VoiceAssistantListener* listener = nullptr;
        bool canSpeak = true;
        bool busy = false;
        juce::StringArray spoken;

        void send (State s) const
        {
            ASSERT_NE (listener, nullptr);
            listener->voiceAssistantStateChanged (s);
        }
    };

    class FakePort final : public VoiceAssistantAdapter::SpeechPort
    {
    public:
        explicit FakePort (FakeSpeech& s) : speech (s) {}
        void addListener (voice::VoiceAssistantListener* l) override { speech.listener = l; }
        void removeListener (voice::VoiceAssistantListener* l) override
        {
            if (speech.listener == l)
                speech.listener = nullptr;
        }
        bool canSpeak() const override { return speech.canSpeak; }
        void speakText (const juce::String& text) override { speech.spoken.add (text); }
        bool isBusyWithSpeech() const override { return speech.busy; }

    private:
        FakeSpeech& speech;
    };

    /** The adapter over a fake assistant, its timers held for the test to fire. */
    class VoiceAssistantAdapterTest : public ::testing::Test
    {
    protected:
        VoiceAssistantAdapterTest()
        {
            onboarding::OnboardingTelemetry::setLogFileForTesting (appData.getRoot().getChildFile ("events.log"));
            onboarding::OnboardingTelemetry::clearLogForTesting();
            adapter = makeAdapter (std::make_unique<FakePort> (speech));
        }

        ~VoiceAssistantAdapterTest() override
        {
            adapter.reset();
            onboarding::OnboardingTelemetry::clearLogForTesting();
            onboarding::OnboardingTelemetry::setLogFileForTesting ({});
        }

        std::unique_ptr<VoiceAssistantAdapter> makeAdapter (std::unique_ptr<VoiceAssistantAdapter::SpeechPort> port)
        {
            return std::make_unique<VoiceAssistantAdapter> (std::move (port), [this] (int delayMs, std::function<void()> fn)
            {
                timers.push_back ({ delayMs, std::move (fn) });
            });
        }

        /** Speaks a line; its onDone counts into the returned counter. */
        std::shared_ptr<int> say (const juce::String& text)
        {
            auto calls = std::make_shared<int> (0);
            adapter->speak (text, [calls] { ++*calls; });
            return calls;
        }

        void fire (size_t timer)
        {
            ASSERT_LT (timer, timers.size());
            timers[timer].second();
        }

        juce::StringArray events()
        {
            onboarding::OnboardingTelemetry::flushPending();
            juce::StringArray lines;
            lines.addLines (onboarding::OnboardingTelemetry::getActiveLogFile().loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }

        bool gaveUp() const { return log.all().contains ("TTS did not reach Speaking within grace window"); }

        TempAppData appData;
        LogCapture log;
        FakeSpeech speech;
        std::vector<std::pair<int, std::function<void()>>> timers;
        std::unique_ptr<VoiceAssistantAdapter> adapter;
    };
} // namespace

TEST_F (VoiceAssistantAdapterTest, WithoutSpeechTheLineFinishesOnALaterTurnAndNothingIsSpoken)
{
    struct Case
    {
        const char* name;
        bool assistant, canSpeak;
        juce::String text;
    };
    const Case cases[] = {
        { "no assistant", false, true, "Hello" },
        { "assistant off or muted", true, false, "Hello" },
        { "only spaces", true, true, "   \t " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        speech = {};
        speech.canSpeak = c.canSpeak;
        adapter = makeAdapter (c.assistant ? std::make_unique<FakePort> (speech) : nullptr);
        EXPECT_EQ (adapter->isAvailable(), c.assistant && c.canSpeak);

        auto done = say (c.text);
        EXPECT_EQ (*done, 0) << "never inside speak";
        pumpPostedMessages();
        EXPECT_EQ (*done, 1);
        EXPECT_TRUE (speech.spoken.isEmpty());
        EXPECT_TRUE (timers.empty());
    }
}

TEST_F (VoiceAssistantAdapterTest, ALineEndsWhenTheAssistantSpokeAndCameBackOrElseAtTheGraceCheck)
{
    struct Case
    {
        const char* name;
        std::vector<State> states;
        bool endsBeforeGrace;
    };
    const Case cases[] = {
        { "speaking then idle", { State::Speaking, State::Idle }, true },
        { "speaking then switched off", { State::Listening, State::Speaking, State::Disabled }, true },
        { "listening then idle, never speaking", { State::Listening, State::Idle }, false },
        { "idle before speaking", { State::Idle, State::Processing }, false },
        { "speaking, no return yet", { State::Speaking, State::Listening }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        timers.clear();
        log.lines->clear();
        onboarding::OnboardingTelemetry::clearLogForTesting();

        auto done = say ("Welcome to the studio.");
        EXPECT_EQ (speech.spoken.strings.getLast(), "Welcome to the studio.");
        ASSERT_EQ (timers.size(), 1u);
        EXPECT_EQ (timers[0].first, VoiceAssistantAdapter::startupGraceMs);

        for (const auto s : c.states)
            speech.send (s);
        EXPECT_EQ (*done, 0) << "onDone is posted, never run inside the notification";
        pumpPostedMessages();
        EXPECT_EQ (*done, c.endsBeforeGrace ? 1 : 0);

        fire (0);
        pumpPostedMessages();
        const bool sawSpeaking = std::find (c.states.begin(), c.states.end(), State::Speaking) != c.states.end();
        // A line that reached Speaking waits for the assistant's return, however long it speaks.
        EXPECT_EQ (*done, c.endsBeforeGrace || ! sawSpeaking ? 1 : 0);
        EXPECT_EQ (gaveUp(), ! sawSpeaking);
        const auto lines = events();
        if (sawSpeaking)
            EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
        else
        {
            ASSERT_EQ (lines.size(), 1);
            const auto event = juce::JSON::parse (lines[0]);
            EXPECT_EQ (event["event"].toString(), "onboarding.tts.failure");
            EXPECT_EQ (event["payload"]["reason"].toString(), "startup_grace_expired");
        }

        speech.send (State::Idle);
        pumpPostedMessages();
        EXPECT_EQ (*done, 1) << "once";
    }
}

TEST_F (VoiceAssistantAdapterTest, AnAssistantStillBusyWithSpeechAtTheGraceCheckIsWaitedForWithinABound)
{
    // Speaking already when the line came (no new notification), or its audio still on its way.
    speech.busy = true;
    auto done = say ("Pick everything that fits.");
    fire (0);
    pumpPostedMessages();
    EXPECT_EQ (*done, 0);
    EXPECT_FALSE (gaveUp());
    ASSERT_EQ (timers.size(), 2u);
    EXPECT_EQ (timers[1].first, VoiceAssistantAdapter::busySpeechLimitMs);

    speech.send (State::Idle);
    pumpPostedMessages();
    EXPECT_EQ (*done, 1) << "its return to Idle ends the line";
    fire (1);
    pumpPostedMessages();
    EXPECT_EQ (*done, 1);

    // An assistant that never comes back: the bound ends the line.
    auto stuck = say ("Still there?");
    fire (2);
    ASSERT_EQ (timers.size(), 4u);
    fire (3);
    pumpPostedMessages();
    EXPECT_EQ (*stuck, 1);
    EXPECT_TRUE (log.all().contains ("stayed busy with speech for 60 s"));
    EXPECT_TRUE (events().isEmpty()) << "speech was not lost to a failure";
}

TEST_F (VoiceAssistantAdapterTest, AnEarlierLinesTimerNeverEndsALaterLine)
{
    auto first = say ("First line.");
    auto second = say ("Second line.");
    ASSERT_EQ (timers.size(), 2u);

    fire (0); // the first line's grace check, while the second has not reached Speaking
    pumpPostedMessages();
    EXPECT_EQ (*second, 0);
    EXPECT_FALSE (gaveUp());

    speech.send (State::Speaking);
    speech.send (State::Idle);
    pumpPostedMessages();
    EXPECT_EQ (*second, 1);
    EXPECT_EQ (*first, 0) << "a replaced line's onDone is dropped";
    fire (1);
    pumpPostedMessages();
    EXPECT_EQ (*second, 1);
    EXPECT_EQ (*first, 0);
}

TEST_F (VoiceAssistantAdapterTest, DestroyedWithALinePendingItLeavesTheAssistantAndRunsNothingLater)
{
    auto pending = say ("Going, going.");
    auto* listener = speech.listener;
    ASSERT_NE (listener, nullptr);

    // A second adapter whose line has finished but whose onDone is still posted.
    FakeSpeech other;
    auto finished = makeAdapter (std::make_unique<FakePort> (other));
    auto posted = std::make_shared<int> (0);
    finished->speak ("Done.", [posted] { ++*posted; });
    other.send (State::Speaking);
    other.send (State::Idle);
    finished.reset();

    adapter.reset();
    EXPECT_EQ (speech.listener, nullptr) << "unregistered";
    for (auto& timer : timers)
        timer.second();
    pumpPostedMessages();
    EXPECT_EQ (*pending, 0);
    EXPECT_EQ (*posted, 0);
    EXPECT_FALSE (gaveUp());
}

TEST (VoiceAssistantAdapterOverTheAssistant, ALineHandedOverWhileTheGreetingPlaysEndsWithItsOwnSpeech)
{
    /** Text-to-speech that answers only when the test says so. */
    struct Tts final : voice::VoiceAssistant::TextToSpeech
    {
        explicit Tts (std::shared_ptr<std::vector<std::function<void (const voice::BackendTtsClient::Result&)>>> p)
            : pending (std::move (p)) {}
        void speak (const juce::String&, const juce::String&, std::function<void (const voice::BackendTtsClient::Result&)> done) override
        {
            pending->push_back (std::move (done));
        }
        void cancel() override {}
        std::shared_ptr<std::vector<std::function<void (const voice::BackendTtsClient::Result&)>>> pending;
    };

    TempAppData appData;
    onboarding::OnboardingTelemetry::setLogFileForTesting (appData.getRoot().getChildFile ("events.log"));
    auto requests = std::make_shared<std::vector<std::function<void (const voice::BackendTtsClient::Result&)>>>();
    voice::VoiceAssistant::Options options;
    options.textToSpeech = std::make_unique<Tts> (requests);
    voice::VoiceAssistant assistant (std::move (options));
    assistant.prepareToPlay (48000.0, 480);

    std::vector<std::function<void()>> timers;
    {
        VoiceAssistantAdapter adapter (&assistant, [&timers] (int, std::function<void()> fn) { timers.push_back (std::move (fn)); });
        EXPECT_FALSE (adapter.isAvailable()) << "switched off";

        ui::VoiceAssistantSwitches switches (assistant);
        switches.setSpeechOutputEnabled (true);
        switches.setMicEnabled (true);
        switches.setEnabled (true); // the greeting: Speaking, its audio requested
        EXPECT_TRUE (adapter.isAvailable());
        EXPECT_EQ (switches.getWakeWord(), assistant.getWakeWord());
        ASSERT_TRUE (pumpUntil ([&] { return requests->size() == 1; }));
        pumpPostedMessages(); // its Speaking has been told before the line comes

        bool done = false;
        adapter.speak ("First up -- tell me about your sound.", [&done] { done = true; });
        ASSERT_EQ (requests->size(), 2u);
        pumpPostedMessages();
        ASSERT_EQ (timers.size(), 1u);
        timers[0](); // the grace check finds the assistant still Speaking: no new notification came
        pumpPostedMessages();
        EXPECT_FALSE (done) << "the line's speech has not ended";

        voice::BackendTtsClient::Result failed;
        failed.success = false;
        failed.error = "no speech here";
        (*requests)[0] (failed); // the superseded greeting: ends nothing
        pumpPostedMessages();
        EXPECT_FALSE (done);
        EXPECT_EQ (assistant.getState(), State::Speaking);
        (*requests)[1] (failed); // the line's own request fails: back to Idle
        EXPECT_TRUE (pumpUntil ([&done] { return done; }));
        switches.setEnabled (false);
    }
    onboarding::OnboardingTelemetry::setLogFileForTesting ({});
}
} // namespace kavrodaw::test
