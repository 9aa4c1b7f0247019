#include "ai/ToolHarness.h"
#include "model/Project.h"

namespace kavrodaw::test
{
namespace transformtest
{
model::MidiNote note (int number, double start, double length = 1.0, float velocity = 0.8f)
{
    return { number, velocity, start, length, 1 };
}

/** The demo song plus a track "Zed" whose MIDI clips hold the given notes. */
struct TransformBench
{
    explicit TransformBench (const std::vector<std::vector<model::MidiNote>>& clips)
    {
        auto* track = h.project->addTrack ("Zed", model::TrackType::instrument);
        double at = 0.0;
        for (const auto& notes : clips)
        {
            auto clip = std::make_unique<model::Clip> ("Riff", model::ClipType::midi, model::TimeRange { at, 0, at + 16, 0 });
            clip->getOrCreateMidiData().notes = notes;
            zedClips.push_back (track->addClip (std::move (clip)));
            at += 16;
        }
    }

    std::vector<model::MidiNote> run (const juce::String& tool, const juce::String& extra, size_t clip = 0)
    {
        EXPECT_TRUE (h.execute (tool, R"({"track_names":["Zed"])" + (extra.isEmpty() ? juce::String() : "," + extra) + "}"))
            << tool << " " << extra;
        return zedClips[clip]->getMidiData()->notes;
    }

    ToolHarness h;
    std::vector<model::Clip*> zedClips;
};

std::vector<model::MidiNote> transformed (const std::vector<model::MidiNote>& notes, const juce::String& tool,
                                          const juce::String& extra)
{
    TransformBench bench ({ notes });
    return bench.run (tool, extra);
}

std::vector<int> pitches (const std::vector<model::MidiNote>& notes)
{
    std::vector<int> result;
    for (const auto& n : notes)
        result.push_back (n.noteNumber);
    return result;
}

std::vector<int> repeated (std::vector<int> cycle, size_t count)
{
    std::vector<int> result;
    for (size_t i = 0; i < count; ++i)
        result.push_back (cycle[i % cycle.size()]);
    return result;
}

TEST (MidiTransformTools, ArpeggioOfOneNoteFillsFourBeats)
{
    const auto arp = transformed ({ note (60, 0) }, "arp_transform_midi", R"("mode":"up")");
    ASSERT_EQ (arp.size(), 16u);
    for (size_t i = 0; i < arp.size(); ++i)
    {
        EXPECT_EQ (arp[i].noteNumber, i % 2 == 0 ? 60 : 72);
        EXPECT_DOUBLE_EQ (arp[i].startBeat, 0.25 * (double) i);
        EXPECT_DOUBLE_EQ (arp[i].lengthBeats, 0.175);
        EXPECT_FLOAT_EQ (arp[i].velocity, 0.8f);
        EXPECT_EQ (arp[i].channel, 1);
    }
}

TEST (MidiTransformTools, ArpeggioModesRatesAndPools)
{
    const std::vector<model::MidiNote> triad { note (67, 0), note (60, 0), note (64, 0.5) };
    struct Case
    {
        std::vector<model::MidiNote> input;
        const char* args;
        std::vector<int> expectedPitches;
        double expectedStep, expectedLength;
    };
    const Case cases[] = {
        { { note (60, 0) }, R"("mode":"updown","octaves":3)", repeated ({ 60, 72, 84, 72 }, 16), 0.25, 0.175 },
        { { note (60, 0) }, R"("mode":" UpDown ","octaves":3)", repeated ({ 60, 72, 84, 72 }, 16), 0.25, 0.175 },
        { triad, R"("mode":"down")", repeated ({ 79, 76, 72, 67, 64, 60 }, 16), 0.25, 0.175 },
        { triad, R"("mode":"order","rate":"1/8","gate":1)", repeated ({ 60, 64, 67, 72, 76, 79 }, 8), 0.5, 0.5 },
        { { note (60, 0) }, R"("mode":"up","rate":"1/32","gate":0.05,"octaves":1)", repeated ({ 60 }, 32), 0.125, 0.02 },
        { { note (60, 0) }, R"("mode":"up","octaves":4)", repeated ({ 60, 72, 84, 96 }, 16), 0.25, 0.175 },
        { { note (60, 0) }, R"("mode":"up","rate":"1/16","gate":0.05,"octaves":1)", repeated ({ 60 }, 16), 0.25, 0.05 * 0.25 },
        { { note (120, 0) }, R"("mode":"up","octaves":4)", repeated ({ 120, 127, 127, 127 }, 16), 0.25, 0.175 },
        // A chord whose longest note ends at beat 6 plays 24 steps.
        { { note (60, 0, 6), note (64, 0, 2) }, R"("mode":"up","octaves":1)", repeated ({ 60, 64 }, 24), 0.25, 0.175 },
    };
    for (const auto& c : cases)
    {
        const auto arp = transformed (c.input, "arp_transform_midi", c.args);
        EXPECT_EQ (pitches (arp), c.expectedPitches) << c.args;
        ASSERT_GE (arp.size(), 2u) << c.args;
        EXPECT_DOUBLE_EQ (arp[1].startBeat - arp[0].startBeat, c.expectedStep) << c.args;
        EXPECT_NEAR (arp[0].lengthBeats, std::max (0.02, c.expectedLength), 1e-12) << c.args;
    }
}

TEST (MidiTransformTools, ProbabilityKeepsByChanceAndNeverEmptiesAClip)
{
    const std::vector<model::MidiNote> eight { note (60, 0), note (61, 1), note (62, 2), note (63, 3),
                                               note (64, 4), note (65, 5), note (66, 6), note (67, 7) };
    EXPECT_EQ (transformed (eight, "midi_probability", R"("probability":1)").size(), 8u);
    EXPECT_EQ (pitches (transformed (eight, "midi_probability", R"("probability":0)")), (std::vector<int> { 60 }));
    EXPECT_EQ (pitches (transformed ({ note (50, 3) }, "midi_probability", R"("probability":0.01)")), (std::vector<int> { 50 }));

    // Kept notes keep their stored order and values.
    const auto half = transformed (eight, "midi_probability", R"("probability":0.5,"seed":4)");
    EXPECT_LT (half.size(), 8u);
    EXPECT_TRUE (std::is_sorted (half.begin(), half.end(), [] (auto& a, auto& b) { return a.noteNumber < b.noteNumber; }));
    EXPECT_EQ (pitches (transformed (eight, "midi_probability", R"("probability":0.5,"seed":4)")), pitches (half));
}

TEST (MidiTransformTools, RatchetSplitsWithFalloff)
{
    const auto r = transformed ({ note (62, 2, 1, 0.8f) }, "ratchet_midi", R"("repeats":4)");
    ASSERT_EQ (r.size(), 4u);
    const double expectedStarts[] = { 2, 2.25, 2.5, 2.75 };
    const float expectedVelocities[] = { 0.8f, 0.72f, 0.64f, 0.56f };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_DOUBLE_EQ (r[i].startBeat, expectedStarts[i]);
        EXPECT_DOUBLE_EQ (r[i].lengthBeats, 0.25);
        EXPECT_FLOAT_EQ (r[i].velocity, expectedVelocities[i]);
        EXPECT_EQ (r[i].noteNumber, 62);
    }

    struct Case
    {
        std::vector<model::MidiNote> input;
        const char* args;
        std::vector<double> expectedStarts;
        std::vector<float> expectedVelocities;
    };
    const Case cases[] = {
        { { note (60, 0, 0.02) }, R"("repeats":4)", { 0, 0.01, 0.02, 0.03 }, { 0.8f, 0.72f, 0.64f, 0.56f } },
        { { note (60, 0, 1) }, R"("repeats":2,"velocity_falloff":1)", { 0, 0.5 }, { 0.8f, 0.0f } },
        { { note (60, 0, 8) }, R"("repeats":8,"velocity_falloff":0)", { 0, 1, 2, 3, 4, 5, 6, 7 }, std::vector<float> (8, 0.8f) },
        // Probability 0 keeps the notes but sorts them by start.
        { { note (60, 3), note (61, 1) }, R"("repeats":3,"probability":0)", { 1, 3 }, { 0.8f, 0.8f } },
    };
    for (const auto& c : cases)
    {
        const auto out = transformed (c.input, "ratchet_midi", c.args);
        ASSERT_EQ (out.size(), c.expectedStarts.size()) << c.args;
        for (size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_NEAR (out[i].startBeat, c.expectedStarts[i], 1e-12) << c.args << " #" << i;
            EXPECT_FLOAT_EQ (out[i].velocity, c.expectedVelocities[i]) << c.args << " #" << i;
        }
    }
}

TEST (MidiTransformTools, RatchetKeepsWrittenOrderAmongNotesStartingTogether)
{
    // Repeats of 60 and 64 at 0 | 0.5, 1.0 and 67 at 0.5 | 1.0: at a shared start the note
    // written first comes first (60's repeat before 67 at 0.5, 64's before 67's at 1.0).
    const auto r = transformed ({ note (60, 0, 1), note (64, 0, 2), note (67, 0.5, 1) }, "ratchet_midi", R"("repeats":2)");
    EXPECT_EQ (pitches (r), (std::vector<int> { 60, 64, 60, 67, 64, 67 }));
    std::vector<double> starts;
    for (const auto& n : r)
        starts.push_back (n.startBeat);
    EXPECT_EQ (starts, (std::vector<double> { 0, 0, 0.5, 0.5, 1.0, 1.0 }));

    // Against a plain reference over clips in start order (long notes spanning many, chords,
    // repeats landing on later starts) and out of order: every note or its repeats appended,
    // then a stable sort by start; one draw per note in clip and note order.
    juce::Random random (3);
    std::vector<std::vector<model::MidiNote>> clips;
    for (int c = 0; c < 3; ++c)
    {
        std::vector<model::MidiNote> notes;
        for (int n = 0; n < 300; ++n)
            notes.push_back (note (36 + random.nextInt (60), (double) (n / 3) * 0.25 + (n % 7 == 0 ? 0.0 : 0.125 * (n % 2)),
                                   n % 50 == 0 ? 40.0 : 0.05 + random.nextInt (8) * 0.125, 0.3f + 0.6f * random.nextFloat()));
        std::stable_sort (notes.begin(), notes.end());
        clips.push_back (notes);
    }
    std::reverse (clips[2].begin(), clips[2].end());

    const int repeats = 5, seed = 9;
    const double probability = 0.6, falloff = 0.1;
    juce::Random draws (seed);
    std::vector<std::vector<model::MidiNote>> expected;
    for (const auto& notes : clips)
    {
        std::vector<model::MidiNote> out;
        for (const auto& n : notes)
        {
            if (draws.nextDouble() > probability)
            {
                out.push_back (n);
                continue;
            }
            const double sub = std::max (0.01, n.lengthBeats / repeats);
            for (int i = 0; i < repeats; ++i)
                out.push_back ({ n.noteNumber, juce::jlimit (0.0f, 1.0f, n.velocity - (float) (i * falloff)),
                                 n.startBeat + i * sub, sub, n.channel });
        }
        std::stable_sort (out.begin(), out.end());
        expected.push_back (out);
    }

    TransformBench bench (clips);
    bench.run ("ratchet_midi", R"("repeats":5,"probability":0.6,"velocity_falloff":0.1,"seed":9)");
    for (size_t c = 0; c < clips.size(); ++c)
        EXPECT_TRUE (bench.zedClips[c]->getMidiData()->notes == expected[c]) << "clip " << c;
}

TEST (MidiTransformTools, StrumStaggersChords)
{
    const std::vector<model::MidiNote> chord { note (67, 1, 2), note (60, 1, 2), note (64, 1, 2) };
    const auto up = transformed (chord, "midi_strum", "");
    ASSERT_EQ (pitches (up), (std::vector<int> { 60, 64, 67 }));
    const double spread = 0.015 * 0.12;
    EXPECT_NEAR (up[0].startBeat, 1.0, spread);
    EXPECT_NEAR (up[1].startBeat, 1.015, spread);
    EXPECT_NEAR (up[2].startBeat, 1.03, spread);
    EXPECT_DOUBLE_EQ (up[2].lengthBeats, 2.0);

    const auto down = transformed (chord, "midi_strum", R"("direction":"down")");
    EXPECT_NEAR (down[2].startBeat, 1.0, spread) << "67 first";
    EXPECT_NEAR (down[0].startBeat, 1.03, spread) << "60 last";

    const auto zero = transformed (chord, "midi_strum", R"("amount_beats":0,"direction":"UP ")");
    for (const auto& n : zero)
        EXPECT_EQ (n.startBeat, 1.0);

    const auto wide = transformed (chord, "midi_strum", R"("amount_beats":0.1)");
    EXPECT_NEAR (wide[2].startBeat, 1.2, 0.1 * 0.12) << "the widest strum";

    // At beat 0 a negative spread stays at 0; starts 0.0000005 apart are one chord, 0.00001 apart are not.
    const auto atZero = transformed ({ note (60, 0), note (64, 0) }, "midi_strum", R"("amount_beats":0.1,"seed":1)");
    EXPECT_GE (atZero[0].startBeat, 0.0);
    const auto near = transformed ({ note (60, 2), note (64, 2.0000005) }, "midi_strum", R"("amount_beats":0.1)");
    EXPECT_NEAR (near[1].startBeat, 2.1, 0.012);
    const auto apart = transformed ({ note (60, 2), note (64, 2.00001) }, "midi_strum", R"("amount_beats":0.1)");
    EXPECT_EQ (apart[0].startBeat, 2.0);
    EXPECT_EQ (apart[1].startBeat, 2.00001);
}

TEST (MidiTransformTools, AlternateStrumCarriesAcrossClips)
{
    const std::vector<model::MidiNote> chords { note (60, 0), note (64, 0), note (60, 4), note (64, 4) };
    TransformBench bench ({ chords, { note (60, 0), note (64, 0) } });
    bench.run ("midi_strum", R"("amount_beats":0.1,"direction":"alternate")");
    const auto& first = bench.zedClips[0]->getMidiData()->notes;
    const auto& second = bench.zedClips[1]->getMidiData()->notes;
    EXPECT_LT (first[0].startBeat, first[1].startBeat) << "the first chord goes up";
    EXPECT_GT (first[2].startBeat, first[3].startBeat) << "the second goes down";
    EXPECT_LT (second[0].startBeat, second[1].startBeat) << "the next clip's chord goes up again";
}

TEST (MidiTransformTools, UndoRestoresEveryClipAndSeedsRepeat)
{
    struct Case
    {
        const char* tool;
        const char* args;
        const char* transaction;
    };
    // The drums hold audio clips: they come back with their ids and order. Seed 7 makes each redo equal.
    const Case cases[] = {
        { "arp_transform_midi", R"({"track_names":["Drums","Keys","Bass"],"mode":"random","seed":7})", "Arp transform MIDI" },
        { "midi_probability", R"({"track_names":["Drums","Keys"],"probability":0.4,"seed":7})", "MIDI probability" },
        { "ratchet_midi", R"({"track_names":["Bass","Drums"],"repeats":3,"probability":0.5,"seed":7})", "Ratchet MIDI" },
        { "midi_strum", R"({"track_names":["Keys","Bass","Pad","Drums"],"direction":"alternate","seed":7})", "MIDI strum" },
    };
    for (const auto& c : cases)
    {
        ToolHarness h;
        const auto before = h.tree();
        expectUndoRedoRoundTrip (h, { { c.tool, c.args } });
        EXPECT_NE (h.tree(), before) << c.tool;
        EXPECT_EQ (h.undoManager.getUndoDescription(), c.transaction);
    }

    // Without a seed a redo draws anew.
    TransformBench bench ({ { note (60, 0), note (64, 0), note (67, 0) } });
    const auto first = pitches (bench.run ("arp_transform_midi", R"("mode":"random","octaves":4)"));
    ASSERT_TRUE (bench.h.executor.undo());
    ASSERT_TRUE (bench.h.executor.redo());
    const auto track = bench.h.project->getTrackByName ("Zed");
    EXPECT_NE (pitches (track->getClips().front()->getMidiData()->notes), first);
}

TEST (MidiTransformTools, RefusedCallsAndTracksWithoutMidi)
{
    ToolHarness h;
    for (const auto& [tool, args] : std::vector<std::pair<juce::String, juce::String>> {
             { "arp_transform_midi", R"(["Keys"])" },
             { "arp_transform_midi", R"({"track_names":["Nobody"],"mode":"up"})" },
             { "midi_probability", R"({"track_names":"Keys","probability":1})" },
             { "ratchet_midi", R"({"repeats":4})" },
             { "midi_strum", R"({"track_names":[3, null, {}]})" },
             // Outside the schemas: never limited into range behind the caller's back.
             { "arp_transform_midi", R"({"track_names":["Keys"],"mode":"sideways"})" },
             { "arp_transform_midi", R"({"track_names":["Keys"],"rate":"1/8T"})" },
             { "arp_transform_midi", R"({"track_names":["Keys"],"octaves":9})" },
             { "arp_transform_midi", R"({"track_names":["Keys"],"gate":-3})" },
             { "midi_probability", R"({"track_names":["Keys"]})" },
             { "ratchet_midi", R"({"track_names":["Keys"],"repeats":1})" },
             { "ratchet_midi", R"({"track_names":["Keys"],"repeats":4,"velocity_falloff":7})" },
             { "midi_strum", R"({"track_names":["Keys"],"amount_beats":0.5})" },
             { "midi_strum", R"({"track_names":["Keys"],"direction":"random"})" } })
        EXPECT_EQ (h.create (tool, args), nullptr) << tool << " " << args;

    // The drums hold only audio: nothing is edited and no undo step stays.
    const auto before = h.tree();
    EXPECT_FALSE (h.execute ("ratchet_midi", R"({"track_names":["Drums"],"repeats":4,"seed":1e300})"));
    EXPECT_FALSE (h.undoManager.canUndo());
    EXPECT_EQ (h.tree(), before);

    // Huge and odd numbers are refused with the argument named.
    EXPECT_EQ (h.create ("arp_transform_midi", R"({"track_names":["Keys"],"mode":"up","octaves":1e308,"gate":"x","seed":-4})"), nullptr);
    EXPECT_EQ (h.lastRefusal, "octaves is from 1 to 4 (got 1e308)");
}
} // namespace transformtest
} // namespace kavrodaw::test
