#include "PluginTestSupport.h"

#include "model/AtomicFileWriter.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLoadMarker.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <future>
#include <sys/stat.h>

namespace kavrodaw::test
{
using plugins::PluginCategory;
using plugins::PluginDescription;
using plugins::PluginManager;

namespace
{
PluginDescription vst3At (const juce::File& bundle, const juce::String& name)
{
    PluginDescription d;
    d.name = name;
    d.fileOrIdentifier = bundle.getFullPathName();
    d.pluginFormatName = "VST3";
    d.manufacturerName = "Maker";
    d.category = "Fx";
    d.numInputChannels = 1;
    d.numOutputChannels = 2;
    d.uniqueId = 42;
    d.isInstrument = true;
    d.categoryEnum = PluginCategory::Limiter;
    return d;
}
} // namespace

TEST (CatalogueFiles, TheCacheRoundTripsEntriesAndMetadata)
{
    PluginTestContext ctx;
    const auto folder = ctx.appData.getRoot().getChildFile ("vst3");
    const auto bundle = folder.getChildFile ("Thing.vst3");
    ASSERT_TRUE (bundle.createDirectory());

    ctx.manager->addManualPlugin (vst3At (bundle, "Thing"));
    ctx.manager->savePluginCache();

    PluginManager reopened;
    ASSERT_TRUE (reopened.loadPluginCache());
    const auto all = reopened.getAllPlugins();
    ASSERT_EQ (all.size(), 9);
    const auto& thing = all.getReference (8);
    EXPECT_EQ (thing.name, "Thing");
    EXPECT_EQ (thing.numInputChannels, 1);
    EXPECT_TRUE (thing.isInstrument);
    EXPECT_EQ (thing.categoryEnum, PluginCategory::Limiter) << "a stored category is kept, not recomputed";

    auto xml = juce::parseXML (PluginManager::getPluginCacheFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PluginCache"));
    EXPECT_NE (xml->getChildByName ("Metadata"), nullptr);
}

TEST (CatalogueFiles, DamagedOrEmptyCachesLoadAsNoCacheWithTheStockPluginsKept)
{
    struct Case { const char* label; const char* text; bool expected; const char* log; };
    const Case cases[] = {
        { "no plugins", "<PluginCache><Plugins/></PluginCache>", false, "Cache contains 0 plugins, considering cache invalid" },
        { "wrong root", "<Other/>", false, "Invalid plugin cache file" },
        { "not xml", "garbage", false, "Invalid plugin cache file" },
        { "defaults", "<PluginCache><Plugins><Plugin name=\"N\" fileOrIdentifier=\"/x/N.vst3\"/><Plugin fileOrIdentifier=\"/x/M.vst3\"/>"
                      "</Plugins></PluginCache>", true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginTestContext ctx;
        ASSERT_TRUE (PluginManager::getPluginCacheFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (PluginManager::getPluginCacheFile().replaceWithText (c.text));

        EXPECT_EQ (ctx.manager->loadPluginCache(), c.expected);

        if (juce::String (c.log).isNotEmpty())
        {
            EXPECT_TRUE (ctx.log.contains (c.log));
        }

        const auto all = ctx.manager->getAllPlugins();
        EXPECT_EQ (all.size(), c.expected ? 9 : 8);

        if (c.expected)
        {
            const auto& n = all.getReference (0);
            EXPECT_EQ (n.name, "N") << "a Plugin without a name is dropped";
            EXPECT_EQ (n.numInputChannels, 2);
            EXPECT_EQ (n.numOutputChannels, 2);
            EXPECT_EQ (n.categoryEnum, PluginCategory::EQ);
        }
    }
}

TEST (CatalogueFiles, PruningRemovesOnlyBundlesGoneFromFoldersThatExist)
{
    PluginTestContext ctx;
    const auto folder = ctx.appData.getRoot().getChildFile ("vst3");
    ASSERT_TRUE (folder.createDirectory());
    const auto kept = folder.getChildFile ("Kept.vst3");
    ASSERT_TRUE (kept.createDirectory());

    auto& m = *ctx.manager;
    m.addManualPlugin (vst3At (kept, "Kept"));
    m.addManualPlugin (vst3At (folder.getChildFile ("Gone.vst3"), "Gone"));
    m.addManualPlugin (vst3At (ctx.appData.getRoot().getChildFile ("unmounted/Disk.vst3"), "OnMissingDisk"));
    auto lv2 = vst3At ({}, "Lv2Thing");
    lv2.fileOrIdentifier = "http://example.org/plugins/thing";
    lv2.pluginFormatName = "LV2";
    m.addManualPlugin (lv2);

    EXPECT_EQ (m.pruneStalePluginsFromCache(), 1);
    EXPECT_TRUE (ctx.log.contains ("Pruning stale cached plugin (file removed): Gone"));
    EXPECT_FALSE (m.findPlugin ("Gone", "").has_value());
    EXPECT_TRUE (m.findPlugin ("OnMissingDisk", "").has_value());
    EXPECT_TRUE (m.findPlugin ("Lv2Thing", "").has_value());
    EXPECT_TRUE (m.findPlugin ("Kavro Delay", "").has_value());
    EXPECT_TRUE (PluginManager::getPluginCacheFile().existsAsFile());
}

TEST (CatalogueFiles, BlacklistAndUserSettingsSurviveARestart)
{
    PluginTestContext ctx;
    auto& m = *ctx.manager;
    m.blacklistPlugin ("/plugins/Crashy.vst3", "testing");
    m.blacklistPlugin ("/plugins/Crashy.vst3", "again");
    m.addProblematicSkipPattern ("  Example.vst3 ");
    m.addProblematicSkipPattern ("Example.vst3");
    m.setAutoSkipProblematicEnabled (true);
    m.setPluginUserDisabled (*m.findPlugin ("ZOVad", ""), true);

    const auto json = PluginManager::getUserPluginSettingsFile().loadFileAsString();
    EXPECT_TRUE (json.startsWith ("{\"disabled\": [") || json.startsWith ("{\"disabled\":[")) << json;
    EXPECT_FALSE (json.containsChar ('\n'));

    // Nothing but the finished files is left in the folder: writes go through a
    // temporary file that is renamed into place.
    const auto leftovers = PluginManager::getBlacklistFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*temp*");
    EXPECT_TRUE (leftovers.isEmpty());

    PluginManager reopened;
    const auto blacklist = reopened.getBlacklistedPlugins();
    ASSERT_EQ (blacklist.size(), 1);
    EXPECT_EQ (blacklist.getReference (0).name, "Crashy");
    EXPECT_TRUE (blacklist.getReference (0).blacklisted);
    EXPECT_EQ (reopened.getProblematicSkipPatterns(), juce::StringArray ("Example.vst3"));
    EXPECT_TRUE (reopened.isAutoSkipProblematicEnabled());
    EXPECT_EQ (reopened.getAllPlugins().size(), 7);

    struct Case { const char* fileName; bool skipped; };
    const Case cases[] = { { "example.VST3", true }, { "Example.vst3.bak", false }, { "MyExample.vst3", false } };

    for (const auto& c : cases)
        EXPECT_EQ (reopened.shouldSkipProblematicPluginFile (c.fileName), c.skipped) << c.fileName;

    reopened.setAutoSkipProblematicEnabled (false);
    EXPECT_FALSE (reopened.shouldSkipProblematicPluginFile ("Example.vst3"));

    reopened.removeFromBlacklist (blacklist.getReference (0));
    EXPECT_TRUE (reopened.getBlacklistedPlugins().isEmpty());
}

TEST (CatalogueFiles, ABrokenBlacklistOrSettingsFileLeavesTheDefaults)
{
    TempAppData appData;
    LogCapture log;
    ASSERT_TRUE (PluginManager::getBlacklistFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (PluginManager::getBlacklistFile().replaceWithText ("<Blacklist><Plugin name="));
    ASSERT_TRUE (PluginManager::getUserPluginSettingsFile().replaceWithText ("{ not json"));

    PluginManager m;
    EXPECT_TRUE (m.getBlacklistedPlugins().isEmpty());
    EXPECT_TRUE (log.contains ("No plugin blacklist found or failed to load"));
    EXPECT_TRUE (log.contains ("Failed to parse plugin_user_settings.json"));
    EXPECT_FALSE (m.isAutoSkipProblematicEnabled());
}

TEST (CatalogueFiles, APluginThatCrashedTheProgramWhileLoadingIsBlacklistedAtTheNextStart)
{
    TempAppData appData;
    LogCapture log;

    {
        // A load in progress when the process dies leaves its marker behind.
        // Built in static storage and never destroyed, as if the process had ended inside the load.
        alignas (plugins::PluginLoadMarker::Scope) static unsigned char storage[sizeof (plugins::PluginLoadMarker::Scope)];
        new (storage) plugins::PluginLoadMarker::Scope ("/plugins/Deadly.vst3", "Deadly");
    }

    {
        PluginManager afterCrash;
        EXPECT_TRUE (afterCrash.isBlacklisted (plugins::PluginDescription ([] {
            juce::PluginDescription d;
            d.fileOrIdentifier = "/plugins/Deadly.vst3";
            return d;
        }())));
        EXPECT_TRUE (log.contains ("Blacklisting plugin: /plugins/Deadly.vst3 (Reason: Crashed the program while loading)"));
    }

    EXPECT_TRUE (plugins::PluginLoadMarker::getMarkerFolder().findChildFiles (juce::File::findFiles, false).isEmpty());

    {
        const plugins::PluginLoadMarker::Scope finished ("/plugins/Fine.vst3", "Fine");
    }

    PluginManager cleanStart;
    EXPECT_EQ (cleanStart.getBlacklistedPlugins().size(), 1) << "a load that finished leaves no marker";
}

TEST (CatalogueFiles, APluginThatCrashesTheProgramInAnyCallIsNamedAndBlacklistedAtTheNextStart)
{
    struct Case
    {
        const char* label;
        FakeBehaviour behaviour;
        const char* activity;
        const char* reason;
    };
    const Case cases[] {
        { "processing", { .crashOnProcess = true }, "processing", "Crashed the program while processing audio" },
        { "editor", { .editorCrashes = true }, "editor", "Crashed the program while showing its editor" },
        { "saving", { .crashOnGetState = true }, "saving", "Crashed the program while saving its settings" },
        { "restoring", { .crashOnSetState = true }, "restoring", "Crashed the program while restoring its settings" },
        { "program", { .crashOnProgram = true }, "program", "Crashed the program while changing its program" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginTestContext ctx;
        const auto id = juce::String ("crash:") + c.label;
        FakePluginFormat::setBehaviour (id, c.behaviour);
        const auto description = FakePluginFormat::describe (id);
        ctx.manager->addPluginToKnownList (description);

        // A copy of this process loads the plug-in and gives it a block, asks for its editor,
        // reads its state and, as it plays, writes one and chooses a program: the fault ends
        // that process, and the crash layer names the plug-in on its way out.
        const auto diedOfTheFault = [] (int status)
        {
            return WIFSIGNALED (status) || (WIFEXITED (status) && WEXITSTATUS (status) == 1); // 1: a sanitizer's report
        };
        EXPECT_EXIT (
            {
                plugins::PluginHost host;
                if (! host.loadPlugin (*ctx.manager, description, 48000.0, 256))
                    std::_Exit (3);
                juce::AudioBuffer<float> buffer (2, 256);
                juce::MidiBuffer midi;
                host.processBlock (buffer, midi);
                (void) host.createEditor();
                const auto state = host.getState();
                host.setState (state);
                host.selectProgram (0);
                std::_Exit (0);
            },
            diedOfTheFault, "");
        FakePluginFormat::clearBehaviours();

        PluginManager nextStart;
        ASSERT_EQ (nextStart.getPluginsThatCrashedLastRun().size(), 1);
        const auto& entry = nextStart.getPluginsThatCrashedLastRun().getReference (0);
        EXPECT_EQ (entry.fileOrIdentifier, description.fileOrIdentifier);
        EXPECT_EQ (entry.name, description.name);
        EXPECT_EQ (entry.activity, c.activity);
        EXPECT_TRUE (nextStart.isBlacklisted (description));
        EXPECT_TRUE (ctx.log.contains ("(Reason: " + juce::String (c.reason) + ")")) << ctx.log.lines.joinIntoString ("\n");
        EXPECT_TRUE (plugins::PluginLoadMarker::getMarkerFolder().findChildFiles (juce::File::findFiles, false, "*.marker").isEmpty());

        // Asked for again, it leaves the blacklist; the start after that names nothing.
        nextStart.allowPluginAgain (description.fileOrIdentifier);
        EXPECT_FALSE (nextStart.isBlacklisted (description));
        PluginManager thirdStart;
        EXPECT_TRUE (thirdStart.getPluginsThatCrashedLastRun().isEmpty());
        EXPECT_FALSE (thirdStart.isBlacklisted (description));
    }
}

TEST (CatalogueFiles, StockPluginsGetNoMarkerAndALoadBatchSharesOne)
{
    TempAppData appData;
    LogCapture log;
    const auto markers = [] { return plugins::PluginLoadMarker::getMarkerFolder().findChildFiles (juce::File::findFiles, false, "*.marker"); };

    {
        const plugins::PluginLoadMarker::Scope stock ("kavro.stock.eq", "EQ", "KavroInternal");
        EXPECT_TRUE (markers().isEmpty()) << "our own code needs no crash marker";
    }

    {
        const plugins::PluginLoadMarker::Batch batch;
        EXPECT_TRUE (markers().isEmpty()) << "a batch of stock plug-ins costs nothing";
        juce::Array<juce::File> seen;
        for (int i = 0; i < 8; ++i)
        {
            const plugins::PluginLoadMarker::Scope hosted ("/plugins/P" + juce::String (i) + ".vst3", "P" + juce::String (i), "VST3");
            const auto now = markers();
            ASSERT_EQ (now.size(), 1);
            EXPECT_TRUE (now[0].loadFileAsString().startsWith ("/plugins/P" + juce::String (i) + ".vst3\n")) << now[0].loadFileAsString();
            seen.addIfNotAlreadyThere (now[0]);
            const plugins::PluginLoadMarker::Scope stock ("kavro.stock.eq", "EQ", "KavroInternal");
        }
        EXPECT_EQ (seen.size(), 1) << "one marker file for the whole batch";
        ASSERT_EQ (markers().size(), 1);
        EXPECT_TRUE (markers()[0].loadFileAsString().trim().isEmpty()) << "between loads it names nobody";

        // Written over in place: a shorter name after a longer one leaves nothing of it behind.
        {
            const plugins::PluginLoadMarker::Scope longer ("/plugins/a/much/longer/path/Long.vst3", "A Long Plug-in Name", "VST3");
        }
        {
            const plugins::PluginLoadMarker::Scope shorter ("/p/S.vst3", "S", "VST3");
            auto lines = juce::StringArray::fromLines (markers()[0].loadFileAsString());
            lines.trim();
            lines.removeEmptyStrings();
            EXPECT_EQ (lines, juce::StringArray ({ "/p/S.vst3", "S", plugins::PluginLoadMarker::loadingActivity }));
        }
        EXPECT_TRUE (markers()[0].loadFileAsString().trim().isEmpty());
    }
    EXPECT_TRUE (markers().isEmpty());

    // A process that dies inside a batch's third load: that plug-in, and only it, is blamed at the next start.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        const plugins::PluginLoadMarker::Batch batch;
        {
            const plugins::PluginLoadMarker::Scope first ("/plugins/Fine1.vst3", "Fine1", "VST3");
        }
        {
            const plugins::PluginLoadMarker::Scope second ("/plugins/Fine2.vst3", "Fine2", "LV2");
        }
        const plugins::PluginLoadMarker::Scope third ("/plugins/Crashy.vst3", "Crashy", "VST3");
        ::_exit (0); // no destructor runs, as in a crash
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    const auto entries = plugins::PluginLoadMarker::takeSurvivingMarkers();
    ASSERT_EQ (entries.size(), 1);
    EXPECT_EQ (entries[0].fileOrIdentifier, "/plugins/Crashy.vst3");
    EXPECT_EQ (entries[0].name, "Crashy");
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
struct HostilePluginFile
{
    const char* label;
    juce::File file;
    std::function<void (const juce::File&)> make;
};

void writeText (const juce::File& f, const juce::String& text) { f.replaceWithText (text); }
} // namespace

TEST (CatalogueFiles, HostileListFilesNeverCrashOrHangAndAreKeptAside)
{
    const auto deepXml = [] (const juce::String& root)
    {
        return "<" + root + ">" + juce::String::repeatedString ("<Plugin>", 200000);
    };

    const std::vector<HostilePluginFile> cases {
        { "blacklist with an empty instruction",   PluginManager::getBlacklistFile(),          [] (const juce::File& f) { writeText (f, "<x><?\?>text"); } },
        { "blacklist nested deeply",               PluginManager::getBlacklistFile(),          [&] (const juce::File& f) { writeText (f, deepXml ("Blacklist")); } },
        { "blacklist as a FIFO",                   PluginManager::getBlacklistFile(),          [] (const juce::File& f) { ::mkfifo (f.getFullPathName().toRawUTF8(), 0600); } },
        { "cache with an empty instruction",       PluginManager::getPluginCacheFile(),        [] (const juce::File& f) { writeText (f, "<PluginCache><?\?>x"); } },
        { "cache nested deeply",                   PluginManager::getPluginCacheFile(),        [&] (const juce::File& f) { writeText (f, deepXml ("PluginCache")); } },
        { "cache linked to /dev/zero",             PluginManager::getPluginCacheFile(),        [] (const juce::File& f) { juce::File ("/dev/zero").createSymbolicLink (f, true); } },
        { "user settings nested deeply",           PluginManager::getUserPluginSettingsFile(), [] (const juce::File& f) { writeText (f, juce::String::repeatedString ("[", 300000)); } },
        { "user settings as an array",             PluginManager::getUserPluginSettingsFile(), [] (const juce::File& f) { writeText (f, "[\"disabled\"]"); } },
        { "user settings linked to /dev/zero",     PluginManager::getUserPluginSettingsFile(), [] (const juce::File& f) { juce::File ("/dev/zero").createSymbolicLink (f, true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        TempAppData appData;
        LogCapture log;
        const auto file = appData.getKavroFolder().getChildFile (c.file.getFileName());
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        c.make (file);

        // The constructor reads the blacklist and the user settings; the cache is read on request.
        auto done = std::async (std::launch::async, []
        {
            PluginManager m;
            const bool cacheLoaded = m.loadPluginCache();
            return std::make_pair (cacheLoaded, m.getBlacklistedPlugins().size());
        });
        ASSERT_TRUE (pumpUntil ([&] { return done.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 30000))
            << "reading the plug-in files blocked";
        pumpFor (50);
        const auto [cacheLoaded, blacklisted] = done.get();
        EXPECT_FALSE (cacheLoaded);
        EXPECT_EQ (blacklisted, 0);

        const auto base = c.file.getFileNameWithoutExtension();
        const auto aside = appData.getKavroFolder().findChildFiles (juce::File::findFiles | juce::File::findDirectories, false,
                                                                    base + ".corrupt-*");
        ASSERT_EQ (aside.size(), 1) << log.lines.joinIntoString ("\n");
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains (c.file.getFileName() + " could not be read")) << log.lines.joinIntoString ("\n");

        // The next write starts a good file and leaves the kept one alone.
        PluginManager m;
        m.blacklistPlugin ("/plugins/Crashy.vst3", "testing");
        m.setAutoSkipProblematicEnabled (true);
        EXPECT_EQ (PluginManager().getBlacklistedPlugins().size(), 1);
        EXPECT_TRUE (PluginManager().isAutoSkipProblematicEnabled());
        EXPECT_EQ (appData.getKavroFolder().findChildFiles (juce::File::findFiles | juce::File::findDirectories, false,
                                                            base + ".corrupt-*").size(), 1);
    }
}

TEST (CatalogueFiles, AFullDiskKeepsTheBlacklistAndUserSettingsAndSaysSo)
{
    PluginTestContext ctx;
    auto& m = *ctx.manager;
    m.blacklistPlugin ("/plugins/Crashy.vst3", "testing");
    m.addProblematicSkipPattern ("Example.vst3");
    const auto blacklistBefore = PluginManager::getBlacklistFile().loadFileAsString();
    const auto settingsBefore = PluginManager::getUserPluginSettingsFile().loadFileAsString();

    model::AtomicFileWriter::setByteLimitForTesting (16);
    m.blacklistPlugin ("/plugins/Other.vst3", "testing");
    m.addProblematicSkipPattern ("More.vst3");
    const bool saved = m.saveUserPluginSettings();
    model::AtomicFileWriter::setByteLimitForTesting (-1);

    EXPECT_FALSE (saved);
    EXPECT_EQ (PluginManager::getBlacklistFile().loadFileAsString(), blacklistBefore);
    EXPECT_EQ (PluginManager::getUserPluginSettingsFile().loadFileAsString(), settingsBefore);
    EXPECT_TRUE (ctx.log.contains ("[ERROR] Could not write plugin_blacklist.xml, the previous file is unchanged: "))
        << ctx.log.lines.joinIntoString ("\n");
    EXPECT_TRUE (ctx.log.contains ("[ERROR] Could not write the plugin blacklist file: " + PluginManager::getBlacklistFile().getFullPathName()));
    EXPECT_TRUE (ctx.log.contains ("[ERROR] Could not write plugin_user_settings.json, the previous file is unchanged: "));
    EXPECT_EQ (PluginManager::getBlacklistFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*tmp*"), 0);
}
} // namespace kavrodaw::test
