// Sample analysis against ground truth: fixtures made at run time (one-shots and loops
// synthesised here, instruments and kits rendered with fluidsynth and the General MIDI
// sound font), analysed by the library's own worker, scored against what each fixture is.
// Targets: a tempo on every loop within 1 BPM and on nothing else; a key on pitched
// material only; a kick's nearest neighbours are kicks.

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "library/analysis/EmbeddingIndex.h"
#include "library/analysis/SampleAnalysisWorker.h"
#include "library/analysis/Tonality.h"
#include "library/clap/ClapZeroShotTagger.h"
#include "library/catalogue/SampleLibraryDatabase.h"

#include <cmath>
#include <iostream>
#include <random>

using namespace kavrodaw;

namespace
{
constexpr double rate = 44100.0;
constexpr const char* soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

enum class Kind
{
    kick,
    snare,
    hat,
    tone,
    pad,
    loop
};

struct Fixture
{
    juce::String name;
    Kind kind;
    double tempo = 0.0; // loops only
    bool pitched = false;
    juce::File file;
};

juce::File benchFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro_truth_bench", {});
        f.createDirectory();
        return f;
    }();
    return folder;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

void addKick (juce::AudioBuffer<float>& audio, int at, double fromHz, double toHz, double seconds, float gain)
{
    double phase = 0.0;
    const int n = (int) (seconds * rate);
    for (int i = 0; i < n && at + i < audio.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const double f = toHz + (fromHz - toHz) * std::exp (-t * 30.0);
        phase += juce::MathConstants<double>::twoPi * f / rate;
        audio.addSample (0, at + i, gain * (float) (std::sin (phase) * std::exp (-t * 7.0)));
    }
}

void addNoiseHit (juce::AudioBuffer<float>& audio, int at, double seconds, double bodyHz, float gain, bool bright, std::mt19937& random)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    float previous = 0.0f;
    const int n = (int) (seconds * rate);
    for (int i = 0; i < n && at + i < audio.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const float white = noise (random);
        const float shaped = bright ? white - previous : white; // a first difference: a hat's hiss
        previous = white;
        const float body = bodyHz > 0.0 ? (float) std::sin (juce::MathConstants<double>::twoPi * bodyHz * t) : 0.0f;
        audio.addSample (0, at + i, gain * (float) std::exp (-t * (bright ? 40.0 : 18.0)) * (0.7f * shaped + 0.5f * body));
    }
}

juce::AudioBuffer<float> silence (double seconds)
{
    juce::AudioBuffer<float> audio (1, (int) (seconds * rate));
    audio.clear();
    return audio;
}

juce::AudioBuffer<float> sine (double hz, double seconds)
{
    auto audio = silence (seconds);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const double fade = std::min ({ 1.0, t / 0.01, (seconds - t) / 0.01 });
        audio.setSample (0, i, 0.5f * (float) (fade * std::sin (juce::MathConstants<double>::twoPi * hz * t)));
    }
    return audio;
}

/** Kick on every beat, snare on 2 and 4, hats on eighths, for the seconds given. */
juce::AudioBuffer<float> drumLoop (double bpm, double seconds, bool withSnareAndHats, std::mt19937& random)
{
    auto audio = silence (seconds);
    const double beat = 60.0 / bpm;
    for (int b = 0; b * beat < seconds; ++b)
    {
        addKick (audio, (int) (b * beat * rate), 140.0, 50.0, 0.35, 0.8f);
        if (! withSnareAndHats)
            continue;
        if (b % 2 == 1)
            addNoiseHit (audio, (int) (b * beat * rate), 0.2, 190.0, 0.5f, false, random);
        for (int e = 0; e < 2; ++e)
            addNoiseHit (audio, (int) ((b + 0.5 * e) * beat * rate), 0.06, 0.0, 0.25f, true, random);
    }
    return audio;
}

/** Renders a MIDI sequence with fluidsynth; false when fluidsynth or the sound font is missing. */
bool render (const juce::MidiMessageSequence& sequence, const juce::File& wav)
{
    if (! juce::File (soundFont).existsAsFile())
        return false;
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (sequence);
    const auto mid = wav.withFileExtension (".mid");
    {
        juce::FileOutputStream out (mid);
        if (! out.openedOk() || ! midi.writeTo (out, 1))
            return false;
    }
    juce::ChildProcess synth;
    if (! synth.start (juce::StringArray { "fluidsynth", "-ni", "-R", "0", "-C", "0", "-g", "0.6", "-r", "44100", "-F",
                                           wav.getFullPathName(), soundFont, mid.getFullPathName() }))
        return false;
    synth.readAllProcessOutput();
    return wav.existsAsFile();
}

/** A sequence at a tempo: tempo meta event, program change, then notes (beat, length in beats, note, channel). */
struct Note
{
    double beat, length;
    int note, channel;
};

juce::MidiMessageSequence sequence (double bpm, int program, const std::vector<Note>& notes)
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
    return s;
}

std::vector<Fixture> makeFixtures()
{
    std::vector<Fixture> fixtures;
    std::mt19937 random (7);
    const auto add = [&] (const juce::String& name, Kind kind, double tempo, bool pitched, const juce::AudioBuffer<float>& audio)
    {
        Fixture f { name, kind, tempo, pitched, benchFolder().getChildFile (name + ".wav") };
        if (writeWav (f.file, audio))
            fixtures.push_back (f);
    };
    const auto addRendered = [&] (const juce::String& name, Kind kind, double tempo, bool pitched, const juce::MidiMessageSequence& s)
    {
        Fixture f { name, kind, tempo, pitched, benchFolder().getChildFile (name + ".wav") };
        if (render (s, f.file))
            fixtures.push_back (f);
    };

    // One-shots.
    for (const auto& [name, from, to, seconds] : { std::tuple { "kick one-shot A", 150.0, 50.0, 0.5 },
                                                   std::tuple { "kick one-shot B", 120.0, 45.0, 0.4 },
                                                   std::tuple { "kick one-shot C", 180.0, 55.0, 0.7 } })
    {
        auto audio = silence (seconds + 0.1);
        addKick (audio, 0, from, to, seconds, 0.9f);
        add (name, Kind::kick, 0.0, false, audio);
    }
    {
        auto audio = silence (0.4);
        addNoiseHit (audio, 0, 0.35, 185.0, 0.8f, false, random);
        add ("snare one-shot", Kind::snare, 0.0, false, audio);
        auto hat = silence (0.15);
        addNoiseHit (hat, 0, 0.12, 0.0, 0.8f, true, random);
        add ("hat one-shot", Kind::hat, 0.0, false, hat);
    }
    addRendered ("GM kick", Kind::kick, 0.0, false, sequence (120.0, 0, { { 0.0, 0.5, 36, 10 } }));
    addRendered ("GM snare", Kind::snare, 0.0, false, sequence (120.0, 0, { { 0.0, 0.5, 38, 10 } }));
    addRendered ("GM closed hat", Kind::hat, 0.0, false, sequence (120.0, 0, { { 0.0, 0.25, 42, 10 } }));

    // Held tones and pads: pitched, no beat.
    add ("sine A3 4 s", Kind::tone, 0.0, true, sine (220.0, 4.0));
    add ("sine C4 6 s", Kind::tone, 0.0, true, sine (261.63, 6.0));
    add ("sine E2 3 s", Kind::tone, 0.0, true, sine (82.41, 3.0));
    addRendered ("string pad C major 6 s", Kind::pad, 0.0, true,
                 sequence (120.0, 48, { { 0.0, 12.0, 60, 1 }, { 0.0, 12.0, 64, 1 }, { 0.0, 12.0, 67, 1 } }));
    addRendered ("organ A minor 5 s", Kind::pad, 0.0, true,
                 sequence (120.0, 19, { { 0.0, 10.0, 57, 1 }, { 0.0, 10.0, 60, 1 }, { 0.0, 10.0, 64, 1 } }));

    // Loops.
    add ("kick loop 120", Kind::loop, 120.0, false, drumLoop (120.0, 8.0, false, random));
    add ("drum loop 128", Kind::loop, 128.0, false, drumLoop (128.0, 8.0, true, random));
    add ("drum loop 140", Kind::loop, 140.0, false, drumLoop (140.0, 8.0, true, random));
    add ("drum loop 105", Kind::loop, 105.0, false, drumLoop (105.0, 10.0, true, random));
    {
        std::vector<Note> kit;
        for (int b = 0; b < 16; ++b)
        {
            kit.push_back ({ (double) b, 0.25, 36, 10 });
            if (b % 2 == 1)
                kit.push_back ({ (double) b, 0.25, 38, 10 });
            kit.push_back ({ b + 0.0, 0.2, 42, 10 });
            kit.push_back ({ b + 0.5, 0.2, 42, 10 });
        }
        addRendered ("GM kit loop 124", Kind::loop, 124.0, false, sequence (124.0, 0, kit));
    }
    {
        // C, F, G, C stabs on every beat.
        std::vector<Note> chords;
        const int roots[] = { 60, 65, 67, 60 };
        for (int b = 0; b < 16; ++b)
            for (int interval : { 0, 4, 7 })
                chords.push_back ({ (double) b, 0.4, roots[b / 4] + interval, 1 });
        addRendered ("piano stabs C major 120", Kind::loop, 120.0, true, sequence (120.0, 0, chords));
    }
    {
        // An A minor bass line in eighths.
        std::vector<Note> bass;
        const int line[] = { 45, 45, 57, 45, 48, 48, 60, 52 };
        for (int e = 0; e < 32; ++e)
            bass.push_back ({ e * 0.5, 0.4, line[e % 8], 1 });
        addRendered ("bass A minor 110", Kind::loop, 110.0, true, sequence (110.0, 33, bass));
    }
    return fixtures;
}

const char* kindName (Kind kind)
{
    switch (kind)
    {
        case Kind::kick:  return "kick";
        case Kind::snare: return "snare";
        case Kind::hat:   return "hat";
        case Kind::tone:  return "tone";
        case Kind::pad:   return "pad";
        case Kind::loop:  return "loop";
    }
    return "?";
}
} // namespace

// The analysis table: one row per fixture, and the scores as counters.
void BM_AnalysisAgainstGroundTruth (benchmark::State& state)
{
    const auto fixtures = makeFixtures();
    for (auto _ : state)
    {
        const auto dbFile = benchFolder().getNonexistentChildFile ("truth", ".db");
        kavrodaw::library::SampleLibraryDatabase db;
        db.open (dbFile);
        std::vector<juce::int64> ids;
        juce::StringArray tonalities;
        for (const auto& f : fixtures)
        {
            kavrodaw::library::SampleRecord r;
            r.path = f.file.getFullPathName();
            r.name = f.name;
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            if (std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f.file)); reader != nullptr)
            {
                r.durationMs = (juce::int64) (1000.0 * (double) reader->lengthInSamples / reader->sampleRate);
                juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
                reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
                const auto tonality = kavrodaw::library::Tonality::measure (audio, reader->sampleRate);
                tonalities.add (juce::String (tonality.tonalShare, 2) + " / " + juce::String (tonality.tonalSeconds, 1) + " s");
            }
            else
            {
                tonalities.add ("-");
            }
            ids.push_back (db.upsertSample (r));
        }

        kavrodaw::library::SampleAnalysisWorker worker;
        worker.setDatabase (&db);
        worker.setClapPreparationForTesting ({ [] (kavrodaw::library::SampleTagger&) {},
                                               [] { return std::shared_ptr<kavrodaw::library::ClapZeroShotTagger>(); } });
        std::atomic<bool> done { false };
        worker.onProgress = [&] (const kavrodaw::library::AnalysisProgress& p) { if (p.isComplete) done = true; };
        worker.startAnalysis();
        while (! done.load())
            juce::Thread::sleep (5);

        kavrodaw::library::EmbeddingIndex index;
        index.buildFromDatabase (db);

        int loops = 0, loopsWithin1Bpm = 0, tempoOnOthers = 0, pitched = 0, keysOnPitched = 0, keysOnUnpitched = 0;
        int kicks = 0, kickNeighboursKicks = 0, kickNeighbours = 0, neighbours = 0, neighboursOfItsKind = 0;
        std::cout << "\n| fixture | kind | true tempo | tempo | held pitch | key | tags | nearest |\n|---|---|---|---|---|---|---|---|\n";
        for (size_t i = 0; i < fixtures.size(); ++i)
        {
            const auto& f = fixtures[i];
            const auto record = db.getById (ids[i]);
            if (! record.has_value())
                continue;
            const double bpm = record->bpm.value_or (0.0);
            const auto key = record->key.value_or ("");
            const auto tags = record->tags.value_or ("");
            if (f.kind == Kind::loop)
            {
                ++loops;
                loopsWithin1Bpm += std::abs (bpm - f.tempo) <= 1.0 ? 1 : 0;
            }
            else if (bpm > 0.0)
            {
                ++tempoOnOthers;
            }
            if (f.pitched)
            {
                ++pitched;
                keysOnPitched += key.isNotEmpty() ? 1 : 0;
            }
            else if (key.isNotEmpty())
            {
                ++keysOnUnpitched;
            }

            juce::StringArray nearestNames;
            const auto near = index.findSimilarSounds (ids[i], 3);
            for (const auto& n : near)
                for (size_t j = 0; j < fixtures.size(); ++j)
                    if (ids[j] == n.sampleId && j != i)
                        nearestNames.add (fixtures[j].name);
            for (int n = 0; n < std::min (2, nearestNames.size()); ++n)
            {
                ++neighbours;
                for (const auto& other : fixtures)
                    if (other.name == nearestNames[n] && other.kind == f.kind)
                        ++neighboursOfItsKind;
            }
            if (f.kind == Kind::kick)
            {
                ++kicks;
                for (int n = 0; n < std::min (2, nearestNames.size()); ++n)
                {
                    ++kickNeighbours;
                    for (const auto& other : fixtures)
                        if (other.name == nearestNames[n] && other.kind == Kind::kick)
                            ++kickNeighboursKicks;
                }
            }

            std::cout << "| " << f.name << " | " << kindName (f.kind) << " | " << (f.tempo > 0.0 ? juce::String (f.tempo, 1) : "-")
                      << " | " << (bpm > 0.0 ? juce::String (bpm, 1) : "-") << " | " << tonalities[(int) i] << " | " << (key.isNotEmpty() ? key : "-") << " | "
                      << (tags.isNotEmpty() ? tags : "-") << " | " << nearestNames.joinIntoString (", ") << " |\n";
        }
        std::cout << std::endl;

        state.counters["loops_tempo_within_1bpm"] = loops > 0 ? (double) loopsWithin1Bpm / loops : 0.0;
        state.counters["tempo_on_non_loops"] = tempoOnOthers;
        state.counters["keys_on_pitched"] = pitched > 0 ? (double) keysOnPitched / pitched : 0.0;
        state.counters["keys_on_unpitched"] = keysOnUnpitched;
        state.counters["kick_neighbours_kicks"] = kickNeighbours > 0 ? (double) kickNeighboursKicks / kickNeighbours : 0.0;
        state.counters["neighbours_of_its_kind"] = neighbours > 0 ? (double) neighboursOfItsKind / neighbours : 0.0;
        state.counters["fixtures"] = (double) fixtures.size();

        worker.cancelAnalysis();
        db.close();
        dbFile.deleteFile();
    }
}
BENCHMARK (BM_AnalysisAgainstGroundTruth)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
