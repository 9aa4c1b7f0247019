#include "ai/chat/ChatTestSupport.h"
#include "ui/chat/AIChatPanel.h"

#include "model/Project.h"

namespace kavrodaw::ui
{
namespace
{
using Role = ChatMessageList::Role;
using test::pumpFor;
using test::pumpUntil;

/** A shown panel over a real processor whose model is the scripted backend. */
class ChatPanelTest : public test::ChatTest
{
protected:
    ChatPanelTest()
    {
        panel = std::make_unique<AIChatPanel> (*processor);
        panel->setBounds (0, 0, 420, 700);
        panel->onResponseForTts = [this] (const juce::String& text) { spoken.add (text); };
    }

    ~ChatPanelTest() override { panel.reset(); }

    ChatMessageList& list() { return panel->getMessageList(); }
    int count() { return list().getNumMessages(); }
    const ChatMessageList::Message& last() { return list().getMessage (count() - 1); }

    int modelRequests() const { return (int) chatRequests().size(); }

    /** Submits and waits until the panel is no longer busy. */
    void submitAndWait (const juce::String& text)
    {
        panel->submitMessage (text);
        ASSERT_TRUE (pumpUntil ([this] { return ! panel->isBusy(); }));
    }

    /** A model reply held back for a while (a slow model). */
    static test::ScriptedResponse slowReply (const juce::String& text, int delayMs)
    {
        auto reply = test::modelReply ({}, text);
        reply.delayBeforeHeadersMs = delayMs;
        return reply;
    }

    std::unique_ptr<AIChatPanel> panel;
    juce::StringArray spoken;
};

//==============================================================================
TEST_F (ChatPanelTest, StartsHiddenWithWelcomeCardsAndLogs)
{
    EXPECT_FALSE (panel->isVisible());
    EXPECT_FALSE (panel->isShown());
    EXPECT_TRUE (panel->isWelcomeShown());
    EXPECT_GE (panel->getWelcomeCardTexts().size(), 3);
    EXPECT_TRUE (log.contains ("AIChatPanel created"));
}

TEST_F (ChatPanelTest, SubmissionTable)
{
    struct Case
    {
        const char* name;
        juce::String text;
        int interceptor;  // -1 none, 0 answers false, 1 answers true
        int expectedMessages;
        bool reachesPipeline;
    };
    const Case cases[] = {
        { "blank", "   \n ", -1, 0, false },
        { "interceptor takes it", "Yes please", 1, 1, false },
        { "interceptor passes it on", "set tempo to 99", 0, 2, true },
        { "plain local command", "  set tempo to 101  ", -1, 2, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        list().clear();
        juce::StringArray intercepted;
        if (c.interceptor >= 0)
            panel->onNextUserMessage = [&intercepted, &c] (const juce::String& text)
            {
                intercepted.add (text);
                return c.interceptor == 1;
            };
        panel->getComposer().setText (c.text);
        panel->getSendButton().triggerClick();
        pumpUntil ([this] { return ! panel->isBusy(); });
        pumpFor (5);

        EXPECT_EQ (count(), c.expectedMessages);
        EXPECT_FALSE (panel->onNextUserMessage); // one-shot
        if (c.expectedMessages > 0)
        {
            EXPECT_EQ (list().getMessage (0).role, Role::user);
            EXPECT_EQ (list().getMessage (0).text, c.text.trim());
            EXPECT_TRUE (panel->getComposer().isEmpty());
        }
        if (c.interceptor >= 0)
        {
            EXPECT_EQ (intercepted, juce::StringArray (c.text.trim()));
        }
        if (c.reachesPipeline)
        {
            EXPECT_EQ (last().role, Role::assistant);
            EXPECT_EQ (last().text, "Tempo set to " + juce::String (c.text.trim().getTrailingIntValue()) + " BPM.");
        }
        else
        {
            EXPECT_EQ (panel->getComposer().getText(), c.text.trim().isEmpty() ? c.text : juce::String());
        }
    }
    EXPECT_DOUBLE_EQ (project->getTempo(), 101.0);
}

TEST_F (ChatPanelTest, AnInterceptorMaySetTheNextOneAndHideThePanel)
{
    panel->showPanel (true);
    int calls = 0;
    panel->onNextUserMessage = [this, &calls] (const juce::String&)
    {
        ++calls;
        panel->onNextUserMessage = [&calls] (const juce::String&) { calls += 10; return true; };
        panel->showPanel (false);
        return true;
    };
    panel->submitMessage ("first");
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (panel->isShown());
    panel->submitMessage ("second");
    EXPECT_EQ (calls, 11);
    EXPECT_FALSE (panel->onNextUserMessage);
    EXPECT_EQ (modelRequests(), 0);
}

TEST_F (ChatPanelTest, WhileBusySendsAndChipsAreIgnored)
{
    script ({ slowReply ("Here you go.", 400) });
    panel->setOnboardingChoices ({ "Make it darker" });
    panel->submitMessage ("write a bass line");
    ASSERT_TRUE (panel->isBusy());
    EXPECT_EQ (last().role, Role::waiting);
    EXPECT_TRUE (panel->getStopButton().isVisible());
    EXPECT_FALSE (panel->getSendButton().isVisible());

    panel->submitMessage ("and drums");
    panel->getChip (0)->triggerClick();
    pumpFor (10);
    EXPECT_EQ (count(), 2);

    ASSERT_TRUE (pumpUntil ([this] { return ! panel->isBusy(); }));
    EXPECT_EQ (count(), 2); // the waiting bubble became the answer
    EXPECT_EQ (last().role, Role::assistant);
    EXPECT_EQ (last().text, "Here you go.");
    EXPECT_EQ (modelRequests(), 1);
    EXPECT_EQ (spoken, juce::StringArray ("Here you go."));
}

TEST_F (ChatPanelTest, AChipSubmitsOnceAndTheChoicesGo)
{
    juce::StringArray intercepted;
    panel->onNextUserMessage = [&intercepted] (const juce::String& text)
    {
        intercepted.add (text);
        return true;
    };
    panel->setOnboardingChoices ({ "Hip hop", "House" });
    EXPECT_EQ (panel->getChipTexts(), juce::StringArray ({ "Hip hop", "House" }));

    // Clicks are delivered in turn by the message loop: the second comes before the chips go.
    panel->getChip (1)->triggerClick();
    panel->getChip (1)->triggerClick();
    panel->getChip (0)->triggerClick();
    pumpFor (30);
    EXPECT_EQ (intercepted, juce::StringArray ("House"));
    EXPECT_EQ (count(), 1);
    EXPECT_TRUE (panel->getChipTexts().isEmpty());
    EXPECT_EQ (modelRequests(), 0);

    panel->setOnboardingChoices ({ "Yes" });
    panel->setOnboardingChoices ({});
    EXPECT_TRUE (panel->getChipTexts().isEmpty());
}

TEST_F (ChatPanelTest, AWelcomeCardSubmitsItsRequestAndTheCardsGo)
{
    ASSERT_TRUE (panel->getWelcomeCardTexts().contains ("Set tempo to 124"));
    const int index = panel->getWelcomeCardTexts().indexOf ("Set tempo to 124");
    panel->getWelcomeCard (index)->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return count() == 2 && ! panel->isBusy(); }));
    EXPECT_EQ (list().getMessage (0).text, "Set tempo to 124");
    EXPECT_EQ (last().text, "Tempo set to 124 BPM.");
    EXPECT_DOUBLE_EQ (project->getTempo(), 124.0);
    EXPECT_FALSE (panel->isWelcomeShown());
}

TEST_F (ChatPanelTest, StopSaysCancelledAtOnceAndTheNextRequestWorks)
{
    script ({ slowReply ("Too late.", 600), test::modelReply ({}, "Second answer.") });
    panel->submitMessage ("write a long song");
    ASSERT_TRUE (panel->isBusy());
    panel->getStopButton().triggerClick();
    pumpFor (10); // the click's turn of the message loop; the model answers after 600 ms

    EXPECT_FALSE (panel->isBusy());
    EXPECT_EQ (last().role, Role::error);
    EXPECT_EQ (last().text, "Cancelled.");
    EXPECT_EQ (count(), 2);

    // The stopped request's late answer is dropped.
    ASSERT_TRUE (pumpUntil ([this] { return ! processor->isBusy(); }));
    pumpFor (20);
    EXPECT_EQ (count(), 2);
    EXPECT_EQ (last().text, "Cancelled.");

    submitAndWait ("try again");
    EXPECT_EQ (last().role, Role::assistant);
    EXPECT_EQ (last().text, "Second answer.");
    EXPECT_EQ (spoken, juce::StringArray ("Second answer."));
}

TEST_F (ChatPanelTest, ResponseForSpeechOnlyOnTypedSuccess)
{
    script ({ test::ScriptedResponse::json (500, "{\"error\":\"down\"}"), test::modelReply ({}, "**Done** it.") });
    submitAndWait ("make something");
    EXPECT_EQ (last().role, Role::error);
    EXPECT_TRUE (spoken.isEmpty());

    submitAndWait ("make something else");
    EXPECT_EQ (last().role, Role::assistant);
    EXPECT_EQ (spoken, juce::StringArray ("**Done** it."));

    panel->setVoiceProcessing (true);
    panel->addVoiceAssistantMessage ("Spoken answer", true);
    panel->addStatusLine ("Clip made", true);
    EXPECT_EQ (spoken.size(), 1);
}

TEST_F (ChatPanelTest, VoiceSequence)
{
    panel->showPanel (true);
    panel->setVoiceListening (true);
    EXPECT_TRUE (panel->isVoiceListening());
    panel->setVoiceListening (false);
    panel->addVoiceUserMessage ("hey kavro mute the drums");
    EXPECT_EQ (last().role, Role::user);
    EXPECT_EQ (last().text, "[Voice] hey kavro mute the drums");

    panel->setVoiceProcessing (true);
    EXPECT_TRUE (panel->isBusy());
    EXPECT_EQ (last().role, Role::waiting);
    EXPECT_TRUE (panel->isAnimating());
    panel->submitMessage ("typed meanwhile");
    EXPECT_EQ (count(), 2);

    panel->addVoiceAssistantMessage ("Muted **Drums**.", true);
    EXPECT_FALSE (panel->isBusy());
    EXPECT_FALSE (list().hasWaitingMessage());
    EXPECT_EQ (count(), 2);
    EXPECT_EQ (last().role, Role::assistant);
    EXPECT_EQ (last().text, "Muted **Drums**.");

    // Processing that ends without an answer takes its waiting bubble away.
    panel->setVoiceProcessing (true);
    panel->setVoiceProcessing (false);
    EXPECT_EQ (count(), 2);
    panel->addVoiceAssistantMessage ("I did not catch that.", false);
    EXPECT_EQ (last().role, Role::error);
    EXPECT_TRUE (spoken.isEmpty());
}

TEST_F (ChatPanelTest, UndoReportsAndStatusLines)
{
    const struct
    {
        bool ok;
        const char* description;
        const char* text;
        Role role;
    } cases[] = {
        { true, "Set tempo", "[UNDO] Set tempo", Role::assistant },
        { true, "", "[UNDO] Last action", Role::assistant },
        { false, "Set tempo", "[ERROR] Nothing to undo", Role::error },
    };
    for (const auto& c : cases)
    {
        panel->consumeUndoResult (c.ok, c.description);
        EXPECT_EQ (last().text, c.text);
        EXPECT_EQ (last().role, c.role);
    }
    panel->addStatusLine ("Could not make the clip.", false);
    EXPECT_EQ (last().role, Role::error);

    // Status lines scroll into view.
    for (int i = 0; i < 30; ++i)
        panel->addStatusLine ("Line " + juce::String (i), true);
    auto& viewport = panel->getViewport();
    EXPECT_GT (list().getHeight(), viewport.getViewHeight());
    EXPECT_EQ (viewport.getViewPositionY() + viewport.getViewHeight(), list().getHeight());
}

TEST_F (ChatPanelTest, EscapeHidesWithoutTheCloseCallbackAndCloseCallsIt)
{
    int closes = 0;
    panel->onCloseRequested = [&closes] { ++closes; };
    panel->showPanel (true);
    ASSERT_TRUE (panel->isVisible());

    EXPECT_TRUE (panel->getComposer().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel->isShown());
    EXPECT_FALSE (panel->isVisible());
    EXPECT_FALSE (panel->isAnimating());
    EXPECT_EQ (closes, 0);

    panel->showPanel (true);
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel->isShown());
    EXPECT_EQ (closes, 0);

    panel->showPanel (true);
    panel->getCloseButton().onClick();
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (panel->isShown()); // the owner decides

    panel->onCloseRequested = nullptr;
    panel->getCloseButton().onClick();
    EXPECT_FALSE (panel->isShown());
    EXPECT_FALSE (panel->isVisible());
}

TEST_F (ChatPanelTest, ReturnSendsAndShiftReturnStartsANewLine)
{
    auto& composer = panel->getComposer();
    composer.setText ("set tempo");
    composer.moveCaretToEnd();
    composer.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (composer.getText(), "set tempo\n");
    EXPECT_EQ (count(), 0);
    composer.setText ("set tempo to 111");
    composer.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpUntil ([this] { return ! panel->isBusy(); });
    EXPECT_DOUBLE_EQ (project->getTempo(), 111.0);
}

// A text of hundreds of thousands of characters typed or pasted into the composer is cut to
// the longest message before the editor lays it out, and the panel says so: a word of 200,000
// characters pasted there held the window for minutes. A text that fits is taken whole, also
// in place of a selection, and what is sent is what the composer shows.
TEST_F (ChatPanelTest, AMessageLongerThanTheComposerHoldsIsCutAndSaidSo)
{
    panel->showPanel (true);
    auto& composer = panel->getComposer();
    const int longest = AIChatPanel::maxMessageCharacters;

    composer.insertTextAtCaret (juce::String::repeatedString ("q", 200000));
    EXPECT_EQ (composer.getTotalNumChars(), longest);
    pumpUntil ([this] { return count() > 0; });
    ASSERT_EQ (count(), 1);
    EXPECT_EQ (last().role, Role::error);
    EXPECT_EQ (last().text, "The text was cut: a message holds at most " + juce::String (longest) + " characters.");

    // Typing on at the limit adds nothing, and the note already there is not said again for
    // every key (each key added one identical red bubble); text over a selection has its room.
    composer.moveCaretToEnd();
    for (int key = 0; key < 20; ++key)
    {
        composer.insertTextAtCaret ("x");
        pumpFor (5);
    }
    EXPECT_EQ (composer.getTotalNumChars(), longest);
    composer.setHighlightedRegion ({ longest - 10, longest });
    composer.insertTextAtCaret ("solo bass!");
    EXPECT_EQ (composer.getTotalNumChars(), longest);
    EXPECT_TRUE (composer.getText().endsWith ("solo bass!"));
    pumpFor (50);
    EXPECT_EQ (count(), 1) << "the cut is told once while the composer stays at its limit";

    // A text that fits is taken whole.
    composer.clear();
    const auto fits = "set tempo to 112 " + juce::String::repeatedString ("q", longest - 17);
    composer.insertTextAtCaret (fits);
    EXPECT_EQ (composer.getText(), fits);
    pumpFor (50);
    EXPECT_EQ (count(), 1);

    // Below the limit again, the next cut is told again.
    composer.clear();
    pumpFor (20);
    composer.insertTextAtCaret (juce::String::repeatedString ("r", longest + 5));
    pumpUntil ([this] { return count() > 1; });
    EXPECT_EQ (count(), 2);
}

// Ctrl+Z in the composer after its text was deleted puts the text back: it went on to the
// project's undo, which took back the session's last change (a track just made was gone). With
// nothing of the composer's to undo (a message was just sent), the key is the window's.
TEST_F (ChatPanelTest, CtrlZInAnEmptiedComposerPutsItsTextBackBeforeTheProjectsUndo)
{
    panel->showPanel (true);
    auto& composer = panel->getComposer();
    const auto cmd = juce::ModifierKeys::commandModifier;
    const auto press = [&composer] (const juce::KeyPress& key) { return composer.keyPressed (key); };
    for (const auto& typed : { juce::String ("set tempo to 100"), juce::String::repeatedString ("y", 70000) })
    {
        SCOPED_TRACE (typed.length());
        composer.insertTextAtCaret (typed);
        const auto held = composer.getText();
        EXPECT_TRUE (press ({ 'a', cmd, 0 }));
        EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::deleteKey)));
        ASSERT_TRUE (composer.isEmpty());
        EXPECT_TRUE (press ({ 'z', cmd, 'z' })) << "the key went on to the project's undo";
        EXPECT_TRUE (composer.getText() == held);
        composer.clear();
    }

    composer.insertTextAtCaret ("set tempo to 100");
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpUntil ([this] { return ! panel->isBusy(); }));
    ASSERT_TRUE (composer.isEmpty());
    EXPECT_FALSE (press ({ 'z', cmd, 'z' })) << "the project's undo runs";
    EXPECT_TRUE (composer.isEmpty()) << composer.getText();
}

// A word pasted into the composer of a panel squeezed to its narrowest is laid out in whole
// lines: split a letter to a line, a word of 16,384 letters held the window for half a minute.
TEST_F (ChatPanelTest, ALongWordPastedIntoASqueezedComposerIsLaidOutInWholeLines)
{
    panel->setBounds (0, 0, 60, 700);
    panel->showPanel (true);
    auto& composer = panel->getComposer();
    ASSERT_LT (composer.getWidth(), 40);
    composer.insertTextAtCaret (juce::String::repeatedString ("y", 70000)); // returns
    EXPECT_EQ (composer.getTotalNumChars(), AIChatPanel::maxMessageCharacters);
    EXPECT_LT (composer.getTextHeight(), 4 * (int) composer.getFont().getHeight());
}

TEST_F (ChatPanelTest, AnimatesOnlyWhileSomethingMoves)
{
    panel->showPanel (true);
    EXPECT_TRUE (panel->isAnimating());
    // The first tick finds nothing to move and stops the timer (on a busy machine it may come late).
    EXPECT_TRUE (pumpUntil ([this] { return ! panel->isAnimating(); })); // shown and idle: nothing wakes

    const juce::String reply = juce::String::repeatedString ("All the notes are in place. ", 200); // 5,600 characters
    script ({ slowReply (reply, 150) });
    panel->submitMessage ("write");
    EXPECT_TRUE (panel->isAnimating()); // waiting dots
    ASSERT_TRUE (pumpUntil ([this] { return ! panel->isBusy(); }));
    EXPECT_TRUE (last().isRevealing());
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (pumpUntil ([this] { return ! last().isRevealing(); }));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1500u);
    EXPECT_TRUE (pumpUntil ([this] { return ! panel->isAnimating(); }));

    // A click completes a reveal at once; a hidden panel shows answers whole.
    panel->addVoiceAssistantMessage (reply, true);
    EXPECT_TRUE (last().isRevealing());
    list().onClicked();
    EXPECT_FALSE (last().isRevealing());
    panel->showPanel (false);
    panel->addVoiceAssistantMessage (reply, true);
    EXPECT_FALSE (last().isRevealing());
    EXPECT_FALSE (panel->isAnimating());
}

TEST_F (ChatPanelTest, DestroyedWithARequestPendingCancelsAndTheLateAnswerTouchesNothing)
{
    script ({ slowReply ("Late.", 300) });
    panel->submitMessage ("write a song");
    ASSERT_TRUE (processor->isBusy());
    panel.reset();
    ASSERT_TRUE (pumpUntil ([this] { return ! processor->isBusy(); }));
    pumpFor (20);
    // The processor is free again and answers the next request.
    EXPECT_EQ (run ("set tempo to 90").message, "Tempo set to 90 BPM.");
}
} // namespace
} // namespace kavrodaw::ui
