#include "ai/generators/MidiPatternGenerator.h"
#include "model/Project.h"
#include "ai/ToolHarness.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::test
{
namespace patterntest
{
/** The clip the last call wrote at the end of the track's clip list. */
const model::Clip& lastClip (const model::Track& track)
{
    if (track.getNumClips() == 0)
        throw std::runtime_error ("the track has no clip");
    return *track.getClip (track.getNumClips() - 1);
}

const std::vector<model::MidiNote>& notesOf (const model::Track& track)
{
    return lastClip (track).getMidiData()->notes;
}

std::vector<model::MidiNote> generate (const ai::MidiPatternSettings& settings, int seed)
{
    juce::Random random (seed);
    std::vector<model::MidiNote> notes;
    ai::generateMidiPatternNotes (settings, random, notes);
    return notes;
}

ai::MidiPatternSettings pitched (const juce::String& style, const juce::String& role = {})
{
    ai::MidiPatternSettings s;
    s.style = style;
    s.patternRole = role;
    s.octaveLow = s.octaveHigh = 0;
    return s;
}
} // namespace patterntest

using namespace patterntest;

TEST (MidiPatternTool, KeyNamesGiveRoots)
{
    const std::pair<const char*, int> cases[] = { { "Bb", 70 }, { "bb", 70 }, { "BB", 70 }, { " F# ", 66 }, { "Gb", 66 },
                                                  { "B", 71 },  { "Cb", 60 }, { "E#", 60 }, { "C minor", 60 }, { "Am", 60 },
                                                  { "", 60 },   { "H", 60 } };
    for (const auto& [name, root] : cases)
        EXPECT_EQ (ai::rootFromKeyName (name), root) << name;
}

TEST (MidiPatternTool, RootNoteWinsOverKeyWithinItsRange)
{
    ToolHarness h;
    const auto firstChordNote = [&] (const juce::String& extra)
    {
        EXPECT_TRUE (h.execute ("generate_midi_pattern", R"({"track_names":["Keys"],"style":"chords","chord_voicing":"power",)" + extra + "}"));
        return notesOf (h.track ("Keys")).front().noteNumber;
    };
    EXPECT_EQ (firstChordNote (R"("root_note":84,"key":"F#")"), 84);
    EXPECT_EQ (firstChordNote (R"("key":"bb")"), 70);
    EXPECT_EQ (firstChordNote (R"("root_note":40.0)"), 40);
    EXPECT_EQ (firstChordNote (R"("key":"A minor")"), 60);

    for (const auto* extra : { R"("root_note":100)", R"("root_note":40.9)", R"("root_note":23)" })
        EXPECT_EQ (h.create ("generate_midi_pattern", R"({"track_names":["Keys"],)" + juce::String (extra) + "}"), nullptr) << extra;
}

TEST (MidiPatternTool, MissingTracksAreMadeInsideTheUndoStep)
{
    ToolHarness h;
    const auto before = h.tree();
    const int tracksBefore = h.project->getNumTracks();

    ASSERT_TRUE (h.execute ("generate_midi_pattern", R"({"track_names":[" Lead ","lead","Bass"],"seed":4})"));
    ASSERT_EQ (h.project->getNumTracks(), tracksBefore + 1);
    auto& lead = h.track ("Lead");
    const auto leadId = lead.getId();
    EXPECT_TRUE (lead.isInstrumentTrack());
    EXPECT_EQ (lead.getNumClips(), 1);
    EXPECT_EQ (lastClip (lead).getName(), "AI drum 4b");
    EXPECT_EQ (lastClip (h.track ("Bass")).getRange().startBeat, 16.0); // after the existing clip
    const auto after = h.tree();

    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.tree(), before);
    ASSERT_TRUE (h.executor.redo());
    EXPECT_EQ (h.tree(), after);
    EXPECT_EQ (h.track ("Lead").getId(), leadId);

    // "all" is no track's name and no word for every track: it makes no track of that name and
    // writes onto none, and the answer says why. Every track named writes onto every MIDI and
    // instrument track among them.
    ASSERT_TRUE (h.executor.undo());
    const auto beforeAll = h.tree();
    EXPECT_FALSE (h.execute ("generate_midi_pattern", R"({"track_names":["all"],"seed":2})"));
    EXPECT_TRUE (h.lastRefusal.startsWith ("No track named \"all\"")) << h.lastRefusal;
    EXPECT_TRUE (h.lastRefusal.contains ("never as every track")) << h.lastRefusal;
    EXPECT_EQ (h.tree(), beforeAll);
    juce::Array<juce::var> everyName;
    for (const auto& track : h.project->getTracks())
        everyName.add (track->getName());
    auto* args = new juce::DynamicObject(); // owned by the var
    const juce::var argsVar (args);
    args->setProperty ("track_names", everyName);
    args->setProperty ("seed", 2);
    ASSERT_TRUE (h.execute ("generate_midi_pattern", juce::JSON::toString (argsVar)));
    EXPECT_EQ (h.project->getTrackByName ("all"), nullptr);
    for (const auto& track : h.project->getTracks())
    {
        const bool pitched = track->isMidiTrack() || track->isInstrumentTrack();
        const bool written = track->getNumClips() > 0 && lastClip (*track).getName() == "AI drum 4b";
        EXPECT_EQ (written, pitched) << track->getName();
    }
}

TEST (MidiPatternTool, AudioTracksReceiveNothing)
{
    ToolHarness h;
    const auto before = h.tree();

    EXPECT_FALSE (h.execute ("generate_midi_pattern", R"({"track_names":["Drums"],"seed":1})"));
    EXPECT_EQ (h.tree(), before);
    EXPECT_FALSE (h.undoManager.canUndo());

    ASSERT_TRUE (h.execute ("generate_midi_pattern", R"({"track_names":["Drums","Bass"],"seed":1})"));
    EXPECT_EQ (h.track ("Drums").getNumClips(), 4);
    EXPECT_EQ (lastClip (h.track ("Bass")).getName(), "AI drum 4b");
}

TEST (MidiPatternTool, ClipPlacement)
{
    struct Case
    {
        const char* args;
        int clipsAfter;
        double start, end;
    };
    // Keys holds one clip from 4 to 20.
    const Case cases[] = {
        { R"({"track_names":["Keys"]})", 2, 20, 36 },
        { R"({"track_names":["Keys"],"replace_existing":true})", 1, 0, 16 },
        { R"({"track_names":["Keys"],"replace_existing":true,"start_beat":16})", 1, 16, 32 },
        { R"({"track_names":["Keys"],"start_beat":2,"bars":1})", 2, 2, 6 },
        { R"({"track_names":["Keys"],"bars":64})", 2, 20, 276 },
        { R"({"track_names":["Keys"],"bars":2.0})", 2, 20, 28 },
    };
    for (const auto& c : cases)
    {
        ToolHarness h;
        ASSERT_TRUE (h.execute ("generate_midi_pattern", c.args)) << c.args;
        const auto& keys = h.track ("Keys");
        EXPECT_EQ (keys.getNumClips(), c.clipsAfter) << c.args;
        EXPECT_EQ (lastClip (keys).getRange().startBeat, c.start) << c.args;
        EXPECT_EQ (lastClip (keys).getRange().endBeat, c.end) << c.args;
        EXPECT_EQ (lastClip (keys).getColor(), keys.getColor());
        EXPECT_TRUE (lastClip (keys).getMidiData()->loopEnabled);
        EXPECT_EQ (lastClip (keys).getMidiData()->loopLength, c.end - c.start) << c.args;
    }
}

TEST (MidiPatternTool, BarsAreCountedInTheMeterWhereThePatternStarts)
{
    struct Case
    {
        const char* args;
        double start, end;
    };
    // 3/4 from 0, 7/8 from 6 (seven beats a bar), 4/4 from 13; Keys holds one clip from 4 to 20.
    const Case cases[] = {
        { R"({"track_names":["Keys"],"style":"chords","replace_existing":true,"bars":2})", 0, 6 },
        { R"({"track_names":["Keys"],"style":"melody","start_beat":6,"bars":1})", 6, 13 },
        { R"({"track_names":["Keys"],"style":"bass","start_beat":13,"bars":2})", 13, 21 },
        { R"({"track_names":["Keys"],"style":"drum","bars":1})", 20, 24 },
        { R"({"track_names":["Keys"],"style":"drum","start_beat":0,"bars":3})", 0, 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        ToolHarness h;
        auto& tempo = h.project->getTempoMap();
        tempo.setTimeSignature (3, 4);
        tempo.addTempoChange ({ 6.0, 120.0, 7, 8 });
        tempo.addTempoChange ({ 13.0, 120.0, 4, 4 });

        ASSERT_TRUE (h.execute ("generate_midi_pattern", c.args));
        const auto& clip = lastClip (h.track ("Keys"));
        EXPECT_EQ (clip.getRange().startBeat, c.start);
        EXPECT_EQ (clip.getRange().endBeat, c.end);
        EXPECT_EQ (clip.getMidiData()->loopLength, c.end - c.start);
        ASSERT_FALSE (clip.getMidiData()->notes.empty());
        for (const auto& note : clip.getMidiData()->notes)
            EXPECT_LT (note.startBeat, c.end - c.start);
    }
}

TEST (MidiPatternTool, EachBarOfAnotherMeterHoldsWhatFitsOfTheFourBeatBar)
{
    auto settings = pitched ("chords");
    settings.bars = 2;
    settings.chordRhythm = "half"; // chords on beats 0 and 2 of each bar, 1.8 beats long
    const auto inFour = generate (settings, 3);

    // Three beats: the chords that start in the bar's first three beats, none running into the next bar.
    settings.beatsPerBar = 3;
    const auto inThree = generate (settings, 3);
    std::vector<model::MidiNote> expected;
    for (const auto& note : inFour)
    {
        const double bar = std::floor (note.startBeat / 4.0), offset = note.startBeat - 4.0 * bar;
        if (offset < 3.0)
            expected.push_back ({ note.noteNumber, note.velocity, 3.0 * bar + offset, std::min (note.lengthBeats, 3.0 - offset), 1 });
    }
    EXPECT_EQ (inThree, expected);

    // Seven beats: the bar's four beats, then its first three again.
    settings.beatsPerBar = 7;
    const auto inSeven = generate (settings, 3);
    std::vector<double> starts, expectedStarts;
    for (const auto& note : inSeven)
        starts.push_back (note.startBeat);
    for (const auto& note : inFour)
    {
        const double bar = std::floor (note.startBeat / 4.0), offset = note.startBeat - 4.0 * bar;
        expectedStarts.push_back (7.0 * bar + offset);
        if (offset < 3.0)
            expectedStarts.push_back (7.0 * bar + offset + 4.0);
    }
    std::sort (starts.begin(), starts.end());
    std::sort (expectedStarts.begin(), expectedStarts.end());
    EXPECT_EQ (starts, expectedStarts);
}

TEST (MidiPatternTool, SuppliedNotes)
{
    // Built as values, not text: a note list past the argument size limit must reach the tool.
    const auto call = [] (ToolHarness& h, const juce::String& notesJson, int bars = 4, int suppliedBars = 0)
    {
        auto* args = new juce::DynamicObject(); // owned by the var below
        const juce::var holder (args);
        args->setProperty ("track_names", juce::Array<juce::var> { "Keys" });
        args->setProperty ("notes_llm_json", notesJson);
        args->setProperty ("seed", 9);
        args->setProperty ("bars", bars);
        if (suppliedBars > 0)
            args->setProperty ("bars_llm_actual", suppliedBars);
        EXPECT_TRUE (h.executor.perform (h.registry.create ("generate_midi_pattern", *h.project, nullptr, holder)));
        return notesOf (h.track ("Keys"));
    };

    {
        ToolHarness h;
        const auto notes = call (h, "```json\n{\"notes\":[{\"n\":200,\"b\":-1,\"d\":0,\"v\":2}]}\n```");
        ASSERT_EQ (notes.size(), 1u);
        EXPECT_EQ (notes[0], (model::MidiNote { 127, 1.0f, 0.0, 0.05, 1 }));
    }
    {
        ToolHarness h;
        const auto notes = call (h, R"([{"n":60.9,"b":1,"d":2,"v":0.5},{"n":"x","b":15.99,"d":40},{"n":64,"b":16},7,"text"])");
        ASSERT_EQ (notes.size(), 2u) << "a start at the clip end is dropped; lengths are not cut";
        EXPECT_EQ (notes[0], (model::MidiNote { 60, 0.5f, 1.0, 2.0, 1 }));
        EXPECT_EQ (notes[1], (model::MidiNote { 0, 0.1f, 15.99, 40.0, 1 }));
    }
    {
        ToolHarness h;
        const auto notes = call (h, R"([{"n":60,"b":4,"d":1,"v":1}])", 4, 2);
        const auto& clip = lastClip (h.track ("Keys"));
        EXPECT_EQ (clip.getRange().endBeat - clip.getRange().startBeat, 16.0);
        EXPECT_EQ (clip.getMidiData()->loopLength, 8.0);
        EXPECT_EQ (notes.size(), 1u);
    }

    // Anything unusable gives the generator's notes, the same as no text at all.
    ToolHarness reference;
    ASSERT_TRUE (reference.execute ("generate_midi_pattern", R"({"track_names":["Keys"],"seed":9})"));
    const auto generated = notesOf (reference.track ("Keys"));
    const juce::String tooLarge = "[" + juce::String::repeatedString (R"({"n":60,"b":0,"d":1,"v":1},)", 40000) + "1]";
    const juce::String tooDeep = juce::String::repeatedString ("[", 5000) + juce::String::repeatedString ("]", 5000);
    for (const auto& unusable : { juce::String ("not json"), juce::String ("{\"notes\":5}"), juce::String ("[]"),
                                  juce::String (R"([{"n":60,"b":16,"d":1}])"), juce::String ("```\n```"), tooLarge, tooDeep })
    {
        ToolHarness h;
        EXPECT_EQ (call (h, unusable), generated) << unusable.substring (0, 40);
    }
}

TEST (MidiPatternTool, RefusedCallsChangeNothing)
{
    ToolHarness h;
    const auto before = h.tree();
    for (const auto* args : { R"(["Keys"])", R"({"track_names":"Keys"})", R"({"track_names":[]})", R"({"track_names":["  ",""]})",
                              R"({"track_names":["Keys"],"start_beat":1e400})",
                              R"({"track_names":["New"],"density":1e400,"start_beat":-1e400})",
                              R"({"track_names":["Keys"],"start_beat":-1e300})", R"({"track_names":["Keys"],"start_beat":-1})",
                              // Outside what the schema allows: never limited into range behind the caller's back.
                              R"({"track_names":["Keys"],"bars":0})", R"({"track_names":["Keys"],"bars":2.7})",
                              R"({"track_names":["Keys"],"bars":1e300})", R"({"track_names":["Keys"],"seed":1e300})",
                              R"({"track_names":["Keys"],"style":"melody","seed":1,"bars":-4294967297})",
                              R"({"track_names":["Keys"],"style":"xyz"})", R"({"track_names":["Keys"],"style":"drums"})" })
    {
        EXPECT_EQ (h.create ("generate_midi_pattern", args), nullptr) << args;
        EXPECT_EQ (h.tree(), before) << args;
    }

    // The largest seed the schema allows is taken as it is.
    ASSERT_TRUE (h.execute ("generate_midi_pattern", R"({"track_names":["Keys"],"style":"melody","seed":2147483647,"bars":1})"));
    const auto largest = notesOf (h.track ("Keys"));
    ASSERT_TRUE (h.execute ("generate_midi_pattern", R"({"track_names":["Keys"],"style":"melody","seed":"2147483647","bars":1})"));
    EXPECT_EQ (notesOf (h.track ("Keys")), largest);
}

TEST (MidiPatternTool, BranchChoice)
{
    using B = ai::PatternBranch;
    struct Case
    {
        const char* style;
        const char* role;
        B branch;
    };
    const Case cases[] = {
        { "drum", "bass", B::drums },      { "drum", "chords", B::drums },    { "drum", "lead", B::drums },
        { "bass", "", B::bass },           { "trap", "", B::drums },          { "trap", "bass", B::bass },
        { "house", "unknown", B::drums },  { "metal", "lead", B::genreLead }, { "hardstyle", "arp", B::genreLead },
        { "lofi", "melody", B::melodicLine }, { "arp", "", B::melodicLine }, { "chords", "", B::chords },
        { "melody", "drums", B::drums },   { "pop", "", B::melodicLine },     { "techno", "chords", B::chords },
    };
    for (const auto& c : cases)
    {
        ai::MidiPatternSettings s;
        s.style = c.style;
        s.patternRole = c.role;
        EXPECT_EQ (ai::choosePatternBranch (s), c.branch) << c.style << "/" << c.role;
    }
}

TEST (MidiPatternTool, BassLeadsAndChordsFollowTheirRules)
{
    // Trap bass: the push on odd beats vanishes in the default grid.
    auto bass = pitched ("trap", "bass");
    bass.bars = 8;
    for (const auto& n : generate (bass, 3))
        EXPECT_TRUE (std::fmod (n.startBeat, 0.5) == 0.0) << n.startBeat;

    // Metal lead: four notes a bar at +12, +7, +15 over the bar's root (C minor: 0, then 3).
    auto metal = pitched ("metal", "lead");
    metal.bars = 2;
    metal.rootNote = 60;
    std::vector<int> pitches;
    std::vector<double> starts;
    for (const auto& n : generate (metal, 3))
        pitches.push_back (n.noteNumber), starts.push_back (n.startBeat);
    EXPECT_EQ (pitches, (std::vector<int> { 72, 67, 75, 72, 70, 78, 75, 70 }));
    EXPECT_EQ (starts, (std::vector<double> { 0, 1, 2, 3, 4, 5, 6, 7 }));

    auto hard = pitched ("hardstyle", "lead");
    hard.bars = 1;
    pitches.clear();
    for (const auto& n : generate (hard, 3))
        pitches.push_back (n.noteNumber);
    EXPECT_EQ (pitches, (std::vector<int> { 72, 79, 75, 84, 67, 87, 72, 79 }));

    // Inversions: "third" lifts a triad once round, a power chord twice.
    auto chords = pitched ("chords");
    chords.bars = 1;
    chords.scale = "major";
    chords.chordInversion = "third";
    std::vector<int> chord;
    for (const auto& n : generate (chords, 1))
        chord.push_back (n.noteNumber);
    EXPECT_EQ (chord, (std::vector<int> { 72, 76, 79 }));
    chords.chordVoicing = "power";
    chord.clear();
    for (const auto& n : generate (chords, 1))
        chord.push_back (n.noteNumber);
    EXPECT_EQ (chord, (std::vector<int> { 72, 79 }));

    // Syncopated chords at 0, 1.5 and 3 of every bar, 1.35 beats long.
    auto sync = pitched ("chords");
    sync.bars = 2;
    sync.chordRhythm = "syncopated";
    std::vector<double> chordStarts;
    for (const auto& n : generate (sync, 1))
    {
        EXPECT_DOUBLE_EQ (n.lengthBeats, 1.35);
        if (chordStarts.empty() || chordStarts.back() != n.startBeat)
            chordStarts.push_back (n.startBeat);
    }
    EXPECT_EQ (chordStarts, (std::vector<double> { 0, 1.5, 3, 4, 5.5, 7 }));
}

TEST (MidiPatternTool, QuantitiesAndDrumVoices)
{
    // Steps per bar from the density: 0.1 gives 2, 2.0 gives 16 (32 in a genre style).
    const std::tuple<const char*, const char*, float, size_t> densities[] = {
        { "melody", "", 0.1f, 2 }, { "melody", "", 2.0f, 16 }, { "rap", "melody", 2.0f, 32 }, { "arp", "", 1.0f, 8 } };
    for (const auto& [style, role, density, count] : densities)
    {
        auto s = pitched (style, role);
        s.bars = 1;
        s.density = density;
        EXPECT_EQ (generate (s, 5).size(), count) << style << " " << density;
    }

    // Velocity bounds given the wrong way round act as ordered ones.
    auto ordered = pitched ("melody");
    ordered.bars = 4;
    ordered.velocityMin = 0.2f;
    ordered.velocityMax = 0.9f;
    auto swapped = ordered;
    std::swap (swapped.velocityMin, swapped.velocityMax);
    const auto notes = generate (ordered, 8);
    EXPECT_EQ (generate (swapped, 8), notes);
    for (const auto& n : notes)
        EXPECT_TRUE (n.velocity >= 0.63f * 0.6f + 0.2f * 0.4f - 1.0e-6f && n.velocity <= 0.82f * 0.6f + 0.9f * 0.4f + 1.0e-6f);

    // A drum voice keeps only its notes, and touches nothing outside the drum branch.
    auto drums = pitched ("trap");
    drums.bars = 4;
    drums.seed = 11;
    const auto kit = generate (drums, 0);
    drums.drumVoice = "kick";
    const auto kicks = generate (drums, 0);
    ASSERT_FALSE (kicks.empty());
    EXPECT_LT (kicks.size(), kit.size());
    for (const auto& n : kicks)
        EXPECT_TRUE (n.noteNumber == 35 || n.noteNumber == 36);
    drums.drumVoice = "cowbell";
    EXPECT_EQ (generate (drums, 0), kit);

    auto melody = pitched ("melody");
    const auto plain = generate (melody, 4);
    melody.drumVoice = "kick";
    EXPECT_EQ (generate (melody, 4), plain);
}

TEST (MidiPatternTool, SeedsRepeatOnPerformAndRedoInEveryBranch)
{
    const char* branches[] = { R"("style":"house")", R"("style":"bass")", R"("style":"chords","chord_inversion":"random")",
                               R"("style":"trance","pattern_role":"lead")", R"("style":"lofi","pattern_role":"melody","bars":8)" };
    for (const auto* branch : branches)
    {
        ToolHarness h;
        const juce::String args = R"({"track_names":["Keys","Fresh"],"seed":77,"humanize_start_beats":0.03,)" + juce::String (branch) + "}";
        expectUndoRedoRoundTrip (h, { { "generate_midi_pattern", args } });
        const auto notes = notesOf (h.track ("Keys"));
        ASSERT_TRUE (h.execute ("generate_midi_pattern", args));
        EXPECT_EQ (notesOf (h.track ("Keys")), notes) << branch;
    }

    // Seed 0 repeats in the pitched branches; drums with 0 and calls without a seed draw anew.
    const auto twice = [] (const juce::String& args)
    {
        ToolHarness h;
        EXPECT_TRUE (h.execute ("generate_midi_pattern", args));
        const auto first = notesOf (h.track ("Keys"));
        EXPECT_TRUE (h.executor.undo());
        EXPECT_TRUE (h.executor.redo());
        return first == notesOf (h.track ("Keys"));
    };
    EXPECT_TRUE (twice (R"({"track_names":["Keys"],"style":"melody","bars":8,"seed":0})"));
    EXPECT_FALSE (twice (R"({"track_names":["Keys"],"style":"rap","bars":16,"seed":0})"));
    EXPECT_FALSE (twice (R"({"track_names":["Keys"],"style":"melody","bars":16})"));
}
} // namespace kavrodaw::test
