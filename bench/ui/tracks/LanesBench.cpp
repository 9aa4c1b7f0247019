#include <benchmark/benchmark.h>

#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "model/AutomationLane.h"
#include "model/Clip.h"
#include "model/Project.h"
#include "model/Track.h"
#include "ui/tracks/AudioClipInspector.h"
#include "ui/tracks/AutomationLaneView.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace kavrodaw;

namespace
{
constexpr double rate = 48000.0;
constexpr int tenMinutes = (int) (600 * rate);

juce::AudioBuffer<float> makeMusicLikeBuffer()
{
    juce::AudioBuffer<float> buffer (2, tenMinutes);
    juce::Random random (42);
    const auto beat = (int) (rate * 0.5);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < tenMinutes; ++i)
            data[i] = (random.nextFloat() * 2.0f - 1.0f) * (0.05f + 0.6f * std::exp (-(float) (i % beat) / 1500.0f));
    }
    return buffer;
}

/** A ten-minute 48 kHz stereo file, written once into a temporary folder and removed at exit. */
struct TenMinuteFile
{
    juce::TemporaryFile temp { ".wav" };
    TenMinuteFile()
    {
        const auto buffer = makeMusicLikeBuffer();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (temp.getFile()), rate, 2, 16, {}, 0));
        if (writer != nullptr)
            (void) writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    static TenMinuteFile& get()
    {
        static TenMinuteFile file;
        return file;
    }
};

struct InspectorRig
{
    model::Project project { "Bench" };
    AudioFileManager files;
    AudioEngine engine;
    std::unique_ptr<ui::AudioClipInspector> inspector;

    InspectorRig()
    {
        project.setTempo (120.0);
        auto* track = project.addTrack ("Audio", model::TrackType::audio);
        auto clip = std::make_unique<model::Clip> ("Long", model::ClipType::audio, model::TimeRange { 0, 0, 1200.0, 0 });
        clip->getOrCreateAudioData().sourceFilePath = TenMinuteFile::get().temp.getFile().getFullPathName();
        const auto clipId = track->addClip (std::move (clip))->getId();
        inspector = std::make_unique<ui::AudioClipInspector> (project, engine, files);
        inspector->setSize (1920 + 210, 600); // a 1920 px canvas
        inspector->setClip (track->getId(), clipId);
    }
};

// One rebuild of the column summary and the waveform image, then the paint that blits it.
void inspectorRebuildAndRender (benchmark::State& state, double pixelsPerSecond, double scroll)
{
    InspectorRig rig;
    if (pixelsPerSecond > 0.0)
        rig.inspector->setViewForTesting (pixelsPerSecond, scroll);
    juce::Image image (juce::Image::ARGB, rig.inspector->getWidth(), rig.inspector->getHeight(), true);
    for (auto _ : state)
    {
        rig.inspector->resized(); // marks both caches dirty
        juce::Graphics g (image);
        rig.inspector->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (rig.inspector->getWaveColumns().data());
    }
}

void inspectorFit1920 (benchmark::State& state) { inspectorRebuildAndRender (state, 0.0, 0.0); }
BENCHMARK (inspectorFit1920)->Unit (benchmark::kMillisecond);

void inspectorAt50000PxPerSecond (benchmark::State& state) { inspectorRebuildAndRender (state, 50000.0, 300.0); }
BENCHMARK (inspectorAt50000PxPerSecond)->Unit (benchmark::kMillisecond);

void transientDetectionTenMinutes (benchmark::State& state)
{
    const auto buffer = makeMusicLikeBuffer();
    for (auto _ : state)
        benchmark::DoNotOptimize (ui::AudioClipInspector::detectTransients (buffer, rate).size());
}
BENCHMARK (transientDetectionTenMinutes)->Unit (benchmark::kMillisecond);

void automationLanePaint10000Points (benchmark::State& state)
{
    model::Project project ("Bench");
    auto* track = project.addTrack ("Synth", model::TrackType::instrument);
    model::AutomationTarget target;
    target.trackOrBusId = track->getId();
    auto* lane = track->getOrCreateLane (target);
    juce::Random random (3);
    for (int i = 0; i < 10000; ++i)
        lane->addPoint (i * 0.1, random.nextFloat(), (model::AutomationCurveType) (i % 4), 0.5f);

    ui::AutomationLaneView view (project, *lane, track->getId());
    view.setSize (1920, 60);
    view.updateViewState (2.0, 0.0); // the whole lane across the width
    juce::Image image (juce::Image::ARGB, 1920, 60, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
    }
}
BENCHMARK (automationLanePaint10000Points)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// The same paint with both caches clean: what every repaint costs besides the rebuild.
void inspectorPaintWithCleanCaches (benchmark::State& state)
{
    InspectorRig rig;
    juce::Image image (juce::Image::ARGB, rig.inspector->getWidth(), rig.inspector->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rig.inspector->paintEntireComponent (g, false);
    }
}
BENCHMARK (inspectorPaintWithCleanCaches)->Unit (benchmark::kMillisecond);

// The column summary alone at the fitted zoom.
void inspectorColumnsOnly (benchmark::State& state)
{
    InspectorRig rig;
    for (auto _ : state)
        rig.inspector->rebuildWaveColumns();
}
BENCHMARK (inspectorColumnsOnly)->Unit (benchmark::kMillisecond);
} // namespace
