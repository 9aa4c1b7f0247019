#include "ShellTestSupport.h"

#include "app/AppSettings.h"
#include "EmptyEditor.h"
#include "shell/MainWindow.h"
#include "shell/UpdateDialog.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/StartupQuestions.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/WindowPlacement.h"
#include "support/MessagePump.h"
#include "support/ShotFiles.h"
#include "support/TempAppData.h"
#include "support/XWindowState.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    class MainWindowTest : public ::testing::Test
    {
    protected:
        std::unique_ptr<MainWindow> makeWindow()
        {
            auto window = std::make_unique<MainWindow> ("Kavro", fakes.make());
            window->onQuitRequested = [this] { ++quitRequests; };
            return window;
        }

        FakeEditor& editorOf (MainWindow& window) { return *dynamic_cast<FakeEditor*> (window.getEditor()); }

        TempAppData appData;
        LogCapture log;
        FakeNeighbours fakes;
        int quitRequests = 0;
    };

    /** What a window's menu bar looks like: its height, where the editor starts, the width of
        each title and the font the titles are drawn in. */
    struct MenuBarShape
    {
        int height = 0;
        int contentTop = 0;
        std::vector<int> itemWidths;
        float fontHeight = 0.0f;
        bool operator== (const MenuBarShape&) const = default;
    };

    MenuBarShape shapeOfMenuBar (MainWindow& window)
    {
        MenuBarShape shape;
        auto* bar = dynamic_cast<juce::MenuBarComponent*> (window.getMenuBarComponent());
        if (bar == nullptr)
            return shape;
        shape.height = bar->getHeight();
        shape.contentTop = window.getContentComponent() != nullptr ? window.getContentComponent()->getY() - bar->getBottom() : -1;
        for (auto* item : bar->getChildren())
            shape.itemWidths.push_back (item->getWidth());
        shape.fontHeight = bar->getLookAndFeel().getMenuBarFont (*bar, 0, "File").getHeight();
        return shape;
    }

    /** The program's look as the application installs it, at a scale, for a test's length. */
    struct ProgramLook
    {
        explicit ProgramLook (float scale)
        {
            ui::resetTheme();
            ui::applyUiScale (scale);
            lookAndFeel = std::make_unique<ui::KavroLookAndFeel>();
            juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        }
        ~ProgramLook()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            ui::resetTheme();
        }
        std::unique_ptr<ui::KavroLookAndFeel> lookAndFeel;
    };

    UpdateInfo offer (const juce::String& version)
    {
        UpdateInfo info;
        info.version = version;
        info.url = "http://127.0.0.1:9/Kavro.tar.gz";
        info.sha256 = juce::String::repeatedString ("ab", 32);
        return info;
    }
} // namespace

TEST_F (MainWindowTest, OpensAtLeastTheMinimumSizeWithItsEditorAndTitle)
{
    auto window = makeWindow();

    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_GE (window->getWidth(), 1100);
    EXPECT_GE (window->getHeight(), 640);
    ASSERT_NE (window->getConstrainer(), nullptr);
    EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), 1100);
    EXPECT_EQ (window->getConstrainer()->getMinimumHeight(), 640);
    EXPECT_EQ (window->getConstrainer()->getMaximumWidth(), 99999);
    EXPECT_EQ (window->getContentComponent(), window->getEditor());
    EXPECT_TRUE (fakes.record->calls.contains ("updateWindowTitle"));
    EXPECT_NE (window->getMenuBarComponent(), nullptr);
}

TEST_F (MainWindowTest, OpensInsideTheUsableAreaWhateverSizeWasSaved)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    const auto frame = ui::windowplacement::assumedFrame();
    const auto inner = frame.subtractedFrom (area);

    struct Case
    {
        const char* label;
        int width, height;
        int expectedWidth, expectedHeight; // 0: the whole usable area less the frame
    };
    const Case cases[] = {
        { "none saved", 0, 0, 0, 0 },
        { "0 x 0", 0, 0, 0, 0 },
        { "negative", -200, -1, 0, 0 },
        { "100000 x 100000", 100000, 100000, 0, 0 },
        { "larger than the screen", area.getWidth() + 300, area.getHeight() + 200, 0, 0 },
        { "below the minimum", 400, 300, MainWindow::minimumWidth, MainWindow::minimumHeight },
        { "a size that fits", 1300, 700, 1300, 700 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        AppSettings::setMainWindowSize (c.width, c.height);
        auto window = makeWindow();
        const auto bounds = window->getBounds();
        EXPECT_TRUE (area.contains (frame.addedTo (bounds))) << bounds.toString() << " in " << area.toString();
        EXPECT_EQ (bounds.getWidth(), c.expectedWidth > 0 ? c.expectedWidth : inner.getWidth());
        EXPECT_EQ (bounds.getHeight(), c.expectedHeight > 0 ? c.expectedHeight : inner.getHeight());
        window->setSize (1234, 678);
        window.reset();
        EXPECT_EQ (AppSettings::getMainWindowSize(), std::make_pair (1234, 678)) << "the size is kept for the next start";
    }
}

TEST_F (MainWindowTest, ReopensWhereItWasWhenItClosed)
{
    // Also under a window manager (with-window-manager.sh), which adds a frame around the window
    // and may place a new window where it likes.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    AppSettings::setMainWindowSize (1200, 700);

    // There on the display itself (mapped, framed once the window manager has told its frame),
    // not only in the window's own idea of its bounds.
    const auto settlesAt = [framed = windowManagerRuns()] (MainWindow& window, juce::Point<int> place)
    {
        const auto there = [&]
        {
            const auto state = readXWindowState (window);
            return state && state->mapped && juce::Point<int> (state->screenX, state->screenY) == place && window.getScreenPosition() == place
                   && (! framed || static_cast<bool> (window.getPeer()->getFrameSizeIfPresent()));
        };
        return pumpUntil (there) && there();
    };

    const juce::Point<int> places[] = { area.getTopLeft() + juce::Point<int> (202, 140), area.getTopLeft() + juce::Point<int> (61, 93) };
    for (const auto place : places)
    {
        SCOPED_TRACE (place.toString());
        AppSettings::setMainWindowPosition (place.x, place.y);
        {
            auto window = makeWindow();
            EXPECT_TRUE (settlesAt (*window, place)) << window->getScreenPosition().toString();
        }
        ASSERT_TRUE (AppSettings::getMainWindowPosition().has_value());
        EXPECT_EQ (juce::Point<int> (AppSettings::getMainWindowPosition()->first, AppSettings::getMainWindowPosition()->second), place);

        auto reopened = makeWindow();
        EXPECT_TRUE (settlesAt (*reopened, place)) << reopened->getScreenPosition().toString();
        EXPECT_EQ (reopened->getWidth(), 1200);
        EXPECT_EQ (reopened->getHeight(), 700);
    }

    // A place that would leave the window partly off the screen (a display since removed) is
    // pulled in, frame and all.
    AppSettings::setMainWindowPosition (area.getRight() - 300, area.getBottom() - 100);
    auto window = makeWindow();
    const auto whole = [&]
    {
        juce::BorderSize<int> frame;
        bool known = ! windowManagerRuns();
        if (const auto* peer = window->getPeer())
            if (const auto told = peer->getFrameSizeIfPresent())
            {
                frame = *told;
                known = true;
            }
        return known && area.contains (frame.addedTo (window->getScreenBounds()));
    };
    EXPECT_TRUE (pumpUntil (whole)) << window->getScreenBounds().toString();
}

TEST_F (MainWindowTest, MenuBarForwardsEachMenuToTheEditorByIndex)
{
    auto window = makeWindow();

    EXPECT_EQ (window->getMenuBarNames(), juce::StringArray ({ "File", "Tools", "Settings", "Help", "Developer" }));

    const char* names[] = { "File", "Tools", "Settings", "Help", "Developer" };
    for (int index = 0; index < 5; ++index)
    {
        SCOPED_TRACE (names[index]);
        const auto menu = window->getMenuForIndex (index, names[index]);
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, juce::String (names[index]) + " item");

        window->menuItemSelected (40 + index, index);
        EXPECT_EQ (fakes.record->calls[fakes.record->calls.size() - 1], juce::String (names[index]) + " " + juce::String (40 + index));
    }

    // Outside the five menus there is nothing to show and nothing to forward.
    const int callsBefore = fakes.record->calls.size();
    EXPECT_EQ (window->getMenuForIndex (5, "Other").getNumItems(), 0);
    window->menuItemSelected (1, 5);
    EXPECT_EQ (fakes.record->calls.size(), callsBefore);
}

TEST_F (MainWindowTest, MenusThatEndTogetherHandTheChoiceToTheMenuItWasMadeIn)
{
    // On a busy machine keys come together: File opened, Tools and Settings reached with the
    // arrow keys and a Settings item chosen before the message loop turns once. The menus then
    // end together, and the choice must still reach the Settings menu's handler.
    auto window = makeWindow();
    auto* bar = dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent());
    ASSERT_NE (bar, nullptr);
    bar->showMenu (0);
    bar->showMenu (1);
    bar->showMenu (2);
    auto* settings = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (settings, nullptr);
    settings->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    settings->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    const auto choices = [this]
    {
        juce::StringArray handled;
        for (const auto& call : fakes.record->calls)
            if (juce::StringArray { "File", "Tools", "Settings", "Help", "Developer" }.contains (call.upToFirstOccurrenceOf (" ", false, false)))
                handled.add (call);
        return handled;
    };
    EXPECT_TRUE (pumpUntil ([&] { return ! choices().isEmpty() && juce::Component::getCurrentlyModalComponent() == nullptr; }));
    pumpFor (100);
    EXPECT_EQ (choices(), juce::StringArray { "Settings 1" });
    const auto barLines = log.withPrefix ("[INFO] Menu bar: ");
    ASSERT_FALSE (barLines.isEmpty());
    EXPECT_EQ (barLines[barLines.size() - 1], "[INFO] Menu bar: no menu is open") << barLines.joinIntoString ("\n");
}

TEST_F (MainWindowTest, TheMenuBarTakesANewUiScaleAsAWindowMadeAtThatScaleHasIt)
{
    // The scale keys and the Settings menu store the scale and show the theme in every window;
    // the bar must then be what a start at that scale makes: its height, its titles' widths
    // (else the titles are squeezed back to the old size) and the editor right below it.
    ProgramLook look (1.0f);
    auto window = makeWindow();
    const auto atOne = shapeOfMenuBar (*window);
    ASSERT_EQ (atOne.height, 24);
    ASSERT_EQ ((int) atOne.itemWidths.size(), 5);

    for (const float scale : { 1.5f, 2.0f, 0.75f, 1.25f, 1.0f })
    {
        SCOPED_TRACE ("scale " + juce::String (scale));
        ui::applyUiScale (scale);
        ui::showThemeEverywhere();
        const auto live = shapeOfMenuBar (*window);
        EXPECT_EQ (live.height, ui::Theme::scaleMetric (24, scale));
        EXPECT_EQ (live.contentTop, 0);
        EXPECT_FLOAT_EQ (live.fontHeight, 12.0f * scale);
        ASSERT_EQ (live.itemWidths.size(), atOne.itemWidths.size());
        for (size_t i = 0; i < live.itemWidths.size(); ++i)
            EXPECT_NEAR (live.itemWidths[i], atOne.itemWidths[i] * scale, 3.0) << "title " << i; // whole pixels each time

        const auto fresh = makeWindow();
        EXPECT_TRUE (shapeOfMenuBar (*fresh) == live);
    }
}

TEST_F (MainWindowTest, AScaleChosenFromTheMenuBarsOwnMenuResizesTheBar)
{
    // The choice reaches the editor from inside the bar's own call, and the bar of the old
    // height makes way for one of the new: the new one opens its menus as the old did.
    ProgramLook look (1.0f);
    auto window = makeWindow();
    editorOf (*window).onSettingsMenu = [] (int)
    {
        ui::applyUiScale (1.5f);
        ui::showThemeEverywhere();
    };

    auto* bar = dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent());
    ASSERT_NE (bar, nullptr);
    bar->showMenu (2);
    auto* settings = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (settings, nullptr);
    settings->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    settings->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return fakes.record->calls.contains ("Settings 1"); }));
    pumpFor (50);

    EXPECT_EQ (shapeOfMenuBar (*window).height, 36);
    EXPECT_EQ (shapeOfMenuBar (*window).contentTop, 0);

    auto* newBar = dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent());
    ASSERT_NE (newBar, nullptr);
    newBar->showMenu (0);
    EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    if (auto* file = juce::Component::getCurrentlyModalComponent())
        file->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
}

TEST_F (MainWindowTest, AnEmptyMenuLeavesTheBarClosedSoItOpensAgain)
{
    // Without an editor every menu is empty: no window shows, and the bar must not count the
    // menu open for ever (it would answer no click again).
    auto neighbours = fakes.make();
    neighbours.createEditor = nullptr;
    MainWindow window ("Kavro", neighbours);
    auto* bar = dynamic_cast<juce::MenuBarComponent*> (window.getMenuBarComponent());
    ASSERT_NE (bar, nullptr);
    bar->showMenu (0);
    EXPECT_TRUE (pumpUntil ([&] { return log.contains ("[INFO] Menu bar: no menu is open"); }, 2000))
        << log.withPrefix ("[INFO] Menu bar: ").joinIntoString ("\n");
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F (MainWindowTest, WithoutAnEditorMenusAreEmptyAndClosingQuits)
{
    auto neighbours = fakes.make();
    neighbours.createEditor = nullptr;
    MainWindow window ("Kavro", neighbours);
    window.onQuitRequested = [this] { ++quitRequests; };

    EXPECT_EQ (window.getMenuBarNames().size(), 5);
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ (window.getMenuForIndex (index, {}).getNumItems(), 0);
    window.menuItemSelected (1, 0);
    EXPECT_TRUE (window.requestCloseWithSave());

    window.closeButtonPressed();
    EXPECT_EQ (quitRequests, 1);
}

TEST_F (MainWindowTest, CloseButtonQuitsOnlyWhenTheEditorAllows)
{
    for (bool allow : { false, true })
    {
        SCOPED_TRACE (allow ? "allowed" : "cancelled");
        *fakes.editorQuitAnswer = allow;
        quitRequests = 0;
        auto window = makeWindow();

        EXPECT_EQ (window->requestCloseWithSave(), allow);
        window->closeButtonPressed();
        EXPECT_EQ (quitRequests, allow ? 1 : 0);
    }
}

TEST (MainWindowReleaseNotes, DecisionTable)
{
    using A = MainWindow::ReleaseNotesAction;

    struct Case
    {
        const char* label;
        const char* lastSeen;
        bool flag, completed;
        A expected;
    };

    const Case cases[] = {
        { "already seen", "0.3.0", false, false, A::none },
        { "already seen with onboarding pending", "0.3.0", true, false, A::none },
        { "new version, flag off", "0.2.0", false, false, A::show },
        { "never seen, flag off", "", false, true, A::show },
        { "new version, onboarding done", "0.2.0", true, true, A::show },
        { "new version, onboarding pending", "", true, false, A::recordOnly },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (MainWindow::decideReleaseNotes (c.lastSeen, "0.3.0", c.flag, c.completed), c.expected);
    }
}

TEST_F (MainWindowTest, ReleaseNotesCheckRunsOnceAfterOpening)
{
    struct Case
    {
        const char* label;
        const char* lastSeen;
        bool flag, completed;
        bool shown;
        const char* lastSeenAfter;
    };

    const Case cases[] = {
        { "shown for a new version", "0.2.0", false, false, true, "0.2.0" },
        { "recorded while onboarding is pending", "0.2.0", true, false, false, "0.3.0" },
        { "nothing when already seen", "0.3.0", true, true, false, "0.3.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        AppSettings::setLastSeenReleaseNotesVersion (c.lastSeen);
        *fakes.onboardingFlag = c.flag;
        *fakes.onboardingCompleted = c.completed;
        fakes.record->calls.clear();

        auto window = makeWindow();
        EXPECT_FALSE (fakes.record->calls.contains ("releaseNotes")); // posted, not run during construction
        pumpFor (50);

        EXPECT_EQ (fakes.record->calls.contains ("releaseNotes"), c.shown);
        EXPECT_EQ (AppSettings::getLastSeenReleaseNotesVersion(), juce::String (c.lastSeenAfter));
    }
}

TEST_F (MainWindowTest, ReleaseNotesCheckOfADeletedWindowDoesNothing)
{
    AppSettings::setLastSeenReleaseNotesVersion ("0.1.0");
    makeWindow().reset();
    pumpFor (50);
    EXPECT_FALSE (fakes.record->calls.contains ("releaseNotes"));
}

TEST_F (MainWindowTest, UpdateDialogWindowIsDeletedExactlyOnceHoweverItEnds)
{
    auto window = makeWindow();

    // The editor's launcher reaches the same dialog.
    editorOf (*window).launcher (offer ("0.4.0"));
    juce::Component::SafePointer<juce::DialogWindow> first (window->getUpdateDialogWindow());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "Update Available");

    // A newer offer replaces the open dialog.
    window->showUpdateDialog (offer ("0.5.0"));
    juce::Component::SafePointer<juce::DialogWindow> second (window->getUpdateDialogWindow());
    EXPECT_EQ (first, nullptr);
    ASSERT_NE (second, nullptr);

    // Skip asks the window to close it; the framework deletes it after the click.
    auto* dialog = dynamic_cast<UpdateDialog*> (second->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTitleText(), "Kavro v0.5.0 is available!");
    dialog->getSkipButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return second == nullptr; }));
    EXPECT_EQ (window->getUpdateDialogWindow(), nullptr);

    // The dialog window's own close button: the framework deletes it, the window only watches.
    window->showUpdateDialog (offer ("0.6.0"));
    juce::Component::SafePointer<juce::DialogWindow> third (window->getUpdateDialogWindow());
    ASSERT_NE (third, nullptr);
    third->closeButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return third == nullptr; }));

    // An open dialog goes with the main window.
    window->showUpdateDialog (offer ("0.7.0"));
    juce::Component::SafePointer<juce::DialogWindow> fourth (window->getUpdateDialogWindow());
    ASSERT_NE (fourth, nullptr);
    window.reset();
    EXPECT_EQ (fourth, nullptr);
    pumpFor (50);
}

TEST_F (MainWindowTest, SnapshotShowsTheMenuBarAboveTheEmptyEditor)
{
    auto neighbours = fakes.make();
    neighbours.createEditor = [] { return std::make_unique<EmptyEditor>(); };
    juce::LookAndFeel_V4 lookAndFeel (juce::LookAndFeel_V4::getMidnightColourScheme());
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    {
        MainWindow window ("Kavro", neighbours);
        window.onQuitRequested = [this] { ++quitRequests; };
        pumpFor (200);

        EXPECT_EQ (window.getName(), "Kavro [BETA] - Untitled");
        auto* menuBar = window.getMenuBarComponent();
        ASSERT_NE (menuBar, nullptr);
        EXPECT_GT (menuBar->getHeight(), 0);
        EXPECT_EQ (menuBar->getWidth(), window.getWidth());

        // The File menu's Quit goes through the application's quit request.
        const auto fileMenu = window.getMenuForIndex (0, "File");
        juce::PopupMenu::MenuItemIterator it (fileMenu);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, "Quit");

        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), window.getWidth());

        EXPECT_TRUE (kavrodaw::test::writePng (image, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("main-window-in-process.png")));
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
// The editor handles the program's keys: whenever the window takes the keyboard (activated
// after a dialog closed), the keys must reach the editor without a click in it.
TEST_F (MainWindowTest, TheKeyboardGoesToTheEditorWhenTheWindowTakesItAndAfterTheLastStartupQuestion)
{
    auto window = makeWindow();
    ASSERT_TRUE (pumpUntil ([&] { return window->isShowing(); }));
    auto& editor = editorOf (*window);

    // Activated with nothing of its own focused, the window hands the keyboard on.
    juce::Component::unfocusAllComponents();
    window->grabKeyboardFocus();
    EXPECT_TRUE (editor.hasKeyboardFocus (false)) << "focus on " << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                                                                        ? juce::Component::getCurrentlyFocusedComponent()->getName()
                                                                        : juce::String ("nothing"));

    // A key that arrives while nothing in the window has the keyboard still reaches the editor, once.
    juce::Component::unfocusAllComponents();
    ASSERT_NE (window->getPeer(), nullptr);
    const juce::KeyPress quit ('q', juce::ModifierKeys::commandModifier, 'q');
    window->getPeer()->handleKeyPress (quit);
    int seen = 0;
    for (const auto& call : fakes.record->calls)
        seen += call == "key " + quit.getTextDescription() ? 1 : 0;
    EXPECT_EQ (seen, 1) << fakes.record->calls.joinIntoString ("|");

    // Two start-up questions in windows of their own: after the last has closed the editor has the keyboard.
    auto& questions = ui::StartupQuestions::instance();
    std::vector<std::unique_ptr<juce::Component>> boxes;
    boxes.reserve (2); // the second is added while the first is being deleted
    for (const auto* name : { "Plugin Scan", "What's New" })
        questions.post (name, [&boxes, name] (ui::StartupQuestions::Done done)
        {
            auto box = std::make_unique<juce::Component> (name);
            box->setBounds (100, 100, 300, 200);
            box->setWantsKeyboardFocus (true);
            box->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            box->setVisible (true);
            box->grabKeyboardFocus();
            ui::StartupQuestions::callWhenDeleted (*box, std::move (done));
            boxes.push_back (std::move (box));
        });
    pumpFor (100);
    ASSERT_EQ (boxes.size(), 1u);
    boxes[0].reset();
    ASSERT_TRUE (pumpUntil ([&] { return boxes.size() >= 2; }));
    ASSERT_EQ (boxes.size(), 2u);
    EXPECT_FALSE (editor.hasKeyboardFocus (true)) << "the second question has the keyboard while it shows";
    boxes[1].reset();
    EXPECT_TRUE (pumpUntil ([&] { return editor.hasKeyboardFocus (true); }));
    EXPECT_TRUE (log.get().joinIntoString ("\n").contains ("Startup: questions answered; keyboard was on nothing, now on the editor"))
        << log.get().joinIntoString ("\n");
}

// The start-up questions come from the editor and the window on turns posted while the window is
// made; the queue counts as answered only once they are all in, even when the splash went first.
// A start that asks nothing says so, so that whoever waits for the questions stops waiting.
TEST_F (MainWindowTest, TheStartupQuestionsAreAllInBeforeTheQueueCountsAsAnswered)
{
    const auto logText = [this] { return log.get().joinIntoString ("\n"); };
    {
        auto window = makeWindow();
        EXPECT_TRUE (pumpUntil ([&] { return logText().contains ("Startup: questions answered (none were asked)"); })) << logText();
    }

    // A splash gone at once, and an editor that posts its question on a later turn.
    auto neighbours = fakes.make();
    std::vector<ui::StartupQuestions::Done> dones;
    neighbours.createSplash = [] (std::function<void()> onDismiss)
    {
        onDismiss();
        return std::make_unique<juce::Component>();
    };
    neighbours.createEditor = [makeEditor = neighbours.createEditor, &dones]
    {
        juce::MessageManager::callAsync ([&dones]
        {
            ui::StartupQuestions::instance().post ("Plugin Scan", [&dones] (ui::StartupQuestions::Done done) { dones.push_back (std::move (done)); });
        });
        return makeEditor();
    };
    const int linesBefore = log.get().size();
    auto window = std::make_unique<MainWindow> ("Kavro", neighbours);
    ASSERT_TRUE (pumpUntil ([&] { return dones.size() == 1; }));
    pumpFor (100);
    const auto since = [&]
    {
        auto lines = log.get();
        lines.removeRange (0, linesBefore);
        return lines.joinIntoString ("\n");
    };
    EXPECT_TRUE (since().contains ("Startup: splash gone")) << since();
    EXPECT_FALSE (since().contains ("Startup: questions answered")) << "answered before the editor's question was in\n" << since();
    dones[0]();
    EXPECT_TRUE (pumpUntil ([&] { return since().contains ("Startup: questions answered; keyboard"); })) << since();
    EXPECT_FALSE (since().contains ("none were asked")) << since();
}
} // namespace kavrodaw::test
