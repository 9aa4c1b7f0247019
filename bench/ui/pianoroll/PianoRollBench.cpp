#include "app/HotkeyManager.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "ui/pianoroll/PianoRollView.h"

#include <benchmark/benchmark.h>

namespace kavrodaw::ui
{
namespace
{
/** A 1920 × 1080 view over one clip of 20 000 notes: 20 a beat over 1000 beats, at the
    default zoom (60 pixels a beat, 14-pixel rows), with two controller lanes of data. */
struct DenseRoll
{
    DenseRoll()
    {
        project.setMusicalKey ("C", "major");
        track = project.addTrack ("Keys", model::TrackType::instrument);
        clip = track->addClip (std::make_unique<model::Clip> ("Dense", model::ClipType::midi, model::TimeRange { 0.0, 0, 1000.0, 0 }));
        auto& data = clip->getOrCreateMidiData();
        juce::Random random (42);
        for (int i = 0; i < 20000; ++i)
            data.addNote ({ 40 + random.nextInt (40), 0.2f + 0.8f * random.nextFloat(), i * 0.05, 0.25 + random.nextInt (4) * 0.25, 1 });
        for (int i = 0; i < 4000; ++i)
        {
            data.controlChanges.push_back ({ i * 0.25, 1, random.nextFloat(), 1 });
            data.pitchBends.push_back ({ i * 0.25, random.nextFloat() * 2.0f - 1.0f });
        }

        engine.setProject (&project);
        view = std::make_unique<PianoRollView> (project, track->getId(), clip->getId(), project.getTempoMap(), engine);
        view->actionExecutor_ = &executor;
        view->setSize (1920, 1080);
        view->setViewport (60.0, 100.0, 14, 60);
        view->addCCLane (CCLaneConfig::Type::Controller, 1);
        view->addCCLane (CCLaneConfig::Type::PitchBend, 1);
    }

    ~DenseRoll()
    {
        view.reset();
        engine.setProject (nullptr);
    }

    model::Project project { "Bench" };
    model::Track* track = nullptr;
    model::Clip* clip = nullptr;
    AudioEngine engine;
    juce::UndoManager undoManager { 30000, 30 };
    model::ActionExecutor executor { undoManager };
    std::unique_ptr<PianoRollView> view;
};

void paintView (benchmark::State& state)
{
    DenseRoll roll;
    roll.view->setFoldMode (state.range (0) != 0);
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        roll.view->paint (g);
        roll.view->paintOverChildren (g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (paintView)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void hoverHitTests (benchmark::State& state)
{
    DenseRoll roll;
    const auto grid = roll.view->getNoteGridArea();
    const auto lane = roll.view->getVelocityArea();
    juce::Random random (7);
    (void) roll.view->getVelocityStalks();

    for (auto _ : state)
    {
        const juce::Point<int> p (grid.getX() + random.nextInt (grid.getWidth()), grid.getY() + random.nextInt (grid.getHeight()));
        const juce::Point<int> q (lane.getX() + random.nextInt (lane.getWidth()), lane.getY() + random.nextInt (lane.getHeight()));
        benchmark::DoNotOptimize (roll.view->findNoteAt (p));
        benchmark::DoNotOptimize (roll.view->findVelocityStalkAt (q));
    }
}
BENCHMARK (hoverHitTests)->Unit (benchmark::kMicrosecond);

void stalkRebuild (benchmark::State& state)
{
    DenseRoll roll;
    for (auto _ : state)
        benchmark::DoNotOptimize (roll.view->buildVelocityStalks());
}
BENCHMARK (stalkRebuild)->Unit (benchmark::kMicrosecond);

void oneShotCommit (benchmark::State& state)
{
    DenseRoll roll;
    roll.view->selectAllNotes();
    int direction = 1;
    for (auto _ : state)
    {
        roll.view->transposeSelection (direction);
        direction = -direction;
    }
    state.SetLabel (juce::String (roll.undoManager.getUndoDescriptions().size()).toStdString() + " undo steps kept");
}
BENCHMARK (oneShotCommit)->Unit (benchmark::kMillisecond);
} // namespace
} // namespace kavrodaw::ui
