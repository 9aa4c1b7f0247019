// A hosted plug-in that takes the program down while a state is written into it is named at
// the next start and kept out, on every road that writes one: an undo or a redo of an agent's
// parameter step (the engine writes the stored state into the playing plug-in), the agents'
// tools that edit an offline copy of it first, and a stored state given to it as it loads.
// Each crash happens in a copy of the test process (a death test), as a real one would end
// Kavro; the test process then starts the plug-in catalogue anew, as the next start does.

#include "ai/registry/ActionRegistry.h"
#include "ai/tools/ToolGroups.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/FakeAudioIODevice.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "plugins/PluginLoadMarker.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "session/Session.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

namespace kavrodaw::test
{
namespace statecrash
{
    constexpr const char* crashingUri = "urn:kavro:test:lv2-restore#crashing";
    constexpr const char* crashingName = "Kavro Test LV2 Restore Crashing";

    /** The test effects' library, opened beside the LV2 host's own load of it, to arm the crash. */
    class RestoreLibrary
    {
    public:
        RestoreLibrary() : handle (dlopen (KAVRO_TEST_LV2_RESTORE_LIBRARY, RTLD_NOW | RTLD_LOCAL))
        {
            if (handle != nullptr)
                configure = reinterpret_cast<ConfigureFunction> (dlsym (handle, "kavro_test_lv2_restore_configure"));
        }

        ~RestoreLibrary()
        {
            if (configure != nullptr)
                configure (0, 0, 0);
            if (handle != nullptr)
                dlclose (handle);
        }

        bool isOpen() const noexcept { return configure != nullptr; }

        /** From now on the crashing effect's restore() of a state it saved writes through a null
            pointer: while it is active, or (everywhere) also in the restore that the framework's
            prepare makes before it activates. */
        void armCrash (bool everywhere = false) const { configure (0, 0, everywhere ? 2 : 1); }

    private:
        using ConfigureFunction = void (*) (int, int, int);
        void* handle = nullptr;
        ConfigureFunction configure = nullptr;
    };

    /** A session with a track "T" holding the crashing effect, which two agent steps have set
        (Gain 0.5, then 0.7), its engine on a fake device, and the built-in tools. */
    struct CrashBench
    {
        CrashBench() : device (48000.0, 512, 0, 2)
        {
            session.startEngine (false);
            device.startWith (session.getAudioEngine());
            (void) session.getProject().addTrack ("T", model::TrackType::audio);
            session.getAudioEngine().rebuildProcessors();
            ai::registerBuiltInTools (registry);

            auto& manager = session.getPluginManager();
            if (auto* lv2 = manager.findFormat ("LV2"))
            {
                const auto bundles = juce::File (KAVRO_TEST_LV2_RESTORE_LIBRARY).getParentDirectory().getParentDirectory();
                (void) lv2->searchPathsForPlugins (juce::FileSearchPath (bundles.getFullPathName()), true, false);
                juce::OwnedArray<juce::PluginDescription> found;
                lv2->findAllTypesForFile (found, crashingUri);
                if (! found.isEmpty())
                {
                    description = *found[0];
                    manager.addPluginToKnownList (description);
                }
            }
        }

        ~CrashBench() { session.getAudioEngine().audioDeviceStopped(); }

        bool perform (const juce::String& tool, const juce::String& json)
        {
            juce::String why;
            auto action = registry.createFromJson (tool, session.getProject(), &session.getPluginManager(), json, &why);
            EXPECT_NE (action, nullptr) << tool << ": " << why;
            const bool done = action != nullptr && session.getActionExecutor().perform (std::move (action));
            session.getAudioEngine().rebuildProcessors();
            return done;
        }

        /** Ctrl+Z or Ctrl+Shift+Z, and the engine's sync that follows it. */
        void step (bool undoing)
        {
            auto& executor = session.getActionExecutor();
            EXPECT_TRUE (undoing ? executor.undo() : executor.redo());
            session.getAudioEngine().rebuildProcessors();
        }

        bool setUp()
        {
            return perform ("add_plugin", juce::String (R"({"track_names":["T"],"plugin_name":")") + crashingName + R"("})")
                   && perform ("set_plugin_parameters", juce::String (R"({"track_names":["T"],"slot_index":0,"parameters":{"Gain":0.5}})"))
                   && perform ("set_plugin_parameters", juce::String (R"({"track_names":["T"],"slot_index":0,"parameters":{"Gain":0.7}})"));
        }

        plugins::PluginHost* playing()
        {
            for (const auto& p : session.getAudioEngine().getProcessors())
                if (p->getTrack().getName() == "T")
                    return p->getPluginChain().getPluginHost (0);
            return nullptr;
        }

        TempAppData appData;
        Session session;
        FakeAudioIODevice device;
        ai::ActionRegistry registry { ai::ToolServices { &session.getAudioEngine(), &session } };
        juce::PluginDescription description;
    };
} // namespace statecrash



TEST (PluginStateCrashes, APluginThatCrashesWhileItTakesAStateIsNamedAndKeptOutOnEveryRoadThatWritesOne)
{
    using statecrash::CrashBench;
    using statecrash::RestoreLibrary;
    using statecrash::crashingName;
    RestoreLibrary library;
    ASSERT_TRUE (library.isOpen()) << "the test's LV2 effects were not built: " << KAVRO_TEST_LV2_RESTORE_LIBRARY;

    struct Road
    {
        const char* label;
        std::function<void (CrashBench&)> crash;
    };
    const Road roads[] {
        // A plug-in whose restore() breaks in the framework's own prepare too: the fresh
        // instance a write into the playing plug-in makes, and the copy an agent's tool edits,
        // were named as loading.
        { "Ctrl+Z of a parameter step, restore() breaking in every prepare", [] (CrashBench& b) { b.step (true); } },
        { "Ctrl+Shift+Z of a parameter step, restore() breaking in every prepare", [] (CrashBench& b) { b.step (false); } },
        { "set_plugin_parameters, restore() breaking in every prepare",
          [] (CrashBench& b) { (void) b.perform ("set_plugin_parameters", R"({"track_names":["T"],"slot_index":0,"parameters":{"Gain":0.3}})"); } },
        { "Ctrl+Z of a parameter step", [] (CrashBench& b) { b.step (true); } },
        { "Ctrl+Shift+Z of a parameter step", [] (CrashBench& b) { b.step (false); } },
        { "set_plugin_parameters, whose offline copy takes the stored state first",
          [] (CrashBench& b) { (void) b.perform ("set_plugin_parameters", R"({"track_names":["T"],"slot_index":0,"parameters":{"Gain":0.3}})"); } },
        { "apply_sound_character, whose offline copy takes the stored state first",
          [] (CrashBench& b) { (void) b.perform ("apply_sound_character", R"({"track_names":["T"],"slot_index":0,"character":{"brightness":0.9}})"); } },
        { "a stored state given to the plug-in as it loads",
          [] (CrashBench& b)
          {
              auto chain = b.session.getProject().getTrackByIndex (0)->getInsertChain();
              const auto& stored = *chain.atSlot (0);
              auto copy = std::make_unique<model::PluginState> (stored.getPluginId(), stored.getPluginName(), stored.getPluginFormat());
              copy->setState (stored.getState());
              copy->setSlotIndex (1);
              (void) chain.add (std::move (copy));
              b.session.getAudioEngine().rebuildProcessors();
          } },
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.label);
        CrashBench b;
        ASSERT_FALSE (b.description.fileOrIdentifier.isEmpty()) << "the LV2 format does not find the test's crashing effect";
        ASSERT_TRUE (b.setUp());
        auto* host = b.playing();
        ASSERT_TRUE (host != nullptr && host->isLoaded() && ! host->takesStateBesideProcessing());
        if (juce::String (road.label).startsWith ("Ctrl+Shift+Z"))
            b.step (true); // unarmed: the redo is what crashes

        const auto diedOfTheFault = [] (int status)
        {
            return WIFSIGNALED (status) || (WIFEXITED (status) && WEXITSTATUS (status) == 1); // 1: a sanitizer's report
        };
        EXPECT_EXIT (
            {
                library.armCrash (juce::String (road.label).endsWith ("in every prepare"));
                road.crash (b);
                std::_Exit (0);
            },
            diedOfTheFault, "");

        plugins::PluginManager nextStart;
        ASSERT_EQ (nextStart.getPluginsThatCrashedLastRun().size(), 1) << "the crash named the plug-in";
        const auto& entry = nextStart.getPluginsThatCrashedLastRun().getReference (0);
        EXPECT_EQ (entry.fileOrIdentifier, b.description.fileOrIdentifier);
        EXPECT_EQ (entry.name, crashingName);
        EXPECT_EQ (entry.activity, plugins::PluginLoadMarker::restoringStateActivity);
        EXPECT_EQ (plugins::PluginLoadMarker::describeActivity (entry.activity), "restoring its settings");
        EXPECT_TRUE (nextStart.isBlacklisted (plugins::PluginDescription (b.description))) << "and keeps it out";
    }
}
} // namespace kavrodaw::test
