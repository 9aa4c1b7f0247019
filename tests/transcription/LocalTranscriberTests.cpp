#include "GroundTruth.h"
#include "TestSignals.h"
#include "transcription/LocalTranscriber.h"
#include "transcription/TranscriptionEngine.h"
#include "transcription/TranscriptionMidiFile.h"

#include <gtest/gtest.h>

#include <iostream>

namespace kavrodaw::transcription
{
using namespace test;

namespace
{
TranscriptionRequest defaultRequest()
{
    return {};
}

/** Kick: a decaying 55 Hz sine behind a 1 ms beater click. Snare: a 180 Hz body with noise
    band-passed around 300 Hz to 2 kHz. Closed hat: noise high-passed into 2 to 8 kHz. Open hat:
    the same above 8 kHz.
*/
void addDrum (juce::AudioBuffer<float>& b, int kind, double at, juce::Random& random)
{
    const int first = samplesAt (at), count = samplesAt (0.2);
    juce::IIRFilter band, low;
    if (kind == 1)
    {
        band.setCoefficients (juce::IIRCoefficients::makeBandPass (testRate, 800.0, 0.7));
        low.setCoefficients (juce::IIRCoefficients::makeLowPass (testRate, 2000.0));
    }
    else if (kind == 2)
    {
        band.setCoefficients (juce::IIRCoefficients::makeHighPass (testRate, 3000.0, 0.7));
        low.setCoefficients (juce::IIRCoefficients::makeLowPass (testRate, 6000.0, 0.7));
    }
    else
    {
        band.setCoefficients (juce::IIRCoefficients::makeHighPass (testRate, 9000.0, 0.7));
        low.setCoefficients (juce::IIRCoefficients::makeLowPass (testRate, 12000.0, 0.7));
    }
    for (int i = 0; i < count && first + i < b.getNumSamples(); ++i)
    {
        const float t = (float) i / (float) testRate;
        const float noise = random.nextFloat() * 2.0f - 1.0f;
        const float twoPi = juce::MathConstants<float>::twoPi;
        float v = 0.0f;
        switch (kind)
        {
            case 0: v = 0.9f * std::exp (-t * 20.0f) * std::sin (twoPi * 55.0f * t) + (i < 44 ? 0.3f * noise : 0.0f); break;
            case 1: v = 0.4f * std::exp (-t * 30.0f) * std::sin (twoPi * 180.0f * t)
                        + 3.0f * std::exp (-t * 30.0f) * low.processSingleSampleRaw (band.processSingleSampleRaw (noise));
                break;
            default: v = 0.8f * std::exp (-t * 40.0f) * low.processSingleSampleRaw (band.processSingleSampleRaw (noise)); break;
        }
        b.addSample (0, first + i, v);
    }
}
} // namespace

TEST (LocalTranscriber, MonophonicScaleGivesItsNotesAndNothingInTheGaps)
{
    const auto scale = Scale::render();
    const auto r = LocalTranscriber::transcribe (scale, testRate, InstrumentType::Monophonic, defaultRequest());
    ASSERT_TRUE (r.success);
    EXPECT_EQ (r.provider, "YIN-DSP (local)");
    EXPECT_EQ (r.mode, TranscriptionMode::Local);
    ASSERT_EQ (r.notes.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (r.notes[(size_t) i].note, Scale::notes[i]);
        EXPECT_NEAR (r.notes[(size_t) i].startTime, Scale::onset (i), 0.03) << "note " << i;
    }
}

TEST (LocalTranscriber, MonophonicSegmentation)
{
    // One pitch, an onset between two attacks but no unvoiced frame: one note.
    auto repeated = silence (1.5);
    addTone (repeated, 69, 0.2, 0.4);
    addTone (repeated, 69, 0.6, 0.4);
    const auto joined = LocalTranscriber::transcribeMonophonic (repeated, testRate, defaultRequest());
    ASSERT_EQ (joined.notes.size(), 1u);

    // A note that runs to the end of the audio lasts to the last frame's time + 0.01 s.
    auto toEnd = silence (1.0);
    addSineHz (toEnd, 440.0, 0.5, 0.5, 0.5f);
    const auto open = LocalTranscriber::transcribeMonophonic (toEnd, testRate, defaultRequest());
    ASSERT_EQ (open.notes.size(), 1u);
    const float lastFrame = (float) (((toEnd.getNumSamples() - 2048) / 256) * 256 / testRate);
    EXPECT_NEAR (open.notes[0].endTime, lastFrame + 0.01f, 1e-4f);

    // Too short for minNoteDuration: the note goes, its bends stay.
    auto blip = silence (1.0);
    addSineHz (blip, 452.0, 0.3, 0.07, 0.5f); // a third of a semitone sharp of A4
    auto request = defaultRequest();
    request.minNoteDuration = 0.5f;
    const auto dropped = LocalTranscriber::transcribeMonophonic (blip, testRate, request);
    EXPECT_TRUE (dropped.notes.empty());
    EXPECT_FALSE (dropped.pitchBends.empty());
    request.pitchBends = false;
    EXPECT_TRUE (LocalTranscriber::transcribeMonophonic (blip, testRate, request).pitchBends.empty());
}

TEST (LocalTranscriber, LegatoStepsSplitAndAVibratoStaysOneNote)
{
    // Made here, not by the soundfont: a phase-continuous sine stepping up the scale, a tone gliding
    // 60 to 67 in 80 ms, and a tone swinging a semitone either side of A4 five and a half times a second.
    using namespace groundtruth;
    for (const auto melody : { Melody::sineScaleLegato, Melody::slide, Melody::vibrato })
    {
        const auto rendering = render (melody, {});
        ASSERT_GT (rendering.audio.getNumSamples(), 0) << rendering.problem;
        const auto played = notesOf (melody);
        for (const auto hint : { InstrumentType::Monophonic, InstrumentType::Unknown })
        {
            TranscriptionRequest request;
            request.instrumentType = hint;
            const auto type = TranscriptionEngine::chooseInstrument (rendering.audio, rendering.sampleRate, request).type;
            const auto r = TranscriptionEngine::transcribeOnDevice (rendering.audio, rendering.sampleRate, type, request);
            std::vector<int> found, expected;
            for (const auto& n : r.notes)
                found.push_back (n.note);
            for (const auto& n : played)
                expected.push_back (n.note);
            EXPECT_EQ (found, expected) << nameOf (melody) << ", hint " << instrumentLabel (hint);
            EXPECT_EQ (score (played, r.notes).strictMatches, (int) played.size()) << nameOf (melody);
        }
    }
}

TEST (LocalTranscriber, LowAndOvertoneRichLinesOnAutoGiveTheirNotes)
{
    // Rendered by the General MIDI soundfont: bass lines down to the low E and D with strong upper
    // partials (fingered, picked, slapped), a bassoon, whose formant outweighs its fundamental at
    // the start of a note and now and then within it, and a cello bowing legato, each new note
    // swelling in while the last one wavers. Every note at its pitch, none at an overtone, each
    // starting where it was played.
    using namespace groundtruth;
    const auto scratch = juce::File::createTempFile ("low-lines");
    for (const auto melody : { Melody::bassFingeredLow, Melody::bassPickedLow, Melody::bassSlapLow, Melody::bassoonLow,
                               Melody::celloLow })
    {
        const auto rendering = render (melody, scratch);
        if (rendering.audio.getNumSamples() == 0)
        {
            (void) scratch.deleteRecursively();
            GTEST_SKIP() << rendering.problem;
        }
        const TranscriptionRequest request;
        const auto choice = TranscriptionEngine::chooseInstrument (rendering.audio, rendering.sampleRate, request);
        const auto r = TranscriptionEngine::transcribeOnDevice (rendering.audio, rendering.sampleRate, choice.type, request);
        const auto s = score (notesOf (melody), r.notes);
        EXPECT_EQ (choice.type, InstrumentType::Monophonic) << nameOf (melody);
        EXPECT_GE (s.strictF1(), 0.85f) << nameOf (melody) << ": " << s.found << " notes for " << s.played;
    }
    (void) scratch.deleteRecursively();
}

TEST (LocalTranscriber, BadInputGivesNoNotes)
{
    juce::Random random (11);
    auto dc = silence (2.0), noise = silence (2.0), broken = silence (2.0);
    for (int i = 0; i < dc.getNumSamples(); ++i)
    {
        dc.setSample (0, i, 0.5f);
        noise.setSample (0, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
        if (i % 3 == 0)
            broken.setSample (0, i, i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                : std::numeric_limits<float>::infinity());
    }
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };
    const Case cases[] { { "silence", silence (2.0) }, { "DC", dc },           { "white noise", noise },
                         { "NaN and infinities", broken }, { "one sample", silence (1.0 / testRate) } };
    for (const auto& c : cases)
        for (const auto hint : { InstrumentType::Monophonic, InstrumentType::Unknown, InstrumentType::Polyphonic })
        {
            TranscriptionRequest request;
            request.instrumentType = hint;
            const auto type = TranscriptionEngine::chooseInstrument (c.audio, testRate, request).type;
            const auto r = TranscriptionEngine::transcribeOnDevice (c.audio, testRate, type, request);
            EXPECT_TRUE (r.success) << c.name << ", hint " << instrumentLabel (hint);
            EXPECT_TRUE (r.notes.empty()) << c.name << ", hint " << instrumentLabel (hint) << ": " << r.notes.size()
                                          << " notes, the first " << (r.notes.empty() ? 0 : r.notes[0].note);
        }
}

TEST (LocalTranscriber, SampleRateDoesNotChangeTheNotes)
{
    const auto scaleAt = [] (double rate)
    {
        juce::AudioBuffer<float> b (1, samplesAt (4.4, rate));
        b.clear();
        for (int i = 0; i < 8; ++i)
            addTone (b, Scale::notes[i], Scale::onset (i), 0.3, 0.5f, rate);
        return b;
    };
    for (const auto type : { InstrumentType::Monophonic, InstrumentType::Polyphonic })
    {
        const auto reference = LocalTranscriber::transcribe (scaleAt (testRate), testRate, type, defaultRequest()).notes;
        ASSERT_EQ (reference.size(), 8u) << instrumentLabel (type);
        for (const double rate : { 8000.0, 192000.0 })
        {
            const auto notes = LocalTranscriber::transcribe (scaleAt (rate), rate, type, defaultRequest()).notes;
            ASSERT_EQ (notes.size(), reference.size()) << instrumentLabel (type) << " at " << rate;
            for (size_t i = 0; i < notes.size(); ++i)
            {
                EXPECT_EQ (notes[i].note, reference[i].note) << instrumentLabel (type) << " at " << rate;
                EXPECT_NEAR (notes[i].startTime, reference[i].startTime, 0.05) << instrumentLabel (type) << " at " << rate;
            }
        }
    }
}

TEST (LocalTranscriber, ChannelsAreAveragedAndEmptyInputSucceeds)
{
    juce::AudioBuffer<float> stereo (2, samplesAt (1.0));
    stereo.clear();
    auto left = silence (1.0);
    addSineHz (left, 440.0, 0.2, 0.6, 0.004f); // halved to 0.002: still above -60 dBFS
    stereo.copyFrom (0, 0, left, 0, 0, left.getNumSamples());
    const auto r = LocalTranscriber::transcribeMonophonic (stereo, testRate, defaultRequest());
    ASSERT_EQ (r.notes.size(), 1u);
    EXPECT_EQ (r.notes[0].note, 69);

    for (const auto type : { InstrumentType::Monophonic, InstrumentType::Polyphonic, InstrumentType::Percussive })
    {
        const auto quiet = LocalTranscriber::transcribe (silence (2.0), testRate, type, defaultRequest());
        EXPECT_TRUE (quiet.success);
        EXPECT_TRUE (quiet.notes.empty() && quiet.percussionHits.empty() && quiet.pitchBends.empty());
        const auto tiny = LocalTranscriber::transcribe (silence (0.01), testRate, type, defaultRequest());
        EXPECT_TRUE (tiny.success);
        const auto noRate = LocalTranscriber::transcribe (left, 0.0, type, defaultRequest());
        EXPECT_TRUE (noRate.success && noRate.notes.empty());
    }

    // NaN samples are no crash and no notes.
    auto broken = silence (1.0);
    for (int i = 0; i < broken.getNumSamples(); i += 3)
        broken.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
    for (const auto type : { InstrumentType::Monophonic, InstrumentType::Polyphonic, InstrumentType::Percussive })
        EXPECT_TRUE (LocalTranscriber::transcribe (broken, testRate, type, defaultRequest()).success);
}

TEST (LocalTranscriber, PolyphonicTriadsGiveTheirThreeNotes)
{
    auto chords = silence (3.0);
    const double onsets[] { 0.3, 1.3 };
    for (const double at : onsets)
        for (const int note : { 60, 64, 67 })
            addTone (chords, note, at, 0.7, 0.25f);
    const auto r = LocalTranscriber::transcribePolyphonic (chords, testRate, defaultRequest());
    ASSERT_TRUE (r.success);
    EXPECT_EQ (r.provider, "SpectralPeaks-DSP (local)");
    for (const double at : onsets)
    {
        std::vector<int> found;
        for (const auto& n : r.notes)
            if (std::abs (n.startTime - at) < 0.05)
                found.push_back (n.note);
        std::sort (found.begin(), found.end());
        EXPECT_EQ (found, (std::vector<int> { 60, 64, 67 })) << "chord at " << at;
    }
    // The last chord's notes last 0.5 s.
    EXPECT_NEAR (r.notes.back().endTime - r.notes.back().startTime, 0.5f, 1e-4f);
}

TEST (LocalTranscriber, PolyphonicOvertonesAreNoNotesUnlessTheyStandOut)
{
    // A low tone whose second and third partials are louder than its fundamental (as on a piano's
    // lower notes), alone; then with a tone two octaves up that stands out above the low tone's
    // fourth partial; then with a tone an octave and a fifth up that starts while the low tone rings.
    const std::initializer_list<float> rich { 0.12f, 0.2f, 0.16f, 0.1f, 0.08f, 0.06f, 0.05f, 0.04f };
    auto audio = silence (4.0);
    addHarmonicTone (audio, 48, 0.3, 0.8, rich);
    addHarmonicTone (audio, 48, 1.5, 0.8, rich);
    addHarmonicTone (audio, 72, 1.5, 0.8, { 0.4f, 0.1f, 0.03f });
    addHarmonicTone (audio, 45, 2.7, 1.0, rich);
    addHarmonicTone (audio, 64, 3.1, 0.5, { 0.22f, 0.06f, 0.02f });
    const auto r = LocalTranscriber::transcribePolyphonic (audio, testRate, defaultRequest());
    struct Expected { double at; std::vector<int> notes; };
    const Expected expected[] { { 0.3, { 48 } }, { 1.5, { 48, 72 } }, { 2.7, { 45 } }, { 3.1, { 64 } } };
    for (const auto& e : expected)
    {
        std::vector<int> found;
        for (const auto& n : r.notes)
            if (std::abs (n.startTime - e.at) < 0.05)
                found.push_back (n.note);
        std::sort (found.begin(), found.end());
        EXPECT_EQ (found, e.notes) << "at " << e.at;
    }
}

TEST (LocalTranscriber, PercussiveHitsAreClassifiedByBand)
{
    juce::Random random (3);
    auto kit = silence (3.0);
    struct Hit { int kind; double at; int note; };
    const Hit hits[] { { 0, 0.25, 36 }, { 2, 0.5, 42 }, { 1, 0.75, 38 }, { 2, 1.0, 42 }, { 0, 1.25, 36 },
                       { 3, 1.5, 46 }, { 1, 1.75, 38 }, { 2, 2.0, 42 } };
    for (const auto& h : hits)
        addDrum (kit, h.kind, h.at, random);
    const auto r = LocalTranscriber::transcribePercussive (kit, testRate, defaultRequest());
    ASSERT_TRUE (r.success);
    EXPECT_TRUE (r.notes.empty());
    ASSERT_EQ (r.percussionHits.size(), std::size (hits));
    for (size_t i = 0; i < std::size (hits); ++i)
    {
        EXPECT_EQ (r.percussionHits[i].midiNote, hits[i].note) << "hit " << i;
        // Hit times are frame starts, taken where the flux peaks: before the attack, by up to
        // the 29 ms at which a Hann window rises fastest plus part of a hop.
        EXPECT_LE (r.percussionHits[i].time, hits[i].at) << "hit " << i;
        EXPECT_GE (r.percussionHits[i].time, hits[i].at - 0.036) << "hit " << i;
    }
}

TEST (LocalTranscriber, CancelFlagStopsEveryPath)
{
    std::atomic<bool> cancel { true };
    const auto scale = Scale::render();
    for (const auto type : { InstrumentType::Monophonic, InstrumentType::Polyphonic, InstrumentType::Percussive })
    {
        const auto r = LocalTranscriber::transcribe (scale, testRate, type, defaultRequest(), &cancel);
        EXPECT_FALSE (r.success);
        EXPECT_EQ (r.errorMessage, "Cancelled");
    }
}

TEST (LocalTranscriber, FluidsynthMelodyPrecisionAndRecall)
{
    const auto folder = juce::File::createTempFile ("melody");
    ASSERT_TRUE (folder.createDirectory());
    const auto mid = folder.getChildFile ("melody.mid");
    const auto wav = folder.getChildFile ("melody.wav");

    // A flute line at 100 bpm with rests: the truth is the file itself.
    struct Truth { int note; double start, end; };
    std::vector<Truth> truth;
    const int line[] { 72, 74, 76, 77, 79, 77, 76, 74, 72, 67, 69, 71, 72, 79, 76, 72 };
    const double beat = 0.6;
    // At 100 bpm and 480 ticks a beat, one second is 800 ticks.
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::programChange (1, 73), 0.0);
    for (int i = 0; i < (int) std::size (line); ++i)
    {
        const double start = 0.5 + i * beat, end = start + beat * 0.6;
        truth.push_back ({ line[i], start, end });
        seq.addEvent (juce::MidiMessage::noteOn (1, line[i], (juce::uint8) 100), start * 800.0);
        seq.addEvent (juce::MidiMessage::noteOff (1, line[i]), end * 800.0);
    }
    seq.updateMatchedPairs();
    {
        auto file = makeTranscriptionMidiFile (seq, 100.0);
        juce::FileOutputStream out (mid);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (file.writeTo (out, 1));
    }
    juce::ChildProcess synth;
    ASSERT_TRUE (synth.start (juce::StringArray { "fluidsynth", "-ni", "-R", "0", "-C", "0", "-g", "0.6", "-r", "44100",
                                                  "-F", wav.getFullPathName(), "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                                  mid.getFullPathName() }));
    synth.readAllProcessOutput();
    ASSERT_TRUE (wav.existsAsFile());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    const auto r = LocalTranscriber::transcribeMonophonic (audio, reader->sampleRate, defaultRequest());
    int matched = 0;
    std::vector<bool> used (truth.size(), false);
    for (const auto& n : r.notes)
        for (size_t t = 0; t < truth.size(); ++t)
            if (! used[t] && n.note == truth[t].note && std::abs (n.startTime - truth[t].start) < 0.05)
            {
                used[t] = true;
                ++matched;
                break;
            }
    const double precision = r.notes.empty() ? 0.0 : (double) matched / (double) r.notes.size();
    const double recall = (double) matched / (double) truth.size();
    std::cout << "[ figures  ] fluidsynth melody: precision " << precision << " recall " << recall << " ("
              << r.notes.size() << " notes found, " << truth.size() << " true)" << std::endl;
    ::testing::Test::RecordProperty ("precision", juce::String (precision, 3).toStdString());
    ::testing::Test::RecordProperty ("recall", juce::String (recall, 3).toStdString());
    EXPECT_GE (precision, 0.8);
    EXPECT_GE (recall, 0.8);
    folder.deleteRecursively();
}
} // namespace kavrodaw::transcription
