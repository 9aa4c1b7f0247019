#include "WindowTestSupport.h"

#include "plugins/PluginHost.h"
#include "plugins/PluginSlotChain.h"
#include "RefusedXRequests.h"
#include "shell/DisplayEvents.h"
#include "support/XWindowState.h"
#include "ui/WindowManagerFrame.h"
#include "ui/plugin_windows/PluginEditorWindow.h"
#include "ui/plugin_windows/PluginWindowSupport.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

// Debian's x42 LV2 plug-ins in the editor window: an equalizer with an interface of
// its own, and a plug-in without one.
namespace kavrodaw::test
{
namespace
{
std::optional<juce::PluginDescription> findLv2 (plugins::PluginManager& manager, const juce::String& uri)
{
    auto* lv2 = manager.findFormat ("LV2");
    if (lv2 == nullptr)
        return std::nullopt;
    juce::OwnedArray<juce::PluginDescription> found;
    lv2->findAllTypesForFile (found, uri);
    return found.isEmpty() ? std::nullopt : std::optional<juce::PluginDescription> (*found[0]);
}

std::unique_ptr<plugins::PluginHost> loadLv2 (plugins::PluginManager& manager, const char* uri)
{
    auto* lv2 = manager.findFormat ("LV2");
    if (lv2 == nullptr)
        return nullptr;
    juce::OwnedArray<juce::PluginDescription> found;
    lv2->findAllTypesForFile (found, uri);
    if (found.isEmpty())
        return nullptr;
    auto host = std::make_unique<plugins::PluginHost>();
    if (! host->loadPlugin (manager, *found[0], 48000.0, 256))
        return nullptr;
    return host;
}
} // namespace

TEST (PluginEditorWindowLv2, TheThumbnailOfAnInterfaceThePluginDrawsItselfShowsIt)
{
    // x42's equalizer draws into a window of its own inside the editor: the snapshot of the
    // editor's components is only their background, the display's picture is the plug-in.
    WindowTestContext ctx;
    auto equalizer = loadLv2 (ctx.manager(), "http://gareus.org/oss/lv2/fil4#stereo");
    if (equalizer == nullptr)
        GTEST_SKIP() << "Debian's x42-plugins are not installed";
    const auto thumbnail = ui::PluginThumbnails::getThumbnailFile (plugins::PluginManager::makePluginKey (equalizer->getPluginDescription()));
    (void) thumbnail.deleteFile();

    juce::Component::SafePointer<ui::PluginEditorWindow> window (ui::PluginEditorWindow::showFor (*equalizer));
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return window == nullptr || window->getWrapper() == nullptr
                                         || ! window->getWrapper()->isWaitingForEditorSize(); }, 30000));
    ASSERT_NE (window, nullptr);
    pumpFor (800); // the interface draws itself
    window->getWrapper()->takeScreenshot();
    ui::PluginThumbnails::waitForWrites();

    const auto written = juce::ImageFileFormat::loadFrom (thumbnail);
    ASSERT_TRUE (written.isValid()) << thumbnail.withFileExtension ("diag.txt").loadFileAsString();
    EXPECT_FALSE (ui::PluginThumbnails::isBlankImage (written));
    juce::Image shown;
    EXPECT_EQ (ui::PluginThumbnails::loadBrowserThumbnail (thumbnail, shown), ui::PluginThumbnails::LoadResult::loaded);

    window->closeButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
    ui::PluginThumbnails::waitForWrites();
}

TEST (PluginEditorWindowLv2, AnLv2InterfaceShowsAtItsOwnSizeAndAPluginWithoutOneShowsItsParameters)
{
    WindowTestContext ctx;
    auto equalizer = loadLv2 (ctx.manager(), "http://gareus.org/oss/lv2/fil4#stereo");
    if (equalizer == nullptr)
        GTEST_SKIP() << "Debian's x42-plugins are not installed";

    {
        // The window shows the plug-in's own interface at its size. x42's interfaces create
        // themselves only for a plug-in URI they know, fragment ("#stereo") included.
        juce::Component::SafePointer<ui::PluginEditorWindow> window (ui::PluginEditorWindow::showFor (*equalizer));
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return window == nullptr || window->getWrapper() == nullptr
                                             || ! window->getWrapper()->isWaitingForEditorSize(); }, 30000));
        ASSERT_NE (window, nullptr);
        auto* wrapper = window->getWrapper();
        ASSERT_NE (wrapper, nullptr);
        auto* editor = wrapper->getEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor), nullptr) << "the window shows the parameters where the plug-in's own interface belongs";
        EXPECT_TRUE (window->showsEditor());
        EXPECT_GE (editor->getWidth(), 100);
        EXPECT_GE (editor->getHeight(), 40);
        EXPECT_EQ (wrapper->getWidth(), editor->getWidth());
        EXPECT_EQ (wrapper->getHeight(), editor->getHeight() + ui::PluginEditorWindow::PluginContentWrapper::headerHeight);
        pumpFor (300); // the interface's idle calls run: a missing one must not be called
        window->closeButtonPressed();
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
    }
    EXPECT_FALSE (equalizer->hasActiveEditor());
    equalizer.reset();

    // x42's test signal generator has no interface: its parameters are shown.
    auto generator = loadLv2 (ctx.manager(), "http://gareus.org/oss/lv2/testsignal");
    ASSERT_NE (generator, nullptr);
    std::unique_ptr<ui::PluginEditorWindow> window (new ui::PluginEditorWindow (*generator));
    ASSERT_NE (window->getWrapper(), nullptr);
    auto* generic = dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getWrapper()->getEditor());
    ASSERT_NE (generic, nullptr);
    EXPECT_GT (generic->getHeight(), 0);
    EXPECT_TRUE (window->showsEditor());
    window.reset();
    generator.reset();
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// A plug-in's interface opens, closes and opens again in any order, with its plug-in removed or
// replaced meanwhile, the window open or closed: the test's own LV2 gain, whose interface keeps
// a type in a table that outlives its library (as interfaces built on GLib do), and x42's
// equalizer (Pango and Cairo on GLib), which hung or crashed the second time it opened.
TEST (PluginEditorWindowLv2, AnInterfaceOpensAgainAfterItsPluginWentWithItsWindowOpenOrClosed)
{
    WindowTestContext ctx;
    auto* lv2 = ctx.manager().findFormat ("LV2");
    ASSERT_NE (lv2, nullptr);
    // The test's bundle joins the plug-ins the format knows.
    (void) lv2->searchPathsForPlugins (juce::FileSearchPath (juce::File (KAVRO_TEST_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                                       true, false);

    struct Case
    {
        const char* label;
        const char* uri;
        bool mayBeAbsent;
    };
    for (const auto& c : { Case { "the test's gain", "urn:kavro:test:lv2-gain", false },
                           Case { "x42's equalizer", "http://gareus.org/oss/lv2/fil4#stereo", true } })
    {
        SCOPED_TRACE (c.label);
        const auto description = findLv2 (ctx.manager(), c.uri);
        if (! description.has_value())
        {
            EXPECT_TRUE (c.mayBeAbsent) << "the test's LV2 bundle was not found";
            continue;
        }

        plugins::PluginSlotChain chain (ctx.manager());
        chain.prepareToPlay (48000.0, 256);
        const auto load = [&] { return chain.loadPlugin (0, plugins::PluginDescription (*description)); };

        // The slot's editor window once it shows the plug-in's own interface (not its parameters), else null.
        const auto openInterface = [&]() -> juce::Component::SafePointer<ui::PluginEditorWindow>
        {
            auto* host = chain.getPluginHost (0);
            if (host == nullptr)
                return nullptr;
            juce::Component::SafePointer<ui::PluginEditorWindow> window (ui::PluginEditorWindow::showFor (*host));
            if (! pumpUntil ([&] { return window == nullptr || window->getWrapper() == nullptr
                                          || ! window->getWrapper()->isWaitingForEditorSize(); }, 30000)
                || window == nullptr || window->getWrapper() == nullptr)
                return nullptr;
            auto* editor = window->getWrapper()->getEditor();
            if (editor == nullptr || dynamic_cast<juce::GenericAudioProcessorEditor*> (editor) != nullptr
                || editor->getWidth() < 100 || editor->getHeight() < 40)
                return nullptr;
            pumpFor (200); // the interface's idle calls run
            return window;
        };

        // Removed while its window is open: the window goes with it, and the interface opens again.
        ASSERT_TRUE (load());
        auto window = openInterface();
        ASSERT_NE (window, nullptr);
        chain.unloadPlugin (0);
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; })) << "the window stayed on a plug-in that went";

        ASSERT_TRUE (load());
        window = openInterface();
        ASSERT_NE (window, nullptr) << "the interface did not open again after its plug-in was removed";

        // Replaced (a new instance in the slot) while the window is open.
        ASSERT_TRUE (load());
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
        window = openInterface();
        ASSERT_NE (window, nullptr) << "the interface did not open again after its plug-in was replaced";

        // Closed first, then removed.
        window->closeButtonPressed();
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
        chain.unloadPlugin (0);
        ASSERT_TRUE (load());
        window = openInterface();
        ASSERT_NE (window, nullptr) << "the interface did not open again after it was closed and its plug-in removed";
        chain.unloadPlugin (0);
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// The test gain's own interface, its knob turned from 1.0 to 1.5, on a plug-in that runs nowhere
// (as on a muted track or a bypassed insert): the interface's write waited in the framework's
// queue for the plug-in's next run, so the engine's look at the open window (its tick, a save,
// Ctrl+N's question) saw nothing changed, and New dropped the edit asking nothing. The look lets
// the write in now: the change is the project's, and the plug-in holds it.
TEST (PluginEditorWindowLv2, AKnobTurnedInTheOwnWindowOfAPlugInThatRunsNowhereIsAChange)
{
    WindowTestContext ctx;
    auto* lv2 = ctx.manager().findFormat ("LV2");
    ASSERT_NE (lv2, nullptr);
    const juce::File bundle (KAVRO_TEST_LV2_BUNDLE);
    (void) lv2->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
    auto gain = loadLv2 (ctx.manager(), "urn:kavro:test:lv2-gain");
    ASSERT_NE (gain, nullptr);
    auto* parameter = gain->getParameter ("Gain");
    ASSERT_NE (parameter, nullptr);
    const auto before = parameter->getValue();

    juce::Component::SafePointer<ui::PluginEditorWindow> window (ui::PluginEditorWindow::showFor (*gain));
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return window == nullptr || window->getWrapper() == nullptr
                                         || ! window->getWrapper()->isWaitingForEditorSize(); }, 30000));
    ASSERT_NE (window, nullptr);
    const juce::ScopeGuard closeWindow { [&window] {
        if (window != nullptr)
            window->closeButtonPressed();
        (void) pumpUntil ([&] { return window == nullptr; });
    } };
    ASSERT_TRUE (gain->hasActiveEditor());
    (void) gain->getStateForStore(); // a save with the window open
    ASSERT_FALSE (gain->takeUntoldChange (plugins::PluginHost::Untold::reportedOrInEditor));

    // The interface's library, as the framework loaded it.
    void* library = dlopen (bundle.getChildFile ("KavroTestLv2GainUi.so").getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (library, nullptr) << "the interface's library is not loaded";
    const juce::ScopeGuard closeLibrary { [library] { dlclose (library); } };
    using Turn = int (*) (float);
    auto turn = reinterpret_cast<Turn> (dlsym (library, "kavroTestGainUiTurn"));
    ASSERT_NE (turn, nullptr);
    ASSERT_EQ (turn (1.5f), 1);
    pumpFor (100);

    EXPECT_TRUE (gain->takeUntoldChange (plugins::PluginHost::Untold::reportedOrInEditor)) << "the knob's turn is no change";
    EXPECT_NEAR (parameter->getValue(), 0.75f, 0.001f) << "the plug-in holds the gain of before, " << before;

    // The record the owner then takes holds the turn, and the turn is told once.
    const auto state = gain->getStateForStore();
    auto spare = loadLv2 (ctx.manager(), "urn:kavro:test:lv2-gain");
    ASSERT_NE (spare, nullptr);
    spare->setState (state);
    ASSERT_NE (spare->getParameter ("Gain"), nullptr);
    EXPECT_NEAR (spare->getParameter ("Gain")->getValue(), 0.75f, 0.001f) << "the record holds the gain of before";
    EXPECT_FALSE (gain->takeUntoldChange (plugins::PluginHost::Untold::reportedOrInEditor)) << "one turn, told twice";
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// The test gain's interface opens a library of its bundle while it is made and closes it when it
// goes, as a GL interface's GL library opens its display's driver. Unloaded with the interface,
// the driver was loaded and set up anew on every opening, which held the message thread for
// 150 ms each time with x42's equalizer: the library stays loaded once the window has closed, and
// the window opens again.
TEST (PluginEditorWindowLv2, WhatAnInterfaceLoadsWhileItIsMadeStaysLoadedAfterItsWindowCloses)
{
    WindowTestContext ctx;
    auto* lv2 = ctx.manager().findFormat ("LV2");
    ASSERT_NE (lv2, nullptr);
    const juce::File bundle (KAVRO_TEST_LV2_BUNDLE);
    (void) lv2->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
    auto gain = loadLv2 (ctx.manager(), "urn:kavro:test:lv2-gain");
    ASSERT_NE (gain, nullptr);
    const auto driverPath = bundle.getChildFile ("KavroTestLv2GainDriver.so").getFullPathName();
    const auto driverLoaded = [&driverPath]
    {
        void* handle = dlopen (driverPath.toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr)
            dlclose (handle);
        return handle != nullptr;
    };

    for (const auto* opening : { "first", "second" })
    {
        SCOPED_TRACE (opening);
        juce::Component::SafePointer<ui::PluginEditorWindow> window (ui::PluginEditorWindow::showFor (*gain));
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return window == nullptr || window->getWrapper() == nullptr
                                             || ! window->getWrapper()->isWaitingForEditorSize(); }, 30000));
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (window->showsEditor());
        EXPECT_TRUE (driverLoaded()) << "the interface did not open its library";

        window->closeButtonPressed();
        ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }));
        EXPECT_FALSE (gain->hasActiveEditor());
        EXPECT_TRUE (driverLoaded()) << "the library the interface loaded went with it";
    }
}

// Another program destroys the window of a plug-in's own interface (xdotool's windowclose; no
// window manager asks the window to close first): the window closes as the user closes it. Its
// editor stayed open on a window that was gone, and x42's equalizer went on drawing its GL
// interface into it at 60 Hz, through a buffer of no size, until the heap broke.
TEST (PluginEditorWindowLv2, AWindowAnotherProgramDestroysClosesAsTheUserClosesIt)
{
    WindowTestContext ctx;
    // As in the program: what the display sent while the message thread waited for one of its
    // answers is handed over before each wait, not left queued until the window is gone.
    displayevents::handOverQueuedEventsBeforeEveryWait (true);
    const juce::ScopeGuard hookOff { [] { displayevents::handOverQueuedEventsBeforeEveryWait (false); } };
    auto* lv2 = ctx.manager().findFormat ("LV2");
    ASSERT_NE (lv2, nullptr);
    (void) lv2->searchPathsForPlugins (juce::FileSearchPath (juce::File (KAVRO_TEST_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                                       true, false);

    struct Case
    {
        const char* label;
        const char* uri;
        bool mayBeAbsent;
    };
    for (const auto& c : { Case { "the test's gain", "urn:kavro:test:lv2-gain", false },
                           Case { "x42's equalizer", "http://gareus.org/oss/lv2/fil4#stereo", true } })
    {
        SCOPED_TRACE (c.label);
        // Before the plug-in: a window still open when it goes is closed by it, and tells these.
        int closes = 0;
        std::function<void()> whenClosed;
        auto plugin = loadLv2 (ctx.manager(), c.uri);
        if (plugin == nullptr)
        {
            EXPECT_TRUE (c.mayBeAbsent) << "the test's LV2 bundle was not found";
            continue;
        }

        const auto open = [&]() -> juce::Component::SafePointer<ui::PluginEditorWindow>
        {
            juce::Component::SafePointer<ui::PluginEditorWindow> window (ui::PluginEditorWindow::showFor (*plugin, [&] {
                ++closes;
                if (whenClosed)
                    whenClosed();
            }));
            if (! pumpUntil ([&] { return window == nullptr || window->getWrapper() == nullptr
                                          || ! window->getWrapper()->isWaitingForEditorSize(); }, 30000)
                || window == nullptr || window->getWrapper() == nullptr || window->getPeer() == nullptr)
                return nullptr;
            auto* editor = window->getWrapper()->getEditor();
            if (editor == nullptr || dynamic_cast<juce::GenericAudioProcessorEditor*> (editor) != nullptr)
                return nullptr;
            pumpFor (300); // the interface's idle calls run
            return window;
        };

        auto window = open();
        ASSERT_NE (window, nullptr) << "the plug-in's own interface did not open";
        ASSERT_TRUE (plugin->hasActiveEditor());
        (void) plugin->takeReportedChange();
        const auto windowId = (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();
        {
            // What the program asks of the window once it has closed it; calls made before it
            // knew, on a window already gone, are X's own race.
            RefusedXRequests refused (windowId);
            ASSERT_TRUE (refused.isWatching());
            whenClosed = [&refused] { refused.countFromNow(); };
            const juce::ScopeGuard noLongerCounting { [&whenClosed] { whenClosed = nullptr; } };
            ASSERT_TRUE (destroyXWindowFromOutside (windowId));

            EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; })) << "the window stayed open on a window that is gone";
            EXPECT_FALSE (plugin->hasActiveEditor()) << "the interface runs on in no window";
            EXPECT_EQ (closes, 1) << "the window's opener was not told it closed";
            EXPECT_TRUE (plugin->takeReportedChange()) << "what was changed in the window was not taken into the plug-in's record";
            pumpFor (300);
            const auto calls = refused.refused();
            EXPECT_TRUE (calls.empty()) << "the program still called the display on the destroyed window (first request "
                                        << calls.front() << " of " << calls.size() << ")";
        }

        // The interface opens again, and closes by its button.
        window = open();
        ASSERT_NE (window, nullptr) << "the interface did not open again";
        window->closeButtonPressed();
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
        EXPECT_FALSE (plugin->hasActiveEditor());
        EXPECT_EQ (closes, 2);
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
// As the main window with the song unsaved: its close is declined (the song's question
// cancelled), and the keyboard it is given goes on to what it holds.
struct DeclinedCloseWindow : juce::DocumentWindow
{
    int closes = 0;
    std::function<void()> whenClosed;
    juce::TextEditor field;

    DeclinedCloseWindow() : juce::DocumentWindow ("Song", juce::Colours::darkgrey, juce::DocumentWindow::allButtons, false)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&field, false);
        setResizable (true, false);
        setBounds (140, 120, 520, 300);
    }
    void closeButtonPressed() override
    {
        ++closes;
        if (whenClosed)
            whenClosed();
        // Declined: the window stays.
    }
    void focusGained (FocusChangeType) override { field.grabKeyboardFocus(); }
};

unsigned long windowId (const juce::Component& c)
{
    return c.getPeer() == nullptr ? 0ul : (unsigned long) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle();
}

// Shown (framed, where a window manager runs), the size it was asked for on the display, the
// keyboard taken.
bool settled (DeclinedCloseWindow& w)
{
    static const auto framed = windowManagerRuns();
    const auto state = readXWindowState (w);
    return state && state->mapped && (! framed || static_cast<bool> (w.getPeer()->getFrameSizeIfPresent()))
           && state->width == w.getWidth() && state->height == w.getHeight() && w.field.hasKeyboardFocus (false);
}
} // namespace

// The main window's road when another program destroys it: the close it is then asked for is
// declined (the song's question cancelled), and the window is on the screen again, whole, where
// it was, with the keyboard; nothing is asked of the window that is gone. It stayed with no
// window at all, and a new one first made came up at the window manager's idea of a place and
// size (1 by 1 at the screen's corner) without the keyboard.
TEST (WindowDestroyedElsewhere, AWindowWhoseCloseIsDeclinedComesBackWhereItWasWithTheKeyboard)
{
    WindowTestContext ctx;
    displayevents::handOverQueuedEventsBeforeEveryWait (true);
    const juce::ScopeGuard hookOff { [] { displayevents::handOverQueuedEventsBeforeEveryWait (false); } };

    using Window = DeclinedCloseWindow;
    Window window;
    window.addToDesktop();
    window.setVisible (true);
    window.toFront (true);
    ASSERT_TRUE (pumpUntil ([&] { return settled (window) && window.getWidth() == 520 && window.getHeight() == 300; }))
        << "the window did not come up with the keyboard";
    const auto oldId = windowId (window);

    // Where the window is when it is asked to close (the window manager may still have moved it
    // after it came up).
    juce::Rectangle<int> bounds;
    RefusedXRequests refused (oldId);
    ASSERT_TRUE (refused.isWatching());
    window.whenClosed = [&refused, &bounds, &window]
    {
        bounds = window.getBounds();
        refused.countFromNow();
    };
    const juce::ScopeGuard noLongerCounting { [&window] { window.whenClosed = nullptr; } };
    ASSERT_TRUE (destroyXWindowFromOutside (oldId));
    ASSERT_TRUE (pumpUntil ([&] { return window.closes == 1; })) << "the close was not asked";
    EXPECT_EQ (bounds.getWidth(), 520) << "the window lost its size before it was asked to close: " << bounds.toString();
    EXPECT_EQ (bounds.getHeight(), 300);

    EXPECT_TRUE (pumpUntil ([&] { return windowId (window) != oldId && settled (window) && window.getBounds() == bounds; }))
        << "no window, or not where it was or without the keyboard, after the close was declined: "
        << window.getBounds().toString() << " (was " << bounds.toString() << "), "
        << (window.field.hasKeyboardFocus (false) ? "with" : "without") << " the keyboard";
    pumpFor (300); // whatever the window manager still does to the new window
    const auto state = readXWindowState (window);
    ASSERT_TRUE (state.has_value()) << "the window's native window does not exist";
    EXPECT_TRUE (state->mapped);
    EXPECT_EQ (window.getBounds(), bounds);
    EXPECT_EQ (state->width, bounds.getWidth());
    EXPECT_EQ (state->height, bounds.getHeight());
    EXPECT_TRUE (window.field.hasKeyboardFocus (false)) << "the keyboard is not with the window";
    EXPECT_EQ (window.closes, 1);
    const auto calls = refused.refused();
    EXPECT_TRUE (calls.empty()) << "the program still called the display on the destroyed window (first request "
                                << calls.front() << " of " << calls.size() << ")";
}

// A window the window manager had maximised or made full screen comes back so, and goes back to
// the size it had before when it is restored; one that was neither comes back neither. It came
// back at the maximised size and place but not maximised: the window manager's maximise then
// maximised it again, and its restore had no earlier size to go back to. One whose state's end was
// seen but not yet the earlier size the window manager gives back after it comes back at that
// size: it came back at the maximised size with no state to leave it by. Where no window manager
// runs, no window is maximised or full screen: only the first case is seen there (the test
// command runs the suite again on a display with one, where a missing one fails).
TEST (WindowDestroyedElsewhere, AMaximisedWindowWhoseCloseIsDeclinedComesBackMaximised)
{
    WindowTestContext ctx;
    displayevents::handOverQueuedEventsBeforeEveryWait (true);
    const juce::ScopeGuard hookOff { [] { displayevents::handOverQueuedEventsBeforeEveryWait (false); } };
    const auto managed = windowManagerRuns();

    const std::vector<std::string> maximised { "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT" };
    const std::vector<std::string> fullScreen { "_NET_WM_STATE_FULLSCREEN" };
    const std::vector<std::string> sizeStates { maximised[0], maximised[1], fullScreen[0] };
    const auto holds = [] (const std::optional<std::vector<std::string>>& states, const std::vector<std::string>& names)
    {
        return states && std::all_of (names.begin(), names.end(), [&] (const auto& n)
                                      { return std::find (states->begin(), states->end(), n) != states->end(); });
    };
    const auto holdsNoneOf = [] (const std::optional<std::vector<std::string>>& states, const std::vector<std::string>& names)
    {
        return states && std::none_of (names.begin(), names.end(), [&] (const auto& n)
                                       { return std::find (states->begin(), states->end(), n) != states->end(); });
    };
    const auto listed = [] (const std::optional<std::vector<std::string>>& states)
    {
        std::string names = states ? "" : "(no window)";
        for (const auto& n : states.value_or (std::vector<std::string> {}))
            names += n + " ";
        return names;
    };

    struct Case
    {
        const char* what;
        std::vector<std::string> states;
        bool stateNoticeQueued = false;
        // The state's end seen, but not yet the earlier size the window manager gives back after it.
        bool stateEndSeenFirst = false;
    };
    for (const auto& c : { Case { "neither maximised nor full screen", {} }, Case { "maximised", maximised }, Case { "full screen", fullScreen },
                           Case { "maximised, a notice of its states still queued as it goes", maximised, true },
                           Case { "maximised, its end seen but not yet its earlier size as it goes", maximised, false, true } })
    {
        SCOPED_TRACE (c.what);
        if (! c.states.empty() && ! managed)
        {
            // Run where one was started for it (tests/support/with-window-manager.sh), the test
            // fails: what it is there for would otherwise go unchecked.
            if (const auto* wanted = std::getenv ("KAVRO_TEST_WINDOW_MANAGER"); wanted != nullptr && std::string (wanted) == "required")
                FAIL() << "no window manager runs on the display, where one was started for this test";
            GTEST_SKIP() << "no window manager runs on the display: a window is never " << c.what << " there";
        }
        DeclinedCloseWindow window;
        window.addToDesktop();
        window.setVisible (true);
        window.toFront (true);
        ASSERT_TRUE (pumpUntil ([&] { return settled (window) && window.getWidth() == 520 && window.getHeight() == 300; }))
            << "the window did not come up with the keyboard";
        const auto normal = window.getBounds();
        const auto oldId = windowId (window);

        if (! c.states.empty())
        {
            ASSERT_TRUE (changeNetWmState (oldId, true, c.states));
            // The window manager sizes the window to its state: wait for the size it is given.
            ASSERT_TRUE (pumpUntil ([&] { return holds (readNetWmState (oldId), c.states) && window.getWidth() > normal.getWidth()
                                                 && settled (window); }))
                << "the window did not take the states: " << listed (readNetWmState (oldId));
        }

        if (c.stateEndSeenFirst)
        {
            ASSERT_TRUE (clearNetWmStateOnly (oldId));
            ASSERT_TRUE (pumpUntil ([&] { return ! ui::windowplacement::isMaximisedOrFullScreen (*window.getPeer()); }))
                << "the program did not see the state's end";
        }
        // What the window comes back with: the states it had, else the size it had before them.
        const auto backStates = c.stateEndSeenFirst ? std::vector<std::string> {} : c.states;

        juce::Rectangle<int> bounds;
        window.whenClosed = [&bounds, &window] { bounds = window.getBounds(); };
        // A notice handled after the window is gone finds no states on the server: it is no news
        // that the window lost them.
        ASSERT_TRUE (destroyXWindowFromOutside (oldId, c.stateNoticeQueued));
        ASSERT_TRUE (pumpUntil ([&] { return window.closes == 1; })) << "the close was not asked";
        if (c.stateEndSeenFirst)
            bounds = normal;
        ASSERT_TRUE (pumpUntil ([&] { return windowId (window) != oldId && settled (window) && window.getBounds() == bounds
                                             && (backStates.empty() || holds (readNetWmState (windowId (window)), backStates)); }))
            << "no window, or not where it was with its states and the keyboard, after the close was declined: "
            << window.getBounds().toString() << " (was " << bounds.toString() << "), states "
            << listed (readNetWmState (windowId (window)));
        pumpFor (300); // whatever the window manager still does to the new window
        const auto newId = windowId (window);
        EXPECT_EQ (window.getBounds(), bounds);
        const auto others = [&]
        {
            auto rest = sizeStates;
            rest.erase (std::remove_if (rest.begin(), rest.end(), [&] (const auto& n)
                                        { return std::find (backStates.begin(), backStates.end(), n) != backStates.end(); }),
                        rest.end());
            return rest;
        }();
        EXPECT_TRUE (holds (readNetWmState (newId), backStates) && holdsNoneOf (readNetWmState (newId), others))
            << "the new window's states: " << listed (readNetWmState (newId));

        // Restored, the window is at the size it had before it was maximised.
        if (! backStates.empty())
        {
            ASSERT_TRUE (changeNetWmState (newId, false, backStates));
            EXPECT_TRUE (pumpUntil ([&] { return holdsNoneOf (readNetWmState (newId), sizeStates) && settled (window)
                                                 && window.getWidth() == normal.getWidth() && window.getHeight() == normal.getHeight(); }))
                << "restored at " << window.getBounds().toString() << " (it was " << normal.toString() << " before), states "
                << listed (readNetWmState (newId));
        }
        window.whenClosed = nullptr;
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// A plug-in's window that the window manager makes full screen or maximises goes back to the
// size and place it had when the state is taken away. A window of a fixed-size interface asked
// the window manager for that size while full screen, which kept the full-screen size as the one
// to go back to: it stayed 1600 by 1000 in place of 240 by 146. A window manager maximises no
// window of a fixed size: only the parameters' window (which resizes) is maximised here.
TEST (PluginEditorWindowStates, AWindowTakenOutOfFullScreenOrMaximisedGoesBackToItsSizeAndPlace)
{
    WindowTestContext ctx;
    displayevents::handOverQueuedEventsBeforeEveryWait (true);
    const juce::ScopeGuard hookOff { [] { displayevents::handOverQueuedEventsBeforeEveryWait (false); } };
    if (! windowManagerRuns())
    {
        if (const auto* wanted = std::getenv ("KAVRO_TEST_WINDOW_MANAGER"); wanted != nullptr && std::string (wanted) == "required")
            FAIL() << "no window manager runs on the display, where one was started for this test";
        GTEST_SKIP() << "no window manager runs on the display: no window is made full screen there";
    }
    auto* lv2 = ctx.manager().findFormat ("LV2");
    ASSERT_NE (lv2, nullptr);
    (void) lv2->searchPathsForPlugins (juce::FileSearchPath (juce::File (KAVRO_TEST_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                                       true, false);

    using States = std::vector<std::string>;
    const States fullScreen { "_NET_WM_STATE_FULLSCREEN" }, maximised { "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT" };
    const States sizeStates { maximised[0], maximised[1], fullScreen[0] };
    struct Case
    {
        const char* label;
        const char* uri;
        bool resizes;
        std::vector<States> states;
    };
    for (const auto& c : { Case { "the test gain's own interface", "urn:kavro:test:lv2-gain", false, { fullScreen } },
                           Case { "x42's test signal's parameters", "http://gareus.org/oss/lv2/testsignal", true, { fullScreen, maximised } } })
    {
        SCOPED_TRACE (c.label);
        auto plugin = loadLv2 (ctx.manager(), c.uri);
        ASSERT_NE (plugin, nullptr) << "the plug-in was not found";

        juce::Component::SafePointer<ui::PluginEditorWindow> window (ui::PluginEditorWindow::showFor (*plugin));
        ASSERT_TRUE (pumpUntil ([&] { return window != nullptr && window->getWrapper() != nullptr && ! window->getWrapper()->isWaitingForEditorSize()
                                             && window->getPeer() != nullptr && static_cast<bool> (window->getPeer()->getFrameSizeIfPresent()); }, 30000))
            << "the plug-in's window did not open framed";
        ASSERT_NE (window->getWrapper()->getEditor(), nullptr);
        ASSERT_EQ (window->getWrapper()->getEditor()->isResizable(), c.resizes);
        const auto id = (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();
        // The size and place on the display itself too.
        const auto onServer = [&] (juce::Rectangle<int> b)
        {
            const auto state = readXWindowState (*window);
            return window->getBounds() == b && state && state->mapped && juce::Rectangle<int> (state->screenX, state->screenY, state->width, state->height) == b;
        };
        // Put where the user would have it once it shows, and there on the display: once the
        // window manager is done with the new window, as a user's move comes after that.
        ASSERT_TRUE (pumpUntil ([&] { return onServer (window->getBounds()); }));
        pumpFor (300);
        ASSERT_TRUE (pumpUntil ([&] { return onServer (window->getBounds()); }));
        const auto normal = window->getBounds().withPosition (300, 200);
        window->setBounds (normal);
        ASSERT_TRUE (pumpUntil ([&] { return onServer (normal); })) << window->getBounds().toString();

        const auto holdsAnyOf = [&] (const States& names)
        {
            const auto states = readNetWmState (id);
            return states && std::any_of (names.begin(), names.end(), [&] (const auto& n)
                                          { return std::find (states->begin(), states->end(), n) != states->end(); });
        };
        for (const auto& states : c.states)
        {
            SCOPED_TRACE (states.front());
            ASSERT_TRUE (changeNetWmState (id, true, states));
            ASSERT_TRUE (pumpUntil ([&] { return holdsAnyOf (states) && window->getWidth() > normal.getWidth() && onServer (window->getBounds()); }))
                << "the window did not take the state: " << window->getBounds().toString();
            const auto stated = window->getBounds();
            ASSERT_TRUE (changeNetWmState (id, false, states));
            EXPECT_TRUE (pumpUntil ([&] { return ! holdsAnyOf (sizeStates) && onServer (normal); }))
                << "taken out of the state at " << window->getBounds().toString() << " (it was " << normal.toString() << " before, "
                << stated.toString() << " in it)";
        }
        if (window != nullptr)
            window->closeButtonPressed();
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
    }
}
} // namespace kavrodaw::test
