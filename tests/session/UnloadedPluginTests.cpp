// A project's plug-ins that do not run when it opens: named once with the reason, and
// saved as missing with their settings, whatever kept them from running.

#include "engine/support/FakeAudioIODevice.h"
#include "model/PluginState.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "session/Session.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace unloadedplugins
{
    /** A copy of the test VST3 bundle under a new name, the library inside renamed with it. */
    juce::File copyTestBundle (const juce::File& folder, const juce::String& name)
    {
        const juce::File library (KAVRO_TEST_VST3_LIBRARY);
        const auto target = folder.getChildFile (name + ".vst3");
        const auto inside = target.getChildFile ("Contents").getChildFile (library.getParentDirectory().getFileName());
        EXPECT_TRUE (inside.createDirectory() && library.copyFileTo (inside.getChildFile (name + ".so")));
        return target;
    }

    std::unique_ptr<model::PluginState> stateOf (const juce::PluginDescription& d, const juce::String& settings, int slot)
    {
        auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name,
                                                           d.pluginFormatName);
        state->setState (juce::MemoryBlock (settings.toRawUTF8(), settings.getNumBytesAsUTF8()));
        state->setSlotIndex (slot);
        return state;
    }

    /** The saved inserts of the first track: name, settings and the missing mark. */
    struct Saved
    {
        juce::String name, settings;
        bool missing = false;
    };

    std::vector<Saved> savedInserts (const juce::File& file)
    {
        model::Project project;
        EXPECT_TRUE (project.load (file));
        std::vector<Saved> saved;
        if (auto* track = project.getTrackByIndex (0))
            for (const auto& s : track->getPlugins())
                saved.push_back ({ s->getPluginName(), s->getState().toString(), s->isPluginMissing() });
        return saved;
    }
} // namespace unloadedplugins

using namespace unloadedplugins;

// A bundle removed from disk while the catalogue still listed it got no notice and was
// saved as present: the open's second rebuild kept the failed slot as it was and
// replaced the list of load failures with an empty one.
TEST (UnloadedPlugins, ABundleGoneSinceTheScanIsNamedAndSavedAsMissing)
{
    TempAppData appData;
    const auto folder = appData.getRoot().getChildFile ("vst3");
    const auto bundle = copyTestBundle (folder, "GoneGain");

    FakeAudioIODevice device (48000.0, 512, 0, 2);
    Session session;
    session.startEngine (false);
    device.startWith (session.getAudioEngine());

    // Scanned as every plug-in is: by a child copy of the program, which loads it there, not here.
    auto& plugins = session.getPluginManager();
    plugins.setScannerExecutable (juce::File (KAVRO_EXECUTABLE_PATH));
    plugins.setIncludeRegistryPlugins (false);
    plugins.scanPaths ({ folder.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return ! plugins.isScanning(); }, 120000));
    const auto scanned = plugins.findPlugin ("KavroTestGain", "VST3");
    ASSERT_TRUE (scanned.has_value());
    ASSERT_EQ (scanned->fileOrIdentifier, bundle.getFullPathName());
    const auto delay = plugins.findPlugin ("Kavro Delay", plugins::InternalStockPlugins::formatName);
    ASSERT_TRUE (delay.has_value());

    const auto song = appData.getRoot().getChildFile ("Song.kdaw");
    {
        model::Project project ("Song");
        auto* vox = project.addTrack ("Vox", model::TrackType::audio);
        vox->addPlugin (stateOf (*delay, {}, 0));
        vox->addPlugin (stateOf (*scanned, "settings of the gain", 1));
        ASSERT_TRUE (project.save (song));
    }

    ASSERT_TRUE (bundle.deleteRecursively());
    ASSERT_TRUE (plugins.findPlugin ("KavroTestGain", "VST3").has_value()) << "the catalogue still lists it";

    auto& documents = session.getDocuments();
    ASSERT_EQ (documents.open (song), DocumentService::OpenResult::opened);
    const auto unloaded = documents.getUnloadedPlugins();
    ASSERT_EQ (unloaded.size(), 1) << unloaded.joinIntoString ("\n");
    EXPECT_TRUE (unloaded[0].startsWith ("\"KavroTestGain\" on track \"Vox\" (it could not be loaded")) << unloaded[0];
    const auto maker = scanned->manufacturerName.isNotEmpty() ? ", by " + scanned->manufacturerName : juce::String();
    EXPECT_TRUE (unloaded[0].endsWith (", in slot 1" + maker)) << "the slot and maker tell it apart: " << unloaded[0];

    const auto copy = appData.getRoot().getChildFile ("Song copy.kdaw");
    ASSERT_TRUE (documents.saveAs (copy));
    const auto saved = savedInserts (copy);
    ASSERT_EQ (saved.size(), 2u);
    EXPECT_EQ (saved[0].name, "Kavro Delay");
    EXPECT_FALSE (saved[0].missing);
    EXPECT_EQ (saved[1].name, "KavroTestGain");
    EXPECT_TRUE (saved[1].missing);
    EXPECT_EQ (saved[1].settings, "settings of the gain");

    session.getAudioEngine().audioDeviceStopped();
}

// A blacklisted plug-in whose catalogue entry had gone was named as not installed.
TEST (UnloadedPlugins, ABlacklistedPluginIsNamedAsBlacklistedWithTheMenuThatLiftsIt)
{
    TempAppData appData;
    Session session;
    session.startEngine (false);
    auto& plugins = session.getPluginManager();
    auto gate = plugins.findPlugin ("Kavro Gate", plugins::InternalStockPlugins::formatName);
    ASSERT_TRUE (gate.has_value());

    const auto song = appData.getRoot().getChildFile ("Song.kdaw");
    {
        model::Project project ("Song");
        project.addTrack ("Drums", model::TrackType::audio)->addPlugin (stateOf (*gate, {}, 0));
        ASSERT_TRUE (project.save (song));
    }
    plugins.addToBlacklist (*gate); // takes its entry out of the catalogue as well

    auto& documents = session.getDocuments();
    ASSERT_EQ (documents.open (song), DocumentService::OpenResult::opened);
    const auto unloaded = documents.getUnloadedPlugins();
    ASSERT_EQ (unloaded.size(), 1) << unloaded.joinIntoString ("\n");
    EXPECT_TRUE (unloaded[0].startsWith ("\"Kavro Gate\" on track \"Drums\" (blacklisted")) << unloaded[0];
    EXPECT_TRUE (unloaded[0].contains ("Settings > Manage plugin blacklist / scan skip list")) << unloaded[0];
    EXPECT_FALSE (unloaded[0].contains ("not installed")) << unloaded[0];
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// A missing plug-in was named without its maker while another maker's plug-in of that name
// was installed: the notice read as if the installed one had failed.
TEST (UnloadedPlugins, AMissingPluginIsNamedWithItsMakerBesideAnotherMakersOfTheSameName)
{
    TempAppData appData;
    Session session;
    session.startEngine (false);
    auto& plugins = session.getPluginManager();
    juce::PluginDescription other;
    other.name = "Twin";
    other.pluginFormatName = "VST3";
    other.manufacturerName = "Maker B";
    other.fileOrIdentifier = appData.getRoot().getChildFile ("TwinB.vst3").getFullPathName();
    other.uniqueId = 0x2222;
    plugins.addPluginToKnownList (other);
    const auto delay = plugins.findPlugin ("Kavro Delay", plugins::InternalStockPlugins::formatName);
    ASSERT_TRUE (delay.has_value());

    const auto song = appData.getRoot().getChildFile ("Song.kdaw");
    {
        model::Project project ("Song");
        auto* vox = project.addTrack ("Vox", model::TrackType::audio);
        // Written by a build that kept no makers: the delay's is learnt when it runs.
        vox->addPlugin (unloadedplugins::stateOf (*delay, {}, 0));
        auto missing = std::make_unique<model::PluginState> ("VST3-Twin-1a2b3c4d-1111", "Twin", "VST3");
        missing->setPluginMaker ("Maker A");
        missing->setSlotIndex (1);
        vox->addPlugin (std::move (missing));
        ASSERT_TRUE (project.save (song));
    }

    auto& documents = session.getDocuments();
    ASSERT_EQ (documents.open (song), DocumentService::OpenResult::opened);
    const auto unloaded = documents.getUnloadedPlugins();
    ASSERT_EQ (unloaded.size(), 1) << unloaded.joinIntoString ("\n");
    EXPECT_TRUE (unloaded[0].startsWith ("\"Twin\" on track \"Vox\" (not installed")) << unloaded[0];
    EXPECT_TRUE (unloaded[0].contains ("the installed \"Twin\" by Maker B is another maker's plug-in of that name")) << unloaded[0];
    EXPECT_TRUE (unloaded[0].endsWith (", in slot 1, by Maker A")) << unloaded[0];

    ASSERT_TRUE (documents.save());
    model::Project reopened;
    ASSERT_TRUE (reopened.load (song));
    const auto& saved = reopened.getTrackByIndex (0)->getPlugins();
    ASSERT_EQ (saved.size(), 2u);
    EXPECT_EQ (saved[0]->getPluginMaker(), delay->manufacturerName) << "learnt as it ran";
    EXPECT_EQ (saved[1]->getPluginMaker(), "Maker A") << "kept while it is missing";
}
} // namespace kavrodaw::test
