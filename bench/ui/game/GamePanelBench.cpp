#include <benchmark/benchmark.h>

#include "game/GameEngine.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "ui/Theme.h"
#include "ui/game/AlbumArtCarousel.h"
#include "ui/game/GamePanel.h"
#include "ui/game/TutorialRenderer.h"

using namespace kavrodaw;

namespace
{
/** A tutorial of 50 phases of 20 steps each, with quotes and lists. */
kavrodaw::game::TutorialAnalysis bigTutorial()
{
    kavrodaw::game::TutorialAnalysis a;
    a.meta.title = "Mixing a whole song from scratch";
    a.meta.channel = "Channel";
    a.meta.skillLevel = "Intermediate";
    a.meta.estimatedDurationMinutes = 45;
    a.videoId = "dQw4w9WgXcQ";
    for (int i = 0; i < 8; ++i)
        a.meta.softwareTools.add ("Tool " + juce::String (i));
    for (int p = 0; p < 50; ++p)
    {
        kavrodaw::game::TutorialPhase phase;
        phase.name = "Phase " + juce::String (p);
        phase.startTime = juce::String (p) + ":00";
        phase.pullQuotes.push_back ({ juce::String (p) + ":10", "Always listen in mono before you commit to a balance." });
        for (int s = 0; s < 20; ++s)
            phase.steps.push_back ({ juce::String (p) + ":" + juce::String (10 + s), "Cut the low end of the pads below 120 Hz",
                                     "It leaves room for the kick and bass", "The mud in the low mids", "high" });
        a.phases.push_back (phase);
    }
    for (int i = 0; i < 10; ++i)
        a.keyTakeaways.add ("Takeaway number " + juce::String (i));
    return a;
}

void BM_MeasureTutorialViewHeight (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    const auto record = bigTutorial();
    for (auto _ : state)
        benchmark::DoNotOptimize (ui::TutorialRenderer::measureTutorialViewHeight (600, record, ui::getTheme()));
}
BENCHMARK (BM_MeasureTutorialViewHeight)->Unit (benchmark::kMillisecond);

void BM_PaintTutorialView (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    const auto record = bigTutorial();
    const int height = ui::TutorialRenderer::measureTutorialViewHeight (600, record, ui::getTheme());
    juce::Image image (juce::Image::ARGB, 600, 2000, true);
    std::vector<ui::TutorialRenderer::ClickTarget> targets;
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.setOrigin (0, -height / 2); // the view is taller than any window: half of it is clipped
        int y = 0;
        targets.clear();
        ui::TutorialRenderer::paintTutorialView (g, 600, y, record, ui::getTheme(), &targets);
        benchmark::DoNotOptimize (y);
    }
    state.counters["height"] = height;
}
BENCHMARK (BM_PaintTutorialView)->Unit (benchmark::kMillisecond);

void BM_CarouselPaintWhileSpinning (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    ui::AlbumArtCarousel carousel;
    carousel.setSize (600, 200);
    std::vector<kavrodaw::game::SongEntry> songs (20);
    for (int i = 0; i < 20; ++i)
        songs[(size_t) i].title = "Song " + juce::String (i), songs[(size_t) i].artist = "Artist " + juce::String (i);
    carousel.setEntries (songs);
    carousel.spinTo (7);
    for (int i = 0; i < 20; ++i)
        carousel.tick(); // past the acceleration: full speed, ghosts drawn
    juce::Image image (juce::Image::ARGB, 600, 200, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        carousel.paint (g);
    }
}
BENCHMARK (BM_CarouselPaintWhileSpinning)->Unit (benchmark::kMillisecond);

void BM_PanelRepaintInActivePhase (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    model::Project project;
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    kavrodaw::game::GameEngine engine (project, executor, nullptr, nullptr);
    const auto progressFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro_game_bench", ".json");
    {
        ui::GamePanel panel (engine, std::make_unique<kavrodaw::game::GameProgress> (progressFile, nullptr));
        engine.phases = { { "Verse", "Write a verse over the groove with a clear hook.", 600 }, { "Chorus", "", 600 } };
        engine.currentPhaseIndex = 0;
        engine.secondsRemaining = 60;
        for (int i = 0; i < 6; ++i)
            engine.coachMessages.add ("Keep the bass simple and let the kick breathe in the verse.");
        engine.state = kavrodaw::game::GameState::ActivePhase;
        panel.setSize (420, 760);
        panel.showPanel (true);
        // What a tick repaints: the scrolled screen (timer, dots, coach list) with the frame behind it.
        juce::Image image (juce::Image::ARGB, 420, 760, true);
        const auto screen = panel.getLocalArea (&panel.getContent(), panel.getContent().getLocalBounds())
                                .getIntersection (panel.getViewport().getBounds());
        for (auto _ : state)
        {
            panel.animationTick();
            juce::Graphics g (image);
            g.reduceClipRegion (screen);
            panel.paintEntireComponent (g, false);
        }
        engine.state = kavrodaw::game::GameState::Idle;
    }
    progressFile.deleteFile();
}
BENCHMARK (BM_PanelRepaintInActivePhase)->Unit (benchmark::kMillisecond);
} // namespace
