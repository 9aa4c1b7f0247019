#include "ui/onboarding/OnboardingCoordinator.h"

#include "app/Logger.h"
#include "ui/onboarding/OnboardingSteps.h"
#include "onboarding/OnboardingTelemetry.h"
#include "onboarding/UserProfileStore.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::onboarding
{
namespace
{
/** A step that writes down its entries and exits and, when told, ends itself inside enter(). */
class ScriptedStep final : public OnboardingStep
{
public:
    enum class OnEnter
    {
        stay,
        advance,
        skip
    };

    ScriptedStep (juce::String name, juce::StringArray& journal, OnEnter what = OnEnter::stay)
        : stepId (name), journal (journal), onEnter (what)
    {
    }

    juce::Identifier id() const override { return stepId; }
    void enter() override
    {
        journal.add ("enter " + stepId.toString());
        if (onEnter == OnEnter::advance)
            advance();
        else if (onEnter == OnEnter::skip)
            skip();
    }
    void exit() override { journal.add ("exit " + stepId.toString()); }

    /** A copy of the callback as a step keeps it while it waits for something. */
    std::function<void()> keptAdvance() const { return onAdvance; }

private:
    juce::Identifier stepId;
    juce::StringArray& journal;
    OnEnter onEnter;
};

class OnboardingCoordinatorTest : public ::testing::Test
{
protected:
    OnboardingCoordinatorTest()
    {
        OnboardingTelemetry::setLogFileForTesting (eventFile);
        OnboardingTelemetry::clearLogForTesting();
        Logger::setSink ([this] (const juce::String& line) { log.add (line); });
    }
    ~OnboardingCoordinatorTest() override
    {
        Logger::setSink (nullptr);
        OnboardingTelemetry::clearLogForTesting();
        OnboardingTelemetry::setLogFileForTesting ({});
    }

    /** Eight steps named s0..s7; the behaviours given by index. */
    std::unique_ptr<OnboardingCoordinator> make (std::map<int, ScriptedStep::OnEnter> behaviour = {}, int count = 8)
    {
        std::vector<std::unique_ptr<OnboardingStep>> steps;
        for (int i = 0; i < count; ++i)
        {
            auto what = behaviour.count (i) != 0 ? behaviour[i] : ScriptedStep::OnEnter::stay;
            steps.push_back (std::make_unique<ScriptedStep> ("s" + juce::String (i), journal, what));
        }
        auto c = std::make_unique<OnboardingCoordinator> (std::move (steps));
        c->onFinished = [this] { ++finished; };
        return c;
    }

    /** Each event line as "event payload". */
    juce::StringArray events()
    {
        OnboardingTelemetry::flushPending();
        juce::StringArray raw, out;
        raw.addLines (eventFile.loadFileAsString());
        raw.removeEmptyStrings();
        for (const auto& line : raw)
        {
            const auto parsed = juce::JSON::parse (line);
            const auto payload = parsed.getProperty ("payload", {});
            out.add (parsed.getProperty ("event", {}).toString()
                     + (payload.isVoid() ? juce::String() : " " + juce::JSON::toString (payload, true)));
        }
        return out;
    }

    bool logged (const juce::String& line) const { return log.contains (line); }

    test::TempAppData appData;
    juce::File eventFile = appData.getRoot().getChildFile ("onboarding_events.log");
    juce::StringArray journal, log;
    int finished = 0;
};

TEST_F (OnboardingCoordinatorTest, ARunRecordsItsStepsAndASkipJumpsToTheLastStep)
{
    auto c = make ({ { 0, ScriptedStep::OnEnter::advance }, { 1, ScriptedStep::OnEnter::skip } });
    c->startAt (0);

    EXPECT_EQ (journal, juce::StringArray ({ "enter s0", "exit s0", "enter s1", "exit s1", "enter s7" }));
    EXPECT_EQ (c->getCurrentIndex(), 7);
    EXPECT_EQ (UserProfileStore::getOnboardingStepIndex(), 7);
    EXPECT_TRUE (logged ("[INFO] OnboardingCoordinator: skipping to step 7"));
    EXPECT_EQ (finished, 0);

    // The last step's advance finishes the run; later calls only warn.
    dynamic_cast<ScriptedStep*> (c->getStep (7))->keptAdvance()();
    c->advance();
    EXPECT_EQ (finished, 1);
    EXPECT_FALSE (c->isActive());
    EXPECT_TRUE (UserProfileStore::isOnboardingCompleted());
    EXPECT_TRUE (logged ("[WARN] OnboardingCoordinator::advance called while inactive -- ignoring"));

    EXPECT_EQ (events(), juce::StringArray ({
                             "onboarding.coordinator.start",
                             R"(onboarding.step.entered {"index": 0, "id": "s0"})",
                             R"(onboarding.step.exited {"index": 0, "id": "s0"})",
                             R"(onboarding.step.entered {"index": 1, "id": "s1"})",
                             R"(onboarding.step.skipped {"index": 1, "id": "s1"})",
                             R"(onboarding.step.exited {"index": 1, "id": "s1"})",
                             R"(onboarding.step.entered {"index": 7, "id": "s7"})",
                             R"(onboarding.step.exited {"index": 7, "id": "s7"})",
                             "onboarding.coordinator.complete",
                         }));
}

TEST_F (OnboardingCoordinatorTest, StartPointsAndResumeIndex)
{
    struct Case
    {
        const char* name;
        int stored;      // the profile's resume point before the run
        int count;       // steps in the script
        int startAt;     // -100: start() (resume), else startAt(value)
        int entered;     // the step entered, -1: none (finished at once)
    };
    const Case cases[] = {
        { "resume at a stored middle step", 5, 8, -100, 5 },
        { "resume with nothing stored", -1, 8, -100, 0 },
        { "resume at a stored 0", 0, 8, -100, 0 },
        { "stored past a shorter script", 5, 3, -100, 0 },
        { "stored past the whole script starts again", 12, 8, -100, 0 },
        { "explicit negative start", 5, 8, -5, 0 },
        { "explicit start past the end", -1, 8, 8, -1 },
        { "explicit last step", -1, 8, 7, 7 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        journal.clear();
        log.clear();
        finished = 0;
        UserProfileStore::setOnboardingCompleted (false);
        UserProfileStore::setOnboardingStepIndex (k.stored);

        auto c = make ({}, k.count);
        if (k.startAt == -100)
            c->start();
        else
            c->startAt (k.startAt);

        if (k.entered < 0)
        {
            EXPECT_TRUE (journal.isEmpty());
            EXPECT_EQ (finished, 1);
            EXPECT_TRUE (UserProfileStore::isOnboardingCompleted());
        }
        else
        {
            EXPECT_EQ (journal, juce::StringArray ("enter s" + juce::String (k.entered)));
            EXPECT_EQ (UserProfileStore::getOnboardingStepIndex(), k.entered);
            EXPECT_EQ (finished, 0);
        }
        EXPECT_EQ (logged ("[INFO] OnboardingCoordinator: resuming at step index 5"), k.entered == 5 && k.startAt == -100);
    }
}

TEST_F (OnboardingCoordinatorTest, WrongStateCallsEmptyScriptsAndNullSteps)
{
    auto c = make();
    c->skipTo (3);
    EXPECT_TRUE (logged ("[WARN] OnboardingCoordinator::skipTo called while inactive -- ignoring"));
    c->start();
    c->startAt (4);
    EXPECT_TRUE (logged ("[WARN] OnboardingCoordinator::startAt called while already active -- ignoring"));
    EXPECT_EQ (journal, juce::StringArray ("enter s0"));

    OnboardingCoordinator empty ({});
    int emptyFinished = 0;
    empty.onFinished = [&] { ++emptyFinished; };
    empty.start();
    EXPECT_TRUE (logged ("[INFO] OnboardingCoordinator::start with empty script -- marking complete"));
    EXPECT_EQ (emptyFinished, 1);

    std::vector<std::unique_ptr<OnboardingStep>> withHole;
    withHole.push_back (nullptr);
    withHole.push_back (std::make_unique<ScriptedStep> ("after", journal));
    OnboardingCoordinator holey (std::move (withHole));
    holey.startAt (0);
    EXPECT_TRUE (logged ("[ERROR] OnboardingCoordinator: null step at index 0 -- advancing"));
    EXPECT_EQ (journal[journal.size() - 1], "enter after");
}

TEST_F (OnboardingCoordinatorTest, DestroyingARunningCoordinatorLeavesItsStepAndDisarmsItsCallbacks)
{
    auto c = make();
    c->startAt (2);
    auto kept = dynamic_cast<ScriptedStep*> (c->getStep (2))->keptAdvance();
    c.reset();

    EXPECT_EQ (journal, juce::StringArray ({ "enter s2", "exit s2" }));
    EXPECT_TRUE (logged ("[INFO] OnboardingCoordinator: destroyed"));
    kept(); // a step's late copy of onAdvance reaches nothing
    EXPECT_EQ (finished, 0);
}

TEST (OnboardingScript, StepNamesComeFromOneTable)
{
    struct Case
    {
        const char* text;
        int index; // -1: no index
    };
    const Case cases[] = {
        { "3", 3 }, { "07", 7 }, { "8", -1 }, { "-1", -1 }, { "  Creative_Prompt ", 3 }, { "onboarding.coreOrientation", 4 },
        { "transport", 4 }, { "ONBOARDING.COMPLETION", 7 }, { "", -1 }, { "tutorial", -1 }, { "audio device", 0 },
        { "AudioDeviceSetup", 0 }, { "onboarding.welcome", 1 }, { "99999999999999999999", -1 }, { "0", 0 },
    };
    for (const auto& k : cases)
        EXPECT_EQ (parseOnboardingStepName (k.text).value_or (-1), k.index) << k.text;

    const auto list = onboardingStepNamesList();
    EXPECT_TRUE (list.startsWith ("0:audio-device (onboarding.audioDeviceSetup), 1:welcome (onboarding.creativeCalibration)"));
    EXPECT_TRUE (list.endsWith ("7:completion (onboarding.completion)"));

    // Every step of the default script answers with its row's identifier.
    juce::StringArray log;
    Logger::setSink ([&] (const juce::String& line) { log.add (line); });
    const auto steps = buildDefaultScript ({});
    Logger::setSink (nullptr);
    ASSERT_EQ (steps.size(), onboardingStepNames().size());
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ (steps[i]->id().toString(), onboardingStepNames()[i].identifier);
    EXPECT_TRUE (log.contains ("[INFO] OnboardingScript: built default script with 8 steps"));
}
} // namespace
} // namespace kavrodaw::onboarding
