#include "app/HotkeyManager.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "support/DirtyAreas.h"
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

/** A rubber band dragged over a 1920 × 1080 view of a 32-beat clip of 400 notes (at the
    default zoom, 60 pixels a beat): each iteration is one mouse move, the selection it makes
    and the drawing of what it asks to repaint. The band grows from the grid's top left to its
    bottom right in range (0) moves and shrinks back, so that notes enter and leave it. */
void rubberBandMove (benchmark::State& state)
{
    model::Project project { "Bench" };
    project.setMusicalKey ("C", "major");
    auto* track = project.addTrack ("Keys", model::TrackType::instrument);
    auto* clip = track->addClip (std::make_unique<model::Clip> ("Band", model::ClipType::midi, model::TimeRange { 0.0, 0, 32.0, 0 }));
    auto& data = clip->getOrCreateMidiData();
    juce::Random random (11);
    for (int i = 0; i < 400; ++i)
        data.addNote ({ 48 + random.nextInt (36), 0.2f + 0.8f * random.nextFloat(), i * 0.08, 0.25 + random.nextInt (4) * 0.25, 1 });

    AudioEngine engine;
    engine.setProject (&project);
    juce::UndoManager undoManager { 30000, 30 };
    model::ActionExecutor executor { undoManager };
    {
        PianoRollView view (project, track->getId(), clip->getId(), project.getTempoMap(), engine);
        view.actionExecutor_ = &executor;
        view.setSize (1920, 1080);
        view.setViewport (60.0, 0.0, 14, 48);
        view.setVisible (true);
        auto* dirty = new test::DirtyAreas();
        dirty->bounds = view.getLocalBounds();
        view.setCachedComponentImage (dirty); // the view owns it from here

        juce::Image image (juce::Image::ARGB, 1920, 1080, true);
        {
            juce::Graphics g (image);
            view.paint (g);
        }

        const auto grid = view.getNoteGridArea();
        const auto from = grid.getTopLeft().translated (2, 2);
        const auto to = grid.getBottomRight().translated (-2, -2);
        const auto moves = (int) state.range (0);
        const auto event = [&view, from] (juce::Point<int> p, juce::ModifierKeys mods)
        {
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods,
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view,
                                     juce::Time::getCurrentTime(), from.toFloat(), juce::Time::getCurrentTime(), 1, p != from);
        };
        const auto button = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        view.mouseDown (event (from, button));

        int step = 0;
        double pixels = 0.0;
        for (auto _ : state)
        {
            // Out and back: step 0 .. moves .. 0.
            const auto along = step <= moves ? step : 2 * moves - step;
            const auto t = (float) along / (float) moves;
            const juce::Point<int> p (from.x + juce::roundToInt (t * (float) (to.x - from.x)),
                                      from.y + juce::roundToInt (t * (float) (to.y - from.y)));
            dirty->areas.clear();
            view.mouseDrag (event (p, button));
            for (const auto& r : dirty->areas)
                pixels += (double) r.getWidth() * (double) r.getHeight();
            {
                juce::Graphics g (image);
                g.reduceClipRegion (dirty->areas);
                view.paint (g);
                view.paintOverChildren (g);
            }
            benchmark::ClobberMemory();
            step = (step + 1) % (2 * moves);
        }
        view.mouseUp (event (from, {}));
        state.counters["pixelsRepainted"] = benchmark::Counter (pixels, benchmark::Counter::kAvgIterations);
    }
    engine.setProject (nullptr);
}
// Each run is one whole drag, out and back.
BENCHMARK (rubberBandMove)->Arg (200)->Iterations (400)->Unit (benchmark::kMicrosecond);
} // namespace
} // namespace kavrodaw::ui
