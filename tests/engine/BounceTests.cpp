#include "engine/analysis/MasterAnalyzer.h"
#include "engine/files/CheckedAudioFileWriter.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "engine/support/ThreadedFakeDevice.h"
#include "model/Bus.h"
#include "plugins/PluginSlotChain.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

#include <sys/resource.h>

namespace kavrodaw::test
{
namespace
{
    struct BouncedFile
    {
        double rate = 0.0;
        int bits = 0;
        int channels = 0;
        std::vector<std::vector<float>> samples;
    };

    BouncedFile readBack (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        BouncedFile r;
        if (reader == nullptr)
            return r;

        r.rate = reader->sampleRate;
        r.bits = (int) reader->bitsPerSample;
        r.channels = (int) reader->numChannels;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            r.samples.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
        return r;
    }

    model::TimeRange beats (double start, double end) { return { start, 0, end, 0 }; }

    /** Files (hidden ones too) left in a folder. */
    int filesIn (const juce::File& folder)
    {
        return folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*")
               + folder.getNumberOfChildFiles (juce::File::findFiles, ".*");
    }

    /** The mix the bounce must reproduce: a volume ramp, a latency-reporting insert,
        a pre-fader send to a bus with an insert, and a master insert.
    */
    /** A volume ramp from 0.3 to 1 of the lane over beats 0 to 8. */
    void addVolumeRamp (model::Track& track)
    {
        model::AutomationTarget target;
        target.targetType = model::AutomationTargetType::volume;
        target.minValue = -24.0f;
        target.maxValue = 0.0f;
        auto* lane = track.getOrCreateLane (target);
        // The ramp runs past the rendered range: a bend inside a block would be
        // approximated differently by blocks of different sizes.
        lane->addPoint (0.0, 0.3f);
        lane->addPoint (8.0, 1.0f);
    }

    /** A pre-fader send at -3 dB. */
    void addPreFaderSend (model::Track& track, const model::Bus& bus)
    {
        model::SendConfig send;
        send.destinationBusId = bus.getId();
        send.preFader = true;
        send.setGainDb (-3.0f);
        track.getRouting().addSend (send);
    }

    void buildMix (EngineFixture& f)
    {
        auto& ramped = f.addTrack (model::TrackType::audio, "ramped");
        f.addAudioClip (ramped, f.writeSine ("a", 440.0, 3.0, 0.4f), 0.0, 6.0);
        f.addInsert (ramped, "delay:64");
        addVolumeRamp (ramped);

        auto& bus = f.addBus ("verb");
        f.addBusInsert (bus, "gain:0.5");

        auto& sender = f.addTrack (model::TrackType::audio, "sender");
        f.addAudioClip (sender, f.writeSine ("b", 1000.0, 3.0, 0.3f), 0.5, 6.0);
        sender.setVolumeDb (-12.0f);
        addPreFaderSend (sender, bus);

        // The master bus's fader and pan: the bounce applies them as the device does.
        auto& master = *f.project.getMasterBus();
        f.addBusInsert (master, "gain:0.5");
        master.setVolumeDb (-2.0f);
        master.setPan (-0.3f);
        f.engine.followMasterBus();
        f.rebuild();
    }

    void expectSameSamples (const std::vector<std::vector<float>>& expected, const BouncedFile& got, size_t length)
    {
        ASSERT_EQ (got.samples.size(), 2u);
        for (int c = 0; c < 2; ++c)
        {
            ASSERT_GE (got.samples[(size_t) c].size(), length);
            float worst = 0.0f;
            size_t at = 0;
            for (size_t i = 0; i < length; ++i)
                if (const float d = std::abs (got.samples[(size_t) c][i] - expected[(size_t) c][i]); d > worst)
                {
                    worst = d;
                    at = i;
                }
            EXPECT_LT (worst, 1.0e-4f) << "channel " << c << " at sample " << at;
        }
    }
} // namespace

TEST (Bounce, RendersWhatTheDevicePlaysWithLiveAndWithOwnProcessors)
{
    EngineFixture f;
    buildMix (f);
    play (f);
    const auto device = f.render (96000);
    f.engine.getTransportController()->stop();
    ASSERT_GT (peakOf (device[0], 0, 96000), 0.05f);

    const auto folder = f.appData.getRoot().getChildFile ("bounces");

    // The device runs: the live processors render, prepared at the bounce's rate and back.
    const auto liveFile = folder.getChildFile ("live.wav");
    ASSERT_TRUE (f.engine.bounceToFile (liveFile, beats (0.0, 4.0), 48000.0, 32, "WAV"));
    expectSameSamples (device, readBack (liveFile), 96000);
    for (const auto& p : f.engine.getProcessors())
        EXPECT_EQ (p->getBlockSize(), 512);
    EXPECT_FALSE (f.engine.isBounceActive());

    // After the bounce the device plays the same again (once the lines have run empty).
    (void) f.render (4096);
    play (f);
    expectSameSamples (f.render (96000), readBack (liveFile), 96000);
    f.engine.getTransportController()->stop();

    // No device: processors of the bounce's own.
    f.engine.audioDeviceStopped();
    const auto ownFile = folder.getChildFile ("own.wav");
    ASSERT_TRUE (f.engine.bounceToFile (ownFile, beats (0.0, 4.0), 48000.0, 32, "WAV"));
    expectSameSamples (device, readBack (ownFile), 96000);
}

TEST (Bounce, TheRequestedRateHoldsInBothModes)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    f.addAudioClip (track, f.writeSine ("sine", 1000.0, 3.0, 0.5f), 0.0, 6.0);
    f.rebuild();

    const auto countCrossings = [] (const std::vector<float>& x, size_t from, size_t to)
    {
        int n = 0;
        for (size_t i = from + 1; i < to; ++i)
            n += (x[i - 1] < 0.0f && x[i] >= 0.0f) ? 1 : 0;
        return n;
    };

    for (const bool live : { true, false })
    {
        SCOPED_TRACE (live ? "live graph" : "own processors");
        if (! live)
            f.engine.audioDeviceStopped();

        const auto file = f.appData.getRoot().getChildFile (live ? "live96.wav" : "own96.wav");
        ASSERT_TRUE (f.engine.bounceToFile (file, beats (0.0, 2.0), 96000.0, 24, "WAV"));
        const auto r = readBack (file);
        EXPECT_EQ (r.rate, 96000.0);
        EXPECT_EQ (r.bits, 24);
        ASSERT_EQ (r.samples.size(), 2u);
        EXPECT_EQ (r.samples[0].size(), 96000u); // one second
        EXPECT_NEAR (countCrossings (r.samples[0], 0, 96000), 1000, 1); // pitch kept: 1 kHz
        EXPECT_NEAR (peakOf (r.samples[0], 1000, 95000), 0.5f * 0.70711f, 0.003f);
    }
}

TEST (Bounce, RefusesBadArgumentsAndLeavesNoFile)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    f.addAudioClip (track, f.writeSine ("sine", 1000.0, 1.0, 0.5f), 0.0, 2.0);
    f.rebuild();

    const auto folder = f.appData.getRoot().getChildFile ("refused");
    ASSERT_TRUE (folder.createDirectory());
    const auto blocker = folder.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    struct Case
    {
        const char* what;
        juce::File file;
        std::optional<model::TimeRange> range;
        double rate;
        int bits;
        juce::String format;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "22050 Hz", folder.getChildFile ("a.wav"), std::nullopt, 22050.0, 24, "WAV" },
        { "8 bits", folder.getChildFile ("b.wav"), std::nullopt, 48000.0, 8, "WAV" },
        { "MP3", folder.getChildFile ("c.mp3"), std::nullopt, 48000.0, 16, "MP3" },
        { "NaN start", folder.getChildFile ("d.wav"), model::TimeRange { nan, 0, 4.0, 0 }, 48000.0, 16, "WAV" },
        { "infinite end", folder.getChildFile ("e.wav"), model::TimeRange { 0.0, 0, std::numeric_limits<double>::infinity(), 0 }, 48000.0, 16, "WAV" },
        { "folder under a file", blocker.getChildFile ("sub/f.wav"), std::nullopt, 48000.0, 16, "WAV" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (f.engine.bounceToFile (c.file, c.range, c.rate, c.bits, c.format));
        EXPECT_EQ (filesIn (folder), 1); // only the blocker
        EXPECT_FALSE (f.engine.isBounceActive());
    }

    // While a take is recorded the bounce refuses.
    f.engine.getTransportController()->record();
    EXPECT_FALSE (f.engine.bounceToFile (folder.getChildFile ("g.wav"), std::nullopt, 48000.0, 16, "WAV"));
    f.engine.getTransportController()->stop();
    EXPECT_EQ (filesIn (folder), 1);
}

TEST (Bounce, FormatsNamesAndDepths)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    f.addAudioClip (track, f.writeSine ("sine", 1000.0, 1.0, 0.5f), 0.0, 2.0);
    f.rebuild();
    const auto folder = f.appData.getRoot().getChildFile ("formats");

    struct Case
    {
        const char* name;
        juce::String format;
        int bits;
        const char* expectedName;
        int expectedBits;
    };
    const Case cases[] = {
        { "mix", " wav ", 16, "mix.wav", 16 },
        { "mix", "FLAC", 32, "mix.flac", 24 },
        { "mix.wav", "WAV", 24, "mix.wav", 24 },
        { "song.aif", "aiff", 24, "song.aiff", 24 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedName);
        ASSERT_TRUE (f.engine.bounceToFile (folder.getChildFile (c.name), beats (0.0, 1.0), 44100.0, c.bits, c.format));
        const auto r = readBack (folder.getChildFile (c.expectedName));
        EXPECT_EQ (r.bits, c.expectedBits);
        EXPECT_EQ (r.channels, 2);
        ASSERT_EQ (r.samples.size(), 2u);
        EXPECT_EQ (r.samples[0].size(), 22050u);
        EXPECT_NEAR (peakOf (r.samples[0], 100, 22000), 0.35355f, 0.003f);
    }

    // No range and no content: one second of silence at 120 BPM.
    EngineFixture empty;
    ASSERT_TRUE (empty.engine.bounceToFile (folder.getChildFile ("empty"), std::nullopt, 48000.0, 16, "WAV"));
    const auto silent = readBack (folder.getChildFile ("empty.wav"));
    ASSERT_EQ (silent.samples.size(), 2u);
    EXPECT_EQ (silent.samples[0].size(), 48000u);
    EXPECT_EQ (peakOf (silent.samples[0], 0, 48000), 0.0f);
}

TEST (Bounce, NormaliseBringsTheTruePeakToMinusOneDbtpAndLeavesQuietMixesAlone)
{
    for (const float amplitude : { 2.0f, 0.5f })
    {
        SCOPED_TRACE (amplitude);
        EngineFixture f;
        auto& track = f.addTrack (model::TrackType::audio);
        // A 1 kHz sine placed off its crest, scaled so the mix peaks near the amplitude.
        f.addAudioClip (track, f.writeSine ("sine", 997.0, 2.0, amplitude / 0.70711f / 2.0f), 0.0, 4.0, 6.0206f);
        f.rebuild();

        const auto folder = f.appData.getRoot().getChildFile ("normalised");
        const auto file = folder.getChildFile ("norm.wav");
        ASSERT_TRUE (f.engine.bounceToFile (file, beats (0.0, 2.0), 48000.0, 32, "WAV", {}, nullptr, true));
        const auto r = readBack (file);
        ASSERT_EQ (r.samples.size(), 2u);

        analysis::MasterAnalyzer meter;
        meter.prepare (48000.0);
        const float* channels[] = { r.samples[0].data(), r.samples[1].data() };
        meter.pushBlock (channels, 2, (int) r.samples[0].size());
        const float truePeakDb = juce::Decibels::gainToDecibels (meter.getTruePeakMax (0), -200.0f);

        if (amplitude > 1.0f)
        {
            EXPECT_NEAR (truePeakDb, -1.0f, 0.05f);
            EXPECT_LE (peakOf (r.samples[0], 0, r.samples[0].size()), 0.8913f);
        }
        else
        {
            EXPECT_NEAR (peakOf (r.samples[0], 0, r.samples[0].size()), 0.5f, 0.002f); // unchanged
        }
        EXPECT_EQ (filesIn (folder), 1); // no staging file left
    }
}

TEST (Bounce, ANormalisedBounceFinishesWithTheDeviceStopped)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    f.addAudioClip (track, f.writeSine ("sine", 997.0, 2.0, 0.9f), 0.0, 4.0);
    f.rebuild();
    f.engine.audioDeviceStopped();

    // A pass that stopped advancing would spin for ever: the watchdog cancels it, which fails the bounce.
    std::atomic<bool> cancel { false };
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto watchdog = [&] (double)
    {
        if (juce::Time::getMillisecondCounterHiRes() - started > 60000.0)
            cancel.store (true);
    };

    const auto file = f.appData.getRoot().getChildFile ("stopped.wav");
    ASSERT_TRUE (f.engine.bounceToFile (file, beats (0.0, 2.0), 48000.0, 24, "WAV", watchdog, &cancel, true));
    const auto r = readBack (file);
    ASSERT_EQ (r.samples.size(), 2u);
    EXPECT_EQ (r.samples[0].size(), 48000u);
    EXPECT_GT (peakOf (r.samples[0], 0, r.samples[0].size()), 0.5f);
}

TEST (Bounce, AStemRendersItsTrackWithItsSendsWhateverTheSolo)
{
    EngineFixture f;
    auto& bus = f.addBus ("verb");
    f.addBusInsert (bus, "gain:0.5");
    auto& chosen = f.addTrack (model::TrackType::audio, "chosen");
    f.addAudioClip (chosen, f.writeSamples ("dc", std::vector<float> (48000, 0.5f)), 0.0, 2.0);
    model::SendConfig send;
    send.destinationBusId = bus.getId();
    chosen.getRouting().addSend (send);
    auto& other = f.addTrack (model::TrackType::audio, "other");
    f.addAudioClip (other, f.writeSamples ("dc2", std::vector<float> (48000, 0.25f)), 0.0, 2.0);
    other.setSoloed (true);
    f.rebuild();

    const float centre = 0.70711f;
    const auto file = f.appData.getRoot().getChildFile ("stem.wav");
    ASSERT_TRUE (f.engine.bounceToFile (file, beats (0.0, 1.0), 48000.0, 32, "WAV", {}, nullptr, false, chosen.getId()));
    auto r = readBack (file);
    // Direct (0.5 x centre) plus the send through the bus chain (x 0.5) and the bus pan.
    EXPECT_NEAR (r.samples[0][1000], 0.5f * centre + 0.5f * centre * 0.5f * centre, 1.0e-4f);

    chosen.setMuted (true);
    ASSERT_TRUE (f.engine.bounceToFile (file, beats (0.0, 1.0), 48000.0, 32, "WAV", {}, nullptr, false, chosen.getId()));
    r = readBack (file);
    EXPECT_EQ (peakOf (r.samples[0], 0, r.samples[0].size()), 0.0f);
}

// A bounce prepares every processor for its own rate and block size and back again, and a
// rebuild follows every edit; neither writes a plug-in's stored state into it again. Such a
// write suspends the instrument while the render starts (its first note went missing from a
// mixdown), rebuilds an open editor and undoes what was turned in the editor since.
TEST (Bounce, EditsAndBouncesWriteAPluginsStoredStateOnlyWhenItChanged)
{
    EngineFixture f;
    auto& keys = f.addTrack (model::TrackType::instrument, "keys");
    keys.setInstrumentPlugin (EngineFixture::pluginStateFor ("thru-synth"));
    f.addMidiClip (keys, 0.0, 4.0);
    f.addInsert (keys, "gain:0.5");
    auto& other = f.addTrack (model::TrackType::audio, "other");
    auto& clip = f.addAudioClip (other, f.writeSamples ("dc", std::vector<float> (48000, 0.5f)), 0.0, 2.0);
    f.rebuild();
    f.device.runBlock();
    f.engine.getProcessors().front()->syncHostStatesToModel(); // as a save stores them

    auto* instrument = keys.getInstrumentHost();
    ASSERT_NE (instrument, nullptr);
    auto* insert = f.engine.getProcessors().front()->getPluginChain().getPluginHost (0);
    ASSERT_NE (insert, nullptr);

    struct Restores final : plugins::PluginHost::StateRestoredListener
    {
        int count = 0;
        void pluginHostFullStateRestored (plugins::PluginHost&) override { ++count; }
    } instrumentRestores, insertRestores;
    instrument->addStateRestoredListener (&instrumentRestores);
    insert->addStateRestoredListener (&insertRestores);

    // Turned in the editor, not stored yet.
    instrument->getParameter (0)->setValue (0.9f);
    insert->getParameter (0)->setValue (0.3f);

    clip.setRange (beats (1.0, 3.0));
    f.rebuild();
    const auto file = f.appData.getRoot().getChildFile ("mix.wav");
    ASSERT_TRUE (f.engine.bounceToFile (file, beats (0.0, 2.0), 44100.0, 24, "WAV"));
    ASSERT_TRUE (f.engine.bounceToFile (file, beats (0.0, 2.0), 48000.0, 24, "WAV"));
    pumpFor (30);
    EXPECT_EQ (instrumentRestores.count, 0);
    EXPECT_EQ (insertRestores.count, 0);
    EXPECT_FLOAT_EQ (instrument->getParameter (0)->getValue(), 0.9f);
    EXPECT_FLOAT_EQ (insert->getParameter (0)->getValue(), 0.3f);

    // A stored state that changed (an undo, a reopened file) is written when the track syncs
    // with its model, once. (A bounce first stores what the plug-ins hold, so it renders what
    // is heard.)
    instrument->getParameter (0)->setValue (0.1f);
    const auto stored = instrument->getState();
    instrument->getParameter (0)->setValue (0.9f);
    keys.getInstrumentPlugin()->setState (stored);
    auto& processor = *f.engine.getProcessors().front();
    (void) processor.syncPluginsFromModel();
    (void) processor.syncPluginsFromModel();
    ASSERT_TRUE (pumpUntil ([&] { return instrumentRestores.count > 0; }));
    pumpFor (30);
    EXPECT_EQ (instrumentRestores.count, 1);
    EXPECT_FLOAT_EQ (instrument->getParameter (0)->getValue(), 0.1f);
    EXPECT_EQ (insertRestores.count, 0);

    instrument->removeStateRestoredListener (&instrumentRestores);
    insert->removeStateRestoredListener (&insertRestores);
}

TEST (Bounce, CancellingEitherPassLeavesNoFileBehind)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    f.addAudioClip (track, f.writeSine ("sine", 1000.0, 3.0, 0.5f), 0.0, 6.0);
    f.rebuild();
    const auto folder = f.appData.getRoot().getChildFile ("cancel");
    ASSERT_TRUE (folder.createDirectory());
    const auto old = folder.getChildFile ("mix.wav");
    ASSERT_TRUE (old.replaceWithText ("the previous mix"));

    for (const double at : { 0.2, 0.7 })
        for (const bool normalise : { false, true })
        {
            SCOPED_TRACE (juce::String (at) + (normalise ? " normalised" : ""));
            std::atomic<bool> cancel { false };
            std::vector<double> seen;
            const auto progress = [&] (double p)
            {
                seen.push_back (p);
                if (p >= at)
                    cancel.store (true);
            };
            EXPECT_FALSE (f.engine.bounceToFile (old, beats (0.0, 6.0), 48000.0, 24, "WAV", progress, &cancel, normalise));
            EXPECT_EQ (filesIn (folder), 1);
            EXPECT_EQ (old.loadFileAsString(), "the previous mix");
            ASSERT_FALSE (seen.empty());
            EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
        }
}

TEST (Bounce, AWriteThatFailsMidwayFailsTheBounceAndKeepsTheOldFile)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    f.addAudioClip (track, f.writeSine ("sine", 1000.0, 3.0, 0.5f), 0.0, 6.0);
    f.rebuild();
    const auto folder = f.appData.getRoot().getChildFile ("full");
    ASSERT_TRUE (folder.createDirectory());
    const auto old = folder.getChildFile ("mix.wav");
    ASSERT_TRUE (old.replaceWithText ("the previous mix"));

    // Files of this process may grow to 256 KB only, as on a disk that fills up: the
    // three seconds rendered (about 860 KB at 24 bits, twice that as float) fail partway.
    rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    const juce::ScopeGuard restore { [&]
    {
        (void) setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    } };
    rlimit limited = saved;
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    for (const bool normalise : { false, true })
    {
        SCOPED_TRACE (normalise ? "normalised" : "plain");
        EXPECT_FALSE (f.engine.bounceToFile (old, beats (0.0, 6.0), 48000.0, 24, "WAV", {}, nullptr, normalise));
        EXPECT_EQ (filesIn (folder), 1);
        EXPECT_EQ (old.loadFileAsString(), "the previous mix");
    }
}

namespace
{
    /** The free space the fake volume reports at each ask, in turn; the last one stays. */
    std::vector<juce::int64> fakeFreeBytes;
    std::atomic<int> freeSpaceAsks { 0 };

    juce::int64 fakeVolume (const juce::File&)
    {
        const auto ask = (size_t) freeSpaceAsks++;
        return fakeFreeBytes.empty() ? -1 : fakeFreeBytes[juce::jmin (ask, fakeFreeBytes.size() - 1)];
    }
} // namespace

// A marker at beat 1,000,000 made "Entire Project" an export of days of audio that wrote
// until the disk was full. An export that would not fit is refused before anything is
// written, naming what it needs and what is free; one whose disk runs short while it
// writes stops, and its part file goes.
TEST (Bounce, AnExportThatDoesNotFitOnTheDiskIsRefusedOrStoppedAndLeavesNoPart)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    f.addAudioClip (track, f.writeSine ("sine", 1000.0, 3.0, 0.5f), 0.0, 6.0);
    f.rebuild();
    const auto folder = f.appData.getRoot().getChildFile ("small disk");
    ASSERT_TRUE (folder.createDirectory());
    const auto old = folder.getChildFile ("mix.wav");
    ASSERT_TRUE (old.replaceWithText ("the previous mix"));
    CheckedAudioFileWriter::setFreeSpaceQuery (&fakeVolume);
    const juce::ScopeGuard realVolume { [] { CheckedAudioFileWriter::setFreeSpaceQuery (nullptr); } };

    // Three seconds at 48 kHz, 24-bit stereo: 864,000 bytes; normalised, a 32-bit staging copy besides.
    const struct
    {
        const char* label;
        std::vector<juce::int64> free;
        bool normalise;
        const char* says;
    } cases[] = {
        { "too small to start", { 500 * 1024 }, false, "the export needs about 0.8 MB and the disk has 0.5 MB free" },
        { "no room for the staging copy", { 1500 * 1024 }, true,
          "the export needs about 1.9 MB and the disk has 1.5 MB free. Normalising first renders into a 32-bit copy beside "
          "each file, which takes 1.1 MB of that until the export ends; without normalising the export needs about 0.8 MB." },
        { "filling while it writes", { 100 * 1024 * 1024, 64 * 1024 }, false, "The disk ran short of room while writing" },
        { "filling while it stages", { 100 * 1024 * 1024, 64 * 1024 }, true, "The disk ran short of room while writing" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        fakeFreeBytes = c.free;
        freeSpaceAsks = 0;
        EXPECT_FALSE (f.engine.bounceToFile (old, beats (0.0, 6.0), 48000.0, 24, "WAV", {}, nullptr, c.normalise));
        EXPECT_TRUE (AudioEngine::getLastBounceError().contains (c.says)) << AudioEngine::getLastBounceError();
        EXPECT_EQ (filesIn (folder), 1) << "no part file stays";
        EXPECT_EQ (old.loadFileAsString(), "the previous mix");
    }

    // With room, the same export is written, and says nothing went wrong.
    fakeFreeBytes = { 100 * 1024 * 1024 };
    ASSERT_TRUE (f.engine.bounceToFile (old, beats (0.0, 6.0), 48000.0, 24, "WAV"));
    EXPECT_TRUE (AudioEngine::getLastBounceError().isEmpty());
    EXPECT_EQ (readBack (old).samples.at (0).size(), 144000u);
}

// A quit or a termination request while an export runs (an agent's, on a worker of its
// own) ends it at its next block: nothing of it stays, and it says it was cancelled.
TEST (Bounce, CancelBounceEndsTheRunningExportAndLeavesNoFile)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    f.addAudioClip (track, f.writeSine ("sine", 1000.0, 3.0, 0.5f), 0.0, 6.0);
    f.rebuild();
    const auto folder = f.appData.getRoot().getChildFile ("quit");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("export.wav");

    f.engine.cancelBounce(); // none runs: the next one is not touched by it
    for (const bool normalise : { false, true })
    {
        SCOPED_TRACE (normalise ? "normalised" : "plain");
        const auto progress = [&] (double p)
        {
            if (p >= 0.3)
                f.engine.cancelBounce();
        };
        EXPECT_FALSE (f.engine.bounceToFile (target, beats (0.0, 6.0), 48000.0, 24, "WAV", progress, nullptr, normalise));
        EXPECT_TRUE (AudioEngine::getLastBounceError().contains ("cancelled")) << AudioEngine::getLastBounceError();
        EXPECT_EQ (filesIn (folder), 0);
        EXPECT_FALSE (f.engine.isBounceActive());
    }
    EXPECT_TRUE (f.engine.bounceToFile (target, beats (0.0, 1.0), 48000.0, 24, "WAV")) << "the next export runs";
}

TEST (Bounce, AWorkerThreadBouncesWhileTheDeviceThreadRuns)
{
    EngineFixture f;
    buildMix (f);
    ThreadedFakeDevice threaded (f.device);
    threaded.start();
    play (f);

    const auto file = f.appData.getRoot().getChildFile ("worker.wav");
    std::atomic<bool> done { false }, result { false };
    std::atomic<int> progressCalls { 0 };
    std::thread worker ([&]
    {
        result = f.engine.bounceToFile (file, beats (0.0, 4.0), 96000.0, 24, "FLAC", [&] (double) { ++progressCalls; }, nullptr, true);
        done = true;
    });

    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, 30000));
    worker.join();
    threaded.stop();
    f.engine.getTransportController()->stop();

    EXPECT_TRUE (result.load());
    EXPECT_GT (progressCalls.load(), 2);
    EXPECT_EQ (readBack (file.withFileExtension ("flac")).rate, 96000.0);
    EXPECT_EQ (threaded.getNonFiniteBlocks(), 0);
    for (const auto& p : f.engine.getProcessors())
    {
        EXPECT_EQ (p->getSampleRate(), 48000.0);
        EXPECT_EQ (p->getBlockSize(), 512);
    }
}
TEST (Bounce, APitchPreservingClipRendersStretchedFromItsFirstSample)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    auto& clip = f.addAudioClip (track, f.writeSine ("sine", 1000.0, 2.0, 0.5f), 0.0, 8.0);
    auto data = *clip.getAudioData();
    data.timeStretchRatio = 2.0;
    data.preservePitch = true;
    clip.setAudioData (data);

    // No device and no graph yet: the bounce asks for the stretched copy itself and
    // waits for it before the first block.
    f.engine.audioDeviceStopped();
    const auto file = f.appData.getRoot().getChildFile ("stretched.wav");
    ASSERT_TRUE (f.engine.bounceToFile (file, beats (0.0, 1.0), 48000.0, 32, "WAV"));
    const auto r = readBack (file);
    ASSERT_EQ (r.samples.size(), 2u);

    int crossings = 0;
    for (size_t i = 1; i < 4800; ++i)
        crossings += r.samples[0][i - 1] < 0.0f && r.samples[0][i] >= 0.0f ? 1 : 0;
    EXPECT_NEAR (crossings, 100, 2); // 1 kHz over the first 0.1 s; varispeed would give 500 Hz
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
TEST (Bounce, OneClipOfATrackRendersAloneAndLeavesTheModelAndThePlayingTrackAsTheyWere)
{
    for (const bool live : { true, false })
    {
        SCOPED_TRACE (live ? "live processors" : "own processors");
        EngineFixture f;
        auto& track = f.addTrack (model::TrackType::audio, "two clips");
        auto& low = f.addAudioClip (track, f.writeSine ("low", 440.0, 3.0, 0.4f), 0.0, 4.0);
        auto& high = f.addAudioClip (track, f.writeSine ("high", 1000.0, 3.0, 0.3f), 2.0, 6.0);
        auto& muted = f.addAudioClip (track, f.writeSine ("muted", 300.0, 3.0, 0.3f), 1.0, 3.0);
        muted.setMuted (true);
        auto& other = f.addTrack (model::TrackType::audio, "other");
        f.addAudioClip (other, f.writeSine ("other", 660.0, 3.0, 0.3f), 0.0, 6.0);
        f.rebuild();
        if (! live)
            f.engine.audioDeviceStopped();

        const auto folder = f.appData.getRoot();
        const auto onlyHigh = folder.getChildFile ("only-high.wav");
        ASSERT_TRUE (f.engine.bounceToFile (onlyHigh, beats (0.0, 6.0), 48000.0, 32, "WAV", {}, nullptr, false, track.getId(), high.getId()));
        // The muted clip stays muted in a clip render of another clip, and nothing in the model moved.
        EXPECT_FALSE (low.isMuted());
        EXPECT_FALSE (high.isMuted());
        EXPECT_TRUE (muted.isMuted());

        // The same clip alone, by muting the other one in the model for a reference render.
        low.setMuted (true);
        f.rebuild();
        const auto reference = folder.getChildFile ("reference.wav");
        ASSERT_TRUE (f.engine.bounceToFile (reference, beats (0.0, 6.0), 48000.0, 32, "WAV", {}, nullptr, false, track.getId()));
        low.setMuted (false);
        f.rebuild();

        const auto got = readBack (onlyHigh);
        const auto want = readBack (reference);
        ASSERT_EQ (got.samples.size(), 2u);
        expectSameSamples (want.samples, got, want.samples[0].size());
        EXPECT_EQ (peakOf (got.samples[0], 0, 48000), 0.0f); // the first second (beats 0-2) is the low clip's alone

        // A clip render of a muted clip renders silence.
        const auto silent = folder.getChildFile ("silent.wav");
        ASSERT_TRUE (f.engine.bounceToFile (silent, beats (0.0, 6.0), 48000.0, 32, "WAV", {}, nullptr, false, track.getId(), muted.getId()));
        const auto quiet = readBack (silent);
        EXPECT_EQ (peakOf (quiet.samples[0], 0, quiet.samples[0].size()), 0.0f);

        // The whole track afterwards: both clips sound again.
        const auto whole = folder.getChildFile ("whole.wav");
        ASSERT_TRUE (f.engine.bounceToFile (whole, beats (0.0, 6.0), 48000.0, 32, "WAV", {}, nullptr, false, track.getId()));
        const auto all = readBack (whole);
        EXPECT_GT (peakOf (all.samples[0], 0, 48000), 0.1f);
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
    /** Stems that reach buses in every way: a pre-fader send into a bus whose delay
        insert keeps a tail, a track routed into that bus, which feeds a second bus,
        a track soloed, one muted, automation and the master volume.
    */
    std::vector<model::Track*> buildStemProject (EngineFixture& f)
    {
        auto& verb = f.addBus ("verb");
        f.addBusInsert (verb, "delay:300");
        f.addBusInsert (verb, "gain:0.5");
        auto& group = f.addBus ("group");
        f.addBusInsert (group, "delay:64");
        verb.getRouting().setOutputBusId (group.getId());

        auto& ramped = f.addTrack (model::TrackType::audio, "ramped");
        f.addAudioClip (ramped, f.writeSine ("a", 440.0, 2.0, 0.4f), 0.0, 4.0);
        f.addInsert (ramped, "delay:64");
        addVolumeRamp (ramped);
        addPreFaderSend (ramped, verb);

        auto& routed = f.addTrack (model::TrackType::audio, "routed");
        f.addAudioClip (routed, f.writeSine ("b", 1000.0, 2.0, 0.3f), 0.5, 4.0);
        routed.getRouting().setOutputBusId (verb.getId());

        auto& soloed = f.addTrack (model::TrackType::audio, "soloed");
        f.addAudioClip (soloed, f.writeSine ("c", 220.0, 2.0, 0.5f), 1.0, 4.0);
        soloed.setSoloed (true);

        auto& muted = f.addTrack (model::TrackType::audio, "muted");
        f.addAudioClip (muted, f.writeSine ("d", 330.0, 2.0, 0.5f), 0.0, 4.0);
        muted.setMuted (true);

        f.project.getMasterBus()->setVolumeDb (-2.0f);
        f.engine.followMasterBus();
        f.rebuild();
        return { &ramped, &routed, &soloed, &muted };
    }
} // namespace

TEST (Bounce, StemsInOnePassAreByteForByteTheStemsRenderedOneByOne)
{
    EngineFixture f;
    const auto tracks = buildStemProject (f);
    const auto root = f.appData.getRoot();

    for (const bool live : { true, false })
    {
        if (! live)
            f.engine.audioDeviceStopped();
        for (const bool normalise : { false, true })
            for (const juce::String format : { "WAV", "FLAC" })
            {
                const auto mode = juce::String (live ? "live" : "own") + (normalise ? "-normalised-" : "-plain-") + format;
                SCOPED_TRACE (mode);
                std::vector<AudioEngine::StemTarget> stems;
                for (auto* t : tracks)
                {
                    ASSERT_TRUE (f.engine.bounceToFile (root.getChildFile (mode + "/alone/" + t->getName()), beats (0.0, 6.0), 48000.0, 24,
                                                        format, {}, nullptr, normalise, t->getId()));
                    stems.push_back ({ t->getId(), root.getChildFile (mode + "/pass/" + t->getName()) });
                }

                std::vector<double> progress;
                ASSERT_EQ (f.engine.bounceStemsToFiles (stems, beats (0.0, 6.0), 48000.0, 24, format,
                                                        [&progress] (double p) { progress.push_back (p); }, nullptr, normalise),
                           (int) tracks.size());
                EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
                ASSERT_FALSE (progress.empty());
                EXPECT_EQ (progress.back(), 1.0);

                const auto extension = format == "WAV" ? ".wav" : ".flac";
                for (auto* t : tracks)
                {
                    const auto alone = root.getChildFile (mode + "/alone/" + t->getName() + extension);
                    const auto pass = root.getChildFile (mode + "/pass/" + t->getName() + extension);
                    ASSERT_TRUE (pass.existsAsFile()) << t->getName();
                    EXPECT_TRUE (pass.hasIdenticalContentTo (alone)) << t->getName();
                }
                EXPECT_EQ (filesIn (root.getChildFile (mode + "/pass")), (int) tracks.size()); // no staging left

                // The bus tails belong to the stems that feed them: the routed track's stem
                // still sounds through the buses' delays after its clip, the muted one is silent.
                const auto routedStem = readBack (root.getChildFile (mode + "/pass/routed" + extension));
                EXPECT_GT (peakOf (routedStem.samples[0], 0, routedStem.samples[0].size()), 0.01f);
                const auto mutedStem = readBack (root.getChildFile (mode + "/pass/muted" + extension));
                EXPECT_EQ (peakOf (mutedStem.samples[0], 0, mutedStem.samples[0].size()), 0.0f);
            }
    }
    EXPECT_FALSE (f.engine.isBounceActive());
}

TEST (Bounce, AStemsPassKeepsTheStemsBeforeAFailureAndLeavesAMasterInsertToSingleRenders)
{
    EngineFixture f;
    const auto tracks = buildStemProject (f);
    const auto root = f.appData.getRoot();
    const auto blocker = root.getChildFile ("a-file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    // The second stem's folder cannot exist: the first is written, the rest are not.
    const auto folder = root.getChildFile ("fail");
    const std::vector<AudioEngine::StemTarget> failing { { tracks[0]->getId(), folder.getChildFile ("one.wav") },
                                                         { tracks[1]->getId(), blocker.getChildFile ("two.wav") },
                                                         { tracks[2]->getId(), folder.getChildFile ("three.wav") } };
    for (const bool normalise : { false, true })
    {
        SCOPED_TRACE (normalise ? "normalised" : "plain");
        folder.deleteRecursively();
        EXPECT_EQ (f.engine.bounceStemsToFiles (failing, beats (0.0, 2.0), 48000.0, 16, "WAV", {}, nullptr, normalise), 1);
        EXPECT_TRUE (folder.getChildFile ("one.wav").existsAsFile());
        EXPECT_FALSE (folder.getChildFile ("three.wav").exists());
        EXPECT_EQ (filesIn (folder), 1);
    }

    // A cancel partway writes nothing and leaves old files as they were.
    const auto old = folder.getChildFile ("one.wav");
    ASSERT_TRUE (old.replaceWithText ("the previous stem"));
    std::atomic<bool> cancel { false };
    int calls = 0;
    const std::vector<AudioEngine::StemTarget> two { { tracks[0]->getId(), old }, { tracks[1]->getId(), folder.getChildFile ("two.wav") } };
    for (const bool normalise : { false, true })
    {
        cancel = false;
        calls = 0;
        EXPECT_EQ (f.engine.bounceStemsToFiles (two, beats (0.0, 6.0), 48000.0, 24, "WAV", [&] (double) { if (++calls == 20) cancel = true; },
                                                &cancel, normalise),
                   0);
        EXPECT_EQ (old.loadFileAsString(), "the previous stem");
        EXPECT_EQ (filesIn (folder), 1);
    }

    // A master insert would need a copy per stem: the pass steps aside and writes nothing.
    f.addBusInsert (*f.project.getMasterBus(), "gain:0.5");
    f.rebuild();
    ASSERT_EQ (f.engine.getMasterPluginChain()->getNumLoadedPlugins(), 1);
    EXPECT_EQ (f.engine.bounceStemsToFiles ({ { tracks[0]->getId(), root.getChildFile ("m/one.wav") } }, beats (0.0, 2.0), 48000.0, 16,
                                            "WAV"),
               -1);
    EXPECT_FALSE (root.getChildFile ("m").exists());
    EXPECT_FALSE (f.engine.isBounceActive());
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
TEST (Bounce, AFolderInThePlaceOfTheFileOrOfAStemFailsAndWritesNothing)
{
    EngineFixture f;
    const auto tracks = buildStemProject (f);
    const auto root = f.appData.getRoot().getChildFile ("folders");

    for (const bool withContent : { false, true })
        for (const bool normalise : { false, true })
        {
            SCOPED_TRACE (juce::String (withContent ? "a folder with a file" : "an empty folder") + (normalise ? ", normalised" : ""));
            (void) root.deleteRecursively();
            const auto mixFolder = root.getChildFile ("mix.wav");
            const auto stemFolder = root.getChildFile ("two.flac");
            for (const auto& folder : { mixFolder, stemFolder })
            {
                ASSERT_TRUE (folder.createDirectory());
                if (withContent)
                {
                    ASSERT_TRUE (folder.getChildFile ("keep").replaceWithText ("x"));
                }
            }
            const auto one = root.getChildFile ("one.flac");
            ASSERT_TRUE (one.replaceWithText ("the previous stem"));

            EXPECT_FALSE (f.engine.bounceToFile (root.getChildFile ("mix"), beats (0.0, 2.0), 48000.0, 16, "WAV", {}, nullptr, normalise));
            const std::vector<AudioEngine::StemTarget> stems { { tracks[0]->getId(), one },
                                                               { tracks[1]->getId(), root.getChildFile ("two.wav") },
                                                               { tracks[2]->getId(), root.getChildFile ("three.flac") } };
            EXPECT_EQ (f.engine.bounceStemsToFiles (stems, beats (0.0, 2.0), 48000.0, 16, "FLAC", {}, nullptr, normalise), 0);

            EXPECT_TRUE (mixFolder.isDirectory());
            EXPECT_TRUE (stemFolder.isDirectory());
            EXPECT_EQ (mixFolder.getChildFile ("keep").existsAsFile(), withContent);
            EXPECT_EQ (one.loadFileAsString(), "the previous stem");
            EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3) << "nothing else, no temporary file";
            EXPECT_FALSE (f.engine.isBounceActive());
        }
}

TEST (Bounce, TheEngineNamesTheFilesThatCameOutSilent)
{
    EngineFixture f;
    const auto tracks = buildStemProject (f);
    const auto root = f.appData.getRoot().getChildFile ("silence");

    // Past every clip: silence, named; within them: sound, nothing named.
    ASSERT_TRUE (f.engine.bounceToFile (root.getChildFile ("late"), beats (4000.0, 4002.0), 48000.0, 16, "WAV"));
    EXPECT_EQ (f.engine.getSilentFilesOfLastBounce(), juce::Array<juce::File> { root.getChildFile ("late.wav") });
    ASSERT_TRUE (f.engine.bounceToFile (root.getChildFile ("sound"), beats (0.0, 2.0), 48000.0, 16, "WAV"));
    EXPECT_TRUE (f.engine.getSilentFilesOfLastBounce().isEmpty());
}
} // namespace kavrodaw::test
