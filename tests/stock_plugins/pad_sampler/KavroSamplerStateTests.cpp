#include "PadSamplerTestSupport.h"

#include "app/Logger.h"
#include "support/AllocationCounter.h"

#include <thread>

namespace kavrodaw::test::pad
{
using stock::KavroSamplerPlugin;

namespace
{
struct SamplerData : ::testing::Test
{
    FixtureFolder folder;
    KavroSamplerPlugin plugin;

    std::unique_ptr<juce::XmlElement> savedXml (KavroSamplerPlugin& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    static void restore (KavroSamplerPlugin& p, const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    static juce::String layerPath (KavroSamplerPlugin& p, int pad, int layer)
    {
        juce::String path;
        int frames = 0;
        p.peekSampleForPadLayerForUi (pad, layer, path, frames);
        return path;
    }
};

std::vector<juce::String> childTags (const juce::XmlElement& xml)
{
    std::vector<juce::String> tags;
    for (auto* c : xml.getChildIterator())
        tags.push_back (c->getTagName());
    return tags;
}
} // namespace

//==============================================================================
TEST_F (SamplerData, DecoderRefusesBadFilesAndBoundsGoodOnes)
{
    // Files that give an empty layer, with the reason.
    auto empty = folder.dir.getChildFile ("empty.wav");
    empty.replaceWithText ("");
    auto text = folder.dir.getChildFile ("notes.wav");
    text.replaceWithText ("these are not samples");
    auto zeroFrames = folder.write ("zero.wav", 0, 48000.0, 1, [] (int, int) { return 0.0f; });

    // A header whose rate is 0, and one whose data size claims far more than the file holds.
    auto badRate = folder.dc ("rate.wav", 0.1f, 100);
    auto longHeader = folder.dc ("long.wav", 0.1f, 100);
    {
        juce::MemoryBlock bytes;
        badRate.loadFileAsData (bytes);
        auto* raw = static_cast<char*> (bytes.getData());
        const char fmt[] = { 'f', 'm', 't', ' ' };
        const auto fmtAt = (int) (std::search (raw, raw + bytes.getSize(), fmt, fmt + 4) - raw);
        ASSERT_LT (fmtAt, (int) bytes.getSize());
        std::memset (raw + fmtAt + 12, 0, 4); // the format chunk's sample rate
        badRate.replaceWithData (bytes.getData(), bytes.getSize());

        longHeader.loadFileAsData (bytes);
        raw = static_cast<char*> (bytes.getData());
        const char tag[] = { 'd', 'a', 't', 'a' };
        const auto dataAt = (int) (std::search (raw, raw + bytes.getSize(), tag, tag + 4) - raw);
        ASSERT_GT (dataAt, 0);
        const juce::uint32 huge = 0x7ffffff0;
        std::memcpy (raw + dataAt + 4, &huge, 4);
        longHeader.replaceWithData (bytes.getData(), bytes.getSize());
    }

    struct Case { juce::File file; const char* reason; };
    const Case refused[] = {
        { folder.dir.getChildFile ("missing.wav"), "file not readable" },
        { folder.dir, "file not readable" },
        { juce::File ("/dev/zero"), "file not readable" },
        { empty, "no reader" },
        { text, "no reader" },
        { zeroFrames, "" },
        { badRate, "" },
    };

    for (const auto& c : refused)
    {
        const auto result = stock::detail::loadFileIntoBuffers (c.file);
        EXPECT_EQ (result.sample, nullptr) << c.file.getFullPathName();
        EXPECT_TRUE (result.error.contains (c.reason)) << result.error;
    }

    const auto bounded = stock::detail::loadFileIntoBuffers (longHeader);

    if (bounded.sample != nullptr)
    {
        EXPECT_LE ((juce::int64) bounded.sample->numFrames * 3, longHeader.getSize()) << "never more frames than the file holds";
    }

    // 90 s at 1 kHz keeps the first 60 s; four channels keep two; mono fills both sides.
    const auto ninety = stock::detail::loadFileIntoBuffers (folder.dc ("ninety.wav", 0.1f, 90000, 1000.0));
    ASSERT_NE (ninety.sample, nullptr);
    EXPECT_EQ (ninety.sample->numFrames, 60000);
    EXPECT_EQ (ninety.sample->numChannels, 1);
    EXPECT_NEAR (ninety.sample->right[100], 0.1f, 1e-5f);

    const auto quad = stock::detail::loadFileIntoBuffers (
        folder.write ("quad.wav", 500, 44100.0, 4, [] (int, int c) { return 0.1f * (float) (c + 1); }));
    ASSERT_NE (quad.sample, nullptr);
    EXPECT_EQ (quad.sample->numChannels, 2);
    EXPECT_NEAR (quad.sample->left[10], 0.1f, 1e-5f);
    EXPECT_NEAR (quad.sample->right[10], 0.2f, 1e-5f);
    EXPECT_EQ (quad.sample->sampleRate, 44100.0);
}

TEST_F (SamplerData, LayerAndRoundRobinEdits)
{
    const auto a = folder.dc ("a.wav", 0.1f, 1000), b = folder.dc ("b.wav", 0.2f, 1000);
    int lo = -1, hi = -1;

    // Loading into layer 3 of an empty pad creates empty layers 0..2 with the full range.
    plugin.loadSampleForPadLayer (0, 3, a);
    ASSERT_EQ (plugin.getNumLayersForPad (0), 4);
    EXPECT_EQ (layerPath (plugin, 0, 1), "");
    plugin.getLayerVelocityRange (0, 3, lo, hi);
    EXPECT_EQ (lo, 0);
    EXPECT_EQ (hi, 127);

    // A new file into a layer with variations drops them and keeps its range.
    plugin.setLayerVelocityRange (0, 3, 10, 20);
    plugin.addRoundRobinToLayer (0, 3, b);
    EXPECT_EQ (plugin.getNumRoundRobinsForLayer (0, 3), 2);
    plugin.loadSampleForPadLayer (0, 3, b);
    EXPECT_EQ (plugin.getNumRoundRobinsForLayer (0, 3), 1);
    plugin.getLayerVelocityRange (0, 3, lo, hi);
    EXPECT_EQ (lo, 10);
    EXPECT_EQ (hi, 20);

    // Ranges clamp each end; rr index 0 cannot be removed; a missing layer answers 0.
    plugin.setLayerVelocityRange (0, 0, -10, 300);
    plugin.getLayerVelocityRange (0, 0, lo, hi);
    EXPECT_EQ (lo, 0);
    EXPECT_EQ (hi, 127);
    plugin.addRoundRobinToLayer (0, 3, a);
    plugin.removeRoundRobinFromLayer (0, 3, 0);
    EXPECT_EQ (plugin.getNumRoundRobinsForLayer (0, 3), 2);
    plugin.removeRoundRobinFromLayer (0, 3, 1);
    EXPECT_EQ (plugin.getNumRoundRobinsForLayer (0, 3), 1);
    EXPECT_EQ (plugin.getNumRoundRobinsForLayer (0, 9), 0);
    plugin.addRoundRobinToLayer (0, 3, folder.dir.getChildFile ("nothing.wav"));
    EXPECT_EQ (plugin.getNumRoundRobinsForLayer (0, 3), 1);

    // Adding splits evenly; removing keeps at least one layer and clamps the selection.
    plugin.loadSampleForPad (1, a);
    EXPECT_EQ (plugin.addLayerToPad (1), 1);
    EXPECT_EQ (plugin.addLayerToPad (16), -1);
    plugin.getLayerVelocityRange (1, 1, lo, hi);
    EXPECT_EQ (lo, 64);
    EXPECT_EQ (hi, 127);
    plugin.setSelectedLayerForPad (1, 5);
    EXPECT_EQ (plugin.getSelectedLayerForPad (1), 1);
    plugin.removeLayerFromPad (1, 1);
    EXPECT_EQ (plugin.getNumLayersForPad (1), 1);
    EXPECT_EQ (plugin.getSelectedLayerForPad (1), 0);
    plugin.removeLayerFromPad (1, 0);
    EXPECT_EQ (plugin.getNumLayersForPad (1), 1);

    // A missing file empties the layer, with the decoder's line.
    auto lines = std::make_shared<juce::StringArray>();
    Logger::setSink ([lines] (const juce::String& line) { lines->add (line); });
    plugin.loadSampleForPad (1, folder.dir.getChildFile ("gone.wav"));
    Logger::setSink ({});
    juce::String path = "x";
    int frames = 1;
    plugin.peekSampleForPadForUi (1, path, frames);
    EXPECT_EQ (path, "");
    EXPECT_EQ (frames, 0);
    EXPECT_TRUE (lines->joinIntoString ("\n").contains ("[ERROR] KavroSampler::loadFileIntoBuffers -- file not readable: "));

    // Clearing leaves one empty layer with layer 0's range.
    plugin.importVelocityLayersFromFolder (2, { a, b });
    plugin.clearPad (2);
    EXPECT_EQ (plugin.getNumLayersForPad (2), 1);
    plugin.getLayerVelocityRange (2, 0, lo, hi);
    EXPECT_EQ (lo, 0);
    EXPECT_EQ (hi, 63);
    EXPECT_EQ (layerPath (plugin, 2, 0), "");
}

TEST_F (SamplerData, EvenSplitTable)
{
    struct Case { int layers; std::vector<std::pair<int, int>> ranges; };
    const Case cases[] = {
        { 1, { { 0, 127 } } },
        { 2, { { 0, 63 }, { 64, 127 } } },
        { 3, { { 0, 41 }, { 42, 84 }, { 85, 127 } } },
        { 5, { { 0, 24 }, { 25, 50 }, { 51, 75 }, { 76, 101 }, { 102, 127 } } },
    };

    for (const auto& c : cases)
    {
        stock::detail::SamplerPadsSnapshot s;
        s.pads[4].layers.resize ((size_t) c.layers);
        KavroSamplerPlugin::autoSplitVelocityRanges (s, 4);

        for (int i = 0; i < c.layers; ++i)
        {
            EXPECT_EQ (s.pads[4].layers[(size_t) i].velLo, c.ranges[(size_t) i].first) << c.layers << ":" << i;
            EXPECT_EQ (s.pads[4].layers[(size_t) i].velHi, c.ranges[(size_t) i].second) << c.layers << ":" << i;
        }
    }
}

TEST_F (SamplerData, WaveformPeaks)
{
    plugin.loadSampleForPad (0, folder.write ("st.wav", 1000, 48000.0, 2, [] (int i, int c) { return c == 0 ? (float) i / 1000.0f : -0.5f; }));
    plugin.loadSampleForPad (1, folder.dc ("mono.wav", 0.25f, 1000));

    juce::Array<float> peaks, left, right;
    plugin.peekWaveformPeaksForUi (0, peaks, 3);
    EXPECT_TRUE (peaks.isEmpty());
    plugin.peekWaveformPeaksForUi (0, peaks, 32);
    ASSERT_EQ (peaks.size(), 64);
    EXPECT_NEAR (peaks[0], 0.0f, 1e-5f);
    EXPECT_NEAR (peaks[63], 0.999f, 1e-4f);

    plugin.peekWaveformPeaksRangedForUi (1, left, right, 8, 0.0f, 1.0f);
    EXPECT_EQ (left.size(), 16);
    EXPECT_TRUE (right.isEmpty()) << "a mono layer fills only the left peaks";

    juce::Array<float> swappedLeft, swappedRight;
    plugin.peekWaveformPeaksRangedForUi (0, left, right, 8, 0.2f, 0.6f);
    plugin.peekWaveformPeaksRangedForUi (0, swappedLeft, swappedRight, 8, 0.6f, 0.2f);
    EXPECT_EQ (left, swappedLeft);
    EXPECT_EQ (right.size(), 16);
    EXPECT_NEAR (left[0], 0.2f, 1e-4f);

    plugin.peekWaveformPeaksRangedForUi (0, left, right, 8, 0.4f, 0.4f);
    EXPECT_TRUE (left.isEmpty() && right.isEmpty());
}

//==============================================================================
TEST_F (SamplerData, StateRoundTripKeepsLayersVariationsAndEveryParameter)
{
    auto fresh = savedXml (plugin);
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->getTagName(), "KavroSampler");
    EXPECT_EQ (fresh->getNumChildElements(), 532);

    plugin.importVelocityLayersFromFolder (2, { folder.dc ("soft.wav", 0.1f, 500), folder.dc ("hard.wav", 0.2f, 500) });
    plugin.setLayerVelocityRange (2, 1, 70, 127);
    plugin.addRoundRobinToLayer (2, 0, folder.dc ("soft2.wav", 0.15f, 500));
    setParam (plugin, "p2_attack_ms", 10.0f);
    setParam (plugin, "p7_choke_group", 3.0f);
    setParam (plugin, "master_volume_db", -6.0f);
    setParam (plugin, "p15_send_delay", 0.5f);

    auto xml = savedXml (plugin);
    ASSERT_NE (xml, nullptr);
    auto tags = childTags (*xml);
    ASSERT_EQ (tags.size(), 535u);
    EXPECT_EQ (tags[531], "p");
    EXPECT_EQ (tags[532], "layer");
    EXPECT_EQ (tags[533], "rr");
    EXPECT_EQ (tags[534], "layer");
    EXPECT_EQ (xml->getChildElement (534)->getIntAttribute ("li"), 1);
    EXPECT_EQ (xml->getChildElement (533)->getIntAttribute ("ri"), 1);

    KavroSamplerPlugin restored;
    restore (restored, *xml);
    EXPECT_EQ (restored.getLastStateError(), "");
    EXPECT_EQ (restored.getNumLayersForPad (2), 2);
    EXPECT_EQ (restored.getNumRoundRobinsForLayer (2, 0), 2);
    int lo, hi;
    restored.getLayerVelocityRange (2, 1, lo, hi);
    EXPECT_EQ (lo, 70);
    EXPECT_EQ (hi, 127);

    for (int i = 0; i < 532; ++i)
        EXPECT_FLOAT_EQ (restored.getParameters()[i]->getValue(), plugin.getParameters()[i]->getValue()) << i;
}

TEST_F (SamplerData, GapsLegacyFormsAndUnknownIds)
{
    const auto file = folder.dc ("one.wav", 0.1f, 500).getFullPathName();
    const auto other = folder.dc ("two.wav", 0.2f, 500).getFullPathName();

    // A gap at layer 0: only li 1 is written, and restoring makes an empty full-range layer 0.
    plugin.loadSampleForPadLayer (3, 1, juce::File (file));
    plugin.addRoundRobinToLayer (3, 1, juce::File (other));
    auto xml = savedXml (plugin);
    auto* layer = xml->getChildByName ("layer");
    ASSERT_NE (layer, nullptr);
    EXPECT_EQ (layer->getIntAttribute ("li"), 1);

    KavroSamplerPlugin gap;
    restore (gap, *xml);
    EXPECT_EQ (gap.getNumLayersForPad (3), 2);
    EXPECT_EQ (layerPath (gap, 3, 0), "");
    EXPECT_EQ (layerPath (gap, 3, 1), file);
    EXPECT_EQ (gap.getNumRoundRobinsForLayer (3, 1), 2);

    struct Case { const char* name; juce::String text; std::function<void (KavroSamplerPlugin&)> check; };
    const Case cases[] = {
        { "pad form", "<KavroSampler><pad i=\"5\" path=\"" + file + "\"/></KavroSampler>",
          [&] (KavroSamplerPlugin& p) { EXPECT_EQ (layerPath (p, 5, 0), file); } },
        { "sample form", "<KavroSampler><sample path=\"" + file + "\"/></KavroSampler>",
          [&] (KavroSamplerPlugin& p) { EXPECT_EQ (layerPath (p, 0, 0), file); } },
        { "oldest parameters", "<X><p id=\"attack_ms\" v=\"0.5\"/><p id=\"root_note\" v=\"60\"/><p id=\"volume_db\" v=\"0.25\"/></X>",
          [&] (KavroSamplerPlugin& p)
          {
              EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (p.getPadParams (0)->attackMs)->getValue(), 0.5f, 1e-4f);
              EXPECT_EQ (p.getTriggerNoteForPad (0), 60);
              EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (p.getMasterVolumeParam())->getValue(), 0.25f, 1e-3f);
          } },
        { "current ids are not migrated", "<KavroSampler><p id=\"p0_attack_ms\" v=\"0.3\"/><p id=\"attack_ms\" v=\"0.9\"/></KavroSampler>",
          [&] (KavroSamplerPlugin& p) { EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (p.getPadParams (0)->attackMs)->getValue(), 0.3f, 1e-4f); } },
        { "unknown id, missing and non-finite v", "<KavroSampler><p id=\"nope\" v=\"1\"/><p id=\"p1_pan\"/><p id=\"p2_pan\" v=\"nan\"/><p id=\"p3_pan\" v=\"inf\"/></KavroSampler>",
          [&] (KavroSamplerPlugin& p)
          {
              EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p.getPadParams (1)->pan)->getValue(), 0.0f);
              EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p.getPadParams (2)->pan)->getValue(), 0.5f);
              EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p.getPadParams (3)->pan)->getValue(), 0.5f);
          } },
        { "values out of their order, one given twice", "<KavroSampler><p id=\"p1_pan\" v=\"0.2\"/><p id=\"master_volume_db\" v=\"0.4\"/>"
                                                          "<p id=\"p0_pan\" v=\"0.1\"/><p id=\"p0_pan\" v=\"0.9\"/><p id=\"p1_volume_db\" v=\"0.3\"/></KavroSampler>",
          [&] (KavroSamplerPlugin& p)
          {
              const auto value = [] (auto* parameter) { return static_cast<juce::AudioProcessorParameter*> (parameter)->getValue(); };
              const auto byDefault = [] (auto* parameter) { return static_cast<juce::AudioProcessorParameter*> (parameter)->getDefaultValue(); };
              EXPECT_NEAR (value (p.getPadParams (1)->pan), 0.2f, 1e-4f);
              EXPECT_NEAR (value (p.getMasterVolumeParam()), 0.4f, 1e-4f);
              EXPECT_NEAR (value (p.getPadParams (0)->pan), 0.9f, 1e-4f) << "the last given stands";
              EXPECT_NEAR (value (p.getPadParams (1)->volumeDb), 0.3f, 1e-4f);
              EXPECT_NEAR (value (p.getPadParams (0)->volumeDb), byDefault (p.getPadParams (0)->volumeDb), 1e-6f) << "none given";
              EXPECT_NEAR (value (p.getPadParams (1)->triggerNote), byDefault (p.getPadParams (1)->triggerNote), 1e-6f);
          } },
        { "layer index past 127 and pad out of range", "<KavroSampler><layer pi=\"0\" li=\"100000\" path=\"" + file + "\"/><layer pi=\"16\" li=\"0\" path=\"" + file + "\"/></KavroSampler>",
          [&] (KavroSamplerPlugin& p) { EXPECT_EQ (p.getNumLayersForPad (0), 0); } },
        { "relative path", "<KavroSampler><layer pi=\"0\" li=\"0\" path=\"../../etc/passwd\"/></KavroSampler>",
          [&] (KavroSamplerPlugin& p) { EXPECT_EQ (p.getNumLayersForPad (0), 0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KavroSamplerPlugin p;
        auto doc = juce::parseXML (c.text);
        ASSERT_NE (doc, nullptr);
        restore (p, *doc);
        c.check (p);
    }
}

// A restored state is what the first read gives, byte for byte, while the sampler would write that
// very record: the same children with the same attributes in the same order, each value as the
// sampler writes it. A state given in another form of the same record (its XML laid out on lines)
// shows it: a record written anew is never laid out so. Any other state (an older form, a value
// the parameter takes otherwise, a parameter left out or one it does not have, an attribute
// more) is written anew at the first read, as is the state once a parameter or a pad moved.
TEST_F (SamplerData, ARestoredStateIsReadAsGivenOnlyWhileItIsTheRecordTheSamplerWrites)
{
    // What the sampler writes anew: a pad that holds nothing, cleared, makes a new record of the
    // pads that writes the same.
    const auto writtenAnew = [] (KavroSamplerPlugin& p)
    {
        p.clearPad (15);
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    };
    const auto given = [] (const juce::XmlElement& xml, bool laidOut)
    {
        juce::MemoryBlock block;
        if (! laidOut)
        {
            juce::AudioProcessor::copyXmlToBinary (xml, block);
            return block;
        }
        const auto text = xml.toString();
        const juce::uint32 magic = 0x21324356, length = (juce::uint32) text.getNumBytesAsUTF8();
        block.append (&magic, 4);
        block.append (&length, 4);
        block.append (text.toRawUTF8(), length + 1);
        return block;
    };

    // A kit of two velocity layers, a variation, a moved range, moved parameters and a sample
    // that cannot be read (kept by its path).
    plugin.importVelocityLayersFromFolder (2, { folder.dc ("soft.wav", 0.1f, 500), folder.dc ("hard.wav", 0.2f, 500) });
    plugin.setLayerVelocityRange (2, 1, 70, 127);
    plugin.addRoundRobinToLayer (2, 0, folder.dc ("soft2.wav", 0.15f, 500));
    setParam (plugin, "p2_attack_ms", 10.0f);
    setParam (plugin, "master_volume_db", -6.0f);
    const auto kit = savedXml (plugin);
    ASSERT_NE (kit, nullptr);
    const auto missing = folder.dir.getChildFile ("elsewhere/kick.wav").getFullPathName();
    auto* unreadable = kit->createNewChildElement ("layer");
    unreadable->setAttribute ("pi", 4);
    unreadable->setAttribute ("li", 0);
    unreadable->setAttribute ("path", missing);
    unreadable->setAttribute ("vlo", 0);
    unreadable->setAttribute ("vhi", 127);

    for (const bool laidOut : { false, true })
    {
        SCOPED_TRACE (laidOut ? "laid out on lines" : "as the sampler writes it");
        const auto state = given (*kit, laidOut);
        KavroSamplerPlugin restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (restored.getLastStateError().contains (missing));
        juce::MemoryBlock first;
        restored.getStateInformation (first);
        EXPECT_TRUE (first == state) << "the record it would write was written anew";
        EXPECT_EQ (laidOut, ! (writtenAnew (restored) == state));
    }

    // Moved after the restore, it is written anew with what it now holds.
    const auto state = given (*kit, true);
    struct Move { const char* name; std::function<void (KavroSamplerPlugin&)> move; std::function<void (const juce::XmlElement&)> check; };
    const Move moves[] = {
        { "a parameter", [] (KavroSamplerPlugin& p) { setParam (p, "p2_attack_ms", 20.0f); },
          [] (const juce::XmlElement& xml)
          {
              KavroSamplerPlugin reread;
              restore (reread, xml);
              EXPECT_NEAR (getParam (reread, "p2_attack_ms"), 20.0f, 1e-3f);
          } },
        { "a pad", [] (KavroSamplerPlugin& p) { p.clearPad (2); },
          [] (const juce::XmlElement& xml)
          {
              for (auto* layer : xml.getChildWithTagNameIterator ("layer"))
                  EXPECT_NE (layer->getIntAttribute ("pi"), 2);
          } },
    };
    for (const auto& m : moves)
    {
        SCOPED_TRACE (m.name);
        KavroSamplerPlugin restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        m.move (restored);
        const auto xml = savedXml (restored);
        ASSERT_NE (xml, nullptr);
        EXPECT_NE (xml->toString(), kit->toString());
        m.check (*xml);
    }

    // States that are not the record the sampler writes for what they restore: the first read is
    // the record written anew.
    const auto changed = [&kit] (const std::function<void (juce::XmlElement&)>& change)
    {
        auto copy = std::make_unique<juce::XmlElement> (*kit);
        change (*copy);
        return copy;
    };
    const auto firstParameter = [] (juce::XmlElement& xml) { return xml.getChildByName ("p"); };
    const auto volume = [] (juce::XmlElement& xml) { return xml.getChildByAttribute ("id", "master_volume_db"); };
    struct Other { const char* name; std::unique_ptr<juce::XmlElement> xml; };
    Other others[] = {
        { "a value past the range", changed ([&] (juce::XmlElement& x) { firstParameter (x)->setAttribute ("v", "1.5"); }) },
        { "a value written another way", changed ([&] (juce::XmlElement& x)
          { volume (x)->setAttribute ("v", volume (x)->getStringAttribute ("v") + "0"); }) },
        { "a parameter left out", changed ([&] (juce::XmlElement& x) { x.removeChildElement (firstParameter (x), true); }) },
        { "a parameter it does not have", changed ([] (juce::XmlElement& x)
          { x.insertChildElement (juce::parseXML ("<p id=\"nope\" v=\"0.5\"/>").release(), 3); }) },
        { "an attribute more", changed ([&] (juce::XmlElement& x) { firstParameter (x)->setAttribute ("x", 1); }) },
        { "another root", changed ([] (juce::XmlElement& x) { x.setTagName ("KavroSamplerKit"); }) },
        { "a pad's older form", changed ([&] (juce::XmlElement& x)
          {
              x.removeChildElement (x.getChildElement (x.getNumChildElements() - 1), true);
              auto* pad = x.createNewChildElement ("pad");
              pad->setAttribute ("i", 4);
              pad->setAttribute ("path", missing);
          }) },
    };
    for (auto& other : others)
    {
        SCOPED_TRACE (other.name);
        const auto otherState = given (*other.xml, false);
        KavroSamplerPlugin restored;
        restored.setStateInformation (otherState.getData(), (int) otherState.getSize());
        juce::MemoryBlock first;
        restored.getStateInformation (first);
        EXPECT_FALSE (first == otherState);
        EXPECT_TRUE (first == writtenAnew (restored)) << "the first read is not the record the sampler holds";
    }
}

// A sample that cannot be read on restore keeps its place, and the next save writes it again.
TEST_F (SamplerData, MissingSamplesAreKeptForTheNextSave)
{
    const auto missing = folder.dir.getChildFile ("elsewhere/kick.wav").getFullPathName();
    const auto missingRR = folder.dir.getChildFile ("elsewhere/kick2.wav").getFullPathName();
    auto doc = juce::parseXML ("<KavroSampler><layer pi=\"4\" li=\"0\" vlo=\"5\" vhi=\"90\" path=\"" + missing
                               + "\"/><rr pi=\"4\" li=\"0\" ri=\"1\" path=\"" + missingRR + "\"/></KavroSampler>");
    restore (plugin, *doc);

    EXPECT_TRUE (plugin.getLastStateError().contains (missing));
    EXPECT_EQ (plugin.getNumLayersForPad (4), 1);
    int lo, hi;
    plugin.getLayerVelocityRange (4, 0, lo, hi);
    EXPECT_EQ (lo, 5);
    EXPECT_EQ (hi, 90);

    auto saved = savedXml (plugin);
    auto* layer = saved->getChildByName ("layer");
    ASSERT_NE (layer, nullptr);
    EXPECT_EQ (layer->getStringAttribute ("path"), missing);
    auto* rr = saved->getChildByName ("rr");
    ASSERT_NE (rr, nullptr);
    EXPECT_EQ (rr->getStringAttribute ("path"), missingRR);

    // Loading a file over it, or clearing it, drops the kept path.
    plugin.clearPad (4);
    EXPECT_EQ (savedXml (plugin)->getChildByName ("layer"), nullptr);
}

TEST_F (SamplerData, TheSamplesOfTheStateLastRestoredAreKnownWithoutReadingItAgain)
{
    const auto kick = folder.dc ("kick.wav", 0.1f, 500).getFullPathName();
    const auto gone = folder.dir.getChildFile ("elsewhere/snare.wav").getFullPathName();
    const auto hat = folder.dir.getChildFile ("elsewhere/hat.wav").getFullPathName();
    const auto bytesOf = [] (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
        return block;
    };
    const auto kit = bytesOf ("<KavroSampler><layer pi=\"0\" li=\"0\" path=\"" + kick + "\"/><rr pi=\"0\" li=\"0\" ri=\"1\" path=\"" + gone
                              + "\"/><pad i=\"2\" path=\"" + hat + "\"/><layer pi=\"3\" li=\"0\" path=\"" + kick
                              + "\"/><p id=\"p0_volume_db\" v=\"0.5\"/></KavroSampler>");
    const auto legacy = bytesOf ("<KavroSampler><sample path=\"" + gone + "\"/></KavroSampler>");
    const auto empty = bytesOf ("<KavroSampler><p id=\"p0_volume_db\" v=\"0.5\"/></KavroSampler>");
    juce::MemoryBlock truncated (kit.getData(), kit.getSize() / 2);

    const auto known = [this] (const juce::MemoryBlock& b) { return plugin.samplePathsOfRestoredState (b.getData(), (int) b.getSize()); };
    EXPECT_FALSE (known (kit).has_value()) << "nothing restored yet";

    struct Case
    {
        const char* what;
        const juce::MemoryBlock& state;
        juce::StringArray paths;
    };
    const Case cases[] = {
        { "layers, a round robin and a pad, a file named twice", kit, { kick, gone, hat } },
        { "the single sample of an older state", legacy, { gone } },
        { "a kit without samples", empty, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        plugin.setStateInformation (c.state.getData(), (int) c.state.getSize());
        const auto paths = known (c.state);
        ASSERT_TRUE (paths.has_value());
        EXPECT_EQ (*paths, c.paths);
        EXPECT_EQ (*paths, KavroSamplerPlugin::samplePathsInState (c.state.getData(), (int) c.state.getSize()));
        // Other bytes are not the state restored, however alike: they are read.
        for (const auto& other : cases)
            if (&other.state != &c.state)
                EXPECT_FALSE (known (other.state).has_value()) << other.what;
        auto changed = c.state;
        static_cast<char*> (changed.getData())[changed.getSize() - 2] ^= 1;
        EXPECT_FALSE (known (changed).has_value());
        EXPECT_FALSE (known (truncated).has_value());
    }

    // A state that does not read restores nothing, and the one before it is no longer the last.
    plugin.setStateInformation (kit.getData(), (int) kit.getSize());
    plugin.setStateInformation (truncated.getData(), (int) truncated.getSize());
    EXPECT_FALSE (known (kit).has_value());
    EXPECT_FALSE (known (truncated).has_value());
}

TEST_F (SamplerData, GarbageStatesChangeNothingAndSayWhy)
{
    setParam (plugin, "p0_volume_db", -3.0f);
    plugin.loadSampleForPad (0, folder.dc ("k.wav", 0.1f, 500));
    juce::MemoryBlock good;
    plugin.getStateInformation (good);

    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    juce::MemoryBlock emptyPi;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("KavroSampler"), emptyPi);
    {
        juce::String text = "<?xml version=\"1.0\"?><? ?><KavroSampler/>";
        emptyPi.reset();
        const juce::uint32 magic = 0x21324356, size = (juce::uint32) text.getNumBytesAsUTF8();
        emptyPi.append (&magic, 4);
        emptyPi.append (&size, 4);
        emptyPi.append (text.toRawUTF8(), size);
    }
    juce::String deep;
    for (int i = 0; i < 200; ++i) deep << "<a>";
    for (int i = 0; i < 200; ++i) deep << "</a>";
    juce::MemoryBlock deepBlock;
    {
        const juce::uint32 magic = 0x21324356, size = (juce::uint32) deep.getNumBytesAsUTF8();
        deepBlock.append (&magic, 4);
        deepBlock.append (&size, 4);
        deepBlock.append (deep.toRawUTF8(), size);
    }
    juce::Random rng (7);
    juce::MemoryBlock noise (4096);
    rng.fillBitsRandomly (noise.getData(), noise.getSize());

    for (const auto* block : { &truncated, &emptyPi, &deepBlock, &noise })
    {
        plugin.setStateInformation (block->getData(), (int) block->getSize());
        EXPECT_NE (plugin.getLastStateError(), "");
        EXPECT_NEAR (getParam (plugin, "p0_volume_db"), -3.0f, 0.01f);
        EXPECT_EQ (plugin.getNumLayersForPad (0), 1);
    }

    plugin.setStateInformation (nullptr, 0);
    EXPECT_NE (plugin.getLastStateError(), "");
}

TEST_F (SamplerData, HostileStatesAreRefusedBeforeAnyParserSeesThem)
{
    setParam (plugin, "p0_volume_db", -3.0f);
    plugin.loadSampleForPad (0, folder.dc ("k.wav", 0.1f, 500));

    // The binary XML wrapper around any bytes, with the length the header claims.
    auto wrap = [] (const void* bytes, size_t size, juce::uint32 claimed)
    {
        juce::MemoryBlock block;
        const juce::uint32 magic = 0x21324356;
        block.append (&magic, 4);
        block.append (&claimed, 4);
        block.append (bytes, size);
        return block;
    };
    auto wrapText = [&] (const juce::String& text) { return wrap (text.toRawUTF8(), text.getNumBytesAsUTF8(), (juce::uint32) text.getNumBytesAsUTF8()); };
    auto repeat = [] (const char* piece, int times)
    {
        juce::String r;
        for (int i = 0; i < times; ++i)
            r << piece;
        return r;
    };

    const juce::String param = "<p id=\"p0_volume_db\" v=\"0.9\"/>";
    juce::String laughs = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i)
        laughs << "<!ENTITY lol" << i << " \"" << repeat (i == 1 ? "&lol;" : ("&lol" + juce::String (i - 1) + ";").toRawUTF8(), 10) << "\">";
    laughs << "]><KavroSampler><p id=\"p0_volume_db\" v=\"&lol9;\"/></KavroSampler>";
    const char badUtf8[] = "<KavroSampler><p id=\"p0_volume_db\" v=\"0.9\" n=\"\xff\xfe\"/></KavroSampler>";

    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    cases.emplace_back ("entity expansion", wrapText (laughs));
    cases.emplace_back ("processing instruction inside an element", wrapText ("<KavroSampler>" + param + "<?x ?></KavroSampler>"));
    cases.emplace_back ("empty processing instruction", wrapText ("<? ?><KavroSampler>" + param + "</KavroSampler>"));
    cases.emplace_back ("unterminated comment", wrapText ("<KavroSampler>" + param + "<!-- </KavroSampler>"));
    cases.emplace_back ("unknown entity", wrapText ("<KavroSampler><p id=\"p0_volume_db&bogus;\" v=\"0.9\"/></KavroSampler>"));
    cases.emplace_back ("unclosed root", wrapText ("<KavroSampler>" + param));
    cases.emplace_back ("bytes that are not UTF-8", wrap (badUtf8, sizeof (badUtf8) - 1, (juce::uint32) (sizeof (badUtf8) - 1)));
    cases.emplace_back ("300 levels", wrapText ("<KavroSampler>" + param + repeat ("<a>", 300) + repeat ("</a>", 300) + "</KavroSampler>"));
    cases.emplace_back ("40 levels", wrapText ("<KavroSampler>" + param + repeat ("<a>", 39) + repeat ("</a>", 39) + "</KavroSampler>"));
    cases.emplace_back ("length past the data", wrap (param.toRawUTF8(), param.getNumBytesAsUTF8(), 1000));

    // Over the size cap: refused from the header, the text is never read.
    {
        juce::MemoryBlock big ((size_t) 32 * 1024 * 1024 + 1, true);
        const auto text = "<KavroSampler>" + param;
        big.copyFrom (text.toRawUTF8(), 0, text.getNumBytesAsUTF8());
        cases.emplace_back ("over 32 MB", wrap (big.getData(), big.getSize(), (juce::uint32) big.getSize()));
    }

    for (const auto& [what, block] : cases)
    {
        plugin.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_NE (plugin.getLastStateError(), "") << what;
        EXPECT_NEAR (getParam (plugin, "p0_volume_db"), -3.0f, 0.01f) << what;
        EXPECT_EQ (plugin.getNumLayersForPad (0), 1) << what;
    }

    // The same reader still takes a state that counts the text's terminating zero in its length.
    const juce::String good = "<KavroSampler>" + param + "</KavroSampler>";
    const auto withZero = wrap (good.toRawUTF8(), good.getNumBytesAsUTF8() + 1, (juce::uint32) good.getNumBytesAsUTF8() + 1);
    plugin.setStateInformation (withZero.getData(), (int) withZero.getSize());
    EXPECT_EQ (plugin.getLastStateError(), "");
    EXPECT_NEAR (plugin.getPadParams (0)->volumeDb->convertTo0to1 (plugin.getPadParams (0)->volumeDb->get()), 0.9f, 1e-3f);
}

TEST_F (SamplerData, FactoryKitsSetParametersOnly)
{
    plugin.loadSampleForPad (0, folder.dc ("k.wav", 0.1f, 500));
    setParam (plugin, "p3_drive_amount", 0.5f);
    setParam (plugin, "p3_trigger_note", 80.0f);

    struct Case { int index, program; const char* name; float release; const char* mode; };
    for (const auto c : { Case { -3, 0, "Default kit", 20.0f, "One-shot" }, Case { 12, 7, "Gated", 50.0f, "Gate" },
                          Case { 2, 2, "Long decay", 800.0f, "One-shot" } })
    {
        plugin.setCurrentProgram (c.index);
        EXPECT_EQ (plugin.getCurrentProgram(), c.program);
        EXPECT_EQ (plugin.getProgramName (c.program), c.name);
        EXPECT_NEAR (plugin.getPadParams (9)->releaseMs->get(), c.release, 0.05f);
        EXPECT_EQ (plugin.getPadParams (9)->playbackMode->getCurrentChoiceName(), c.mode);
    }

    EXPECT_EQ (plugin.getProgramName (8), "");
    EXPECT_EQ (plugin.getNumPrograms(), 8);
    EXPECT_EQ (plugin.getTriggerNoteForPad (3), 39);
    EXPECT_NEAR (plugin.getPadParams (3)->driveAmount->get(), 0.5f, 1e-3f) << "a kit leaves the drive alone";
    EXPECT_EQ (plugin.getNumLayersForPad (0), 1) << "a kit changes no sample";
}

//==============================================================================
// The audio thread neither allocates nor frees while the message thread loads, edits,
// changes kits and restores states.
TEST_F (SamplerData, AudioThreadNeverAllocatesOrFreesWhileEditsRun)
{
    const auto a = folder.sine ("a.wav", 300.0, 0.5f, 0.5), b = folder.dc ("b.wav", 0.2f, 24000);
    plugin.prepareToPlay (48000.0, 256);
    plugin.loadSampleForPad (0, a);
    plugin.loadSampleForPad (1, b);
    setParam (plugin, "p0_loop_enabled", 1.0f);
    setParam (plugin, "p0_playback_mode", 1.0f);
    setParam (plugin, "p0_send_reverb", 0.4f);
    setParam (plugin, "p1_send_delay", 0.4f);
    setParam (plugin, "p1_eq_mid_db", 4.0f);
    setParam (plugin, "p1_drive_amount", 0.5f);
    setParam (plugin, "p0_lfo_amount", 0.5f);
    setParam (plugin, "p0_lfo_shape", 4.0f);
    setParam (plugin, "p0_rr_mode", 1.0f);
    plugin.addRoundRobinToLayer (0, 0, b);

    juce::MemoryBlock state;
    plugin.getStateInformation (state);

    constexpr int numBlocks = 1000;
    std::vector<juce::MidiBuffer> midi ((size_t) numBlocks);

    for (int k = 0; k < numBlocks; ++k)
    {
        midi[(size_t) k].addEvent (juce::MidiMessage::noteOn (1, 36 + k % 3, (juce::uint8) (40 + k % 80)), k % 200);
        midi[(size_t) k].addEvent (juce::MidiMessage::noteOff (1, 36 + (k + 1) % 3), 100);
        midi[(size_t) k].addEvent (juce::MidiMessage::controllerEvent (1, 11, k % 128), 0);

        // A SysEx dump now and then: longer than a copy JUCE keeps without the heap.
        if (k % 50 == 0)
        {
            const juce::uint8 dump[] = { 0x43, 0x10, 0x4c, 0x00, 0x00, 0x7e, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09 };
            midi[(size_t) k].addEvent (juce::MidiMessage::createSysExMessage (dump, (int) sizeof (dump)), 60);
        }
    }

    juce::AudioBuffer<float> buffer (2, 256);
    std::atomic<bool> done { false };
    std::uint64_t allocations = 0, frees = 0;
    float energy = 0.0f;

    std::thread audio ([&]
    {
        const ScopedAllocationCount allocationCount;
        const ScopedFreeCount freeCount;

        for (int k = 0; k < numBlocks; ++k)
        {
            plugin.processBlock (buffer, midi[(size_t) k]);
            energy += buffer.getMagnitude (0, 256);

            if (k % 100 == 0)
                plugin.requestPadPreview (k % 2);
        }

        allocations = allocationCount.get();
        frees = freeCount.get();
        done = true;
    });

    int round = 0;

    while (! done)
    {
        switch (round++ % 5)
        {
            case 0: plugin.loadSampleForPad (2, a); break;
            case 1: plugin.addLayerToPad (0); plugin.removeLayerFromPad (0, 1); break;
            case 2: plugin.setCurrentProgram (round % 8); break;
            case 3: plugin.setStateInformation (state.getData(), (int) state.getSize()); break;
            default: plugin.setLayerVelocityRange (1, 0, 0, 127); plugin.clearPad (2); break;
        }
    }

    audio.join();
    EXPECT_GT (round, 5) << "the edits ran while the audio thread played";
    EXPECT_GT (energy, 0.0f);

    // Sanitizer builds count nothing, but still run the threads against each other.
    if (AllocationCounter::isAvailable())
    {
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (frees, 0u);
    }
}
} // namespace kavrodaw::test::pad
