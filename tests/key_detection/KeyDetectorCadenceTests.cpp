#include "key_detection/KeyDetector.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <vector>

using namespace kavrodaw;
using kavrodaw::music::KeyDetector;
using kavrodaw::music::NoteScale;

namespace
{
    constexpr const char* soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    constexpr double secondsPerBeat = 0.6; // 100 BPM
    constexpr double beatsPerCadence = 16.0, beatsBetween = 4.0;

    struct Cadence
    {
        const char* name;
        int program;
        std::vector<std::vector<int>> chords;
        int root;
        NoteScale scale;
    };

    /** The cadences one after another, each played twice at two beats a chord on its own
        channel and program, four beats of rest between them: one type 1 SMF. */
    void writeCadences (const juce::File& mid, const std::vector<Cadence>& cadences)
    {
        juce::MidiMessageSequence s;
        s.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (secondsPerBeat * 1.0e6)), 0.0);
        for (size_t c = 0; c < cadences.size(); ++c)
        {
            const int channel = (int) c % 9 + 1; // never the drum channel
            const double offset = (double) c * (beatsPerCadence + beatsBetween);
            s.addEvent (juce::MidiMessage::programChange (channel, cadences[c].program), offset * 480.0);
            const auto& chords = cadences[c].chords;
            for (int pass = 0; pass < 2; ++pass)
                for (size_t i = 0; i < chords.size(); ++i)
                {
                    const double beat = offset + 2.0 * (double) (pass * (int) chords.size() + (int) i);
                    for (const auto note : chords[i])
                    {
                        s.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), beat * 480.0);
                        s.addEvent (juce::MidiMessage::noteOff (channel, note), (beat + 1.9) * 480.0);
                    }
                }
        }
        s.updateMatchedPairs();
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (s);
        mid.deleteFile();
        juce::FileOutputStream out (mid);
        ASSERT_TRUE (out.openedOk() && midi.writeTo (out, 1));
    }

    /** The file rendered by Debian's fluidsynth with the General MIDI font at 44.1 kHz;
        empty when either is missing. */
    juce::AudioBuffer<float> render (const juce::File& mid)
    {
        if (! juce::File (soundFont).existsAsFile() || ! juce::File ("/usr/bin/fluidsynth").existsAsFile())
            return {};
        const auto wav = mid.withFileExtension (".wav");
        juce::ChildProcess synth;
        if (! synth.start (juce::StringArray { "/usr/bin/fluidsynth", "-ni", "-q", "-o", "synth.lock-memory=0", "-o",
                                               "synth.dynamic-sample-loading=1", "-R", "0", "-C", "0", "-g", "0.6", "-r",
                                               "44100", "-F", wav.getFullPathName(), soundFont, mid.getFullPathName() }))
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
} // namespace

TEST (KeyDetector, RenderedCadencesFindTheirKeyAndMinorIsNotReadAsItsRelativeMajor)
{
    // I IV V I and i iv V i with the leading tone, on instruments whose partials differ: the
    // organ's strong upper partials once made A minor read as C major.
    const std::vector<Cadence> cadences {
        { "C major piano", 0, { { 48, 60, 64, 67 }, { 53, 60, 65, 69 }, { 55, 59, 62, 67 }, { 48, 60, 64, 67 } }, 0, NoteScale::major },
        { "C major strings", 48, { { 48, 60, 64, 67 }, { 53, 60, 65, 69 }, { 55, 59, 62, 67 }, { 48, 60, 64, 67 } }, 0, NoteScale::major },
        { "A minor piano", 0, { { 45, 57, 60, 64 }, { 50, 57, 62, 65 }, { 52, 56, 59, 64 }, { 45, 57, 60, 64 } }, 9, NoteScale::minor },
        { "A minor organ", 19, { { 45, 57, 60, 64 }, { 50, 57, 62, 65 }, { 52, 56, 59, 64 }, { 45, 57, 60, 64 } }, 9, NoteScale::minor },
        { "Eb major piano", 0, { { 51, 63, 67, 70 }, { 56, 63, 68, 72 }, { 58, 62, 65, 70 }, { 51, 63, 67, 70 } }, 3, NoteScale::major },
        { "Eb major guitar", 25, { { 51, 63, 67, 70 }, { 56, 63, 68, 72 }, { 58, 62, 65, 70 }, { 51, 63, 67, 70 } }, 3, NoteScale::major },
        { "E minor piano", 0, { { 40, 52, 55, 59 }, { 45, 52, 57, 60 }, { 47, 51, 54, 59 }, { 40, 52, 55, 59 } }, 4, NoteScale::minor },
        { "G major pad", 89, { { 43, 55, 59, 62 }, { 48, 55, 60, 64 }, { 50, 54, 57, 62 }, { 43, 55, 59, 62 } }, 7, NoteScale::major },
    };
    juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto mid = folder.getChildFile ("cadences.mid");
    writeCadences (mid, cadences);
    const auto audio = render (mid);
    folder.deleteRecursively();
    if (audio.getNumSamples() == 0)
        GTEST_SKIP() << "fluidsynth or its General MIDI sound font is not installed";

    constexpr double rate = 44100.0;
    for (size_t c = 0; c < cadences.size(); ++c)
    {
        const auto& cadence = cadences[c];
        const int start = (int) ((double) c * (beatsPerCadence + beatsBetween) * secondsPerBeat * rate);
        const int length = (int) (beatsPerCadence * secondsPerBeat * rate);
        ASSERT_LE (start + length, audio.getNumSamples());
        juce::AudioBuffer<float> part (audio.getNumChannels(), length);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            part.copyFrom (ch, 0, audio, ch, start, length);
        const auto key = KeyDetector::detect (part, rate);
        juce::String chroma;
        for (auto v : key.chroma)
            chroma << juce::String (v, 2) << " ";
        EXPECT_EQ (key.root, cadence.root) << cadence.name << ": " << key.getKeyName() << ", chroma " << chroma;
        EXPECT_EQ (key.scale, cadence.scale) << cadence.name << ": " << key.getKeyName() << ", chroma " << chroma;
        EXPECT_GT (key.confidence, 0.3f) << cadence.name;
    }
}
