#include "ai/chat/ChatTestSupport.h"
#include "app/FeatureFlags.h"
#include "app/HotkeyManager.h"
#include "support/TempAppData.h"
#include "ui/debug/DebugConsole.h"
#include "model/ActionExecutor.h"
#include "ui/debug/UndoHistoryWindow.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
using ai::AITraceEvent;

AITraceEvent logLine (const juce::String& line) { return ui::makeLogLineEvent (line); }

AITraceEvent traceEvent (int type, const juce::String& label, const juce::String& payload = {})
{
    AITraceEvent e;
    e.type = type;
    e.label = label;
    e.payload = payload;
    return e;
}

class DebugConsoleTest : public ChatTest
{
protected:
    DebugConsoleTest()
    {
        processor->traceListener = &store;
        console = std::make_unique<ui::DebugConsole> (store, *processor);
        console->setSize (1000, 600);
        console->setSeams ({ [this] (const juce::String& text) { clipboard = text; },
                             [this] (const juce::File&, std::function<void (UserFileWriter::Grant*)> chosen)
                             {
                                 // The file chosen, let be replaced; none: cancelled.
                                 auto grant = UserFileWriter::open ({ { exportTarget } }, UserFileWriter::overwriteOnlyIf (true));
                                 chosen (exportTarget != juce::File() ? &grant : nullptr);
                             } });
    }

    ~DebugConsoleTest() override
    {
        processor->traceListener = nullptr;
        console.reset();
        FeatureFlags::instance().clearAllOverrides();
    }

    /** Puts the console over a 1000 x 800 editor and opens it; true once its slide has ended. */
    bool openIn (juce::Component& editor)
    {
        editor.setSize (1000, 800);
        editor.addChildComponent (*console);
        console->setBounds (editor.getLocalBounds());
        console->toggle();
        return pumpUntil ([this] { return console->getSlideProgress() == 1.0f; });
    }

    juce::String outputAfter (const juce::String& command)
    {
        console->executeCommand ("clear");
        console->executeCommand (command);
        return console->getOutputText();
    }

    ui::DebugEventStore store;
    std::unique_ptr<ui::DebugConsole> console;
    juce::String clipboard;
    juce::File exportTarget;
};

TEST_F (DebugConsoleTest, ShowsTheStoreByViewAndSearchAndOpensFilteredOnLogs)
{
    store.onAITraceEvent (traceEvent (AITraceEvent::toolCall, "addTrack", "{\"name\":\"Bass\"}"));
    store.onAITraceEvent (logLine ("[WARN] bass clipped"));
    store.onAITraceEvent (logLine ("[INFO] saved"));

    const auto all = console->getOutputText();
    EXPECT_TRUE (all.contains ("[TUL] addTrack: {\"name\":\"Bass\"}"));
    EXPECT_TRUE (all.contains ("[LOG] [WARN] bass clipped\n"));

    console->findButton ("AI")->triggerClick();
    pumpPostedMessages();
    EXPECT_TRUE (console->getOutputText().contains ("[TUL]"));
    EXPECT_FALSE (console->getOutputText().contains ("[LOG]"));

    console->findButton ("Logs")->triggerClick();
    pumpPostedMessages();
    EXPECT_FALSE (console->getOutputText().contains ("[TUL]"));

    console->getSearchField().setText ("BASS"); // case ignored
    pumpPostedMessages();
    EXPECT_TRUE (console->getOutputText().contains ("bass clipped"));
    EXPECT_FALSE (console->getOutputText().contains ("saved"));

    console->getSearchField().setText (juce::String::repeatedString ("q", 10000));
    pumpPostedMessages();
    EXPECT_TRUE (console->getOutputText().isEmpty());

    console->findButton ("All")->triggerClick();
    pumpPostedMessages();
    console->openWithFilter ("bass");
    EXPECT_TRUE (console->isConsoleOpen());
    EXPECT_EQ (console->getViewFilter(), (int) ui::DebugConsole::logsView);
    EXPECT_EQ (console->getSearchField().getText(), "bass");
    EXPECT_FALSE (console->getOutputText().contains ("addTrack")); // a trace event stays hidden in Logs
    EXPECT_TRUE (console->getOutputText().contains ("bass clipped"));

    // Escape in the search field: first the search goes, then the console.
    console->getSearchField().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpPostedMessages();
    EXPECT_TRUE (console->getSearchText().isEmpty());
    EXPECT_TRUE (console->getOutputText().contains ("saved"));
    EXPECT_TRUE (console->isConsoleOpen());
    console->getSearchField().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpPostedMessages();
    EXPECT_FALSE (console->isConsoleOpen());
    console->openWithFilter ("bass");

    console->findButton ("Copy All")->triggerClick();
    pumpPostedMessages();
    EXPECT_EQ (clipboard, console->getOutputText());
}

TEST_F (DebugConsoleTest, CountsNewLinesWhilePausedAndKeepsOnlyTheNewestEntries)
{
    juce::Component editor;
    ASSERT_TRUE (openIn (editor));
    EXPECT_EQ (console->getOutput().getHeight(), juce::roundToInt (800 * 0.42f) - 92);

    console->findButton ("Tail")->triggerClick(); // tailing: pauses
    pumpPostedMessages();
    ASSERT_TRUE (console->isPaused());
    store.onAITraceEvent (logLine ("[INFO] one"));
    store.onAITraceEvent (logLine ("[INFO] two"));
    EXPECT_EQ (console->getJumpButtonText(), "Tail (2 new)");
    console->findButton ("Logs")->triggerClick(); // a new view shows the store again: nothing in it is new
    pumpPostedMessages();
    EXPECT_TRUE (console->isPaused());
    EXPECT_EQ (console->getJumpButtonText(), "Tail");
    EXPECT_TRUE (console->getOutputText().endsWith ("[INFO] two\n")) << console->getOutputText();
    store.onAITraceEvent (logLine ("[INFO] three"));
    store.onAITraceEvent (logLine ("[INFO] four"));

    console->findButton ("Tail (2 new)")->triggerClick(); // resumes
    pumpPostedMessages();
    EXPECT_FALSE (console->isPaused());
    EXPECT_EQ (console->getJumpButtonText(), "Tail");

    for (int i = 0; i < ui::DebugConsole::maxOutputEntries + 50; ++i)
        console->appendLine ("line " + juce::String (i) + "\n");
    const auto text = console->getOutputText();
    EXPECT_FALSE (text.contains ("[INFO] one"));
    EXPECT_FALSE (text.contains ("line 49\n"));
    EXPECT_TRUE (text.startsWith ("line 50\n"));
    EXPECT_TRUE (text.endsWith ("line 2049\n"));

    console->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpUntil ([this] { return ! console->isVisible(); }));
    EXPECT_EQ (console->getSlideProgress(), 0.0f);
    editor.removeChildComponent (console.get());
}

TEST_F (DebugConsoleTest, TailsWhileClosedAndKeepsTheNewestLineInViewOnceOpen)
{
    juce::Component editor;
    editor.setSize (1000, 800);
    editor.addChildComponent (*console);
    console->setBounds (editor.getLocalBounds());
    auto showsTheEnd = [this]
    {
        for (auto* child : console->getOutput().getChildren())
            if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
                return viewport->getViewPositionY() >= viewport->getViewedComponent()->getHeight() - viewport->getMaximumVisibleHeight();
        return false;
    };
    // Entries of several lines end in a blank line: the caret then sits below the text.
    auto addSome = [this] (const juce::String& tag)
    {
        for (int i = 0; i < 40; ++i)
        {
            store.onAITraceEvent (logLine ("[INFO] " + tag + " " + juce::String (i)));
            store.onAITraceEvent (traceEvent (AITraceEvent::toolCall, "set_tempo", "{\n  \"bpm\": " + juce::String (i) + "\n}"));
        }
    };

    addSome ("closed");
    console->toggle();
    ASSERT_TRUE (pumpUntil ([this] { return console->getSlideProgress() == 1.0f; }));
    EXPECT_FALSE (console->isPaused());
    EXPECT_EQ (console->getJumpButtonText(), "Tail") << "lines that came while closed are not new once shown";
    EXPECT_TRUE (showsTheEnd());

    addSome ("open");
    EXPECT_EQ (console->getJumpButtonText(), "Tail");
    ASSERT_TRUE (pumpUntil ([this] { return ! console->hasPendingOutput(); }));
    EXPECT_EQ (console->getShownText(), console->getOutputText());
    EXPECT_TRUE (showsTheEnd());
    editor.removeChildComponent (console.get());
}

TEST_F (DebugConsoleTest, ShowsEachEventOnceOnOneRowAndCutsLongBodiesWithTheirSize)
{
    const auto query = juce::String::repeatedString ("x", 100000);
    juce::String schemas;
    for (int i = 0; schemas.length() < 40000; ++i)
        schemas << "{\n  \"name\": \"tool_" << i << "\",\n  \"parameters\": {\"type\": \"object\"}\n},\n";

    struct Case
    {
        const char* name;
        AITraceEvent event;
        juce::String expectedEnd;
    };
    const Case cases[] = {
        { "short log line", logLine ("[WARN] bass clipped"), "] [LOG] [WARN] bass clipped\n" },
        { "search logged in full", logLine ("[INFO] search: " + query), " ... (" + juce::String (query.length() + 15) + " chars)\n" },
        { "forwarded request", traceEvent (AITraceEvent::llmRequest, "POST /chat", schemas),
          " ... (" + juce::String (schemas.length()) + " chars)\n" },
        { "multi-line tool call", traceEvent (AITraceEvent::toolCall, "set_tempo", "{\n  \"bpm\": 96\n}"),
          "] [TUL] set_tempo: { \"bpm\": 96 }\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        console->executeCommand ("clear");
        store.onAITraceEvent (c.event);
        const auto row = console->getOutputText();
        EXPECT_TRUE (row.endsWith (c.expectedEnd)) << row.substring (0, 400);
        EXPECT_EQ (row.indexOfChar ('\n'), row.length() - 1) << "one row per event";
        EXPECT_LT (row.length(), 800);
    }

    console->executeCommand ("clear");
    store.onAITraceEvent (logLine ("[INFO] tempo set to 96"));
    const auto text = console->getOutputText();
    EXPECT_EQ (text.indexOf ("tempo set to 96"), text.lastIndexOf ("tempo set to 96")) << text;
}

TEST_F (DebugConsoleTest, AClosedConsoleLaysNothingOutAndShowsTheRingWhenItOpens)
{
    juce::Component editor;
    ASSERT_TRUE (openIn (editor));
    store.onAITraceEvent (logLine ("[INFO] while open"));
    ASSERT_TRUE (pumpUntil ([this] { return ! console->hasPendingOutput(); }));
    console->toggle();
    ASSERT_TRUE (pumpUntil ([this] { return ! console->isVisible(); }));
    const auto shownWhenClosed = console->getShownText();

    for (int i = 0; i < 3000; ++i)
        store.onAITraceEvent (logLine ("[ERROR] burst " + juce::String (i)));
    pumpPostedMessages();
    EXPECT_EQ (console->getShownText(), shownWhenClosed) << "the closed console's editor was not touched";
    EXPECT_TRUE (console->getOutputText().endsWith ("[ERROR] burst 2999\n"));
    EXPECT_FALSE (console->getOutputText().contains ("burst 999\n")) << "the ring keeps the newest entries";

    console->toggle();
    ASSERT_TRUE (pumpUntil ([this] { return ! console->hasPendingOutput(); }));
    EXPECT_EQ (console->getShownText(), console->getOutputText());
    EXPECT_EQ (console->getJumpButtonText(), "Tail");
    editor.removeChildComponent (console.get());
}

TEST_F (DebugConsoleTest, LaysOutAndPaintsOnlyTheRowsInItsView)
{
    juce::Component editor;
    ASSERT_TRUE (openIn (editor));

    auto& list = console->getOutput();
    const auto inView = list.getViewport()->getMaximumVisibleHeight() / list.getRowHeight() + 1;
    auto checkOnlyTheViewIsLaidOutAndPainted = [&]
    {
        ASSERT_TRUE (pumpUntil ([this] { return ! console->hasPendingOutput(); }));
        EXPECT_EQ (console->getShownRowCount(), ui::DebugConsole::maxOutputEntries);
        // The list keeps a few spare row components beyond its view, never one per row.
        EXPECT_LE (list.getViewport()->getViewedComponent()->getNumChildComponents(), inView + 4);
        const auto paintedBefore = console->getRowsPainted();
        const auto image = console->createComponentSnapshot (console->getLocalBounds());
        const auto painted = console->getRowsPainted() - paintedBefore;
        EXPECT_GT (painted, 0);
        EXPECT_LE (painted, inView);
    };

    for (int i = 0; i < ui::DebugConsole::maxOutputEntries; ++i)
        console->appendLine ("line " + juce::String (i) + "\n");
    checkOnlyTheViewIsLaidOutAndPainted();
    for (int i = 0; i < 500; ++i)
        store.onAITraceEvent (logLine ("[ERROR] burst " + juce::String (i)));
    checkOnlyTheViewIsLaidOutAndPainted();
    EXPECT_TRUE (console->getShownRow (ui::DebugConsole::maxOutputEntries - 1).endsWith ("[ERROR] burst 499"));
    editor.removeChildComponent (console.get());
}

TEST_F (DebugConsoleTest, SelectsAndCopiesWholeRowsThatStayPutWhileOlderRowsLeave)
{
    juce::Component editor;
    ASSERT_TRUE (openIn (editor));

    for (int i = 0; i < ui::DebugConsole::maxOutputEntries - 1; ++i)
        console->appendLine ("line " + juce::String (i) + "\n");
    console->appendLine ("first\nsecond\n"); // an entry of two lines is two rows
    ASSERT_TRUE (pumpUntil ([this] { return ! console->hasPendingOutput(); }));
    const auto rows = console->getShownRowCount();
    ASSERT_EQ (rows, ui::DebugConsole::maxOutputEntries + 1);
    EXPECT_EQ (console->getShownRow (rows - 2), "first");
    EXPECT_EQ (console->getShownRow (rows - 1), "second");
    EXPECT_EQ (console->getShownText(), console->getOutputText());

    auto& list = console->getOutput();
    list.selectRangeOfRows (1500, 1502);
    auto* viewport = list.getViewport();
    const auto topRow = [&] { return console->getShownRow (viewport->getViewPositionY() / list.getRowHeight()); };
    const auto topBefore = topRow();
    EXPECT_FALSE (console->computeShouldPin()) << "a selection pauses the tail";
    EXPECT_FALSE (console->keyPressed (juce::KeyPress ('c', juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (console->keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (clipboard, "line 1500\nline 1501\nline 1502\n");

    for (int i = 0; i < 10; ++i)
        console->appendLine ("late " + juce::String (i) + "\n");
    EXPECT_EQ (console->getJumpButtonText(), "Tail (10 new)");
    ASSERT_TRUE (pumpUntil ([this] { return ! console->hasPendingOutput(); }));
    EXPECT_EQ (console->getSelectedRowsText(), "line 1500\nline 1501\nline 1502\n");
    EXPECT_EQ (topRow(), topBefore) << "the view stays on its rows";
    EXPECT_EQ (console->getShownRow (console->getShownRowCount() - 1), "late 9");

    EXPECT_TRUE (console->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (console->getSelectedRowsText(), console->getOutputText());

    console->findButton ("Tail (10 new)")->triggerClick();
    pumpPostedMessages();
    EXPECT_EQ (list.getNumSelectedRows(), 0);
    EXPECT_TRUE (console->computeShouldPin());
    EXPECT_EQ (console->getJumpButtonText(), "Tail");
    EXPECT_FALSE (console->keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0))) << "nothing to copy";
    editor.removeChildComponent (console.get());
}

TEST_F (DebugConsoleTest, WalksTheCommandHistoryWithTheArrowKeys)
{
    EXPECT_FALSE (console->keyPressed (juce::KeyPress (juce::KeyPress::upKey))); // empty history: passed on
    console->submitCommandLine ("   ");
    EXPECT_TRUE (console->getOutputText().isEmpty());

    console->submitCommandLine ("  help ");
    console->submitCommandLine ("history");
    EXPECT_TRUE (console->keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (console->getCommandInputText(), "history");
    console->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    console->keyPressed (juce::KeyPress (juce::KeyPress::upKey)); // stays on the first
    EXPECT_EQ (console->getCommandInputText(), "help");
    console->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (console->getCommandInputText(), "history");
    console->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_TRUE (console->getCommandInputText().isEmpty());
}

TEST_F (DebugConsoleTest, HelpNamesTheKeyThatOpensTheDebugWindowAsTheUserChoseIt)
{
    test::TempAppData appData;
    auto& keys = HotkeyManager::getInstance();
    keys.registerDefaults();
    const juce::String line (" opens the full Debug Window with JSON tree views\n\n");
    EXPECT_TRUE (outputAfter ("help").endsWith ("  Ctrl+Shift+D" + line));
    keys.setUserOverride (HotkeyCommand::toggleDebugWindow, keys.stringToKey ("cmd+shift+j"));
    EXPECT_TRUE (outputAfter ("help").endsWith ("  Ctrl+Shift+J" + line));
    keys.setUserOverride (HotkeyCommand::toggleDebugWindow, {});
    EXPECT_TRUE (outputAfter ("help").endsWith ("  Developer > Debug Tools Window" + line));
    keys.resetAllToDefaults();
}

TEST_F (DebugConsoleTest, RunsTheBuiltInCommands)
{
    const auto usage = juce::String ("  Usage: flag list | flag get <id> | flag set <id> 1|0 | flag reset <id>|all\n\n");

    const auto help = outputAfter ("HELP");
    EXPECT_TRUE (help.startsWith (">>> HELP\n  clear    -- clear all output\n"));
    EXPECT_TRUE (help.endsWith (" opens the full Debug Window with JSON tree views\n\n"));
    juce::StringArray helpLines;
    helpLines.addLines (help.trimEnd());
    EXPECT_EQ (helpLines.size(), 1 + 13);

    struct Case { const char* command; juce::String expected; };
    const Case cases[] = {
        { "flag  list", ">>> flag  list\n" + usage },
        { "flag set x", ">>> flag set x\n" + usage },
        { "flag get", ">>> flag get\n" + usage },
        { "flag frobnicate", ">>> flag frobnicate\n" + usage },
        { "flag set voice_assistant YES", ">>> flag set voice_assistant YES\n  voice_assistant -> ON\n\n" },
        { "flag get voice_assistant", ">>> flag get voice_assistant\n  voice_assistant = ON  (override)\n\n" },
        { "flag set voice_assistant 2", ">>> flag set voice_assistant 2\n  voice_assistant -> OFF\n\n" },
        { "flag get no_such_flag", ">>> flag get no_such_flag\n  [error] unknown flag: no_such_flag\n\n" },
        { "flag set no_such_flag 1", ">>> flag set no_such_flag 1\n  [error] unknown flag: no_such_flag\n\n" },
        { "flag reset all", ">>> flag reset all\n  All flag overrides cleared.\n\n" },
        { "history", ">>> history\n  0 conversation turn(s) in memory.\n\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        EXPECT_EQ (outputAfter (c.command), c.expected);
    }
    EXPECT_FALSE (FeatureFlags::instance().hasOverride ("no_such_flag"));

    const auto list = outputAfter ("FLAG LIST");
    EXPECT_TRUE (list.contains ("  voice_assistant = "));
    EXPECT_TRUE (list.contains ("(default)  ["));
    EXPECT_FALSE (list.contains ("(override)"));

    const auto state = outputAfter ("state");
    EXPECT_TRUE (state.contains ("  Session context ("));
    EXPECT_TRUE (state.contains ("    tracks: [")) << state;
    EXPECT_TRUE (state.endsWith ("  (use Inspector tab in Debug Window for the JSON tree)\n\n"));

    const auto tracks = outputAfter ("tracks");
    EXPECT_TRUE (tracks.contains ("  - " + project->getTrackByIndex (0)->getName() + "  ("));

    while (project->getNumTracks() > 0)
        project->removeTrack (0);
    EXPECT_EQ (outputAfter ("tracks"), ">>> tracks\n  (no tracks)\n\n\n");

    // "clear" takes its echo and the store with it.
    store.onAITraceEvent (logLine ("[INFO] kept"));
    EXPECT_EQ (outputAfter ("clear"), "");
    EXPECT_TRUE (store.getEvents().isEmpty());
}

TEST_F (DebugConsoleTest, ExportsTheOutputWithCrLfAndSaysWhereOrWhyNot)
{
    const juce::TemporaryFile temp (".txt");
    exportTarget = temp.getFile();
    console->appendLine ("a\nb\n");
    console->findButton ("Export")->triggerClick();
    pumpPostedMessages();
    EXPECT_EQ (exportTarget.loadFileAsString(), "a\r\nb\r\n");
    EXPECT_TRUE (console->getOutputText().endsWith ("  Exported to: " + exportTarget.getFullPathName() + "\n"));

    exportTarget = juce::File ("/proc/no-such-dir/debug-log.txt");
    console->executeCommand ("export");
    EXPECT_TRUE (console->getOutputText().endsWith ("  [error] Could not write to: " + exportTarget.getFullPathName() + "\n\n"));

    exportTarget = juce::File(); // cancelled: nothing
    const auto before = console->getOutputText();
    console->findButton ("Export")->triggerClick();
    pumpPostedMessages();
    EXPECT_EQ (console->getOutputText(), before);
}

TEST_F (DebugConsoleTest, ForwardsOtherLinesToTheAssistantAndShowsItsTraceBeforeTheAnswer)
{
    script ({ modelReply ({}, "All good.") });
    console->submitCommandLine ("flagx");
    ASSERT_TRUE (pumpUntil ([this] { return console->getOutputText().contains ("  [AI"); }));
    const auto text = console->getOutputText();
    const auto promptAt = text.indexOf ("[USR]");
    const auto answerAt = text.indexOf ("  [AI] ");
    ASSERT_GE (promptAt, 0) << text;
    ASSERT_GT (answerAt, promptAt) << text;
    EXPECT_TRUE (text.contains ("[END]"));
    EXPECT_TRUE (text.endsWith ("  [AI] All good.\n\n")) << text;
}

TEST_F (DebugConsoleTest, ACompletionAfterTheConsoleIsGoneTouchesNothing)
{
    auto reply = modelReply ({}, "late");
    script ({ reply });
    console->submitCommandLine ("say something");
    console.reset();
    processor->traceListener = &trace;
    EXPECT_TRUE (pumpUntil ([this] { return ! trace.events.empty() && trace.events.back().type == AITraceEvent::finalResponse; }));
    pumpFor (20);
    SUCCEED(); // ASan/TSan builds catch a use of the freed console
}

//==============================================================================
struct NamedAction final : juce::UndoableAction
{
    bool perform() override { return true; }
    bool undo() override { return true; }
};

TEST (UndoHistoryPanel, ListsTransactionsAndClickWalksUndoAndRedo)
{
    juce::UndoManager undo;
    for (const auto* name : { "Add track", "", "Rename track" })
    {
        undo.beginNewTransaction (name);
        undo.perform (new NamedAction());
    }
    model::ActionExecutor executor (undo);
    ui::UndoHistoryPanel panel (executor);
    ASSERT_EQ (panel.getEntryCount(), 3);
    EXPECT_EQ (panel.getEntry (0)->name, "Add track");
    EXPECT_EQ (panel.getEntry (1)->name, "(unnamed)");
    EXPECT_TRUE (panel.getEntry (2)->isCurrent);
    EXPECT_EQ (panel.getEntry (2)->number, 3);
    EXPECT_EQ (panel.getEntry (3), nullptr);

    panel.navigateToEntry (0); // what a click on the first row does
    EXPECT_FALSE (undo.canUndo() && undo.getUndoDescriptions().size() > 1);
    EXPECT_EQ (undo.getUndoDescriptions().size(), 1);
    EXPECT_EQ (panel.getCurrentIndex(), 0);
    EXPECT_TRUE (panel.getEntry (2)->isRedo);
    EXPECT_EQ (panel.getEntry (2)->number, 3);

    panel.navigateToEntry (2);
    EXPECT_EQ (undo.getUndoDescriptions().size(), 3);

    undo.undo();
    undo.undo();
    undo.undo();
    panel.refresh();
    EXPECT_EQ (panel.getCurrentIndex(), -1);
    panel.navigateToEntry (1); // nothing done: nothing happens
    EXPECT_FALSE (undo.canUndo());
}

TEST (UndoHistoryPanel, ListsThirtyThousandUnits)
{
    juce::UndoManager undo (30000 * 2, 30000);
    for (int i = 0; i < 30000; ++i)
    {
        undo.beginNewTransaction ("Edit " + juce::String (i));
        undo.perform (new NamedAction());
    }
    model::ActionExecutor executor (undo);
    ui::UndoHistoryPanel panel (executor);
    panel.setSize (300, 400);
    ASSERT_EQ (panel.getEntryCount(), (int) undo.getUndoDescriptions().size());
    const auto count = panel.getEntryCount();
    panel.navigateToEntry (count - 4);
    EXPECT_EQ (panel.getCurrentIndex(), count - 4);
    EXPECT_EQ (undo.getRedoDescriptions().size(), 3);
}

/** An edit whose undo can be refused: for a reason the user can mend, or because what it
    addresses is gone. */
struct RefusingAction final : model::DAWAction
{
    RefusingAction (const juce::String& name, bool& refuseToUse, bool goneToUse)
        : model::DAWAction (name), refuse (refuseToUse), gone (goneToUse)
    {
    }
    bool perform() override { return true; }
    bool undo() override
    {
        if (refuse && gone)
            model::ActionExecutor::noteThatAStepsObjectIsGone ("its insert is gone");
        else if (refuse)
            model::ActionExecutor::noteWhyAStepCannotBeDone ("every insert slot is taken");
        return ! refuse;
    }
    bool& refuse;
    const bool gone;
};

TEST (UndoHistoryPanel, AClickOnAnEarlierRowStopsAtARefusedStepSaysWhyAndKeepsTheHistory)
{
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    bool refuse = true, never = false;
    for (const auto* name : { "Set volume", "Remove plugin", "Rename track" })
        ASSERT_TRUE (executor.perform (
            std::make_unique<RefusingAction> (name, juce::String (name) == "Remove plugin" ? refuse : never, false)));
    ui::UndoHistoryPanel panel (executor);
    panel.setSize (300, 400);

    panel.navigateToEntry (0);
    EXPECT_EQ (panel.getCurrentIndex(), 1) << "the walk stops at the refused step";
    EXPECT_EQ (panel.getEntryCount(), 3) << "no step is dropped";
    EXPECT_EQ (panel.getRefusalText(), "Undo of \"Remove plugin\" was not done: every insert slot is taken. The undo history is kept.");

    refuse = false;
    panel.navigateToEntry (0);
    EXPECT_EQ (panel.getCurrentIndex(), 0);
    EXPECT_TRUE (panel.getRefusalText().isEmpty());
}

// A step whose insert was gone stopped the walk for good: no earlier row could be reached for
// the rest of the session. It is passed over, said, and the walk goes on to the row clicked.
TEST (UndoHistoryPanel, AClickOnAnEarlierRowPassesOverAStepWhoseObjectIsGone)
{
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    bool refuse = true, never = false;
    ASSERT_TRUE (executor.perform (std::make_unique<RefusingAction> ("Set volume", never, false)));
    ASSERT_TRUE (executor.perform (std::make_unique<RefusingAction> ("Remove plugin", refuse, true)));
    ASSERT_TRUE (executor.perform (std::make_unique<RefusingAction> ("Rename track", never, false)));
    ui::UndoHistoryPanel panel (executor);
    panel.setSize (300, 400);

    panel.navigateToEntry (0);
    EXPECT_EQ (panel.getCurrentIndex(), 0) << "the walk reaches the row clicked";
    EXPECT_EQ (panel.getEntryCount(), 3);
    EXPECT_EQ (panel.getRefusalText(),
               "Undo of \"Remove plugin\" was not done: its insert is gone. It is passed over: the next undo goes on to the steps before it.");
}
} // namespace
} // namespace kavrodaw::test
