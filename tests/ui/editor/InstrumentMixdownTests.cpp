// A synth track's mixdown right after its song was opened again, as a musician bounces it:
// stems and mix rendered on a worker thread while the message thread runs on, with the
// instrument's editor open and without. Every note the stem plays is in the mix.

#include "engine/support/FakeAudioIODevice.h"
#include "model/Clip.h"
#include "model/MidiClipData.h"
#include "model/Track.h"
#include "onboarding/StarterProjectFactory.h"
#include "session/Session.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "ui/plugin_windows/PluginEditorWindow.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::test
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr double secondsPerBeat = 0.5; // 120 BPM
    // The first note at bar 3 (beat 9), the rest after it.
    constexpr double noteBeats[] = { 8.0, 10.0, 12.0, 14.0, 16.0 };

    juce::File writeSong (const juce::File& folder)
    {
        model::Project song;
        song.setName ("Synth Song");
        song.setTempo (120.0);
        auto* synth = song.addTrack ("Synth", model::TrackType::instrument);
        synth->setInstrumentPlugin (onboarding::starter::StarterProjectFactory::makeStockPluginState ("kavro.stock.synth", "ZOVad"));
        auto clip = std::make_unique<model::Clip> ("Notes", model::ClipType::midi, model::TimeRange { 0.0, 0, 20.0, 0 });
        model::MidiClipData notes;
        for (const auto beat : noteBeats)
            notes.addNote ({ .noteNumber = 60, .velocity = 0.8f, .startBeat = beat, .lengthBeats = 1.0 });
        clip->setMidiData (notes);
        synth->addClip (std::move (clip));
        const auto file = folder.getChildFile ("Synth Song.kdaw");
        EXPECT_TRUE (song.save (file));
        return file;
    }

    /** Both channels of a bounced file, or nothing. */
    juce::AudioBuffer<float> readBounce (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        juce::AudioBuffer<float> samples;
        if (reader == nullptr)
            return samples;
        samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
        return samples;
    }

    /** The loudest sample of the first quarter second of the note at the beat. */
    float notePeak (const juce::AudioBuffer<float>& samples, double beat)
    {
        const auto start = (int) (beat * secondsPerBeat * rate);
        const auto length = juce::jmin ((int) (0.25 * rate), samples.getNumSamples() - start);
        return length > 0 ? samples.getMagnitude (start, length) : 0.0f;
    }

    /** Runs fn on a thread of its own while the message thread goes on, as the bounce job does. */
    template <typename Fn>
    bool offTheMessageThread (Fn&& fn)
    {
        std::atomic<bool> done { false };
        std::thread worker ([&] { fn(); done = true; });
        const bool finished = pumpUntil ([&] { return done.load(); }, 120000);
        worker.join();
        return finished;
    }
} // namespace

TEST (InstrumentMixdown, EveryNoteOfTheStemIsInEachMixdownAfterAReopenWithTheEditorOpenOrNot)
{
    TempAppData appData;
    const auto song = writeSong (appData.getRoot());

    for (const bool editorOpen : { false, true })
    {
        SCOPED_TRACE (editorOpen ? "editor open" : "editor closed");
        Session session;
        session.startEngine (false);
        FakeAudioIODevice device (rate, 512, 0, 2);
        device.startWith (session.getAudioEngine());
        ASSERT_EQ (session.getDocuments().open (song), DocumentService::OpenResult::opened);
        auto* synth = session.getProject().getTrackByIndex (0);
        ASSERT_NE (synth, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return synth->isInstrumentHostLoaded(); }, 30000));

        juce::Component::SafePointer<ui::PluginEditorWindow> editor;
        if (editorOpen)
        {
            editor = ui::PluginEditorWindow::showFor (*synth->getInstrumentHost(), {}, {});
            ASSERT_NE (editor.getComponent(), nullptr);
            pumpFor (50);
        }

        auto& engine = session.getAudioEngine();
        const auto range = model::TimeRange { 0.0, 0, 20.0, 0 };
        for (int round = 0; round < 4; ++round)
        {
            SCOPED_TRACE ("bounce " + juce::String (round + 1));
            // Stems first, then the mix, as File > Export > Bounce renders them.
            const auto stemFile = appData.getRoot().getChildFile ("stem.wav");
            const auto mixFile = appData.getRoot().getChildFile ("mix.wav");
            int stems = 0;
            bool mixed = false;
            ASSERT_TRUE (offTheMessageThread ([&]
            {
                stems = engine.bounceStemsToFiles ({ { synth->getId(), stemFile } }, range, rate, 24, "WAV");
                mixed = engine.bounceToFile (mixFile, range, rate, 24, "WAV");
            }));
            ASSERT_EQ (stems, 1);
            ASSERT_TRUE (mixed);

            const auto stem = readBounce (stemFile), mix = readBounce (mixFile);
            ASSERT_GT (mix.getNumSamples(), 0);
            for (const auto beat : noteBeats)
            {
                const auto heard = notePeak (stem, beat);
                EXPECT_GT (heard, 0.01f) << "the stem's note at beat " << beat + 1.0;
                EXPECT_GT (notePeak (mix, beat), 0.5f * heard) << "the mix's note at beat " << beat + 1.0;
            }
        }

        if (auto* window = editor.getComponent())
            delete window;
        session.getAudioEngine().audioDeviceStopped();
    }
}
} // namespace kavrodaw::test
