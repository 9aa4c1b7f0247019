#include "remix/BassEngine.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::remix
{
namespace
{
    void addBassNote (model::MidiClipData& clip, double startBeat, double lengthBeats, int noteNumber, float velocity)
    {
        model::MidiNote note;
        note.noteNumber = std::clamp (noteNumber, 0, 127);
        note.velocity = velocity;
        note.startBeat = startBeat;
        note.lengthBeats = lengthBeats * 0.9;
        note.channel = 1;
        clip.notes.push_back (note);
    }

    void walking (model::MidiClipData& clip, const RevarevChord& chord, int r, double beatsPerBar)
    {
        const double s = chord.startBeat, d = chord.durationBeats;
        const double step = beatsPerBar * 0.25;
        addBassNote (clip, s, step, r, 0.75f);
        if (! (step > 0.0))
            return;
        const double steps = std::min (std::trunc (d / step), (double) BassEngine::maxNotesPerChord);
        if (! (steps >= 2.0))
            return;
        const auto intervals = music::getChordIntervals (chord.quality);
        for (int i = 1; i < (int) steps; ++i)
        {
            int pitch = r;
            if (i == 1)
                pitch = r + intervals[1];
            else if (i == 2)
                pitch = intervals.size() > 2 ? r + intervals[2] : r;
            else if (i == 3)
                pitch = r + 7;
            addBassNote (clip, s + i * step, step, pitch, 0.67f);
        }
    }
} // namespace

model::MidiClipData BassEngine::generateBassline (const std::vector<RevarevChord>& chords, const BeatInfo&,
                                                  BassPattern pattern, double beatsPerBar)
{
    model::MidiClipData clip;
    for (const auto& chord : chords)
    {
        const double s = chord.startBeat, d = chord.durationBeats;
        if (! std::isfinite (s) || ! std::isfinite (d))
            continue;
        const int r = music::pitchClass (chord.root) + 24;

        switch (pattern)
        {
            case BassPattern::Walking:
                walking (clip, chord, r, std::isfinite (beatsPerBar) ? beatsPerBar : 4.0);
                break;
            case BassPattern::Octave:
                addBassNote (clip, s, d * 0.5, r, 0.75f);
                addBassNote (clip, s + d * 0.5, d * 0.5, r + 12, 0.63f);
                break;
            case BassPattern::Arpeggio:
            {
                const auto intervals = music::getChordIntervals (chord.quality);
                const int m = std::min ((int) intervals.size(), 4);
                const double step = d / m;
                for (int i = 0; i < m; ++i)
                    addBassNote (clip, s + i * step, step, r + intervals[(size_t) i], i == 0 ? 0.75f : 0.63f);
                break;
            }
            case BassPattern::Syncopated:
                addBassNote (clip, s, 0.75, r, 0.75f);
                addBassNote (clip, s + 1.5, 0.5, r, 0.55f);
                if (d >= 3.0)
                    addBassNote (clip, s + 2.5, 0.75, r + 7, 0.63f);
                if (d >= 4.0)
                    addBassNote (clip, s + 3.5, 0.5, r, 0.51f);
                break;
            case BassPattern::Rolling:
            {
                const int count = (int) std::clamp (std::floor (d * 4.0), 1.0, (double) maxNotesPerChord);
                for (int i = 0; i < count; ++i)
                    addBassNote (clip, s + i * 0.25, 0.22, r, i % 4 == 0 ? 0.78f : 0.52f);
                break;
            }
            case BassPattern::OffBeat:
            {
                int written = 0;
                for (double t = s + 0.5; t + 0.05 < s + d && written < maxNotesPerChord; t += 1.0, ++written)
                    addBassNote (clip, t, 0.42, r, 0.64f);
                break;
            }
            case BassPattern::Root:
            default:
                addBassNote (clip, s, d, r, 0.71f);
                break;
        }
    }
    return clip;
}
} // namespace kavrodaw::remix
