#include "remix/RevarevSynth.h"

#include "RemixTestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

using namespace kavrodaw;
using namespace kavrodaw::remix;

namespace
{
    model::MidiClipData clipOf (std::initializer_list<model::MidiNote> notes)
    {
        model::MidiClipData clip;
        clip.notes = notes;
        return clip;
    }

    model::MidiNote note (int number, float velocity, double start, double length)
    {
        return { number, velocity, start, length, 1 };
    }

    double waveAt (double theta, SynthPreset preset)
    {
        switch (preset)
        {
            case SynthPreset::Piano: return 0.7 * std::sin (theta) + 0.15 * std::sin (2 * theta) + 0.08 * std::sin (3 * theta);
            case SynthPreset::Pad: return 0.45 * std::sin (theta) + 0.28 * std::sin (2 * theta) + 0.18 * std::sin (3 * theta) + 0.12 * std::sin (5 * theta);
            default: return 0.0;
        }
    }

    float peak (const juce::AudioBuffer<float>& audio, int from, int to)
    {
        return audio.getMagnitude (0, from, to - from);
    }
} // namespace

TEST (RevarevSynth, PianoStartsAtFullLevelAndDecaysAfterTheNote)
{
    const auto audio = RevarevSynth::renderToBuffer (clipOf ({ note (60, 0.8f, 0.0, 1.0) }), 120.0, 44100.0, 2, SynthPreset::Piano);
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_EQ (audio.getNumSamples(), 44100);

    // The first samples follow 0.3 × the waveform at full level: velocity does not change the loudness.
    const double step = juce::MidiMessage::getMidiNoteInHertz (60) / 44100.0;
    for (int i = 0; i < 50; ++i)
        EXPECT_NEAR (audio.getSample (0, i), 0.3 * waveAt (juce::MathConstants<double>::twoPi * step * i, SynthPreset::Piano), 1e-4) << i;
    EXPECT_EQ (audio.getSample (0, 100), audio.getSample (1, 100));

    // Held until sample 22050, then 0.995 per sample until below 0.001 (about 1380 samples).
    EXPECT_GT (peak (audio, 21000, 22050), 0.2f);
    EXPECT_LT (peak (audio, 22050 + 1000, 22050 + 1100), 0.3f * 0.01f);
    EXPECT_EQ (peak (audio, 22050 + 1400, 44100), 0.0f);
}

TEST (RevarevSynth, PadRisesToTheVelocityAndPluckDecays)
{
    const auto pad = RevarevSynth::renderToBuffer (clipOf ({ note (60, 0.8f, 0.0, 1.0) }), 120.0, 44100.0, 1, SynthPreset::Pad);
    EXPECT_LT (peak (pad, 0, 20), 0.22f * 0.05f) << "starts from silence";
    // The level is the velocity byte 101 ÷ 127 (give or take one step), reached after about 400 samples.
    double largest = 0.0;
    for (int i = 0; i < 100000; ++i)
        largest = std::max (largest, std::abs (waveAt (juce::MathConstants<double>::twoPi * i / 100000.0, SynthPreset::Pad)));
    const double level = 101.0 / 127.0;
    EXPECT_LT (peak (pad, 0, 300), 0.22 * level * largest * 0.8);
    EXPECT_NEAR (peak (pad, 1000, 3000), 0.22 * level * largest, 0.22 * 0.003);
    EXPECT_NEAR (peak (pad, 15000, 20000), 0.22 * level * largest, 0.22 * 0.003);

    const auto sub = RevarevSynth::renderToBuffer (clipOf ({ note (36, 1.0f, 0.0, 1.0) }), 120.0, 44100.0, 1, SynthPreset::SubBass);
    EXPECT_GT (peak (sub, 5000, 20000), 0.3f);

    // A pluck held for ten seconds is silent after about 12665 samples.
    const auto pluck = RevarevSynth::renderToBuffer (clipOf ({ note (60, 1.0f, 0.0, 20.0) }), 120.0, 44100.0, 1, SynthPreset::Pluck);
    EXPECT_GT (peak (pluck, 12000, 12600), 0.0f);
    EXPECT_EQ (peak (pluck, 12700, pluck.getNumSamples()), 0.0f);
}

TEST (RevarevSynth, VelocitiesLengthsAndRefusals)
{
    // Velocity above 1 plays as 127; below 1/127 is a note-off and never sounds.
    const auto loud = RevarevSynth::renderToBuffer (clipOf ({ note (60, 1.5f, 0.0, 1.0) }), 120.0, 44100.0, 1, SynthPreset::Pluck);
    const auto full = RevarevSynth::renderToBuffer (clipOf ({ note (60, 1.0f, 0.0, 1.0) }), 120.0, 44100.0, 1, SynthPreset::Pluck);
    EXPECT_EQ (peak (loud, 0, 2000), peak (full, 0, 2000));
    for (const float quiet : { -0.2f, 0.005f })
    {
        const auto silent = RevarevSynth::renderToBuffer (clipOf ({ note (60, quiet, 0.0, 1.0) }), 120.0, 44100.0, 1, SynthPreset::Piano);
        ASSERT_EQ (silent.getNumSamples(), 44100);
        EXPECT_EQ (peak (silent, 0, 44100), 0.0f) << quiet;
    }

    // Notes of length 0 at beat 0: just the half-second tail. An unknown preset: silence of the full length.
    EXPECT_EQ (RevarevSynth::renderToBuffer (clipOf ({ note (60, 1.0f, 0.0, 0.0), note (64, 1.0f, 0.0, 0.0) }), 120.0, 44100.0, 2, SynthPreset::Pad).getNumSamples(), 22050);
    const auto seven = RevarevSynth::renderToBuffer (clipOf ({ note (60, 1.0f, 0.0, 1.0) }), 120.0, 44100.0, 2, (SynthPreset) 7);
    ASSERT_EQ (seven.getNumSamples(), 44100);
    EXPECT_EQ (peak (seven, 0, 44100), 0.0f);

    for (const double bpm : { 0.0, -120.0, std::nan (""), HUGE_VAL })
    {
        const auto none = RevarevSynth::renderToBuffer (clipOf ({ note (60, 1.0f, 0.0, 1.0) }), bpm, 44100.0, 2, SynthPreset::Piano);
        EXPECT_EQ (none.getNumChannels(), 0) << bpm;
        EXPECT_EQ (none.getNumSamples(), 0) << bpm;
    }
    EXPECT_EQ (RevarevSynth::renderToBuffer ({}, 120.0, 44100.0, 2, SynthPreset::Piano).getNumSamples(), 0);
    EXPECT_EQ (RevarevSynth::renderToBuffer (clipOf ({ note (60, 1.0f, 0.0, 1.0) }), 120.0, 0.0, 2, SynthPreset::Piano).getNumSamples(), 0);
    EXPECT_EQ (RevarevSynth::renderToBuffer (clipOf ({ note (60, 1.0f, 1.0e9, 1.0) }), 120.0, 44100.0, 2, SynthPreset::Piano).getNumSamples(), 0)
        << "a render of years is refused, not attempted";
}

TEST (RevarevSynth, SeventeenNotesStealOneVoice)
{
    model::MidiClipData clip;
    for (int i = 0; i < 17; ++i)
        clip.notes.push_back (note (40 + 2 * i, 1.0f, 0.0, 2.0));
    const auto all = RevarevSynth::renderToBuffer (clip, 120.0, 44100.0, 1, SynthPreset::Piano);
    clip.notes.erase (clip.notes.begin() + 1);
    const auto sixteen = RevarevSynth::renderToBuffer (clip, 120.0, 44100.0, 1, SynthPreset::Piano);

    // With 16 voices the seventeenth note takes the voice of the oldest one that is neither
    // the lowest nor the highest (the second): the rest sound as the sixteen alone.
    const int from = 2000, count = 2000;
    double difference = 0.0;
    for (int i = from; i < from + count; ++i)
        difference = std::max (difference, (double) std::abs (all.getSample (0, i) - sixteen.getSample (0, i)));
    EXPECT_LT (difference, 1e-4);
}

TEST (RevarevSynth, WavReplacesTheFileOnlyWhenThereIsSomethingToWrite)
{
    test::remix::Folder folder;
    const auto file = folder.dir.getChildFile ("chords.wav");
    file.replaceWithText (juce::String::repeatedString ("old bytes ", 100000));

    // The user let the file be replaced (UserFileWriter's grant).
    auto grant = UserFileWriter::open ({ { file } }, UserFileWriter::overwriteOnlyIf (true));
    const auto clip = clipOf ({ note (60, 0.8f, 0.0, 1.0) });
    EXPECT_FALSE (RevarevSynth::renderToWav (clip, 0.0, 44100.0, grant, file, SynthPreset::Piano));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("old bytes")) << "left untouched";

    ASSERT_TRUE (RevarevSynth::renderToWav (clip, 120.0, 44100.0, grant, file, SynthPreset::Piano));
    EXPECT_EQ (grant.getWritten(), juce::Array<juce::File> ({ file }));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->lengthInSamples, 44100);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_LT (file.getSize(), 44100 * 4 + 1000) << "only the new render";

    const auto taken = folder.dir.getChildFile ("taken.wav");
    ASSERT_TRUE (taken.createDirectory());
    auto refused = UserFileWriter::open ({ { taken } }, UserFileWriter::overwriteOnlyIf (true));
    EXPECT_FALSE (refused.isGranted()) << "a folder is not replaced";
    EXPECT_FALSE (RevarevSynth::renderToWav (clip, 120.0, 44100.0, refused, taken, SynthPreset::Piano));
    EXPECT_FALSE (RevarevSynth::renderToWav (clip, 120.0, 44100.0, grant, taken, SynthPreset::Piano)) << "nor a file the grant does not hold";
    EXPECT_TRUE (taken.isDirectory());
}
