#include "generation/MiniMaxPromptGenerator.h"

namespace kavrodaw::generation
{
const juce::StringArray moods { "melancholic", "euphoric", "dreamy", "aggressive", "warm", "ethereal", "brooding",
                                "defiant", "nostalgic", "uplifting", "smoky", "bittersweet", "cinematic", "playful",
                                "haunting", "serene", "gritty", "triumphant", "contemplative", "sultry" };

const juce::StringArray contrastMoods { "yet defiant", "yet hopeful", "yet tender", "yet fierce",
                                        "yet fragile", "yet euphoric", "yet restless" };

const juce::StringArray genres { "Pop", "R&B", "Neo-Soul", "Hip-Hop", "Trap", "Lo-fi Hip-Hop", "Indie Rock", "Shoegaze",
                                 "Post-Rock", "Dream Pop", "Synthwave", "House", "Techno", "Drum and Bass", "Ambient",
                                 "Jazz", "Bossa Nova", "Blues", "Folk", "Country", "Classical", "Orchestral", "Reggae",
                                 "Afrobeats", "Flamenco", "City Pop", "K-pop", "Future Bass", "Chillwave", "Funk" };

const juce::StringArray vocalStyles {
    "featuring smooth emotional vocals",
    "featuring raw, unpolished vocals shifting between whispers and power",
    "with breathy, intimate vocal delivery",
    "featuring powerful soulful vocals with gospel inflections",
    "with a sultry, sophisticated baritone and jazz inflections",
    "featuring ethereal, crystal-clear vocals with lush reverb",
    "with aggressive vocal delivery and rhythmic intensity",
    "featuring relaxed, soul-flavored vocals with ad-libs and melodic scats",
    "with airy, floating vocal harmonies",
    "featuring a warm, confessional vocal tone",
};

const juce::StringArray instrumentalFocuses {
    "Instrumental with bright acoustic guitar fingerpicking and light percussion",
    "Instrumental with warm Rhodes piano chords and a deep fretless bass",
    "Instrumental with lush synth pads and arpeggiated sequences",
    "Instrumental with brushed jazz drums and a muted trumpet melody",
    "Instrumental featuring solo cello over ambient pads",
    "Instrumental with shimmering electric piano and vinyl crackle",
    "Instrumental with driving 808 bass and crisp hi-hats",
    "Instrumental featuring layered string quartet and subtle piano",
    "Instrumental with warm analog synth leads and pulsing bass",
    "Instrumental with gentle ukulele strums and a whistled melody",
};

const juce::StringArray scenes {
    "about letting go and finding peace in solitude",
    "evoking a late-night drive through neon-lit streets",
    "about dancing alone in a warm summer rainstorm",
    "evoking a sunrise over a still, mist-covered ocean",
    "about chasing a fading memory through old photographs",
    "evoking an abandoned ballroom at midnight",
    "about lighting a torch in the cold dark night as romantic rebellion",
    "evoking a rooftop view of a sleeping city at dawn",
    "about finding courage in vulnerability",
    "evoking a sun-drenched afternoon in a coastal village",
    "about whispering secrets to the stars",
    "evoking the first snow falling on an empty street",
};

const juce::StringArray instruments { "acoustic guitar fingerpicking", "fretless bass", "Rhodes piano", "synth pad",
                                      "brushed jazz drums", "808 hi-hats", "saxophone", "vinyl crackle", "ambient pads",
                                      "cello", "piano arpeggios", "muted trumpet", "shimmering reverb", "glitch elements",
                                      "warm analog synth", "hand claps", "marimba", "steel drums", "electric guitar riffs",
                                      "harmonica", "bamboo flute", "deep sub-bass", "orchestral strings", "tape hiss" };

namespace
{
    const juce::String& pick (const juce::StringArray& table, juce::Random& random)
    {
        return table.getReference (random.nextInt (table.size()));
    }
} // namespace

GeneratedPrompt MiniMaxPromptGenerator::generate (bool instrumental)
{
    static juce::Random random;
    return generate (instrumental, random);
}

GeneratedPrompt MiniMaxPromptGenerator::generate (bool instrumental, juce::Random& random)
{
    juce::String text = "A " + pick (moods, random);
    if (random.nextFloat() < 0.3f)
        text << " " << pick (contrastMoods, random);

    const auto& range = bpmRanges[(size_t) random.nextInt ((int) bpmRanges.size())];
    const int bpm = range.minimum + random.nextInt (range.maximum - range.minimum + 1);
    text << " " << bpm << " BPM";

    const auto& genre = pick (genres, random);
    text << " " << genre;
    if (random.nextFloat() < 0.25f)
    {
        auto second = pick (genres, random);
        for (int retry = 0; retry < 8 && second == genre; ++retry)
            second = pick (genres, random);
        text << " and " << second << " fusion";
    }

    text << (instrumental ? " instrumental piece" : " song") << ". ";
    text << pick (instrumental ? instrumentalFocuses : vocalStyles, random) << ". ";

    auto scene = pick (scenes, random);
    text << scene.substring (0, 1).toUpperCase() << scene.substring (1) << ". ";

    juce::StringArray chosen;
    const int count = random.nextInt (2) + 2;
    for (int i = 0; i < count; ++i)
    {
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            const auto& candidate = pick (instruments, random);
            if (! chosen.contains (candidate))
            {
                chosen.add (candidate);
                break;
            }
        }
    }

    if (! chosen.isEmpty())
    {
        text << "Featuring " << chosen[0];
        for (int i = 1; i < chosen.size(); ++i)
            text << (i == chosen.size() - 1 ? ", and " : ", ") << chosen[i];
        text << ".";
    }
    return { text, bpm };
}
} // namespace kavrodaw::generation
