#include "DisplayRoundTrip.h"
#include "EditorTestSupport.h"
#include "ScriptedDialogs.h"

#include "app/FeatureFlags.h"
#include "engine/processors/TrackProcessor.h"
#include "model/PluginState.h"
#include "plugins/PluginLoadMarker.h"
#include "plugins/PluginSlotChain.h"
#include "support/FakePluginFormat.h"
#include "support/XWindowState.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/WindowPlacement.h"
#include "ui/editor/features/PluginWindowsFeature.h"
#include "ui/mixer/ChannelStripComponent.h"
#include "ui/plugin_windows/PluginScanWindow.h"

#include <optional>

namespace kavrodaw::test
{
namespace
{
    /** Writes a plug-in cache of `kept` bundles that exist and `gone` bundles whose
        files are gone from a folder that exists.
    */
    void seedCache (const juce::File& root, int kept, int gone)
    {
        const auto folder = root.getChildFile ("vst3");
        ASSERT_TRUE (folder.createDirectory());
        plugins::PluginManager manager;
        for (int i = 0; i < kept + gone; ++i)
        {
            const auto name = juce::String (i < kept ? "Kept " : "Gone ") + juce::String (i);
            const auto bundle = folder.getChildFile (name + ".vst3");
            if (i < kept)
            {
                ASSERT_TRUE (bundle.createDirectory());
            }
            plugins::PluginDescription d;
            d.name = name;
            d.fileOrIdentifier = bundle.getFullPathName();
            d.pluginFormatName = "VST3";
            d.manufacturerName = "Maker";
            d.uniqueId = 100 + i;
            manager.addManualPlugin (d);
        }
        manager.savePluginCache();
    }

    /** Overrides a feature switch while it lives. */
    struct ScopedFlag
    {
        ScopedFlag (const juce::String& k, bool value) : key (k) { FeatureFlags::instance().setOverride (key, value); }
        ~ScopedFlag() { FeatureFlags::instance().clearOverride (key); }
        juce::String key;
    };
} // namespace

TEST (MainEditorPluginStartup, CachePruningDecidesWhetherToRescan)
{
    struct Case
    {
        const char* label;
        int kept, gone;
        bool scans;
        const char* line;
    };
    const Case cases[] = {
        { "10 usable, 3 pruned", 10, 3, false, "Loaded 10 plugins from cache (pruned 3 stale) -- skipping scan" },
        { "4 pruned", 6, 4, true, "Pruned 4 stale plugins (6 remain) -- triggering rescan to recover moved/updated plugins" },
        { "1 pruned, 4 left", 4, 1, true, "Pruned 1 stale plugins (4 remain) -- triggering rescan to recover moved/updated plugins" },
        { "1 pruned, 5 left", 5, 1, false, "Loaded 5 plugins from cache (pruned 1 stale) -- skipping scan" },
        { "nothing pruned, 2 left", 2, 0, false, "Loaded 2 plugins from cache (pruned 0 stale) -- skipping scan" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EditorHarness h (false);
        seedCache (h.appData.getRoot(), c.kept, c.gone);
        h.create();
        auto* manager = h.editor->getPluginManager();
        ASSERT_NE (manager, nullptr);

        EXPECT_TRUE (h.log.contains ("[INFO] " + juce::String (c.line))) << h.log.all();
        EXPECT_EQ (manager->isScanning(), c.scans);
        manager->stopScanning(); // no scanner child runs in the tests
        EXPECT_EQ (h.scanQuestions, 0);
    }
}

TEST (MainEditorPluginStartup, WithoutACacheTheFirstScanIsAskedUnlessOnboardingIsPending)
{
    struct Case
    {
        const char* label;
        bool onboardingFlag;
        bool corruptCache;
        bool answer;
        const char* line;
        int questions;
        bool scans;
    };
    const Case cases[] = {
        { "onboarding pending", true, false, true, "No plugin cache found - deferring scan prompt until onboarding completes", 0, false },
        { "Skip", false, false, false, "No plugin cache found - prompting user for first-time scan", 1, false },
        { "Scan Now", false, false, true, "No plugin cache found - prompting user for first-time scan", 1, true },
        { "a corrupt cache counts as none", false, true, false, "No plugin cache found - prompting user for first-time scan", 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EditorHarness h (false);
        ScopedFlag flag ("onboarding", c.onboardingFlag);
        if (c.corruptCache)
        {
            ASSERT_TRUE (plugins::PluginManager::getPluginCacheFile().replaceWithText ("<PluginCache><unterminated"));
        }
        h.answerScanNow = c.answer;
        h.create();

        EXPECT_TRUE (h.log.contains ("[INFO] " + juce::String (c.line))) << h.log.all();
        pumpFor (50); // the question is posted
        EXPECT_EQ (h.scanQuestions, c.questions);
        EXPECT_EQ (h.editor->getPluginManager()->isScanning(), c.scans);
        h.editor->getPluginManager()->stopScanning();
    }
}

TEST (MainEditorPluginStartup, SkipHoldsUntilThePluginFoldersChange)
{
    EditorHarness h (false);
    const auto ask = [&h]
    {
        h.editor.reset();
        h.scanQuestions = 0;
        h.create();
        pumpFor (50); // the question is posted
        h.editor->getPluginManager()->stopScanning();
        return h.scanQuestions;
    };

    h.answerScanNow = false;
    EXPECT_EQ (ask(), 1) << "the first start asks";
    EXPECT_EQ (ask(), 0) << "Skip is remembered";
    EXPECT_EQ (ask(), 0);
    EXPECT_TRUE (h.log.all().contains ("the first scan was skipped and the plugin folders are unchanged")) << h.log.all();

    // A plug-in folder appears in the home folder: the question comes again, once.
    ASSERT_TRUE (h.appData.getRoot().getChildFile (".vst3").createDirectory());
    EXPECT_EQ (ask(), 1);
    EXPECT_EQ (ask(), 0);

    // "Scan Now" forgets the skip: without a cache the next start asks again.
    ASSERT_TRUE (h.appData.getRoot().getChildFile (".vst3/New.vst3").createDirectory());
    h.answerScanNow = true;
    EXPECT_EQ (ask(), 1);
    (void) plugins::PluginManager::getPluginCacheFile().deleteFile();
    h.answerScanNow = false;
    EXPECT_EQ (ask(), 1);
}

TEST (MainEditorPluginStartup, ARescanDuringAScanStartsNoSecondScan)
{
    EditorHarness h;
    auto& manager = *h.editor->getPluginManager();
    h.editor->triggerPluginRescan();
    ASSERT_TRUE (manager.isScanning());
    EXPECT_TRUE (h.log.contains ("[INFO] Starting plugin scan for " + juce::String (plugins::PluginManager::getDefaultScanPaths().size()) + " paths"));

    const int startsBefore = h.log.lines->size();
    h.editor->triggerPluginRescan();
    int starts = 0;
    for (int i = startsBefore; i < h.log.lines->size(); ++i)
        starts += (*h.log.lines)[i].startsWith ("[INFO] Starting plugin scan") ? 1 : 0;
    EXPECT_EQ (starts, 0);

    // The refusal is an asynchronous message box on the desktop.
    bool boxShown = false;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (box->getName() == "Plugin scan")
            {
                boxShown = true;
                box->exitModalState (0);
            }
    EXPECT_TRUE (boxShown);
    manager.stopScanning();
    pumpFor (50);
}

TEST (MainEditorPluginStartup, TheEditorIsDisabledWhileAScanRuns)
{
    EditorHarness h;
    h.editor->pluginScanStarted();
    EXPECT_FALSE (h.editor->isEnabled());
    h.editor->pluginScanFinished();
    EXPECT_TRUE (h.editor->isEnabled());
    EXPECT_TRUE (h.log.containsStartingWith ("[INFO] Plugin scan finished: "));
}

TEST (MainEditorPluginStartup, StartupLogsTheAudioStepsWithOrWithoutADevice)
{
    EditorHarness h;
    EXPECT_TRUE (h.log.contains ("[INFO] MainEditor: Setting up audio engine..."));
    EXPECT_TRUE (h.log.contains ("[INFO] MainEditor: Audio initialization complete"));
    EXPECT_TRUE (h.log.contains ("[INFO] MainEditor: All UI components created successfully"));
    EXPECT_EQ (h.editor->getProject().getName(), "New Project");
    EXPECT_EQ (h.editor->getComponentID(), "MainEditor");
}

// With the sample library on, the editor opens its catalogue and the engine plays its
// preview player until the editor goes; with it off the engine has none.
TEST (MainEditorPluginStartup, TheSampleLibraryStartsWithItsFeatureAndHandsTheEngineItsPreview)
{
    for (const bool on : { true, false })
    {
        SCOPED_TRACE (on);
        // The switch is saved in the settings: made inside the harness's settings folder.
        EditorHarness h (false);
        ScopedFlag flag ("sample_library", on);
        h.create();
        auto& engine = h.editor->getSession().getAudioEngine();
        EXPECT_EQ (engine.getSamplePreviewPlayer() != nullptr, on);
        EXPECT_EQ (h.log.containsStartingWith ("[INFO] SampleLibraryManager"), on) << h.log.all();
        EXPECT_FALSE (h.log.all().contains ("wireSampleLibrary"));
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
    /** A scanner child that answers nothing after a pause, over three candidate bundles in
        the home folder's VST3 folder (one of the default scan folders). */
    void prepareQuietScan (EditorHarness& h)
    {
        const auto home = h.appData.getRoot();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (home.getChildFile (".vst3/Candidate" + juce::String (i) + ".vst3").createDirectory());
        auto child = home.getChildFile ("child.sh");
        ASSERT_TRUE (child.replaceWithText ("#!/bin/sh\nsleep 0.2\n", false, false, "\n"));
        ASSERT_TRUE (child.setExecutePermission (true));
        auto& manager = *h.editor->getPluginManager();
        manager.setScannerExecutable (child);
        manager.setIncludeRegistryPlugins (false);
        manager.setChildTimeoutForTesting (10000);
    }

    /** A project file with one track "Vox" holding the fake plug-ins named, in slots 0, 1, …,
        each with a state of its own ("state of <id>"). */
    juce::File writeProjectWithInserts (const juce::File& file, const juce::StringArray& ids)
    {
        model::Project project ("Inserts");
        auto* track = project.addTrack ("Vox", model::TrackType::audio);
        for (int i = 0; i < ids.size(); ++i)
        {
            const auto d = FakePluginFormat::describe (ids[i]);
            auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name,
                                                               d.pluginFormatName);
            const auto text = "state of " + ids[i];
            state->setState (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
            state->setSlotIndex (i);
            track->addPlugin (std::move (state));
        }
        EXPECT_TRUE (project.save (file));
        return file;
    }

    juce::String storedStateText (const juce::File& file, const juce::String& id)
    {
        model::Project project;
        if (! project.load (file))
            return {};
        const auto name = FakePluginFormat::describe (id).name;
        for (const auto& track : project.getTracks())
            for (const auto& state : track->getPlugins())
                if (state->getPluginName() == name)
                    return state->getState().toString();
        return {};
    }

    /** The editor in its window on the desktop, the window the dialogs open over until it closes. */
    struct MainWindow final : juce::DocumentWindow
    {
        explicit MainWindow (juce::Component& editor)
            : juce::DocumentWindow ("Kavro", juce::Colours::black, juce::DocumentWindow::allButtons, false)
        {
            setContentNonOwned (&editor, false);
            setBounds (120, 80, 1100, 760);
            addToDesktop();
            setVisible (true);
            ui::KavroLookAndFeel::setDialogAnchor (this);
        }

        ~MainWindow() override
        {
            clearContentComponent();
            ui::KavroLookAndFeel::setDialogAnchor (nullptr);
        }
    };

    /** A fake plug-in the catalogue knows, with the fake format registered in the editor's manager. */
    void makeKnown (plugins::PluginManager& manager, const juce::String& id)
    {
        manager.addPluginToKnownList (FakePluginFormat::describe (id));
    }
} // namespace

TEST (MainEditorPluginStartup, ARescanShowsTheScanWindowOverTheEditorWithProgressAndItsResult)
{
    EditorHarness h;
    prepareQuietScan (h);

    // The editor in its window on the desktop: the scan window opens over its middle.
    MainWindow main (*h.editor);

    h.editor->triggerPluginRescan();
    auto& windows = h.editor->getFeatures().pluginWindows();
    // The candidates are gathered off the message thread; the scan starts once they are in.
    ASSERT_TRUE (pumpUntil ([&] { return windows.getPluginScanWindow() != nullptr; })) << "the scan is shown as it starts";
    auto* window = windows.getPluginScanWindow();
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (h.editor->isEnabled());
    const auto area = ui::windowplacement::usableAreaFor (&main);
    EXPECT_TRUE (area.contains (window->getScreenBounds())) << window->getScreenBounds().toString();
    EXPECT_LE (window->getScreenBounds().getCentre().getDistanceFrom (main.getScreenBounds().getCentre()), 60)
        << window->getScreenBounds().toString() << " over " << main.getScreenBounds().toString();

    juce::StringArray statuses, candidates;
    ASSERT_TRUE (pumpUntil ([&]
    {
        statuses.addIfNotAlreadyThere (window->getStatusLabel().getText());
        candidates.addIfNotAlreadyThere (window->getCurrentPluginLabel().getText());
        return ! h.editor->getPluginManager()->isScanning();
    }, 60000));
    EXPECT_TRUE (statuses.contains ("Scanning plugin 1 of 3")) << statuses.joinIntoString ("|");
    EXPECT_TRUE (candidates.joinIntoString ("|").contains ("Candidate")) << candidates.joinIntoString ("|");

    // The result stays up, with its summary and "Close"; the editor takes input again.
    EXPECT_EQ (windows.getPluginScanWindow(), window);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getStatusLabel().getText(), "Scan Complete");
    EXPECT_EQ (window->getProgressText(), "100%");
    EXPECT_TRUE (window->getSummaryLabel().getText().startsWith ("Found ")) << window->getSummaryLabel().getText();
    EXPECT_TRUE (window->getCloseButton().isVisible());
    EXPECT_FALSE (window->getCancelButton().isVisible());
    EXPECT_TRUE (h.editor->isEnabled());
    EXPECT_TRUE (writePng (window->createComponentSnapshot (window->getLocalBounds()),
                           shotsFolderFrom ("KAVRO_EDITOR_SHOTS", "kavro-editor-shots").getChildFile ("scan-window-finished.png")));

    window->getCloseButton().triggerClick();
    pumpFor (20);
    EXPECT_FALSE (window->isVisible());

    // The next scan gets a window of its own, shown running (the closed one only hid).
    h.editor->triggerPluginRescan();
    EXPECT_TRUE (pumpUntil ([&]
    {
        const auto* next = windows.getPluginScanWindow();
        return next != nullptr && next->isVisible() && ! next->isScanFinished();
    }));
    h.editor->getPluginManager()->stopScanning();
}

TEST (MainEditorPluginStartup, ARescanAskedForDuringAScanShowsItsNoticeAboveTheScanWindow)
{
    // The scan window is always on top while it scans, and so is a notice then: raised after
    // the notice, the scan window hid it while it held the keyboard.
    EditorHarness h;
    prepareQuietScan (h);
    // Each candidate's child takes its time: the scan runs all through.
    const auto child = h.appData.getRoot().getChildFile ("child.sh");
    ASSERT_TRUE (child.replaceWithText ("#!/bin/sh\nsleep 5\n", false, false, "\n"));
    ASSERT_TRUE (child.setExecutePermission (true));
    MainWindow main (*h.editor);

    h.editor->triggerPluginRescan();
    auto& windows = h.editor->getFeatures().pluginWindows();
    ASSERT_TRUE (pumpUntil ([&] { return windows.getPluginScanWindow() != nullptr && windows.getPluginScanWindow()->isVisible(); }));
    auto* scanWindow = windows.getPluginScanWindow();
    pumpFor (200); // its start's own raise, a turn later
    ASSERT_TRUE (h.editor->getPluginManager()->isScanning());

    h.editor->triggerPluginRescan();
    juce::Component::SafePointer<juce::AlertWindow> notice;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)); box != nullptr && box->getName() == "Plugin scan")
            notice = box;
    ASSERT_NE (notice, nullptr);
    pumpFor (300); // the turns after, and the notice's own bid for the keyboard
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (notice->isShowing());
    EXPECT_TRUE (scanWindow->isShowing());
    ASSERT_TRUE (h.editor->getPluginManager()->isScanning());
    EXPECT_EQ (isStackedAbove (*notice, *scanWindow), std::optional<bool> (true)) << "the scan window hides the notice";

    notice->exitModalState (0);
    h.editor->getPluginManager()->stopScanning();
    pumpFor (50);
}

TEST (MainEditorPluginStartup, AQuestionThatOpensAsTheScanStartsKeepsTheKeyboard)
{
    // At a first start "What's New" opens while the scan starts. The scan window shows once the
    // folders are listed, which on a busy machine may be after the question has opened, and is
    // brought to the front once more after the turn that showed it, which may be too: neither
    // takes the keyboard from the question.
    for (const bool questionFirst : { false, true })
    {
        SCOPED_TRACE (questionFirst ? "the question opens before the scan window shows" : "the question opens after");
        // The display is shared with other tests' windows: when one of them took the keyboard
        // meanwhile, the case is set up anew.
        int takenByAnotherProgram = 0;
        for (bool judged = false; ! judged;)
        {
            EditorHarness h;
            juce::DocumentWindow main ("Kavro", juce::Colours::black, juce::DocumentWindow::allButtons, false);
            main.setContentNonOwned (h.editor.get(), false);
            main.setBounds (120, 80, 1100, 760);
            main.addToDesktop();
            main.setVisible (true);

            struct Question final : juce::Component
            {
                Question() { setWantsKeyboardFocus (true); }
            } question;
            const auto ask = [&question]
            {
                question.setBounds (300, 200, 400, 300);
                question.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
                question.setVisible (true);
                question.enterModalState (true);
                question.grabKeyboardFocus();
                return question.hasKeyboardFocus (true);
            };
            const auto giveUp = [&] { return ++takenByAnotherProgram >= 20; };
            const auto end = [&]
            {
                question.exitModalState (0);
                h.editor->pluginScanFinished();
                main.clearContentComponent();
            };

            if (questionFirst)
            {
                ask();
                ASSERT_TRUE (pumpUntilTheDisplaysEventsAreHandled (*question.getPeer())); // it has heard it has the keyboard
                if (! question.hasKeyboardFocus (true) && ! keyboardIsWithThisProgram() && ! giveUp())
                {
                    question.exitModalState (0);
                    continue;
                }
                ASSERT_TRUE (question.hasKeyboardFocus (true));
            }
            h.editor->pluginScanStarted();
            auto* scanWindow = h.editor->getFeatures().pluginWindows().getPluginScanWindow();
            ASSERT_NE (scanWindow, nullptr);
            if (! questionFirst)
            {
                if (! ask() && ! keyboardIsWithThisProgram() && ! giveUp())
                {
                    end();
                    continue;
                }
                ASSERT_TRUE (question.hasKeyboardFocus (true));
            }

            // The raise after this turn, then what the display said of the keyboard meanwhile.
            pumpPostedMessages();
            ASSERT_TRUE (pumpUntilTheDisplaysEventsAreHandled (*question.getPeer()));
            EXPECT_TRUE (scanWindow->isVisible());
            const bool kept = question.hasKeyboardFocus (true);
            if (! kept && ! keyboardIsWithThisProgram() && ! giveUp())
            {
                end();
                continue;
            }
            judged = true;
            EXPECT_TRUE (kept) << "the scan window took the keyboard from the question ("
                               << takenByAnotherProgram << " earlier tries lost it to another program)";
            end();
        }
    }
}

TEST (MainEditorPluginStartup, AProjectsMissingPluginIsNamedOnceKeepsItsStateAndComesBackWithARescan)
{
    EditorHarness h;
    auto script = std::make_shared<ScriptedDialogs::Script>();
    h.editor->setDialogs (std::make_unique<ScriptedDialogs> (script));
    auto& manager = *h.editor->getPluginManager();
    manager.addExtraFormat (std::make_unique<FakePluginFormat>());
    makeKnown (manager, "gain:0.5");

    const auto file = writeProjectWithInserts (h.appData.getRoot().getChildFile ("Inserts.kdaw"), { "gain:0.5", "gain:0.25" });
    h.editor->getFeatures().documents().performOpenFile (file, false);

    // One notice names the plug-in that is gone, and only that one.
    const auto missingName = FakePluginFormat::describe ("gain:0.25").name;
    int notices = 0;
    for (const auto& n : script->notices)
        notices += n.title == "Missing plugins" ? 1 : 0;
    ASSERT_EQ (notices, 1);
    const auto* notice = script->lastNotice();
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (notice->message.contains ("\"" + missingName + "\" on track \"Vox\"")) << notice->message;
    EXPECT_FALSE (notice->message.contains ("\"" + FakePluginFormat::describe ("gain:0.5").name + "\"")) << notice->message;

    // Its slot shows it as missing; the slot of the plug-in that runs does not.
    auto* track = h.editor->getProject().getTrackByIndex (0);
    ASSERT_NE (track, nullptr);
    auto processors = h.editor->getAudioEngine().getProcessors();
    ASSERT_EQ (processors.size(), 1u);
    ui::ChannelStripComponent strip (*track, processors[0], &manager, track->getId());
    EXPECT_EQ (strip.getMissingPluginName (0), "");
    EXPECT_EQ (strip.getMissingPluginName (1), missingName);
    EXPECT_EQ (processors[0]->getPluginChain().getPluginHost (1), nullptr);

    // Saving keeps its state.
    ASSERT_TRUE (h.editor->getSession().getDocuments().save());
    EXPECT_EQ (storedStateText (file, "gain:0.25"), "state of gain:0.25");

    // Installed again and found by a rescan: it runs without reopening the project.
    makeKnown (manager, "gain:0.25");
    h.editor->pluginScanStarted();
    h.editor->pluginScanFinished();
    processors = h.editor->getAudioEngine().getProcessors();
    ASSERT_EQ (processors.size(), 1u);
    auto* back = processors[0]->getPluginChain().getPluginHost (1);
    ASSERT_NE (back, nullptr);
    EXPECT_TRUE (back->isLoaded());
    EXPECT_EQ (back->getPluginName(), missingName);
    EXPECT_EQ (strip.getMissingPluginName (1), "");
    EXPECT_FALSE (track->getPlugin (1)->isPluginMissing());
}

TEST (MainEditorPluginStartup, APluginThatCrashedTheProgramIsNamedAtTheNextStartAndItsProjectOpensWithoutIt)
{
    for (const int answer : { 0, 1 }) // "Keep It Out", "Load It Again"
    {
        SCOPED_TRACE (answer == 0 ? "kept out" : "loaded again");
        EditorHarness h (false);
        const auto deadly = FakePluginFormat::describe ("gain:0.75");
        const auto file = writeProjectWithInserts (h.appData.getRoot().getChildFile ("Crashy.kdaw"), { "gain:0.75" });

        // What the crash layer leaves when the plug-in takes the program down in its audio call.
        ASSERT_TRUE (plugins::PluginLoadMarker::getMarkerFolder().createDirectory());
        ASSERT_TRUE (plugins::PluginLoadMarker::getMarkerFolder().getChildFile ("crashed-4242.marker")
                         .replaceWithText (plugins::PluginLoadMarker::makeMarkerText (deadly.fileOrIdentifier, deadly.name, "processing")));

        h.create();
        auto script = std::make_shared<ScriptedDialogs::Script>();
        script->answersByTitle["Plugin crash"] = { answer };
        h.editor->setDialogs (std::make_unique<ScriptedDialogs> (script));
        auto& manager = *h.editor->getPluginManager();
        manager.addExtraFormat (std::make_unique<FakePluginFormat>());
        makeKnown (manager, "gain:0.75");

        // The project opens, without the plug-in, and the notice says why.
        h.editor->getFeatures().documents().performOpenFile (file, false);
        const auto* notice = script->lastNotice();
        ASSERT_NE (notice, nullptr);
        EXPECT_EQ (notice->title, "Missing plugins");
        EXPECT_TRUE (notice->message.contains ("\"" + deadly.name + "\" on track \"Vox\" (blacklisted")) << notice->message;
        auto processors = h.editor->getAudioEngine().getProcessors();
        ASSERT_EQ (processors.size(), 1u);
        EXPECT_EQ (processors[0]->getPluginChain().getPluginHost (0), nullptr);
        ASSERT_TRUE (h.editor->getSession().getDocuments().save());
        EXPECT_EQ (storedStateText (file, "gain:0.75"), "state of gain:0.75");

        // The start-up question names it once; the answer decides whether it runs again.
        ASSERT_TRUE (pumpUntil ([&] { return script->count ("Plugin crash") > 0; }));
        pumpFor (20);
        EXPECT_EQ (script->count ("Plugin crash"), 1);
        EXPECT_TRUE (script->questions.back().message.contains ("\"" + deadly.name + "\" was processing audio"))
            << script->questions.back().message;

        processors = h.editor->getAudioEngine().getProcessors();
        ASSERT_EQ (processors.size(), 1u);
        const auto* host = processors[0]->getPluginChain().getPluginHost (0);
        EXPECT_EQ (manager.isBlacklisted (deadly), answer == 0);
        EXPECT_EQ (host != nullptr && host->isLoaded(), answer == 1);
    }
}
TEST (MainEditorPluginStartup, ALargeSongsMissingPluginIsToldOnceItIsMadeAndAfterADialogOpenedMeanwhile)
{
    EditorHarness h;
    auto script = std::make_shared<ScriptedDialogs::Script>();
    h.editor->setDialogs (std::make_unique<ScriptedDialogs> (script));
    auto& manager = *h.editor->getPluginManager();
    manager.addExtraFormat (std::make_unique<FakePluginFormat>());
    makeKnown (manager, "gain:0.5");

    // Six tracks, so that their plug-ins are made a few a turn; the fourth's second insert is gone.
    const auto file = h.appData.getRoot().getChildFile ("Large.kdaw");
    {
        model::Project project ("Large");
        for (int t = 0; t < 6; ++t)
        {
            auto* track = project.addTrack ("Track " + juce::String (t + 1), model::TrackType::audio);
            for (const auto& id : t == 3 ? juce::StringArray { "gain:0.5", "gain:0.25" } : juce::StringArray { "gain:0.5" })
            {
                const auto d = FakePluginFormat::describe (id);
                auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name,
                                                                   d.pluginFormatName);
                state->setSlotIndex (track->getNumPlugins());
                track->addPlugin (std::move (state));
            }
        }
        ASSERT_TRUE (project.save (file));
    }
    const auto missingNotices = [&]
    {
        int n = 0;
        for (const auto& notice : script->notices)
            n += notice.title == "Missing plugins" ? 1 : 0;
        return n;
    };

    auto& engine = h.editor->getAudioEngine();
    h.editor->getFeatures().documents().performOpenFile (file, false);
    ASSERT_TRUE (engine.isBuildingInSteps());
    EXPECT_EQ (missingNotices(), 0) << "which plug-ins did not load is known once they are made";

    // A dialog opened while they are made keeps the front until it is closed.
    juce::Component dialog;
    dialog.setSize (200, 100);
    dialog.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    dialog.setVisible (true);
    dialog.enterModalState (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! engine.isBuildingInSteps(); }));
    pumpFor (100);
    EXPECT_EQ (missingNotices(), 0) << "told under the dialog";

    dialog.exitModalState (0);
    ASSERT_TRUE (pumpUntil ([&] { return missingNotices() > 0; }));
    pumpFor (50);
    EXPECT_EQ (missingNotices(), 1);
    const auto* notice = script->lastNotice();
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (notice->message.contains ("\"" + FakePluginFormat::describe ("gain:0.25").name + "\" on track \"Track 4\""))
        << notice->message;

    // Made while a dialog stands, and another song put in its place before it closes (a file
    // chosen in it): what the first one missed is not told over the second.
    h.editor->getFeatures().documents().performOpenFile (file, false);
    ASSERT_TRUE (engine.isBuildingInSteps());
    dialog.enterModalState (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! engine.isBuildingInSteps(); }));
    pumpFor (100);
    ASSERT_TRUE (h.editor->getSession().getDocuments().newProject());
    dialog.exitModalState (0);
    pumpFor (800);
    EXPECT_EQ (missingNotices(), 1) << "the song gone was told of";

    // Made in the moment after a dialog was closed, before what its close goes on to do has run:
    // another song put in place by it is not told of the first, and a progress window it opens
    // keeps the front until it closes.
    for (const bool replaces : { true, false })
    {
        SCOPED_TRACE (replaces ? "the dialog's close puts another song in place" : "the dialog's close opens a progress window");
        const auto before = missingNotices();
        juce::Component progress;
        progress.setSize (200, 60);
        h.editor->getFeatures().documents().performOpenFile (file, false);
        ASSERT_TRUE (engine.isBuildingInSteps());
        dialog.enterModalState (false, juce::ModalCallbackFunction::create ([&] (int)
        {
            if (replaces)
            {
                EXPECT_TRUE (h.editor->getSession().getDocuments().newProject());
                return;
            }
            progress.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            progress.setVisible (true);
            progress.enterModalState (false);
        }));
        ASSERT_TRUE (engine.isBuildingInSteps());
        engine.finishBuildInSteps(); // the song is whole, told on the next turn...
        dialog.exitModalState (0);   // ...which comes before the close's own
        pumpFor (600);
        EXPECT_EQ (missingNotices(), before) << "told before what the dialog's close did";
        if (replaces)
            continue;
        progress.exitModalState (0);
        ASSERT_TRUE (pumpUntil ([&] { return missingNotices() > before; }));
        pumpFor (50);
        EXPECT_EQ (missingNotices(), before + 1);
    }
}
} // namespace kavrodaw::test
