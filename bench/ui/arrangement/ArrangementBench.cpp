#include <benchmark/benchmark.h>

#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "ui/arrangement/ArrangementView.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace kavrodaw;

namespace kavrodaw::ui
{
/** Reaches the view's selection for the drag benchmark. */
struct ArrangementViewInspector
{
    static std::set<juce::String>& selection (ArrangementView& view) { return view.selectedClipIds; }
    static void scrollTo (ArrangementView& view, double beat) { view.scrollBarMoved (&view.horizontalScrollBar, beat); }
    static void setRowLayersEnabled (ArrangementView& view, bool enabled) { view.rowLayersEnabled = enabled; }
};
} // namespace kavrodaw::ui

namespace
{
juce::File writeSource()
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-arrangement-bench.wav");
    file.deleteFile();
    juce::AudioBuffer<float> buffer (2, 44100);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * ((i % 11025) < 400 ? 0.8f : 0.05f));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

/** 200 tracks of 50 clips each, alternating audio (with a one-second source) and MIDI. */
struct BigArrangement
{
    BigArrangement (int numTracks = 200, int clipsPerTrack = 50)
    {
        const auto source = writeSource();
        for (int t = 0; t < numTracks; ++t)
        {
            const auto audio = t % 2 == 0;
            auto* track = project.addTrack ("Track " + juce::String (t), audio ? model::TrackType::audio : model::TrackType::instrument);
            track->setHeight (64);
            for (int c = 0; c < clipsPerTrack; ++c)
            {
                model::TimeRange range;
                range.startBeat = c * 4.0;
                range.endBeat = c * 4.0 + 3.5;
                auto clip = std::make_unique<model::Clip> ("Clip " + juce::String (c), audio ? model::ClipType::audio : model::ClipType::midi, range);
                clip->setColor (juce::Colour::fromHSV ((float) (t % 12) / 12.0f, 0.6f, 0.8f, 1.0f));
                if (audio)
                {
                    auto& data = clip->getOrCreateAudioData();
                    data.sourceFilePath = source.getFullPathName();
                    data.fadeInLength = 0.5;
                    data.gainDb = -3.0f;
                }
                else
                {
                    auto& data = clip->getOrCreateMidiData();
                    for (int n = 0; n < 16; ++n)
                        data.addNote ({ 48 + (n * 5) % 24, 0.8f, n * 0.2, 0.2, 1 });
                }
                track->addClip (std::move (clip));
            }
        }
        engine.setProject (&project);
        view = std::make_unique<ui::ArrangementView> (project, engine, files);
        view->setActionExecutor (&executor);
        view->setSize (1920, 1080);
        view->rebuildClipThumbnails();
    }

    ~BigArrangement()
    {
        view.reset();
        engine.setProject (nullptr);
    }

    juce::MouseEvent event (juce::Point<int> at, juce::Point<int> down, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, view.get(), view.get(), now, down.toFloat(), now, 1,
                                 at != down);
    }

    model::Project project;
    AudioEngine engine;
    AudioFileManager files;
    juce::UndoManager undo { 1000000, 30 };
    model::ActionExecutor executor { undo };
    std::unique_ptr<ui::ArrangementView> view;
};

BigArrangement& big()
{
    static BigArrangement arrangement;
    return arrangement;
}

void fullRepaint (benchmark::State& state)
{
    auto& a = big();
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        a.view->paintEntireComponent (g, true);
    }
}
BENCHMARK (fullRepaint)->Unit (benchmark::kMillisecond);

/** The same full repaint with every row drawn (no row layers): the cost of the first
    paint after a change that reaches every row. */
void fullRepaintDrawingEveryRow (benchmark::State& state)
{
    auto& a = big();
    ui::ArrangementViewInspector::setRowLayersEnabled (*a.view, false);
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        a.view->paintEntireComponent (g, true);
    }
    ui::ArrangementViewInspector::setRowLayersEnabled (*a.view, true);
}
BENCHMARK (fullRepaintDrawingEveryRow)->Unit (benchmark::kMillisecond);

/** A full repaint after one clip changed colour: its row and the rows beside it are
    drawn again, the others copied. */
void fullRepaintAfterOneClipChange (benchmark::State& state)
{
    auto& a = big();
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    auto* clip = a.project.getTrackByIndex (5)->getClips()[3].get();
    const auto original = clip->getColor();
    float hue = 0.0f;
    for (auto _ : state)
    {
        hue = hue > 0.9f ? 0.0f : hue + 0.05f;
        clip->setColor (juce::Colour::fromHSV (hue, 0.6f, 0.8f, 1.0f));
        juce::Graphics g (image);
        a.view->paintEntireComponent (g, true);
    }
    clip->setColor (original);
}
BENCHMARK (fullRepaintAfterOneClipChange)->Unit (benchmark::kMillisecond);

/** A full repaint after each vertical scroll step of 13 pixels: rows already drawn are
    copied at their new place, rows coming into sight are drawn. */
void fullRepaintWhileScrollingDown (benchmark::State& state)
{
    auto& a = big();
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    int offset = 0;
    for (auto _ : state)
    {
        offset = offset > 6000 ? 0 : offset + 13;
        a.view->setVerticalOffset (offset);
        juce::Graphics g (image);
        a.view->paintEntireComponent (g, true);
    }
    a.view->setVerticalOffset (0);
}
BENCHMARK (fullRepaintWhileScrollingDown)->Unit (benchmark::kMillisecond);

/** A full repaint after each horizontal scroll step (a fraction of a beat), as while
    scrolling through the song. */
void fullRepaintWhileScrolling (benchmark::State& state)
{
    auto& a = big();
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    double beat = 0.0;
    for (auto _ : state)
    {
        beat = beat > 60.0 ? 0.0 : beat + 0.37;
        ui::ArrangementViewInspector::scrollTo (*a.view, beat);
        juce::Graphics g (image);
        a.view->paintEntireComponent (g, true);
    }
    ui::ArrangementViewInspector::scrollTo (*a.view, 0.0);
}
BENCHMARK (fullRepaintWhileScrolling)->Unit (benchmark::kMillisecond);

/** The strip the playhead repaints while playing, over a view painted in full before
    (as a window is before the transport starts). */
void playheadStrip (benchmark::State& state)
{
    auto& a = big();
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    for (int i = 0; i < 2; ++i)
    {
        juce::Graphics g (image);
        a.view->paintEntireComponent (g, true);
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (600, 0, 24, 1080);
        a.view->paintEntireComponent (g, true);
    }
}
BENCHMARK (playheadStrip)->Unit (benchmark::kMillisecond);

void zoomAndScrollStep (benchmark::State& state)
{
    auto& a = big();
    double ppb = 20.0;
    for (auto _ : state)
    {
        ppb = ppb > 300.0 ? 20.0 : ppb * 1.2;
        a.view->setPixelsPerBeatKeepingReference (ppb, 900);
        a.view->layoutTimelineScrollbars();
        a.view->setVerticalOffset ((a.view->getVerticalOffset() + 37) % 5000);
    }
}
BENCHMARK (zoomAndScrollStep)->Unit (benchmark::kMicrosecond);

void clipLookupAndHover (benchmark::State& state)
{
    auto& a = big();
    a.view->setPixelsPerBeatKeepingReference (20.0, 0);
    a.view->setVerticalOffset (200 * 64); // the last rows: the walk crosses every track
    a.view->layoutTimelineScrollbars();
    const juce::Point<int> at { 1500, 1000 };
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (a.view->clipAtPosition (at.x, at.y));
        a.view->mouseMove (a.event (at, at, {}));
    }
}
BENCHMARK (clipLookupAndHover)->Unit (benchmark::kMicrosecond);

void rebuildThumbnailsUnchanged (benchmark::State& state)
{
    auto& a = big();
    a.view->rebuildClipThumbnails();
    for (auto _ : state)
        a.view->rebuildClipThumbnails();
}
BENCHMARK (rebuildThumbnailsUnchanged)->Unit (benchmark::kMillisecond);

/** 5,000 selected clips (100 tracks x 50) dragged one track down and released; the
    release performs 5,000 "Move clip" steps. Undo runs outside the timing. */
void dragAndReleaseFiveThousandClips (benchmark::State& state)
{
    auto& a = big();
    a.view->setPixelsPerBeatKeepingReference (20.0, 0);
    a.view->setVerticalOffset (0);
    a.view->layoutTimelineScrollbars();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto& selection = ui::ArrangementViewInspector::selection (*a.view);
        selection.clear();
        for (int t = 0; t < 100; ++t)
            for (const auto& clip : a.project.getTrackByIndex (t)->getClips())
                selection.insert (clip->getId().toString());
        state.ResumeTiming();

        const juce::Point<int> down { 30, 32 + 50 };
        a.view->mouseDown (a.event (down, down));
        for (int step = 1; step <= 10; ++step)
            a.view->mouseDrag (a.event (down + juce::Point<int> (step * 4, step * 13), down));
        a.view->mouseUp (a.event (down + juce::Point<int> (40, 130), down, {}));
        // The release ends with the project's change message: its listeners lay out,
        // look at the thumbnails and repaint, as they would before the next event.
        a.project.dispatchPendingMessages();

        // Putting the project back is not measured (every move is its own undo step),
        // nor is the change message of that undo.
        state.PauseTiming();
        while (a.undo.canUndo())
            a.undo.undo();
        a.undo.clearUndoHistory();
        a.project.dispatchPendingMessages();
        state.ResumeTiming();
    }
}
BENCHMARK (dragAndReleaseFiveThousandClips)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
