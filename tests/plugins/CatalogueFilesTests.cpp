#include "PluginTestSupport.h"

#include "plugins/PluginLoadMarker.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
using model::PluginCategory;
using model::PluginDescription;
using model::PluginManager;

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
        alignas (model::PluginLoadMarker::Scope) static unsigned char storage[sizeof (model::PluginLoadMarker::Scope)];
        new (storage) model::PluginLoadMarker::Scope ("/plugins/Deadly.vst3", "Deadly");
    }

    {
        PluginManager afterCrash;
        EXPECT_TRUE (afterCrash.isBlacklisted (model::PluginDescription ([] {
            juce::PluginDescription d;
            d.fileOrIdentifier = "/plugins/Deadly.vst3";
            return d;
        }())));
        EXPECT_TRUE (log.contains ("Blacklisting plugin: /plugins/Deadly.vst3 (Reason: Crashed the program while loading)"));
    }

    EXPECT_TRUE (model::PluginLoadMarker::getMarkerFolder().findChildFiles (juce::File::findFiles, false).isEmpty());

    {
        const model::PluginLoadMarker::Scope finished ("/plugins/Fine.vst3", "Fine");
    }

    PluginManager cleanStart;
    EXPECT_EQ (cleanStart.getBlacklistedPlugins().size(), 1) << "a load that finished leaves no marker";
}
} // namespace kavrodaw::test
