#include "ui/onboarding/DialogHost.h"
#include "ui/onboarding/SpotlightOverlay.h"

#include "onboarding/OnboardingTelemetry.h"
#include "support/Contrast.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <gtest/gtest.h>

// The first-start questions (genre and level chips) and the tutorial's spotlight card, made in
// one theme and shown in another: their text reads on them, measured in a snapshot.
namespace kavrodaw::onboarding
{
namespace
{
/** Two windows on the desktop in the program's look: one with the questions, one with a spotlight. */
class OnboardingThemeTest : public ::testing::Test
{
protected:
    OnboardingThemeTest()
    {
        ui::registerEmbeddedFonts();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        for (auto* root : { &questionsRoot, &spotlightRoot })
        {
            root->setBounds (0, 0, 1200, 800);
            root->setOpaque (true);
            root->addToDesktop (0);
            root->setVisible (true);
        }
        spotlightRoot.addAndMakeVisible (target);
        target.setBounds (300, 200, 120, 40);
        spotlightRoot.addChildComponent (spotlight);
    }

    ~OnboardingThemeTest() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        OnboardingTelemetry::flushPending(); // into the test's own folder, while it is there
        ui::resetTheme();
    }

    static void useTheme (const juce::String& name)
    {
        ui::setTheme (ui::Theme::createThemeByName (name, 1.0f));
        ui::showThemeEverywhere();
    }

    /** A window that paints the theme's window background, as the editor under the dialogs does. */
    struct Root final : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (ui::getTheme().windowBackground); }
    };

    test::TempAppData appData; // the dialogs' events are logged in the settings folder: the test's own
    ui::KavroLookAndFeel lookAndFeel;
    Root questionsRoot, spotlightRoot;
    juce::Component target;
    SpotlightOverlay spotlight;
};

Question choices (const char* id, juce::StringArray options)
{
    Question q;
    q.id = id;
    q.prompt = id;
    q.kind = Question::Kind::singleChoice;
    q.options = std::move (options);
    q.required = true;
    return q;
}
} // namespace

TEST_F (OnboardingThemeTest, TheChipsTheSubmitButtonAndTheSpotlightCardReadInEveryThemeTheyAreShownIn)
{
    struct Case
    {
        const char* madeIn;
        const char* shownIn;
    };
    const Case cases[] = { { "light", "light" }, { "dark", "light" }, { "light", "dark" }, { "dark", "midnight" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.madeIn) + " then " + c.shownIn);
        useTheme (c.madeIn);
        DialogSpec spec;
        spec.title = "Welcome";
        spec.questions = { choices ("genre", { "Hip-Hop", "House", "Rock" }), choices ("level", { "New", "Some", "Pro" }) };
        auto* host = DialogHost::launchAsync (questionsRoot, std::move (spec), [] (const DialogResult&) {});
        ASSERT_NE (host, nullptr);
        spotlight.setTargets ({ &target }, { "Play", "Press play to hear the song.", SpotlightOverlay::CalloutPlacement::Below });
        spotlight.setVisible (true);
        test::pumpFor (50);

        std::vector<juce::Button*> chips;
        std::function<void (juce::Component&)> findChips = [&] (juce::Component& c)
        {
            if (auto* b = dynamic_cast<juce::Button*> (&c); b != nullptr && c.getName() == "chip")
                chips.push_back (b);
            for (auto* child : c.getChildren())
                findChips (*child);
        };
        findChips (*host);
        ASSERT_EQ (chips.size(), 6u);
        // A genre and a level chosen: those chips are drawn in their "on" colours, and "Continue" is enabled.
        chips[0]->triggerClick();
        chips[3]->triggerClick();
        test::pumpFor (50);

        useTheme (c.shownIn);
        const auto questions = questionsRoot.createComponentSnapshot (questionsRoot.getLocalBounds(), true, 1.0f);
        for (auto* chip : chips)
        {
            // Inside the rounded corners, where only the chip's face and its text are.
            const auto area = questionsRoot.getLocalArea (chip, chip->getLocalBounds()).reduced (10, 3);
            EXPECT_GE (test::textContrastIn (questions, area), 3.0) << chip->getButtonText() << (chip->getToggleState() ? " (chosen)" : "");
        }
        auto& submit = host->getSubmitButton();
        ASSERT_TRUE (submit.isEnabled());
        EXPECT_GE (test::textContrastIn (questions, questionsRoot.getLocalArea (&submit, submit.getLocalBounds()).reduced (10, 3)), 3.0)
            << "Continue";

        const auto card = spotlight.computeCalloutBounds (spotlight.getSpotlightRect (0));
        const auto picture = spotlightRoot.createComponentSnapshot (spotlightRoot.getLocalBounds(), true, 1.0f);
        EXPECT_GE (test::textContrastIn (picture, card.reduced (4)), 4.5) << "the spotlight card";

        host->simulateDismiss();
        test::pumpFor (50);
        spotlight.clear();
        spotlight.setVisible (false);
    }
}
} // namespace kavrodaw::onboarding
