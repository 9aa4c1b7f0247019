#include "ai/ToolHarness.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"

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

juce::String call (const juce::String& tracks, const juce::String& path, const juce::String& extra = {})
{
    return R"({"track_names":)" + tracks + R"(,"preset_path":)" + juce::JSON::toString (path) + extra + "}";
}
} // namespace presettest

using namespace presettest;

TEST (VstPresetTools, PresetFilesBecomeTheTargetsState)
{
    ToolHarness h;
    plugins::PluginManager manager;
    h.pluginManager = &manager;
    h.track ("Bass").setInstrumentPlugin (std::make_unique<model::PluginState> ("serum.vst3", "Serum", "VST3"));
    h.track ("Keys").setInstrumentPlugin (std::make_unique<model::PluginState> ("serum.vst3", "Serum", "VST3"));
    h.track ("Keys").addPlugin (std::make_unique<model::PluginState> ("serumfx.vst3", "Serum FX", "VST3"));
    juce::MemoryBlock old ("old", 3);
    h.track ("Bass").getInstrumentPlugin()->setState (old);

    const auto folder = h.appData.getRoot().getChildFile ("Presets");
    ASSERT_TRUE (folder.createDirectory());
    const auto sub = writeBytes (folder.getChildFile ("808 Sub.fxp"), 28, 'a');
    const auto shortFile = writeBytes (folder.getChildFile ("Short.fxp"), 27, 'b');
    const auto text = writeBytes (folder.getChildFile ("notes.txt"), 100, 'c');
    ASSERT_TRUE (folder.getChildFile ("Folder.fxp").createDirectory());

    ASSERT_TRUE (h.execute ("load_vst_preset", call (R"(["Bass","Keys"])", "  " + sub.getFullPathName() + " ", R"(,"plugin_name":" SERUM ")")));
    EXPECT_EQ (h.undoManager.getUndoDescription(), "Load VST preset: 808 Sub");
    juce::MemoryBlock bytes;
    sub.loadFileAsData (bytes);
    EXPECT_EQ (h.track ("Bass").getInstrumentPlugin()->getState(), bytes) << "no insert is called so: the instrument";
    EXPECT_EQ (h.track ("Keys").getInstrumentPlugin()->getState(), bytes) << "\"Serum FX\" is another name than \"Serum\"";
    EXPECT_EQ (h.track ("Keys").getPlugin (0)->getState().getSize(), 0u);
    EXPECT_EQ (h.lastResultText, "Load VST preset: 808 Sub: the instrument \"Serum\" of track \"Bass\", the instrument \"Serum\" of track \"Keys\".");
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.track ("Bass").getInstrumentPlugin()->getState(), old);
    EXPECT_EQ (h.track ("Keys").getInstrumentPlugin()->getState().getSize(), 0u);

    // An insert called the name comes before the instrument.
    ASSERT_TRUE (h.execute ("load_vst_preset", call (R"(["Keys"])", sub.getFullPathName(), R"(,"plugin_name":"serum fx")")));
    EXPECT_EQ (h.track ("Keys").getPlugin (0)->getState(), bytes);
    EXPECT_EQ (h.track ("Keys").getInstrumentPlugin()->getState().getSize(), 0u);
    ASSERT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "load_vst_preset", call (R"(["Bass"])", sub.getFullPathName()) } });

    juce::StringArray logged;
    Logger::setSink ([&] (const juce::String& line) { logged.add (line); });
    for (const auto& refused : { shortFile, text, folder.getChildFile ("Folder.fxp"), folder.getChildFile ("Missing.fxp") })
        EXPECT_EQ (h.create ("load_vst_preset", call (R"(["Bass"])", refused.getFullPathName())), nullptr) << refused.getFileName();
    EXPECT_EQ (h.create ("load_vst_preset", call (R"(["Bass"])", "808 Sub.fxp")), nullptr) << "relative";
    EXPECT_EQ (h.create ("load_vst_preset", call (R"(["Nope"])", sub.getFullPathName())), nullptr);
    // A name that fits neither an insert nor the instrument is refused: the instrument is
    // never given the preset in place of the plug-in named.
    const auto beforeRefusal = h.tree();
    EXPECT_EQ (h.create ("load_vst_preset", call (R"(["Bass"])", sub.getFullPathName(), R"(,"plugin_name":"vital")")), nullptr);
    EXPECT_TRUE (h.lastRefusal.contains ("No insert or instrument named \"vital\"") && h.lastRefusal.contains ("its instrument is \"Serum\""))
        << h.lastRefusal;
    EXPECT_EQ (h.tree(), beforeRefusal);
    Logger::setSink ({});
    EXPECT_TRUE (logged.joinIntoString ("\n").contains ("load_vst_preset: file not found: " + folder.getChildFile ("Missing.fxp").getFullPathName()));

    h.pluginManager = nullptr;
    EXPECT_EQ (h.create ("load_vst_preset", call (R"(["Bass"])", sub.getFullPathName())), nullptr);
}

TEST (VstPresetTools, FavouritesChangeUnderTheSettingsLockAndUndo)
{
    ToolHarness h;
    ASSERT_TRUE (h.execute ("mark_serum_preset_favorite", R"({"preset_path":" /p/A.fxp "})"));
    EXPECT_EQ (AppSettings::getSerumPresetFavorites(), juce::StringArray ("/p/A.fxp"));
    ASSERT_TRUE (h.execute ("mark_serum_preset_favorite", R"({"preset_path":"/p/A.fxp"})"));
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
    ASSERT_TRUE (h.executor.undo());
    EXPECT_TRUE (AppSettings::getSerumPresetFavorites().isEmpty());
    EXPECT_TRUE (AppSettings::getValue ("serumPresetFavorites").isVoid()) << "no list before the first mark: undo leaves none";

    for (const auto* refused : { R"({"preset_path":"  "})", R"({})", R"(["/p/A.fxp"])" })
        EXPECT_EQ (h.create ("mark_serum_preset_favorite", refused), nullptr) << refused;
}
} // namespace kavrodaw::test
