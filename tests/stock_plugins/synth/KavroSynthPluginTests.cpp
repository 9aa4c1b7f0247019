#include "SynthTestSupport.h"

#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::test::synth
{
TEST (KavroSynthParameters, TheTableHas75ParametersInItsOrderWithTheirRangesAndTexts)
{
    KavroSynthPlugin s;
    const auto& params = s.getParameters();
    ASSERT_EQ (params.size(), 75);

    auto idAt = [&] (int i) { return dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->getParameterID(); };
    EXPECT_EQ (idAt (0), "master_volume_db");
    EXPECT_EQ (idAt (46), "macro_01");
    EXPECT_EQ (idAt (61), "bypass");
    EXPECT_EQ (idAt (74), "oversample_mode");

    struct FloatCase { const char* id; float start, end, interval, skew, def; const char* label; };
    const FloatCase floats[] = {
        { "master_volume_db", -48, 12, 0.1f, 1, 0, "dB" },           { "filter_cutoff_hz", 80, 20000, 1, 0.25f, 4200, "Hz" },
        { "amp_attack_ms", 0.5f, 4000, 0.1f, 0.35f, 8, "ms" },      { "amp_release_ms", 5, 8000, 0.1f, 0.35f, 180, "ms" },
        { "noise_level_db", -96, 0, 0.1f, 1, -96, "dB" },           { "sub_level_db", -96, 0, 0.1f, 1, -18, "dB" },
        { "osc2_level_db", -60, 0, 0.1f, 2.5f, -12, "dB" },         { "filter_keytrack_pct", 0, 100, 1, 1, 0, "%" },
        { "fx_delay_time_ms", 1, 1500, 0.1f, 0.35f, 180, "ms" },    { "pitch_env_decay_ms", 5, 2000, 0.1f, 0.4f, 100, "ms" },
        { "wavetable_position", 0, 1, 0.0001f, 1, 0.35f, "" },      { "arp_rate_hz", 0.25f, 32, 0.01f, 0.35f, 8, "Hz" },
    };

    for (const auto& c : floats)
    {
        SCOPED_TRACE (c.id);
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (s.findParameter (c.id));
        ASSERT_NE (p, nullptr);
        EXPECT_FLOAT_EQ (p->range.start, c.start);
        EXPECT_FLOAT_EQ (p->range.end, c.end);
        EXPECT_FLOAT_EQ (p->range.interval, c.interval);
        EXPECT_FLOAT_EQ (p->range.skew, c.skew);
        EXPECT_FLOAT_EQ (p->get(), c.def);
        EXPECT_EQ (p->getLabel(), c.label);
    }

    struct ChoiceCase { const char* id; int def; juce::StringArray texts; };
    const ChoiceCase choices[] = {
        { "osc_engine", 0, { "wavetable", "saw", "square", "sine", "triangle" } },
        { "osc2_engine", 0, { "off", "Saw", "Square", "Sine", "Triangle", "Wavetable" } },
        { "mod_lfo1_dest", 0, { "filter", "wavetable", "level", "warp", "off" } },
        { "mod_lfo2_dest", 1, { "filter", "wavetable", "level", "warp", "off" } },
        { "fx_order", 0, { "D-M-E", "E-D-M", "D-E-M", "M-D-E", "E-M-D", "M-E-D", "D-M-E-b", "MB-D-E" } },
        { "drive_shape", 0, { "Soft", "HardClip", "Fold", "Asym", "Bitcrush", "Rectify", "SineFold", "Tube" } },
        { "fm_mode", 0, { "off", "A<-B", "B<-A" } },
    };

    for (const auto& c : choices)
    {
        SCOPED_TRACE (c.id);
        auto* p = dynamic_cast<juce::AudioParameterChoice*> (s.findParameter (c.id));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->choices, c.texts);
        EXPECT_EQ (p->getIndex(), c.def);
    }

    auto* unison = dynamic_cast<juce::AudioParameterInt*> (s.findParameter ("unison_voices"));
    ASSERT_NE (unison, nullptr);
    EXPECT_EQ (unison->getRange().getEnd(), KavroSynthPlugin::kMaxUnison);
    set (s, "unison_voices", 8);
    EXPECT_EQ (unison->get(), 7);

    for (const auto* id : { "fx_drive_bypass", "fx_mb_bypass", "fx_eq_bypass", "fx_delay_bypass", "fx_reverb_bypass" })
        EXPECT_TRUE (dynamic_cast<juce::AudioParameterBool*> (s.findParameter (id))->get()) << id;

    EXPECT_FALSE (dynamic_cast<juce::AudioParameterBool*> (s.findParameter ("bypass"))->get());
    EXPECT_EQ (s.getCurrentProgram(), 0);
    EXPECT_EQ (s.getName(), "ZOVad");
}

TEST (KavroSynthParameters, TheRegistryMakesTheSynthAndOnlyAStereoOutputIsAccepted)
{
    auto instance = plugins::InternalStockPlugins::createInstance ("kavro.stock.synth");
    ASSERT_NE (dynamic_cast<KavroSynthPlugin*> (instance.get()), nullptr);

    juce::PluginDescription d;
    instance->fillInPluginDescription (d);
    EXPECT_EQ (d.name, "ZOVad");
    EXPECT_EQ (d.category, "Synth|Wavetable");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.uniqueId, (int) 0x4b434d07);

    KavroSynthPlugin s;
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (s.isBusesLayoutSupported (layout));
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (s.isBusesLayoutSupported (layout));

    for (auto set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::create5point1() })
    {
        layout.outputBuses.clear();
        layout.outputBuses.add (set);
        EXPECT_FALSE (s.isBusesLayoutSupported (layout));
    }

    layout.outputBuses.clear();
    EXPECT_FALSE (s.isBusesLayoutSupported (layout));
}

//==============================================================================
TEST (KavroSynthPrograms, NamesAndIndicesAreClamped)
{
    KavroSynthPlugin s;
    EXPECT_EQ (s.getNumPrograms(), 18);
    EXPECT_EQ (s.getProgramName (0), "Init");
    EXPECT_EQ (s.getProgramName (9), "Supersaw Rave");
    EXPECT_EQ (s.getProgramName (17), "Acid Neuro Hybrid");
    EXPECT_TRUE (s.getProgramName (18).isEmpty());
    EXPECT_TRUE (s.getProgramName (-1).isEmpty());

    s.setCurrentProgram (42);
    EXPECT_EQ (s.getCurrentProgram(), 17);
    EXPECT_FLOAT_EQ (get (s, "fx_mb_amount"), 0.35f);
    s.setCurrentProgram (-3);
    EXPECT_EQ (s.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (get (s, "master_volume_db"), -6.0f);

    EXPECT_STREQ (stock::kavroSynthPresetReferenceFolder (1), "hoovers");
    EXPECT_STREQ (stock::kavroSynthPresetReferenceFolder (9), "hoovers");
    EXPECT_STREQ (stock::kavroSynthPresetReferenceFolder (8), "hardstyle");
    EXPECT_EQ (stock::kavroSynthPresetReferenceFolder (0), nullptr);
    EXPECT_EQ (stock::kavroSynthPresetReferenceFolder (10), nullptr);
    EXPECT_EQ (stock::kavroSynthPresetReferenceFolder (-1), nullptr);
}

TEST (KavroSynthPrograms, InitDiffersFromTheDefaultsInTwelveValues)
{
    KavroSynthPlugin fresh, init;
    init.setCurrentProgram (0);
    const std::map<juce::String, std::pair<float, float>> expected = {
        { "master_volume_db", { 0, -6 } },          { "sub_level_db", { -18, -96 } },        { "unison_spread_pct", { 25, 20 } },
        { "filt_env_amount_semis", { 18, 12 } },    { "filt_env_decay_ms", { 200, 180 } },   { "filt_env_sustain_pct", { 35, 30 } },
        { "filt_env_release_ms", { 120, 140 } },    { "lfo2_rate_hz", { 0.35f, 0.25f } },    { "lfo2_depth_wt", { 0.12f, 0.08f } },
        { "fx_delay_time_ms", { 180, 220 } },       { "fx_delay_feedback_pct", { 28, 25 } }, { "fx_reverb_room", { 35, 40 } },
    };

    int differing = 0;

    for (auto* p : fresh.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getParameterID();
        const auto a = get (fresh, id), b = get (init, id);

        if (auto it = expected.find (id); it != expected.end())
        {
            EXPECT_NEAR (a, it->second.first, 1.0e-3f) << id;
            EXPECT_NEAR (b, it->second.second, 1.0e-3f) << id;
            ++differing;
        }
        else
        {
            EXPECT_FLOAT_EQ (a, b) << id;
        }
    }

    EXPECT_EQ (differing, 12);
}

TEST (KavroSynthPrograms, KeptCellsKeepTheirValuesAndEveryProgramResetsArpAndBypass)
{
    KavroSynthPlugin s;
    s.setCurrentProgram (4); // "Hard Screech"
    s.setCurrentProgram (3); // "Acid 303" writes neither LFO1 value
    EXPECT_FLOAT_EQ (get (s, "lfo_rate_hz"), 7.0f);
    EXPECT_FLOAT_EQ (get (s, "lfo_depth_filter_semis"), 20.0f);
    s.setCurrentProgram (0);
    s.setCurrentProgram (3);
    EXPECT_NEAR (get (s, "lfo_rate_hz"), 2.4f, 1.0e-3f);
    EXPECT_FLOAT_EQ (get (s, "lfo_depth_filter_semis"), 8.0f);

    set (s, "wavetable_position", 0.9f);
    set (s, "arp_enabled", 1);
    set (s, "arp_rate_hz", 12);
    set (s, "bypass", 1);
    s.setCurrentProgram (10); // "Gabber Kick Lead": position kept
    EXPECT_NEAR (get (s, "wavetable_position"), 0.9f, 1.0e-4f);
    EXPECT_EQ (get (s, "arp_enabled"), 0.0f);
    EXPECT_EQ (get (s, "bypass"), 0.0f);
    EXPECT_NEAR (get (s, "arp_rate_hz"), 12.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (get (s, "pitch_env_amount_st"), 24.0f);

    s.setCurrentProgram (12); // "Bitcrush Lead"
    EXPECT_EQ (get (s, "fm_mode"), 2.0f);
    EXPECT_EQ (get (s, "drive_shape"), 4.0f);
    EXPECT_EQ (get (s, "fx_drive_bypass"), 0.0f);

    // Applying twice gives the same values.
    std::vector<float> first, second;
    for (auto* p : s.getParameters()) first.push_back (p->getValue());
    s.setCurrentProgram (12);
    for (auto* p : s.getParameters()) second.push_back (p->getValue());
    EXPECT_EQ (first, second);
}

TEST (KavroSynthPrograms, TwoProgramsLoadTheirLibraryTablesAndOthersRestoreTheBuiltInOne)
{
    KavroSynthPlugin s;
    ASSERT_TRUE (KavroSynthPlugin::getWavetableCategories().contains ("Digital"));
    EXPECT_EQ (KavroSynthPlugin::getWavetablesInCategory ("Digital"), juce::StringArray ({ "FFT_SQUEAL", "Scream" }));
    EXPECT_TRUE (KavroSynthPlugin::getWavetablesInCategory ("Nope").isEmpty());
    const auto builtIn = s.copyWavetable();

    s.setCurrentProgram (4);
    EXPECT_TRUE (s.isCustomWavetableLoaded());
    EXPECT_TRUE (s.getWavetableFile().endsWith ("Digital/Scream.wav"));
    const auto scream = s.copyWavetable();
    EXPECT_NE (scream, builtIn);

    s.setCurrentProgram (8);
    EXPECT_TRUE (s.getWavetableFile().endsWith ("Digital/FFT_SQUEAL.wav"));
    EXPECT_NE (s.copyWavetable(), scream);

    s.setCurrentProgram (6); // "Sub Bass"
    EXPECT_FALSE (s.isCustomWavetableLoaded());
    EXPECT_TRUE (s.getWavetableFile().isEmpty());
    EXPECT_EQ (s.copyWavetable(), builtIn);

    // Names cannot climb out of the library.
    EXPECT_FALSE (s.loadWavetableByName ("..", "Scream"));
    EXPECT_FALSE (s.loadWavetableByName ("Digital", "../Digital/Scream"));
}

//==============================================================================
namespace
{
juce::MemoryBlock stateOf (KavroSynthPlugin& s)
{
    juce::MemoryBlock b;
    s.getStateInformation (b);
    return b;
}

juce::MemoryBlock binaryOf (const juce::String& xmlText)
{
    juce::MemoryBlock b;
    auto xml = juce::parseXML (xmlText);
    juce::AudioProcessor::copyXmlToBinary (*xml, b);
    return b;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& b)
{
    return juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
}
} // namespace

TEST (KavroSynthState, AFreshStateHoldsTheDefaultsAndTheDefaultCurves)
{
    KavroSynthPlugin s;
    auto xml = xmlOf (stateOf (s));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KavroSynth");
    EXPECT_EQ (xml->getNumChildElements(), 77);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "master_volume_db");
    EXPECT_NEAR (xml->getChildElement (0)->getDoubleAttribute ("v"), 0.8, 1.0e-6);
    EXPECT_EQ (xml->getChildElement (75)->getTagName(), "lfo1curve");
    EXPECT_TRUE (xml->getChildElement (75)->getAllSubText().startsWith ("0.000000 0.088388 0.176777"));
    EXPECT_TRUE (xml->getChildElement (75)->getAllSubText().contains ("-0.000000"));
    juce::StringArray zeros;
    for (int i = 0; i < 64; ++i) zeros.add ("0.000000");
    EXPECT_EQ (xml->getChildElement (76)->getAllSubText(), zeros.joinIntoString (" "));
    EXPECT_EQ (xml->getChildByName ("customWt"), nullptr);
    EXPECT_EQ (xml->getChildByName ("wavetable_file"), nullptr);
}

TEST (KavroSynthState, ARoundTripRestoresParametersCurvesAndAnImportedTable)
{
    KavroSynthPlugin a;
    a.setCurrentProgram (11);
    set (a, "wavetable_position", 0.6123f);
    set (a, "osc2_coarse_st", -7);
    a.setLfo1UserKnots ({ 0.5f, -0.25f, 1, 0, -1, 0.125f, 0.75f, -0.5f });

    // An imported table travels inside the state.
    juce::TemporaryFile wav (".wav");
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav.getFile()), 44100, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> data (1, 3000);
        for (int i = 0; i < 3000; ++i) data.setSample (0, i, std::sin ((float) i * 0.01f) * 0.5f);
        writer->writeFromAudioSampleBuffer (data, 0, 3000);
    }
    ASSERT_TRUE (a.importWavetableFromFile (wav.getFile()));
    const auto table = a.copyWavetable();

    KavroSynthPlugin b;
    const auto state = stateOf (a);
    b.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (b.getLastStateError().isEmpty());

    for (int i = 0; i < 75; ++i)
        EXPECT_EQ (a.getParameters()[i]->getValue(), b.getParameters()[i]->getValue()) << i;

    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (a.getLfoCurvePoint (0, i), b.getLfoCurvePoint (0, i), 0.5e-6f) << i;

    EXPECT_TRUE (b.isCustomWavetableLoaded());
    EXPECT_EQ (b.copyWavetable(), table);
    EXPECT_EQ (b.getCurrentProgram(), 0);
    EXPECT_EQ (stateOf (b), state);
}

TEST (KavroSynthState, DamagedBlocksKeepTheCurrentStateWithAClearError)
{
    KavroSynthPlugin s;
    set (s, "filter_cutoff_hz", 1234);
    const auto before = stateOf (s);

    juce::MemoryBlock wrongMagic = before;
    static_cast<char*> (wrongMagic.getData())[0] ^= 0x55;
    juce::MemoryBlock truncatedText (before.getData(), 40);
    juce::MemoryBlock deep;
    {
        juce::String text;
        for (int i = 0; i < 500; ++i) text << "<a>";
        juce::MemoryOutputStream out (deep, false);
        out.writeInt (0x21324356);
        out.writeInt (text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
    }
    juce::MemoryBlock emptyInstruction;
    {
        const juce::String text ("<?xml version=\"1.0\"?><KavroSynth><?" "?><p id=\"filter_cutoff_hz\" v=\"0\"/></KavroSynth>");
        juce::MemoryOutputStream out (emptyInstruction, false);
        out.writeInt (0x21324356);
        out.writeInt (text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
    }

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() }, { "eight bytes", juce::MemoryBlock (before.getData(), 8) },
        { "other magic", wrongMagic },     { "cut short", truncatedText },
        { "nested too deep", deep },       { "empty processing instruction", emptyInstruction },
    };

    for (const auto& [label, block] : cases)
    {
        SCOPED_TRACE (label);
        s.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_TRUE (s.getLastStateError().startsWith ("ZOVad: ")) << s.getLastStateError();
        EXPECT_EQ (stateOf (s), before);
    }
}

TEST (KavroSynthState, ChildrenApplyOneByOne)
{
    KavroSynthPlugin s;
    juce::String shortTable;
    {
        juce::MemoryBlock bytes (262143);
        shortTable = juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
    }
    juce::String longTable;
    {
        juce::MemoryBlock bytes (262148);
        auto* f = static_cast<float*> (bytes.getData());
        for (int i = 0; i < 65537; ++i) f[i] = 0.25f;
        f[7] = std::numeric_limits<float>::quiet_NaN();
        longTable = juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
    }

    const auto builtIn = s.copyWavetable();
    auto apply = [&] (const juce::String& body)
    {
        const auto b = binaryOf ("<Other>" + body + "</Other>");
        s.setStateInformation (b.getData(), (int) b.getSize());
    };

    apply ("<customWt>" + shortTable + "</customWt><p id=\"filter_type\" v=\"1\"/><p id=\"nope\" v=\"1\"/>");
    EXPECT_EQ (s.copyWavetable(), builtIn);
    EXPECT_EQ (get (s, "filter_type"), 3.0f);

    apply ("<p id=\"filter_cutoff_hz\"/><p id=\"osc_engine\" v=\"0.5\"/><p id=\"osc_engine\" v=\"1\"/>"
           "<p id=\"master_volume_db\" v=\"nan\"/><p id=\"wavetable_position\" v=\"7\"/>");
    EXPECT_FLOAT_EQ (get (s, "filter_cutoff_hz"), 80.0f);
    EXPECT_EQ (get (s, "osc_engine"), 4.0f);
    EXPECT_FLOAT_EQ (get (s, "master_volume_db"), -48.0f);
    EXPECT_FLOAT_EQ (get (s, "wavetable_position"), 1.0f);

    apply ("<lfo2curve>1 2 -3 0.5 x 0.25 0.125 0 0 0.75</lfo2curve><lfo1curve>0.5  0.25</lfo1curve>");
    const float lfo2[] = { 1, 1, -1, 0.5f, 0, 0.25f, 0.125f, 0, 0, 0.75f };
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ (s.getLfoCurvePoint (1, i), lfo2[i]) << i;
    EXPECT_FLOAT_EQ (s.getLfoCurvePoint (1, 10), 0.0f);
    EXPECT_FLOAT_EQ (s.getLfoCurvePoint (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (s.getLfoCurvePoint (0, 1), 0.0f);
    EXPECT_FLOAT_EQ (s.getLfoCurvePoint (0, 2), 0.25f);
    EXPECT_NEAR (s.getLfoCurvePoint (0, 3), 0.265165f, 1.0e-5f); // untouched default

    s.loadWavetableByName ("Digital", "Scream");
    const auto path = s.getWavetableFile();
    ASSERT_TRUE (path.isNotEmpty());
    apply ("<wavetable_file path=\"/no/such/table.wav\"/>");
    EXPECT_EQ (s.getWavetableFile(), path);

    // A restored table with no file clears the path, so reopening keeps the restored table.
    apply ("<customWt>" + longTable + "</customWt>");
    EXPECT_TRUE (s.isCustomWavetableLoaded());
    EXPECT_TRUE (s.getWavetableFile().isEmpty());
    const auto restored = s.copyWavetable();
    EXPECT_EQ (restored[7], 0.0f);
    EXPECT_EQ (restored[8], 0.25f);
    EXPECT_EQ (restored[65535], 0.25f);
    EXPECT_EQ (s.getCurrentProgram(), 0);
}
} // namespace kavrodaw::test::synth
