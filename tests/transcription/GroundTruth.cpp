#include "GroundTruth.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kavrodaw::transcription::groundtruth
{
namespace
{
constexpr double renderRate = 44100.0;
const juce::File soundFont ("/usr/share/sounds/sf2/FluidR3_GM.sf2");

/** Notes one after another from start, each step seconds on and held for hold × step. */
std::vector<PlayedNote> line (std::initializer_list<int> pitches, std::initializer_list<double> steps, double hold,
                              double start = 0.2)
{
    std::vector<PlayedNote> notes;
    auto step = steps.begin();
    for (const int pitch : pitches)
    {
        const double length = *step;
        notes.push_back ({ pitch, start, length * hold });
        start += length;
        if (++step == steps.end())
            step = steps.begin();
    }
    return notes;
}

int programOf (Melody melody)
{
    switch (melody)
    {
        case Melody::bass:
        case Melody::bassFingeredLow: return 33; // electric bass (finger)
        case Melody::bassPickedLow: return 34;   // electric bass (pick)
        case Melody::bassSlapLow: return 36;     // slap bass 1
        case Melody::celloLow: return 42;        // cello
        case Melody::bassoonLow: return 70;      // bassoon
        case Melody::fluteDry:
        case Melody::fluteReverb: return 73;  // flute
        case Melody::squareLead: return 80;   // lead 1 (square)
        default: return 0;                    // acoustic grand piano
    }
}

bool madeBySoundFont (Melody melody)
{
    switch (melody)
    {
        case Melody::sineScaleLegato:
        case Melody::sineScaleGapped:
        case Melody::vibrato:
        case Melody::slide: return false;
        default: return true;
    }
}

/** Adds a tone whose pitch (a MIDI number, fractions allowed) follows pitchAt over the seconds since
    start, with the given number of harmonics at 1/h amplitude and 10 ms fades at both ends. */
void addTone (juce::AudioBuffer<float>& b, double start, double length, int harmonics,
              const std::function<double (double)>& pitchAt)
{
    const int first = (int) std::lround (start * renderRate), count = (int) std::lround (length * renderRate);
    const double fade = 0.01 * renderRate;
    double phase = 0.0, norm = 0.0;
    for (int h = 1; h <= harmonics; ++h)
        norm += 1.0 / h;
    for (int i = 0; i < count && first + i < b.getNumSamples(); ++i)
    {
        const double hz = 440.0 * std::pow (2.0, (pitchAt (i / renderRate) - 69.0) / 12.0);
        phase += juce::MathConstants<double>::twoPi * hz / renderRate;
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            v += std::sin (phase * h) / h;
        const double ramp = std::min ({ 1.0, i / fade, (count - 1 - i) / fade });
        b.addSample (0, first + i, (float) (0.4 * ramp * v / norm));
    }
}

juce::AudioBuffer<float> synthesise (Melody melody)
{
    const auto notes = notesOf (melody);
    const double end = notes.back().start + notes.back().length + 0.5;
    juce::AudioBuffer<float> b (1, (int) std::lround (end * renderRate));
    b.clear();
    switch (melody)
    {
        case Melody::sineScaleGapped:
            for (const auto& n : notes)
                addTone (b, n.start, n.length, 1, [p = n.note] (double) { return p; });
            break;
        case Melody::sineScaleLegato:
        {
            // One tone whose pitch steps: the phase runs on, so nothing but the pitch marks a new note.
            const double first = notes.front().start;
            addTone (b, first, notes.back().start + notes.back().length - first, 1, [&notes, first] (double t)
                     {
                         int pitch = notes.front().note;
                         for (const auto& n : notes)
                             if (t + first >= n.start)
                                 pitch = n.note;
                         return (double) pitch;
                     });
            break;
        }
        case Melody::vibrato:
            addTone (b, notes[0].start, notes[0].length, 5, [p = notes[0].note] (double t)
                     { return p + std::sin (juce::MathConstants<double>::twoPi * 5.5 * t); });
            break;
        case Melody::slide:
        {
            // Held, a glide of 80 ms centred on the second note's start, held again.
            const double from = notes[0].note, to = notes[1].note, glideStart = notes[1].start - notes[0].start - 0.04;
            addTone (b, notes[0].start, notes[1].start + notes[1].length - notes[0].start, 5, [=] (double t)
                     { return from + (to - from) * juce::jlimit (0.0, 1.0, (t - glideStart) / 0.08); });
            break;
        }
        default: break;
    }
    return b;
}

bool writeMidi (Melody melody, const juce::File& file)
{
    constexpr double ticksPerSecond = 960.0; // 480 per quarter at 120 beats per minute
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    track.addEvent (juce::MidiMessage::programChange (1, programOf (melody)), 0.0);
    track.addEvent (juce::MidiMessage::controllerEvent (1, 91, melody == Melody::fluteReverb ? 100 : 0), 0.0);
    track.addEvent (juce::MidiMessage::controllerEvent (1, 93, 0), 0.0);
    double end = 0.0;
    for (const auto& n : notesOf (melody))
    {
        track.addEvent (juce::MidiMessage::noteOn (1, n.note, (juce::uint8) 100), std::round (n.start * ticksPerSecond));
        track.addEvent (juce::MidiMessage::noteOff (1, n.note), std::round ((n.start + n.length) * ticksPerSecond) - 1.0);
        end = std::max (end, n.start + n.length);
    }
    // The release and the reverb tail are rendered up to a last event a second after the last note.
    track.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), std::round ((end + 1.0) * ticksPerSecond));
    track.sort();
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out, 1) && (out.flush(), out.getStatus().wasOk());
}

Rendering renderWithSoundFont (Melody melody, const juce::File& folder)
{
    Rendering r;
    const auto fluidsynth = juce::File ("/usr/bin/fluidsynth");
    if (! fluidsynth.existsAsFile() || ! soundFont.existsAsFile())
    {
        r.problem = "fluidsynth or the General MIDI soundfont is not installed (scripts/bootstrap.sh installs both)";
        return r;
    }
    (void) folder.createDirectory();
    const auto mid = folder.getChildFile (juce::String (nameOf (melody)).replaceCharacter (' ', '-') + ".mid");
    const auto wav = mid.withFileExtension ("wav");
    if (! writeMidi (melody, mid))
    {
        r.problem = "could not write " + mid.getFullPathName();
        return r;
    }
    const bool reverb = melody == Melody::fluteReverb;
    juce::StringArray args { fluidsynth.getFullPathName(), "-n", "-i", "-q", "-C", "0", "-R", reverb ? "1" : "0",
                             "-g", "0.6", "-r", "44100", "-T", "wav", "-F", wav.getFullPathName() };
    if (reverb) // a medium room, well mixed in
        args.addArray ({ "-o", "synth.reverb.room-size=0.5", "-o", "synth.reverb.level=0.7", "-o", "synth.reverb.damp=0.3" });
    args.addArray ({ soundFont.getFullPathName(), mid.getFullPathName() });
    wav.deleteFile();
    juce::ChildProcess process;
    if (! process.start (args, 0) || ! process.waitForProcessToFinish (120000) || process.getExitCode() != 0)
    {
        process.kill();
        r.problem = "fluidsynth failed on " + mid.getFullPathName();
        return r;
    }

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1)
    {
        r.problem = "fluidsynth wrote no audio to " + wav.getFullPathName();
        return r;
    }
    juce::AudioBuffer<float> both ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&both, 0, both.getNumSamples(), 0, true, true);
    r.audio.setSize (1, both.getNumSamples());
    r.audio.clear();
    for (int ch = 0; ch < both.getNumChannels(); ++ch)
        r.audio.addFrom (0, 0, both, ch, 0, both.getNumSamples(), 1.0f / (float) both.getNumChannels());
    r.sampleRate = reader->sampleRate;
    return r;
}

int matches (const std::vector<PlayedNote>& played, const std::vector<MidiNote>& found, int semitones, double seconds)
{
    struct Pair
    {
        double distance;
        size_t p, f;
    };
    std::vector<Pair> pairs;
    for (size_t p = 0; p < played.size(); ++p)
        for (size_t f = 0; f < found.size(); ++f)
        {
            const double dt = std::abs ((double) found[f].startTime - played[p].start);
            if (std::abs (found[f].note - played[p].note) <= semitones && dt <= seconds)
                pairs.push_back ({ dt + 0.01 * std::abs (found[f].note - played[p].note), p, f });
        }
    std::sort (pairs.begin(), pairs.end(), [] (const Pair& a, const Pair& b) { return a.distance < b.distance; });
    std::vector<bool> playedUsed (played.size()), foundUsed (found.size());
    int count = 0;
    for (const auto& pair : pairs)
        if (! playedUsed[pair.p] && ! foundUsed[pair.f])
        {
            playedUsed[pair.p] = foundUsed[pair.f] = true;
            ++count;
        }
    return count;
}

float f1 (int matched, int played, int found) noexcept
{
    if (played + found == 0)
        return 1.0f;
    return 2.0f * (float) matched / (float) (played + found);
}
} // namespace

const char* nameOf (Melody melody)
{
    switch (melody)
    {
        case Melody::bass: return "bass line";
        case Melody::bassFingeredLow: return "fingered bass, low";
        case Melody::bassPickedLow: return "picked bass, low";
        case Melody::bassSlapLow: return "slap bass, low";
        case Melody::celloLow: return "cello, low";
        case Melody::bassoonLow: return "bassoon, low";
        case Melody::fluteDry: return "flute, dry";
        case Melody::fluteReverb: return "flute, reverb";
        case Melody::squareLead: return "square lead";
        case Melody::sineScaleLegato: return "sine scale, legato";
        case Melody::sineScaleGapped: return "sine scale, gapped";
        case Melody::pianoOverlapping: return "piano, overlapping";
        case Melody::pianoTwoVoices: return "piano, two voices";
        case Melody::vibrato: return "vibrato +-1 semitone";
        case Melody::slide: return "slide 60 to 67";
    }
    return "";
}

bool isMonophonic (Melody melody)
{
    return melody != Melody::pianoTwoVoices;
}

std::vector<PlayedNote> notesOf (Melody melody)
{
    switch (melody)
    {
        case Melody::bass:
            return line ({ 40, 40, 47, 45, 43, 43, 47, 50, 40, 45, 52, 48, 47, 43, 45, 47, 36, 40 },
                         { 0.3, 0.3, 0.6, 0.3, 0.3, 0.6 }, 0.88);
        case Melody::bassFingeredLow: // the bass line an octave down, to the open low E and D of a dropped string
            return line ({ 28, 28, 35, 33, 31, 31, 35, 38, 28, 33, 40, 36, 35, 31, 33, 35, 26, 28 },
                         { 0.3, 0.3, 0.6, 0.3, 0.3, 0.6 }, 0.88);
        case Melody::bassPickedLow: // driving eighths, pairs of repeated notes
            return line ({ 28, 28, 31, 31, 33, 33, 35, 35, 36, 36, 35, 33, 31, 31, 30, 28, 40, 28 }, { 0.25 }, 0.8);
        case Melody::bassSlapLow: // thumbed roots and popped octaves
            return line ({ 28, 40, 28, 40, 31, 43, 33, 45, 35, 47, 33, 28, 40, 31, 29, 28 },
                         { 0.25, 0.25, 0.25, 0.25, 0.5 }, 0.75);
        case Melody::celloLow: // from the open C string up and back, bowed legato
            return line ({ 36, 38, 40, 41, 43, 45, 43, 41, 40, 36, 43, 48, 47, 45, 43, 36 }, { 0.5, 0.5, 1.0 }, 0.97);
        case Melody::bassoonLow:
            return line ({ 34, 38, 41, 46, 45, 43, 41, 38, 36, 34, 41, 39, 38, 34 }, { 0.4, 0.4, 0.8 }, 0.92);
        case Melody::fluteDry:
        case Melody::fluteReverb:
            return line ({ 72, 74, 76, 74, 72, 71, 69, 67, 69, 71, 72, 71, 69, 67, 64, 67, 72 },
                         { 0.4, 0.4, 0.8, 0.4, 0.4, 0.4, 0.4, 0.8 }, 1.0);
        case Melody::squareLead:
            return line ({ 64, 67, 71, 72, 71, 67, 64, 62, 60, 62, 64, 67, 69, 67, 64, 60 }, { 0.25, 0.25, 0.5 }, 0.85);
        case Melody::sineScaleLegato: return line ({ 60, 62, 64, 65, 67, 69, 71, 72 }, { 0.4 }, 1.0);
        case Melody::sineScaleGapped: return line ({ 60, 62, 64, 65, 67, 69, 71, 72 }, { 0.5 }, 0.6);
        case Melody::pianoOverlapping:
            return line ({ 60, 64, 67, 72, 71, 67, 65, 62, 64, 67, 69, 65, 64, 62, 60, 67 }, { 0.35 }, 1.5);
        case Melody::pianoTwoVoices:
        {
            auto notes = line ({ 72, 71, 69, 71, 72, 74, 76, 74, 72, 71, 69, 67 }, { 0.5 }, 0.95);
            const auto lower = line ({ 48, 55, 53, 52, 50, 43 }, { 1.25, 0.75 }, 0.95);
            notes.insert (notes.end(), lower.begin(), lower.end());
            std::sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
            return notes;
        }
        case Melody::vibrato: return { { 69, 0.2, 2.0 } };
        case Melody::slide: return { { 60, 0.2, 0.64 }, { 67, 0.84, 0.6 } };
    }
    return {};
}

Rendering render (Melody melody, const juce::File& scratchFolder)
{
    if (madeBySoundFont (melody))
        return renderWithSoundFont (melody, scratchFolder);
    Rendering r;
    r.audio = synthesise (melody);
    r.sampleRate = renderRate;
    return r;
}

float Score::strictF1() const noexcept { return f1 (strictMatches, played, found); }
float Score::looseF1() const noexcept { return f1 (looseMatches, played, found); }

Score score (const std::vector<PlayedNote>& played, const std::vector<MidiNote>& found)
{
    return { (int) played.size(), (int) found.size(), matches (played, found, 0, 0.05), matches (played, found, 1, 0.1) };
}
} // namespace kavrodaw::transcription::groundtruth
