#include "ai/generators/DrumPatternGenerator.h"
#include "ai/generators/MidiPatternGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kavrodaw::ai
{
namespace patterngen
{
namespace
{
bool isOneOf (const juce::String& text, std::initializer_list<const char*> names)
{
    for (const auto* name : names)
        if (text == name)
            return true;
    return false;
}

bool isHipHop (const juce::String& style) { return isOneOf (style, { "rap", "trap", "boom_bap", "lofi", "drill" }); }
bool isElectronic (const juce::String& style)
{
    return isOneOf (style, { "edm", "house", "techno", "trance", "dubstep", "hardstyle" });
}
bool isMetal (const juce::String& style)
{
    return isOneOf (style, { "metal", "thrash_metal", "death_metal", "black_metal", "metalcore", "djent" });
}
bool isGenre (const juce::String& style) { return isHipHop (style) || isElectronic (style) || isMetal (style); }

/** The quantities every pitched branch shares, and its draws in their order. */
class Generator
{
public:
    Generator (const MidiPatternSettings& s, juce::Random& r, std::vector<model::MidiNote>& out)
        : settings (s), random (r), notes (out), intervals (semitonesForScale (s.scale))
    {
        steps = (int) ((isGenre (s.style) ? 16.0f : 8.0f) * s.density);
        if (steps < 3)
            steps = 2;

        lo = std::min (juce::jlimit (0.1f, 1.0f, s.velocityMin), juce::jlimit (0.1f, 1.0f, s.velocityMax));
        hi = std::max (juce::jlimit (0.1f, 1.0f, s.velocityMin), juce::jlimit (0.1f, 1.0f, s.velocityMax));
        grid = std::max (s.quantizeDivision, 0.0625);
        octaveBase = std::min (s.octaveLow, s.octaveHigh);
        octaveCount = std::abs (s.octaveHigh - s.octaveLow) + 1;
    }

    void run()
    {
        switch (choosePatternBranch (settings))
        {
            case PatternBranch::drums: drums(); break;
            case PatternBranch::bass: bass(); break;
            case PatternBranch::chords: chords(); break;
            case PatternBranch::genreLead: genreLead(); break;
            case PatternBranch::melodicLine: melodicLine(); break;
        }
    }

private:
    int degree() { return intervals[(size_t) random.nextInt ((int) intervals.size())]; }
    int octave() { return random.nextInt (octaveCount) + octaveBase; }
    static int clampPitch (int note) { return juce::jlimit (24, 96, note); }

    float velocity (float accent)
    {
        double v = lo;
        if (lo < hi)
            v = lo + random.nextDouble() * (hi - lo);
        return juce::jlimit (0.1f, 1.0f, accent * 0.6f + (float) v * 0.4f);
    }

    double push (double t, int stepIndex) const
    {
        const auto& style = settings.style;
        if (isOneOf (style, { "trap", "drill", "rap" }) && stepIndex % 2 == 1)
            return t + 0.01;
        if (isOneOf (style, { "boom_bap", "lofi" }) && stepIndex % 4 == 2)
            return t + 0.015;
        return t;
    }

    double humanize (double t)
    {
        if (settings.humanizeBeats > 0.0)
            t = std::max (0.0, t + (2.0 * random.nextDouble() - 1.0) * settings.humanizeBeats);
        return t;
    }

    double quantize (double t) const { return std::round (t / grid) * grid; }

    void add (int note, float vel, double start, double length)
    {
        notes.push_back (model::MidiNote { note, vel, start, length, 1 });
    }

    bool isFillBar (int bar) const
    {
        const int bars = settings.bars;
        return bars >= 2 && (bar % 4 == 3 || (bars >= 8 && bar == bars - 1));
    }

    void drums()
    {
        DrumPatternRequest request;
        request.style = settings.style.toStdString();
        request.bars = settings.bars;
        request.stepsPerBar = steps;
        request.density = settings.density;
        request.velocityMin = settings.velocityMin;
        request.velocityMax = settings.velocityMax;
        request.quantizeBeats = settings.quantizeDivision;
        request.humanizeBeats = settings.humanizeBeats;
        request.fills = true;
        request.phraseVariations = true;
        request.seed = settings.seed >= 0 ? settings.seed : 0;

        static const std::pair<const char*, std::vector<int>> voices[] = {
            { "kick", { 35, 36 } },
            { "snare", { 37, 38, 39, 40 } },
            { "hihat", { 42, 44, 46 } },
            { "toms", { 41, 43, 45, 47, 48, 50 } },
            { "cymbal", { 49, 51, 52, 53, 55, 57, 59 } },
        };
        const std::vector<int>* keep = nullptr;
        for (const auto& [name, set] : voices)
            if (settings.drumVoice == name)
                keep = &set;

        for (const auto& n : generateDrumPattern (request, defaultGmDrumMap()))
            if (keep == nullptr || std::find (keep->begin(), keep->end(), n.noteNumber) != keep->end())
                notes.push_back (model::MidiNote { n.noteNumber, n.velocity, n.startBeat, n.lengthBeats, n.channel });
    }

    void bass()
    {
        const int root = settings.rootNote;
        for (int bar = 0; bar < settings.bars; ++bar)
        {
            const bool fill = isFillBar (bar);
            for (int k = 0; k < 4; ++k)
            {
                const int interval = degree();
                const int note = clampPitch (root + interval + 12 * octave() - 12);
                const float vel = velocity (k == 0 ? 0.9f : 0.72f);
                const double start = quantize (humanize (push (4.0 * bar + k, k)));
                add (note, vel, start, 0.75);

                if (k >= 2 && fill && random.nextFloat() > 0.55f)
                {
                    const int passingInterval = degree();
                    const int passing = clampPitch (root + passingInterval + 12 * octave() - 12);
                    const float passingVel = velocity (0.68f);
                    const double passingStart = quantize (humanize (4.0 * bar + k + 0.5));
                    add (passing, passingVel, passingStart, 0.35);
                }
            }
        }
    }

    void chords()
    {
        const auto& rhythm = settings.chordRhythm;
        const double step = rhythm == "half" ? 2.0 : rhythm == "quarter" ? 1.0 : rhythm == "eighth" ? 0.5 : rhythm == "syncopated" ? 1.5 : 4.0;
        const auto& art = settings.articulation;
        const double factor = art == "legato" ? 0.98 : art == "staccato" ? 0.35 : art == "pluck" ? 0.22 : 0.9;
        const double length = std::max (factor * step, 0.1);
        const double harmonicStep = std::max (step, 0.5);
        const bool major = settings.scale == "major";
        const auto& voicing = settings.chordVoicing;
        const int n = (int) intervals.size();

        for (int bar = 0; bar < settings.bars; ++bar)
        {
            for (int position = 0; position * step < 4.0; ++position)
            {
                const double p = position * step;
                const int index = ((int) std::trunc (p / harmonicStep) + 2 * bar) % n;
                const int r = settings.rootNote + intervals[(size_t) index];
                const int third = r + (major ? 4 : 3);

                std::vector<int> chord;
                if (voicing == "power")
                    chord = { r, r + 7 };
                else if (voicing == "octave")
                    chord = { r, r + 12 };
                else if (voicing == "seventh")
                    chord = { r, third, r + 7, r + (major ? 11 : 10) };
                else
                    chord = { r, third, r + 7 };

                if (voicing == "spread" || settings.chordSpread > 0)
                    for (size_t j = 1; j < chord.size(); ++j)
                        chord[j] += settings.chordSpread > 0 ? settings.chordSpread : 12;

                const auto& inversion = settings.chordInversion;
                int count = inversion == "first" ? 1 : inversion == "second" ? 2 : inversion == "third" ? 3 : 0;
                if (inversion == "random")
                    count = random.nextInt ((int) chord.size());
                count = std::min (count, (int) chord.size());
                for (int i = 0; i < count; ++i)
                {
                    const int lowest = chord.front() + 12;
                    chord.erase (chord.begin());
                    chord.push_back (lowest);
                }

                for (auto& note : chord)
                    note = clampPitch (note);

                const double chordStart = quantize (humanize (4.0 * bar + p));
                for (size_t j = 0; j < chord.size(); ++j)
                {
                    const float vel = velocity (0.7f + 0.05f * (float) (j % 2));
                    add (chord[j], vel, chordStart + (double) j * settings.strumBeats, length);
                }
            }
        }
    }

    void genreLead()
    {
        const bool hardstyle = settings.style == "hardstyle";
        const int perBar = hardstyle || settings.style == "trance" ? 8 : 4;
        const double stepLength = 4.0 / perBar;
        const int n = (int) intervals.size();
        static constexpr int offsets[] = { 12, 7, 15 };

        for (int bar = 0; bar < settings.bars; ++bar)
        {
            const int barRoot = intervals[(size_t) ((2 * bar) % n)];
            for (int i = 0; i < perBar; ++i)
            {
                int offset = offsets[(bar + i) % 3];
                if (hardstyle && i % 2 == 1)
                    offset += 12;
                const int note = clampPitch (settings.rootNote + barRoot + offset + 12 * octave());
                const float vel = velocity (0.86f);
                const double start = quantize (humanize (4.0 * bar + i * stepLength));
                add (note, vel, start, 0.8 * stepLength);
            }
        }
    }

    void melodicLine()
    {
        const double total = settings.bars * 4.0;
        const double stepLength = 4.0 / steps;
        int accentPeriod = steps / 2;
        if (accentPeriod < 3)
            accentPeriod = 2;
        const int lowering = settings.style == "arp" ? 12 : 0;

        for (int i = 0; i * stepLength < total; ++i)
        {
            const double p = i * stepLength;
            const int base = settings.rootNote + degree() - lowering;
            const int note = clampPitch (base + 12 * octave());

            const int barIndex = (int) std::trunc (p / 4.0);
            const bool fill = isFillBar (barIndex);

            const float vel = velocity (i % accentPeriod == 0 ? 0.82f : 0.63f);
            add (note, vel, quantize (humanize (push (p, i))), 0.8 * stepLength);

            if (fill && random.nextFloat() > 0.72f)
            {
                const int passingBase = settings.rootNote + degree() - lowering;
                const int passing = clampPitch (passingBase + 12 * octave());
                const double start = quantize (humanize (p + 0.5 * stepLength));
                if (start < total)
                {
                    const float passingVel = velocity (0.7f);
                    add (passing, passingVel, start, 0.45 * stepLength);
                }
            }
        }
    }

    const MidiPatternSettings& settings;
    juce::Random& random;
    std::vector<model::MidiNote>& notes;
    const std::vector<int> intervals;
    int steps = 8;
    float lo = 0.55f, hi = 0.95f;
    double grid = 0.25;
    int octaveBase = -1, octaveCount = 3;
};
} // namespace
} // namespace patterngen

int rootFromKeyName (const juce::String& keyName)
{
    static const char* const names[][2] = { { "C", nullptr },  { "C#", "DB" }, { "D", nullptr },  { "D#", "EB" },
                                            { "E", nullptr },  { "F", nullptr }, { "F#", "GB" },  { "G", nullptr },
                                            { "G#", "AB" },    { "A", nullptr }, { "A#", "BB" },  { "B", nullptr } };
    const auto key = keyName.trim().toUpperCase();
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        for (const auto* name : names[pitchClass])
            if (name != nullptr && key == name)
                return 60 + pitchClass;
    return 60;
}

std::vector<int> semitonesForScale (const juce::String& scaleName)
{
    const auto name = scaleName.trim().toLowerCase();
    if (name == "major")
        return { 0, 2, 4, 5, 7, 9, 11 };
    if (name == "pentatonic")
        return { 0, 3, 5, 7, 10 };
    return { 0, 2, 3, 5, 7, 8, 10 };
}

PatternBranch choosePatternBranch (const MidiPatternSettings& s)
{
    const auto& style = s.style;
    const auto& role = s.patternRole;
    const bool pitchedRole = patterngen::isOneOf (role, { "lead", "bass", "chords", "arp", "melody" });

    if (role == "drums" || style == "drum" || (patterngen::isGenre (style) && ! pitchedRole))
        return PatternBranch::drums;
    if (style == "bass" || role == "bass")
        return PatternBranch::bass;
    if (style == "chords" || role == "chords")
        return PatternBranch::chords;
    if (patterngen::isElectronic (style) || patterngen::isMetal (style))
        return PatternBranch::genreLead;
    return PatternBranch::melodicLine;
}

void generateMidiPatternNotes (const MidiPatternSettings& settings, juce::Random& random, std::vector<model::MidiNote>& notes)
{
    const int beatsPerBar = settings.beatsPerBar;
    if (beatsPerBar == 4 || beatsPerBar < 1)
    {
        patterngen::Generator (settings, random, notes).run();
        return;
    }

    std::vector<model::MidiNote> inFourBeatBars;
    patterngen::Generator (settings, random, inFourBeatBars).run();

    const double barLength = (double) beatsPerBar;
    for (const auto& note : inFourBeatBars)
    {
        const double bar = std::max (0.0, std::floor (note.startBeat / 4.0));
        if (bar >= (double) settings.bars)
            continue;

        for (double offset = note.startBeat - 4.0 * bar; offset < barLength - 1.0e-9; offset += 4.0)
        {
            auto placed = note;
            placed.startBeat = bar * barLength + offset;
            if (beatsPerBar < 4)
                placed.lengthBeats = std::min (note.lengthBeats, barLength - offset);
            notes.push_back (placed);
        }
    }
}
} // namespace kavrodaw::ai
