#include "WindowTestSupport.h"

#include "plugins/PluginManager.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/WindowManagerFrame.h"
#include "ui/WindowPlacement.h"
#include "ui/plugin_windows/PluginScanWindow.h"

#include "support/XWindowState.h"

#include <optional>

namespace kavrodaw::test
{
namespace
{
using ui::PluginScanWindow;

juce::File writeChildScript (const juce::File& folder, const juce::String& body)
{
    auto script = folder.getChildFile ("child.sh");
    script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    script.setExecutePermission (true);
    return script;
}

/** A root of n candidate bundles and a child that answers nothing after a pause. */
void prepareScan (WindowTestContext& ctx, int n, const juce::String& childBody = "sleep 0.3")
{
    const auto root = ctx.context.appData.getRoot().getChildFile ("root");
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE (root.getChildFile ("Candidate" + juce::String (i) + ".vst3").createDirectory());
    ctx.manager().setScannerExecutable (writeChildScript (ctx.context.appData.getRoot(), childBody));
    ctx.manager().setIncludeRegistryPlugins (false);
    ctx.manager().setChildTimeoutForTesting (5000);
}

juce::String rootPath (WindowTestContext& ctx) { return ctx.context.appData.getRoot().getChildFile ("root").getFullPathName(); }

TEST (PluginScanWindow, FollowsAScanToItsSummary)
{
    WindowTestContext ctx;
    prepareScan (ctx, 3);
    PluginScanWindow window (ctx.manager());
    EXPECT_EQ (window.getName(), "Scanning Plugins...");
    EXPECT_EQ (window.getStatusLabel().getText(), "Scanning for plugins...");
    EXPECT_EQ (window.getCurrentPluginLabel().getText(), "Initializing...");
    EXPECT_TRUE (window.isAlwaysOnTop());

    juce::StringArray statuses;
    ctx.manager().scanPaths ({ rootPath (ctx) });
    ASSERT_TRUE (pumpUntil ([&]
    {
        statuses.addIfNotAlreadyThere (window.getStatusLabel().getText());
        return ! ctx.manager().isScanning();
    }, 30000));

    EXPECT_TRUE (statuses.contains ("Scanning plugin 1 of 3")) << statuses.joinIntoString ("|");
    EXPECT_TRUE (window.isScanFinished());
    EXPECT_FALSE (window.isAlwaysOnTop());
    EXPECT_EQ (window.getName(), "Plugin Scan Complete");
    EXPECT_EQ (window.getStatusLabel().getText(), "Scan Complete");
    EXPECT_EQ (window.getProgressValue(), 1.0);
    EXPECT_FALSE (window.getCurrentPluginLabel().isVisible());
    EXPECT_FALSE (window.getSkipButton().isVisible());
    EXPECT_TRUE (window.getCloseButton().isVisible());
    EXPECT_TRUE (window.getSummaryLabel().getText().startsWith ("Found "));
    saveShot (window, "scan-window-finished");

    // After the end, closing only hides.
    window.getCloseButton().triggerClick();
    pumpFor (20);
    EXPECT_FALSE (window.isVisible());
}

TEST (PluginScanWindow, ClosingDuringAScanStopsIt)
{
    WindowTestContext ctx;
    prepareScan (ctx, 4, "sleep 3");
    PluginScanWindow window (ctx.manager());
    ctx.manager().scanPaths ({ rootPath (ctx) });
    ASSERT_TRUE (ctx.manager().isScanning());
    ASSERT_TRUE (pumpUntil ([&] { return window.getStatusLabel().getText().startsWith ("Scanning plugin"); }));
    saveShot (window, "scan-window-running");

    // Hidden before the scan's end is told: the end takes the window off always-on-top, which
    // makes its native window anew, shown if the window still is (and a window manager maps a
    // window after whatever hides it in the same turn).
    window.addToDesktop();
    window.setVisible (true);
    struct SeenAtTheEnd final : plugins::PluginManager::Listener
    {
        explicit SeenAtTheEnd (juce::Component& w) : scanWindow (w) {}
        void pluginScanFinished() override { shown = scanWindow.isVisible(); }
        juce::Component& scanWindow;
        std::optional<bool> shown;
    } seen (window);
    ctx.manager().addListener (&seen);
    const juce::ScopeGuard unlisten { [&] { ctx.manager().removeListener (&seen); } };

    window.closeButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return ! ctx.manager().isScanning(); }));
    EXPECT_TRUE (window.isScanFinished());
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (seen.shown, std::optional<bool> (false)) << "the window was still shown as the scan ended";
    pumpFor (100);
    EXPECT_FALSE (window.isShowing());
    const auto native = readXWindowState (window);
    EXPECT_TRUE (! native.has_value() || ! native->mapped) << "its native window is shown";
}

/** A press and release of the left button on the component, delivered through the window's
    peer as the window system delivers a click. */
void clickThroughTheWindow (juce::Component& window, juce::Component& target)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr) << "the window must be on the desktop";
    const auto at = window.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    const auto time = juce::Time::currentTimeMillis();
    using Source = juce::MouseInputSource;
    peer->handleMouseEvent (Source::InputSourceType::mouse, at, {}, Source::defaultPressure, 0.0f, time);
    peer->handleMouseEvent (Source::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier, Source::defaultPressure,
                            0.0f, time + 10);
    peer->handleMouseEvent (Source::InputSourceType::mouse, at, {}, Source::defaultPressure, 0.0f, time + 20);
}

// Also while another window is modal (the release notes at a first start, a message box):
// the clicks went to nothing but bringing that window to the front, and the scan went on.
TEST (PluginScanWindow, SkipFileAndCancelPressedOnTheWindowSkipTheFileAndStopTheScan)
{
    enum class Modal { none, dialog, messageBox };
    for (const auto modal : { Modal::none, Modal::dialog, Modal::messageBox })
    {
        SCOPED_TRACE (modal == Modal::none ? "no other window" : modal == Modal::dialog ? "a modal dialog open" : "a message box open");
        WindowTestContext ctx;
        // Each candidate's child answers nothing for a minute and is given two: only a skip moves on.
        prepareScan (ctx, 3, "exec sleep 60");
        ctx.manager().setChildTimeoutForTesting (120000);
        PluginScanWindow window (ctx.manager());
        window.addToDesktop (window.getDesktopWindowStyleFlags());
        window.setVisible (true);

        juce::Component::SafePointer<juce::Component> other;
        if (modal == Modal::dialog)
        {
            juce::DialogWindow::LaunchOptions options;
            auto* notes = new juce::Label ("notes", "What's New");
            notes->setSize (640, 480);
            options.content.setOwned (notes);
            options.dialogTitle = "What's New";
            options.escapeKeyTriggersCloseButton = true;
            other = options.launchAsync();
        }
        else if (modal == Modal::messageBox)
        {
            juce::AlertWindow::showAsync (juce::MessageBoxOptions().withTitle ("Plugin scan").withMessage ("A question").withButton ("OK"),
                                          nullptr);
            ASSERT_TRUE (pumpUntil ([&] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
            other = juce::Component::getCurrentlyModalComponent();
        }
        if (modal != Modal::none)
        {
            ASSERT_NE (other.getComponent(), nullptr);
            ASSERT_TRUE (pumpUntil ([&] { return other != nullptr && other->isShowing(); }));
            ASSERT_TRUE (other->isCurrentlyModal());
            EXPECT_FALSE (window.getSkipButton().isCurrentlyBlockedByAnotherModalComponent());
            // Beside the scan window, whose buttons it would cover on a display without a
            // window manager to raise the scan window (always on top while it scans).
            other->setTopLeftPosition (window.getRight() + 20 < 1920 - other->getWidth() ? window.getRight() + 20 : 0, 0);
            const auto showsButtons = [&]
            {
                for (auto* button : { &window.getSkipButton(), &window.getCancelButton() })
                    if (! window.contains (window.getLocalPoint (button, button->getLocalBounds().getCentre())))
                        return false;
                return true;
            };
            ASSERT_TRUE (pumpUntil (showsButtons)) << "the scan window's buttons are covered";
        }

        ctx.manager().scanPaths ({ rootPath (ctx) });
        ASSERT_TRUE (pumpUntil ([&] { return window.getStatusLabel().getText() == "Scanning plugin 1 of 3"; }, 30000))
            << window.getStatusLabel().getText();

        clickThroughTheWindow (window, window.getSkipButton());
        EXPECT_TRUE (pumpUntil ([&] { return window.getStatusLabel().getText() == "Scanning plugin 2 of 3"; }, 30000))
            << "Skip file did not move on: " << window.getStatusLabel().getText();
        EXPECT_TRUE (ctx.manager().isScanning());
        EXPECT_TRUE (window.isVisible());

        clickThroughTheWindow (window, window.getCancelButton());
        EXPECT_TRUE (pumpUntil ([&] { return ! ctx.manager().isScanning(); }, 30000));
        EXPECT_TRUE (window.isScanFinished());
        EXPECT_FALSE (window.isVisible());

        // The other window is still there and modal, and goes as it came.
        if (modal != Modal::none)
        {
            ASSERT_NE (other.getComponent(), nullptr);
            EXPECT_TRUE (other->isCurrentlyModal());
            other->exitModalState (0);
            EXPECT_TRUE (pumpUntil ([&] { return other == nullptr; })) << "both delete themselves once dismissed";
        }
    }
}

TEST (PluginScanWindow, ProgressTextAndNames)
{
    WindowTestContext ctx;
    PluginScanWindow window (ctx.manager());

    struct Case { float progress; const char* text; double value; };
    for (const auto& c : { Case { 0.127f, "13%", 0.127 }, Case { -0.5f, "0%", 0.0 }, Case { 1.7f, "100%", 1.0 },
                           Case { 0.125f, "13%", 0.125 } })
    {
        window.pluginScanProgress (c.progress, "x");
        EXPECT_EQ (window.getProgressText(), c.text) << c.progress;
        EXPECT_NEAR (window.getProgressValue(), c.value, 1e-6);
    }
    EXPECT_EQ (window.getStatusLabel().getText(), "Scanning plugin 1 of 1"); // an empty queue counts as one

    const auto name55 = juce::String::repeatedString ("a", 50) + "bcdef";
    const auto name56 = "Z" + name55;
    window.pluginScanProgress (0.5f, name55);
    EXPECT_EQ (window.getCurrentPluginLabel().getText(), name55);
    window.pluginScanProgress (0.5f, name56);
    EXPECT_EQ (window.getCurrentPluginLabel().getText(), "..." + name56.getLastCharacters (52));
    window.pluginScanProgress (0.5f, {});
    EXPECT_EQ (window.getCurrentPluginLabel().getText(), "Initializing...");
}

TEST (PluginScanWindow, SummaryWithAndWithoutItsSecondLine)
{
    plugins::PluginManager::ScanSummary s;
    s.browsableInstruments = 3;
    s.browsableEffects = 9;
    EXPECT_EQ (PluginScanWindow::makeSummaryText (s), "Found 3 instruments, 9 effects");

    s.blacklistedCount = 2;
    EXPECT_EQ (PluginScanWindow::makeSummaryText (s), "Found 3 instruments, 9 effects (2 blacklisted)");

    s.filesProcessed = 6;
    s.filesInQueue = 7;
    s.pluginsAdded = 1;
    s.filesWithNoResults = 1; // not fewer added than files without result: one line
    EXPECT_FALSE (PluginScanWindow::makeSummaryText (s).contains ("\n"));

    s.filesWithNoResults = 2;
    s.childNoOutput = 1;
    s.childLaunchFailures = 1;
    s.childTimeouts = 1;
    EXPECT_EQ (PluginScanWindow::makeSummaryText (s).fromFirstOccurrenceOf ("\n", false, false),
               "5 of 7 files could not be scanned. Possible causes: architecture mismatch (arm64/x86_64), code signing "
               "issues, or corrupt bundles. Scan again from Settings > Rescan VST plugins.");

    s.filesProcessed = 0; // nothing collected: no second line
    EXPECT_FALSE (PluginScanWindow::makeSummaryText (s).contains ("\n"));
}

TEST (PluginScanWindow, LayoutKeepsAtLeast120PixelsOfWidth)
{
    WindowTestContext ctx;
    PluginScanWindow window (ctx.manager());
    auto* content = window.getContentComponent();
    const int border = window.getWidth() - content->getWidth();
    const auto setContentWidth = [&] (int w) { window.setSize (w + border, window.getHeight()); ASSERT_EQ (content->getWidth(), w); };

    struct Case { int width; int statusWidth; int skipX; int cancelX; };
    for (const auto& c : { Case { 520, 500, 155, 265 }, Case { 100, 100, -45, 65 }, Case { 121, 101, -44, 66 } })
    {
        setContentWidth (c.width);
        EXPECT_EQ (window.getStatusLabel().getWidth(), c.statusWidth) << c.width;
        EXPECT_EQ (window.getSkipButton().getX(), c.skipX) << c.width;
        EXPECT_EQ (window.getCancelButton().getX(), c.cancelX) << c.width;
    }

    window.pluginScanFinished();
    setContentWidth (520);
    EXPECT_EQ (window.getCloseButton().getBounds(), juce::Rectangle<int> (210, 160, 100, 30));
    EXPECT_EQ (window.getSummaryLabel().getBounds(), juce::Rectangle<int> (10, 42, 500, 70));
}

TEST (PluginScanWindow, AnEmptyScanEndsAtOnceWithTheCatalogueCounts)
{
    WindowTestContext ctx;
    const auto empty = ctx.context.appData.getRoot().getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory());
    ctx.manager().setIncludeRegistryPlugins (false);
    PluginScanWindow window (ctx.manager());
    ctx.manager().scanPaths ({ empty.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return window.isScanFinished(); }));
    EXPECT_EQ (window.getStatusLabel().getText(), "Scan Complete");
    const auto s = ctx.manager().getScanSummary();
    EXPECT_GT (s.browsableEffects, 0);
    EXPECT_TRUE (window.getSummaryLabel().getText().startsWith ("Found " + juce::String (s.browsableInstruments) + " instruments"));
}

// The window belongs to the main window (the window manager keeps it above it) while the scan
// runs and after its end, when it stops being always on top and the framework makes its native
// window anew; it says in its title that the scan ended.
TEST (PluginScanWindow, BelongsToTheMainWindowUntilClosedAndItsTitleSaysTheScanEnded)
{
    WindowTestContext ctx;
    prepareScan (ctx, 2);
    juce::DocumentWindow main ("Main", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    main.setBounds (40, 50, 900, 600);
    main.setVisible (true);
    ui::KavroLookAndFeel::setDialogAnchor (&main);
    ui::windowplacement::applyTheRuleToEveryWindow();
    struct Undo
    {
        ~Undo()
        {
            ui::windowplacement::applyTheRuleToEveryWindow (false);
            ui::KavroLookAndFeel::setDialogAnchor (nullptr);
        }
    } undo;
    ASSERT_TRUE (pumpUntil ([&] { return main.isShowing(); }));
    const auto ownerOf = [] (juce::Component& window)
    {
        auto* peer = window.getPeer();
        return peer != nullptr ? ui::windowplacement::getOwnerWindow (*peer) : nullptr;
    };

    PluginScanWindow window (ctx.manager());
    ui::windowplacement::showOnDesktop (window);
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); }));
    EXPECT_EQ (ownerOf (window), main.getPeer()->getNativeHandle()) << "while the scan runs";

    ctx.manager().scanPaths ({ rootPath (ctx) });
    ASSERT_TRUE (pumpUntil ([&] { return window.isScanFinished(); }, 30000));
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); }));
    EXPECT_EQ (ownerOf (window), main.getPeer()->getNativeHandle()) << "after the end";
    EXPECT_EQ (window.getName(), "Plugin Scan Complete");

    window.getCloseButton().triggerClick();
    pumpFor (20);
    EXPECT_FALSE (window.isVisible());
}
} // namespace
} // namespace kavrodaw::test
