#include "LanesTestSupport.h"

#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "engine/transport/TransportController.h"
#include "ui/tracks/AudioClipInspector.h"

namespace kavrodaw::ui::test
{
namespace
{
/** One folder of test files for the run, removed when the program ends. */
juce::File tempFolder()
{
    struct Folder
    {
        juce::File dir = juce::File::createTempFile ("kavro-inspector");
        Folder() { dir.createDirectory(); }
        ~Folder() { dir.deleteRecursively(); }
    };
    static const Folder folder;
    return folder.dir;
}

/** A silent file of the given length (written once per name). */
juce::File silentFile (const juce::String& name, double seconds, int channels = 1)
{
    auto file = tempFolder().getChildFile (name);
    if (file.existsAsFile())
        return file;
    juce::AudioBuffer<float> buffer (channels, (int) (seconds * 44100.0));
    buffer.clear();
    return writeWav (tempFolder(), name, buffer);
}

struct InspectorFixture : ProjectFixture
{
    AudioFileManager files;
    AudioEngine engine;
    model::Track& track = add ("Drums");
    std::unique_ptr<AudioClipInspector> inspector;

    explicit InspectorFixture (bool withEngineProject = true)
    {
        project.setTempo (120.0);
        if (withEngineProject)
            engine.setProject (&project);
        inspector = std::make_unique<AudioClipInspector> (project, engine, files);
        inspector->actionExecutor = &executor;
    }

    ~InspectorFixture()
    {
        inspector.reset();
        engine.setProject (nullptr);
    }

    model::Clip& clip (const juce::Uuid& id) { return *track.getClip (id); }
    model::AudioClipData& data (const juce::Uuid& id) { return *clip (id).getAudioData(); }
    int transactions() { return undoManager.getUndoDescriptions().size(); }
    juce::Point<int> canvasPoint (int dx, int dy = 60)
    {
        return inspector->getCanvasArea().getPosition() + juce::Point<int> (dx, dy);
    }
};
} // namespace

TEST (AudioClipInspector, SourceSpanAndFitFollowTheClip)
{
    struct Case { const char* label; double ratio; double end; double pps; };
    const Case cases[] { { "ratio 1.2", 1.2, 3.9, 800.0 / 2.4 }, { "ratio 0 counts as 1", 0.0, 3.5, 800.0 / 2.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        InspectorFixture f;
        auto& clip = addAudioClip (f.track, 4.0, 8.0, "/nonexistent/loop.wav");
        clip.getAudioData()->sourceOffset = 1.5;
        clip.getAudioData()->timeStretchRatio = c.ratio;
        f.inspector->setClip (f.track.getId(), clip.getId()); // before the first layout: 800 px
        EXPECT_DOUBLE_EQ (f.inspector->getViewStartSec(), 1.5);
        EXPECT_NEAR (f.inspector->getViewEndSec(), c.end, 1.0e-9);
        EXPECT_NEAR (f.inspector->getPixelsPerSecond(), c.pps, 1.0e-6);
        EXPECT_DOUBLE_EQ (f.inspector->getScrollOffsetSec(), 1.5);
    }

    // A canvas 800 px wide gives the same zoom after layout.
    InspectorFixture f;
    auto& clip = addAudioClip (f.track, 4.0, 8.0, "/nonexistent/loop.wav");
    clip.getAudioData()->sourceOffset = 1.5;
    clip.getAudioData()->timeStretchRatio = 1.2;
    f.inspector->setSize (1010, 400);
    EXPECT_EQ (f.inspector->getCanvasArea(), juce::Rectangle<int> (210, 70, 800, 320));
    f.inspector->setClip (f.track.getId(), clip.getId());
    EXPECT_NEAR (f.inspector->getPixelsPerSecond(), 333.333333, 1.0e-3);
}

TEST (AudioClipInspector, MissingFileStillBindsAndEditsWork)
{
    InspectorFixture f;
    auto& clip = addAudioClip (f.track, 0.0, 4.0, "/nonexistent/Kick Loop.wav");
    const auto id = clip.getId();
    f.inspector->setSize (1010, 400);
    f.inspector->setClip (f.track.getId(), id);
    EXPECT_EQ (f.inspector->getFileNameText(), "Kick Loop");
    EXPECT_TRUE (f.inspector->layoutChips (f.inspector->getToolbarArea()).empty());
    auto image = f.inspector->createComponentSnapshot (f.inspector->getLocalBounds());
    EXPECT_TRUE (f.inspector->getWaveColumns().empty()); // the canvas shows the empty state

    f.inspector->reverseButton.onClick();
    EXPECT_TRUE (f.data (id).reversed);
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Edit clip");

    // A MIDI clip keeps the old label and detaches.
    auto midi = std::make_unique<model::Clip> ("Notes", model::ClipType::midi, model::TimeRange { 0, 0, 4, 0 });
    midi->getOrCreateMidiData();
    const auto midiId = f.track.addClip (std::move (midi))->getId();
    f.inspector->setClip (f.track.getId(), midiId);
    EXPECT_EQ (f.inspector->getFileNameText(), "Kick Loop");
    f.inspector->gainSlider.setValue (-3.0, true);
    EXPECT_EQ (f.transactions(), 1);
}

TEST (AudioClipInspector, SliderDragIsOneUndoStepAndWheelStepsOneEach)
{
    InspectorFixture f;
    auto& clip = addAudioClip (f.track, 0.0, 4.0, "/nonexistent/a.wav");
    const auto id = clip.getId();
    f.inspector->setSize (1010, 600);
    f.inspector->setClip (f.track.getId(), id);
    auto& gain = f.inspector->gainSlider;
    const auto y = gain.getHeight() / 2;

    gain.mouseDown (mouseAt (gain, { 100, y }));
    for (int x = 100; x >= 40; x -= 5)
        gain.mouseDrag (mouseAt (gain, { x, y }, left(), { 100, y }));
    gain.mouseUp (mouseAt (gain, { 40, y }, {}, { 100, y }));
    const auto expected = gain.snap (-24.0 + 40.0 / gain.getWidth() * 36.0);
    EXPECT_NEAR (f.data (id).gainDb, expected, 1.0e-4);
    EXPECT_EQ (f.transactions(), 1);

    f.executor.undo();
    EXPECT_FLOAT_EQ (f.data (id).gainDb, 0.0f);
    // The controls follow the project's (asynchronous) change message.
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return std::abs (gain.getValue()) < 1.0e-9; }));
    f.executor.redo();
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return std::abs (gain.getValue() - expected) < 1.0e-6; }));

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    gain.mouseWheelMove (mouseAt (gain, { 10, y }), wheel);
    gain.mouseWheelMove (mouseAt (gain, { 10, y }), wheel);
    EXPECT_EQ (f.transactions(), 3);
    EXPECT_NEAR (f.data (id).gainDb, expected + 0.6, 1.0e-4);

    // Fade-in above 0 turns a "none" fade into linear; an equal-power fade stays.
    f.inspector->fadeInSlider.setValue (1.0, true);
    EXPECT_EQ (f.data (id).fadeInType, model::ClipFadeType::linear);
    f.data (id).fadeOutType = model::ClipFadeType::equalPower;
    f.inspector->fadeOutSlider.setValue (2.0, true);
    EXPECT_EQ (f.data (id).fadeOutType, model::ClipFadeType::equalPower);
}

TEST (AudioClipInspector, BeatMatchAndTempoEntrySizeTheClipFromTheFile)
{
    InspectorFixture f;
    auto& clip = addAudioClip (f.track, 2.0, 6.0, silentFile ("loop-9.6s.wav", 9.6).getFullPathName());
    const auto id = clip.getId();
    clip.getAudioData()->detectedBpm = 100.0f;
    f.inspector->setSize (1010, 600);
    f.inspector->setClip (f.track.getId(), id);
    ASSERT_TRUE (f.inspector->beatMatchButton.isEnabled);

    f.inspector->beatMatchButton.mouseDown (mouseAt (f.inspector->beatMatchButton, { 5, 5 }));
    f.inspector->beatMatchButton.mouseUp (mouseAt (f.inspector->beatMatchButton, { 5, 5 }, {}));
    EXPECT_NEAR (f.data (id).timeStretchRatio, 1.2, 1.0e-9);
    EXPECT_TRUE (f.data (id).beatMatchApplied);
    EXPECT_NEAR (f.clip (id).getRange().endBeat - f.clip (id).getRange().startBeat, 16.0, 1.0e-6);
    EXPECT_EQ (f.transactions(), 1);

    // With a source offset only the rest of the file plays: the clip never runs past its end.
    f.data (id).sourceOffset = 4.8;
    f.inspector->bpmEditor.setText ("120");
    f.inspector->commitBpmEdit();
    EXPECT_NEAR (f.data (id).timeStretchRatio, 1.0, 1.0e-9);
    EXPECT_NEAR (f.clip (id).getRange().endBeat - f.clip (id).getRange().startBeat, 4.8 * 2.0, 1.0e-6);

    for (const auto* text : { "19.9", "1000", "", "." })
    {
        SCOPED_TRACE (text);
        const auto count = f.transactions();
        f.inspector->bpmEditor.setText (text);
        f.inspector->commitBpmEdit();
        EXPECT_EQ (f.transactions(), count);
        EXPECT_EQ (f.inspector->bpmEditor.getText(), "120.0");
    }

    // Not beat-matched: only the tempo changes.
    auto& plain = addAudioClip (f.track, 20.0, 24.0, clip.getAudioData()->sourceFilePath);
    f.inspector->setClip (f.track.getId(), plain.getId());
    f.inspector->bpmEditor.setText ("90");
    f.inspector->commitBpmEdit();
    EXPECT_FLOAT_EQ (f.data (plain.getId()).detectedBpm, 90.0f);
    EXPECT_DOUBLE_EQ (f.data (plain.getId()).timeStretchRatio, 1.0);
    EXPECT_DOUBLE_EQ (f.clip (plain.getId()).getRange().endBeat, 24.0);
}

TEST (AudioClipInspector, CanvasGesturesSelectLocateZoomAndPan)
{
    InspectorFixture f;
    auto& clip = addAudioClip (f.track, 4.0, 12.0, silentFile ("four-seconds.wav", 4.0).getFullPathName());
    f.inspector->setSize (1010, 400);
    f.inspector->setClip (f.track.getId(), clip.getId()); // 4 s over 800 px: 200 px/s
    auto& view = *f.inspector;

    // A click selects nothing and moves the transport to the clicked time.
    gesture (view, { f.canvasPoint (300) });
    EXPECT_FALSE (view.hasSelection());
    EXPECT_NEAR (f.engine.getTransportController()->getPositionBeats(), 4.0 + 1.5 * 2.0, 1.0e-6);

    // Two pixels is inside the dead zone; three starts a selection, leftwards too.
    gesture (view, { f.canvasPoint (300), f.canvasPoint (302, 62) });
    EXPECT_FALSE (view.hasSelection());
    gesture (view, { f.canvasPoint (300), f.canvasPoint (297), f.canvasPoint (200) });
    EXPECT_TRUE (view.hasSelection());
    EXPECT_NEAR (view.getSelectionStartSec(), 1.0, 1.0e-9);
    EXPECT_NEAR (view.getSelectionEndSec(), 1.5, 1.0e-9);
    EXPECT_EQ (AudioClipInspector::selectionLabel (0.25), "250.0 ms");
    EXPECT_EQ (AudioClipInspector::selectionLabel (1.5), "1.500 s");

    // Alt-drags zoom (mostly vertical) or pan (mostly sideways) and keep the selection.
    const auto alt = left (juce::ModifierKeys::altModifier);
    gesture (view, { f.canvasPoint (400), f.canvasPoint (400, -2000) }, alt);
    EXPECT_DOUBLE_EQ (view.getPixelsPerSecond(), 50000.0);
    gesture (view, { f.canvasPoint (400), f.canvasPoint (400, 5000) }, alt);
    EXPECT_DOUBLE_EQ (view.getPixelsPerSecond(), 2.0);
    EXPECT_DOUBLE_EQ (view.getScrollOffsetSec(), 0.0); // the whole clip fits: it stays at the start
    EXPECT_TRUE (view.hasSelection());

    // F zooms to the selection, Escape clears it, a second Escape closes, Shift+F passes.
    EXPECT_TRUE (view.keyPressed (juce::KeyPress ('f')));
    EXPECT_NEAR (view.getPixelsPerSecond(), 800.0 / 0.5, 1.0e-6);
    EXPECT_DOUBLE_EQ (view.getScrollOffsetSec(), 1.0);
    EXPECT_FALSE (view.keyPressed (juce::KeyPress ('F', juce::ModifierKeys::shiftModifier, 0)));
    int closes = 0;
    view.onClose = [&] { ++closes; };
    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (view.hasSelection());
    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (view.keyPressed (juce::KeyPress ('F')));
    EXPECT_DOUBLE_EQ (view.getPixelsPerSecond(), 200.0);

    // Ctrl+wheel zooms around the pointer within the limits.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -10.0f;
    view.mouseWheelMove (mouseAt (view, f.canvasPoint (100), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier)), wheel);
    EXPECT_DOUBLE_EQ (view.getPixelsPerSecond(), 2.0);
}

TEST (AudioClipInspector, MenusOfferWhatTheClipAllowsAndApplyOneStepEach)
{
    InspectorFixture f;
    auto& clip = addAudioClip (f.track, 0.0, 4.0, "/nonexistent/a.wav");
    const auto id = clip.getId();
    f.inspector->setClip (f.track.getId(), id);

    auto items = flatten (f.inspector->buildClipMenu());
    EXPECT_EQ (findItem (items, 2), nullptr); // no tempo detected: no beat match
    f.data (id).detectedBpm = 100.0f;
    items = flatten (f.inspector->buildClipMenu());
    ASSERT_NE (findItem (items, 2), nullptr);
    EXPECT_EQ (findItem (items, 2)->text, "Apply Beat Match (100 BPM -> 120 BPM)");
    // A detected 119.8 reads 120 here as on the clip's badge and in the arrangement's menu.
    f.data (id).detectedBpm = 119.8f;
    items = flatten (f.inspector->buildClipMenu());
    EXPECT_EQ (findItem (items, 2)->text, "Apply Beat Match (120 BPM -> 120 BPM)");
    f.data (id).detectedBpm = 100.0f;
    f.inspector->handleClipMenuResult (2);
    EXPECT_NEAR (f.data (id).timeStretchRatio, 1.2, 1.0e-9);

    f.data (id).beatDetectionDisabled = true;
    items = flatten (f.inspector->buildClipMenu());
    EXPECT_EQ (findItem (items, 2), nullptr);
    EXPECT_EQ (findItem (items, 3)->text, "Reset Beat Match");
    EXPECT_EQ (findItem (items, 4)->text, "Enable Beat Detection");

    const auto canvas = flatten (f.inspector->buildCanvasMenu());
    for (const int inert : { 101, 102, 103, 104, 201, 202, 203, 204, 205, 206, 211, 301, 304, 305, 306, 307, 401, 402, 403, 602 })
    {
        SCOPED_TRACE (inert);
        ASSERT_NE (findItem (canvas, inert), nullptr);
        EXPECT_FALSE (findItem (canvas, inert)->enabled);
    }
    for (const int live : { 207, 208, 209, 210, 501, 502, 503, 601 })
        EXPECT_TRUE (findItem (canvas, live)->enabled) << live;

    const auto before = f.transactions();
    f.inspector->handleCanvasMenuResult (208);
    EXPECT_EQ (f.data (id).fadeInType, model::ClipFadeType::sCurve);
    EXPECT_DOUBLE_EQ (f.data (id).fadeInLength, 1.0);
    f.data (id).gainDb = -4.0f;
    f.data (id).preservePitch = true;
    f.inspector->handleCanvasMenuResult (503);
    EXPECT_FLOAT_EQ (f.data (id).gainDb, 0.0f);
    EXPECT_DOUBLE_EQ (f.data (id).timeStretchRatio, 1.0);
    EXPECT_TRUE (f.data (id).preservePitch);
    f.inspector->handleCanvasMenuResult (104); // no operation
    EXPECT_EQ (f.transactions(), before + 2);
}

TEST (AudioClipInspector, TransientsFollowTheEnvelopeRule)
{
    constexpr double rate = 44100.0;
    const auto buffer = [] (float background, std::initializer_list<double> clicks, double silenceUntil = 0.0)
    {
        juce::AudioBuffer<float> b (1, (int) rate);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, i < silenceUntil * rate ? 0.0f : (i % 2 == 0 ? background : -background));
        for (const auto t : clicks)
            for (int i = 0; i < 200; ++i)
                b.setSample (0, (int) (t * rate) + i, 0.5f);
        return b;
    };
    struct Case { const char* label; juce::AudioBuffer<float> audio; size_t count; };
    const Case cases[] {
        { "click over 0.01 marked", buffer (0.01f, { 0.5 }), 1 },
        { "second click 50 ms later held off", buffer (0.01f, { 0.5, 0.55 }), 1 },
        { "click 200 ms later marked", buffer (0.01f, { 0.5, 0.7 }), 2 },
        { "click after digital silence not marked", buffer (0.0f, { 0.5 }), 0 },
        { "click right after silence not marked", buffer (0.01f, { 0.3 }, 0.3), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto onsets = AudioClipInspector::detectTransients (c.audio, rate);
        ASSERT_EQ (onsets.size(), c.count);
        if (c.count > 0)
        {
            EXPECT_NEAR (onsets[0], 0.5, 0.011);
        }
    }
}

TEST (AudioClipInspector, RulerStepsLabelsAndChips)
{
    struct Case { double pps; double step; };
    for (const auto& c : { Case { 100.0, 1.0 }, Case { 1000.0, 0.1 }, Case { 60000.0, 0.001 }, Case { 2.0, 30.0 },
                           Case { 1.0, 60.0 }, Case { 0.01, 6000.0 } })
    {
        SCOPED_TRACE (c.pps);
        EXPECT_DOUBLE_EQ (AudioClipInspector::rulerStepFor (c.pps), c.step);
        EXPECT_GE (AudioClipInspector::rulerStepFor (c.pps) * c.pps, 60.0 - 1.0e-9);
    }
    EXPECT_EQ (AudioClipInspector::rulerLabel (2.5, 0.5), "2.50");
    EXPECT_EQ (AudioClipInspector::rulerLabel (65.0, 1.0), "1:05.0");
    EXPECT_EQ (AudioClipInspector::rulerLabel (0.5, 0.05), "0.500");
    EXPECT_EQ (AudioClipInspector::hoverLabel (12.345), "12.345s");
    EXPECT_EQ (AudioClipInspector::hoverLabel (65.25), "1:05.25");

    InspectorFixture f;
    auto file = silentFile ("stereo-12.5s.wav", 12.5, 2);
    auto& clip = addAudioClip (f.track, 0.0, 4.0, file.getFullPathName());
    clip.getAudioData()->detectedBpm = 128.4f;
    f.inspector->setClip (f.track.getId(), clip.getId());

    const auto wide = f.inspector->layoutChips ({ 0, 0, 1400, 44 });
    juce::StringArray texts;
    for (const auto& [text, box] : wide)
        texts.add (text);
    EXPECT_EQ (texts, juce::StringArray ({ "WAV file", "44kHz", "16-bit", "Stereo", "12.50s", "128 BPM" }));
    EXPECT_EQ (wide.back().second.getRight(), 1400 - 76 - 4);
    EXPECT_EQ (wide.back().second.getY(), 14);

    const auto narrow = f.inspector->layoutChips ({ 0, 0, 400, 44 });
    ASSERT_FALSE (narrow.empty());
    EXPECT_EQ (narrow.back().second.getRight(), 320);
    EXPECT_EQ (narrow.back().first, "128 BPM");
    EXPECT_LT (narrow.size(), wide.size());
    for (const auto& [text, box] : narrow)
        EXPECT_GE (box.getX(), 228) << text;
}
} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
TEST (AudioClipInspector, ZoomButtonsScrollBarAndBeatSyncToggle)
{
    InspectorFixture f;
    auto& clip = addAudioClip (f.track, 0.0, 8.0, silentFile ("four-seconds.wav", 4.0).getFullPathName());
    const auto id = clip.getId();
    f.inspector->setSize (1010, 400);
    f.inspector->setClip (f.track.getId(), id);

    f.inspector->setViewForTesting (2.5, 0.0);
    f.inspector->zoomOutButton.onClick();
    EXPECT_DOUBLE_EQ (f.inspector->getPixelsPerSecond(), 2.0);
    f.inspector->setViewForTesting (400.0, 1.0);
    f.inspector->zoomInButton.onClick();
    EXPECT_DOUBLE_EQ (f.inspector->getPixelsPerSecond(), 600.0);
    EXPECT_DOUBLE_EQ (f.inspector->getScrollOffsetSec(), 1.0); // the left edge keeps its time

    // A scroll bar moved past the end stops at the last full view.
    f.inspector->scrollBarMoved (nullptr, 100.0); // another bar: ignored
    EXPECT_DOUBLE_EQ (f.inspector->getScrollOffsetSec(), 1.0);
    f.inspector->setViewForTesting (400.0, 0.0);
    f.inspector->resized();
    auto* bar = dynamic_cast<juce::ScrollBar*> (f.inspector->getChildComponent (6));
    ASSERT_NE (bar, nullptr);
    f.inspector->scrollBarMoved (bar, 100.0);
    EXPECT_DOUBLE_EQ (f.inspector->getScrollOffsetSec(), f.inspector->maxScrollOffsetSec());
    EXPECT_DOUBLE_EQ (f.inspector->maxScrollOffsetSec(), 4.0 - 800.0 / 400.0);

    const auto first = f.data (id).beatDetectionDisabled;
    f.inspector->beatSyncButton.onClick();
    f.inspector->beatSyncButton.onClick();
    EXPECT_EQ (f.data (id).beatDetectionDisabled, first);
    EXPECT_EQ (f.transactions(), 2);
}
} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
TEST (AudioClipInspector, ZoomedOutColumnsMatchASampleBySampleSummary)
{
    InspectorFixture f;
    juce::AudioBuffer<float> noise (2, 44100 * 3);
    juce::Random random (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (i % 9000 < 300 ? 0.95f : 0.2f));
    const auto file = writeWav (tempFolder(), "noise.wav", noise, 44100.0, 24);
    auto& clip = addAudioClip (f.track, 0.0, 6.0, file.getFullPathName());
    f.inspector->setSize (1010, 400);
    f.inspector->setClip (f.track.getId(), clip.getId());

    const auto* buffer = f.files.getCachedBuffer (file.getFullPathName());
    ASSERT_NE (buffer, nullptr);
    for (const double pps : { 10.0, 37.0, 300.0 })
    {
        SCOPED_TRACE (pps);
        f.inspector->setViewForTesting (pps, 0.013);
        f.inspector->rebuildWaveColumns();
        const auto& columns = f.inspector->getWaveColumns();
        ASSERT_EQ (columns.size(), 800u);
        for (const int i : { 0, 1, 17, 63, 250 })
        {
            const auto t0 = i / pps + 0.013;
            const auto first = (int) (t0 * 44100.0), end = juce::jmin (buffer->getNumSamples(), (int) ((t0 + 1.0 / pps) * 44100.0) + 1);
            if (end <= first)
                continue;
            float mn = 0.0f, mx = 0.0f;
            double sum = 0.0;
            for (int s = first; s < end; ++s)
            {
                const auto v = buffer->getSample (1, s);
                mn = juce::jmin (mn, v);
                mx = juce::jmax (mx, v);
                sum += (double) v * v;
            }
            EXPECT_FLOAT_EQ (columns[(size_t) i].minR, mn) << i;
            EXPECT_FLOAT_EQ (columns[(size_t) i].maxR, mx) << i;
            EXPECT_NEAR (columns[(size_t) i].rmsR, std::sqrt (sum / (end - first)), 1.0e-4) << i;
        }
    }
}
} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
TEST (AudioClipInspector, WithoutExecutorEditsDirectlyAndAlwaysTellsTheOwner)
{
    InspectorFixture f;
    f.inspector->actionExecutor = nullptr;
    auto& clip = addAudioClip (f.track, 0.0, 4.0, "/nonexistent/a.wav");
    const auto id = clip.getId();
    f.inspector->setClip (f.track.getId(), id);
    int edited = 0;
    f.inspector->onClipEdited = [&] { ++edited; };
    f.project.markClean();

    f.inspector->transposeSlider.setValue (5.0, true);
    f.inspector->handleClipMenuResult (6);
    EXPECT_EQ (f.data (id).transposeSemitones, 5);
    EXPECT_EQ (edited, 2);
    EXPECT_EQ (f.transactions(), 0);
    EXPECT_TRUE (f.project.isDirty());

    // A clip deleted behind the inspector's back: edits and menus do nothing.
    f.track.removeClip (id);
    f.inspector->gainSlider.setValue (-6.0, true);
    f.inspector->handleCanvasMenuResult (501);
    f.inspector->beatMatch();
    f.inspector->commitBpmEdit();
    f.inspector->timerCallback();
    EXPECT_EQ (edited, 2);
}
} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
// The waveform image blends the peaks and the transient markers row by row
// itself; each pixel must come out as the renderer's own fills would make it.
TEST (AudioClipInspector, RowByRowBlendsMatchTheRenderersFills)
{
    InspectorFixture f;
    juce::AudioBuffer<float> audio (2, 44100);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, (i % 2 == 0 ? 0.01f : -0.01f)
                                        + (i >= 22050 && i < 24050 ? (i % 2 == 0 ? 0.5f : 0.1f) : 0.0f)); // a 45 ms burst
    const auto file = writeWav (tempFolder(), "click.wav", audio, 44100.0, 24);
    auto& clip = addAudioClip (f.track, 0.0, 2.0, file.getFullPathName()); // the whole second at 120 BPM
    clip.setColor (juce::Colour (0xff3fa7d6));
    f.inspector->setSize (1010, 400);
    f.inspector->setClip (f.track.getId(), clip.getId());
    ASSERT_EQ (f.inspector->getTransientTimes().size(), 1u);
    juce::Image screen (juce::Image::ARGB, f.inspector->getWidth(), f.inspector->getHeight(), true);
    {
        juce::Graphics g (screen);
        f.inspector->paintEntireComponent (g, false);
    }
    const auto& image = f.inspector->getWaveformImage();
    ASSERT_TRUE (image.isValid());
    const auto h = image.getHeight(), laneHeight = h / 2;
    const auto half = laneHeight * 0.5f - 2.0f;
    const auto x = juce::roundToInt (f.inspector->secToX (f.inspector->getTransientTimes()[0]));
    const auto bright = juce::Colour::fromHSV (clip.getColor().getHue(), 1.0f, 1.0f, 1.0f);

    // What the renderer makes of a pixel of colour base under the given fills, in order.
    const auto expected = [] (juce::Colour base, std::initializer_list<juce::Colour> fills)
    {
        juce::Image one (juce::Image::RGB, 1, 1, false);
        one.setPixelAt (0, 0, base);
        juce::Graphics g (one);
        for (const auto& c : fills)
        {
            g.setColour (c);
            g.fillRect (0, 0, 1, 1);
        }
        return one.getPixelAt (0, 0);
    };
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
               && std::abs (a.getBlue() - b.getBlue()) <= 2;
    };

    const auto band = bright.withAlpha (0.1f), line = juce::Colours::white.withAlpha (0.35f);
    const auto clearRow = juce::roundToInt (laneHeight / 2 - 0.8f * half); // above the click's peak, off the grid
    for (const auto& [row, column, fills] : std::vector<std::tuple<int, int, std::vector<juce::Colour>>> {
             { 1, x, { band } },                 // the edge rows have no line
             { clearRow, x - 1, { band } },
             { clearRow, x, { band, line } },
             { clearRow, x + 1, { band } } })
    {
        SCOPED_TRACE (juce::String (row) + ", " + juce::String (column));
        const auto base = image.getPixelAt (column + 40, row);
        juce::Colour want = base;
        for (const auto& c : fills)
            want = expected (want, { c });
        EXPECT_TRUE (near (image.getPixelAt (column, row), want))
            << image.getPixelAt (column, row).toDisplayString (false) << " vs " << want.toDisplayString (false);
    }

    // A column of the burst in the left lane: its peak up to 0.51, the RMS bar over it, a cap on top.
    const auto centre = laneHeight / 2;
    const auto top = juce::roundToInt ((float) centre - 0.51f * half);
    const auto fill = juce::Colour::fromHSV (clip.getColor().getHue(), 0.65f, 0.8f, 1.0f);
    const auto lineColour = juce::Colour::fromHSV (clip.getColor().getHue(), 0.8f, 1.0f, 1.0f);
    const auto column = x + 10; // inside the burst, away from the markers
    const auto& col = f.inspector->getWaveColumns()[(size_t) column];
    ASSERT_GT (col.maxL, 0.4f);
    const auto capRow = juce::roundToInt ((float) centre - juce::jmin (1.0f, col.maxL) * half);
    EXPECT_NEAR (capRow, top, 2);
    EXPECT_EQ (image.getPixelAt (column, capRow), lineColour) << "the cap is opaque";
    const auto peakOnly = capRow + 2;
    const auto rmsTop = juce::roundToInt ((float) centre - juce::jlimit (0.0f, 1.0f, col.rmsL) * half);
    ASSERT_LT (peakOnly, rmsTop);
    const auto base = image.getPixelAt (column + 60, peakOnly);
    EXPECT_TRUE (near (image.getPixelAt (column, peakOnly), expected (base, { fill.withAlpha (0.8f) })));
    const auto both = (rmsTop + centre) / 2;
    if (both != laneHeight / 2 && both > rmsTop)
    {
        const auto under = image.getPixelAt (column + 60, both);
        EXPECT_TRUE (near (image.getPixelAt (column, both), expected (under, { fill.withAlpha (0.8f), lineColour.withAlpha (0.95f) })));
    }
}
} // namespace kavrodaw::ui::test
