#include "ui/generation/SampleGenCatalog.h"
#include "ui/generation/SampleGenPrompt.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace catalog = samplegen_catalog;
namespace prompt = samplegen_prompt;

namespace
{
    juce::StringArray items (void (*fill) (juce::ComboBox&), int* selectedId = nullptr)
    {
        juce::ComboBox box;
        box.addItem ("left over", 99);
        box.setSelectedId (99, juce::dontSendNotification);
        fill (box);
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
        {
            EXPECT_EQ (box.getItemId (i), i + 1);
            texts.add (box.getItemText (i));
        }
        if (selectedId != nullptr)
            *selectedId = box.getSelectedId();
        return texts;
    }

    juce::StringArray list (void (*fill) (juce::StringArray&))
    {
        juce::StringArray texts { "left over" };
        fill (texts);
        return texts;
    }

    juce::StringArray words (const char* joined) { return juce::StringArray::fromTokens (joined, "|", {}); }
} // namespace

// The fixture is transcribed once from the vocabulary tables: each fill must match it entry for entry.
TEST (SampleGenCatalog, CombosMatchTheirVocabularyAndDefaults)
{
    struct Case
    {
        void (*fill) (juce::ComboBox&);
        const char* entries;
        int defaultId;
    };
    const Case cases[] = {
        { catalog::fillFoundationFamilies, "All|Synth|Keys|Bass|Bowed Strings|Mallet|Wind|Guitar|Brass|Vocal|Plucked Strings", 1 },
        { catalog::fillVocalVoices, "Male Vocal Texture|Female Vocal Texture|Ensemble Vocal Texture", 0 },
        { catalog::fillEdmPresetNames, "Bell Plucks|Simple Bell Plucks|Lead Square Legato Synth|Lead Square Warm Synth|"
                                       "Supersaw Leads and Chord Progressions|Supersaw Pads|Pluck Bass", 0 },
        { catalog::fillEdmReverb, "(none)|small reverb|medium reverb|high reverb", 0 },
        { catalog::fillEdmSweep, "(none)|with rising low-pass|with falling high-cut", 0 },
        { catalog::fillEdmGate, "(none)|with quarter-beat gate|with half-beat gate", 0 },
        { catalog::fillEdmSpeed, "(none)|Slow Speed|Medium Speed|Fast Speed", 0 },
        { catalog::fillPianoTypes, "Soft E. Piano|Medium E. Piano|Grand Piano", 0 },
        { catalog::fillPianoModes, "chord progression only|chord progression with melody|melody only", 0 },
        { catalog::fillPianoChordModifiers, "simple|complex|dance plucky|fast|jazzy|low|simple strummed|rising strummed|"
                                            "complex strummed|jazzy strummed|slow strummed|plucky dance|rising|falling|slow|"
                                            "slow jazzy|fast jazzy|smooth|strummed|plucky", 0 },
        { catalog::fillPianoMelodies, "catchy melody|complex melody|complex top melody|catchy top melody|top melody|"
                                      "smooth melody|catchy complex melody|jazzy melody|smooth catchy melody|plucky dance melody|"
                                      "dance melody|alternating low melody|alternating top arp melody|alternating top melody|"
                                      "top arp melody|alternating melody|falling arp melody|rising arp melody|top catchy melody|"
                                      "alternating catchy melody|complex catchy melody|fast catchy top melody|fast top melody|"
                                      "slow catchy top melody|slow top melody", 0 },
        { catalog::fillPianoReverbs, "No Reverb|Low Reverb|Medium Reverb|High Reverb|High Spacey Reverb", 0 },
        { catalog::fillPianoTremolos, "No Tremolo|Low Tremolo|Medium Tremolo|High Tremolo", 0 },
        { catalog::fillStableBeatSubgenres, "Cloud Trap|R&B|Industrial Hip-Hop|Chillhop|EDM Trap|Jazzy Trap", 0 },
        { catalog::fillStableBeatEnergy, "Low|Medium|High", 0 },
        { catalog::fillGlutenFormats, "Solo|Full|Loop", 0 },
        { catalog::fillGlutenGenres, "Trap|Hip-Hop|Pop", 0 },
        { catalog::fillGlutenSubgenres, "Melodic Trap|Wavy Trap|Dark Trap|Boom Bap|Ambient|Electropop", 0 },
        { catalog::fillGlutenTempo, "Slow|Medium|Fast", 0 },
        { catalog::fillSaoInstrumentGenres, "Indie|Rock|Lofi|Jazz|Classical|Electronic|Folk|R&B|Hip-Hop", 0 },
        { catalog::fillSaoInstrumentEnergy, "Calm|Mellow|Moderate|Energetic|Intense", 0 },
        { catalog::fillTrainedBpm, "100|110|120|128|130|140|150", 3 },
        { catalog::fillTrainedBars, "4|8", 1 },
        { catalog::fillKeyRoots, "A|A#|B|C|C#|D|D#|E|F|F#|G|G#", 4 },
        { catalog::fillKeyQualities, "major|minor", 0 },
        { catalog::fillSamplers, "dpmpp-2m-sde|dpmpp-3m-sde|k-heun|k-lms|k-dpmpp-2s-ancestral|k-dpm-2|k-dpm-fast", 0 },
    };
    for (const auto& c : cases)
    {
        int selected = -1;
        EXPECT_EQ (items (c.fill, &selected), words (c.entries)) << c.entries;
        EXPECT_EQ (selected, c.defaultId) << c.entries; // a refill keeps no earlier choice but the default
    }
}

TEST (SampleGenCatalog, ListsAndInstrumentTableMatchTheirVocabulary)
{
    const auto timbres = list (catalog::fillFoundationTimbres);
    ASSERT_EQ (timbres.size(), 108);
    EXPECT_EQ (timbres[0], "Upper Mids");
    EXPECT_EQ (timbres[63], "Bitcrush");
    EXPECT_EQ (timbres[90], "303");
    EXPECT_EQ (timbres[107], "Air");
    EXPECT_EQ (list (catalog::fillFoundationFx).size(), 22);
    EXPECT_EQ (list (catalog::fillFoundationFx)[21], "High Bitcrush");
    const auto notation = list (catalog::fillFoundationNotation);
    EXPECT_EQ (notation.size(), 25);
    EXPECT_EQ (notation[24], "fast speed");
    EXPECT_EQ (list (catalog::fillGlutenInstrumentRows), words ("Piano|Synth Pad|Synth Lead|808|808 Bass|Hi-Hats|Snare|Bells|"
                                                               "Strings|Ambient Pads|Guitar|Flute|Pluck"));
    EXPECT_EQ (list (catalog::fillGlutenMoodRows), words ("Melancholic|Reflective|Epic|Dark|Sad|Ethereal|Smooth|Heavy|Driving|"
                                                         "Energetic|Dreamy|Uplifting"));
    EXPECT_EQ (list (catalog::fillGlutenStyleRows), words ("Catchy|Smooth|Atmospheric|Building|Melodic|Punchy|Rhythmic|Ethereal|"
                                                          "Bouncy|Aggressive"));
    EXPECT_EQ (list (catalog::fillSaoInstrumentInstrumentRows).size(), 15);

    const auto all = catalog::allFoundationInstrumentNames();
    ASSERT_EQ (all.size(), 85);
    EXPECT_EQ (all[0], "Synth Lead");
    EXPECT_EQ (all[63], "Synthetic");
    EXPECT_EQ (all[84], "Baritone Sax");
    EXPECT_EQ (items (catalog::fillFoundationInstruments), all);

    const int familySizes[] = { 11, 15, 9, 5, 11, 15, 4, 7, 3, 5 };
    int total = 0;
    for (int code = 0; code < 10; ++code)
    {
        EXPECT_EQ (catalog::instrumentsForFamily (code).size(), familySizes[code]) << code;
        total += catalog::instrumentsForFamily (code).size();
    }
    EXPECT_EQ (total, 85);
    EXPECT_EQ (catalog::instrumentsForFamily (8), words ("Choir|Ensemble|Synthetic Choir"));
    EXPECT_EQ (catalog::instrumentsForFamily (2)[8], "Synth Bass"); // position 62 follows the table, not the family block
    EXPECT_TRUE (catalog::instrumentsForFamily (-1).isEmpty());
    EXPECT_TRUE (catalog::instrumentsForFamily (10).isEmpty());
}

TEST (SampleGenCatalog, EdmPoolPresetsAndWireKeys)
{
    EXPECT_EQ (list (catalog::fillEdmUniqueTagPool),
               words ("Pluck|Sine|Bright|Clean|Bell|Lead|Square|Synth|Buzzy|Legato|Warm|Saw|Supersaw|Bass|Punchy|Sub"));
    EXPECT_EQ (catalog::getEdmPresetTags (0), "Pluck, Sine, Bright, Clean, Bell");
    EXPECT_EQ (catalog::getEdmPresetTags (6), "Bass, Punchy, Sub");
    EXPECT_EQ (catalog::getEdmPresetTags (-1), "");
    EXPECT_EQ (catalog::getEdmPresetTags (7), "");

    const char* keys[] = { "foundation-1", "vocal-textures", "edm-elements", "infinite-pianos",
                           "stable-audio-open", "stablebeat", "gluten-v1", "sao-instrumental" };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (catalog::modelWireKey (i), keys[i]);
    EXPECT_EQ (catalog::modelWireKey (-1), "foundation-1");
    EXPECT_EQ (catalog::modelWireKey (8), "foundation-1");
}

TEST (SampleGenPrompt, BuildersWriteEachModelsForm)
{
    const juce::StringArray none;
    struct Case
    {
        juce::String built, expected;
    };
    const Case cases[] = {
        { prompt::buildFoundationPrompt ("Grand Piano", { "Warm", "Wide" }, { "Low Reverb" }, { "chord progression", "slow speed" }, ""),
          "Grand Piano, Warm, Wide, chord progression, slow speed, Low Reverb" },
        { prompt::buildFoundationPrompt ("", none, none, none, ""), "" },
        { prompt::buildFoundationPrompt ("  Pad ", { "  ", " Warm " }, { "" }, none, " airy\t"), "Pad, Warm, airy" },
        { prompt::buildVocalPrompt ("Female Vocal Texture"), "Female Vocal Texture, chord progression" },
        { prompt::buildVocalPrompt ("   "), "" },
        { prompt::buildEdmPrompt ("Bell, Pluck, Sine", "medium reverb", "", "with half-beat gate", "", { "Arp" }, ""),
          "Bell, Pluck, Sine, Arp, medium reverb, with half-beat gate" },
        { prompt::buildEdmPrompt ("Bell", "", "", "", "", { "Bell" }, ""), "Bell, Bell" },
        { prompt::buildEdmPrompt ("", "", "", "", "", none, ""), "" },
        { prompt::buildPianoPrompt ("Grand Piano", 1, "jazzy", "catchy melody", "Low Reverb", "Low Tremolo", false, ""),
          "Grand Piano, jazzy chord progression with catchy melody, Low Reverb" },
        { prompt::buildPianoPrompt ("Soft E. Piano", 0, "simple", "", "High Reverb", "Medium Tremolo", true, "warm tape feel"),
          "Soft E. Piano, simple chord progression, High Reverb, Medium Tremolo, warm tape feel" },
        { prompt::buildPianoPrompt ("Medium E. Piano", 2, "", "top melody", "No Reverb", "No Tremolo", true, ""),
          "Medium E. Piano, top melody, No Reverb" },
        { prompt::buildPianoPrompt ("Medium E. Piano", -1, "x", "top melody", "No Reverb", "no tremolo", true, ""),
          "Medium E. Piano, top melody, No Reverb, no tremolo" },
        { prompt::buildStableBeatPrompt ("Cloud Trap", "High", ""), "Cloud Trap, High energy drums" },
        { prompt::buildStableBeatPrompt ("Cloud Trap", "High", "heavy swing"), "Cloud Trap, High energy drums. heavy swing" },
        { prompt::buildStableBeatPrompt ("Cloud Trap", "", ""), "Cloud Trap,  energy drums" },
        { prompt::buildGlutenPrompt ("Loop", "Trap", "Dark Trap", { "808", "Hi-Hats" }, none, { "Punchy" }, "Fast", 140, "A minor"),
          "Format: Loop | Genre: Trap | Sub-Genre: Dark Trap | Instruments: 808, Hi-Hats | Moods: Melancholic | "
          "Styles: Punchy | Tempo: Fast | BPM: 140 | Key: Am" },
        { prompt::buildGlutenPrompt ("Solo", "", "", none, none, none, "Medium", -7, "a MINOR"),
          "Format: Solo | Genre:  | Sub-Genre:  | Instruments: Piano | Moods: Melancholic | Styles: Catchy | "
          "Tempo: Medium | BPM: -7 | Key: am" },
        { prompt::buildGlutenPrompt ("", "", "", none, none, none, "", 120, "F# major"),
          "Format:  | Genre:  | Sub-Genre:  | Instruments: Piano | Moods: Melancholic | Styles: Catchy | Tempo:  | BPM: 120 | Key: F#" },
        { prompt::buildSaoInstrumentalPrompt ("Lofi", { "Piano", "Drums" }, "Mellow", 90, "D minor", ""),
          "Lofi instrumental featuring Piano, Drums. Mellow energy. 90 BPM, D minor." },
        { prompt::buildSaoInstrumentalPrompt ("Rock", none, "Calm", 120, "C major", " live feel "),
          "Rock instrumental featuring mixed instrumentation. Calm energy. 120 BPM, C major. live feel" },
        { prompt::trimExtraNotes ("\t notes \r\n"), "notes" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.built, c.expected);

    for (const auto* key : { "C", "Dm", "minor" })
        EXPECT_TRUE (prompt::buildGlutenPrompt ("", "", "", none, none, none, "", 1, key).endsWith (juce::String ("Key: ") + key));
}
} // namespace kavrodaw::ui
