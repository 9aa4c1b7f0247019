#include "ai/tools/ToolGroups.h"
#include "model/DAWAction.h"
#include "model/Project.h"
#include "plugins/Lv2PortUnits.h"
#include "plugins/PluginManager.h"
#include "ai/ToolHarness.h"

namespace kavrodaw::test
{
namespace soundtest
{
/** The demo song with the stock catalogue, ZOVad on Bass and Keys. */
struct SoundBench
{
    SoundBench()
    {
        h.pluginManager = &manager;
        EXPECT_TRUE (h.execute ("add_plugin", R"({"track_names":["Bass","Keys"],"plugin_name":"ZOVad"})"));
    }

    std::unique_ptr<juce::AudioPluginInstance> instanceFor (const model::PluginState& state)
    {
        juce::String error;
        auto instance = manager.createPluginInstance (*manager.findPluginForState (state), 48000.0, 512, error);
        instance->prepareToPlay (48000.0, 512);
        const auto data = state.getState();
        if (data.getSize() > 0)
            instance->setStateInformation (data.getData(), (int) data.getSize());
        return instance;
    }

    /** The state a fresh instrument stores after choosing the program. */
    juce::MemoryBlock programState (const model::PluginState& state, int program)
    {
        juce::String error;
        auto instance = manager.createPluginInstance (*manager.findPluginForState (state), 48000.0, 512, error);
        instance->prepareToPlay (48000.0, 512);
        instance->setCurrentProgram (program);
        juce::MemoryBlock data;
        instance->getStateInformation (data);
        return data;
    }

    float parameter (const model::PluginState& state, const juce::String& id)
    {
        auto instance = instanceFor (state);
        for (auto* p : instance->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
                return ranged->convertFrom0to1 (ranged->getValue());
        throw std::runtime_error ("no parameter");
    }

    model::PluginState& instrument (const juce::String& track) { return *h.track (track).getInstrumentPlugin(); }

    ToolHarness h;
    plugins::PluginManager manager;
};
} // namespace soundtest

using namespace soundtest;

TEST (StockPresetTools, ProgramsByIndexExactNameOrPart)
{
    struct Case
    {
        const char* args;
        int program;
    };
    const Case cases[] = {
        { R"("preset_name":" reese bass ")", 2 }, { R"("preset_name":"Reese B")", 2 },   { R"("preset_name":"super")", 9 },
        { R"("preset_name":"super","preset_index":3)", 3 }, { R"("preset_index":17)", 17 },
    };
    for (const auto& c : cases)
    {
        SoundBench b;
        ASSERT_TRUE (b.h.execute ("load_stock_preset", R"({"track_names":["Bass","Vocals"],)" + juce::String (c.args) + "}")) << c.args;
        EXPECT_EQ (b.instrument ("Bass").getState(), b.programState (b.instrument ("Bass"), c.program)) << c.args;
        EXPECT_EQ (b.instrument ("Keys").getState().getSize(), 0u);
    }

    SoundBench b;
    expectUndoRedoRoundTrip (b.h, { { "load_stock_preset", R"({"track_names":["Bass","Keys"],"preset_name":"Sub Bass"})" } });

    // No program on any track is a failure that changes nothing; so are calls that name nothing.
    const auto before = b.h.tree();
    EXPECT_FALSE (b.h.execute ("load_stock_preset", R"({"track_names":["Bass"],"preset_index":18})"));
    EXPECT_FALSE (b.h.execute ("load_stock_preset", R"({"track_names":["Bass"],"preset_name":"no such sound"})"));
    // A part of two presets' names takes neither, and the answer names both.
    {
        auto action = b.h.create ("load_stock_preset", R"({"track_names":["Bass"],"preset_name":"Reese"})");
        auto* step = dynamic_cast<model::DAWAction*> (action.get());
        ASSERT_NE (step, nullptr);
        EXPECT_FALSE (step->perform());
        EXPECT_TRUE (step->getToolResultText().contains ("several of its presets fit \"Reese\": \"Reese Bass\" (2), \"Screeching Reese\" ("))
            << step->getToolResultText();
    }
    EXPECT_FALSE (b.h.execute ("load_stock_preset", R"({"track_names":["Drums"],"preset_index":1})")) << "no instrument";
    EXPECT_EQ (b.h.tree(), before);
    for (const auto* refused : { R"({"track_names":["Bass"]})", R"({"track_names":["Bass"],"preset_index":-1})",
                                 R"({"track_names":["Bass"],"preset_name":"  "})", R"({"track_names":["Nope"],"preset_index":1})" })
        EXPECT_EQ (b.h.create ("load_stock_preset", refused), nullptr) << refused;
}

TEST (SoundCharacterTools, DescriptorsBecomePhysicalUnits)
{
    struct Case
    {
        const char* character;
        const char* key;
        double expected;
    };
    const Case cases[] = {
        { R"({"brightness":0})", "filter_cutoff_hz", 800.0 },      { R"({"brightness":1})", "filter_cutoff_hz", 18000.0 },
        { R"({"brightness":0.5})", "filter_cutoff_hz", 3794.7 },   { R"({"brightness":1.5})", "filter_cutoff_hz", 85381.6 },
        { R"({"warmth":1})", "filter_cutoff_hz", 800.0 },          { R"({"warmth":0})", "filter_cutoff_hz", 18000.0 },
        { R"({"warmth":0,"brightness":0})", "filter_cutoff_hz", 800.0 },
        { R"({"attack":" Fast "})", "attack_ms", 5.0 },            { R"({"attack":"very slow"})", "attack_ms", 800.0 },
        { R"({"attack":"instant"})", "attack_ms", 0.5 },           { R"({"attack":12})", "attack_ms", 12.0 },
        { R"({"attack":"0"})", "attack_ms", 20.0 },                { R"({"attack":"-3"})", "attack_ms", 20.0 },
        { R"({"attack":"gentle"})", "attack_ms", 20.0 },           { R"({"release":"instant"})", "release_ms", 50.0 },
        { R"({"release":"abc"})", "release_ms", 300.0 },           { R"({"release":"1500ms"})", "release_ms", 1500.0 },
        { R"({"release":"very_long"})", "release_ms", 2000.0 },    { R"({"detune":0.25})", "detune_cents", 25.0 },
        { R"({"drive":0.4})", "drive", 0.4 },                      { R"({"reverb":0.3})", "reverb_mix", 0.3 },
    };
    for (const auto& c : cases)
    {
        const auto params = ai::soundCharacterParameters (juce::JSON::parse (c.character));
        EXPECT_NEAR ((double) params[c.key], c.expected, c.expected * 1.0e-4) << c.character;
        EXPECT_EQ (params.getDynamicObject()->getProperties().size(), 1) << c.character;
    }
    EXPECT_EQ (ai::soundCharacterParameters (juce::JSON::parse (R"({"role":"bass"})")).getDynamicObject()->getProperties().size(), 0);
}

TEST (SoundCharacterTools, ShapesTheInstrumentOrAChosenInsert)
{
    SoundBench b;
    expectUndoRedoRoundTrip (b.h, { { "apply_sound_character", R"({"track_names":["Keys"],"character":{"brightness":0.25,"attack":"fast"}})" } });
    EXPECT_NEAR (b.parameter (b.instrument ("Keys"), "filter_cutoff_hz"), 800.0 * std::pow (22.5, 0.25), 1.0);
    EXPECT_NEAR (b.parameter (b.instrument ("Keys"), "amp_attack_ms"), 5.0, 0.05);

    // Bass: two inserts and the instrument; which record changes for each choice of target.
    ASSERT_TRUE (b.h.execute ("add_plugin", R"({"track_names":["Bass"],"plugin_name":"Kavro Compressor"})"));
    ASSERT_TRUE (b.h.execute ("add_plugin", R"({"track_names":["Bass"],"plugin_name":"Kavro Gate"})"));
    struct Case
    {
        const char* target;
        int changed; // insert position, -1 for the instrument, -2 for a refusal that changes nothing
        const char* refusalSays;
    };
    // A named insert that is not there (an empty slot, a name that fits none, a slot
    // holding another plug-in than the name says) is refused, never the instrument's edit.
    const Case cases[] = { { R"("slot_index":1)", 1, "" },
                           { R"("slot_index":5)", -2, "Slot 5 holds no insert" },
                           { R"("plugin_name":"KAVRO GATE")", 1, "" },
                           { R"("plugin_name":"reverb")", -2, "No insert or instrument named \"reverb\"" },
                           { R"("slot_index":0,"plugin_name":"kavro gate")", -2, "holds \"Kavro Compressor\", not a plug-in named \"kavro gate\"" },
                           { R"("slot_index":0)", 0, "" },
                           // A part of a name is no name: neither insert is reached by it.
                           { R"("plugin_name":"kavro")", -2, "No insert or instrument named \"kavro\"" },
                           { R"("plugin_name":"gate")", -2, "its instrument is \"ZOVad\"" },
                           { R"("plugin_name":"zovad")", -1, "" } };
    for (const auto& c : cases)
    {
        auto& bass = b.h.track ("Bass");
        const auto json = R"({"track_names":["Bass"],)" + juce::String (c.target) + R"(,"character":{"role":"bass","attack":"slow"}})";
        if (c.changed == -2)
        {
            EXPECT_EQ (b.h.create ("apply_sound_character", json), nullptr) << c.target;
            EXPECT_TRUE (b.h.lastRefusal.contains (c.refusalSays)) << c.target << ": " << b.h.lastRefusal;
        }
        else
        {
            ASSERT_TRUE (b.h.execute ("apply_sound_character", json)) << c.target;
        }
        const bool instrumentChanged = bass.getInstrumentPlugin()->getState().getSize() > 0;
        EXPECT_EQ (instrumentChanged, c.changed == -1) << c.target;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ (bass.getPlugin (i)->getState().getSize() > 0, c.changed == i) << c.target << " insert " << i;
        if (c.changed != -2)
            ASSERT_TRUE (b.h.executor.undo());
    }

    for (const auto* refused : { R"({"track_names":["Keys"]})", R"({"track_names":["Keys"],"character":"bright"})",
                                 R"({"track_names":["Nope"],"character":{}})" })
        EXPECT_EQ (b.h.create ("apply_sound_character", refused), nullptr) << refused;
    EXPECT_FALSE (b.h.execute ("apply_sound_character", R"({"track_names":["Drums"],"character":{"drive":1}})"));
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// Undo and redo of a sound-character step act on the insert it shaped, wherever the mixer
// moved it since; the insert moved into its old slot keeps its own settings.
TEST (SoundCharacterTools, UndoAndRedoFindTheShapedInsertByIdAfterAMove)
{
    soundtest::SoundBench b;
    ASSERT_TRUE (b.h.execute ("add_plugin", R"({"track_names":["Bass"],"plugin_name":"Kavro Compressor"})"));
    ASSERT_TRUE (b.h.execute ("add_plugin", R"({"track_names":["Bass"],"plugin_name":"Kavro Gate"})"));
    ASSERT_TRUE (b.h.execute ("set_plugin_parameters", R"({"track_names":["Bass"],"slot_index":0,"parameters":{"threshold_db":-50,"ratio":20}})"));
    auto& bass = b.h.track ("Bass");
    auto chain = bass.getInsertChain();
    auto* compressor = chain.atSlot (0);
    auto* gate = chain.atSlot (1);
    ASSERT_TRUE (compressor != nullptr && gate != nullptr);
    const auto compressorSettings = compressor->getState();
    const auto gateBefore = gate->getState();

    ASSERT_TRUE (b.h.execute ("apply_sound_character", R"({"track_names":["Bass"],"slot_index":1,"character":{"attack":"slow","release":"long"}})"));
    const auto gateShaped = gate->getState();
    ASSERT_NE (gateShaped, gateBefore);

    // The mixer's Move Up: the gate to slot 0, the compressor to slot 1.
    gate->setSlotIndex (0);
    compressor->setSlotIndex (1);

    ASSERT_TRUE (b.h.executor.undo());
    EXPECT_EQ (compressor->getState(), compressorSettings) << "the compressor keeps -50 dB / 20:1";
    EXPECT_EQ (gate->getState(), gateBefore);
    ASSERT_TRUE (b.h.executor.redo());
    EXPECT_EQ (compressor->getState(), compressorSettings);
    EXPECT_EQ (gate->getState(), gateShaped);
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
    /** The demo song with the test LV2 instrument (its controls declare their units) on Keys. */
    struct Lv2SynthBench
    {
        Lv2SynthBench()
        {
            h.pluginManager = &manager;
            const juce::File bundles = juce::File (KAVRO_TEST_LV2_SYNTH_BUNDLE).getParentDirectory();
            plugins::Lv2PortUnits::addBundleFolder (bundles);
            auto* lv2 = manager.findFormat ("LV2");
            if (lv2 == nullptr)
                return;
            (void) lv2->searchPathsForPlugins (juce::FileSearchPath (bundles.getFullPathName()), true, false);
            juce::OwnedArray<juce::PluginDescription> found;
            lv2->findAllTypesForFile (found, "urn:kavro:test:lv2-synth");
            if (found.isEmpty())
                return;
            description = *found[0];
            manager.addPluginToKnownList (description);
            h.track ("Keys").setInstrumentPlugin (std::make_unique<model::PluginState> (
                plugins::PluginManager::makeStablePluginStateId (description), description.name, "LV2"));
        }

        /** A control of Keys' instrument (or of its first insert) as its record holds it, in the
            port's own plain value. */
        float control (const juce::String& name, bool ofTheInsert = false)
        {
            juce::String error;
            auto instance = manager.createPluginInstance (description, 48000.0, 512, error);
            if (instance == nullptr)
                throw std::runtime_error ("no instance");
            auto& keys = h.track ("Keys");
            const auto data = (ofTheInsert ? keys.getPlugin (0) : keys.getInstrumentPlugin())->getState();
            if (data.getSize() > 0)
                instance->setStateInformation (data.getData(), (int) data.getSize());
            for (auto* p : instance->getParameters())
                if (p->getName (64) == name)
                    return p->getText (p->getValue(), 32).getFloatValue();
            throw std::runtime_error ("no control");
        }

        ToolHarness h;
        plugins::PluginManager manager;
        juce::PluginDescription description;
    };
} // namespace

// On an LV2 instrument, brightness 0.9 and 0.1 alike were answered "Nothing was changed ...
// already held these settings": the character's keys named none of its controls, and its
// cutoff stayed at 1000 Hz.
TEST (SoundCharacterTools, AnLv2InstrumentIsShapedThroughItsOwnControlsInTheirUnits)
{
    Lv2SynthBench b;
    if (b.description.name.isEmpty())
        FAIL() << "the test LV2 instrument was not found in " << KAVRO_TEST_LV2_SYNTH_BUNDLE;
    ASSERT_NEAR (b.control ("Cutoff"), 1000.0f, 0.5f);

    struct Case
    {
        const char* character;
        const char* control;
        float expected; // in the control's unit
    };
    const Case cases[] = {
        { R"({"brightness":0.9})", "Cutoff", (float) (800.0 * std::pow (22.5, 0.9)) },
        { R"({"brightness":0.1})", "Cutoff", (float) (800.0 * std::pow (22.5, 0.1)) },
        { R"({"warmth":1})", "Cutoff", 800.0f },
        { R"({"attack":"fast"})", "Attack", 5.0f },         // ms, as asked
        { R"({"release":"long"})", "Release", 0.8f },       // 800 ms in the port's seconds
        { R"({"drive":0.4})", "Drive", 0.4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.character);
        ASSERT_TRUE (b.h.execute ("apply_sound_character", R"({"track_names":["Keys"],"character":)" + juce::String (c.character) + "}"));
        EXPECT_NEAR (b.control (c.control), c.expected, std::abs (c.expected) * 1.0e-3f + 1.0e-4f);
        EXPECT_EQ (b.h.lastResultText, "Apply sound character: the instrument \"Kavro Test LV2 Synth\" of track \"Keys\".");
    }

    // A descriptor it has no control for is named, and never answered as already held.
    const auto before = b.h.tree();
    EXPECT_FALSE (b.h.execute ("apply_sound_character", R"({"track_names":["Keys"],"character":{"detune":0.3,"reverb":0.5}})"));
    EXPECT_EQ (b.h.tree(), before);
    ASSERT_TRUE (b.h.execute ("apply_sound_character", R"({"track_names":["Keys"],"character":{"brightness":0.5,"detune":0.3}})"));
    EXPECT_TRUE (b.h.lastResultText.contains ("it has no parameter for detune")) << b.h.lastResultText;
    EXPECT_NEAR (b.control ("Cutoff"), (float) (800.0 * std::pow (22.5, 0.5)), 1.0f);
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// "4 ms" on an LV2 control whose port declares units:db was stored as +4 dB: the framework
// shows no unit for LV2 ports, so any unit was taken for the control's own.
TEST (PluginParameterTools, AnLv2ControlsDeclaredUnitDecidesWhatANumberWithAUnitIs)
{
    Lv2SynthBench b;
    if (b.description.name.isEmpty())
        FAIL() << "the test LV2 instrument was not found in " << KAVRO_TEST_LV2_SYNTH_BUNDLE;
    EXPECT_EQ (plugins::Lv2PortUnits::unitOf ("urn:kavro:test:lv2-synth", "level"), "dB");
    EXPECT_EQ (plugins::Lv2PortUnits::unitOf ("urn:kavro:test:lv2-synth", "release"), "s");
    EXPECT_EQ (plugins::Lv2PortUnits::unitOf ("urn:kavro:test:lv2-synth", "drive"), "");

    // The tool sets an insert's parameters: the plug-in as Keys' first insert.
    b.h.track ("Keys").addPlugin (std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (b.description),
                                                                        b.description.name, "LV2"));
    const auto set = [&b] (const juce::String& value)
    {
        return b.h.execute ("set_plugin_parameters", R"({"track_names":["Keys"],"plugin_name":"Kavro Test LV2 Synth","parameters":{"Level":)"
                                                         + value + "}}");
    };
    ASSERT_TRUE (set (R"("-6 dB")")) << b.h.lastResultText << b.h.lastRefusal;
    EXPECT_NEAR (b.control ("Level", true), -6.0f, 1.0e-3f);
    ASSERT_TRUE (set ("3")) << b.h.lastResultText;
    EXPECT_NEAR (b.control ("Level", true), 3.0f, 1.0e-3f);

    // A number in another unit is refused, saying in which units both are; nothing is set.
    const auto before = b.h.tree();
    (void) set (R"("4 ms")");
    EXPECT_NEAR (b.control ("Level", true), 3.0f, 1.0e-3f);
    EXPECT_EQ (b.h.tree(), before);
    const auto answer = b.h.lastResultText + b.h.lastFailureText;
    EXPECT_TRUE (answer.contains ("it is in ms, and Level is in dB")) << answer;
}
} // namespace kavrodaw::test
