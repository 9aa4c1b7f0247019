#include "engine/AudioEngine.h"

#include "app/Logger.h"
#include "app/RealtimeThread.h"
#include "engine/files/AudioFileManager.h"
#include "engine/files/CheckedAudioFileWriter.h"
#include "plugins/PluginLoadMarker.h"
#include "engine/graph/BusRoutingOrder.h"
#include "engine/graph/TrackRenderData.h"
#include "engine/processors/BusProcessor.h"
#include "engine/processors/ExternalInstrumentProcessor.h"
#include "engine/processors/TrackProcessor.h"
#include "model/Bus.h"
#include "model/Project.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace kavrodaw
{
namespace bounce_detail
{
    constexpr int blockSize = 1024;
    constexpr float minusOneDbfs = 0.8912509f; // 10^(-1/20)

    bool isSupportedRate (double rate) noexcept
    {
        return rate == 44100.0 || rate == 48000.0 || rate == 88200.0 || rate == 96000.0;
    }

    bool isSupportedDepth (int bits) noexcept { return bits == 16 || bits == 24 || bits == 32; }

    /** Why the last bounce on this thread wrote nothing; each bounce runs on one thread. */
    thread_local juce::String lastError;

    void fail (const juce::String& why)
    {
        lastError = why;
        Logger::warning ("Bounce: " + why);
    }

    juce::String megabytes (juce::int64 bytes)
    {
        return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB";
    }

    /** The room a render needs on its volume, or an empty text when it has it (or the
        volume cannot tell). */
    /** Empty when the disk holding target has room for the files and their staging
        copies; otherwise the refusal, which says what the staging copies take. */
    juce::String roomMissing (const juce::File& target, juce::int64 fileBytes, juce::int64 stagingBytes = 0)
    {
        const auto neededBytes = fileBytes + stagingBytes;
        const auto free = CheckedAudioFileWriter::bytesFreeFor (target);
        if (free < 0 || free >= neededBytes)
            return {};
        auto text = "Not enough free disk space to write \"" + target.getFullPathName() + "\": the export needs about "
                  + megabytes (neededBytes) + " and the disk has " + megabytes (free) + " free.";
        if (stagingBytes > 0)
            text << " Normalising first renders into a 32-bit copy beside each file, which takes " << megabytes (stagingBytes)
                 << " of that until the export ends; without normalising the export needs about " << megabytes (fileBytes) << ".";
        return text + " Nothing was written.";
    }

    /** A call posted to the message thread that its caller waits for. */
    struct PostedCall
    {
        std::mutex lock;
        std::condition_variable changed;
        bool started = false, finished = false, abandoned = false, songGone = false;

        /** Message thread: runs fn unless its caller has given up waiting, and tells it. */
        void run (const std::function<void()>& fn)
        {
            {
                const std::lock_guard<std::mutex> sl (lock);
                if (abandoned)
                    return;
                started = true;
            }

            fn();
            end (false);
        }

        void end (bool gone)
        {
            const std::lock_guard<std::mutex> sl (lock);
            songGone = gone;
            finished = true;
            changed.notify_all();
        }

        /** The caller's thread: true once the call has run, false when it was not and never
            will be (cancelled or the loop stopping before it started, or the song gone). */
        bool await (juce::MessageManager& mm, std::atomic<bool>* cancel)
        {
            std::unique_lock<std::mutex> sl (lock);
            while (! finished)
            {
                changed.wait_for (sl, std::chrono::milliseconds (50));
                // A loop that has been told to stop runs nothing more: waiting for it would
                // keep the program from ending (a quit or a termination during an export).
                if (! started && ((cancel != nullptr && cancel->load()) || mm.hasStopMessageBeenSent()))
                {
                    abandoned = true;
                    return false;
                }
            }
            return ! songGone;
        }
    };

    /** Runs fn on the message thread and waits for it. Inline when called there
        (or when no message loop exists). With a cancel flag, a call that has not
        started yet when the flag rises is dropped and false returned; once started
        it always runs to its end.
    */
    bool runOnMessageThread (std::function<void()> fn, std::atomic<bool>* cancel)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->isThisTheMessageThread())
        {
            fn();
            return true;
        }

        auto call = std::make_shared<PostedCall>();
        if (! juce::MessageManager::callAsync ([call, fn = std::move (fn)] { call->run (fn); }))
            return false;
        return call->await (*mm, cancel);
    }

    /** The same, once the song is whole (AudioEngine::whenSongWhole): a song whose plug-ins are
        still made in steps is waited for, the window answering, rather than have the rest made
        at once. False, fn not run, also when the steps were dropped first (another song put in
        place): songGone tells so. engineAlive: the engine's own flag, false once it is gone. */
    bool runOnWholeSong (AudioEngine& engine, const std::shared_ptr<std::atomic<bool>>& engineAlive, std::function<void()> fn,
                         std::atomic<bool>* cancel, bool& songGone)
    {
        songGone = false;
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->isThisTheMessageThread())
        {
            fn();
            return true;
        }

        auto call = std::make_shared<PostedCall>();
        if (! juce::MessageManager::callAsync ([&engine, engineAlive, call, fn = std::move (fn)]
            {
                if (! engineAlive->load())
                    return call->end (true);
                if (engine.isBuildingInSteps())
                    Logger::info ("Bounce: the render waits for the song's plug-ins to be made");
                engine.whenSongWhole ([call, fn] { call->run (fn); }, [call] { call->end (true); });
            }))
            return false;
        if (call->await (*mm, cancel))
            return true;
        const std::lock_guard<std::mutex> sl (call->lock);
        songGone = call->songGone;
        return false;
    }

    constexpr const char* songGoneText = "Another song was put in place while this one's plug-ins were being made; nothing was exported.";

    /** The true peak of a stereo signal: every sample and four interpolated phases
        between samples (the analyser's interpolator, whose phases each sum to 1).
        Each block is worked out a phase and a tap at a time over all its samples,
        so the sums vectorise; every output still sums its taps oldest first.
    */
    class TruePeakScanner
    {
    public:
        void push (const float* const* channels, int numChannels, int numSamples) noexcept
        {
            for (int start = 0; start < numSamples; start += blockSize)
            {
                const int n = juce::jmin (blockSize, numSamples - start);
                for (int c = 0; c < 2; ++c)
                    scan (c, c < numChannels ? channels[c] + start : nullptr, n);
            }
        }

        /** Lets the interpolator run past the last sample. */
        void finish() noexcept
        {
            for (int c = 0; c < 2; ++c)
                scan (c, nullptr, taps);
        }

        float getPeak() const noexcept { return peak; }

    private:
        static constexpr int taps = analysis::MasterAnalyzer::truePeakTaps;

        /** Scans n new samples of channel c (silence for a null pointer). */
        void scan (int c, const float* input, int n) noexcept
        {
            // The window: the last taps - 1 samples of the previous call, then the new ones.
            auto& h = history[(size_t) c];
            float m = peak;
            for (int i = 0; i < n; ++i)
            {
                float x = input != nullptr ? input[i] : 0.0f;
                x = std::isfinite (x) ? x : 0.0f;
                h[(size_t) (taps - 1 + i)] = x;
                m = std::max (m, std::abs (x));
            }

            for (const auto& phase : analysis::MasterAnalyzer::getTruePeakCoefficients())
            {
                std::fill (sums.begin(), sums.begin() + n, 0.0f);
                for (int j = 0; j < taps; ++j) // oldest first: window sample j times phase tap taps - 1 - j
                {
                    const float coefficient = phase[(size_t) (taps - 1 - j)];
                    const float* x = h.data() + j;
                    for (int i = 0; i < n; ++i)
                        sums[(size_t) i] += coefficient * x[i];
                }
                for (int i = 0; i < n; ++i)
                    m = std::max (m, std::abs (sums[(size_t) i]));
            }

            peak = m;
            std::copy (h.begin() + n, h.begin() + n + taps - 1, h.begin());
        }

        std::array<std::array<float, blockSize + taps>, 2> history {};
        std::array<float, blockSize + taps> sums {};
        float peak = 0.0f;
    };
    /** Hands rendered blocks to a thread of its own that converts and writes them, so
        the render goes on meanwhile. Blocks pass through a fixed ring of copies; the
        render waits only when the writer is that far behind. The first failed write
        stops the writing and is reported by the next write or by finish().
    */
    class BackgroundWriter
    {
    public:
        explicit BackgroundWriter (CheckedAudioFileWriter& w) : writer (w)
        {
            for (auto& slot : slots)
                slot.setSize (2, blockSize);
            thread = std::thread ([this] { run(); });
        }

        ~BackgroundWriter() { (void) finish(); }

        /** Caller's thread: queues a copy of n ≤ blockSize samples of two channels. */
        bool write (const float* const* channels, int n)
        {
            std::unique_lock<std::mutex> sl (lock);
            changed.wait (sl, [this] { return queued < numSlots || failed; });
            if (failed)
                return false;

            auto& slot = slots[(size_t) ((first + queued) % numSlots)];
            for (int c = 0; c < 2; ++c)
                slot.copyFrom (c, 0, channels[c], n);
            lengths[(size_t) ((first + queued) % numSlots)] = n;
            ++queued;
            changed.notify_all();
            return true;
        }

        /** Caller's thread: waits until everything queued is written; false if any write failed. */
        bool finish()
        {
            {
                const std::lock_guard<std::mutex> sl (lock);
                ending = true;
                changed.notify_all();
            }
            if (thread.joinable())
                thread.join();
            return ! failed;
        }

    private:
        static constexpr int numSlots = 16;

        void run()
        {
            std::unique_lock<std::mutex> sl (lock);
            for (;;)
            {
                changed.wait (sl, [this] { return queued > 0 || ending; });
                if (queued == 0 || failed)
                    return;

                // The slot at the front is the writer's until it is given back.
                const auto& slot = slots[(size_t) first];
                const int n = lengths[(size_t) first];
                sl.unlock();
                const bool ok = writer.write (slot.getArrayOfReadPointers(), n);
                sl.lock();

                failed = ! ok;
                first = (first + 1) % numSlots;
                --queued;
                changed.notify_all();
            }
        }

        CheckedAudioFileWriter& writer;
        std::array<juce::AudioBuffer<float>, numSlots> slots;
        std::array<int, numSlots> lengths {};
        std::mutex lock;
        std::condition_variable changed;
        int first = 0, queued = 0;
        bool ending = false, failed = false;
        std::thread thread;
    };

    /** The second pass of a normalised render: the staged 32-bit render read back
        block by block, scaled by gain and written. done (when given) counts the
        samples written so far; cancelled is polled before every block.
    */
    bool writeScaledCopy (const juce::File& staging, juce::int64 expectedLength, CheckedAudioFileWriter& writer, float gain,
                          const std::function<bool()>& cancelled, const std::function<void (juce::int64 done, juce::int64 total)>& onBlock)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> source (wav.createReaderFor (staging.createInputStream().release(), true));
        if (source == nullptr || source->lengthInSamples != expectedLength)
            return false;

        juce::AudioBuffer<float> block (2, blockSize);
        const juce::int64 total = source->lengthInSamples;
        for (juce::int64 done = 0; done < total;)
        {
            if (cancelled())
                return false;

            const int n = (int) juce::jmin ((juce::int64) blockSize, total - done);
            if (! source->read (&block, 0, n, done, true, true))
                return false;
            block.applyGain (0, n, gain);
            if (! writer.write (block.getArrayOfReadPointers(), n))
                return false;
            done += n;
            if (onBlock)
                onBlock (done, total);
        }
        return true;
    }

    /** The gain that brings a true peak down to -1 dBTP; never above 1. */
    float normalisingGain (float peak) noexcept { return peak > 0.0f ? juce::jmin (minusOneDbfs / peak, 1.0f) : 1.0f; }

    /** A staging file for a normalised render, hidden beside its target. */
    juce::File stagingFileFor (const juce::File& target)
    {
        return target.getSiblingFile ("." + target.getFileNameWithoutExtension() + ".render-"
                                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".wav");
    }

    /** Runs fn (i) for every i below count, each on a thread of its own, and waits for all. */
    void forEachInParallel (size_t count, const std::function<void (size_t)>& fn)
    {
        std::vector<std::thread> threads;
        threads.reserve (count);
        for (size_t i = 0; i < count; ++i)
            threads.emplace_back ([&fn, i] { fn (i); });
        for (auto& t : threads)
            t.join();
    }
} // namespace bounce_detail

/** One call of bounceToFile: what its set-up gathered on the message thread, the
    render that runs on the caller's thread, and the clean-up.
*/
class AudioEngine::Bounce
{
public:
    Bounce (AudioEngine& e, std::atomic<bool>* cancelFlag) : engine (e), cancel (cancelFlag) {}

    struct Request
    {
        juce::File file;
        std::optional<model::TimeRange> range;
        double rate = 48000.0;
        std::optional<juce::Uuid> trackId;
        std::optional<juce::Uuid> onlyClipId;
        double tailSeconds = 0.0;
        /** With a trackId: the track's own output, before any bus, send or the master. */
        bool trackOutputOnly = false;
    };

    /** Message thread. False when the engine cannot render. */
    bool setUp (const Request& request)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        if (engine.project == nullptr || engine.fileManager == nullptr || engine.pluginManager == nullptr)
            return false;
        const plugins::PluginLoadMarker::Batch loadMarkers; // one crash marker for every plug-in this set-up loads

        // A take being recorded owns the inputs and the transport: no bounce meanwhile.
        if (engine.recordingManager.isRecording()
            || (engine.transport != nullptr && (engine.transport->isRecording() || engine.transport->isCountInActive())))
            return false;

        // The render plays the song's graph, and no steps may prepare its tracks beside it: one
        // asked for from another thread is set up once the steps have made the song whole
        // (runOnWholeSong). On the message thread itself nothing can wait: the rest is made now.
        engine.finishBuildInSteps();

        project = engine.project;
        rate = request.rate;
        engine.syncTrackPluginStatesToModel();

        // Beat range and samples.
        double startBeat = 0.0, endBeat = juce::jmax (0.0, project->getProjectLengthInBeats());
        if (request.range.has_value())
        {
            startBeat = request.range->startBeat;
            endBeat = request.range->endBeat;
        }
        if (! (startBeat < endBeat))
        {
            const double tempo = project->getTempoMap().getTempoAtBeat (0.0);
            endBeat = startBeat + juce::jmax ((tempo > 0.0 ? tempo : 120.0) / 60.0, 1.0);
        }

        startSample = project->getTempoMap().beatsToSamples (juce::jmax (startBeat, 0.0), rate);
        endSample = project->getTempoMap().beatsToSamples (endBeat, rate);
        if (endSample <= startSample)
            return false;
        tailSamples = request.tailSeconds > 0.0 ? (juce::int64) std::ceil (request.tailSeconds * rate) : 0;

        hasTracks = project->getNumTracks() > 0;
        if (request.trackId.has_value())
            onlyTrack = *request.trackId;
        if (request.trackId.has_value() && request.onlyClipId.has_value())
            engine.bounceOnlyClip = std::make_pair (*request.trackId, *request.onlyClipId);

        const auto current = engine.graph.getShared();
        live = current != nullptr && ! current->trackProcessors.empty() && engine.sampleRate.load() > 0.0;

        engine.bounceAbort.store (false);
        engine.bounceHoldsProcessors.store (true);
        engine.deviceRestartedDuringBounce.store (false);
        engine.offlineRenderActive.store (true);
        active = true;

        // From here no device block touches the processors or the master chain.
        (void) engine.waitForRealtimeReaders();

        auto next = std::make_shared<GraphSnapshot>();
        if (live)
        {
            *next = *current;
            if (engine.bounceOnlyClip.has_value())
                for (auto& p : next->trackProcessors)
                    if (p != nullptr && p->getTrack().getId() == engine.bounceOnlyClip->first)
                        p->setRenderData (engine.buildRenderData (*p));
        }
        else
        {
            for (const auto& track : project->getTracks())
                if (track != nullptr)
                {
                    auto p = std::make_shared<TrackProcessor> (*track, *engine.fileManager, project->getTempoMap(), *engine.pluginManager);
                    p->setRenderData (engine.buildRenderData (*p));

                    // A hardware instrument cannot play offline: its track renders silence.
                    std::shared_ptr<ExternalInstrumentProcessor> external;
                    if (track->isExternalInstrument())
                        external = std::make_shared<ExternalInstrumentProcessor> (nullptr);
                    p->setExternalInstrument (external.get());
                    next->externalProcessors.push_back (std::move (external));
                    next->trackIds.push_back (track->getId());
                    next->trackProcessors.push_back (std::move (p));
                }

            for (const auto& bus : project->getBuses())
                if (bus != nullptr)
                {
                    next->busIds.push_back (bus->getId());
                    next->busProcessors.push_back (std::make_shared<BusProcessor> (*bus, *engine.pluginManager));
                }

            next->busRouting = BusRoutingOrder::compute (*project, next->busIds);
            next->automation = AutomationPlayback::buildLookup (*project, next->trackProcessors);
        }

        const auto logFailure = [] (const juce::String& name, const juce::String& reason)
        {
            Logger::warning ("Bounce: plug-in " + name + " failed to load (" + reason + ")");
        };

        for (auto& p : next->trackProcessors)
            if (p != nullptr)
            {
                if (! live)
                    p->onPluginLoadFailure = logFailure;
                p->setOfflineRender (true); // hardware instruments render silence and send nothing
                p->prepare (rate, bounce_detail::blockSize);
            }
        for (auto& b : next->busProcessors)
            if (b != nullptr)
            {
                if (! live)
                    b->onPluginLoadFailure = logFailure;
                b->prepare (rate, bounce_detail::blockSize);
            }

        if (engine.masterChain != nullptr)
            engine.masterChain->prepareToPlay (rate, bounce_detail::blockSize);

        next->scratch = GraphScratch::make (next->busIds.size(), next->trackProcessors.size(), bounce_detail::blockSize);
        latency.recalculate (next->trackProcessors, next->busProcessors, next->busIds, rate, bounce_detail::blockSize);
        next->delayLines = latency.getLines();
        graph = std::move (next);

        // The track's own output: its processor's graph without the buses, so that what it
        // sends on (its output and its sends) comes straight out and nothing after it runs.
        if (request.trackOutputOnly && request.trackId.has_value())
        {
            auto own = std::make_shared<GraphSnapshot> (*graph);
            own->busProcessors.clear();
            own->busIds.clear();
            own->busRouting = {};
            trackOutputGraph = std::move (own);
        }

        for (auto* b : { &trackWork, &trackOutput, &busWork, &preFaderSend, &silentInput, &master })
        {
            b->setSize (2, bounce_detail::blockSize);
            b->clear();
        }
        masterMidi.ensureSize (2048);
        return true;
    }

    /** Message thread: the live processors and the master chain go back to the
        device's settings, own processors go, a deferred rebuild runs.
    */
    void tearDown()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        if (! active)
            return;

        const bool aborted = engine.bounceAbort.load();
        const double deviceRate = engine.sampleRate.load();
        const int deviceBlock = engine.blockSize.load();

        // A one-clip render ends: the live track plays all its clips again.
        if (const auto only = std::exchange (engine.bounceOnlyClip, std::nullopt); only.has_value() && ! aborted)
            if (const auto current = engine.graph.getShared(); current != nullptr)
                for (auto& p : current->trackProcessors)
                    if (p != nullptr && p->getTrack().getId() == only->first)
                        p->setRenderData (engine.buildRenderData (*p));

        if (graph != nullptr && ! live && ! aborted)
        {
            for (auto& p : graph->trackProcessors)
                if (p != nullptr)
                    p->release();
            for (auto& b : graph->busProcessors)
                if (b != nullptr)
                    b->release();
        }

        for (auto& stem : stems)
            if (! aborted)
                for (auto& b : stem->ownBuses)
                    b->release();
        stems.clear();

        // The live processors (and the tracks' instruments, which own processors share)
        // go back to the device's settings: after a live render, or when the device
        // restarted meanwhile.
        trackOutputGraph.reset();
        graph.reset();
        const auto current = engine.graph.getShared();
        if (! aborted && current != nullptr && (live || engine.deviceRestartedDuringBounce.load()))
        {
            for (auto& p : current->trackProcessors)
                if (p != nullptr)
                {
                    // Whatever the render left sounding ends before the device plays on
                    // (hardware instruments get the panic through their next block).
                    p->setOfflineRender (false);
                    if (live)
                        p->sendAllNotesOff();
                    if (deviceRate > 0.0)
                        p->prepare (deviceRate, deviceBlock);
                }
            for (auto& b : current->busProcessors)
                if (b != nullptr && deviceRate > 0.0)
                    b->prepare (deviceRate, deviceBlock);
        }

        if (engine.masterChain != nullptr && deviceRate > 0.0)
            engine.masterChain->prepareToPlay (deviceRate, deviceBlock);

        // The prepared plug-ins start empty, and so do the compensation's lines: filled before
        // the render, they would play audio from then against the latent tracks' silence. No
        // device block runs the graph until the flag below is down.
        if (! aborted && live)
            engine.latencyCompensation.reset();

        engine.offlineRenderActive.store (false);
        engine.bounceHoldsProcessors.store (false);
        active = false;

        // A rebuild asked for meanwhile (a reload that aborted the render included) runs now.
        if (std::exchange (engine.rebuildAfterBounce, false))
            engine.rebuildProcessors();
    }

    /** Message thread, after setUp: one graph per stem that shares the track
        processors (each track plays once per block, for its own stem) and has its own
        instances of the buses its track reaches, through its output, its sends and
        onwards, so no stem hears another's bus tails. False when the stems cannot share
        one pass: a master chain with plug-ins would need a copy per stem.
    */
    bool setUpStems (const std::vector<juce::Uuid>& trackIds)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        if (engine.masterChain != nullptr && engine.masterChain->getNumLoadedPlugins() > 0)
            return false;

        const auto logFailure = [] (const juce::String& name, const juce::String& reason)
        {
            Logger::warning ("Bounce: plug-in " + name + " failed to load (" + reason + ")");
        };

        for (const auto& id : trackIds)
        {
            auto stem = std::make_unique<Stem>();
            stem->trackId = id;
            stem->graph = std::make_shared<GraphSnapshot> (*graph);
            auto& g = *stem->graph;
            const size_t numBuses = juce::jmin (g.busIds.size(), g.busProcessors.size());
            g.busProcessors.assign (g.busProcessors.size(), nullptr);
            g.scratch = GraphScratch::make (g.busIds.size(), g.trackProcessors.size(), bounce_detail::blockSize);

            std::vector<bool> reached (numBuses, false);
            std::vector<size_t> pending;
            const auto reach = [&] (const juce::Uuid& busId)
            {
                const int j = busId.isNull() ? -1 : g.findBusIndex (busId);
                if (j >= 0 && (size_t) j < numBuses && ! reached[(size_t) j])
                {
                    reached[(size_t) j] = true;
                    pending.push_back ((size_t) j);
                }
            };
            for (const auto& p : g.trackProcessors)
                if (p != nullptr && p->getTrack().getId() == id)
                    if (const auto* data = p->getRenderDataRealtime())
                    {
                        reach (data->outputBusId);
                        for (const auto& send : data->sends)
                            if (send.enabled)
                                reach (send.busId);
                    }
            while (! pending.empty())
            {
                const size_t j = pending.back();
                pending.pop_back();
                const int out = j < g.busRouting.outputIndex.size() ? g.busRouting.outputIndex[j] : -1;
                if (out >= 0 && (size_t) out < numBuses)
                    reach (g.busIds[(size_t) out]);
            }

            for (size_t j = 0; j < numBuses; ++j)
                if (reached[j] && graph->busProcessors[j] != nullptr)
                {
                    auto b = std::make_shared<BusProcessor> (graph->busProcessors[j]->getBus(), *engine.pluginManager);
                    b->onPluginLoadFailure = logFailure;
                    b->prepare (rate, bounce_detail::blockSize);
                    g.busProcessors[j] = b;
                    stem->ownBuses.push_back (std::move (b));
                }

            stem->out.setSize (2, bounce_detail::blockSize);
            stem->out.clear();
            stems.push_back (std::move (stem));
        }
        return true;
    }

    /** Caller's thread: renders the first targets.size() stems set up by setUpStems,
        block by block, each into its writer, which converts and writes on a thread of
        its own. The other stems stay silent (their files could not be opened).
    */
    bool renderStems (const std::vector<CheckedAudioFileWriter*>& targets, const std::function<void (double)>& progress, double offset,
                      double scale)
    {
        jassert (targets.size() <= stems.size());
        const size_t active = juce::jmin (targets.size(), stems.size());
        std::vector<std::unique_ptr<bounce_detail::BackgroundWriter>> writers;
        for (auto* t : targets)
            writers.push_back (std::make_unique<bounce_detail::BackgroundWriter> (*t));

        const juce::int64 total = endSample - startSample;
        MixBuffers buffers { &trackWork, &trackOutput, &busWork, &preFaderSend, &silentInput, nullptr };

        if (progress)
            progress (offset);

        bool ok = true;
        for (juce::int64 rendered = 0; ok && rendered < total;)
        {
            if (isCancelled() || roomRunsShort (total - rendered))
            {
                ok = false;
                break;
            }

            const int n = (int) juce::jmin ((juce::int64) bounce_detail::blockSize, total - rendered);
            const TimeMapping mapping { project->getTempoMap().getSnapshotRealtime() };
            const double startBeat = mapping.secondsToBeats ((double) (startSample + rendered) / rate);
            const double endBeat = mapping.secondsToBeats ((double) (startSample + rendered + n) / rate);
            automation.process (startBeat, endBeat, graph->trackProcessors, true, graph->automation.get());
            for (size_t s = 0; ok && s < active; ++s)
            {
                auto& stem = *stems[s];
                juce::AudioBuffer<float> out (stem.out.getArrayOfWritePointers(), 2, n);
                out.clear();
                for (auto& b : stem.graph->scratch->busBuffers)
                    b.clear();

                engine.renderTracks (*stem.graph, BlockSpans::straight (startBeat, endBeat, n), mapping, out, true, buffers, &stem.trackId);
                engine.routeBusesToOutput (*stem.graph, mapping, out, startBeat, true, n, buffers);

                engine.applyMasterGain (out, n);

                for (int c = 0; c < 2; ++c)
                    stem.samplePeak = juce::jmax (stem.samplePeak, out.getMagnitude (c, 0, n));
                if (measureTruePeak)
                    stem.truePeak.push (out.getArrayOfReadPointers(), 2, n);

                if (! writers[s]->write (out.getArrayOfReadPointers(), n))
                    ok = false;
            }

            rendered += n;
            if (ok && progress)
                progress (juce::jlimit (0.0, 1.0, (double) rendered / (double) total * scale + offset));
        }

        if (ok && measureTruePeak)
            for (size_t s = 0; s < active; ++s)
                stems[s]->truePeak.finish();

        // Every writer ends (and its thread is joined) whatever happened.
        for (auto& w : writers)
            ok = w->finish() && ok;
        return ok;
    }

    /** Caller's thread: waits (bounded by the cancel flag) for stretched copies of
        pitch-preserving clips, so they render stretched from their first sample.
    */
    bool waitForStretchedCopies()
    {
        for (int i = 0; i < 1200; ++i)
        {
            if (isCancelled())
                return false;
            if (engine.stretchCache.waitUntilIdle (50))
                return true;
        }
        Logger::warning ("Bounce: stretched copies still building after a minute; those clips render varispeed");
        return true;
    }

    bool isCancelled() const noexcept
    {
        return (cancel != nullptr && cancel->load()) || engine.bounceAbort.load() || engine.bounceCancelRequested.load();
    }

    /** Caller's thread, every block of a pass: every so many blocks, true (and diskShort
        set) when the volume no longer has room for what the pass and those after it
        still write. A disk that fills while the render runs stops it rather than being
        written to its last byte. */
    bool roomRunsShort (juce::int64 framesLeft)
    {
        constexpr int blocksBetweenChecks = 64; // about a second and a half at 48 kHz
        if (diskTarget == juce::File() || ++blocksSinceCheck < blocksBetweenChecks)
            return false;
        blocksSinceCheck = 0;
        const auto free = CheckedAudioFileWriter::bytesFreeFor (diskTarget);
        if (free < 0 || free >= framesLeft * bytesPerFrame + bytesAfterPass)
            return false;
        diskShort = true;
        return true;
    }

    /** What roomRunsShort measures against: the file it watches, the bytes one frame
        of this pass writes (over every file it writes) and what later passes write. */
    void watchRoom (const juce::File& target, juce::int64 frameBytes, juce::int64 afterPass)
    {
        diskTarget = target;
        bytesPerFrame = frameBytes;
        bytesAfterPass = afterPass;
        blocksSinceCheck = 0;
    }

    juce::File diskTarget;
    juce::int64 bytesPerFrame = 0, bytesAfterPass = 0;
    int blocksSinceCheck = 0;
    bool diskShort = false;

    /** Caller's thread: renders the range into the writer (or only measures); the
        writing runs on a thread of its own beside the render. With a tail, the render
        goes on past the range's end while the output still sounds (a release, an echo),
        and ends once it has been silent for a second or the tail's length is reached;
        the silence at its end is not written.
    */
    bool render (CheckedAudioFileWriter* target, const std::function<void (double)>& progress, double offset, double scale,
                 const std::function<void (const float* const*, int)>& onBlock = {})
    {
        std::optional<bounce_detail::BackgroundWriter> background;
        if (target != nullptr)
            background.emplace (*target);
        auto* writer = background.has_value() ? &*background : nullptr;

        const juce::int64 total = endSample - startSample;
        const juce::Uuid* only = onlyTrack.isNull() ? nullptr : &onlyTrack;
        MixBuffers buffers { &trackWork, &trackOutput, &busWork, &preFaderSend, &silentInput, nullptr };
        writtenSamples = 0;

        // One block of the mix at a position, with the master gain applied.
        const auto renderBlock = [&] (juce::int64 position, int n)
        {
            const TimeMapping mapping { project->getTempoMap().getSnapshotRealtime() };
            const double startBeat = mapping.secondsToBeats ((double) position / rate);
            const double endBeat = mapping.secondsToBeats ((double) (position + n) / rate);

            juce::AudioBuffer<float> out (master.getArrayOfWritePointers(), 2, n);
            out.clear();
            for (auto& b : graph->scratch->busBuffers)
                b.clear();

            automation.process (startBeat, endBeat, graph->trackProcessors, true, graph->automation.get());
            if (trackOutputGraph != nullptr)
            {
                engine.renderTracks (*trackOutputGraph, BlockSpans::straight (startBeat, endBeat, n), mapping, out, true, buffers, only);
                return out;
            }
            engine.renderTracks (*graph, BlockSpans::straight (startBeat, endBeat, n), mapping, out, true, buffers, only);
            engine.routeBusesToOutput (*graph, mapping, out, startBeat, true, n, buffers);
            engine.processMasterChain (out, masterMidi, mapping, startBeat, true, n);

            engine.applyMasterGain (out, n);
            return out;
        };

        // Measures and writes n ≤ blockSize samples.
        const auto emit = [&] (const float* const* channels, int n)
        {
            for (int c = 0; c < 2; ++c)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c], n);
                samplePeak = juce::jmax (samplePeak, range.getEnd(), -range.getStart());
            }
            if (measureTruePeak)
                truePeak.push (channels, 2, n);

            if (writer != nullptr && ! writer->write (channels, n))
                return false;
            if (onBlock)
                onBlock (channels, n);
            writtenSamples += n;
            return true;
        };

        if (progress)
            progress (offset);

        for (juce::int64 rendered = 0; rendered < total;)
        {
            if (isCancelled() || roomRunsShort (total - rendered + tailSamples))
                return false;

            const int n = (int) juce::jmin ((juce::int64) bounce_detail::blockSize, total - rendered);
            const auto out = renderBlock (startSample + rendered, n);
            if (! emit (out.getArrayOfReadPointers(), n))
                return false;

            rendered += n;
            if (progress)
                progress (juce::jlimit (0.0, 1.0, (double) rendered / (double) total * scale + offset));
        }

        if (tailSamples > 0)
        {
            // Silent blocks wait here: written when sound follows, dropped at the end.
            constexpr float audible = 1.0e-5f; // -100 dBFS
            const auto holdSamples = (juce::int64) rate;
            juce::AudioBuffer<float> held (2, 0);
            int heldSamples = 0;

            for (juce::int64 tail = 0; tail < tailSamples;)
            {
                if (isCancelled() || roomRunsShort (tailSamples - tail))
                    return false;

                const int n = (int) juce::jmin ((juce::int64) bounce_detail::blockSize, tailSamples - tail);
                const auto out = renderBlock (endSample + tail, n);
                tail += n;

                if (out.getMagnitude (0, n) <= audible)
                {
                    held.setSize (2, heldSamples + n, true, false, true);
                    for (int c = 0; c < 2; ++c)
                        held.copyFrom (c, heldSamples, out, c, 0, n);
                    heldSamples += n;
                    if (heldSamples >= holdSamples)
                        break;
                    continue;
                }

                for (int from = 0; from < heldSamples; from += bounce_detail::blockSize)
                {
                    const int m = juce::jmin (bounce_detail::blockSize, heldSamples - from);
                    const float* part[] = { held.getReadPointer (0, from), held.getReadPointer (1, from) };
                    if (! emit (part, m))
                        return false;
                }
                heldSamples = 0;
                if (! emit (out.getArrayOfReadPointers(), n))
                    return false;
            }
        }

        if (measureTruePeak)
            truePeak.finish();
        return writer == nullptr || writer->finish();
    }

    AudioEngine& engine;
    std::atomic<bool>* cancel;
    model::Project* project = nullptr;
    double rate = 48000.0;
    juce::int64 startSample = 0, endSample = 0;
    juce::int64 tailSamples = 0;    // how far past the range's end a sounding tail may run
    juce::int64 writtenSamples = 0; // what the last render wrote: the range, plus the tail it kept
    juce::Uuid onlyTrack = juce::Uuid::null();
    bool live = false, active = false, hasTracks = false;
    bool measureTruePeak = false; // only a normalised render needs it
    std::shared_ptr<GraphSnapshot> graph;
    std::shared_ptr<GraphSnapshot> trackOutputGraph; // a render of the track's own output: graph without its buses
    LatencyCompensationManager latency;
    AutomationPlayback automation;
    juce::AudioBuffer<float> trackWork, trackOutput, busWork, preFaderSend, silentInput, master;
    juce::MidiBuffer masterMidi;
    float samplePeak = 0.0f;
    bounce_detail::TruePeakScanner truePeak;

    /** A stem of a one-pass stems render: its track, its graph and what it measured. */
    struct Stem
    {
        juce::Uuid trackId;
        std::shared_ptr<GraphSnapshot> graph;
        std::vector<std::shared_ptr<BusProcessor>> ownBuses;
        juce::AudioBuffer<float> out;
        float samplePeak = 0.0f;
        bounce_detail::TruePeakScanner truePeak;
    };
    std::vector<std::unique_ptr<Stem>> stems;
};

juce::Array<juce::File> AudioEngine::getSilentFilesOfLastBounce() const
{
    const juce::ScopedLock sl (silentBounceFilesLock);
    return silentBounceFiles;
}

void AudioEngine::noteSilentBounceFiles (const juce::Array<juce::File>& files)
{
    const juce::ScopedLock sl (silentBounceFilesLock);
    silentBounceFiles = files;
}

bool AudioEngine::bounceToFile (const juce::File& file, const std::optional<model::TimeRange>& range, double rate, int bitDepth,
                                const juce::String& format, std::function<void (double)> progress, std::atomic<bool>* cancel,
                                bool normalize, const std::optional<juce::Uuid>& trackId,
                                const std::optional<juce::Uuid>& onlyClipId,
                                std::function<void (const float* const*, int)> onBlock, double tailSeconds)
{
    return bounceToTarget (file, false, range, rate, bitDepth, format, std::move (progress), cancel, normalize, trackId, onlyClipId,
                           std::move (onBlock), tailSeconds, false);
}

bool AudioEngine::renderTrackOutputToFile (const juce::File& file, const std::optional<model::TimeRange>& range, double rate,
                                           int bitDepth, const juce::String& format, std::function<void (double)> progress,
                                           std::atomic<bool>* cancel, const juce::Uuid& trackId,
                                           const std::optional<juce::Uuid>& onlyClipId,
                                           std::function<void (const float* const*, int)> onBlock, double tailSeconds)
{
    return bounceToTarget (file, false, range, rate, bitDepth, format, std::move (progress), cancel, false, trackId, onlyClipId,
                           std::move (onBlock), tailSeconds, true);
}

bool AudioEngine::bounceToFile (UserFileWriter::Grant& grant, const juce::File& file, const std::optional<model::TimeRange>& range,
                                double rate, int bitDepth, const juce::String& format, std::function<void (double)> progress,
                                std::atomic<bool>* cancel, bool normalize, const std::optional<juce::Uuid>& trackId,
                                const std::optional<juce::Uuid>& onlyClipId,
                                std::function<void (const float* const*, int)> onBlock, double tailSeconds)
{
    const auto target = grant.fileFor (file);
    if (target == juce::File())
    {
        noteSilentBounceFiles ({});
        bounce_detail::fail ("\"" + file.getFullPathName() + "\" was not let be written: " + grant.getReason());
        return false;
    }
    if (! bounceToTarget (target, true, range, rate, bitDepth, format, std::move (progress), cancel, normalize, trackId, onlyClipId,
                          std::move (onBlock), tailSeconds, false))
        return false;
    grant.noteWritten (target);
    return true;
}

juce::int64 AudioEngine::getBounceLengthSamples (const std::optional<model::TimeRange>& range, double rate) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (project == nullptr || ! (rate > 0.0))
        return 0;
    double startBeat = 0.0, endBeat = juce::jmax (0.0, project->getProjectLengthInBeats());
    if (range.has_value())
    {
        startBeat = range->startBeat;
        endBeat = range->endBeat;
    }
    if (! (startBeat < endBeat))
    {
        const double tempo = project->getTempoMap().getTempoAtBeat (0.0);
        endBeat = startBeat + juce::jmax ((tempo > 0.0 ? tempo : 120.0) / 60.0, 1.0);
    }
    return juce::jmax ((juce::int64) 0, project->getTempoMap().beatsToSamples (endBeat, rate)
                                             - project->getTempoMap().beatsToSamples (juce::jmax (startBeat, 0.0), rate));
}

juce::int64 AudioEngine::exportPeakBytes (juce::int64 frames, int bitDepth, bool normalize, int stems, bool withMix,
                                          const juce::String& format)
{
    const auto file = CheckedAudioFileWriter::estimatedBytes (frames, 2, bitDepth, format);
    const auto staging = normalize ? CheckedAudioFileWriter::estimatedBytes (frames, 2, 32) : (juce::int64) 0;
    const auto n = (juce::int64) juce::jmax (0, stems);
    // The stems' pass holds every stem and its staging copy at its end; the mix comes after,
    // beside the finished stems, with its own staging copy.
    const auto stemsPass = n * (file + staging);
    const auto mixPass = withMix ? n * file + file + staging : (juce::int64) 0;
    return juce::jmax (stemsPass, mixPass);
}

bool AudioEngine::bounceToTarget (const juce::File& file, bool exactName, const std::optional<model::TimeRange>& range, double rate,
                                  int bitDepth, const juce::String& format, std::function<void (double)> progress,
                                  std::atomic<bool>* cancel, bool normalize, const std::optional<juce::Uuid>& trackId,
                                  const std::optional<juce::Uuid>& onlyClipId, std::function<void (const float* const*, int)> onBlock,
                                  double tailSeconds, bool trackOutputOnly)
{
    using namespace bounce_detail;
    noteSilentBounceFiles ({});
    lastError.clear();

    const auto normalisedFormat = CheckedAudioFileWriter::normaliseFormat (format);
    if (normalisedFormat.isEmpty() || ! isSupportedRate (rate) || ! isSupportedDepth (bitDepth))
        return false;
    if (range.has_value() && ! (std::isfinite (range->startBeat) && std::isfinite (range->endBeat)))
        return false;
    if (file == juce::File())
        return false;

    // One bounce at a time: the engine's processors serve one render.
    if (bounceActive.exchange (true))
    {
        lastError = "Another export is running; try again when it has finished.";
        return false;
    }
    const juce::ScopeGuard releaseFlag { [this] { bounceActive.store (false); } };
    bounceCancelRequested.store (false);

    // Something other than a file under the target's name is never replaced: refused before any render.
    const auto target = exactName ? file : CheckedAudioFileWriter::withFormatExtension (file, normalisedFormat);
    if (const auto usable = CheckedAudioFileWriter::checkTarget (target); usable.failed())
    {
        fail (usable.getErrorMessage());
        return false;
    }

    Bounce bounce (*this, cancel);
    const Bounce::Request request { file, range, rate, trackId, onlyClipId,
                                    std::isfinite (tailSeconds) ? juce::jlimit (0.0, 60.0, tailSeconds) : 0.0, trackOutputOnly };
    bool ready = false, songGone = false;
    if (! runOnWholeSong (*this, alive, [&] { ready = bounce.setUp (request); }, cancel, songGone))
    {
        if (songGone)
            fail (songGoneText);
        return false;
    }

    const juce::ScopeGuard cleanUp { [&bounce] { (void) runOnMessageThread ([&bounce] { bounce.tearDown(); }, nullptr); } };
    if (! ready)
    {
        if (recordingManager.isRecording() || (transport != nullptr && (transport->isRecording() || transport->isCountInActive())))
            fail ("A recording is running; the export can start once it has stopped.");
        return false;
    }

    // The whole file (and the staging copy of a normalised render beside it) must fit on
    // the disk before anything is written.
    const auto frames = bounce.endSample - bounce.startSample + bounce.tailSamples;
    const auto finalBytes = CheckedAudioFileWriter::estimatedBytes (frames, 2, bitDepth, normalisedFormat);
    const auto stagingBytes = normalize ? CheckedAudioFileWriter::estimatedBytes (frames, 2, 32) : (juce::int64) 0;
    if (const auto missing = roomMissing (target, finalBytes, stagingBytes); missing.isNotEmpty())
    {
        fail (missing);
        return false;
    }

    // Inside one read scope for the whole render: nothing retired meanwhile (a
    // project reload aborts the render) is freed while it may still be read.
    auto reader = EpochReclaimer::getShared().registerReader();
    if (! reader.isValid())
    {
        Logger::warning ("Bounce: no free reader slot");
        return false;
    }

    CheckedAudioFileWriter writer;
    bool ok = false;
    {
        // As in the device callback: denormals flush to zero, whichever thread renders.
        const juce::ScopedNoDenormals noDenormals;
        const ScopedOfflineRenderThread offline; // plug-in and instrument locks are waited for, no block skipped
        const EpochReclaimer::ScopedRead read (reader);
        if (bounce.isCancelled() || ! bounce.waitForStretchedCopies())
            return false;

        if (! normalize)
        {
            bounce.watchRoom (target, 2 * (bitDepth / 8), 0);
            ok = writer.open (target, normalisedFormat, rate, 2, bitDepth, true).wasOk()
                 && bounce.render (&writer, progress, 0.0, 1.0, onBlock);
        }
        else
        {
            // The render goes once into a 32-bit float file beside the target while its
            // true peak is measured; the file written is that same render, scaled.
            const auto staging = stagingFileFor (target);
            const juce::ScopeGuard dropStaging { [staging] { (void) staging.deleteFile(); } };

            CheckedAudioFileWriter stage;
            bounce.measureTruePeak = true;
            bounce.watchRoom (target, 2 * 4, finalBytes);
            ok = stage.open (staging, "WAV", rate, 2, 32).wasOk() && bounce.render (&stage, progress, 0.0, 0.5)
                 && stage.commit().wasOk();

            juce::int64 copiedFrames = 0;
            bounce.watchRoom (target, 2 * (bitDepth / 8), 0);
            ok = ok && writer.open (target, normalisedFormat, rate, 2, bitDepth, true).wasOk()
                 && writeScaledCopy (staging, bounce.writtenSamples, writer, normalisingGain (bounce.truePeak.getPeak()),
                                     [&bounce, &copiedFrames]
                                     { return bounce.isCancelled() || bounce.roomRunsShort (bounce.writtenSamples - copiedFrames); },
                                     [&progress, &copiedFrames] (juce::int64 done, juce::int64 total)
                                     {
                                         copiedFrames = done;
                                         if (progress)
                                             progress (juce::jlimit (0.0, 1.0, 0.5 + 0.5 * (double) done / (double) total));
                                     });
        }
    }

    if (! ok)
    {
        writer.abandon();
        if (bounce.diskShort)
            fail ("The disk ran short of room while writing \"" + target.getFullPathName()
                  + "\": the export stopped and its part file was removed.");
        else if (bounce.isCancelled())
            fail ("The export was cancelled; its part file was removed and \"" + target.getFileName() + "\" was not written.");
        else
            fail ("Writing \"" + target.getFullPathName() + "\" failed (the disk may be full or the folder not writable); "
                  "the export stopped and its part file was removed.");
        return false;
    }

    if (const auto committed = writer.commit(); committed.failed())
    {
        fail (committed.getErrorMessage());
        return false;
    }

    if (progress)
        progress (1.0);

    if (! bounce.hasTracks || bounce.samplePeak <= 1.0e-6f)
    {
        Logger::info ("Bounce complete: output is silence (empty range/content).");
        noteSilentBounceFiles ({ writer.getTarget() });
    }

    return true;
}
} // namespace kavrodaw

namespace kavrodaw
{
int AudioEngine::bounceStemsToFiles (const std::vector<StemTarget>& stems, const std::optional<model::TimeRange>& range, double rate,
                                     int bitDepth, const juce::String& format, std::function<void (double)> progress,
                                     std::atomic<bool>* cancel, bool normalize)
{
    return bounceStemsToTargets (stems, false, range, rate, bitDepth, format, std::move (progress), cancel, normalize);
}

int AudioEngine::bounceStemsToFiles (UserFileWriter::Grant& grant, const std::vector<StemTarget>& stems,
                                     const std::optional<model::TimeRange>& range, double rate, int bitDepth, const juce::String& format,
                                     std::function<void (double)> progress, std::atomic<bool>* cancel, bool normalize)
{
    std::vector<StemTarget> targets;
    for (const auto& stem : stems)
    {
        const auto target = grant.fileFor (stem.file);
        if (target == juce::File())
        {
            noteSilentBounceFiles ({});
            bounce_detail::fail ("\"" + stem.file.getFullPathName() + "\" was not let be written: " + grant.getReason());
            return 0;
        }
        targets.push_back ({ stem.trackId, target });
    }
    const int written = bounceStemsToTargets (targets, true, range, rate, bitDepth, format, std::move (progress), cancel, normalize);
    for (int i = 0; i < written; ++i)
        grant.noteWritten (targets[(size_t) i].file);
    return written;
}

int AudioEngine::bounceStemsToTargets (const std::vector<StemTarget>& stems, bool exactNames, const std::optional<model::TimeRange>& range,
                                       double rate, int bitDepth, const juce::String& format, std::function<void (double)> progress,
                                       std::atomic<bool>* cancel, bool normalize)
{
    using namespace bounce_detail;
    noteSilentBounceFiles ({});
    lastError.clear();

    if (stems.empty())
        return 0;

    const auto normalisedFormat = CheckedAudioFileWriter::normaliseFormat (format);
    if (normalisedFormat.isEmpty() || ! isSupportedRate (rate) || ! isSupportedDepth (bitDepth))
        return 0;
    if (range.has_value() && ! (std::isfinite (range->startBeat) && std::isfinite (range->endBeat)))
        return 0;

    // Only the stems before the first one without a file can be written.
    size_t count = 0;
    while (count < stems.size() && stems[count].file != juce::File())
        ++count;
    if (count == 0)
        return 0;

    if (bounceActive.exchange (true))
    {
        lastError = "Another export is running; try again when it has finished.";
        return 0;
    }
    const juce::ScopeGuard releaseFlag { [this] { bounceActive.store (false); } };
    bounceCancelRequested.store (false);

    // A stem whose name something other than a file holds stops the pass before it
    // starts: no stem is written, so that the bounce leaves everything as it was.
    for (size_t i = 0; i < count; ++i)
        if (const auto usable = CheckedAudioFileWriter::checkTarget (exactNames ? stems[i].file
                                                                                : CheckedAudioFileWriter::withFormatExtension (stems[i].file, normalisedFormat));
            usable.failed())
        {
            fail (usable.getErrorMessage());
            return 0;
        }

    std::vector<juce::Uuid> ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back (stems[i].trackId);

    Bounce bounce (*this, cancel);
    const Bounce::Request request { stems.front().file, range, rate, std::nullopt, std::nullopt };
    enum class SetUp { failed, alone, ready };
    SetUp setUp = SetUp::failed;
    bool songGone = false;
    if (! runOnWholeSong (*this, alive, [&]
        {
            if (bounce.setUp (request))
                setUp = bounce.setUpStems (ids) ? SetUp::ready : SetUp::alone;
        }, cancel, songGone))
    {
        if (songGone)
            fail (songGoneText);
        return 0;
    }

    const juce::ScopeGuard cleanUp { [&bounce] { (void) runOnMessageThread ([&bounce] { bounce.tearDown(); }, nullptr); } };
    if (setUp == SetUp::alone)
        return -1;
    if (setUp != SetUp::ready)
        return 0;

    // Every stem (and its staging copy when normalised) must fit on the disk before any is written.
    const auto frames = bounce.endSample - bounce.startSample;
    const auto stemBytes = CheckedAudioFileWriter::estimatedBytes (frames, 2, bitDepth, normalisedFormat);
    const auto stagingBytes = normalize ? CheckedAudioFileWriter::estimatedBytes (frames, 2, 32) : (juce::int64) 0;
    const auto firstTarget = exactNames ? stems.front().file : CheckedAudioFileWriter::withFormatExtension (stems.front().file, normalisedFormat);
    if (const auto missing = roomMissing (firstTarget, stemBytes * (juce::int64) count, stagingBytes * (juce::int64) count);
        missing.isNotEmpty())
    {
        fail (missing);
        return 0;
    }

    auto reader = EpochReclaimer::getShared().registerReader();
    if (! reader.isValid())
    {
        Logger::warning ("Bounce: no free reader slot");
        return 0;
    }

    // The targets open in order; a stem whose file cannot be opened ends the list there.
    std::vector<CheckedAudioFileWriter> writers (count);
    std::vector<juce::File> targets;
    for (size_t i = 0; i < count; ++i)
        targets.push_back (exactNames ? stems[i].file : CheckedAudioFileWriter::withFormatExtension (stems[i].file, normalisedFormat));

    const auto openTargets = [&] (size_t limit)
    {
        size_t opened = 0;
        while (opened < limit && writers[opened].open (targets[opened], normalisedFormat, rate, 2, bitDepth, true).wasOk())
            ++opened;
        return opened;
    };

    size_t rendered = 0; // stems whose whole render reached their writers
    {
        const juce::ScopedNoDenormals noDenormals;
        const ScopedOfflineRenderThread offline; // plug-in and instrument locks are waited for, no block skipped
        const EpochReclaimer::ScopedRead read (reader);
        if (bounce.isCancelled() || ! bounce.waitForStretchedCopies())
            return 0;

        if (! normalize)
        {
            bounce.watchRoom (firstTarget, 2 * (bitDepth / 8) * (juce::int64) count, 0);
            const size_t opened = openTargets (count);
            std::vector<CheckedAudioFileWriter*> into;
            for (size_t i = 0; i < opened; ++i)
                into.push_back (&writers[i]);
            if (opened > 0 && bounce.renderStems (into, progress, 0.0, 1.0))
                rendered = opened;
        }
        else
        {
            // Each stem goes once into a 32-bit float file beside its target while its
            // true peak is measured; its file is then that render scaled by its own gain.
            std::vector<juce::File> staging;
            for (const auto& t : targets)
                staging.push_back (stagingFileFor (t));
            const juce::ScopeGuard dropStaging { [&staging]
            {
                for (const auto& f : staging)
                    (void) f.deleteFile();
            } };

            std::vector<CheckedAudioFileWriter> stages (count);
            std::vector<CheckedAudioFileWriter*> into;
            size_t staged = 0;
            while (staged < count && stages[staged].open (staging[staged], "WAV", rate, 2, 32).wasOk())
                into.push_back (&stages[staged++]);
            bounce.measureTruePeak = true;
            bounce.watchRoom (firstTarget, 2 * 4 * (juce::int64) staged, stemBytes * (juce::int64) staged);

            std::vector<char> stagedOk (staged, 0);
            if (staged > 0 && bounce.renderStems (into, progress, 0.0, 0.5))
                forEachInParallel (staged, [&] (size_t i) { stagedOk[i] = stages[i].commit().wasOk() ? 1 : 0; });

            size_t ready = 0;
            while (ready < staged && stagedOk[ready] != 0)
                ++ready;
            const size_t opened = ready > 0 ? openTargets (ready) : 0;

            // The scaled copies run side by side; this thread reports their progress
            // (which also passes a stop request on to the cancel flag).
            const juce::int64 length = bounce.endSample - bounce.startSample;
            std::atomic<juce::int64> copied { 0 };
            std::atomic<size_t> running { opened };
            std::vector<char> copiedOk (opened, 0);
            std::vector<std::thread> copies;
            for (size_t i = 0; i < opened; ++i)
                copies.emplace_back ([&, i]
                {
                    juce::int64 last = 0;
                    copiedOk[i] = writeScaledCopy (staging[i], length, writers[i], normalisingGain (bounce.stems[i]->truePeak.getPeak()),
                                                   [&bounce] { return bounce.isCancelled(); },
                                                   [&copied, &last] (juce::int64 done, juce::int64)
                                                   {
                                                       copied += done - last;
                                                       last = done;
                                                   })
                                      ? 1 : 0;
                    (void) staging[i].deleteFile(); // its room is given back as soon as it has been read
                    --running;
                });
            const double all = (double) length * (double) juce::jmax ((size_t) 1, opened);
            while (running.load() > 0)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
                if (progress)
                    progress (juce::jlimit (0.0, 1.0, 0.5 + 0.5 * (double) copied.load() / all));
            }
            for (auto& t : copies)
                t.join();

            while (rendered < opened && copiedOk[rendered] != 0)
                ++rendered;
        }
    }

    // The files reach the disk side by side, then take their names in order up to the
    // first that failed; it and every later one are dropped.
    std::vector<char> synced (rendered, 0);
    forEachInParallel (rendered, [&] (size_t i) { synced[i] = writers[i].sync().wasOk() ? 1 : 0; });

    size_t written = 0;
    for (; written < rendered && synced[written] != 0; ++written)
        if (const auto committed = writers[written].commit(); committed.failed())
        {
            Logger::warning ("Bounce: " + committed.getErrorMessage());
            break;
        }
    for (auto& w : writers)
        w.abandon(); // the ones not committed (a committed writer has nothing left to drop)

    if (written == count && written == stems.size() && progress)
        progress (1.0);
    if (written < count)
    {
        if (bounce.diskShort)
            fail ("The disk ran short of room while writing the stems: the export stopped and the part files were removed.");
        else if (bounce.isCancelled())
            fail ("The export was cancelled; the part files were removed.");
    }

    juce::Array<juce::File> silent;
    for (size_t i = 0; i < written; ++i)
        if (bounce.stems[i]->samplePeak <= 1.0e-6f)
        {
            Logger::info ("Bounce complete: output is silence (empty range/content).");
            silent.add (writers[i].getTarget());
        }
    noteSilentBounceFiles (silent);

    return (int) written;
}
} // namespace kavrodaw

namespace kavrodaw
{
void AudioEngine::cancelBounce() noexcept
{
    if (bounceActive.load())
        bounceCancelRequested.store (true);
}

juce::String AudioEngine::getLastBounceError()
{
    return bounce_detail::lastError;
}
} // namespace kavrodaw
