#include "ai/ToolHarness.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"

#include <cstring>

namespace kavrodaw::test
{
namespace presettest
{
juce::File writeBytes (const juce::File& file, size_t size, char fill)
{
    juce::MemoryBlock data (size);
    data.fillWith ((juce::uint8) fill);
    EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    return file;
}

juce::File writeData (const juce::File& file, const juce::MemoryBlock& data)
{
    EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    return file;
}

juce::String call (const juce::String& tracks, const juce::String& path, const juce::String& extra = {})
{
    return R"({"track_names":)" + tracks + R"(,"preset_path":)" + juce::JSON::toString (path) + extra + "}";
}

/** The test VST3, listed in a catalogue of its own as a scan lists it; its instances
    made here stand in for the engine's, which take a record's state the same way. */
struct TestVst3
{
    TestVst3()
    {
        const auto bundle = juce::File (KAVRO_TEST_VST3_LIBRARY).getParentDirectory().getParentDirectory().getParentDirectory();
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat format;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        if (found.size() != 1)
        {
            ADD_FAILURE() << "the test VST3 is not at " << bundle.getFullPathName();
            return;
        }
        description = *found[0];
        manager.addPluginToKnownList (description);
    }

    std::unique_ptr<model::PluginState> record() const
    {
        return std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (description), description.name,
                                                     description.pluginFormatName);
    }

    /** An instance that took the state (none: its own settings), or null. */
    std::unique_ptr<juce::AudioPluginInstance> instance (const juce::MemoryBlock& state = {})
    {
        juce::String error;
        auto made = manager.createPluginInstance (description, 48000.0, blockSize, error);
        if (made == nullptr)
        {
            ADD_FAILURE() << "no instance of the test VST3: " << error;
            return nullptr;
        }
        made->prepareToPlay (48000.0, blockSize);
        if (! state.isEmpty())
            made->setStateInformation (state.getData(), (int) state.getSize());
        return made;
    }

    /** What the plug-in given the stored state plays for an input of 1: its gain. */
    float gainPlayed (const juce::MemoryBlock& state)
    {
        auto plugin = instance (state);
        return plugin != nullptr ? play (*plugin) : -1.0f;
    }

    /** The plug-in with its gain turned to the value, after a block has carried the change to it. */
    std::unique_ptr<juce::AudioPluginInstance> withGain (float gain)
    {
        auto plugin = instance();
        if (plugin == nullptr)
            return nullptr;
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (32) == "Gain")
                parameter->setValueNotifyingHost (gain / 2.0f); // its range is 0 to 2
        EXPECT_NEAR (play (*plugin), gain, 1.0e-4f);
        return plugin;
    }

    /** The state the host gives for the plug-in at that gain, as a project stores it. */
    juce::MemoryBlock stateWithGain (float gain)
    {
        juce::MemoryBlock state;
        if (auto plugin = withGain (gain))
            plugin->getStateInformation (state);
        return state;
    }

    /** A VST3 preset file of the plug-in at that gain, as the plug-in's own VST3 host writes it. */
    juce::MemoryBlock presetWithGain (float gain)
    {
        struct Writer final : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
            juce::MemoryBlock preset;
        } writer;
        if (auto plugin = withGain (gain))
            plugin->getExtensions (writer);
        EXPECT_TRUE (writer.preset.getSize() > 48 && writer.preset.toString().startsWith ("VST3"));
        return writer.preset;
    }

    static float play (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 1.0f, blockSize);
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
        return buffer.getSample (0, blockSize - 1);
    }

    static constexpr int blockSize = 64;
    plugins::PluginManager manager;
    juce::PluginDescription description;
};
} // namespace presettest

using namespace presettest;

// The preset file's bytes were stored as they were: the VST3 host reads only its own
// wrapped state, so the plug-in kept its settings while the answer said it was loaded.
TEST (VstPresetTools, PresetFilesBecomeTheTargetsState)
{
    ToolHarness h;
    TestVst3 vst;
    h.pluginManager = &vst.manager;
    h.track ("Bass").setInstrumentPlugin (vst.record());
    h.track ("Keys").setInstrumentPlugin (vst.record());
    h.track ("Keys").addPlugin (std::make_unique<model::PluginState> ("kavro.stock.delay", "Kavro Delay", "KavroInternal"));
    h.track ("Keys").addPlugin (vst.record());
    const auto old = vst.stateWithGain (0.5f);
    h.track ("Bass").getInstrumentPlugin()->setState (old);

    const auto folder = h.appData.getRoot().getChildFile ("Presets");
    ASSERT_TRUE (folder.createDirectory());
    const auto quiet = writeData (folder.getChildFile ("Quiet.vstpreset"), vst.presetWithGain (0.25f));
    const auto shortFile = writeBytes (folder.getChildFile ("Short.vstpreset"), 27, 'b');
    const auto text = writeBytes (folder.getChildFile ("notes.txt"), 100, 'c');
    ASSERT_TRUE (folder.getChildFile ("Folder.vstpreset").createDirectory());

    ASSERT_TRUE (h.execute ("load_vst_preset", call (R"(["Bass","Keys"])", "  " + quiet.getFullPathName() + " ")));
    EXPECT_EQ (h.undoManager.getUndoDescription(), "Load VST preset: Quiet");
    EXPECT_NEAR (vst.gainPlayed (h.track ("Bass").getInstrumentPlugin()->getState()), 0.25f, 1.0e-4f) << "no name: the instrument";
    EXPECT_NEAR (vst.gainPlayed (h.track ("Keys").getInstrumentPlugin()->getState()), 0.25f, 1.0e-4f);
    EXPECT_EQ (h.track ("Keys").getPlugin (1)->getState().getSize(), 0u);
    EXPECT_EQ (h.lastResultText, "Load VST preset: Quiet: the instrument \"KavroTestGain\" of track \"Bass\", "
                                 "the instrument \"KavroTestGain\" of track \"Keys\".");
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.track ("Bass").getInstrumentPlugin()->getState(), old);
    EXPECT_EQ (h.track ("Keys").getInstrumentPlugin()->getState().getSize(), 0u);

    // A named track that cannot take it is said to be left as it was, beside the ones that took it.
    ASSERT_TRUE (h.execute ("load_vst_preset", call (R"(["Drums","Bass"])", quiet.getFullPathName())));
    EXPECT_EQ (h.lastResultText, "Load VST preset: Quiet: the instrument \"KavroTestGain\" of track \"Bass\". "
                                 "Left as it was: track \"Drums\" has no instrument.");
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.track ("Bass").getInstrumentPlugin()->getState(), old);

    // An insert called the name comes before the instrument; the save holds the preset's settings.
    ASSERT_TRUE (h.execute ("load_vst_preset", call (R"(["Keys"])", quiet.getFullPathName(), R"(,"plugin_name":" KAVROTESTGAIN ")")));
    EXPECT_NEAR (vst.gainPlayed (h.track ("Keys").getPlugin (1)->getState()), 0.25f, 1.0e-4f);
    EXPECT_EQ (h.track ("Keys").getInstrumentPlugin()->getState().getSize(), 0u);
    const auto song = h.appData.getRoot().getChildFile ("Song.kdaw");
    ASSERT_TRUE (h.project->save (song));
    {
        model::Project reopened;
        ASSERT_TRUE (reopened.load (song));
        auto* keys = reopened.getTrackByName ("Keys");
        ASSERT_TRUE (keys != nullptr && keys->getPlugin (1) != nullptr);
        EXPECT_NEAR (vst.gainPlayed (keys->getPlugin (1)->getState()), 0.25f, 1.0e-4f);
    }
    ASSERT_TRUE (h.executor.undo());
    EXPECT_NEAR (vst.gainPlayed (h.track ("Keys").getPlugin (1)->getState()), 1.0f, 1.0e-4f) << "its own settings again";
    ASSERT_TRUE (h.executor.redo());
    EXPECT_NEAR (vst.gainPlayed (h.track ("Keys").getPlugin (1)->getState()), 0.25f, 1.0e-4f);
    ASSERT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "load_vst_preset", call (R"(["Bass"])", quiet.getFullPathName()) } });

    juce::StringArray logged;
    Logger::setSink ([&] (const juce::String& line) { logged.add (line); });
    for (const auto& refused : { shortFile, text, folder.getChildFile ("Folder.vstpreset"), folder.getChildFile ("Missing.vstpreset") })
        EXPECT_EQ (h.create ("load_vst_preset", call (R"(["Bass"])", refused.getFullPathName())), nullptr) << refused.getFileName();
    EXPECT_EQ (h.create ("load_vst_preset", call (R"(["Bass"])", "Quiet.vstpreset")), nullptr) << "relative";
    EXPECT_EQ (h.create ("load_vst_preset", call (R"(["Nope"])", quiet.getFullPathName())), nullptr);
    // A name that fits neither an insert nor the instrument is refused: the instrument is
    // never given the preset in place of the plug-in named.
    const auto beforeRefusal = h.tree();
    EXPECT_EQ (h.create ("load_vst_preset", call (R"(["Bass"])", quiet.getFullPathName(), R"(,"plugin_name":"vital")")), nullptr);
    EXPECT_TRUE (h.lastRefusal.contains ("No insert or instrument named \"vital\"") && h.lastRefusal.contains ("its instrument is \"KavroTestGain\""))
        << h.lastRefusal;
    EXPECT_EQ (h.tree(), beforeRefusal);
    Logger::setSink ({});
    EXPECT_TRUE (logged.joinIntoString ("\n").contains ("load_vst_preset: file not found: " + folder.getChildFile ("Missing.vstpreset").getFullPathName()));

    h.pluginManager = nullptr;
    EXPECT_EQ (h.create ("load_vst_preset", call (R"(["Bass"])", quiet.getFullPathName())), nullptr);
}

// Each of these was answered as loaded while the plug-in took nothing, and the target's
// settings were replaced by bytes it cannot read.
TEST (VstPresetTools, WhatNoPluginHereCanTakeIsRefusedWithTheReason)
{
    ToolHarness h;
    TestVst3 vst;
    h.pluginManager = &vst.manager;
    h.track ("Bass").addPlugin (vst.record());
    h.track ("Bass").getPlugin (0)->setState (vst.stateWithGain (0.5f));
    h.track ("Bass").setInstrumentPlugin (std::make_unique<model::PluginState> ("kavro.stock.synth", "Kavro Synth", "KavroInternal"));
    h.track ("Keys").setInstrumentPlugin (std::make_unique<model::PluginState> ("urn:kavro:test:probe", "Probe", "LV2"));
    h.track ("Pad").setInstrumentPlugin (std::make_unique<model::PluginState> ("/gone/Other.vst3", "Other", "VST3"));
    h.project->addTrack ("Lead", model::TrackType::instrument)->setInstrumentPlugin (vst.record());

    const auto folder = h.appData.getRoot().getChildFile ("Presets");
    ASSERT_TRUE (folder.createDirectory());
    const auto preset = vst.presetWithGain (0.25f);
    const auto good = writeData (folder.getChildFile ("Quiet.vstpreset"), preset);
    juce::MemoryBlock program (60);
    program.fillWith (0);
    program.copyFrom ("CcnK", 0, 4);
    auto foreign = preset;
    static_cast<char*> (foreign.getData())[8] = static_cast<const char*> (preset.getData())[8] == '0' ? '1' : '0';
    auto cut = preset;
    cut.setSize (preset.getSize() - 10); // the chunk list's last entry loses its end
    auto noComponent = preset;
    for (size_t i = 4; i + 4 <= noComponent.getSize(); ++i)
        if (std::memcmp (noComponent.begin() + i, "Comp", 4) == 0)
            noComponent.copyFrom ("Xxxx", i, 4);

    struct Case
    {
        const char* what;
        juce::File file;
        juce::String tracks, extra, reason;
    };
    const Case cases[] = {
        { "a VST2 program", writeData (folder.getChildFile ("Lead.fxp"), program), R"(["Bass"])", R"(,"plugin_name":"KavroTestGain")",
          "VST2 preset files need VST2 plug-in hosting, which this build of Kavro does not have" },
        { "a VST2 bank named as a VST3 preset", writeData (folder.getChildFile ("Bank.vstpreset"), program), R"(["Bass"])",
          R"(,"plugin_name":"KavroTestGain")", "is a VST2 preset file" },
        { "no preset at all", writeBytes (folder.getChildFile ("Noise.vstpreset"), 100, 'c'), R"(["Bass"])",
          R"(,"plugin_name":"KavroTestGain")", "is no preset file of a kind Kavro can load" },
        { "a cut preset", writeData (folder.getChildFile ("Cut.vstpreset"), cut), R"(["Bass"])", R"(,"plugin_name":"KavroTestGain")",
          "is a damaged VST3 preset file" },
        { "a preset without component state", writeData (folder.getChildFile ("Empty.vstpreset"), noComponent), R"(["Bass"])",
          R"(,"plugin_name":"KavroTestGain")", "is a damaged VST3 preset file (it holds no component state)" },
        { "another plug-in's preset", writeData (folder.getChildFile ("Foreign.vstpreset"), foreign), R"(["Bass"])",
          R"(,"plugin_name":"KavroTestGain")",
          "the insert \"KavroTestGain\" of track \"Bass\" is \"KavroTestGain\", but the preset was saved from a plug-in that is not "
          "installed here (class id " + juce::String::fromUTF8 (foreign.begin() + 8, 32) + ")" },
        { "a stock instrument", good, R"(["Bass"])", {},
          "the instrument \"Kavro Synth\" of track \"Bass\" is one of Kavro's own plug-ins, which take their own presets "
          "(load_stock_preset)" },
        { "a VST3 plug-in that is not installed", good, R"(["Pad"])", {}, "the instrument \"Other\" of track \"Pad\" is not installed here" },
        { "an LV2 instrument, after a track that could take it", good, R"(["Lead","Keys"])", {},
          "the instrument \"Probe\" of track \"Keys\" is an LV2 plug-in, which takes LV2 presets" },
    };

    const auto before = h.tree();
    for (const auto& c : cases)
    {
        EXPECT_FALSE (h.execute ("load_vst_preset", call (c.tracks, c.file.getFullPathName(), c.extra))) << c.what;
        EXPECT_TRUE (h.lastRefusal.contains (c.reason)) << c.what << ": " << h.lastRefusal;
        EXPECT_TRUE (h.lastRefusal.contains ("othing was loaded")) << c.what << ": " << h.lastRefusal;
    }
    EXPECT_EQ (h.tree(), before) << "every stored state as it was";
    EXPECT_FALSE (h.undoManager.canUndo());

    // The same preset for the plug-in it was saved from loads.
    ASSERT_TRUE (h.execute ("load_vst_preset", call (R"(["Bass"])", good.getFullPathName(), R"(,"plugin_name":"KavroTestGain")")));
    EXPECT_NEAR (vst.gainPlayed (h.track ("Bass").getPlugin (0)->getState()), 0.25f, 1.0e-4f);
}

TEST (VstPresetTools, FavouritesChangeUnderTheSettingsLockAndUndo)
{
    ToolHarness h;
    ASSERT_TRUE (h.execute ("mark_serum_preset_favorite", R"({"preset_path":" /p/A.fxp "})"));
    EXPECT_EQ (AppSettings::getSerumPresetFavorites(), juce::StringArray ("/p/A.fxp"));
    // Marked already: the settings are as they were, and no step is recorded for it.
    ASSERT_TRUE (h.execute ("mark_serum_preset_favorite", R"({"preset_path":"/p/A.fxp"})"));
    EXPECT_EQ (h.executor.getLastOutcome(), model::ActionExecutor::Outcome::changedNothing);
    ASSERT_TRUE (h.execute ("mark_serum_preset_favorite", R"({"preset_path":"/p/B.fxp"})"));
    EXPECT_EQ (AppSettings::getSerumPresetFavorites(), juce::StringArray ("/p/A.fxp", "/p/B.fxp"));
    ASSERT_TRUE (h.execute ("unmark_serum_preset_favorite", R"({"preset_path":"/p/A.fxp"})"));
    // A path that is no favourite has nothing to take away: refused with the reason, no undo step.
    EXPECT_EQ (h.create ("unmark_serum_preset_favorite", R"({"preset_path":"/p/none.fxp"})"), nullptr);
    EXPECT_TRUE (h.lastRefusal.contains ("\"/p/none.fxp\" is not among the favourite presets")) << h.lastRefusal;
    EXPECT_EQ (AppSettings::getSerumPresetFavorites(), juce::StringArray ("/p/B.fxp"));

    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (AppSettings::getSerumPresetFavorites(), juce::StringArray ("/p/A.fxp"));
    ASSERT_TRUE (h.executor.undo());
    EXPECT_FALSE (h.undoManager.canUndo());
    EXPECT_TRUE (AppSettings::getSerumPresetFavorites().isEmpty());
    EXPECT_TRUE (AppSettings::getValue ("serumPresetFavorites").isVoid()) << "no list before the first mark: undo leaves none";

    for (const auto* refused : { R"({"preset_path":"  "})", R"({})", R"(["/p/A.fxp"])" })
        EXPECT_EQ (h.create ("mark_serum_preset_favorite", refused), nullptr) << refused;
}
} // namespace kavrodaw::test
