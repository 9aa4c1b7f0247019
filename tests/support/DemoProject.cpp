#include "support/DemoProject.h"

#include "model/AutomationLane.h"
#include "model/Bus.h"
#include "model/Clip.h"
#include "model/MarkerTrack.h"
#include "model/Track.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/types.h>
#include <unistd.h>

namespace kavrodaw::test
{
namespace
{
    using namespace kavrodaw::model;

    /** One temporary folder for the demo songs a test process makes without a folder of
        their own, removed when the process ends (not by a child it forked): each of them
        left its loop behind in the temporary folder, a few hundred kilobytes a test. */
    juce::File demoFolderOfThisProcess()
    {
        struct Folder
        {
            juce::File root = juce::File::createTempFile ("kavro-demos");
            pid_t owner = ::getpid();
            ~Folder()
            {
                if (::getpid() == owner)
                    (void) root.deleteRecursively();
            }
        };
        static Folder folder;
        return folder.root;
    }

    Clip* addAudioClip (Track& track, const juce::String& name, double startBeat, double endBeat,
                        const juce::File& file, juce::Colour colour)
    {
        auto clip = std::make_unique<Clip> (name, ClipType::audio, TimeRange { startBeat, 0, endBeat, 0 });
        auto& audio = clip->getOrCreateAudioData();
        audio.sourceFilePath = file.getFullPathName();
        clip->setColor (colour);
        return track.addClip (std::move (clip));
    }

    Clip* addMidiClip (Track& track, const juce::String& name, double startBeat, double endBeat,
                       const std::vector<MidiNote>& notes, juce::Colour colour)
    {
        auto clip = std::make_unique<Clip> (name, ClipType::midi, TimeRange { startBeat, 0, endBeat, 0 });
        auto& midi = clip->getOrCreateMidiData();
        for (const auto& note : notes)
            midi.addNote (note);
        clip->setColor (colour);
        return track.addClip (std::move (clip));
    }

    std::vector<MidiNote> bassLine()
    {
        std::vector<MidiNote> notes;
        const int roots[] = { 36, 36, 43, 41 };
        for (int bar = 0; bar < 4; ++bar)
            for (int step = 0; step < 4; ++step)
                notes.push_back ({ roots[bar] + (step == 3 ? 12 : 0), step == 0 ? 0.95f : 0.7f,
                                   bar * 4.0 + step, 0.75, 1 });
        return notes;
    }

    std::vector<MidiNote> chords()
    {
        std::vector<MidiNote> notes;
        const int triads[4][3] = { { 60, 64, 67 }, { 60, 64, 67 }, { 62, 67, 71 }, { 60, 65, 69 } };
        for (int bar = 0; bar < 4; ++bar)
            for (int voice = 0; voice < 3; ++voice)
                notes.push_back ({ triads[bar][voice], 0.6f + 0.1f * (float) voice, bar * 4.0, 3.5, 1 });
        return notes;
    }
} // namespace

juce::File writeDemoLoop (const juce::File& folder, double seconds)
{
    constexpr double rate = 44100.0;
    const auto numSamples = juce::jmax (1, juce::roundToInt (seconds * rate));
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (1234);
    const auto samplesPerBeat = (int) (rate * 0.5); // 120 BPM

    for (int i = 0; i < numSamples; ++i)
    {
        const auto sinceBeat = i % samplesPerBeat;
        const auto click = std::exp (-(float) sinceBeat / 900.0f);
        const auto hat = (i % (samplesPerBeat / 2)) < 600 ? 0.25f : 0.03f;
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (0.6f * click + hat));
    }

    folder.createDirectory();
    auto file = folder.getChildFile ("demo-loop.wav");
    file.deleteFile();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
        return {};
    return file;
}

std::unique_ptr<model::Project> makeDemoProject (DemoProjectInfo* info, const juce::File& folder)
{
    auto where = folder == juce::File()
                     ? demoFolderOfThisProcess().getChildFile (juce::Uuid().toString())
                     : folder;
    auto loop = writeDemoLoop (where);

    auto project = std::make_unique<Project> ("Demo Song");
    project->setTempo (120.0);
    project->getTempoMap().setTimeSignature (4, 4);
    project->setMusicalKey ("C", "major");

    auto* reverb = project->addBus ("Reverb", BusType::auxSend);

    auto* drums = project->addTrack ("Drums", TrackType::audio);
    drums->setColor (juce::Colour (0xffe0564b));
    for (int i = 0; i < 4; ++i)
        addAudioClip (*drums, "Drum Loop", i * 4.0, i * 4.0 + 4.0, loop, drums->getColor());

    auto* bass = project->addTrack ("Bass", TrackType::instrument);
    bass->setColor (juce::Colour (0xff4b8de0));
    addMidiClip (*bass, "Bass Line", 0.0, 16.0, bassLine(), bass->getColor());

    auto* keys = project->addTrack ("Keys", TrackType::instrument);
    keys->setColor (juce::Colour (0xff9b5de5));
    keys->setVolumeDb (-4.0f);
    keys->setPan (-0.3f);
    addMidiClip (*keys, "Chords", 4.0, 20.0, chords(), keys->getColor());

    auto* vocals = project->addTrack ("Vocals", TrackType::audio);
    vocals->setColor (juce::Colour (0xfff2b134));
    if (auto* take = addAudioClip (*vocals, "Vocal Take", 8.0, 16.0, loop, vocals->getColor()))
    {
        auto& audio = *take->getAudioData();
        audio.gainDb = -3.0f;
        audio.fadeInLength = 1.0;
        audio.fadeInType = ClipFadeType::equalPower;
        audio.fadeOutLength = 2.0;
        audio.fadeOutType = ClipFadeType::linear;
    }

    AutomationTarget volume;
    volume.targetType = AutomationTargetType::volume;
    volume.trackOrBusId = vocals->getId();
    volume.minValue = -60.0f;
    volume.maxValue = 6.0f;
    if (auto* lane = vocals->getOrCreateLane (volume))
    {
        lane->addPoint (8.0, 0.0f);
        lane->addPoint (12.0, -6.0f);
        lane->addPoint (16.0, 0.0f);
        lane->setVisible (true);
    }

    auto* folderTrack = project->addTrack ("Synths", TrackType::folder);
    folderTrack->setColor (juce::Colour (0xff2ec4b6));
    auto* pad = project->addTrack ("Pad", TrackType::instrument);
    pad->setColor (juce::Colour (0xff38b000));
    addMidiClip (*pad, "Pad", 0.0, 8.0, { { 48, 0.5f, 0.0, 8.0, 1 }, { 55, 0.5f, 0.0, 8.0, 1 } }, pad->getColor());
    project->addTrackToFolder (pad->getId(), folderTrack->getId());

    if (auto* markers = project->getMarkerTrack())
    {
        markers->addSection ("Intro", 0.0, 8.0, juce::Colour (0xff5e60ce));
        markers->addSection ("Verse", 8.0, 8.0, juce::Colour (0xff48bfe3));
        markers->addMarker ("Drop", 16.0, juce::Colour (0xffff006e));
    }

    auto& transport = project->getTransportState();
    transport.setLoopRange ({ 4.0, 0, 12.0, 0 });
    transport.setLooping (true);

    project->markClean();

    if (info != nullptr)
    {
        info->audioFile = loop;
        info->drumsTrack = drums->getId();
        info->bassTrack = bass->getId();
        info->keysTrack = keys->getId();
        info->vocalsTrack = vocals->getId();
        info->folderTrack = folderTrack->getId();
        info->padTrack = pad->getId();
        info->reverbBus = reverb != nullptr ? reverb->getId() : juce::Uuid::null();
    }
    return project;
}
} // namespace kavrodaw::test
