#include "ai/registry/ArgumentCheck.h"
#include "model/Project.h"
#include "ai/ToolHarness.h"

namespace kavrodaw::test
{
// Each call lies outside its tool's published schema: refused before the tool runs, with the
// argument named and what it allows, and the project and its undo history as they were.
TEST (ArgumentCheck, CallsOutsideTheirSchemaAreRefusedNamingTheArgumentAndChangeNothing)
{
    struct Case
    {
        const char* tool;
        const char* args;
        const char* refusal;
    };
    const Case cases[] = {
        // A choice not listed.
        { "set_time_signature", R"({"numerator":7,"denominator":3})", "denominator is one of 1, 2, 4, 8, 16, 32 (got 3)" },
        { "generate_midi_pattern", R"({"track_names":["Keys"],"style":"xyz","bars":2})",
          "style is one of drum, bass, chords, arp, melody, lead, rap, trap, boom_bap, lofi, drill, edm, house, techno, trance, "
          "dubstep, hardstyle, metal, thrash_metal, death_metal, black_metal, metalcore, djent (got \"xyz\")" },
        { "generate_midi_pattern", R"({"track_names":["Keys"],"style":"drums"})", nullptr },
        { "create_tracks", R"({"count":1,"track_type":"synth"})", "track_type is one of audio, midi, instrument, folder (got \"synth\")" },
        // Not a whole number.
        { "create_tracks", R"({"count":3.5,"track_type":"midi"})", "count is a whole number (got 3.5)" },
        { "set_time_signature", R"({"numerator":5.9,"denominator":4})", "numerator is a whole number (got 5.9)" },
        // Past a bound, however little.
        { "add_send", R"({"track_names":["Vocals"],"bus_name":"Reverb","gain_db":12.0001})", "gain_db is from -60 to 12 (got 12.0001)" },
        { "set_pan", R"({"track_names":["Keys"],"pan":5})", "pan is from -1 to 1 (got 5)" },
        { "set_volume", R"({"track_names":["Keys"],"volume_db":-61})", "volume_db is from -60 to 18 (got -61)" },
        { "set_playhead_position", R"({"beats":-1})", "beats is at least 0 (got -1)" },
        { "reorder_track", R"({"track_name":"Keys","to_index":-1})", "to_index is at least 0 (got -1)" },
        // Past what the field holds, however far: 2^64 + 3 once made 3 tracks, and a seed past
        // an int was cut to the largest one.
        { "create_tracks", R"({"count":18446744073709551619,"track_type":"midi"})", "count is from 1 to 100 (got 1.844674407370955e19)" },
        { "create_tracks", R"({"count":-18446744073709551613,"track_type":"midi"})", "count is from 1 to 100 (got -1.844674407370955e19)" },
        { "midi_probability", R"({"track_names":["Keys"],"probability":0.5,"seed":3000000000})", "seed is at most 2147483647 (got 3000000000)" },
        { "midi_probability", R"({"track_names":["Keys"],"probability":0.5,"seed":"18446744073709551616"})",
          "seed is at most 2147483647 (got \"18446744073709551616\")" },
        // The wrong kind of value.
        { "set_tempo", R"({"bpm":"fast"})", "bpm is a number" },
        { "set_tempo", R"({"bpm":true})", "bpm is a number" },
        { "transport_toggle_loop", R"({"looping":"maybe"})", "looping is true or false" },
        { "rename_track", R"({"track_names":["Keys"],"new_name":{"a":1}})", "new_name is a text" },
        { "delete_track", R"({"track_names":"Keys"})", "track_names is a list" },
        { "delete_track", R"({"track_names":["Keys",null]})", "track_names[1] is a text" },
        // A required member missing, or given as null.
        { "set_pan", R"({"track_names":["Keys"]})", "set_pan needs pan" },
        { "set_pan", R"({"track_names":["Keys"],"pan":null})", "set_pan needs pan" },
        { "set_tempo", "[120]", "set_tempo takes an object of arguments" },
        // Inside lists and objects.
        { "load_samples_into_sampler", R"({"samples":[{"pad_index":16,"sample_path":"/a.wav"}]})", "samples[0].pad_index is from 0 to 15 (got 16)" },
        { "load_samples_into_sampler", R"({"samples":[{"sample_path":"/a.wav","gm_role":"cowbell"}]})", nullptr },
        { "load_samples_into_sampler", R"({"samples":[]})", "samples holds 1 to 16 entries (got 0)" },
        // A member an object inside does not list: refused, naming the nearest it does (a
        // misspelt required member is named as given, not as missing).
        { "apply_sound_character", R"({"track_names":["Keys"],"character":{"brightness":0.9,"bogus":1}})",
          "\"bogus\" is no argument of character (character takes role, brightness, warmth, attack, release, drive, reverb, detune)" },
        { "create_session_from_prompt", R"({"genre":"pop","instruments":[{"nmae":"Bass","role":"bass"}]})",
          "\"nmae\" is no argument of instruments[0]; the nearest is \"name\" (instruments[0] takes name, role, style, pluginHint, serum_preset)" },
        { "load_samples_into_sampler", R"({"samples":[{"pad_index":1,"sample_pth":"/a.wav"}]})",
          "\"sample_pth\" is no argument of samples[0]; the nearest is \"sample_path\" (samples[0] takes pad_index, sample_path, gm_role)" },
    };

    ToolHarness h;
    const auto before = h.tree();
    // A track name longer than any track's can be: it would make a track no later call could name.
    const auto longName = juce::JSON::toString (juce::String::repeatedString ("x", 1025));
    for (const auto& [tool, args] : { std::pair { "generate_midi_pattern", R"({"track_names":[)" + longName + "]}" },
                                      std::pair { "load_samples_into_sampler", R"({"track_name":)" + longName + R"(,"samples":["/a.wav"]})" } })
    {
        EXPECT_EQ (h.create (tool, args), nullptr) << tool;
        EXPECT_TRUE (h.lastRefusal.endsWith (" is at most 1024 characters long (got 1025)")) << h.lastRefusal;
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tool) + " " + c.args);
        EXPECT_EQ (h.create (c.tool, c.args), nullptr);
        if (c.refusal != nullptr)
            EXPECT_EQ (h.lastRefusal, c.refusal);
        else
            EXPECT_TRUE (h.lastRefusal.isNotEmpty());
        EXPECT_FALSE (h.execute (c.tool, c.args));
    }
    EXPECT_EQ (h.tree(), before);
    EXPECT_FALSE (h.undoManager.canUndo());
    EXPECT_EQ (h.project->getTempoMap().getTimeSignature(), std::make_pair (4, 4));
}

// What an agent plainly means is taken as meant; the tool sees it as its schema describes it.
TEST (ArgumentCheck, PlainlyMeantValuesAreReadAsTheSchemaDescribesThem)
{
    struct Case
    {
        const char* args;
        const char* read;
    };
    const juce::String schema = R"({"type":"object","properties":{
        "count":{"type":"integer","minimum":1,"maximum":100},"gain":{"type":"number"},"on":{"type":"boolean"},
        "name":{"type":"string"},"kind":{"type":"string","enum":["audio","midi"]},"names":{"type":"array","items":{"type":"string"}}},
        "required":["count"]})";
    const Case cases[] = {
        { R"({"count":3.0})", R"({"count": 3})" },
        { R"({"count":" 3 "})", R"({"count": 3})" },
        { R"({"count":1,"gain":"-6.5"})", R"({"count": 1, "gain": -6.5})" },
        { R"({"count":1,"on":" TRUE "})", R"({"count": 1, "on": true})" },
        { R"({"count":1,"on":0})", R"({"count": 1, "on": false})" },
        { R"({"count":1,"name":808,"names":[7,"Keys"]})", R"({"count": 1, "name": "808", "names": ["7", "Keys"]})" },
        { R"({"count":1,"kind":" MIDI "})", R"({"count": 1, "kind": " MIDI "})" },
        { R"({"count":1,"gain":null,"other":[1]})", R"({"count": 1, "other": [1]})" },
    };
    for (const auto& c : cases)
    {
        const auto checked = ai::tools::checkArguments ("t", juce::JSON::parse (schema), juce::JSON::parse (c.args));
        ASSERT_TRUE (checked.fits()) << c.args << ": " << checked.refusal;
        EXPECT_EQ (juce::JSON::toString (checked.args, true), c.read) << c.args;
    }

    // The given arguments are never changed in place.
    const auto given = juce::JSON::parse (R"({"count":"3","names":[7]})");
    (void) ai::tools::checkArguments ("t", juce::JSON::parse (schema), given);
    EXPECT_EQ (juce::JSON::toString (given, true), R"({"count": "3", "names": [7]})");

    // Text that is only partly a number is not one.
    for (const auto* args : { R"({"count":"3 tracks"})", R"({"count":"0x10"})", R"({"count":"inf"})", R"({"count":""})" })
        EXPECT_EQ (ai::tools::checkArguments ("t", juce::JSON::parse (schema), juce::JSON::parse (args)).refusal, "count is a number") << args;
}
} // namespace kavrodaw::test
