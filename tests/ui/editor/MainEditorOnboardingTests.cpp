#include "EditorTestSupport.h"

#include "backend/ServiceFixture.h"
#include "cloud/BackendAuthClient.h"

#include "cloud/LLMClient.h"
#include "ui/onboarding/ChatBridge.h"
#include "ui/onboarding/DialogHost.h"
#include "ui/onboarding/OnboardingCoordinator.h"
#include "ui/onboarding/OnboardingSteps.h"
#include "onboarding/OnboardingTelemetry.h"
#include "ui/onboarding/SpotlightOverlay.h"
#include "ui/chat/AIChatPanel.h"
#include "voice/VoiceAssistant.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/OnboardingFeature.h"
#include "ui/editor/features/VoiceFeature.h"
#include "ui/editor/features/EditorFeatures.h"

namespace kavrodaw::test
{
namespace
{
    using onboarding::UserProfileStore;

    /** An editor with the demo song, its onboarding events kept in the test's folder. */
    struct OnboardingEditor
    {
        OnboardingEditor()
        {
            onboarding::OnboardingTelemetry::setLogFileForTesting (h.appData.getRoot().getChildFile ("events.log"));
            h.loadDemo();
            h.editor->setVisible (true);
            pumpPostedMessages();
        }
        ~OnboardingEditor()
        {
            h.editor.reset();
            onboarding::OnboardingTelemetry::clearLogForTesting();
            onboarding::OnboardingTelemetry::setLogFileForTesting ({});
        }

        ui::MainEditor& editor() { return *h.editor; }
        onboarding::SpotlightOverlay& spotlight() { return *h.editor->getFeatures().onboarding().getSpotlightOverlay(); }
        juce::Component* find (const juce::String& id)
        {
            return onboarding::tutorial::findChildWithIDRecursive (h.editor.get(), id);
        }
        int openDialogs()
        {
            int n = 0;
            for (auto* child : h.editor->getChildren())
                n += child->getComponentID() == "dialog.card" ? 1 : 0;
            return n;
        }

        EditorHarness h;
    };
} // namespace

TEST (MainEditorOnboarding, TheTransportTourSpotlightsItsFourControls)
{
    OnboardingEditor o;
    ASSERT_NE (o.editor().getFeatures().onboarding().getOnboardingChatBridge(), nullptr);
    EXPECT_FALSE (o.spotlight().isVisible());
    UserProfileStore::setExperienceLevel (onboarding::ExperienceLevel::Beginner);

    ASSERT_TRUE (o.editor().runOnboardingNow (true, 4));
    EXPECT_TRUE (o.h.log.contains ("[INFO] MainEditor: starting onboarding coordinator at step 4"));
    EXPECT_EQ (UserProfileStore::getOnboardingStepIndex(), 4);
    EXPECT_FALSE (UserProfileStore::isOnboardingCompleted());
    EXPECT_TRUE (o.editor().getFeatures().chat().getAIChatPanel()->isShown());
    ASSERT_TRUE (o.spotlight().isVisible());

    const char* ids[] = { "transport.play", "timeline.ruler", "track.header.first", "track.list.panel" };
    for (int i = 0; i < 4; ++i)
    {
        auto* target = o.find (ids[i]);
        ASSERT_NE (target, nullptr) << ids[i];
        EXPECT_EQ (o.spotlight().getSpotlightRect (i), o.spotlight().computePaddedRectFor (*target)) << ids[i];
        EXPECT_FALSE (o.spotlight().getSpotlightRect (i).isEmpty()) << ids[i];
    }

    // "Next" from the callout, once the line is shown, moves on to the timeline tour.
    ASSERT_TRUE (pumpUntil ([&] { return o.spotlight().hasButtons(); }));
    o.spotlight().getPrimaryButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return UserProfileStore::getOnboardingStepIndex() == 5; }));
    ASSERT_TRUE (pumpUntil ([&] { return o.spotlight().isVisible(); }));
    EXPECT_EQ (o.spotlight().getSpotlightRect (0), o.spotlight().computePaddedRectFor (*o.find ("timeline.ruler")));
}

TEST (MainEditorOnboarding, ARestartMidTourLeavesTheEditorClickable)
{
    OnboardingEditor o;
    ASSERT_TRUE (o.editor().runOnboardingNow (true, 4));
    ASSERT_TRUE (o.spotlight().isVisible());
    auto* play = o.find ("transport.play");
    ASSERT_NE (play, nullptr);
    // Outside the holes the dimmed wall takes the click.
    const auto outside = juce::Point<int> (o.editor().getWidth() / 2, o.editor().getHeight() - 60);
    EXPECT_EQ (o.editor().getComponentAt (outside), &o.spotlight());

    // A restart at the chat hand-off stops the tour: no wall is left over the editor.
    ASSERT_TRUE (o.editor().runOnboardingNow (false, 2));
    EXPECT_TRUE (o.h.log.contains ("[INFO] OnboardingCoordinator: destroyed"));
    EXPECT_FALSE (o.spotlight().isVisible());
    EXPECT_NE (o.editor().getComponentAt (outside), &o.spotlight());
    pumpFor (400); // the old tour's fade and answers run nothing
    EXPECT_FALSE (o.spotlight().isVisible());
    EXPECT_EQ (UserProfileStore::getOnboardingStepIndex(), 2);
}

TEST (MainEditorOnboarding, ARestartClosesTheOpenQuestionsAndOneRunRemains)
{
    OnboardingEditor o;
    ASSERT_TRUE (o.editor().runOnboardingNow (true, 1));
    EXPECT_EQ (o.openDialogs(), 1);

    ASSERT_TRUE (o.editor().runOnboardingNow (true, 1));
    const auto count = [&] (const char* line) { return (int) std::count (o.h.log.lines->begin(), o.h.log.lines->end(), juce::String (line)); };
    EXPECT_EQ (count ("[INFO] OnboardingCoordinator: created with 8 steps"), 2);
    EXPECT_EQ (count ("[INFO] OnboardingCoordinator: destroyed"), 1);
    EXPECT_TRUE (o.h.log.contains ("[INFO] DialogHost: withdrawn \"Dial in your first session\""));
    EXPECT_EQ (o.openDialogs(), 1);
    pumpPostedMessages();
    EXPECT_EQ (o.openDialogs(), 1);
}

TEST (MainEditorOnboarding, DestroyedMidDialog)
{
    OnboardingEditor o;
    ASSERT_TRUE (o.editor().runOnboardingNow (true, 1));
    ASSERT_EQ (o.openDialogs(), 1);
    o.h.editor.reset();
    pumpFor (300);
    EXPECT_EQ (UserProfileStore::getOnboardingStepIndex(), 1);
}

TEST (MainEditorOnboarding, ARunFromTheEndFinishesAndTheCoordinatorGoesOnALaterTurn)
{
    OnboardingEditor o;
    ASSERT_TRUE (o.editor().runOnboardingNow (true, 7));
    ASSERT_TRUE (pumpUntil ([&] { return UserProfileStore::isOnboardingCompleted(); }));
    ASSERT_TRUE (pumpUntil ([&] { return o.editor().getFeatures().onboarding().getOnboardingCoordinator() == nullptr; }));
    EXPECT_FALSE (o.spotlight().isVisible());
    EXPECT_TRUE (o.h.log.contains ("[INFO] OnboardingCoordinator: finished -- marking onboarding complete"));
}

TEST (MainEditorOnboarding, AStartBeforeLayoutWaitsForTheEditorsSize)
{
    OnboardingEditor o;
    o.editor().setSize (0, 0);
    ASSERT_TRUE (o.editor().runOnboardingNow (true, 2));
    EXPECT_EQ (o.editor().getFeatures().onboarding().getOnboardingCoordinator(), nullptr);
    EXPECT_TRUE (o.h.log.contains ("[INFO] MainEditor::runOnboardingNow: editor not laid out yet -- starting once it is"));
    o.editor().setSize (1440, 900);
    ASSERT_TRUE (pumpUntil ([&] { return o.editor().getFeatures().onboarding().getOnboardingCoordinator() != nullptr; }));
    EXPECT_EQ (UserProfileStore::getOnboardingStepIndex(), 2);
}

TEST (MainEditorOnboarding, SongSuggestionsAnswerOnceWithTheReplyOrNothing)
{
    OnboardingEditor o;
    struct Case
    {
        const char* name;
        bool success;
        juce::String text;
        juce::String expected, expectedFailure;
    };
    const Case cases[] = {
        { "a reply", true, R"({"songs": []})", R"({"songs": []})", {} },
        { "a quick failure", false, "HTTP 500", "", "HTTP 500" },
        { "a failure without words", false, "", "", "The language model failed without a reason." },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        juce::String request;
        cloud::LLMClient::setPerformRequestHook ([&] (const juce::String& json)
        {
            request = json;
            cloud::LLMClient::Response r;
            r.success = k.success;
            r.text = k.text;
            return r;
        });
        juce::StringArray replies, failures;
        o.editor().getFeatures().onboarding().requestSongSuggestions ({ "Trap" }, "beginner", [&] (onboarding::SongSuggestionReply reply)
        {
            replies.add (reply.text);
            failures.add (reply.failure);
        });
        EXPECT_TRUE (replies.isEmpty()); // never inside the call
        ASSERT_TRUE (pumpUntil ([&] { return ! replies.isEmpty(); }));
        EXPECT_EQ (replies, juce::StringArray (k.expected));
        EXPECT_EQ (failures, juce::StringArray (k.expectedFailure));
        EXPECT_TRUE (request.contains ("Suggest 4 songs.")) << request;
        cloud::LLMClient::clearPerformRequestHook();
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
TEST (MainEditorOnboarding, TheTrackTourLightsTheFirstTrackHeader)
{
    OnboardingEditor o;
    auto* header = o.find ("track.header.first");
    ASSERT_NE (header, nullptr);
    ASSERT_TRUE (o.editor().runOnboardingNow (true, 6));
    ASSERT_TRUE (o.spotlight().isVisible());
    EXPECT_EQ (o.spotlight().getSpotlightRect (0), o.spotlight().computePaddedRectFor (*header));
    EXPECT_EQ (o.spotlight().getSpotlightRect (1), juce::Rectangle<int>());
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
TEST (MainEditorOnboarding, TheDeviceStepExplainsItselfOverTheEditorsAssistantAndSkipGoesOnWithoutVoice)
{
    OnboardingEditor o;
    auto* assistant = o.editor().getFeatures().voice().getVoiceAssistant();
    ASSERT_NE (assistant, nullptr);
    ASSERT_FALSE (assistant->isEnabled());

    ASSERT_TRUE (o.editor().runOnboardingNow (true, 0));
    EXPECT_FALSE (o.h.log.contains ("[WARN] AudioDeviceSetupStep: missing deps -- skipping"));
    ASSERT_EQ (o.openDialogs(), 1);
    onboarding::DialogHost* card = nullptr;
    for (auto* child : o.editor().getChildren())
        if (child->getComponentID() == "dialog.card")
            card = dynamic_cast<onboarding::DialogHost*> (child);
    ASSERT_NE (card, nullptr);
    EXPECT_EQ (card->getSubmitButton().getButtonText(), "Open audio settings");
    EXPECT_EQ (card->getCancelButton().getButtonText(), "Skip for now");
    EXPECT_EQ (UserProfileStore::getOnboardingStepIndex(), 0);

    card->getCancelButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return UserProfileStore::getOnboardingStepIndex() == 1; }));
    EXPECT_TRUE (o.h.log.contains ("[INFO] AudioDeviceSetupStep: user skipped audio setup"));
    EXPECT_FALSE (assistant->isEnabled()) << "skipping leaves the assistant as it was";
    EXPECT_FALSE (o.editor().getFeatures().onboarding().getOnboardingChatBridge() == nullptr);
}
} // namespace kavrodaw::test


namespace kavrodaw::test
{
namespace
{
    /** Kavro's own service on a free port with no model configured, the editor pointed at it. */
    class OnboardingOnKavroBackend : public ServiceFixture
    {
    protected:
        void SetUp() override
        {
            ServiceFixture::SetUp();
            ::setenv ("KAVRODAW_BACKEND_URL", ("http://127.0.0.1:" + juce::String (port)).toRawUTF8(), 1);
            cloud::BackendAuthClient::getInstance().resetForTesting();
        }

        void TearDown() override
        {
            editor.reset();
            cloud::BackendAuthClient::getInstance().resetForTesting();
            pumpFor (20);
            ::unsetenv ("KAVRODAW_BACKEND_URL");
            ServiceFixture::TearDown();
        }

        std::unique_ptr<OnboardingEditor> editor;
    };

    bool chatShows (ui::AIChatPanel& panel, const juce::String& text)
    {
        auto& list = panel.getMessageList();
        for (int i = 0; i < list.getNumMessages(); ++i)
            if (list.getMessage (i).text == text)
                return true;
        return false;
    }
} // namespace

TEST_F (OnboardingOnKavroBackend, WithoutSongsFromTheServiceTheSongStepFallsBackAndSaysWhy)
{
    editor = std::make_unique<OnboardingEditor>();
    auto& chat = *editor->editor().getFeatures().chat().getAIChatPanel();
    UserProfileStore::setMusicGenres ({ "Trap", "Drill" });

    // Signed out, then signed in to a service that has no model: no songs, and the reason
    // in the service's own words.
    juce::StringArray reasons;
    for (const bool signedIn : { false, true })
    {
        SCOPED_TRACE (signedIn ? "signed in, not configured" : "signed out");
        if (signedIn)
        {
            const auto tokens = signIn ("songs@example.com");
            AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);
        }
        juce::StringArray replies;
        juce::String failure;
        editor->editor().getFeatures().onboarding().requestSongSuggestions ({ "Trap" }, "beginner", [&] (onboarding::SongSuggestionReply reply)
        {
            replies.add (reply.text);
            failure = reply.failure;
        });
        ASSERT_TRUE (pumpUntil ([&] { return ! replies.isEmpty(); }));
        EXPECT_EQ (replies, juce::StringArray (juce::String()));
        EXPECT_TRUE (failure.isNotEmpty());
        if (signedIn)
        {
            EXPECT_TRUE (failure.contains ("no model configured")) << failure;
        }
        reasons.add (failure);
    }
    EXPECT_NE (reasons[0], reasons[1]) << "each road says its own reason";

    // The step itself: its fallback line in the chat, then why, not as an error.
    AppSettings::setBackendAuth ({}, {}, 0);
    cloud::BackendAuthClient::getInstance().resetForTesting();
    const int before = chat.getMessageList().getNumMessages();
    ASSERT_TRUE (editor->editor().runOnboardingNow (true, 3));
    ASSERT_TRUE (pumpUntil ([&] { return chatShows (chat, "My picks aren't loading -- paste any YouTube URL."); }));
    ASSERT_TRUE (pumpUntil ([&] { return chatShows (chat, "Why: " + reasons[0]); })) << reasons[0];
    auto& list = chat.getMessageList();
    for (int i = before; i < list.getNumMessages(); ++i)
        EXPECT_NE (list.getMessage (i).role, ui::ChatMessageList::Role::error) << list.getMessage (i).text;
}
} // namespace kavrodaw::test
