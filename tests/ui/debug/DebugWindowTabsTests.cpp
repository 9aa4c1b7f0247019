#include "ai/chat/ChatTestSupport.h"
#include "spatial/SpatialEventStore.h"
#include "support/Contrast.h"
#include "support/TempAppData.h"
#include "app/FeatureFlags.h"
#include "app/UserFileWriter.h"
#include "ui/Theme.h"
#include "ui/TypedFileChooser.h"
#include "ui/debug/DebugConsole.h"
#include "ui/debug/DebugFlagsTab.h"
#include "ui/debug/DebugFormatting.h"
#include "ui/debug/DebugLogsTab.h"
#include "ui/debug/DebugMCPTab.h"
#include "ui/debug/DebugSpatialTab.h"
#include "ui/debug/DebugTraceTab.h"
#include "ui/debug/DebugWindow.h"
#include "ui/debug/EventDetailView.h"
#include "ui/debug/JsonTreeView.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
using ai::AITraceEvent;
using ui::JsonTreeView;

AITraceEvent tabEvent (int type, const juce::String& label, const juce::String& payload = {}, int round = 0)
{
    AITraceEvent e;
    e.type = type;
    e.label = label;
    e.payload = payload;
    e.round = round;
    return e;
}

/** A window on the desktop holding one tab, so that the tab is showing. */
struct ShownTab final : juce::Component
{
    explicit ShownTab (juce::Component& content)
    {
        setBounds (0, 0, 1100, 690);
        addAndMakeVisible (content);
        content.setBounds (getLocalBounds());
        addToDesktop (0);
        setVisible (true);
    }
};

struct FakeSeams
{
    juce::String clipboard;
    juce::File exportTarget;

    ui::DebugFormatting::Seams get()
    {
        ui::DebugFormatting::Seams seams;
        seams.copyToClipboard = [this] (const juce::String& text) { clipboard = text; };
        seams.chooseExportFile = [this] (const juce::String&, const juce::File&, std::function<void (UserFileWriter::Grant*)> chosen)
        {
            auto grant = UserFileWriter::open ({ { exportTarget } }, UserFileWriter::overwriteOnlyIf (true));
            chosen (&grant);
        };
        return seams;
    }
};

juce::String exportedBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}

//==============================================================================
class TraceTabTest : public ChatTest
{
protected:
    TraceTabTest()
    {
        tab = std::make_unique<ui::DebugTraceTab> (store, *processor);
        tab->setSize (1100, 690);
        tab->setSeams (seams.get());
    }

    ui::DebugEventStore store;
    FakeSeams seams;
    std::unique_ptr<ui::DebugTraceTab> tab;
};

TEST_F (TraceTabTest, GroupsTheTraceIntoTurnsWithTheirCountsAndPrompts)
{
    const auto longPrompt = juce::String::repeatedString ("p", 61);
    store.onAITraceEvent (ui::makeLogLineEvent ("[INFO] before anything"));
    store.onAITraceEvent (tabEvent (AITraceEvent::sessionContext, "context", "{\"tracks\":[]}"));
    store.onAITraceEvent (tabEvent (AITraceEvent::userPrompt, "prompt", longPrompt));
    store.onAITraceEvent (tabEvent (AITraceEvent::llmRequest, "request 1", "{}", 0));
    for (int i = 0; i < 3; ++i)
        store.onAITraceEvent (tabEvent (AITraceEvent::toolCall, "addTrack", "{\"n\":" + juce::String (i) + "}"));
    store.onAITraceEvent (ui::makeLogLineEvent ("[WARN] while the request runs"));
    store.onAITraceEvent (tabEvent (AITraceEvent::llmRequest, "request 2", "{}", 1));
    store.onAITraceEvent (tabEvent (AITraceEvent::toolResult, "result", "only-here\nsecond line"));
    store.onAITraceEvent (tabEvent (AITraceEvent::userPrompt, "prompt", juce::String::repeatedString ("q", 60)));

    tab->rebuildFromStore();
    const auto& turns = tab->getTurns();
    ASSERT_EQ (turns.size(), 3u);
    EXPECT_EQ (turns[0].prompt, "(no prompt)");
    EXPECT_EQ (turns[0].events.size(), 1u) << "log lines are left out without a search";
    EXPECT_EQ (ui::DebugTraceTab::TraceListContent::countsText (turns[1]), "2 round(s), 3 tool(s)");
    EXPECT_EQ (ui::DebugTraceTab::TraceListContent::promptText (turns[1].prompt), juce::String::repeatedString ("p", 57) + "...");
    EXPECT_EQ (ui::DebugTraceTab::TraceListContent::promptText (turns[2].prompt), turns[2].prompt) << "60 characters stay whole";
    EXPECT_EQ (ui::DebugTraceTab::TraceListContent::countsText (turns[2]), "");

    // A search keeps the whole turns that mention it, log lines included.
    tab->getSearchBox().setText ("ONLY-HERE");
    pumpPostedMessages();
    ASSERT_EQ (tab->getTurns().size(), 1u);
    EXPECT_EQ (tab->getTurns()[0].events.size(), 8u);
    tab->getSearchBox().setText ("before anything");
    pumpPostedMessages();
    ASSERT_EQ (tab->getTurns().size(), 1u);
    EXPECT_EQ (tab->getTurns()[0].prompt, "(before first prompt)");
    EXPECT_EQ (tab->getTurns()[0].events.front().event.type, (int) AITraceEvent::logLine);

    // The copied text lists the turns, their rows and every payload line.
    tab->getSearchBox().setText ("only-here");
    pumpPostedMessages();
    tab->getCopyButton().triggerClick();
    pumpPostedMessages();
    EXPECT_TRUE (seams.clipboard.startsWith ("[TURN] " + longPrompt + "\n  [[USR]] prompt\n    " + longPrompt + "\n"));
    EXPECT_TRUE (seams.clipboard.endsWith ("  [[RES]] result\n    only-here\n    second line"));
}

// Every text of the trace reads on its row in every theme: the turn's header ([-], time and
// prompt, counts) and, on each kind's event row, selected or not, the kind's tag, the label
// and the payload's first line (which the outline colour left faint on the row).
TEST (DebugTraceTab, EveryTextOfTheTraceReadsOnItsRowInEveryTheme)
{
    using Turn = ui::DebugTraceTab::ConversationTurn;
    std::vector<Turn> turns (1);
    turns[0].prompt = "write a bass line for the verse";
    turns[0].rounds = 1;
    turns[0].tools = 1;
    for (const auto type : { AITraceEvent::userPrompt, AITraceEvent::sessionContext, AITraceEvent::llmRequest, AITraceEvent::llmResponse,
                             AITraceEvent::toolCall, AITraceEvent::toolResult, AITraceEvent::finalResponse })
        turns[0].events.push_back ({ tabEvent (type, "Label " + juce::String ((int) type), "{\"projectName\": \"Demo Song\", \"tempo\": 120}"), false });
    turns[0].events[1].selected = true;
    ui::DebugTraceTab::TraceListContent list (turns, nullptr);
    list.setSize (1100, list.requiredHeight());
    constexpr int rowHeight = ui::DebugTraceTab::rowHeight;

    for (const auto* name : { "dark", "midnight", "nocrix", "light" })
    {
        SCOPED_TRACE (name);
        ui::setTheme (ui::Theme::createThemeByName (name, 1.0f));
        const auto shot = list.createComponentSnapshot (list.getLocalBounds(), true, 1.0f);
        const auto w = list.getWidth();
        struct Area
        {
            juce::String what;
            juce::Rectangle<int> area;
            double wanted;
        };
        std::vector<Area> areas { { "[-]", { 8, 6, 28, 18 }, 3.0 }, { "the prompt", { 40, 6, w - 200, 18 }, 4.5 },
                                  { "the counts", { w - 158, 6, 150, 18 }, 4.5 } };
        for (int row = 1; row <= (int) turns[0].events.size(); ++row)
        {
            const int y = 4 + rowHeight * row + 2;
            const auto what = "row " + juce::String (row) + (row == 2 ? " (selected)" : "");
            areas.push_back ({ what + "'s tag", { 22, y, 42, 18 }, 3.0 });
            areas.push_back ({ what + "'s label", { 68, y, 200, 18 }, 4.5 });
            areas.push_back ({ what + "'s preview", { 276, y, w - 284, 18 }, 4.5 });
        }
        for (const auto& a : areas)
            EXPECT_GE (textContrastIn (shot, a.area), a.wanted) << a.what;
    }
    ui::resetTheme();
}

TEST_F (TraceTabTest, FollowsTheStoreOnlyWhileShowingAndKeepsNoMoreThanItsCap)
{
    store.onAITraceEvent (tabEvent (AITraceEvent::userPrompt, "prompt", "first"));
    EXPECT_FALSE (tab->isFollowingStore());
    {
        ShownTab shown (*tab);
        ASSERT_TRUE (tab->isFollowingStore());
        ASSERT_EQ (tab->getNumRows(), 1);
        for (int i = 0; i < ui::DebugEventStore::capacity + 50; ++i)
            store.onAITraceEvent (tabEvent (AITraceEvent::toolCall, "call " + juce::String (i)));
        EXPECT_EQ (tab->getNumRows(), ui::DebugEventStore::capacity);
        EXPECT_EQ (tab->getTurns().back().events.back().event.label, "call 2049");

        // Selecting a row shows it in the pane; a click below the rows clears it.
        tab->onEventSelected (&tab->getTurns().back().events.back().event);
        EXPECT_TRUE (tab->getDetailView().isVisible());
        EXPECT_FALSE (tab->getHint().isVisible());
        tab->onEventSelected (nullptr);
        EXPECT_TRUE (tab->getHint().isVisible());
        EXPECT_GE (tab->getHint().getY(), tab->getViewport().getBottom()) << "the hint is readable, not behind the command line";
        EXPECT_LE (tab->getHint().getBottom(), tab->getCommandInput().getY());

        tab->getClearButton().triggerClick();
        pumpPostedMessages();
        EXPECT_EQ (store.getEvents().size(), 0);
    }
    EXPECT_FALSE (tab->isFollowingStore());
}

//==============================================================================
TEST (EventDetailView, HeaderRawAndTreeAndRefusedJson)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ui::EventDetailView view;
    view.setSize (800, 240);

    auto response = tabEvent (AITraceEvent::llmResponse, "LLM response (round 1)", "twelve chars");
    view.setEvent (&response);
    EXPECT_EQ (view.getHeaderText(), "[RSP]  LLM response (round 1)     " + ui::DebugFormatting::formatTime (response.timestamp)
                                         + "   -- 12 chars");
    EXPECT_EQ (view.getHeaderColour(), ui::DebugFormatting::colourFor (AITraceEvent::llmResponse));
    EXPECT_TRUE (view.getRawEditor().isVisible());
    EXPECT_TRUE (view.getCopyButton().isVisible());
    EXPECT_FALSE (view.getModeButton().isVisible());

    auto call = tabEvent (AITraceEvent::toolCall, "addTrack", "\n  {\"name\": \"Bass\", \"n\": 2}", 2);
    view.setEvent (&call);
    EXPECT_TRUE (view.getHeaderText().contains ("addTrack  (round 2)     "));
    EXPECT_TRUE (view.getTreeView().isVisible());
    EXPECT_EQ (view.getModeButton().getButtonText(), "Raw");
    view.getModeButton().triggerClick();
    pumpPostedMessages();
    EXPECT_EQ (view.getRawText(), juce::JSON::toString (juce::JSON::parse (call.payload), true, 15));
    EXPECT_EQ (view.getModeButton().getButtonText(), "Tree");

    // Nesting no parser should walk: the text form, with the reason first; "Copy" still copies it whole.
    auto deep = tabEvent (AITraceEvent::toolResult, "deep", juce::String::repeatedString ("[", 10000));
    view.setEvent (&deep);
    EXPECT_TRUE (view.getRawEditor().isVisible());
    EXPECT_TRUE (view.getRawText().startsWith ("(not shown as a tree: "));
    EXPECT_EQ (view.getTreeView().getTree().getNumRowsInTree(), 0);
    juce::String copied;
    view.setCopyToClipboard ([&] (const juce::String& text) { copied = text; });
    view.getCopyButton().triggerClick();
    pumpPostedMessages();
    EXPECT_EQ (copied, deep.payload);

    view.setEvent (nullptr);
    EXPECT_EQ (view.getHeaderText(), ui::EventDetailView::emptyText);
    EXPECT_FALSE (view.getCopyButton().isVisible());
    EXPECT_FALSE (view.getTreeView().isVisible());
    EXPECT_FALSE (view.getRawEditor().isVisible());
}

//==============================================================================
TEST (JsonTreeView, BuildsEachLevelWhenItFirstOpensAndSummarisesValues)
{
    juce::ScopedJuceInitialiser_GUI gui;
    JsonTreeView view;
    view.setSize (600, 400);
    view.setJson (juce::String ("{\"tracks\":[\"Bass\",\"Drums\"],\"meta\":{\"a\":1,\"b\":true,\"c\":null},\"tempo\":2.5}"));
    auto* root = view.getRootItem();
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (root->getNumSubItems(), 3);
    EXPECT_EQ (view.getTree().getNumRowsInTree(), 3) << "the root is hidden; only its first level is built";
    auto* tracks = dynamic_cast<JsonTreeView::JsonItem*> (root->getSubItem (0));
    ASSERT_NE (tracks, nullptr);
    EXPECT_EQ (tracks->getKey(), "tracks");
    EXPECT_FALSE (tracks->isPopulated());
    tracks->setOpen (true);
    ASSERT_EQ (tracks->getNumSubItems(), 2);
    EXPECT_EQ (dynamic_cast<JsonTreeView::JsonItem*> (tracks->getSubItem (1))->getKey(), "[1]");
    EXPECT_NE (tracks->getUniqueName(), dynamic_cast<JsonTreeView::JsonItem*> (root->getSubItem (1))->getUniqueName());

    const auto colours = ui::DebugFormatting::traceColours();
    struct Case
    {
        juce::String json;
        juce::String summary;
        juce::Colour colour;
    };
    const Case cases[] = {
        { "{\"a\":1,\"b\":2,\"c\":3}", "{3 keys}", colours.context },
        { "[1,2]", "[2 items]", colours.context },
        { "\"" + juce::String::repeatedString ("s", 60) + "\"", "\"" + juce::String::repeatedString ("s", 60) + "\"", colours.context },
        { "\"" + juce::String::repeatedString ("s", 61) + "\"", "\"" + juce::String::repeatedString ("s", 60) + "...\"", colours.context },
        { "null", "null", ui::getTheme().textMuted },
        { "true", "1", colours.result },
        { "2.5", "2.5", colours.user },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto value = juce::JSON::fromString (c.json);
        EXPECT_EQ (JsonTreeView::JsonItem::summarise (value), c.summary);
        EXPECT_EQ (JsonTreeView::JsonItem::valueColour (value), c.colour);
    }

    view.setJson (juce::String ("{}"));
    EXPECT_EQ (view.getJsonText(), "{}");
    EXPECT_EQ (view.getTree().getNumRowsInTree(), 0);
    view.setJson (juce::String ("not json"));
    EXPECT_EQ (view.getJsonText(), "null");
    EXPECT_TRUE (view.getParseError().isNotEmpty());
    view.setJson (juce::String());
    EXPECT_EQ (view.getJsonText(), "");
    EXPECT_EQ (view.getRootItem(), nullptr);
}

//==============================================================================
class LogsTabTest : public ::testing::Test
{
protected:
    LogsTabTest()
    {
        tab.setSize (1100, 690);
        tab.setSeams (seams.get());
    }

    juce::ScopedJuceInitialiser_GUI gui;
    ui::DebugEventStore store;
    ui::DebugLogsTab tab { store };
    FakeSeams seams;
};

TEST_F (LogsTabTest, FiltersByLevelAndSearchAndExportsWithCrLf)
{
    store.onAITraceEvent (ui::makeLogLineEvent ("[INFO] saved the song"));
    store.onAITraceEvent (ui::makeLogLineEvent ("[INFO] the [error] in lower case"));
    store.onAITraceEvent (ui::makeLogLineEvent ("[WARN] both [ERROR] markers"));
    store.onAITraceEvent (ui::makeLogLineEvent ("[WARN] BASS clipped"));
    store.onAITraceEvent (tabEvent (AITraceEvent::toolCall, "not a log line"));
    tab.rebuildFromStore();
    ASSERT_EQ (tab.getNumRows(), 4);
    EXPECT_EQ (tab.getRow (1).level, 2);
    EXPECT_EQ (tab.getRow (2).level, 2);
    EXPECT_EQ (tab.getRow (3).level, 1);
    EXPECT_TRUE (tab.getRow (0).text.startsWith ("[" + ui::DebugFormatting::formatTime (store.getEvents()[0].timestamp) + "] [INFO] "));

    tab.getLevelToggle (2).triggerClick(); // ERROR off: both error lines go, the one with both markers too
    pumpPostedMessages();
    EXPECT_EQ (tab.getNumRows(), 2);
    tab.getLevelToggle (2).triggerClick();
    tab.getLevelToggle (0).triggerClick(); // INFO off: only lines without a marker go
    pumpPostedMessages();
    EXPECT_EQ (tab.getNumRows(), 3);
    tab.getLevelToggle (0).triggerClick();
    pumpPostedMessages();

    tab.getSearchField().setText ("bass");

    pumpPostedMessages();
    EXPECT_EQ (tab.getNumRows(), 1);
    tab.getSearchField().setText (ui::DebugFormatting::formatTime (store.getEvents()[0].timestamp));
    pumpPostedMessages();
    EXPECT_EQ (tab.getNumRows(), 0) << "the time stamp is not searched";
    tab.getSearchField().setText ("");
    pumpPostedMessages();

    const juce::TemporaryFile temp (".txt");
    seams.exportTarget = temp.getFile();
    tab.getSearchField().setText ("clipped");
    pumpPostedMessages();
    tab.getExportButton().triggerClick();
    pumpPostedMessages();
    EXPECT_EQ (exportedBytes (temp.getFile()), tab.getRow (0).text + "\r\n");

    tab.getSearchField().setText ("");

    pumpPostedMessages();
    tab.getList().selectRow (1);
    tab.getList().selectRow (3, false, false);
    EXPECT_TRUE (tab.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (seams.clipboard, tab.getRow (1).text + "\n" + tab.getRow (3).text + "\n");
    tab.getList().deselectAllRows();
    tab.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (seams.clipboard, tab.getAllText());

    tab.getClearButton().triggerClick();
    pumpPostedMessages();
    EXPECT_EQ (tab.getNumRows(), 0);
    tab.rebuildFromStore();
    EXPECT_EQ (tab.getNumRows(), 4) << "the store keeps the lines";
}

TEST_F (LogsTabTest, TailsCountsWhilePausedAndKeepsNoMoreThanTheStoreWhileShowing)
{
    ShownTab shown (tab);
    ASSERT_TRUE (tab.isFollowingStore());
    for (int i = 0; i < 100; ++i)
        store.onAITraceEvent (ui::makeLogLineEvent ("[INFO] line " + juce::String (i)));
    EXPECT_TRUE (tab.isAtBottom());

    tab.getJumpButton().triggerClick(); // at the bottom: pauses
    pumpPostedMessages();
    ASSERT_TRUE (tab.isTailPaused());
    for (int i = 0; i < 3; ++i)
        store.onAITraceEvent (ui::makeLogLineEvent ("[INFO] later " + juce::String (i)));
    EXPECT_EQ (tab.getJumpButton().getButtonText(), "Tail (3 new)");
    EXPECT_EQ (tab.getJumpButton().getTooltip(), "Auto-scroll paused. Click to resume tailing.");
    tab.getJumpButton().triggerClick();
    pumpPostedMessages();
    EXPECT_FALSE (tab.isTailPaused());
    EXPECT_EQ (tab.getJumpButton().getButtonText(), "Tail");
    EXPECT_EQ (tab.getJumpButton().getTooltip(), "Auto-scrolling.");

    for (int i = 0; i < ui::DebugEventStore::capacity + 10; ++i)
        store.onAITraceEvent (ui::makeLogLineEvent ("[INFO] flood " + juce::String (i)));
    EXPECT_EQ (tab.getNumRows(), ui::DebugEventStore::capacity);
    EXPECT_TRUE (tab.getRow (tab.getNumRows() - 1).text.endsWith ("flood 2009"));
}

//==============================================================================
TEST (DebugMCPTab, RowsShowTimeNameAndCutDataAndCopyWhole)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ui::MCPEventStore store;
    ui::DebugMCPTab tab (store);
    tab.setSize (800, 400);
    FakeSeams seams;
    tab.setSeams (seams.get());

    EXPECT_EQ (tab.getList().requiredHeight(), ui::DebugMCPTab::rowHeight);
    const auto at = juce::Time (2026, 0, 5, 9, 5, 7, 45, true).toMilliseconds();
    EXPECT_EQ (ui::DebugMCPTab::rowTime (at), "09:05:07.045");

    auto* data = new juce::DynamicObject();
    data->setProperty ("payload", juce::String::repeatedString ("x", 1 << 20));
    store.onMCPEvent ({ 24, "agent.connected", juce::var (data), at });
    store.onMCPEvent ({ 49, "project.changed", juce::var(), at });
    EXPECT_EQ (tab.getList().getHeight(), 2 * ui::DebugMCPTab::rowHeight);

    const auto shown = ui::DebugMCPTab::rowData (store.getEvents()[0].data);
    EXPECT_EQ (shown.length(), ui::DebugMCPTab::longestShownData);
    EXPECT_EQ (ui::DebugMCPTab::nameColour (24), ui::getTheme().accent);
    EXPECT_EQ (ui::DebugMCPTab::nameColour (49), ui::getTheme().warning);
    EXPECT_EQ (ui::DebugMCPTab::nameColour (27), ui::getTheme().error);

    tab.getCopyButton().triggerClick();
    pumpPostedMessages();
    EXPECT_TRUE (seams.clipboard.startsWith ("09:05:07 agent.connected {\"payload\": \"xxx"));
    EXPECT_GT (seams.clipboard.length(), 1 << 20) << "copied whole";

    juce::Image image (juce::Image::ARGB, tab.getList().getWidth(), tab.getList().getHeight(), true);
    juce::Graphics g (image);
    tab.getList().paintEntireComponent (g, false); // a row with a megabyte of data paints

    tab.getClearButton().triggerClick();
    pumpPostedMessages();
    EXPECT_EQ (store.getEvents().size(), 0);
    store.onMCPEvent ({ 25, "agent.disconnected", juce::var(), at });
    EXPECT_EQ (store.getEvents().size(), 1);
}

//==============================================================================
using InspectorTabTest = ChatTest;

// The Inspector shows the project as it is when it comes on screen (its window shown, or
// the tab chosen) and follows the project's changes while on screen, keeping open rows open.
TEST_F (InspectorTabTest, ShowsTheCurrentProjectWhenShownAndWhileShowing)
{
    ui::DebugEventStore store;
    ui::DebugWindow window (store, *processor);
    auto& tab = window.getInspectorTab();
    const auto shown = [&tab] { return juce::JSON::parse (tab.getTreeView().getJsonText()); };
    const auto edit = [this] (double tempo, int numerator, int denominator, int newTracks)
    {
        project->setTempo (tempo);
        project->getTempoMap().setTimeSignature (numerator, denominator);
        for (int i = 0; i < newTracks; ++i)
            project->addTrack ("Added " + juce::String (i), model::TrackType::audio);
        project->sendChangeMessage();
    };
    const auto summary = [&shown]
    {
        const auto context = shown();
        return juce::String (juce::roundToInt ((double) context["tempo"])) + " " + context["timeSigNum"].toString() + "/" + context["timeSigDen"].toString()
               + " " + juce::String (context["tracks"].size());
    };
    const auto tracks = project->getNumTracks();
    ASSERT_EQ (summary(), "120 4/4 " + juce::String (tracks));

    // Changed before the window is first shown: the Inspector tab, once chosen, shows it.
    edit (97.0, 7, 8, 3);
    window.toggleVisibility();
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); }, generousWaitMs));
    window.getTabs().setCurrentTabIndex (2);
    EXPECT_EQ (summary(), "97 7/8 " + juce::String (tracks + 3));

    // Changed while another tab is in front, then the Inspector chosen again.
    window.getTabs().setCurrentTabIndex (0);
    edit (101.0, 5, 4, 0);
    window.getTabs().setCurrentTabIndex (2);
    EXPECT_EQ (summary(), "101 5/4 " + juce::String (tracks + 3));

    // Changed while the window is hidden, then shown with the Inspector in front.
    window.closeButtonPressed();
    edit (140.0, 3, 4, 1);
    window.toggleVisibility();
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); }, generousWaitMs));
    EXPECT_EQ (summary(), "140 3/4 " + juce::String (tracks + 4));

    // On screen, a change shows by itself, and rows opened stay open.
    auto* root = tab.getTreeView().getRootItem();
    ASSERT_NE (root, nullptr);
    juce::TreeViewItem* tracksRow = nullptr;
    for (int i = 0; i < root->getNumSubItems(); ++i)
        if (auto* item = dynamic_cast<JsonTreeView::JsonItem*> (root->getSubItem (i)); item != nullptr && item->getKey() == "tracks")
            tracksRow = item;
    ASSERT_NE (tracksRow, nullptr);
    tracksRow->setOpen (true);
    edit (150.0, 3, 4, 0);
    EXPECT_TRUE (pumpUntil ([&] { return summary() == "150 3/4 " + juce::String (tracks + 4); }, generousWaitMs)) << summary();
    bool stillOpen = false;
    for (int i = 0; i < tab.getTreeView().getRootItem()->getNumSubItems(); ++i)
        if (auto* item = dynamic_cast<JsonTreeView::JsonItem*> (tab.getTreeView().getRootItem()->getSubItem (i));
            item != nullptr && item->getKey() == "tracks")
            stillOpen = item->isOpen();
    EXPECT_TRUE (stillOpen);

    window.closeButtonPressed();
}

//==============================================================================
class FlagsTabTest : public ::testing::Test
{
protected:
    ~FlagsTabTest() override { FeatureFlags::instance().clearAllOverrides(); }

    juce::ScopedJuceInitialiser_GUI gui;
    TempAppData appData;
};

TEST_F (FlagsTabTest, RowsFollowEveryChangeAndResetRebuildsOncePerOverrideAndOnceMore)
{
    auto& flags = FeatureFlags::instance();
    flags.clearAllOverrides();
    ui::DebugFlagsTab tab;
    tab.setSize (900, 400);
    ASSERT_EQ (tab.getRows().size(), flags.getFlags().size());
    EXPECT_EQ (tab.getRows().back().toggle->getBottom(), 40 + 32 * ((int) tab.getRows().size() - 1) + 28);

    // A change from the console shows at once.
    ui::DebugFlagsTab* const shownTab = &tab;
    const auto before = tab.getRebuildCount();
    flags.setOverride ("voice_assistant", false);
    EXPECT_EQ (tab.getRebuildCount(), before + 1);
    auto rowOf = [shownTab] (const juce::String& key) -> const ui::DebugFlagsTab::FlagRow&
    {
        for (const auto& row : shownTab->getRows())
            if (row.key == key)
                return row;
        throw std::runtime_error ("no row");
    };
    EXPECT_FALSE (rowOf ("voice_assistant").toggle->getToggleState());
    EXPECT_EQ (rowOf ("voice_assistant").status->getText(), "(override)");

    // The tab's own switch: stored at once, the rows rebuilt once its click has returned.
    const auto beforeClick = tab.getRebuildCount();
    rowOf ("onboarding").toggle->triggerClick();
    pumpPostedMessages();
    EXPECT_TRUE (flags.isEnabled ("onboarding"));
    EXPECT_TRUE (flags.hasOverride ("onboarding"));
    EXPECT_EQ (tab.getRebuildCount(), beforeClick + 1);
    EXPECT_TRUE (rowOf ("onboarding").toggle->getToggleState());

    const auto beforeReset = tab.getRebuildCount();
    tab.getResetButton().triggerClick();
    pumpPostedMessages();
    EXPECT_EQ (tab.getRebuildCount(), beforeReset + 2 + 1) << "two overrides: N + 1 rebuilds";
    for (const auto& row : tab.getRows())
    {
        EXPECT_EQ (row.status->getText(), "(default)");
        EXPECT_EQ (row.toggle->getToggleState(), flags.getDefault (row.key));
    }
}

TEST_F (FlagsTabTest, TheConsoleFlagCommandReachesAnOpenTab)
{
    ui::DebugFlagsTab tab;
    ui::DebugEventStore store;
    model::Project project;
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    ai::AICommandProcessor processor (project, executor, nullptr, nullptr);
    ui::DebugConsole console (store, processor);
    const auto before = tab.getRebuildCount();
    console.executeCommand ("flag set spatial_visualization 1");
    EXPECT_EQ (tab.getRebuildCount(), before + 1);
    for (const auto& row : tab.getRows())
    {
        if (row.key == "spatial_visualization")
        {
            EXPECT_TRUE (row.toggle->getToggleState());
        }
    }
}

//==============================================================================
TEST (DebugSpatialTab, TagsFiltersAndReplayOverTheStore)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempAppData appData;
    spatial::SpatialEventStore store;
    AudioEngine engine (std::make_unique<FakeMidiBackend> (std::make_shared<FakePorts>()));

    auto event = [] (spatial::SpatialEvent::Type type, const juce::String& source, const juce::String& message)
    {
        return spatial::SpatialEvent { type, source, message, juce::Time (2026, 0, 5, 9, 5, 7, 0, true) };
    };
    store.addEvent (event (spatial::SpatialEvent::serverListening, "WS Server", "Listening on port 9877"));
    store.addEvent (event (spatial::SpatialEvent::frame, "Analysis", "frame 1"));

    ui::DebugSpatialTab tab (store, engine);
    tab.setSize (900, 500);
    EXPECT_EQ (tab.getStatusText(), "Spatial subsystem: DISABLED");
    EXPECT_EQ (tab.getEnableButton().getButtonText(), "Enable");
    EXPECT_EQ (tab.getLogText(), "[9:05:07] [SRV+] WS Server: Listening on port 9877\n") << "frames are off at first";

    store.addEvent (event (spatial::SpatialEvent::clientConnected, "EventServer", "client 1"));
    store.addEvent (event (static_cast<spatial::SpatialEvent::Type> (42), {}, {}));
    EXPECT_TRUE (tab.getLogText().endsWith ("[WS+]  EventServer: client 1\n[9:05:07] [???] \n"));

    tab.getFramesToggle().triggerClick();
    tab.getInfoToggle().triggerClick();
    pumpPostedMessages();
    EXPECT_EQ (tab.getLogText(), "[9:05:07] [FRM]  Analysis: frame 1\n");
    tab.getInfoToggle().triggerClick();
    pumpPostedMessages();
    tab.getSearchField().setText ("SRV");
    pumpPostedMessages();
    EXPECT_EQ (tab.getLogText(), "") << "tags are not searched";
    tab.getSearchField().setText ("ws server");
    pumpPostedMessages();
    EXPECT_EQ (tab.getLogText(), "[9:05:07] [SRV+] WS Server: Listening on port 9877\n");

    tab.getClearButton().triggerClick();
    pumpPostedMessages();
    EXPECT_EQ (tab.getLogText(), "");
    tab.getSearchField().setText ("");
    pumpPostedMessages();
    EXPECT_EQ (tab.getLogText().upToFirstOccurrenceOf ("\n", false, false), "[9:05:07] [SRV+] WS Server: Listening on port 9877");
}
TEST (DebugExport, ANameTypedWithoutATextExtensionIsWrittenWithTxtAndNoOtherFile)
{
    const juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory());
    struct Case { const char* typed; const char* written; };
    for (const auto& c : { Case { "trace", "trace.txt" }, Case { "trace 1.5", "trace 1.5.txt" }, Case { "trace.TXT", "trace.TXT" },
                           Case { "run.log", "run.log" }, Case { "rows.csv", "rows.csv" }, Case { "mix.wav", "mix.wav.txt" } })
        EXPECT_EQ (ui::DebugFormatting::exportedTextFile (folder.getChildFile (c.typed)).getFileName(), juce::String (c.written)) << c.typed;

    // The chooser's road writes the named file and nothing under the bare name.
    ui::FileToWriteSteps steps;
    steps.choose = [&folder] (const juce::File&, juce::File& chosen) { chosen = folder.getChildFile ("ai trace"); return true; };
    UserFileWriter::Grant grant;
    ASSERT_TRUE (ui::chooseFileToWrite (steps, {}, &ui::DebugFormatting::exportedTextFile, grant));
    ASSERT_TRUE (ui::DebugFormatting::writeExport (grant, "one\ntwo").wasOk());
    EXPECT_EQ (folder.getChildFile ("ai trace.txt").loadFileAsString(), "one\r\ntwo");
    EXPECT_FALSE (folder.getChildFile ("ai trace").exists());
    folder.deleteRecursively();
}
} // namespace
} // namespace kavrodaw::test
