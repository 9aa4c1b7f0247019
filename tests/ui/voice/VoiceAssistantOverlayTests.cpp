#include "ui/voice/VoiceAssistantOverlay.h"

#include "app/AppSettings.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
    using State = voice::VoiceAssistantState;

    /** Speech that never answers: switching on greets without reaching any service. */
    struct SilentTts final : voice::VoiceAssistant::TextToSpeech
    {
        void speak (const juce::String&, const juce::String&, std::function<void (const voice::BackendTtsClient::Result&)>) override {}
        void cancel() override {}
    };

    class VoiceAssistantOverlayTest : public ::testing::Test
    {
    protected:
        VoiceAssistantOverlayTest()
        {
            voice::VoiceAssistant::Options options;
            options.textToSpeech = std::make_unique<SilentTts>();
            assistant = std::make_unique<voice::VoiceAssistant> (std::move (options));
            pill = std::make_unique<VoiceAssistantOverlay> (*assistant);
        }
        ~VoiceAssistantOverlayTest() override
        {
            pill.reset();
            assistant.reset();
            test::pumpPostedMessages();
        }

        const juce::PopupMenu::Item* item (const juce::PopupMenu& menu, int id)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                if (it.getItem().itemID == id)
                    return &it.getItem();
            return nullptr;
        }

        test::TempAppData appData;
        std::unique_ptr<voice::VoiceAssistant> assistant;
        std::unique_ptr<VoiceAssistantOverlay> pill;
    };
} // namespace

TEST_F (VoiceAssistantOverlayTest, StatesShowTheirLabelColourAndWidth)
{
    const auto& theme = getTheme();
    assistant->setMicEnabled (true);
    struct Case
    {
        int state;
        const char* label;
        juce::Colour colour;
        int width;
        bool animates;
    };
    const Case cases[] = {
        { 0, "Voice Off", theme.textMuted, 160, false },       { 1, "Say \"Kavro...\"", theme.success, 160, false },
        { 2, "Listening...", theme.accent, 180, true },       { 3, "Processing...", theme.warning, 200, true },
        { 4, "Speaking...", juce::Colour (0xffcc80ff), 200, true }, { 9, "Voice", theme.textMuted, 160, false },
    };
    for (const auto& c : cases)
    {
        pill->voiceAssistantStateChanged ((State) c.state);
        EXPECT_EQ (pill->getLabelText(), c.label) << c.state;
        EXPECT_EQ (pill->stateColour(), c.colour) << c.state;
        EXPECT_EQ (pill->getPreferredWidth(), c.width) << c.state;
        EXPECT_EQ (pill->needsAnimation(), c.animates) << c.state;
        juce::Image image (juce::Image::ARGB, 340, 38, true);
        juce::Graphics g (image);
        pill->setSize (340, 38);
        pill->paint (g); // every state, the unknown one included, paints
    }

    // From an active state to Idle with no line shown: the timer stops at the next tick.
    pill->voiceAssistantStateChanged (State::Speaking);
    EXPECT_TRUE (pill->isAnimating());
    pill->voiceAssistantStateChanged (State::Idle);
    EXPECT_TRUE (pill->isAnimating());
    pill->tick();
    EXPECT_FALSE (pill->isAnimating());
}

TEST_F (VoiceAssistantOverlayTest, LinesAreCutAtEightyCharactersShownAsPlainTextAndFadeAfterThreeSeconds)
{
    const juce::String eighty = juce::String::repeatedString ("abcd", 20);
    struct Case
    {
        bool answer;
        juce::String text;
        juce::String shown;
    };
    const Case cases[] = {
        { false, eighty, "You: " + eighty },
        { false, eighty + "e", "You: " + eighty + "..." },
        { true, "## Done\n**Added** a `track`", "Kavro: Done\nAdded a track" },
        { true, eighty + "xyz", "Kavro: " + eighty + "..." },
    };
    for (const auto& c : cases)
    {
        if (c.answer)
            pill->voiceAssistantResponseText (c.text);
        else
            pill->voiceAssistantTranscription (c.text);
        EXPECT_EQ (pill->getLabelText(), c.shown);
    }

    pill->voiceAssistantStateChanged (State::Listening);
    EXPECT_EQ (pill->getPreferredWidth(), 340) << "a line shows at 340 whatever the state";
    for (int i = 0; i < VoiceAssistantOverlay::messageTicks; ++i)
        pill->tick();
    EXPECT_EQ (pill->getLabelText(), "Listening...");
    EXPECT_EQ (pill->getPreferredWidth(), 180);
    EXPECT_TRUE (pill->isAnimating()) << "Listening still moves";
}

TEST_F (VoiceAssistantOverlayTest, IdleSaysTheWakePhraseOnlyWhileTheMicrophoneListens)
{
    assistant->setSpeechOutputEnabled (false); // no greeting: the assistant waits in Idle
    assistant->setEnabled (true);
    test::pumpPostedMessages();
    EXPECT_EQ (pill->getShownState(), State::Idle);
    EXPECT_EQ (pill->getLabelText(), "Microphone off");

    // Switched from the menu or from elsewhere (the onboarding), the label follows.
    pill->handleMenuResult (2);
    EXPECT_TRUE (assistant->isMicEnabled());
    EXPECT_EQ (pill->getLabelText(), "Say \"Kavro...\"");
    assistant->setMicEnabled (false);
    test::pumpPostedMessages();
    EXPECT_EQ (pill->getLabelText(), "Microphone off");
}

TEST_F (VoiceAssistantOverlayTest, AFailureShowsItsReasonInTheErrorColourWithTheWholeTextAsTooltip)
{
    const juce::String reason ("Speech recognition failed (not_configured): The local Kavro service has no model configured for \"stt\". See the README.");
    pill->voiceAssistantFailed (reason);
    EXPECT_TRUE (pill->isShowingFailure());
    EXPECT_EQ (pill->getLabelText(), reason.substring (0, VoiceAssistantOverlay::maxLineChars) + "...");
    EXPECT_EQ (pill->getTooltip(), reason);
    EXPECT_TRUE (pill->isAnimating());

    pill->setSize (pill->getPreferredWidth(), 38);
    juce::Image image (juce::Image::ARGB, pill->getWidth(), 38, true);
    {
        juce::Graphics g (image);
        pill->paint (g);
    }
    // The label is drawn in the error colour: some pixel of the text area leans to its hue.
    const auto error = getTheme().error;
    bool errorInk = false;
    for (int x = 40; x < image.getWidth() - 10 && ! errorInk; ++x)
        for (int y = 4; y < 22 && ! errorInk; ++y)
        {
            const auto p = image.getPixelAt (x, y);
            errorInk = p.getAlpha() > 100 && std::abs (p.getRed() - error.getRed()) < 40 && std::abs (p.getGreen() - error.getGreen()) < 40
                    && std::abs (p.getBlue() - error.getBlue()) < 40;
        }
    EXPECT_TRUE (errorInk);

    pill->voiceAssistantTranscription ("hello");
    EXPECT_FALSE (pill->isShowingFailure()) << "the next line is an ordinary one";
}

TEST_F (VoiceAssistantOverlayTest, TheVoiceMenuShowsTheSwitchesAndSetsAssistantAndSettingsTogether)
{
    AppSettings::setVoiceAssistantVoice ("not-a-voice");
    auto menu = pill->buildVoiceMenu();
    ASSERT_NE (item (menu, 2), nullptr);
    EXPECT_FALSE (item (menu, 2)->isEnabled) << "the microphone needs the assistant on";
    EXPECT_TRUE (item (menu, 1)->isEnabled);
    EXPECT_TRUE (item (menu, 3)->isEnabled);
    EXPECT_TRUE (item (menu, 3)->isTicked);
    // An unknown stored voice reads as "af_heart", which is then ticked.
    EXPECT_TRUE (item (menu, 100)->isTicked);
    EXPECT_EQ (item (menu, 100)->text, "af_heart (Warm (American female))");
    EXPECT_EQ (item (menu, 110)->text, "bm_lewis (Smooth (British male))");

    pill->handleMenuResult (1);
    EXPECT_TRUE (assistant->isEnabled());
    EXPECT_TRUE (AppSettings::getVoiceAssistantEnabled());
    pill->handleMenuResult (2);
    EXPECT_TRUE (assistant->isMicEnabled());
    EXPECT_TRUE (AppSettings::getVoiceAssistantMicEnabled());
    pill->handleMenuResult (3);
    EXPECT_FALSE (assistant->isSpeechOutputEnabled());
    EXPECT_FALSE (AppSettings::getVoiceAssistantSpeechOutputEnabled());
    pill->handleMenuResult (109);
    EXPECT_EQ (assistant->getVoiceName(), "bm_george");
    EXPECT_EQ (AppSettings::getVoiceAssistantVoice(), "bm_george");
    pill->handleMenuResult (0); // closed without a choice
    pill->handleMenuResult (111);
    EXPECT_EQ (assistant->getVoiceName(), "bm_george");

    menu = pill->buildVoiceMenu();
    EXPECT_TRUE (item (menu, 2)->isEnabled);
    EXPECT_TRUE (item (menu, 2)->isTicked);
    EXPECT_TRUE (item (menu, 109)->isTicked);
    EXPECT_FALSE (item (menu, 100)->isTicked);

    // A plain click switches off again.
    pill->setSize (160, 38);
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  pill.get(), pill.get(), juce::Time(), {}, juce::Time(), 1, false);
    pill->mouseDown (click);
    EXPECT_FALSE (assistant->isEnabled());
    EXPECT_FALSE (AppSettings::getVoiceAssistantEnabled());
    test::pumpPostedMessages();
    EXPECT_EQ (pill->getShownState(), State::Disabled);
}
} // namespace kavrodaw::ui
