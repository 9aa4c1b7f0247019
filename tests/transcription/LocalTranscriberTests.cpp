#include "TestSignals.h"
#include "transcription/LocalTranscriber.h"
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
