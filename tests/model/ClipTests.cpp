#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "model/Clip.h"
#include "model/ModelValues.h"

using namespace kavrodaw;
using namespace kavrodaw::model;

namespace
{
Clip makeFullMidiClip()
{
    Clip clip ("Riff", ClipType::midi, { 4.0, 176400, 12.5, (juce::int64) 1 << 33 });
    clip.setMuted (true);
    clip.setColor (juce::Colour (0x80112233));
    clip.setTakeRegionId (juce::Uuid());
    clip.setTakeIndex (0);

    auto& midi = clip.getOrCreateMidiData();
    midi.addNote ({ 64, 0.5f, 1.25, 0.5, 3 });
    midi.addNote ({ 60, 1.0f, 0.0, 2.0, 1 });
    midi.controlChanges.push_back ({ 0.5, 74, 0.25f, 2 });
    midi.pitchBends.push_back ({ 1.0, -0.75f });
    midi.programChanges.push_back ({ 0.0, 10, 33 });
    midi.channelPressure.push_back ({ 2.0, 1, 90 });
    midi.polyPressure.push_back ({ 2.5, 2, 61, 40 });
    midi.sysExEvents.push_back ({ 3.0, { 0xf0, 0x7e, 0x0a, 0xf7 } });
    midi.sysExEvents.push_back ({ 3.5, {} });
    midi.importSource = { "song.mid", 97.5, 960, "2024-05-01T10:00:00Z", "abc123" };
    midi.loopEnabled = true;
    midi.loopLength = 8.0;
    midi.sourcePatternId = juce::Uuid();
    return clip;
}

Clip makeFullAudioClip()
{
    Clip clip ("Vox", ClipType::audio, { 1.0, 0, 5.0, 0 });
    AudioClipData a;
    a.sourceFilePath = "/tmp/vox.wav";
    a.sourceOffset = 0.75;
    a.gainDb = -3.5f;
    a.transposeSemitones = -2;
    a.fadeInLength = 0.5;
    a.fadeOutLength = 1.0;
    a.fadeInType = ClipFadeType::sCurve;
    a.fadeOutType = ClipFadeType::linear;
    a.timeStretchRatio = 1.25;
    a.reversed = true;
    a.sourceFileMissing = true;
    a.detectedBpm = 123.5f;
    a.firstBeatOffsetSec = 0.02f;
    a.beatDetectionDisabled = true;
    a.beatMatchApplied = true;
    a.preservePitch = true;
    a.detectedKeyRootPc = 9;
    a.detectedKeyScale = 2;
    a.keyDetectConfidence = 0.75f;
    a.crossfadeLinkedClipId = juce::Uuid();
    a.crossfadeLength = 0.25;
    a.crossfadeCurveType = ClipFadeType::sCurve;
    a.crossfadeIsOutgoing = true;
    clip.setAudioData (a);
    return clip;
}
} // namespace

TEST (Clip, EveryKindRoundTripsThroughItsElement)
{
    for (const auto& original : { makeFullMidiClip(), makeFullAudioClip(), Clip() })
    {
        SCOPED_TRACE (original.getName());
        const auto back = Clip::fromValueTree (kavrodaw::test::throughXml (original.toValueTree()));
        EXPECT_EQ (back, original);
        EXPECT_EQ (kavrodaw::test::xml (back.toValueTree()), kavrodaw::test::xml (original.toValueTree()));
    }

    // The change counter is not saved and not compared.
    auto clip = makeFullMidiClip();
    EXPECT_GT (clip.getMidiData()->changeCounter, 0);
    EXPECT_EQ (Clip::fromValueTree (clip.toValueTree()).getMidiData()->changeCounter, 0);
}

TEST (Clip, DefaultsAndOptionalPropertiesAreWrittenOnlyWhenSet)
{
    const Clip clip;
    const auto t = clip.toValueTree();
    EXPECT_TRUE (clip.isAudio());
    EXPECT_EQ (clip.getColor(), juce::Colours::cornflowerblue);
    EXPECT_FALSE (t.hasProperty ("takeRegionId"));
    EXPECT_FALSE (t.hasProperty ("takeIndex"));

    const Clip midi ("m", ClipType::midi, {});
    EXPECT_DOUBLE_EQ (midi.getMidiData()->loopLength, 4.0);
    EXPECT_DOUBLE_EQ (midi.getMidiData()->importSource.originalBpm, 120.0);
    EXPECT_EQ (midi.getMidiData()->importSource.originalPpq, 480);
    EXPECT_TRUE (Clip ("x", (ClipType) 7, {}).isAudio());

    // SysEx bytes are two lower-case hexadecimal digits each, without separators.
    auto sysEx = makeFullMidiClip().getMidiData()->toValueTree().getChildWithName ("SysEx");
    EXPECT_EQ (sysEx.getChild (0)["rawHex"].toString(), "f07e0af7");
    EXPECT_EQ (sysEx.getChild (1)["rawHex"].toString(), "");
}

TEST (Clip, ContentIsChosenFromTheDataChildrenAndClipType)
{
    struct Case { const char* label; const char* xml; ClipType expected; };
    const Case cases[] = {
        { "both children, type 1", "<Clip clipType='1'><AudioClipData/><MidiClipData loopLength='2'/></Clip>", ClipType::midi },
        { "both children, type 0", "<Clip clipType='0'><AudioClipData/><MidiClipData/></Clip>", ClipType::audio },
        { "both children, no type", "<Clip><AudioClipData/><MidiClipData/></Clip>", ClipType::audio },
        { "midi child alone", "<Clip><MidiClipData/></Clip>", ClipType::midi },
        { "no child, type 1", "<Clip clipType='1'/>", ClipType::midi },
        { "no child, type 5", "<Clip clipType='5'/>", ClipType::audio },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (Clip::fromValueTree (kavrodaw::test::tree (c.xml)).getClipType(), c.expected);
    }
}

TEST (Clip, ReadingRepairsIdsAndOutOfRangeValues)
{
    IdRegistry registry;
    const auto taken = juce::Uuid();
    (void) registry.claim (taken);

    const auto withId = [] (const juce::Uuid& id) { return "<Clip id='" + id.toString() + "'/>"; };
    const auto missing = Clip::fromValueTree (kavrodaw::test::tree ("<Clip/>"), registry);
    const auto null = Clip::fromValueTree (kavrodaw::test::tree ("<Clip id='00000000000000000000000000000000'/>"), registry);
    const auto duplicate = Clip::fromValueTree (kavrodaw::test::tree (withId (taken).toRawUTF8()), registry);
    const auto fresh = juce::Uuid();
    const auto kept = Clip::fromValueTree (kavrodaw::test::tree (withId (fresh).toRawUTF8()), registry);

    EXPECT_FALSE (missing.getId().isNull());
    EXPECT_FALSE (null.getId().isNull());
    EXPECT_NE (missing.getId(), null.getId());
    EXPECT_NE (duplicate.getId(), taken);
    EXPECT_EQ (kept.getId(), fresh);

    const auto damaged = Clip::fromValueTree (kavrodaw::test::tree (
        "<Clip clipType='1'><Range startBeat='nan' endBeat='inf'/>"
        "<MidiClipData loopLength='-4'><Notes><MidiNote noteNumber='200' velocity='3' channel='0' lengthBeats='-1'/>"
        "<Foo noteNumber='-5' velocity='nan' startBeat='2'/></Notes>"
        "<ControlChanges><MidiCC controller='300' value='-1' channel='99'/></ControlChanges>"
        "<PitchBends><MidiPitchBend value='4'/></PitchBends>"
        "<ProgramChanges><ProgramChange program='999' channel='-2'/></ProgramChanges></MidiClipData></Clip>"));
    const auto* midi = damaged.getMidiData();
    ASSERT_NE (midi, nullptr);
    EXPECT_DOUBLE_EQ (damaged.getRange().startBeat, 0.0);
    EXPECT_DOUBLE_EQ (damaged.getRange().endBeat, 0.0);
    EXPECT_DOUBLE_EQ (midi->loopLength, 0.0);
    ASSERT_EQ (midi->notes.size(), 2u); // a child of another name is still a note
    EXPECT_EQ (midi->notes[0], (MidiNote { 127, 1.0f, 0.0, 0.0, 1 }));
    EXPECT_EQ (midi->notes[1], (MidiNote { 0, 0.8f, 2.0, 1.0, 1 }));
    EXPECT_EQ (midi->controlChanges[0], (MidiCC { 0.0, 127, 0.0f, 16 }));
    EXPECT_FLOAT_EQ (midi->pitchBends[0].value, 1.0f);
    EXPECT_EQ (midi->programChanges[0], (MidiClipData::ProgramChangeEvent { 0.0, 1, 127 }));

    const auto audio = Clip::fromValueTree (kavrodaw::test::tree (
        "<Clip><AudioClipData gainDb='nan' fadeInLength='-2' fadeInType='9' crossfadeCurveType='-1' "
        "detectedKeyRootPc='14' timeStretchRatio='inf' keyDetectConfidence='2'/></Clip>"));
    const auto* a = audio.getAudioData();
    EXPECT_FLOAT_EQ (a->gainDb, 0.0f);
    EXPECT_DOUBLE_EQ (a->fadeInLength, 0.0);
    EXPECT_EQ (a->fadeInType, ClipFadeType::none);
    EXPECT_EQ (a->crossfadeCurveType, ClipFadeType::none);
    EXPECT_EQ (a->detectedKeyRootPc, 11);
    EXPECT_DOUBLE_EQ (a->timeStretchRatio, 1.0);
    EXPECT_FLOAT_EQ (a->keyDetectConfidence, 1.0f);
}

TEST (MidiClipData, QuantizeSnapsSwingsAndSorts)
{
    struct Case { const char* label; double beat, grid, strength, swing, expected; };
    const Case cases[] = {
        { "down to grid", 1.1, 0.25, 1.0, 0.0, 1.0 },
        { "up to grid", 1.13, 0.25, 1.0, 0.0, 1.25 },
        { "swing on odd index", 0.3, 0.25, 1.0, 0.5, 0.3125 },
        { "half strength", 1.1, 0.25, 0.5, 0.0, 1.05 },
        { "negative half rounds away from zero", -0.125, 0.25, 1.0, 0.0, -0.25 },
        { "negative odd index swings", -0.125, 0.25, 1.0, 0.5, -0.1875 },
        { "grid 0 leaves it", 1.1, 0.0, 1.0, 0.0, 1.1 },
        { "strength 0 leaves it", 1.1, 0.25, 0.0, 0.0, 1.1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_NEAR (MidiClipData::snapBeatToQuantizeGrid (c.beat, c.grid, c.strength, c.swing), c.expected, 1e-12);
    }

    MidiClipData d;
    d.addNote ({ 60, 0.8f, 1.13, 1.0, 1 });
    d.addNote ({ 62, 0.8f, 1.1, 1.0, 1 });
    const auto counter = d.changeCounter;
    d.quantizeNotes (0.25, 0.0, 0.0);
    EXPECT_EQ (d.changeCounter, counter);
    d.quantizeNotes (0.25, 1.0, 0.0);
    EXPECT_EQ (d.changeCounter, counter + 1);
    EXPECT_DOUBLE_EQ (d.notes[0].startBeat, 1.0);
    EXPECT_EQ (d.notes[0].noteNumber, 62);
    EXPECT_DOUBLE_EQ (d.notes[1].startBeat, 1.25);
}

TEST (ClipFades, CurvesMeetTheirEnds)
{
    struct Case { ClipFadeType type; double x; float in; float out; };
    const Case cases[] = {
        { ClipFadeType::none, 0.0, 1.0f, 1.0f },
        { ClipFadeType::linear, 0.25, 0.25f, 0.25f },
        { ClipFadeType::equalPower, 0.5, 0.70710678f, 0.70710678f },
        { ClipFadeType::sCurve, 0.25, 0.15625f, 0.15625f },
        { ClipFadeType::linear, 2.0, 1.0f, 1.0f },
        { ClipFadeType::linear, -1.0, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        EXPECT_NEAR (ClipFades::fadeInGain (c.type, c.x), c.in, 1e-6);
        EXPECT_NEAR (ClipFades::fadeOutGain (c.type, c.x), c.out, 1e-6);
    }
}
