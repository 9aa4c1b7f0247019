// The engine while it plays and everything about the project changes under it:
// a fake device calls the engine from a thread of its own at the block rate while
// the message thread, driven by a fixed seed, edits the mixer, the structure, the
// plug-ins, tempo and automation, and opens and creates projects. Meant to be run
// under ThreadSanitizer and AddressSanitizer as well as in the ordinary build.

#include "engine/support/EngineFixture.h"
#include "engine/support/ThreadedFakeDevice.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/transport/TransportController.h"
#include "model/Bus.h"
#include "model/ProjectNotify.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

namespace kavrodaw::test
{
namespace
{
    /** Seconds of editing; KAVRO_STRESS_SECONDS overrides (e.g. for a longer local run). */
    double stressSeconds()
    {
        if (const char* text = std::getenv ("KAVRO_STRESS_SECONDS"))
            return juce::jlimit (0.5, 600.0, juce::String (text).getDoubleValue());
        return 4.0;
    }

    /** The message thread's side: one random edit at a time. */
    class Editor
    {
    public:
        Editor (EngineFixture& fixture, std::uint32_t seed) : f (fixture), random (seed)
        {
            sine = f.writeSine ("sine", 220.0, 2.0, 0.25f, 2);
            saw = f.writeSine ("low", 55.0, 1.0, 0.25f, 1);
            saved = f.appData.getRoot().getChildFile ("stress.kdaw");
        }

        void edit()
        {
            ++edits;
            switch (pick (20))
            {
                case 0:  withTrack ([&] (model::Track& t) { t.setVolumeDb (uniform (-40.0f, 6.0f)); }); break;
                case 1:  withTrack ([&] (model::Track& t) { t.setPan (uniform (-1.0f, 1.0f)); }); break;
                case 2:  withTrack ([&] (model::Track& t) { t.setMuted (pick (4) == 0); }); break;
                case 3:  withTrack ([&] (model::Track& t) { t.setSoloed (pick (16) == 0); }); break;
                case 4:  withTrack ([&] (model::Track& t)
                         {
                             t.setFilterHPCutoff (pick (2) == 0 ? 20.0f : uniform (20.0f, 2000.0f));
                             t.setFilterLPCutoff (pick (2) == 0 ? 20000.0f : uniform (200.0f, 20000.0f));
                         }); break;
                case 5:  withBus ([&] (model::Bus& b)
                         {
                             b.setVolumeDb (uniform (-30.0f, 6.0f));
                             b.setPan (uniform (-1.0f, 1.0f));
                             b.setMuted (pick (5) == 0);
                             b.setSoloed (pick (6) == 0);
                         }); break;
                case 6:  addTrack(); break;
                case 7:  removeTrack(); break;
                case 8:  addOrRemoveBus(); break;
                case 9:  addOrRemoveClip(); break;
                case 10: addOrRemoveSend(); break;
                case 11: addOrRemovePlugin(); break;
                case 12: editTempo(); break;
                case 13: editAutomation(); break;
                case 14: sendMidi(); break;
                case 15: moveTransport(); break;
                case 16: withMaster(); break;
                case 17: replaceProject(); break;
                case 18: record(); break;
                case 19: startBounce(); break;
                default: break;
            }
        }

        int edits = 0, replacements = 0;
        std::atomic<int> bouncesWritten { 0 };
        int bounces = 0, recordings = 0;

        void finishBounce()
        {
            if (! worker.joinable())
                return;
            (void) pumpUntil ([this] { return workerDone.load(); }, 60000);
            worker.join();
        }

    private:
        int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (random); }
        float uniform (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (random); }

        template <typename Fn>
        void withTrack (Fn&& fn)
        {
            if (const int n = f.project.getNumTracks(); n > 0)
                if (auto* t = f.project.getTrackByIndex (pick (n)))
                    fn (*t);
        }

        template <typename Fn>
        void withBus (Fn&& fn)
        {
            if (const int n = f.project.getNumBuses(); n > 0)
                if (auto* b = f.project.getBusByIndex (pick (n)))
                    fn (*b);
        }

        void changed() { model::markDirtyAndNotify (f.project); }

        /** The master bus's fader, pan and mute, which the master gain stage follows. */
        void withMaster()
        {
            auto* master = f.project.getMasterBus();
            master->setVolumeDb (uniform (-20.0f, 3.0f));
            master->setPan (uniform (-1.0f, 1.0f));
            master->setMuted (pick (8) == 0);
            changed();
        }

        void addTrack()
        {
            if (f.project.getNumTracks() >= 8)
                return;

            if (pick (3) == 0)
            {
                auto& t = f.addTrack (model::TrackType::instrument, "Synth");
                t.setInstrumentPlugin (EngineFixture::pluginStateFor ("thru-synth"));
                t.setMidiInputChannel (0);
            }
            else
            {
                auto& t = f.addTrack (model::TrackType::audio, "Audio");
                f.addAudioClip (t, pick (2) == 0 ? sine : saw, uniform (0.0f, 2.0f), uniform (12.0f, 32.0f), uniform (-12.0f, 0.0f));
                changed();
            }
        }

        void removeTrack()
        {
            if (const int n = f.project.getNumTracks(); n > 1)
                f.project.removeTrack (pick (n));
        }

        void addOrRemoveBus()
        {
            if (f.project.getNumBuses() < 3 || pick (2) == 0)
            {
                auto& b = f.addBus ("Bus");
                if (pick (2) == 0)
                    f.addBusInsert (b, "gain:0.5");
                f.project.notifyStructureChanged();
            }
            else if (auto* b = f.project.getBusByIndex (pick (f.project.getNumBuses())))
            {
                f.project.removeBus (b->getId());
            }
        }

        void addOrRemoveClip()
        {
            withTrack ([&] (model::Track& t)
            {
                if (! t.isAudioTrack())
                    return;
                if (t.getNumClips() > 0 && pick (2) == 0)
                    t.removeClip (t.getClip (pick (t.getNumClips()))->getId());
                else
                    f.addAudioClip (t, pick (2) == 0 ? sine : saw, uniform (0.0f, 8.0f), uniform (9.0f, 20.0f));
                changed();
            });
        }

        void addOrRemoveSend()
        {
            withTrack ([&] (model::Track& t)
            {
                auto& routing = t.getRouting();
                if (routing.getNumSends() > 0 && pick (2) == 0)
                {
                    routing.removeSend (0);
                }
                else if (f.project.getNumBuses() > 0)
                {
                    const auto* b = f.project.getBusByIndex (pick (f.project.getNumBuses()));
                    model::SendConfig send;
                    send.destinationBusId = b->getId();
                    send.setGainDb (uniform (-20.0f, 0.0f));
                    send.preFader = pick (2) == 0;
                    routing.addSend (send);
                    if (pick (3) == 0)
                        routing.setOutputBusId (b->getId());
                }
                changed();
            });
        }

        void addOrRemovePlugin()
        {
            withTrack ([&] (model::Track& t)
            {
                if (t.getNumPlugins() > 0 && pick (2) == 0)
                    t.removePlugin (t.getNumPlugins() - 1);
                else if (t.getNumPlugins() < 4)
                    f.addInsert (t, pick (2) == 0 ? "gain:0.5" : "delay:64");

                // What the mixer does after an insert edit: the track's processor follows the model.
                for (const auto& p : f.engine.getProcessors())
                    if (&p->getTrack() == &t)
                        p->syncPluginsFromModel();
                changed();
            });
        }

        void editTempo()
        {
            auto& tempo = f.project.getTempoMap();
            switch (pick (3))
            {
                case 0:  tempo.setTempo (uniform (60.0f, 200.0f)); break;
                case 1:  tempo.setTimeSignature (pick (2) == 0 ? 3 : 4, 4); break;
                default: tempo.addTempoChange ({ (double) pick (16), (double) uniform (70.0f, 180.0f), pick (2) == 0 ? 3 : 4, 4 }); break;
            }
            changed();
        }

        void editAutomation()
        {
            withTrack ([&] (model::Track& t)
            {
                model::AutomationTarget target;
                target.trackOrBusId = t.getId();
                target.targetType = pick (2) == 0 ? model::AutomationTargetType::volume : model::AutomationTargetType::pan;
                target.minValue = target.targetType == model::AutomationTargetType::volume ? -40.0f : -1.0f;
                target.maxValue = target.targetType == model::AutomationTargetType::volume ? 6.0f : 1.0f;
                auto* lane = t.getOrCreateLane (target);
                if (lane->getPointCount() > 6)
                    lane->clearAll();
                lane->addPoint ((double) uniform (0.0f, 16.0f), uniform (0.0f, 1.0f));
                changed();
            });
        }

        void sendMidi()
        {
            const int n = f.project.getNumTracks();
            if (n == 0)
                return;
            const int note = 48 + pick (24);
            f.engine.sendMidiToTrack (pick (n), pick (2) == 0 ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 90)
                                                                : juce::MidiMessage::noteOff (1, note));
        }

        void moveTransport()
        {
            auto* transport = f.engine.getTransportController();
            switch (pick (4))
            {
                case 0:  transport->setPosition ((double) uniform (0.0f, 12.0f)); break;
                case 1:  transport->stop(); transport->play(); break;
                default: transport->pollMessageThread(); break;
            }
        }

        void replaceProject()
        {
            if (pick (8) != 0)
                return; // rarer than the other edits

            ++replacements;
            switch (pick (3))
            {
                case 0:  (void) f.project.save (saved); break;
                case 1:  if (saved.existsAsFile()) (void) f.project.load (saved); break;
                default: f.project.createNewEmpty ("Stress " + juce::String (replacements)); break;
            }
            f.engine.getTransportController()->play();
        }

        void record()
        {
            auto* transport = f.engine.getTransportController();
            switch (pick (4))
            {
                case 0:
                    withTrack ([&] (model::Track& t) { t.setArmed (! t.isArmed()); });
                    break;
                case 1:
                    ++recordings;
                    transport->record();
                    break;
                case 2:
                    f.engine.cancelRecording();
                    break;
                default:
                    if (transport->isRecording())
                    {
                        transport->stop();
                        transport->play();
                    }
                    break;
            }
        }

        /** A bounce on a worker thread of its own while the edits go on; the message
            thread keeps pumping, so its set-up and clean-up can run. */
        void startBounce()
        {
            if (pick (4) != 0 || (worker.joinable() && ! workerDone.load()))
                return;
            finishBounce();

            ++bounces;
            workerDone = false;
            cancel = false;
            const bool normalise = pick (2) == 0;
            const double rate = pick (2) == 0 ? 48000.0 : 96000.0;
            const auto file = f.appData.getRoot().getChildFile ("bounce-" + juce::String (bounces));
            worker = std::thread ([this, file, rate, normalise]
            {
                if (f.engine.bounceToFile (file, model::TimeRange { 0.0, 0, 2.0, 0 }, rate, 24, "WAV", {}, &cancel, normalise))
                    ++bouncesWritten;
                workerDone = true;
            });
        }

        EngineFixture& f;
        std::mt19937 random;
        std::thread worker;
        std::atomic<bool> workerDone { true }, cancel { false };
        juce::String sine, saw;
        juce::File saved;
    };
} // namespace

TEST (EngineStress, LiveEditsWhileTheDeviceThreadPlays)
{
    EngineFixture f (48000.0, 256);
    // The tracks render on workers beside the device thread, whatever the machine's cores.
    f.engine.setRenderWorkers (3);
    f.device.startWith (f.engine);
    Editor editor (f, 20261213u);

    for (int i = 0; i < 3; ++i)
        editor.edit();
    f.addTrack (model::TrackType::audio, "First");
    f.rebuild();
    play (f);

    ThreadedFakeDevice audio (f.device);
    audio.start();

    // The edits go on for the stress time and, on a machine so busy that the device thread
    // has sounded little meanwhile, until it has sounded some blocks among them (within a bound).
    const double seconds = stressSeconds();
    constexpr int soundingWanted = 100;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto end = started + seconds * 1000.0, latest = started + juce::jmax (60.0, 4 * seconds) * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end
           || (audio.getSoundingBlocks() < soundingWanted && juce::Time::getMillisecondCounterHiRes() < latest))
    {
        editor.edit();
        pumpFor (1); // rebuilds and refreshes run as they would in the application
    }

    editor.finishBounce();
    f.engine.getTransportController()->stop();
    pumpFor (50);
    audio.stop();

    RecordProperty ("edits", editor.edits);
    RecordProperty ("blocks", audio.getBlocks());
    std::cout << "edits: " << editor.edits << ", project replacements: " << editor.replacements
              << ", blocks: " << audio.getBlocks() << " (" << audio.getSoundingBlocks() << " sounding), loudest sample: "
              << audio.getLargestMagnitude() << ", recordings: " << editor.recordings << ", bounces: " << editor.bounces
              << " (" << editor.bouncesWritten.load() << " written)" << std::endl;

    EXPECT_GT (editor.edits, 100);
    EXPECT_GT (editor.replacements, 0);
    EXPECT_GT (audio.getBlocks(), (int) (seconds * 10)) << "the device thread kept calling";
    EXPECT_GE (audio.getSoundingBlocks(), soundingWanted) << "the edits happened while it played";
    EXPECT_EQ (audio.getNonFiniteBlocks(), 0);
    EXPECT_LT (audio.getLargestMagnitude(), 100.0f);

    if (AllocationCounter::isAvailable())
    {
        EXPECT_EQ (audio.getBlocksThatAllocated(), 0) << audio.getAllocations() << " allocations on the audio thread";
    }
}
} // namespace kavrodaw::test
