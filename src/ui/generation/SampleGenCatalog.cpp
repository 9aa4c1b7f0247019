#include "ui/generation/SampleGenCatalog.h"

#include <initializer_list>

namespace kavrodaw::ui::samplegen_catalog
{
namespace
{
    using Entries = std::initializer_list<const char*>;

    void fillCombo (juce::ComboBox& box, Entries entries, int defaultId = 0)
    {
        box.clear (juce::dontSendNotification);
        int id = 1;
        for (const auto* entry : entries)
            box.addItem (entry, id++);
        if (defaultId > 0)
            box.setSelectedId (defaultId, juce::dontSendNotification);
    }

    void fillList (juce::StringArray& list, Entries entries)
    {
        list.clearQuick();
        for (const auto* entry : entries)
            list.add (entry);
    }

    struct Instrument
    {
        const char* name;
        int family;
    };

    // Table order matters: the instrument list and each family's members follow it.
    constexpr Instrument instruments[] = {
        { "Synth Lead", 0 }, { "Pluck", 0 }, { "Pad", 0 }, { "Supersaw", 0 }, { "FM Synth", 0 },
        { "Wavetable Synth", 0 }, { "Atmosphere", 0 }, { "Texture", 0 }, { "Grand Piano", 1 }, { "Digital Piano", 1 },
        { "Rhodes Piano", 1 }, { "Felt Piano", 1 }, { "Wurlitzer Piano", 1 }, { "Clavinet", 1 }, { "Hammond Organ", 1 },
        { "Church Organ", 1 }, { "Harpsichord", 1 }, { "Wavetable Bass", 2 }, { "Reese Bass", 2 }, { "Sub Bass", 2 },
        { "Electric Bass", 2 }, { "Analog Bass", 2 }, { "FM Bass", 2 }, { "Picked Bass", 2 }, { "Digital Bass", 2 },
        { "Violin", 3 }, { "Cello", 3 }, { "Viola", 3 }, { "Fiddle", 3 }, { "Digital Strings", 3 },
        { "Bell", 4 }, { "Marimba", 4 }, { "Vibraphone", 4 }, { "Glockenspiel", 4 }, { "Kalimba", 4 },
        { "Xylophone", 4 }, { "Flute", 5 }, { "Pan Flute", 5 }, { "Piccolo", 5 }, { "Clarinet", 5 },
        { "Oboe", 5 }, { "Bassoon", 5 }, { "Ocarina", 5 }, { "World Winds", 5 }, { "Electric Guitar", 6 },
        { "Acoustic Guitar", 6 }, { "Nylon Guitar", 6 }, { "Trumpet", 7 }, { "Brass", 7 }, { "French Horn", 7 },
        { "Tuba", 7 }, { "Tenor Trombone", 7 }, { "Bass Trombone", 7 }, { "Choir", 8 }, { "Ensemble", 8 },
        { "Synthetic Choir", 8 }, { "Harp", 9 }, { "Concert Harp", 9 }, { "Celtic Harp", 9 }, { "Koto", 9 },
        { "Sitar", 9 }, { "Synth Bass", 2 }, { "Digital Organ", 1 }, { "Synthetic", 0 }, { "Saxophone", 5 },
        { "Woodwinds", 5 }, { "Pipe Organ", 1 }, { "Church Bell", 4 }, { "Steel Drums", 4 }, { "Tubular Bells", 4 },
        { "Organ", 1 }, { "Alto Sax", 5 }, { "Soprano Sax", 5 }, { "Celesta", 4 }, { "CP Piano", 1 },
        { "Guitar", 6 }, { "Tack Piano", 1 }, { "Music Box", 4 }, { "Analog Synth", 0 }, { "Tenor Sax", 5 },
        { "Irish Flute", 5 }, { "Synth", 0 }, { "Piano", 1 }, { "Flugelhorn", 7 }, { "Baritone Sax", 5 },
    };

    constexpr const char* timbres[] = {
        "Upper Mids", "Mids", "Highs", "Warm", "Wide", "Bright", "Low Mids", "Thick", "Airy", "Rich", "Tight", "Full",
        "Bass", "Gritty", "Clean", "Retro", "Saw", "Snappy", "Pluck", "Crisp", "Focused", "Metallic", "Chiptune", "Dark",
        "Shiny", "Analog", "Square", "Present", "Silky", "Sparkly", "Ambient", "Near", "Thin", "Soft", "Spacey", "Smooth",
        "Cold", "Buzzy", "Big", "Subdued", "Plucked", "Far", "Overdriven", "Sub Bass", "Deep", "Woody", "Dubstep", "Round",
        "Biting", "Sine", "Hollow", "Fat", "Punchy", "Staccato", "Nasal", "Vintage", "Growl", "Intimate", "Pulse", "Harsh",
        "Pitch Bend", "Knock", "Triangle", "Bitcrush", "Atmosphere", "Formant Vocal", "Ensemble", "Acid", "Muddy",
        "Glassy", "Breathy", "Muffled", "Laser", "White Noise", "Steel", "Veiled", "Rubbery", "Mono", "Reese",
        "Synthetic Vox", "Sub", "Rumble", "Noisy", "Distant", "Spiccato", "Small", "Bell", "Boomy", "Crispy", "Bitcrushed",
        "303", "Lead", "Filter", "Digital", "Synthetic Choir", "Nylon", "Organ", "Supersaw", "Pizzicato", "Pad", "Choir",
        "Siren", "FX", "Heavy", "Electric Guitar", "Dreamy", "Tiny", "Air",
    };

    constexpr const char* edmPresetTags[] = {
        "Pluck, Sine, Bright, Clean, Bell",
        "Bell, Pluck, Sine",
        "Lead, Square, Synth, Buzzy, Legato",
        "Lead, Square, Clean, Warm",
        "Lead, Saw, Synth, Warm, Supersaw",
        "Saw, Synth, Warm",
        "Bass, Punchy, Sub",
    };

    constexpr const char* pianoMelodies[] = {
        "catchy melody", "complex melody", "complex top melody", "catchy top melody", "top melody", "smooth melody",
        "catchy complex melody", "jazzy melody", "smooth catchy melody", "plucky dance melody", "dance melody",
        "alternating low melody", "alternating top arp melody", "alternating top melody", "top arp melody",
        "alternating melody", "falling arp melody", "rising arp melody", "top catchy melody", "alternating catchy melody",
        "complex catchy melody", "fast catchy top melody", "fast top melody", "slow catchy top melody", "slow top melody",
    };

    constexpr const char* modelNames[] = { "Foundation-1", "Vocal Textures", "EDM Elements", "Infinite Pianos",
                                           "Stable Audio Open", "StableBeaT", "Gluten-V1", "SAO Instrumental" };
    constexpr const char* wireKeys[] = { "foundation-1", "vocal-textures", "edm-elements", "infinite-pianos",
                                         "stable-audio-open", "stablebeat", "gluten-v1", "sao-instrumental" };
    static_assert (std::size (modelNames) == numModels && std::size (wireKeys) == numModels);
} // namespace

void fillFoundationFamilies (juce::ComboBox& box)
{
    fillCombo (box, { "All", "Synth", "Keys", "Bass", "Bowed Strings", "Mallet", "Wind", "Guitar", "Brass", "Vocal",
                      "Plucked Strings" }, 1);
}

void fillFoundationInstruments (juce::ComboBox& box)
{
    box.clear (juce::dontSendNotification);
    box.addItemList (allFoundationInstrumentNames(), 1);
}

juce::StringArray allFoundationInstrumentNames()
{
    juce::StringArray names;
    for (const auto& instrument : instruments)
        names.add (instrument.name);
    return names;
}

juce::StringArray instrumentsForFamily (int familyCode)
{
    juce::StringArray names;
    for (const auto& instrument : instruments)
        if (instrument.family == familyCode)
            names.add (instrument.name);
    return names;
}

void fillFoundationTimbres (juce::StringArray& list)
{
    list.clearQuick();
    for (const auto* tag : timbres)
        list.add (tag);
}

void fillFoundationFx (juce::StringArray& list)
{
    fillList (list, { "Low Reverb", "Medium Reverb", "High Reverb", "Plate Reverb", "Delay", "Low Delay", "Medium Delay",
                      "High Delay", "Ping Pong Delay", "Stereo Delay", "Cross Delay", "Mono Delay", "Distortion",
                      "Low Distortion", "Medium Distortion", "High Distortion", "Phaser", "Low Phaser", "Medium Phaser",
                      "High Phaser", "Bitcrush", "High Bitcrush" });
}

void fillFoundationNotation (juce::StringArray& list)
{
    fillList (list, { "chord progression", "dance chord progression", "melody", "top melody", "arp", "bassline",
                      "triplets", "off beat", "alternating", "strummed", "simple", "complex", "repeating", "catchy",
                      "epic", "rising", "falling", "bounce", "rolling", "sustained", "choppy", "top", "slow speed",
                      "medium speed", "fast speed" });
}

void fillVocalVoices (juce::ComboBox& box)
{
    fillCombo (box, { "Male Vocal Texture", "Female Vocal Texture", "Ensemble Vocal Texture" });
}

void fillEdmPresetNames (juce::ComboBox& box)
{
    fillCombo (box, { "Bell Plucks", "Simple Bell Plucks", "Lead Square Legato Synth", "Lead Square Warm Synth",
                      "Supersaw Leads and Chord Progressions", "Supersaw Pads", "Pluck Bass" });
}

juce::String getEdmPresetTags (int presetIndex)
{
    return juce::isPositiveAndBelow (presetIndex, (int) std::size (edmPresetTags)) ? juce::String (edmPresetTags[presetIndex])
                                                                                    : juce::String();
}

void fillEdmUniqueTagPool (juce::StringArray& pool)
{
    pool.clearQuick();
    for (const auto* text : edmPresetTags)
        for (const auto& piece : juce::StringArray::fromTokens (text, ",", {}))
        {
            const auto tag = piece.trim();
            if (tag.isNotEmpty() && ! pool.contains (tag))
                pool.add (tag);
        }
}

void fillEdmReverb (juce::ComboBox& box) { fillCombo (box, { "(none)", "small reverb", "medium reverb", "high reverb" }); }
void fillEdmSweep (juce::ComboBox& box)  { fillCombo (box, { "(none)", "with rising low-pass", "with falling high-cut" }); }
void fillEdmGate (juce::ComboBox& box)   { fillCombo (box, { "(none)", "with quarter-beat gate", "with half-beat gate" }); }
void fillEdmSpeed (juce::ComboBox& box)  { fillCombo (box, { "(none)", "Slow Speed", "Medium Speed", "Fast Speed" }); }

void fillPianoTypes (juce::ComboBox& box) { fillCombo (box, { "Soft E. Piano", "Medium E. Piano", "Grand Piano" }); }

void fillPianoModes (juce::ComboBox& box)
{
    fillCombo (box, { "chord progression only", "chord progression with melody", "melody only" });
}

void fillPianoChordModifiers (juce::ComboBox& box)
{
    fillCombo (box, { "simple", "complex", "dance plucky", "fast", "jazzy", "low", "simple strummed", "rising strummed",
                      "complex strummed", "jazzy strummed", "slow strummed", "plucky dance", "rising", "falling", "slow",
                      "slow jazzy", "fast jazzy", "smooth", "strummed", "plucky" });
}

void fillPianoMelodies (juce::ComboBox& box)
{
    box.clear (juce::dontSendNotification);
    int id = 1;
    for (const auto* melody : pianoMelodies)
        box.addItem (melody, id++);
}

void fillPianoReverbs (juce::ComboBox& box)
{
    fillCombo (box, { "No Reverb", "Low Reverb", "Medium Reverb", "High Reverb", "High Spacey Reverb" });
}

void fillPianoTremolos (juce::ComboBox& box)
{
    fillCombo (box, { "No Tremolo", "Low Tremolo", "Medium Tremolo", "High Tremolo" });
}

void fillStableBeatSubgenres (juce::ComboBox& box)
{
    fillCombo (box, { "Cloud Trap", "R&B", "Industrial Hip-Hop", "Chillhop", "EDM Trap", "Jazzy Trap" });
}

void fillStableBeatEnergy (juce::ComboBox& box) { fillCombo (box, { "Low", "Medium", "High" }); }

void fillGlutenFormats (juce::ComboBox& box) { fillCombo (box, { "Solo", "Full", "Loop" }); }
void fillGlutenGenres (juce::ComboBox& box)  { fillCombo (box, { "Trap", "Hip-Hop", "Pop" }); }

void fillGlutenSubgenres (juce::ComboBox& box)
{
    fillCombo (box, { "Melodic Trap", "Wavy Trap", "Dark Trap", "Boom Bap", "Ambient", "Electropop" });
}

void fillGlutenTempo (juce::ComboBox& box) { fillCombo (box, { "Slow", "Medium", "Fast" }); }

void fillGlutenInstrumentRows (juce::StringArray& list)
{
    fillList (list, { "Piano", "Synth Pad", "Synth Lead", "808", "808 Bass", "Hi-Hats", "Snare", "Bells", "Strings",
                      "Ambient Pads", "Guitar", "Flute", "Pluck" });
}

void fillGlutenMoodRows (juce::StringArray& list)
{
    fillList (list, { "Melancholic", "Reflective", "Epic", "Dark", "Sad", "Ethereal", "Smooth", "Heavy", "Driving",
                      "Energetic", "Dreamy", "Uplifting" });
}

void fillGlutenStyleRows (juce::StringArray& list)
{
    fillList (list, { "Catchy", "Smooth", "Atmospheric", "Building", "Melodic", "Punchy", "Rhythmic", "Ethereal", "Bouncy",
                      "Aggressive" });
}

void fillSaoInstrumentGenres (juce::ComboBox& box)
{
    fillCombo (box, { "Indie", "Rock", "Lofi", "Jazz", "Classical", "Electronic", "Folk", "R&B", "Hip-Hop" });
}

void fillSaoInstrumentEnergy (juce::ComboBox& box)
{
    fillCombo (box, { "Calm", "Mellow", "Moderate", "Energetic", "Intense" });
}

void fillSaoInstrumentInstrumentRows (juce::StringArray& list)
{
    fillList (list, { "Electric Guitar", "Acoustic Guitar", "Bass Guitar", "Drums", "Piano", "Synthesizer", "Violin",
                      "Cello", "Trumpet", "Saxophone", "Flute", "Organ", "Harmonica", "Banjo", "Mandolin" });
}

void fillTrainedBpm (juce::ComboBox& box)
{
    box.clear (juce::dontSendNotification);
    int id = 1;
    for (const int bpm : { 100, 110, 120, 128, 130, 140, 150 })
        box.addItem (juce::String (bpm), id++);
    box.setSelectedId (3, juce::dontSendNotification);
}

void fillTrainedBars (juce::ComboBox& box) { fillCombo (box, { "4", "8" }, 1); }

void fillKeyRoots (juce::ComboBox& box)
{
    fillCombo (box, { "A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#" }, 4);
}

void fillKeyQualities (juce::ComboBox& box) { fillCombo (box, { "major", "minor" }); }

void fillSamplers (juce::ComboBox& box)
{
    fillCombo (box, { "dpmpp-2m-sde", "dpmpp-3m-sde", "k-heun", "k-lms", "k-dpmpp-2s-ancestral", "k-dpm-2", "k-dpm-fast" });
}

juce::String modelDisplayName (int uiModelIndex)
{
    return juce::isPositiveAndBelow (uiModelIndex, numModels) ? juce::String (modelNames[uiModelIndex]) : juce::String();
}

juce::String modelWireKey (int uiModelIndex)
{
    return juce::String (wireKeys[juce::isPositiveAndBelow (uiModelIndex, numModels) ? uiModelIndex : 0]);
}
} // namespace kavrodaw::ui::samplegen_catalog
