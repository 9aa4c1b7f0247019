// The master bus's inserts from a file and from the starter project: they run in the
// engine's master chain, and one that does not run is named like any other insert.

#include "engine/support/FakeAudioIODevice.h"
#include "model/Bus.h"
#include "model/Project.h"
#include "onboarding/StarterProjectFactory.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "session/Session.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace masterinserts
{
    struct Headless
    {
        explicit Headless (std::unique_ptr<model::Project> project = nullptr) : session (std::move (project)), device (48000.0, 512, 0, 2)
        {
            session.startEngine (false);
            device.startWith (session.getAudioEngine());
        }

        ~Headless() { session.getAudioEngine().audioDeviceStopped(); }

        /** "slot:name" of each plug-in running in the engine's master chain. */
        juce::String masterChain()
        {
            juce::StringArray out;
            auto* chain = session.getAudioEngine().getMasterPluginChain();
            for (int slot = 0; chain != nullptr && slot < plugins::PluginSlotChain::numSlots; ++slot)
                if (auto* host = chain->getPluginHost (slot); host != nullptr && host->isLoaded())
                    out.add (juce::String (slot) + ":" + host->getPluginName());
            return out.joinIntoString (" ");
        }

        TempAppData appData;
        Session session;
        FakeAudioIODevice device;
    };

    std::unique_ptr<model::PluginState> insert (const juce::String& id, const juce::String& name, const juce::String& format,
                                                int slot, const juce::String& settings = {})
    {
        auto state = std::make_unique<model::PluginState> (id, name, format);
        state->setSlotIndex (slot);
        if (settings.isNotEmpty())
            state->setState (juce::MemoryBlock (settings.toRawUTF8(), settings.getNumBytesAsUTF8()));
        return state;
    }
} // namespace masterinserts

using namespace masterinserts;

TEST (MasterInserts, TheStarterProjectsMasterCompressorAndReverbRunInTheMasterChain)
{
    Headless h (onboarding::starter::StarterProjectFactory::createStarterProject());
    EXPECT_EQ (h.masterChain(), "0:Kavro Compressor 1:Kavro Reverb");
    EXPECT_TRUE (h.session.getAudioEngine().getLastPluginLoadFailures().isEmpty())
        << h.session.getAudioEngine().getLastPluginLoadFailures().joinIntoString ("; ");
    for (const auto& state : h.session.getProject().getMasterBus()->getPlugins())
        EXPECT_FALSE (state->isPluginMissing()) << state->getPluginName();
}

// A file an earlier version wrote (the master bus as a plain "Bus" element of type 2) with a
// master insert that is installed and one that is not: the first plays, the second is named
// and keeps its slot and settings through a save.
TEST (MasterInserts, AStoredMasterInsertPlaysAndAMissingOneIsNamedAndKeptWithItsSettings)
{
    Headless h;
    const auto reverb = h.session.getPluginManager().findPlugin ("Kavro Reverb", plugins::InternalStockPlugins::formatName);
    ASSERT_TRUE (reverb.has_value());
    const auto song = h.appData.getRoot().getChildFile ("Older.kdaw");
    {
        model::Project project ("Older");
        auto* master = project.getMasterBus();
        master->addPlugin (insert ("gone.vst3", "Gone Limiter", "VST3", 0, "ceiling -0.3"));
        master->addPlugin (insert (plugins::PluginManager::makeStablePluginStateId (*reverb), reverb->name, reverb->pluginFormatName, 2));
        ASSERT_TRUE (project.save (song));

        auto xml = juce::parseXML (song);
        ASSERT_NE (xml, nullptr);
        auto* wrapper = xml->getChildByName ("MasterBus");
        ASSERT_NE (wrapper, nullptr);
        auto* bus = wrapper->getChildElement (0);
        ASSERT_NE (bus, nullptr);
        ASSERT_EQ (bus->getIntAttribute ("type", -1), 2);
        wrapper->removeChildElement (bus, false);
        xml->removeChildElement (wrapper, true);
        xml->addChildElement (bus); // the document takes ownership
        ASSERT_TRUE (xml->writeTo (song));
    }

    auto& documents = h.session.getDocuments();
    ASSERT_EQ (documents.open (song), DocumentService::OpenResult::opened);
    EXPECT_EQ (h.masterChain(), "2:Kavro Reverb");
    const auto unloaded = documents.getUnloadedPlugins().joinIntoString ("\n");
    EXPECT_TRUE (unloaded.contains ("\"Gone Limiter\" on the master bus (not installed")) << unloaded;
    EXPECT_EQ (documents.getUnloadedPlugins().size(), 1);

    ASSERT_TRUE (documents.save()) << documents.getLastError();
    model::Project reopened;
    ASSERT_TRUE (reopened.load (song));
    const auto* gone = reopened.getMasterBus()->getInsertChain().atSlot (0);
    ASSERT_NE (gone, nullptr);
    EXPECT_EQ (gone->getPluginName(), "Gone Limiter");
    EXPECT_TRUE (gone->isPluginMissing());
    EXPECT_EQ (gone->getState().toString(), "ceiling -0.3");
    ASSERT_NE (reopened.getMasterBus()->getInsertChain().atSlot (2), nullptr);
    EXPECT_FALSE (reopened.getMasterBus()->getInsertChain().atSlot (2)->isPluginMissing());
}
} // namespace kavrodaw::test
