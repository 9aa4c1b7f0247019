// The remix engines against ground truth: fixtures rendered at run time with fluidsynth
// and the General MIDI sound font from sequences whose keys, drum hits and notes are
// known, then scored. Prints one table per engine; the scores are also counters.
//   key: root and mode of cadences in several keys and sounds;
//   drums: kick, snare and closed hat on the grid of the known tempo (precision, recall);
//   melody: note number and start on the eighth grid (precision, recall);
//   chords: the progression reader on files of known chords, in inversions and spreads.

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "key_detection/KeyDetector.h"
#include "remix/DrumTranscriber.h"
#include "remix/MelodicTranscriber.h"
#include "remix/ProgressionMidiLibrary.h"

#include <iostream>
#include <map>
#include <set>

using namespace kavrodaw;
using namespace kavrodaw::music;
using namespace kavrodaw::remix;

namespace
{
constexpr const char* soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Note
{
    double beat, length;
    int note, channel;
};

juce::File benchFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro_remix_truth", {});
        f.createDirectory();
        return f;
    }();
    return folder;
}

juce::File writeMidi (const juce::File& mid, double bpm, int program, const std::vector<Note>& notes)
{
    juce::MidiMessageSequence s;
    s.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::round (60000000.0 / bpm)), 0.0);
    s.addEvent (juce::MidiMessage::programChange (1, program), 0.0);
    for (const auto& n : notes)
    {
        s.addEvent (juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) 100), n.beat * 480.0);
        s.addEvent (juce::MidiMessage::noteOff (n.channel, n.note), (n.beat + n.length) * 480.0);
    }
    s.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (s);
    mid.deleteFile();
    juce::FileOutputStream out (mid);
    if (out.openedOk())
        midi.writeTo (out, 1);
    return mid;
}

/** Renders with fluidsynth at 44.1 kHz; an empty buffer when fluidsynth or the sound font is missing. */
juce::AudioBuffer<float> render (const juce::String& name, double bpm, int program, const std::vector<Note>& notes)
{
    if (! juce::File (soundFont).existsAsFile())
        return {};
    const auto mid = writeMidi (benchFolder().getChildFile (name + ".mid"), bpm, program, notes);
    const auto wav = mid.withFileExtension (".wav");
    juce::ChildProcess synth;
    if (! synth.start (juce::StringArray { "fluidsynth", "-ni", "-R", "0", "-C", "0", "-g", "0.6", "-r", "44100", "-F",
                                           wav.getFullPathName(), soundFont, mid.getFullPathName() }))
        return {};
    synth.readAllProcessOutput();
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

std::vector<Note> chordsOf (const std::vector<std::vector<int>>& chords, double beatsEach, int channel = 1)
{
    std::vector<Note> notes;
    for (size_t i = 0; i < chords.size(); ++i)
        for (auto n : chords[i])
            notes.push_back ({ (double) i * beatsEach, beatsEach * 0.95, n, channel });
    return notes;
}

struct Score
{
    int truePositives = 0, found = 0, expected = 0;
    double precision() const { return found > 0 ? (double) truePositives / found : 0.0; }
    double recall() const { return expected > 0 ? (double) truePositives / expected : 0.0; }
};

Score compare (const std::multiset<std::pair<int, double>>& truth, const std::multiset<std::pair<int, double>>& found)
{
    Score s;
    s.expected = (int) truth.size();
    s.found = (int) found.size();
    auto remaining = truth;
    for (const auto& f : found)
        if (auto it = remaining.find (f); it != remaining.end())
        {
            ++s.truePositives;
            remaining.erase (it);
        }
    return s;
}
} // namespace

void BM_KeyDetectionAgainstCadences (benchmark::State& state)
{
    struct Case
    {
        const char* name;
        int program;
        std::vector<std::vector<int>> chords;
        int root;
        kavrodaw::music::NoteScale scale;
    };
    // I IV V I, i iv V i with the leading tone, and so on, two passes each.
    const std::vector<Case> cases {
        { "C major piano", 0, { { 48, 60, 64, 67 }, { 53, 60, 65, 69 }, { 55, 59, 62, 67 }, { 48, 60, 64, 67 } }, 0, kavrodaw::music::NoteScale::major },
        { "C major strings", 48, { { 48, 60, 64, 67 }, { 53, 60, 65, 69 }, { 55, 59, 62, 67 }, { 48, 60, 64, 67 } }, 0, kavrodaw::music::NoteScale::major },
        { "A minor piano", 0, { { 45, 57, 60, 64 }, { 50, 57, 62, 65 }, { 52, 56, 59, 64 }, { 45, 57, 60, 64 } }, 9, kavrodaw::music::NoteScale::minor },
        { "A minor organ", 19, { { 45, 57, 60, 64 }, { 50, 57, 62, 65 }, { 52, 56, 59, 64 }, { 45, 57, 60, 64 } }, 9, kavrodaw::music::NoteScale::minor },
        { "Eb major piano", 0, { { 51, 63, 67, 70 }, { 56, 63, 68, 72 }, { 58, 62, 65, 70 }, { 51, 63, 67, 70 } }, 3, kavrodaw::music::NoteScale::major },
        { "Eb major guitar", 25, { { 51, 63, 67, 70 }, { 56, 63, 68, 72 }, { 58, 62, 65, 70 }, { 51, 63, 67, 70 } }, 3, kavrodaw::music::NoteScale::major },
        { "E minor piano", 0, { { 40, 52, 55, 59 }, { 45, 52, 57, 60 }, { 47, 51, 54, 59 }, { 40, 52, 55, 59 } }, 4, kavrodaw::music::NoteScale::minor },
        { "G major pad", 89, { { 43, 55, 59, 62 }, { 48, 55, 60, 64 }, { 50, 54, 57, 62 }, { 43, 55, 59, 62 } }, 7, kavrodaw::music::NoteScale::major },
    };
    int correct = 0, rootOnly = 0, rendered = 0;
    for (auto _ : state)
    {
        correct = rootOnly = rendered = 0;
        std::cout << "\n| fixture | truth | found | confidence |\n|---|---|---|---|\n";
        for (const auto& c : cases)
        {
            auto chords = c.chords;
            chords.insert (chords.end(), c.chords.begin(), c.chords.end());
            const auto audio = render (c.name, 100.0, c.program, chordsOf (chords, 2.0));
            if (audio.getNumSamples() == 0)
                continue;
            ++rendered;
            const auto key = KeyDetector::detect (audio, 44100.0);
            KeyResult truth;
            truth.root = c.root;
            truth.scale = c.scale;
            correct += key.root == c.root && key.scale == c.scale ? 1 : 0;
            rootOnly += key.root == c.root ? 1 : 0;
            std::cout << "| " << c.name << " | " << truth.getKeyName() << " | " << key.getKeyName() << " | " << key.confidence << " |\n";
        }
        // Silence and a buffer just too short to analyse name no key.
        juce::AudioBuffer<float> silence (2, 44100 * 2);
        silence.clear();
        std::cout << "| silence | none | confidence " << KeyDetector::detect (silence, 44100.0).confidence << " | |\n";
    }
    state.counters["fixtures"] = rendered;
    state.counters["key_correct"] = rendered > 0 ? (double) correct / rendered : 0.0;
    state.counters["root_correct"] = rendered > 0 ? (double) rootOnly / rendered : 0.0;
}
BENCHMARK (BM_KeyDetectionAgainstCadences)->Unit (benchmark::kMillisecond)->Iterations (1);

void BM_DrumTranscriptionAgainstAGmKit (benchmark::State& state)
{
    // Eight bars at 120 and 96 BPM: kick on 1 and 3 (and the "and" of 3 in odd bars),
    // snare on 2 and 4, closed hats on every eighth.
    struct Totals
    {
        Score kick, snare, hat;
    };
    std::map<int, Totals> byTempo;
    for (auto _ : state)
    {
        std::cout << "\n| tempo | class | expected | found | precision | recall |\n|---|---|---|---|---|---|\n";
        for (const double bpm : { 120.0, 96.0 })
        {
            std::vector<Note> kit;
            std::multiset<std::pair<int, double>> truth;
            for (int bar = 0; bar < 8; ++bar)
                for (int beat = 0; beat < 4; ++beat)
                {
                    const double b = bar * 4.0 + beat;
                    if (b == 0.0)
                        continue; // the very first frame holds no rise to detect
                    if (beat == 0 || beat == 2)
                        kit.push_back ({ b, 0.25, 36, 10 }), truth.insert ({ 36, b });
                    if (beat == 2 && bar % 2 == 1)
                        kit.push_back ({ b + 0.5, 0.25, 36, 10 }), truth.insert ({ 36, b + 0.5 });
                    if (beat == 1 || beat == 3)
                        kit.push_back ({ b, 0.25, 38, 10 }), truth.insert ({ 38, b });
                    for (double e : { 0.0, 0.5 })
                        kit.push_back ({ b + e, 0.2, 42, 10 }), truth.insert ({ 42, b + e });
                }
            const auto audio = render ("kit " + juce::String (bpm), bpm, 0, kit);
            if (audio.getNumSamples() == 0)
                continue;
            const auto clip = DrumTranscriber::transcribe (audio, 44100.0, BeatInfo { (float) bpm, 0.0f, true });
            std::map<int, std::multiset<std::pair<int, double>>> found, expected;
            for (const auto& n : clip.notes)
                found[n.noteNumber].insert ({ n.noteNumber, n.startBeat });
            for (const auto& t : truth)
                expected[t.first].insert (t);
            auto& totals = byTempo[(int) bpm];
            totals.kick = compare (expected[36], found[36]);
            totals.snare = compare (expected[38], found[38]);
            totals.hat = compare (expected[42], found[42]);
            for (const auto& [name, s] : { std::pair { "kick", totals.kick }, std::pair { "snare", totals.snare }, std::pair { "hat", totals.hat } })
                std::cout << "| " << bpm << " | " << name << " | " << s.expected << " | " << s.found << " | " << s.precision()
                          << " | " << s.recall() << " |\n";
        }
    }
    for (const auto& [bpm, t] : byTempo)
    {
        const auto prefix = "bpm" + std::to_string (bpm) + "_";
        state.counters[prefix + "kick_recall"] = t.kick.recall();
        state.counters[prefix + "kick_precision"] = t.kick.precision();
        state.counters[prefix + "snare_recall"] = t.snare.recall();
        state.counters[prefix + "snare_precision"] = t.snare.precision();
        state.counters[prefix + "hat_recall"] = t.hat.recall();
        state.counters[prefix + "hat_precision"] = t.hat.precision();
    }
}
BENCHMARK (BM_DrumTranscriptionAgainstAGmKit)->Unit (benchmark::kMillisecond)->Iterations (1);

void BM_MelodicTranscriptionAgainstRenderedLines (benchmark::State& state)
{
    struct Case
    {
        const char* name;
        int program;
        std::vector<int> line;
        double noteBeats;
    };
    // Scales and a melody in eighths and quarters at 120 BPM.
    const std::vector<Case> cases {
        { "C major scale flute eighths", 73, { 72, 74, 76, 77, 79, 81, 83, 84, 83, 81, 79, 77, 76, 74, 72 }, 0.5 },
        { "A minor scale clarinet quarters", 71, { 57, 59, 60, 62, 64, 65, 67, 69 }, 1.0 },
        { "melody violin eighths", 40, { 67, 69, 71, 67, 64, 62, 60, 62, 64, 67, 69, 67 }, 0.5 },
        { "bass line fingered quarters", 33, { 40, 40, 43, 45, 47, 45, 43, 40 }, 1.0 },
        { "melody piano eighths", 0, { 60, 64, 67, 72, 71, 67, 64, 62, 60 }, 0.5 },
    };
    Score total;
    for (auto _ : state)
    {
        total = {};
        std::cout << "\n| fixture | notes | found | pitch+start hits | precision | recall |\n|---|---|---|---|---|---|\n";
        for (const auto& c : cases)
        {
            std::vector<Note> notes;
            std::multiset<std::pair<int, double>> truth;
            for (size_t i = 0; i < c.line.size(); ++i)
            {
                const double beat = 0.5 + (double) i * c.noteBeats;
                notes.push_back ({ beat, c.noteBeats * 0.95, c.line[i], 1 });
                truth.insert ({ c.line[i], beat });
            }
            const auto audio = render (c.name, 120.0, c.program, notes);
            if (audio.getNumSamples() == 0)
                continue;
            const auto clip = MelodicTranscriber::transcribe (audio, 44100.0, BeatInfo { 120.0f, 0.0f, true });
            std::multiset<std::pair<int, double>> found;
            for (const auto& n : clip.notes)
                found.insert ({ n.noteNumber, n.startBeat });
            const auto s = compare (truth, found);
            total.truePositives += s.truePositives;
            total.found += s.found;
            total.expected += s.expected;
            std::cout << "| " << c.name << " | " << s.expected << " | " << s.found << " | " << s.truePositives << " | "
                      << s.precision() << " | " << s.recall() << " |\n";
        }
    }
    state.counters["precision"] = total.precision();
    state.counters["recall"] = total.recall();
}
BENCHMARK (BM_MelodicTranscriptionAgainstRenderedLines)->Unit (benchmark::kMillisecond)->Iterations (1);

void BM_ChordReaderAgainstKnownProgressions (benchmark::State& state)
{
    // Each chord written in root position, first and second inversion and spread over two
    // octaves; the reader names a bar by its lowest note, so only root position and the
    // spread voicing whose bass is the root can be named right.
    struct Chord
    {
        int root;
        ChordQuality quality;
    };
    const std::vector<Chord> chords { { 0, ChordQuality::major }, { 9, ChordQuality::minor }, { 2, ChordQuality::minor7 },
                                      { 7, ChordQuality::dominant7 }, { 5, ChordQuality::major7 }, { 11, ChordQuality::diminished },
                                      { 4, ChordQuality::sus4 }, { 2, ChordQuality::sus2 }, { 3, ChordQuality::diminished7 } };
    std::map<juce::String, std::pair<int, int>> byVoicing;
    for (auto _ : state)
    {
        for (const auto& [voicing, inversion, spread] : { std::tuple { "root position", 0, false }, std::tuple { "first inversion", 1, false },
                                                         std::tuple { "second inversion", 2, false }, std::tuple { "open spread", 0, true } })
        {
            std::vector<std::vector<int>> bars;
            for (const auto& c : chords)
            {
                auto notes = getChordMidiNotes (c.root, c.quality, inversion, 4);
                if (spread)
                    notes = ChordEngine::spreadNotes (notes, VoicingSpread::Wide);
                bars.push_back (notes);
            }
            const auto file = writeMidi (benchFolder().getChildFile (juce::String (voicing) + ".mid"), 120.0, 0, chordsOf (bars, 4.0));
            const auto read = MidiProgressionReader::loadProgression (file, (int) chords.size(), chords[0].root, kavrodaw::music::NoteScale::major, 4.0);
            int right = 0;
            for (size_t i = 0; i < std::min (read.size(), chords.size()); ++i)
                right += read[i].root == chords[i].root && read[i].quality == chords[i].quality ? 1 : 0;
            byVoicing[voicing] = { right, (int) chords.size() };
        }
    }
    std::cout << "\n| voicing | chords named right |\n|---|---|\n";
    for (const auto& [voicing, score] : byVoicing)
    {
        std::cout << "| " << voicing << " | " << score.first << " / " << score.second << " |\n";
        state.counters[voicing.replaceCharacter (' ', '_').toStdString()] = (double) score.first / score.second;
    }
}
BENCHMARK (BM_ChordReaderAgainstKnownProgressions)->Unit (benchmark::kMillisecond)->Iterations (1);
