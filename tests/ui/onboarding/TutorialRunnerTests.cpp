#include "ui/onboarding/OnboardingSteps.h"

#include "FakeChatBridge.h"
#include "app/Logger.h"
#include "onboarding/UserProfileStore.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::onboarding
{
namespace
{
using fakes::FakeChatBridge;
using fakes::StepCalls;

/** An editor-like tree: a play button, a ruler and a track list with one header. */
class TutorialRunnerTest : public ::testing::Test
{
protected:
    TutorialRunnerTest()
    {
        root.setComponentID ("MainEditor");
        root.setBounds (0, 0, 1440, 900);
        for (auto* c : { &play, &ruler, &trackList })
            root.addAndMakeVisible (c);
        trackList.addAndMakeVisible (header);
        play.setComponentID ("transport.play");
        ruler.setComponentID ("timeline.ruler");
        trackList.setComponentID ("track.list.panel");
        header.setComponentID ("track.header.first");
        play.setBounds (700, 10, 40, 40);
        ruler.setBounds (300, 80, 1100, 30);
        trackList.setBounds (0, 80, 280, 700);
        header.setBounds (0, 0, 280, 90);
        root.addChildComponent (spotlight);
        spotlight.setBounds (root.getLocalBounds());

        deps.chatBridge = &bridge;
        deps.spotlight = &spotlight;
        deps.rootComponent = &root;
        Logger::setSink ([this] (const juce::String& line) { log.add (line); });
    }
    ~TutorialRunnerTest() override { Logger::setSink (nullptr); }

    test::TempAppData appData;
    juce::Component root, play, ruler, trackList, header;
    SpotlightOverlay spotlight;
    FakeChatBridge bridge;
    StepDeps deps;
    juce::StringArray log;
    int nexts = 0, completes = 0;
};

TEST_F (TutorialRunnerTest, LookupsFindEachComponentOnceInTheOrderAsked)
{
    EXPECT_EQ (tutorial::findChildWithIDRecursive (&root, "MainEditor"), &root);
    EXPECT_EQ (tutorial::findChildWithIDRecursive (&root, "track.header.first"), &header);
    EXPECT_EQ (tutorial::findChildWithIDRecursive (&root, "Track.Header.First"), nullptr);
    EXPECT_EQ (tutorial::findChildWithIDRecursive (nullptr, "MainEditor"), nullptr);
    EXPECT_EQ (tutorial::findChildWithIDRecursive (&root, ""), nullptr);

    const std::vector<juce::Component*> expected { &ruler, &play };
    EXPECT_EQ (tutorial::lookupTargets (&root, { "timeline.ruler", "", "missing", "transport.play", "timeline.ruler" }), expected);
    EXPECT_TRUE (tutorial::lookupTargets (nullptr, { "transport.play" }).empty());
}

TEST_F (TutorialRunnerTest, TheFirstAnswerWinsAndRunsAfterTheFadeOut)
{
    tutorial::runTutorial (deps, { "transport.play", "timeline.ruler" }, { "Studio map", "Body", SpotlightOverlay::CalloutPlacement::Below },
                           "Line", [this] { ++nexts; }, [this] { ++completes; });
    EXPECT_TRUE (spotlight.isVisible());
    EXPECT_EQ (spotlight.getSpotlightRect (0), play.getBounds().expanded (8));
    EXPECT_EQ (bridge.chips, juce::StringArray ({ "Next", "Complete" }));
    ASSERT_TRUE (spotlight.hasButtons());
    EXPECT_EQ (spotlight.getPrimaryButton().getButtonText(), "Next");
    EXPECT_EQ (spotlight.getSecondaryButton().getButtonText(), "Complete");

    spotlight.getPrimaryButton().onClick();
    EXPECT_EQ (nexts, 0); // runs once the 250 ms fade-out is over
    bridge.choose (0);    // the stale chip: ignored
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([this] { return nexts == 1; }));
    EXPECT_FALSE (spotlight.isVisible());
    EXPECT_FALSE (spotlight.hasButtons());
    kavrodaw::test::pumpFor (300);
    EXPECT_EQ (nexts, 1);
    EXPECT_EQ (completes, 0);
}

TEST_F (TutorialRunnerTest, ChatOnlyFlowsAndDisarmedTours)
{
    // No target found: the answers are offered in the chat only and continue at once.
    tutorial::runTutorial (deps, { "missing" }, {}, "Line", [this] { ++nexts; }, [this] { ++completes; });
    EXPECT_FALSE (spotlight.isVisible());
    bridge.choose (1);
    EXPECT_EQ (completes, 1);

    // "Complete" without onComplete falls back to onNext; an unmatched answer counts as "Next".
    tutorial::runTutorial (deps, {}, {}, "Line", [this] { ++nexts; }, nullptr);
    bridge.choose (1);
    tutorial::runTutorial (deps, {}, {}, "Line", [this] { ++nexts; }, nullptr);
    bridge.choose (-1);
    EXPECT_EQ (nexts, 2);

    // Without a chat bridge the tour is skipped inside the call.
    auto noChat = deps;
    noChat.chatBridge = nullptr;
    tutorial::runTutorial (noChat, { "transport.play" }, {}, "Line", [this] { ++nexts; }, nullptr);
    EXPECT_EQ (nexts, 3);

    // A tour whose step was left runs nothing when the answer comes.
    auto armed = std::make_shared<bool> (true);
    tutorial::runTutorial (deps, { "transport.play" }, {}, "Line", [this] { ++nexts; }, nullptr, armed);
    *armed = false;
    spotlight.getPrimaryButton().onClick();
    kavrodaw::test::pumpFor (300);
    EXPECT_EQ (nexts, 3);
}

TEST_F (TutorialRunnerTest, TourStepsFollowTheLevelAndLeaveNoWallBehind)
{
    // Advanced users skip the tours, with the step's id in the log.
    UserProfileStore::setExperienceLevel (ExperienceLevel::Advanced);
    TransportTutorialStep skipped (deps);
    StepCalls calls;
    calls.attach (skipped);
    skipped.enter();
    EXPECT_EQ (calls.skips, 1);
    EXPECT_FALSE (spotlight.isVisible());
    EXPECT_TRUE (log.contains ("[INFO] onboarding.coreOrientation: skipping for advanced/professional user"));

    // Intermediate users get the shorter texts; unknown and beginner the longer ones.
    EXPECT_TRUE (TransportTutorialStep::getPrimaryText (ExperienceLevel::Intermediate).endsWith ("You can skip ahead any time."));
    EXPECT_EQ (TransportTutorialStep::getPrimaryText (ExperienceLevel::Unknown),
               TransportTutorialStep::getPrimaryText (ExperienceLevel::Beginner));
    EXPECT_TRUE (TrackTutorialStep::getPrimaryText (ExperienceLevel::Intermediate).startsWith ("Each track has record-arm"));

    // The transport tour lights all four; leaving it mid-tour takes the spotlight down.
    UserProfileStore::setExperienceLevel (ExperienceLevel::Intermediate);
    TransportTutorialStep tour (deps);
    StepCalls tourCalls;
    tourCalls.attach (tour);
    tour.enter();
    tour.enter();
    EXPECT_TRUE (log.contains ("[WARN] TransportTutorialStep::enter called twice -- ignoring"));
    EXPECT_TRUE (spotlight.isVisible());
    EXPECT_EQ (bridge.lines, juce::StringArray ("say: " + TransportTutorialStep::getPrimaryText (ExperienceLevel::Intermediate)));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (spotlight.getSpotlightRect (i).isEmpty()) << i;

    tour.exit();
    EXPECT_FALSE (spotlight.isVisible());
    EXPECT_FALSE (spotlight.hasButtons());
    EXPECT_TRUE (bridge.chips.isEmpty());
    kavrodaw::test::pumpFor (300);
    EXPECT_EQ (tourCalls.advances + tourCalls.skips, 0);

    // Without a track header the track tour lights the whole list, callout on the right.
    header.setComponentID ({});
    TrackTutorialStep track (deps);
    StepCalls trackCalls;
    trackCalls.attach (track);
    track.enter();
    EXPECT_EQ (spotlight.getSpotlightRect (0), trackList.getBounds().expanded (8));
    spotlight.getSecondaryButton().onClick(); // "Complete" ends the tour: a skip to the end
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return trackCalls.skips == 1; }));
    EXPECT_EQ (trackCalls.advances, 0);
}

TEST_F (TutorialRunnerTest, ATrackTourBegunBeforeTheHeadersExistLightsTheHeaderOnceItIsBuilt)
{
    // The window is up before the track list has built its headers.
    header.setComponentID ({});
    UserProfileStore::setExperienceLevel (ExperienceLevel::Beginner);
    TrackTutorialStep track (deps);
    StepCalls calls;
    calls.attach (track);
    track.enter();
    ASSERT_TRUE (spotlight.isVisible());
    EXPECT_EQ (spotlight.getSpotlightRect (0), trackList.getBounds().expanded (8)) << "the list stands in";

    const auto headerHole = [this] (juce::Component& h) { return spotlight.computePaddedRectFor (h); };
    header.setComponentID ("track.header.first");
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return spotlight.getSpotlightRect (0) == headerHole (header); }));
    EXPECT_EQ (spotlight.getSpotlightRect (1), juce::Rectangle<int>()) << "the header alone";

    // The list rebuilds its headers: the new first one is lit.
    juce::Component rebuilt;
    rebuilt.setComponentID ("track.header.first");
    rebuilt.setBounds (0, 0, 280, 120);
    header.setComponentID ({});
    trackList.removeChildComponent (&header);
    trackList.addAndMakeVisible (rebuilt);
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return spotlight.getSpotlightRect (0) == headerHole (rebuilt); }));

    // Once answered the tour stops looking: a later header changes nothing.
    spotlight.getPrimaryButton().onClick();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return calls.advances == 1; }));
    trackList.removeChildComponent (&rebuilt);
    rebuilt.setComponentID ({});
    trackList.addAndMakeVisible (header);
    header.setComponentID ("track.header.first");
    kavrodaw::test::pumpFor (3 * tutorial::followIntervalMs);
    EXPECT_FALSE (spotlight.isVisible());
    EXPECT_EQ (spotlight.getSpotlightRect (0), juce::Rectangle<int>());
    track.exit();
}
} // namespace
} // namespace kavrodaw::onboarding
