#include "LayerSamplerTestSupport.h"

#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::test::layer
{
namespace
{
TEST (RirUdedovoProcessor, RegistryCreatesTheLayerSamplerWithItsDescription)
{
    auto instance = plugins::InternalStockPlugins::createInstance ("rirudedovo_internal");
    ASSERT_NE (instance, nullptr);
    EXPECT_NE (dynamic_cast<RirUdedovoPlugin*> (instance.get()), nullptr);
    EXPECT_EQ (instance->getName(), "RIR Udedovo");

    juce::PluginDescription d;
    instance->fillInPluginDescription (d);
    EXPECT_EQ (d.fileOrIdentifier, "rirudedovo_internal");
    EXPECT_EQ (d.category, "Synth|Sampler");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.uniqueId, (int) (('K' << 24) | ('C' << 16) | ('M' << 8) | 8));
    EXPECT_EQ (instance->getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}
} // namespace
} // namespace kavrodaw::test::layer

namespace kavrodaw::test::layer
{
namespace
{
TEST (RirUdedovoProcessor, BusLayoutsAcceptStereoMainAndStereoOrDisabledLayerBuses)
{
    RirUdedovoPlugin p;
    ASSERT_EQ (p.getBusCount (false), 9);
    ASSERT_EQ (p.getBusCount (true), 0);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Main");
    EXPECT_EQ (p.getBus (false, 3)->getName(), "L3");
    EXPECT_TRUE (p.getBus (false, 0)->isEnabled());

    for (int b = 1; b <= 8; ++b)
        EXPECT_FALSE (p.getBus (false, b)->isEnabled()) << b;

    auto layout = [] (juce::AudioChannelSet main, juce::AudioChannelSet l3)
    {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.add (main);

        for (int b = 1; b <= 8; ++b)
            l.outputBuses.add (b == 3 ? l3 : juce::AudioChannelSet::disabled());

        return l;
    };

    const auto stereo = juce::AudioChannelSet::stereo(), mono = juce::AudioChannelSet::mono(), off = juce::AudioChannelSet::disabled();
    struct Case { juce::AudioChannelSet main, l3; bool accepted; };

    for (const auto& c : { Case { stereo, off, true }, Case { stereo, stereo, true }, Case { stereo, mono, false },
                           Case { mono, off, false }, Case { mono, stereo, false }, Case { off, stereo, false } })
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.main, c.l3)), c.accepted)
            << c.main.getDescription() << " / " << c.l3.getDescription();

    juce::AudioProcessor::BusesLayout empty;
    EXPECT_FALSE (p.checkBusesLayoutSupported (empty));
}

TEST (RirUdedovoProcessor, PrepareSizesDelayLinesAndScratchBuffers)
{
    RirUdedovoPlugin p;
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.getDelayLineLengthForTesting(), 88201);
    EXPECT_EQ (p.getScratchLengthForTesting(), 512);

    p.prepareToPlay (48000.0, 0);
    EXPECT_EQ (p.getDelayLineLengthForTesting(), 96001);
    EXPECT_EQ (p.getScratchLengthForTesting(), 1);

    p.prepareToPlay (0.0, 64);
    EXPECT_EQ (p.getCurrentSampleRate(), 1.0);
}

TEST (RirUdedovoProcessor, FreshInstanceHasEmptyLayersProgramZeroAndNoPlayPositions)
{
    RirUdedovoPlugin p;
    EXPECT_EQ (p.getCurrentProgram(), 0);

    for (int k = 0; k < 8; ++k)
    {
        juce::String path;
        int frames = -1;
        p.peekSampleInfoForUi (k, path, frames);
        EXPECT_TRUE (path.isEmpty());
        EXPECT_EQ (frames, 0);
        EXPECT_EQ (p.getLayerPlayPos (k), -1.0f);
    }
}

//==============================================================================
TEST (RirUdedovoParameters, TreeHasTheFixedOrderIdsAndRanges)
{
    RirUdedovoPlugin p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 279);

    auto idAt = [&] (int i) { return dynamic_cast<juce::RangedAudioParameter*> (params[i])->getParameterID(); };

    struct Case { int index; const char* id; };

    for (const auto& c : { Case { 0, "master_volume_db" }, Case { 1, "zod_polyphony" }, Case { 4, "zod_arp_enabled" },
                           Case { 38, "zod_gfx_stereo_width" }, Case { 39, "zod_l0_enabled" }, Case { 44, "zod_l0_volume_db" },
                           Case { 68, "zod_l0_filt_key_track" }, Case { 69, "zod_l1_enabled" }, Case { 278, "zod_l7_filt_key_track" } })
        EXPECT_EQ (idAt (c.index), c.id) << c.index;

    auto* cutoff = param (p, "zod_l0_filt_cutoff_hz");
    EXPECT_NEAR (cutoff->convertTo0to1 (1000.0f), 0.4706f, 1e-4f);
    EXPECT_EQ (cutoff->getName (64), "Filter Cutoff");
    EXPECT_EQ (cutoff->getLabel(), "Hz");

    EXPECT_EQ (get (p, "zod_l0_enabled"), 1.0f);
    EXPECT_EQ (get (p, "zod_l1_enabled"), 0.0f);
    EXPECT_EQ (get (p, "zod_polyphony"), 32.0f);
    set (p, "zod_polyphony", 100.0f);
    EXPECT_EQ (get (p, "zod_polyphony"), 64.0f);
    EXPECT_EQ (get (p, "zod_gfx_eq_bypass"), 0.0f);

    for (const auto* id : { "zod_gfx_comp_bypass", "zod_gfx_chorus_bypass", "zod_gfx_reverb_bypass", "zod_gfx_delay_bypass", "zod_gfx_phaser_bypass" })
        EXPECT_EQ (get (p, id), 1.0f) << id;

    // Every per-layer default but "enabled" is the same on all eight layers.
    for (int i = 1; i < 30; ++i)
        for (int k = 1; k < 8; ++k)
            EXPECT_EQ (params[39 + i]->getDefaultValue(), params[39 + 30 * k + i]->getDefaultValue()) << idAt (39 + i);

    const auto& groups = p.getParameterTree().getSubgroups (false);
    ASSERT_EQ (groups.size(), 8);
    EXPECT_EQ (groups[2]->getID(), "layer_2");
    EXPECT_EQ (groups[2]->getName(), "Layer 3");
}

TEST (RirUdedovoParameters, EveryCachedPointerIsSet)
{
    RirUdedovoPlugin p;

    auto allSet = [] (const auto& record)
    {
        constexpr auto count = sizeof (record) / sizeof (void*);
        void* pointers[count];
        std::memcpy (pointers, &record, sizeof (record));
        return std::all_of (std::begin (pointers), std::end (pointers), [] (void* q) { return q != nullptr; });
    };

    static_assert (sizeof (RirUdedovoPlugin::GlobalParamPtrs) == 39 * sizeof (void*));
    static_assert (sizeof (RirUdedovoPlugin::LayerParamPtrs) == 30 * sizeof (void*));
    EXPECT_TRUE (allSet (p.getGlobalParams()));

    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE (allSet (p.getLayerParams (k))) << k;

    EXPECT_EQ (p.getLayerParams (3).volume_db, param (p, "zod_l3_volume_db"));
    EXPECT_EQ (RirUdedovoPlugin::lid (7, "filt_key_track"), "zod_l7_filt_key_track");
}

//==============================================================================
TEST (RirUdedovoPresets, FactoryListFollowsFoldersAndSortOrder)
{
    ScopedResources resources;
    writeFixtureLibrary (resources.rave());
    RirUdedovoPlugin p;

    const auto& presets = p.getFactoryPresets();
    juce::StringArray seen;

    for (const auto& e : presets)
        seen.add (e.name + "|" + e.category + "|" + e.relativePath);

    // Root files first (sorted without regard to case; a dot file is a preset like any other),
    // then each folder's files, then its sub-folders'. MP3 and text files, dot folders and
    // deeper levels are skipped.
    const juce::StringArray expected { ".hidden|(root)|.hidden.wav", "A|(root)|A.wav", "b|(root)|b.wav", "KICK|(root)|KICK.WAV",
                                       "x|Bass|Bass/x.wav", "y|Bass / Sub|Bass/Sub/y.wav" };
    EXPECT_EQ (seen, expected);

    EXPECT_EQ (p.getNumPrograms(), 7);
    EXPECT_EQ (p.getProgramName (-1), "Init");
    EXPECT_EQ (p.getProgramName (1), "A");
    EXPECT_EQ (p.getProgramName (6), "Custom");
    EXPECT_EQ (p.getProgramName (60), "Custom");
}

TEST (RirUdedovoPresets, WithoutAFolderOnlyCustomIsOffered)
{
    ScopedResources resources; // no samples/rave inside
    RirUdedovoPlugin p;
    EXPECT_TRUE (p.getFactoryPresets().empty());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Custom");
    p.setCurrentProgram (0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST (RirUdedovoPresets, ProgramsResetLayerZeroAndLoadTheFile)
{
    ScopedResources resources;
    writeFixtureLibrary (resources.rave());
    RirUdedovoPlugin p;

    set (p, "zod_l2_enabled", 1.0f);
    set (p, "zod_l0_volume_db", -12.0f);
    set (p, "zod_l0_mute", 1.0f);
    set (p, "zod_l0_amp_release_ms", 900.0f);
    set (p, "zod_gfx_reverb_bypass", 0.0f);
    set (p, "zod_gfx_eq_bypass", 1.0f);

    p.setCurrentProgram (4); // "x"
    EXPECT_EQ (p.getCurrentProgram(), 4);
    juce::String path;
    int frames = 0;
    p.peekSampleInfoForUi (0, path, frames);
    EXPECT_EQ (frames, 3000);
    EXPECT_TRUE (path.endsWith ("Bass/x.wav"));
    EXPECT_EQ (get (p, "zod_l2_enabled"), 0.0f);
    EXPECT_EQ (get (p, "zod_l0_volume_db"), 0.0f);
    EXPECT_EQ (get (p, "zod_l0_mute"), 1.0f) << "a preset leaves a muted layer muted";
    EXPECT_NEAR (get (p, "zod_l0_amp_release_ms"), 200.0f, 0.05f);
    EXPECT_NEAR (get (p, "zod_l0_amp_sustain_pct"), 100.0f, 0.05f);
    EXPECT_EQ (get (p, "zod_gfx_reverb_bypass"), 1.0f);
    EXPECT_EQ (get (p, "zod_gfx_eq_bypass"), 0.0f);

    // Out of range: nothing changes.
    p.setCurrentProgram (-1);
    p.setCurrentProgram (8);
    EXPECT_EQ (p.getCurrentProgram(), 4);

    // "Custom" resets but loads nothing: layer 0 keeps its sample and its envelope.
    set (p, "zod_l0_amp_release_ms", 900.0f);
    set (p, "zod_l0_volume_db", -6.0f);
    p.setCurrentProgram (6);
    EXPECT_EQ (p.getCurrentProgram(), 6);
    p.peekSampleInfoForUi (0, path, frames);
    EXPECT_TRUE (path.endsWith ("Bass/x.wav"));
    EXPECT_NEAR (get (p, "zod_l0_amp_release_ms"), 900.0f, 0.5f);
    EXPECT_EQ (get (p, "zod_l0_volume_db"), 0.0f);
}

//==============================================================================
TEST (RirUdedovoSamples, LoadsKeepSixtySecondsAndTwoChannels)
{
    RirUdedovoPlugin p;
    TempWav mono (44100.0, 1, 1000, [] (int, int i) { return (float) i / 2000.0f; });
    TempWav quad (44100.0, 4, 800, [] (int c, int) { return 0.1f * (float) (c + 1); });
    TempWav longFile (48000.0, 1, 90 * 48000, [] (int, int) { return 0.0f; });

    p.loadSampleForLayer (0, mono.file());
    p.loadSampleForLayer (1, quad.file());
    p.loadSampleForLayer (2, longFile.file());

    juce::String path;
    int frames = 0;
    p.peekSampleInfoForUi (2, path, frames);
    EXPECT_EQ (frames, 2880000);
    EXPECT_EQ (path, longFile.file().getFullPathName());

    juce::Array<float> peaks;
    p.peekWaveformPeaksForUi (0, peaks, 3);
    EXPECT_TRUE (peaks.isEmpty());
    p.peekWaveformPeaksForUi (0, peaks, 256);
    ASSERT_EQ (peaks.size(), 512);
    EXPECT_NEAR (peaks[511], 999.0f / 2000.0f, 1e-3f);
    p.peekWaveformPeaksForUi (8, peaks, 256);
    EXPECT_TRUE (peaks.isEmpty());
    p.peekWaveformPeaksForUi (5, peaks, 256);
    EXPECT_TRUE (peaks.isEmpty());

    // Quad keeps only its first two channels: left 0.1, right 0.2.
    p.peekWaveformPeaksForUi (1, peaks, 4);
    ASSERT_EQ (peaks.size(), 8);
    EXPECT_NEAR (peaks[1], 0.1f, 1e-3f);

    // A failed load empties the layer.
    p.loadSampleForLayer (0, juce::File ("/nonexistent/file.wav"));
    p.peekSampleInfoForUi (0, path, frames);
    EXPECT_EQ (frames, 0);
    EXPECT_TRUE (path.isEmpty());

    // Outside 0..7 nothing happens.
    p.loadSampleForLayer (9, mono.file());
    p.peekSampleInfoForUi (9, path, frames);
    EXPECT_EQ (frames, 0);
}

TEST (RirUdedovoSamples, CraftedHeadersAreRefusedNotTrusted)
{
    RirUdedovoPlugin p;
    TempWav good (44100.0, 1, 100, [] (int, int) { return 0.1f; });

    auto chunk = [] (const juce::MemoryBlock& b, const char* id)
    {
        for (size_t i = 12; i + 8 <= b.getSize(); ++i)
            if (std::memcmp (static_cast<const char*> (b.getData()) + i, id, 4) == 0)
                return i;

        return (size_t) 0;
    };

    // A sample rate of 5 MHz in the header.
    juce::MemoryBlock bytes;
    good.file().loadFileAsData (bytes);
    juce::TemporaryFile crafted (".wav");
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const juce::uint32 hugeRate = 5000000;
    const auto fmt = chunk (bytes, "fmt ");
    ASSERT_GT (fmt, 0u);
    std::memcpy (data + fmt + 12, &hugeRate, 4);
    crafted.getFile().replaceWithData (bytes.getData(), bytes.getSize());

    p.loadSampleForLayer (0, crafted.getFile());
    juce::String path;
    int frames = -1;
    p.peekSampleInfoForUi (0, path, frames);
    EXPECT_EQ (frames, 0);

    // A data chunk that claims far more frames than the file holds loads only what is there.
    good.file().loadFileAsData (bytes);
    data = static_cast<juce::uint8*> (bytes.getData());
    const juce::uint32 hugeSize = 0x7ffffff0;
    const auto dataChunk = chunk (bytes, "data");
    ASSERT_GT (dataChunk, 0u);
    std::memcpy (data + dataChunk + 4, &hugeSize, 4);
    crafted.getFile().replaceWithData (bytes.getData(), bytes.getSize());
    p.loadSampleForLayer (1, crafted.getFile());
    p.peekSampleInfoForUi (1, path, frames);
    EXPECT_LE (frames, 100);
}

//==============================================================================
TEST (RirUdedovoState, FreshStateIsPlainXmlWithEveryParameter)
{
    RirUdedovoPlugin p;
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto text = block.toString();
    EXPECT_TRUE (text.startsWith ("<?xml"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "RirUdedovoState");
    EXPECT_EQ (xml->getIntAttribute ("version"), 1);
    EXPECT_EQ (xml->getIntAttribute ("program", -1), 0);
    EXPECT_EQ (xml->getNumChildElements(), 279);
    EXPECT_EQ (xml->getChildByName ("sample"), nullptr);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "master_volume_db");
    EXPECT_NEAR (xml->getChildElement (0)->getDoubleAttribute ("val"), 0.8, 1e-6);
}

TEST (RirUdedovoState, RoundTripBringsBackValuesProgramAndSamples)
{
    ScopedResources resources;
    writeFixtureLibrary (resources.rave());
    TempWav one (44100.0, 1, 700, [] (int, int) { return 0.2f; });
    TempWav two (44100.0, 2, 900, [] (int, int) { return 0.3f; });

    RirUdedovoPlugin a;
    a.setCurrentProgram (5);
    a.loadSampleForLayer (0, one.file());
    a.loadSampleForLayer (2, two.file());
    set (a, "zod_l2_volume_db", -7.5f);
    set (a, "zod_arp_pattern", 2.0f);
    set (a, "zod_gfx_delay_time_ms", 500.0f);

    juce::MemoryBlock block;
    a.getStateInformation (block);

    RirUdedovoPlugin b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (b.getCurrentProgram(), 5);

    for (int i = 0; i < a.getParameters().size(); ++i)
        EXPECT_EQ (a.getParameters()[i]->getValue(), b.getParameters()[i]->getValue()) << i;

    for (int k = 0; k < 8; ++k)
    {
        juce::String pa, pb;
        int fa = 0, fb = 0;
        a.peekSampleInfoForUi (k, pa, fa);
        b.peekSampleInfoForUi (k, pb, fb);
        EXPECT_EQ (pa, pb) << k;
        EXPECT_EQ (fa, fb) << k;
    }
}

TEST (RirUdedovoState, RestoreAppliesOnlyWhatTheStateHolds)
{
    ScopedResources resources;
    writeFixtureLibrary (resources.rave());
    TempWav one (44100.0, 1, 700, [] (int, int) { return 0.2f; });

    RirUdedovoPlugin p;
    p.loadSampleForLayer (0, one.file());
    set (p, "zod_l0_volume_db", -3.0f);

    auto restore = [&p] (const juce::String& text) { p.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()); };

    // One parameter, program 5 (not applied: layer 0's sample and other values stay).
    restore (R"(<?xml version="1.0" encoding="UTF-8"?>
<RirUdedovoState version="1" program="5"><param id="zod_l2_volume_db" val="0.25"/><param id="no_such" val="1"/>
<param id="zod_l1_pan" val="nan"/><sample layer="8" path="/tmp/x.wav"/><sample layer="3" path=""/></RirUdedovoState>)");
    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_NEAR (param (p, "zod_l2_volume_db")->getValue(), 0.25f, 1e-6f);
    EXPECT_EQ (get (p, "zod_l0_volume_db"), -3.0f);
    EXPECT_EQ (get (p, "zod_l1_pan"), 0.0f) << "a non-finite value is skipped";
    juce::String path;
    int frames = 0;
    p.peekSampleInfoForUi (0, path, frames);
    EXPECT_EQ (frames, 700);

    // Program past the list is clamped to "Custom".
    restore (R"(<RirUdedovoState version="1" program="99"/>)");
    EXPECT_EQ (p.getCurrentProgram(), 6);

    // Not XML, another root, a wrapped binary state, an empty processing instruction: nothing changes.
    for (const auto* bad : { "not xml at all", "<KavroSampler version=\"1\" program=\"2\"/>",
                             "<?xml version=\"1.0\"?><RirUdedovoState program=\"1\"><?  ?></RirUdedovoState>" })
        restore (bad);

    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("RirUdedovoState"), wrapped);
    p.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    p.setStateInformation (nullptr, 10);
    EXPECT_EQ (p.getCurrentProgram(), 6);
    EXPECT_NEAR (param (p, "zod_l2_volume_db")->getValue(), 0.25f, 1e-6f);
}

TEST (RirUdedovoState, AMissingFileIsKeptForTheNextSaveUntilTheLayerIsLoaded)
{
    RirUdedovoPlugin p;
    const juce::String missing = "/nonexistent/kavro/missing.wav";
    const auto text = "<RirUdedovoState version=\"1\" program=\"0\"><sample layer=\"1\" path=\"" + missing + "\"/></RirUdedovoState>";
    p.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());

    juce::String path;
    int frames = -1;
    p.peekSampleInfoForUi (1, path, frames);
    EXPECT_EQ (frames, 0);

    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto xml = juce::parseXML (block.toString());
    ASSERT_NE (xml, nullptr);
    auto* sample = xml->getChildByName ("sample");
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->getIntAttribute ("layer"), 1);
    EXPECT_EQ (sample->getStringAttribute ("path"), missing);

    TempWav one (44100.0, 1, 300, [] (int, int) { return 0.2f; });
    p.loadSampleForLayer (1, one.file());
    p.getStateInformation (block);
    xml = juce::parseXML (block.toString());
    EXPECT_EQ (xml->getChildByName ("sample")->getStringAttribute ("path"), one.file().getFullPathName());
}
} // namespace
} // namespace kavrodaw::test::layer

namespace kavrodaw::test::layer
{
namespace
{
TEST (RirUdedovoPresets, BuildTreeLibraryIsFoundFromTheExecutableAndPlays)
{
    const auto previous = juce::SystemStats::getEnvironmentVariable ("KAVRO_RESOURCES_DIR", {});
    ::unsetenv ("KAVRO_RESOURCES_DIR");
    RirUdedovoPlugin p;

    if (previous.isNotEmpty())
        ::setenv ("KAVRO_RESOURCES_DIR", previous.toRawUTF8(), 1);

    const auto root = p.resolveSampleLibraryRoot();
    ASSERT_TRUE (root.isDirectory()) << "the build writes the synthesised library into build/resources/samples/rave";
    EXPECT_TRUE (root.getFullPathName().endsWith ("resources/samples/rave"));

    juce::int64 bytes = 0;

    for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*"))
        bytes += f.getSize();

    EXPECT_LT (bytes, 2 * 1024 * 1024);

    const auto& presets = p.getFactoryPresets();
    ASSERT_GE (presets.size(), 10u);
    juce::StringArray categories;

    for (const auto& e : presets)
        categories.addIfNotAlreadyThere (e.category);

    EXPECT_TRUE (categories.contains ("(root)"));
    EXPECT_TRUE (categories.contains ("Bass / Sub"));

    for (int i = 0; i < (int) presets.size(); ++i)
    {
        p.setCurrentProgram (i);
        juce::String path;
        int frames = 0;
        p.peekSampleInfoForUi (0, path, frames);
        EXPECT_GT (frames, 1000) << presets[(size_t) i].relativePath;
    }
}
} // namespace
} // namespace kavrodaw::test::layer

#include "app/Logger.h"

namespace kavrodaw::test::layer
{
namespace
{
TEST (RirUdedovoProcessor, ManyInstancesPlayAtOnceAndEachLogsOneConstructionLine)
{
    juce::StringArray lines;
    Logger::setSink ([&lines] (const juce::String& line) { lines.add (line); });

    TempWav dc (48000.0, 1, 4800, [] (int, int) { return 0.25f; });
    std::vector<std::unique_ptr<Rig>> rigs;

    // More instances than any shared pool of real-time readers would hold.
    for (int i = 0; i < 12; ++i)
        rigs.push_back (std::make_unique<Rig> (48000.0, 256));

    Logger::setSink ({});
    EXPECT_EQ (lines.size(), 12);

    for (const auto& line : lines)
        EXPECT_EQ (line, "[INFO] RirUdedovoPlugin ctor -- 8 layers");

    for (auto& rig : rigs)
    {
        rig->plugin->loadSampleForLayer (0, dc.file());
        rig->noteOn (60);
        rig->block (256);
        EXPECT_GT (rig->buffer.getMagnitude (0, 0, 256), 0.1f);
    }
}
} // namespace
} // namespace kavrodaw::test::layer
