#include "model/Project.h"
#include "ai/ToolHarness.h"

namespace kavrodaw::test
{
namespace midiedittest
{
model::MidiNote note (int number, double start, double length = 1.0, float velocity = 0.8f)
{
    return { number, velocity, start, length, 1 };
}

/** The demo song plus a track "Zed" holding one MIDI clip with the notes. */
struct EditBench
{
    explicit EditBench (const std::vector<model::MidiNote>& notes)
    {
        auto* track = h.project->addTrack ("Zed", model::TrackType::instrument);
        auto clip = std::make_unique<model::Clip> ("Riff", model::ClipType::midi, model::TimeRange { 0, 0, 16, 0 });
        clip->getOrCreateMidiData().notes = notes;
        zedClip = track->addClip (std::move (clip));
    }

    /** Runs the tool on Zed with the extra arguments (JSON members); the notes afterwards. */
    std::vector<model::MidiNote> run (const juce::String& tool, const juce::String& extra)
    {
        EXPECT_TRUE (h.execute (tool, R"({"track_names":["Zed"])" + (extra.isEmpty() ? juce::String() : "," + extra) + "}"))
            << tool << " " << extra;
        return zedClip->getMidiData()->notes;
    }

    ToolHarness h;
    model::Clip* zedClip = nullptr;
};

std::vector<model::MidiNote> edited (const std::vector<model::MidiNote>& notes, const juce::String& tool, const juce::String& extra)
{
    EditBench bench (notes);
    return bench.run (tool, extra);
}

std::vector<int> pitches (const std::vector<model::MidiNote>& notes)
{
    std::vector<int> result;
    for (const auto& n : notes)
        result.push_back (n.noteNumber);
    return result;
}

std::vector<double> starts (const std::vector<model::MidiNote>& notes)
{
    std::vector<double> result;
    for (const auto& n : notes)
        result.push_back (n.startBeat);
    return result;
}

std::vector<double> lengths (const std::vector<model::MidiNote>& notes)
{
    std::vector<double> result;
    for (const auto& n : notes)
        result.push_back (n.lengthBeats);
    return result;
}

std::vector<model::MidiNote> chromatic (int from, int to)
{
    std::vector<model::MidiNote> notes;
    for (int n = from; n <= to; ++n)
        notes.push_back (note (n, n - from));
    return notes;
}
} // namespace midiedittest

using namespace midiedittest;

TEST (MidiEditTools, EveryToolUndoesAndRedoesOnBothPaths)
{
    const std::pair<const char*, const char*> calls[] = {
        { "transpose_midi", R"({"track_names":["Bass","Keys"],"semitones":7})" },
        { "set_midi_key", R"({"track_names":["Keys"],"from_key":"D","to_key":"Bb"})" },
        { "scale_midi_note_lengths", R"({"track_names":["Pad","Keys"],"factor":0.5})" },
        { "set_midi_velocity", R"({"track_names":["Bass"],"velocity":0.3})" },
        { "apply_midi_swing", R"({"track_names":["Bass"],"grid":1,"swing_amount":0.6})" },
        { "randomize_midi", R"({"track_names":["Bass","Keys"],"seed":21})" },
        { "fit_midi_to_scale", R"({"track_names":["Bass"],"key":"E","scale":"pentatonic"})" },
        { "articulate_midi", R"({"track_names":["Keys"],"mode":"legato","amount":2})" },
        { "velocity_ramp_midi", R"({"track_names":["Pad"],"start_velocity":1,"end_velocity":0.1})" },
        { "remove_short_notes", R"({"track_names":["Bass"],"min_length_beats":0.8})" },
    };
    for (const auto& [tool, args] : calls)
    {
        ToolHarness h;
        // The drums hold audio clips: named with the others they are snapshotted and put back too.
        const juce::String withDrums = juce::String (args).replace ("[\"", "[\"Drums\",\"");
        const auto before = h.tree();
        expectUndoRedoRoundTrip (h, { { tool, withDrums } });
        EXPECT_NE (h.tree(), before) << tool;
    }
}

TEST (MidiEditTools, PatternAndEditsRecordedAsOneStep)
{
    // Several calls: performed one by one, then recorded as "AI: multiple tools".
    ToolHarness h;
    expectUndoRedoRoundTrip (h, { { "generate_midi_pattern", R"({"track_names":["Hook"],"style":"melody","seed":3})" },
                                  { "transpose_midi", R"({"track_names":["Hook","Bass"],"semitones":-5})" },
                                  { "randomize_midi", R"({"track_names":["Hook"],"seed":8})" } });
    EXPECT_EQ (h.undoManager.getUndoDescription(), "AI: multiple tools");
}

TEST (MidiEditTools, UndoKeepsTheClipObjectsAnEditorHolds)
{
    EditBench bench ({ note (60, 0), note (62, 1) });
    auto& track = bench.h.track ("Zed");
    auto* audio = track.addClip (std::make_unique<model::Clip> ("Audio", model::ClipType::audio, model::TimeRange { 20, 0, 24, 0 }));
    const auto audioId = audio->getId();
    const auto before = bench.h.tree();
    const int counter = bench.zedClip->getMidiData()->changeCounter;

    bench.run ("transpose_midi", R"("semitones":12)");
    EXPECT_EQ (bench.zedClip->getMidiData()->changeCounter, counter + 1) << "raised once per edit";

    // A clip added meanwhile goes, a clip deleted meanwhile comes back, in the saved order.
    track.addClip (std::make_unique<model::Clip> ("Stray", model::ClipType::midi, model::TimeRange { 30, 0, 31, 0 }));
    track.removeClip (audioId);
    ASSERT_TRUE (bench.h.executor.undo());

    EXPECT_EQ (bench.h.tree(), before);
    ASSERT_EQ (track.getNumClips(), 2);
    EXPECT_EQ (track.getClip (0), bench.zedClip) << "the open clip keeps its object";
    EXPECT_EQ (pitches (bench.zedClip->getMidiData()->notes), (std::vector<int> { 60, 62 }));
    EXPECT_NE (bench.zedClip->getMidiData()->changeCounter, counter + 1) << "cached events must be rebuilt";
    EXPECT_EQ (track.getClip (1)->getId(), audioId);
}

TEST (MidiEditTools, TransposeAndKeyShift)
{
    const auto twoNotes = std::vector<model::MidiNote> { note (124, 0), note (60, 1) };
    EditBench edge (twoNotes);
    EXPECT_EQ (pitches (edge.run ("transpose_midi", R"("semitones":5)")), (std::vector<int> { 127, 65 }));
    EXPECT_EQ (edge.h.lastResultText, "Transpose MIDI: \"Zed\" (1 MIDI clip). 2 of 2 notes changed: pitch by +3 to +5 semitones. "
                                      "1 note would have left the MIDI range (0 to 127) and was held at its edge.");
    EXPECT_EQ (pitches (edited (twoNotes, "transpose_midi", R"("semitones":-36)")), (std::vector<int> { 88, 24 }));

    const std::pair<const char*, int> keyShifts[] = {
        { R"("from_key":"C","to_key":"A")", 9 },  { R"("from_key":"A","to_key":"C")", -9 },
        { R"("from_key":"C","to_key":"B")", 11 }, { R"("to_key":"E")", 4 } /* from the project's key, C */,
        { R"("from_key":" ","to_key":"D")", 2 },  { R"("from_key":"C","to_key":"A minor")", 0 },
        { R"("from_key":"gb","to_key":"Db")", -5 },
    };
    for (const auto& [args, shift] : keyShifts)
        EXPECT_EQ (edited ({ note (60, 0) }, "set_midi_key", args).front().noteNumber, 60 + shift) << args;

    EditBench bench ({ note (60, 0) });
    bench.h.project->setMusicalKey ("F", "major");
    auto action = bench.h.create ("set_midi_key", R"({"track_names":["Zed"],"to_key":"G"})");
    ASSERT_NE (dynamic_cast<model::DAWAction*> (action.get()), nullptr);
    EXPECT_EQ (dynamic_cast<model::DAWAction*> (action.get())->getDescription(), "Transpose MIDI");
    ASSERT_TRUE (bench.h.executor.perform (std::move (action)));
    EXPECT_EQ (bench.zedClip->getMidiData()->notes.front().noteNumber, 62);
}

// The edits answered only with the tracks and clips they reached: never what changed. Each
// answer now says how many notes changed and by how much (or how many notes an edit left).
TEST (MidiEditTools, EachAnswerSaysHowManyNotesChangedAndByHowMuch)
{
    const auto notes = std::vector<model::MidiNote> { note (60, 0, 1.0, 0.8f), note (64, 1, 0.25, 0.5f), note (67, 2.01, 1.0, 0.5f) };
    const struct
    {
        const char* tool;
        const char* arguments;
        const char* answer;
    } cases[] = {
        { "transpose_midi", R"("semitones":-12)", "3 of 3 notes changed: pitch by -12 semitones." },
        { "set_midi_velocity", R"("velocity":0.5)", "1 of 3 notes changed: velocity now 0.5." },
        { "scale_midi_note_lengths", R"("factor":2)", "3 of 3 notes changed: length now 0.5 to 2 beats." },
        { "apply_midi_swing", R"("grid":1,"swing_amount":0)", "1 of 3 notes changed: start by -0.01 beats." },
        { "velocity_ramp_midi", R"("start_velocity":0.8,"end_velocity":0.4)", "2 of 3 notes changed: velocity now 0.4 to 0.6." },
        { "remove_short_notes", R"("min_length_beats":0.5)", "3 notes became 2." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tool);
        EditBench bench (notes);
        (void) bench.run (c.tool, c.arguments);
        EXPECT_TRUE (bench.h.lastResultText.startsWith ("\"Zed\"") || bench.h.lastResultText.contains (": \"Zed\" (1 MIDI clip). "))
            << bench.h.lastResultText;
        EXPECT_TRUE (bench.h.lastResultText.endsWith (c.answer)) << bench.h.lastResultText;
    }
}

TEST (MidiEditTools, LengthsSwingAndVelocity)
{
    const auto three = std::vector<model::MidiNote> { note (60, 0, 1.0), note (62, 1, 0.01), note (64, 2, 6.0) };
    EXPECT_EQ (lengths (edited (three, "scale_midi_note_lengths", R"("factor":2)")), (std::vector<double> { 2.0, 0.03, 8.0 }));
    EXPECT_EQ (lengths (edited ({ note (60, 0, 0.5), note (60, 1, 3.0) }, "scale_midi_note_lengths", R"("factor":2,"min_length":2,"max_length":1)")),
               (std::vector<double> { 2.0, 1.0 }));
    EXPECT_EQ (lengths (edited ({ note (60, 0, 1.0) }, "scale_midi_note_lengths", R"("factor":0.1)")), (std::vector<double> { 0.1 }));

    const auto swingNotes = std::vector<model::MidiNote> { note (60, 0.5), note (60, 0.6), note (60, 1.0), note (60, 0.1) };
    EXPECT_EQ (starts (edited (swingNotes, "apply_midi_swing", R"("grid":0.5,"swing_amount":1,"strength":1)")),
               (std::vector<double> { 0.75, 0.75, 1.0, 0.0 }));
    EXPECT_EQ (starts (edited ({ note (60, 0.5) }, "apply_midi_swing", R"("grid":0.5,"swing_amount":1,"strength":0.5)")),
               (std::vector<double> { 0.625 }));
    EXPECT_EQ (starts (edited ({ note (60, 0.125) }, "apply_midi_swing", R"("swing_amount":0.5)")),
               (std::vector<double> { 0.25 + 0.5 * 0.125 }));

    for (const auto& n : edited (three, "set_midi_velocity", R"("velocity":1)"))
        EXPECT_EQ (n.velocity, 1.0f);
}

TEST (MidiEditTools, RandomizeRepeatsOnlyWithASeed)
{
    const auto notes = std::vector<model::MidiNote> { note (60, 0), note (62, 1), note (64, 2, 1.0, 0.5f) };
    const auto a = edited (notes, "randomize_midi", R"("seed":5,"timing_beats":0.1,"velocity_amount":0.5)");
    EXPECT_EQ (edited (notes, "randomize_midi", R"("seed":5,"timing_beats":0.1,"velocity_amount":0.5)"), a);
    EXPECT_NE (a, notes);
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_LE (std::abs (a[i].startBeat - notes[i].startBeat), 0.1 + 1.0e-12);
        EXPECT_GE (a[i].startBeat, 0.0);
        EXPECT_TRUE (a[i].velocity >= 0.0f && a[i].velocity <= 1.0f);
    }

    // Zero ranges leave the notes as they were: no step, and the project is not changed.
    EditBench still (notes);
    still.h.project->markClean();
    EXPECT_EQ (still.run ("randomize_midi", R"("timing_beats":0,"velocity_amount":0)"), notes);
    EXPECT_FALSE (still.h.undoManager.canUndo());
    EXPECT_FALSE (still.h.project->isDirty());

    // Without a seed a redo draws new values.
    EditBench fresh (notes);
    const auto first = fresh.run ("randomize_midi", "");
    ASSERT_TRUE (fresh.h.executor.undo());
    EXPECT_EQ (fresh.zedClip->getMidiData()->notes, notes);
    ASSERT_TRUE (fresh.h.executor.redo());
    EXPECT_NE (fresh.zedClip->getMidiData()->notes, first);
}

TEST (MidiEditTools, FitToScale)
{
    const std::vector<int> cMajor { 60, 60, 62, 62, 64, 65, 65, 67, 67, 69, 69, 71 };
    EXPECT_EQ (pitches (edited (chromatic (60, 71), "fit_midi_to_scale", R"("key":"C","scale":"major")")), cMajor);
    EXPECT_EQ (pitches (edited (chromatic (60, 71), "fit_midi_to_scale", R"("key":"A","scale":"minor")")), cMajor);
    EXPECT_EQ (pitches (edited (chromatic (60, 71), "fit_midi_to_scale", R"("key":"A minor","scale":" MAJOR ")")), cMajor);
    EXPECT_EQ (pitches (edited ({ note (62, 0), note (61, 1) }, "fit_midi_to_scale", R"("key":"C","scale":"pentatonic","strength":0.5)")),
               (std::vector<int> { 63, 61 }));
    // Every note up to 127 finds its nearest scale note; none is pulled down to a lower octave.
    EXPECT_EQ (pitches (edited ({ note (120, 0), note (127, 1), note (0, 2), note (126, 3) }, "fit_midi_to_scale", R"("key":"C","scale":"major")")),
               (std::vector<int> { 120, 127, 0, 125 }));
}

TEST (MidiEditTools, ArticulationAndRampSortByStart)
{
    // A chord at 0 and a note at 2: each chord note reaches toward the note at 2.
    const auto chordThenNote = std::vector<model::MidiNote> { note (60, 0), note (64, 0), note (67, 0), note (72, 2) };
    const auto legato = edited (chordThenNote, "articulate_midi", R"("mode":" Legato ","amount":1)");
    for (const auto& n : legato)
        EXPECT_NEAR (n.lengthBeats, 1.4, 1.0e-12) << n.noteNumber;
    const auto overlapping = edited ({ note (60, 0, 1), note (62, 0.5, 1) }, "articulate_midi", R"("mode":"legato")");
    EXPECT_NEAR (overlapping[0].lengthBeats, 0.49, 1.0e-12);
    EXPECT_NEAR (overlapping[1].lengthBeats, 1.4, 1.0e-12);

    const auto staccato = edited ({ note (64, 3), note (60, 1), note (62, 2, 0.1) }, "articulate_midi", R"("mode":"staccato","amount":2)");
    EXPECT_EQ (pitches (staccato), (std::vector<int> { 60, 62, 64 }));
    EXPECT_NEAR (staccato[0].lengthBeats, 0.9, 1.0e-12);
    EXPECT_NEAR (staccato[1].lengthBeats, 0.09, 1.0e-12);
    EXPECT_NEAR (edited ({ note (60, 0) }, "articulate_midi", R"("mode":"staccato","amount":0.05)").front().lengthBeats, 0.03, 1.0e-12);

    const auto ramp = edited ({ note (64, 2), note (60, 0), note (66, 3), note (62, 1), note (68, 4) }, "velocity_ramp_midi",
                              R"("start_velocity":0.2,"end_velocity":1.0)");
    EXPECT_EQ (pitches (ramp), (std::vector<int> { 60, 62, 64, 66, 68 }));
    const float expected[] = { 0.2f, 0.4f, 0.6f, 0.8f, 1.0f };
    for (size_t i = 0; i < ramp.size(); ++i)
        EXPECT_NEAR (ramp[i].velocity, expected[i], 1.0e-6f);
    EXPECT_FLOAT_EQ (edited ({ note (60, 5) }, "velocity_ramp_midi", R"("start_velocity":0.2,"end_velocity":1)").front().velocity, 0.2f);

    // Notes that start together keep their stored order.
    EXPECT_EQ (pitches (edited ({ note (67, 1), note (60, 0), note (64, 0) }, "velocity_ramp_midi", R"("start_velocity":0,"end_velocity":1)")),
               (std::vector<int> { 60, 64, 67 }));
}

TEST (MidiEditTools, RemoveShortNotesAndEmptyClips)
{
    EXPECT_EQ (lengths (edited ({ note (60, 0, 0.25), note (62, 1, 0.2499), note (64, 2, 3) }, "remove_short_notes", R"("min_length_beats":0.25)")),
               (std::vector<double> { 0.25, 3 }));

    EditBench emptied ({ note (60, 0, 0.1) });
    EXPECT_TRUE (emptied.run ("remove_short_notes", R"("min_length_beats":1)").empty());
    EXPECT_EQ (emptied.h.track ("Zed").getNumClips(), 1);

    // An empty MIDI clip is a clip to edit, but with no notes the edit changes nothing: no
    // step, and the project is not changed. A track of audio clips alone is refused.
    EditBench empty ({});
    empty.h.project->markClean();
    EXPECT_TRUE (empty.run ("set_midi_velocity", R"("velocity":0.5)").empty());
    EXPECT_FALSE (empty.h.project->isDirty());
    EXPECT_FALSE (empty.h.undoManager.canUndo());

    ToolHarness h;
    const auto before = h.tree();
    EXPECT_FALSE (h.execute ("transpose_midi", R"({"track_names":["Drums","Vocals"],"semitones":3})"));
    EXPECT_FALSE (h.undoManager.canUndo());
    EXPECT_EQ (h.tree(), before);
}

TEST (MidiEditTools, RefusedCalls)
{
    ToolHarness h;
    const std::pair<const char*, const char*> refused[] = {
        { "transpose_midi", R"(["Bass"])" },
        { "transpose_midi", R"({"track_names":"Bass","semitones":2})" },
        { "transpose_midi", R"({"track_names":["Nothing here"],"semitones":2})" },
        // What the schemas refuse: out of range, not whole, not a listed choice, a required member missing.
        { "transpose_midi", R"({"track_names":["Bass"],"semitones":-40})" },
        { "transpose_midi", R"({"track_names":["Bass"],"semitones":2.7})" },
        { "transpose_midi", R"({"track_names":["Bass"],"semitones":-1e300})" },
        { "scale_midi_note_lengths", R"({"track_names":["Bass"]})" },
        { "set_midi_velocity", R"({"track_names":["Bass"],"velocity":7})" },
        { "randomize_midi", R"({"track_names":["Bass"],"seed":-3})" },
        { "fit_midi_to_scale", R"({"track_names":["Bass"],"key":"C","scale":"dorian"})" },
        { "set_midi_key", R"({"track_names":["Bass"],"to_key":"  "})" },
        { "set_midi_key", R"({"track_names":["Bass"]})" },
        { "fit_midi_to_scale", R"({"track_names":["Bass"],"scale":"major"})" },
        { "fit_midi_to_scale", R"({"track_names":["Bass"],"key":"C","scale":" "})" },
        { "articulate_midi", R"({"track_names":["Bass"],"mode":"tenuto"})" },
        { "articulate_midi", R"({"track_names":["Bass"]})" },
    };
    for (const auto& [tool, args] : refused)
        EXPECT_EQ (h.create (tool, args), nullptr) << tool << " " << args;
}
} // namespace kavrodaw::test
