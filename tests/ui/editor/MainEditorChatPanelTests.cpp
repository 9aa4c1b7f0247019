#include "DisplayRoundTrip.h"
#include "ScriptedDialogs.h"

#include "app/AppSettings.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTiming.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/Track.h"
#include "shell/DisplayEvents.h"
#include "support/ScriptedHttpServer.h"
#include "ui/Theme.h"
#include "ui/chat/AIChatPanel.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/EditorFeatures.h"

#include <cstdlib>

namespace kavrodaw::test
{
namespace
{
using Role = ui::ChatMessageList::Role;

/** The editor with the demo song and a signed-in user whose model is a scripted backend on loopback. */
struct ChatPanelEditor : DocEditor
{
    ChatPanelEditor()
    {
        ::setenv ("KAVRODAW_BACKEND_URL", server.getBaseUrl().toRawUTF8(), 1);
        cloud::BackendAuthClient::getInstance().resetForTesting();
        AppSettings::setBackendAuth ("access-1", "refresh-1", cloud::timing::nowMs() + 3600000);
        loadDemo();
    }

    ~ChatPanelEditor()
    {
        editor.reset();
        cloud::BackendAuthClient::getInstance().resetForTesting();
        ::unsetenv ("KAVRODAW_BACKEND_URL");
    }

    ui::AIChatPanel& panel() { return *editor->getFeatures().chat().getAIChatPanel(); }
    const ui::ChatMessageList::Message& last()
    {
        auto& list = panel().getMessageList();
        return list.getMessage (list.getNumMessages() - 1);
    }
    bool press (int key, juce::ModifierKeys mods = juce::ModifierKeys::commandModifier)
    {
        return editor->keyPressed (juce::KeyPress (key, mods, 0));
    }
    bool chatButtonOn() { return editor->findTransportButton ("AI Chat (Cmd+K)")->isToggled(); }

    ScriptedHttpServer server;
};

TEST (MainEditorChatPanel, TheEditorBuildsThePanelHiddenInTheChatSlot)
{
    ChatPanelEditor e;
    ASSERT_NE (e.editor->getFeatures().chat().getAIChatPanel(), nullptr);
    EXPECT_EQ (e.panel().getParentComponent(), e.editor.get());
    EXPECT_FALSE (e.panel().isShown());
    EXPECT_FALSE (e.panel().isVisible());
    EXPECT_FALSE (e.panel().isAnimating());
    EXPECT_TRUE (e.log.contains ("[INFO] AIChatPanel created"));
}

TEST (MainEditorChatPanel, CmdKSlidesThePanelInAndOutAndTheCloseButtonSlidesItOut)
{
    ChatPanelEditor e;
    auto& panel = e.panel();
    const auto parked = panel.getBounds();
    EXPECT_GE (parked.getX(), e.editor->getWidth()); // beyond the right edge

    ASSERT_TRUE (e.press ('k'));
    EXPECT_TRUE (panel.isShown());
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (e.chatButtonOn());
    // It slides rather than jumps; how far one look finds it depends on how busy the machine is.
    EXPECT_TRUE (panel.isAnimating());
    EXPECT_EQ (panel.getX(), parked.getX());
    (void) pumpUntil ([&] { return panel.getRight() == e.editor->getWidth() - 8; }); // the slide ends
    const auto column = panel.getBounds();
    EXPECT_EQ (column.getRight(), e.editor->getWidth() - 8);
    EXPECT_LT (e.editor->getArrangementView()->getRight(), column.getX());

    ASSERT_TRUE (e.press ('k'));
    EXPECT_TRUE (panel.isShown()); // shown until the slide is over
    EXPECT_TRUE (pumpUntil ([&] { return ! panel.isShown(); }));
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (e.chatButtonOn());

    // Escape in the composer hides it at once and gives the column back.
    const int arrangementWidth = e.editor->getArrangementView()->getWidth();
    e.editor->getFeatures().chat().toggleAICommandPanel();
    pumpFor (300);
    ASSERT_TRUE (panel.isShown());
    EXPECT_TRUE (panel.getComposer().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel.isShown());
    EXPECT_FALSE (e.chatButtonOn());
    EXPECT_EQ (e.editor->getArrangementView()->getWidth(), arrangementWidth);

    e.editor->getFeatures().chat().toggleAICommandPanel();
    pumpFor (300);
    ASSERT_TRUE (panel.isShown());
    panel.getCloseButton().onClick();
    EXPECT_TRUE (panel.isShown());
    EXPECT_TRUE (pumpUntil ([&] { return ! panel.isShown(); }));
    EXPECT_FALSE (e.chatButtonOn());
    EXPECT_FALSE (panel.isAnimating());
}

TEST (MainEditorChatPanel, TheScaleKeysActWhileTheComposerHasTheKeyboardAndTypeNothing)
{
    ChatPanelEditor e;
    e.editor->addToDesktop (0);
    e.editor->setVisible (true);
    e.editor->getFeatures().chat().showAICommandPanel (true);
    pumpFor (300);
    auto& composer = e.panel().getComposer();
    composer.grabKeyboardFocus();
    ASSERT_TRUE (composer.hasKeyboardFocus (false));
    composer.setText ("tempo", false);
    ui::applyUiScale (1.0f);

    // Through the window, as the keyboard delivers them: to the composer first, then up.
    auto* peer = e.editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('=', ctrl, '=')));
    EXPECT_NEAR (ui::getUiScale(), 1.1f, 1.0e-4f);
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('-', ctrl, '-')));
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('-', ctrl, '-')));
    EXPECT_NEAR (ui::getUiScale(), 0.9f, 1.0e-4f);
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('0', ctrl, '0')));
    EXPECT_NEAR (ui::getUiScale(), 1.0f, 1.0e-4f);
    EXPECT_EQ (composer.getText(), "tempo") << "a scale key typed into the composer";

    // The composer keeps its editing keys and its characters.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('a', ctrl, 'a')));
    EXPECT_EQ (composer.getHighlightedText(), "tempo");
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('=', {}, '=')));
    EXPECT_EQ (composer.getText(), "=");
    EXPECT_NEAR (ui::getUiScale(), 1.0f, 1.0e-4f);
}

// A menu's window takes the display's keyboard when one of its items is clicked, and goes with the
// choice (File > Recent Projects opening a song): the first click in the composer after it takes
// the keyboard back to the window, and the composer keeps it.
TEST (MainEditorChatPanel, AClickInTheComposerAfterAMenuHeldTheKeyboardGivesItTheKeyboardToKeep)
{
    // What had the keyboard when the window lost it to the menu: after the click the composer has
    // it, whatever that was.
    enum class Before { arrangement, aBoxRemovedSince, composer };
    const struct
    {
        const char* label;
        Before before;
    } cases[] = {
        { "the arrangement had the keyboard", Before::arrangement },
        { "a box the window has removed since (as an open rebuilds the track list) had it", Before::aBoxRemovedSince },
        { "the composer had it already", Before::composer },
    };
    // As in the program: what the display sent while the message thread waited for one of its
    // answers (the keyboard's comings and goings among it) is handed over before each wait.
    displayevents::handOverQueuedEventsBeforeEveryWait (true);
    struct HookOff
    {
        ~HookOff() { displayevents::handOverQueuedEventsBeforeEveryWait (false); }
    } hookOffAtTheEnd;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The display is shared with other tests' windows, and any of them may take the keyboard
        // at any moment: nothing of this program takes it back after the click, so a try whose
        // window does not hold the display's keyboard at its end lost it to another program, and
        // the case is set up anew.
        int takenByAnotherProgram = 0;
        const auto giveUp = [&] { return ++takenByAnotherProgram >= 20; };
        for (bool judged = false; ! judged;)
        {
            ChatPanelEditor e;
            auto& editor = *e.editor;
            editor.setSize (1600, 1000);
            editor.addToDesktop (0);
            editor.setVisible (true);
            editor.getFeatures().chat().showAICommandPanel (true);
            ASSERT_TRUE (pumpUntil ([&] { return e.panel().getRight() == editor.getWidth() - 8; })); // the slide ends
            auto& composer = e.panel().getComposer();
            auto* peer = editor.getPeer();
            ASSERT_NE (peer, nullptr);
            // The window has the display's keyboard, and has heard so.
            editor.grabKeyboardFocus();
            ASSERT_TRUE (pumpUntilTheDisplaysEventsAreHandled (*peer));
            const bool windowHasIt = peer->isFocused();
            if (! windowHasIt && ! giveUp())
                continue;
            ASSERT_TRUE (windowHasIt);

            juce::Component* before = &composer;
            auto removedSince = std::make_unique<juce::Component>();
            if (c.before == Before::arrangement)
                before = editor.getArrangementView();
            else if (c.before == Before::aBoxRemovedSince)
            {
                removedSince->setWantsKeyboardFocus (true);
                removedSince->setBounds (10, 300, 100, 40);
                editor.addAndMakeVisible (*removedSince);
                before = removedSince.get();
            }
            before->grabKeyboardFocus();
            if (! before->hasKeyboardFocus (false) && ! peer->isFocused() && ! giveUp())
                continue;
            ASSERT_TRUE (before->hasKeyboardFocus (false));

            // A menu's window takes the display's keyboard when its item is pressed (it wants none
            // of its own) and goes with the choice: the keyboard is left to the display's root.
            {
                juce::Component menu;
                menu.setWantsKeyboardFocus (false);
                menu.setBounds (20, 20, 200, 200);
                menu.addToDesktop (juce::ComponentPeer::windowIsTemporary);
                menu.setVisible (true);
                ASSERT_NE (menu.getPeer(), nullptr);
                menu.getPeer()->toFront (true);
                ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyFocusedComponent() == nullptr; }))
                    << "the window never heard that it lost the keyboard";
            }
            if (removedSince->getParentComponent() != nullptr)
                before = nullptr;
            removedSince.reset();
            ASSERT_TRUE (pumpUntilTheDisplaysEventsAreHandled (*peer));
            ASSERT_FALSE (peer->isFocused());

            // One click in the composer, as the window system delivers it: the press raises the
            // window and takes the keyboard back to it, then reaches the composer. The server's
            // word that the window has the keyboard again comes after the click; the composer is
            // looked at once that word has been handled.
            const auto at = editor.getLocalPoint (&composer, composer.getLocalBounds().getCentre()).toFloat();
            const auto time = juce::Time::currentTimeMillis();
            using Source = juce::MouseInputSource;
            peer->handleMouseEvent (Source::InputSourceType::mouse, at, {}, Source::defaultPressure, 0.0f, time);
            peer->toFront (true);
            peer->handleMouseEvent (Source::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                                    Source::defaultPressure, 0.0f, time + 10);
            peer->handleMouseEvent (Source::InputSourceType::mouse, at, {}, Source::defaultPressure, 0.0f, time + 20);
            ASSERT_TRUE (pumpUntilTheDisplaysEventsAreHandled (*peer));
            const bool composerHasIt = composer.hasKeyboardFocus (false);
            const auto* focused = juce::Component::getCurrentlyFocusedComponent();

            // What is typed next is the composer's: the Space starts no playback.
            const juce::String typed ("T13 -28");
            for (const auto ch : typed)
                peer->handleKeyPress (juce::KeyPress ((int) ch, {}, ch));
            const bool windowKeptIt = peer->isFocused();
            if (! windowKeptIt && ! giveUp())
                continue;

            judged = true;
            EXPECT_TRUE (windowKeptIt) << "another program took the display's keyboard in each of "
                                            << takenByAnotherProgram << " tries";
            EXPECT_TRUE (composerHasIt) << "the keyboard is on "
                                        << (focused == nullptr     ? "nothing"
                                            : focused == &editor   ? "the editor"
                                            : focused == before    ? "what had it before"
                                                                   : "another component");
            EXPECT_EQ (composer.getText(), typed);
            EXPECT_FALSE (editor.getAudioEngine().getTransportController()->isPlaying());
        }
    }
}

TEST (MainEditorChatPanel, CmdZReportsTheUndoneStepInTheShownChat)
{
    ChatPanelEditor e;
    auto& panel = e.panel();
    e.editor->getFeatures().chat().showAICommandPanel (true);
    pumpFor (300);

    panel.submitMessage ("set tempo to 133");
    ASSERT_TRUE (pumpUntil ([&panel] { return ! panel.isBusy(); }));
    ASSERT_DOUBLE_EQ (e.project().getTempo(), 133.0);
    const auto description = e.editor->getUndoManager().getUndoDescription();
    ASSERT_TRUE (description.isNotEmpty());

    EXPECT_TRUE (e.press ('z'));
    EXPECT_NE (e.project().getTempo(), 133.0);
    EXPECT_EQ (e.last().text, "[UNDO] " + description);
    EXPECT_EQ (e.last().role, Role::assistant);

    // A step that is there but cannot be done is not "nothing to undo": the chat says why, as
    // the notice beside it does, and the step stays.
    // (It changes something: a step that changes nothing is never recorded.)
    struct RefusedUndo final : model::DAWAction
    {
        explicit RefusedUndo (model::Project& p) : model::DAWAction ("Remove plugin"), project (p) {}
        bool perform() override
        {
            project.setDescription (project.getDescription() + " and more");
            return true;
        }
        bool undo() override
        {
            model::ActionExecutor::noteWhyAStepCannotBeDone ("every insert slot is taken");
            return false;
        }
        model::Project& project;
    };
    ASSERT_TRUE (e.editor->getActionExecutor().perform (std::make_unique<RefusedUndo> (e.project())));
    EXPECT_TRUE (e.press ('z'));
    EXPECT_EQ (e.last().text, "[ERROR] Undo of \"Remove plugin\" was not done: every insert slot is taken. The undo history is kept.");
    EXPECT_EQ (e.last().role, Role::error);
    EXPECT_EQ (e.editor->getUndoManager().getUndoDescription(), "Remove plugin");

    while (e.editor->getUndoManager().canUndo())
        e.editor->getUndoManager().undo();
    EXPECT_FALSE (e.press ('z'));
    EXPECT_EQ (e.last().text, "[ERROR] Nothing to undo");
    EXPECT_EQ (e.last().role, Role::error);

    // Hidden, the chat hears nothing.
    const int messages = panel.getMessageList().getNumMessages();
    e.editor->getFeatures().chat().showAICommandPanel (false);
    pumpFor (300);
    e.press ('z');
    EXPECT_EQ (panel.getMessageList().getNumMessages(), messages);
}

TEST (MainEditorChatPanel, TheClipPromptOutcomeAppearsAsAStatusLine)
{
    ChatPanelEditor e;
    e.server.addRoute ("POST", "/inference/llm/chat", ScriptedResponse::json (500, "{\"error\":\"busy\"}"));
    auto* view = e.editor->getArrangementView();
    ASSERT_TRUE (view->onClipAIPrompt != nullptr);
    view->onClipAIPrompt ("warm chords", "Keys", 16.0, 4);
    ASSERT_TRUE (pumpUntil ([&e] { return e.panel().getMessageList().getNumMessages() > 0; }));
    EXPECT_EQ (e.last().role, Role::error);
    EXPECT_FALSE (e.last().text.isEmpty());

    e.editor->getFeatures().chat().onClipPromptOutcome (true, "Wrote four bars of chords on Keys.");
    EXPECT_EQ (e.last().role, Role::assistant);
    EXPECT_EQ (e.last().text, "Wrote four bars of chords on Keys.");
}

TEST (MainEditorChatPanel, TheEditorCanGoWhileARequestIsPending)
{
    ChatPanelEditor e;
    auto slow = ScriptedResponse::json (200, R"({"data":{"content":[{"type":"text","text":"Late."}]}})");
    slow.delayBeforeHeadersMs = 300;
    e.server.addRoute ("POST", "/inference/llm/chat", slow);
    e.editor->getFeatures().chat().showAICommandPanel (true);
    e.panel().submitMessage ("write me a song");
    ASSERT_TRUE (e.panel().isBusy());
    e.editor.reset();
    pumpFor (500); // the late answer arrives to nobody
    EXPECT_EQ (e.server.getRequests().size(), 1u);
}
} // namespace
} // namespace kavrodaw::test
