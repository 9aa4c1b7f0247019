#include "EditorTestSupport.h"

#include "app/FeatureFlags.h"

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
