#include "ui/onboarding/DialogHost.h"

#include "app/Logger.h"
#include "onboarding/OnboardingContent.h"
#include "ui/onboarding/OnboardingSteps.h"
#include "onboarding/OnboardingTelemetry.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::onboarding
{
namespace
{
Question question (const char* id, Question::Kind kind, juce::StringArray options = {}, bool required = false)
{
    Question q;
    q.id = id;
    q.prompt = juce::String ("Prompt ") + id;
    q.kind = kind;
    q.options = std::move (options);
    q.required = required;
    return q;
}

/** A host over a covered component, with its one result caught. */
class DialogHostTest : public ::testing::Test
{
protected:
    DialogHostTest()
    {
        covered.setBounds (0, 0, 1440, 900);
        covered.setVisible (true);
        Logger::setSink ([this] (const juce::String& line) { log.add (line); });
    }

    ~DialogHostTest() override
    {
        Logger::setSink (nullptr);
        OnboardingTelemetry::flushPending(); // into the test's own folder, while it is there
    }

    DialogHost* launch (DialogSpec spec)
    {
        return DialogHost::launchAsync (covered, std::move (spec), [this] (const DialogResult& r)
        {
            results.push_back (r);
        });
    }

    int logLines (const char* text) const
    {
        int n = 0;
        for (const auto& line : log)
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    test::TempAppData appData; // the dialogs' events are logged in the settings folder: the test's own
    juce::Component covered;
    std::vector<DialogResult> results;
    juce::StringArray log;
};

TEST_F (DialogHostTest, CardLayoutFollowsTheHostAndTheRows)
{
    EXPECT_EQ (DialogHost::computeCardBounds (1440, 900, true, 300), juce::Rectangle<int> (320, 194, 800, 512));

    // The 29-genre card: 15 bands of chips, taller than the host allows, so it stops 20 short of each edge.
    DialogSpec spec;
    spec.body = "Pick what you make.";
    spec.questions.push_back (question ("genres", Question::Kind::multiSelect, getCanonicalGenreOptions(), true));
    auto* host = launch (spec);
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->computeContentAreaHeight(), 20 + 8 + 15 * 36 + 14 * 8 + 20);
    EXPECT_EQ (host->getCardBounds(), juce::Rectangle<int> (320, 20, 800, 860));

    struct Case
    {
        int width, height;
        bool body;
        int rows;
        juce::Rectangle<int> card;
    };
    const Case cases[] = {
        { 500, 400, false, 0, { -10, 78, 520, 244 } },  // narrow: the card overhangs
        { 700, 600, false, 172, { 20, 132, 660, 336 } }, // five options: 172 high
        { 839, 300, true, 1000, { 20, 4, 799, 292 } },   // small host: content stays at 80
    };
    for (const auto& c : cases)
        EXPECT_EQ (DialogHost::computeCardBounds (c.width, c.height, c.body, c.rows), c.card);
}

TEST_F (DialogHostTest, ABodyOfSeveralParagraphsGetsTheRoomItNeedsAndIsDrawnWhole)
{
    // The audio device explainer: three paragraphs, each wrapping on the 800-wide card.
    DialogSpec spec;
    spec.title = AudioDeviceSetupStep::getDialogTitle();
    spec.body = AudioDeviceSetupStep::getDialogBody();
    spec.allowDismiss = true;
    auto* host = launch (spec);
    ASSERT_NE (host, nullptr);
    auto* body = dynamic_cast<juce::Label*> (host->findChildWithID ("dialog.body"));
    ASSERT_NE (body, nullptr);

    const auto lineHeight = body->getFont().getHeight();
    EXPECT_GE ((float) body->getHeight(), 7.0f * lineHeight) << "six lines of text and two empty ones";
    EXPECT_LT (body->getBottom(), host->getCancelButton().getY());
    EXPECT_TRUE (covered.getLocalBounds().contains (host->getCardBounds()));

    // The last paragraph is drawn: text in the lowest fifth of the label.
    const auto picture = body->createComponentSnapshot (body->getLocalBounds());
    int inked = 0;
    for (int y = picture.getHeight() * 4 / 5; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            inked += picture.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (inked, 100);

    // The window shrinks: the card follows, centred, its buttons in view.
    covered.setSize (1100, 640);
    EXPECT_EQ (host->getBounds(), covered.getLocalBounds());
    EXPECT_EQ (host->getCardBounds().getCentreX(), 550);
    EXPECT_TRUE (covered.getLocalBounds().contains (host->getCancelButton().getBounds()));

    // A body of one or two lines keeps the usual band; none has none.
    EXPECT_EQ (DialogHost::computeBodyHeight ("Two quick choices so Kavro starts in your lane.", 800), DialogHost::bodyBandHeight);
    EXPECT_EQ (DialogHost::computeBodyHeight ({}, 800), 0);
    host->simulateDismiss();
    ASSERT_TRUE (test::pumpUntil ([this] { return ! results.empty(); }));
}

TEST_F (DialogHostTest, ASpecWithoutQuestionsIsAnExplainerThatCanBeSubmitted)
{
    DialogSpec spec;
    spec.title = "Set your audio device";
    spec.body = "Why the devices come first.";
    auto* host = launch (spec);
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (covered.getNumChildComponents(), 1);
    EXPECT_TRUE (host->getSubmitButton().isEnabled());
    EXPECT_EQ (host->computeContentAreaHeight(), 0);

    host->getSubmitButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([this] { return ! results.empty(); }));
    EXPECT_TRUE (results[0].submitted);
    EXPECT_TRUE (results[0].answers.empty());
}

TEST_F (DialogHostTest, LabelsAndDismissal)
{
    DialogSpec spec;
    EXPECT_EQ (spec.submitLabel, "Continue");
    spec.submitLabel = {};
    spec.allowDismiss = false;
    spec.questions.push_back (question ("q", Question::Kind::freeText));
    auto* host = launch (spec);
    EXPECT_EQ (host->getSubmitButton().getButtonText(), "Start");
    EXPECT_EQ (host->getCancelButton().getButtonText(), "Not now");
    EXPECT_FALSE (host->getCancelButton().isVisible());

    host->simulateDismiss();
    EXPECT_TRUE (host->handleKey (juce::KeyPress (juce::KeyPress::escapeKey)));
    test::pumpFor (20);
    EXPECT_TRUE (results.empty());
    EXPECT_EQ (covered.getNumChildComponents(), 1);
}

TEST_F (DialogHostTest, RequiredQuestionsGateContinueAndAnswersComeOnce)
{
    DialogSpec spec;
    spec.title = "About you";
    spec.questions = { question ("genres", Question::Kind::multiSelect, { "Trap", "Drill", "Pop" }, true),
                       question ("name", Question::Kind::freeText, {}, true),
                       question ("level", Question::Kind::singleChoice, { "New", "Old" }),
                       question ("volume", Question::Kind::slider) };
    spec.questions[3].sliderDefault = 9.0;
    auto* host = launch (spec);
    auto& submit = host->getSubmitButton();
    EXPECT_FALSE (submit.isEnabled());

    host->simulateMultiSelectToggle ("genres", 2, true);
    host->simulateFreeText ("name", "   ");
    EXPECT_FALSE (submit.isEnabled()) << "spaces only is no answer";
    host->simulateFreeText ("name", "  Ada ");
    EXPECT_TRUE (submit.isEnabled());
    host->simulateMultiSelectToggle ("genres", 2, false);
    EXPECT_FALSE (submit.isEnabled());
    host->simulateSubmit();

    juce::Button* chip = nullptr;
    for (auto* child : host->getChildren())
        if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
            chip = dynamic_cast<juce::Button*> (viewport->getViewedComponent()->findChildWithID ("dialog.option.genres.0"));
    ASSERT_NE (chip, nullptr);
    chip->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&submit] { return submit.isEnabled(); }));

    submit.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([this] { return ! results.empty(); }));
    test::pumpFor (20);

    ASSERT_EQ (results.size(), 1u);
    const auto& result = results[0];
    EXPECT_TRUE (result.submitted);
    EXPECT_EQ (result.answers.size(), 3u) << "an unanswered single choice gives no answer";
    EXPECT_EQ (result.answers.at ("genres"), juce::var (juce::Array<juce::var> { 0 }));
    EXPECT_EQ (result.answers.at ("name").toString(), "  Ada ");
    EXPECT_DOUBLE_EQ ((double) result.answers.at ("volume"), 1.0);
    EXPECT_EQ (covered.getNumChildComponents(), 0);
    EXPECT_EQ (logLines ("DialogHost: submitted (3 answers)"), 1);
}

TEST_F (DialogHostTest, ASecondDeliveryDoesNothingAndADismissalCountsNoAnswers)
{
    DialogSpec spec;
    spec.questions.push_back (question ("q", Question::Kind::freeText));
    auto* host = launch (spec);
    host->simulateFreeText ("q", "typed");
    host->simulateDismiss();
    host->simulateSubmit();
    host->simulateDismiss();
    ASSERT_TRUE (test::pumpUntil ([this] { return ! results.empty(); }));
    test::pumpFor (20);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_FALSE (results[0].submitted);
    EXPECT_TRUE (results[0].answers.empty());
    EXPECT_EQ (logLines ("DialogHost: dismissed (0 answers)"), 1);
    EXPECT_EQ (logLines ("DialogHost: submitted"), 0);
}

TEST_F (DialogHostTest, ClicksOutsideTheCardAreSwallowed)
{
    juce::TextButton below ("below");
    below.setBounds (0, 0, 100, 100);
    covered.addAndMakeVisible (below);

    DialogSpec spec;
    spec.questions.push_back (question ("q", Question::Kind::freeText));
    auto* host = launch (spec);
    EXPECT_FALSE (host->getCardBounds().contains (50, 50));
    EXPECT_EQ (covered.getComponentAt (50, 50), host) << "the dimmed area takes the click meant for the button below";
    host->simulateDismiss();
    ASSERT_TRUE (test::pumpUntil ([this] { return ! results.empty(); }));
    covered.removeChildComponent (&below);
}
} // namespace
} // namespace kavrodaw::onboarding
