#include "EditorTestSupport.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/RemixFeature.h"
#include "ui/editor/features/StemsFeature.h"

#include "model/Clip.h"
#include "model/Project.h"
#include "model/Track.h"
#include "remix/ChordEngine.h"
#include "remix/RevarevEngine.h"
#include "stems/SeparationEngine.h"
#include "ui/ClipPalette.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/MediaCommands.h"
#include "ui/mixer/TransportBar.h"
#include "ui/remix/VeriZudozPanel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace kavrodaw::ui
{
namespace
{
    using test::EditorHarness;

    class EditorRemix : public ::testing::Test
    {
    protected:
        EditorHarness h;
        juce::TemporaryFile folderFile;
        juce::File folder;

        EditorRemix()
        {
            folder = folderFile.getFile();
            (void) folder.createDirectory();
        }
        ~EditorRemix() override { folder.deleteRecursively(); }

        juce::File wav (const juce::String& name, double seconds)
        {
            const auto file = folder.getChildFile (name);
            juce::AudioBuffer<float> audio (2, (int) (44100.0 * seconds));
            for (int i = 0; i < audio.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c)
                    audio.setSample (c, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / 44100.0));
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
            EXPECT_NE (writer, nullptr);
            stream.release();
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
            return file;
        }

        bool shown() const
        {
            auto* panel = h.editor->getFeatures().remix().getVeriZudozPanel();
            return h.editor->getViewMode() == MainEditor::ViewMode::VeriZudoz && panel != nullptr && panel->isVisible();
        }

        ui::VeriZudozPanel& panel() { return *h.editor->getFeatures().remix().getVeriZudozPanel(); }
    };
} // namespace

TEST_F (EditorRemix, MenuKeyAndTransportButtonOpenThePanelAndToggleKeepsItsContent)
{
    EXPECT_EQ (h.editor->getFeatures().remix().getVeriZudozPanel(), nullptr);
    h.editor->handleToolsMenu (5001);
    ASSERT_TRUE (shown());
    auto* first = h.editor->getFeatures().remix().getVeriZudozPanel();
    const auto lane = wav ("lead.wav", 1.0);
    panel().loadAudioIntoInputLane (4, lane);

    const auto cmdShiftL = juce::KeyPress ('l', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'l');
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (h.editor->keyPressed (cmdShiftL));
        EXPECT_EQ (shown(), i % 2 == 1) << i;
    }
    ASSERT_FALSE (shown());
    ASSERT_NE (h.editor->getTransportBar()->onToggleVeriZudoz, nullptr);
    h.editor->getTransportBar()->onToggleVeriZudoz();
    ASSERT_TRUE (shown());
    // One panel the whole time, its lane as it was.
    EXPECT_EQ (h.editor->getFeatures().remix().getVeriZudozPanel(), first);
    EXPECT_EQ (panel().getInputView().getRow (4)->getStemFile(), lane);
    EXPECT_FALSE (panel().getBounds().isEmpty());
}

TEST_F (EditorRemix, AClipOpensItsFileAndAMissingSourceOpensThePanelUnchanged)
{
    auto* view = h.editor->getArrangementView();
    ASSERT_NE (view, nullptr);
    const auto song = wav ("Song One.wav", 2.0);
    view->onOpenRevarev (song);
    ASSERT_TRUE (shown());
    EXPECT_EQ (panel().getTitleLabel().getText(), "VERI ZUDOZ - Song One");
    EXPECT_EQ (panel().getEngine().getSourceFile(), song);

    h.editor->getFeatures().remix().closeRevarev();
    view->onOpenRevarev (folder.getChildFile ("gone.wav"));
    EXPECT_TRUE (shown());
    EXPECT_EQ (panel().getTitleLabel().getText(), "VERI ZUDOZ - Song One");
    EXPECT_EQ (panel().getEngine().getSourceFile(), song);

    // A clip sent to an input lane lands there.
    view->onOpenRevarevInputLane (song, 2);
    auto* row = panel().getInputView().getRow (2);
    EXPECT_EQ (row->getStemFile(), song);
    EXPECT_EQ (panel().getStatusLabel().getText(), "Loaded clip into bass lane");

    // What the lane's row carries when dragged out (its file and stem type), dropped below the
    // tracks, becomes a "BASS" track whose clip lasts the file's two seconds.
    auto* object = new juce::DynamicObject();
    object->setProperty ("stemFile", row->getStemFile().getFullPathName());
    object->setProperty ("stemType", (int) stems::StemType::Bass);
    const juce::var description (object);
    h.editor->getFeatures().remix().closeRevarev();
    auto& project = h.editor->getProject();
    const int before = project.getNumTracks();
    const juce::DragAndDropTarget::SourceDetails details (description, row, { 10, view->getHeight() - 5 });
    ASSERT_TRUE (view->isInterestedInDragSource (details));
    view->itemDragEnter (details);
    view->itemDropped (details);
    ASSERT_EQ (project.getNumTracks(), before + 1);
    const auto* track = project.getTrackByIndex (before);
    EXPECT_EQ (track->getName(), "BASS");
    ASSERT_EQ (track->getNumClips(), 1);
    EXPECT_NEAR (track->getClips()[0]->getRange().getLengthBeats(), 2.0 * project.getTempoMap().getTempoAtBeat (0.0) / 60.0, 1.0e-3);
}

TEST_F (EditorRemix, AddToArrangementMakesChordsBassAndOneTrackPerStem)
{
    h.editor->handleToolsMenu (5001);
    ASSERT_TRUE (shown());
    auto& project = h.editor->getProject();
    project.markClean();
    const int before = project.getNumTracks();

    auto& engine = panel().getEngine();
    panel().regenerateChords();
    panel().regenerateBass();
    ASSERT_FALSE (engine.getChordProgression().empty());
    ASSERT_FALSE (engine.getBassMidi().notes.empty());
    const auto unreadable = folder.getChildFile ("bass.wav");
    ASSERT_TRUE (unreadable.replaceWithText ("not audio"));
    stems::SeparationResult separated;
    separated.status = stems::JobStatus::Completed;
    separated.stems = { { stems::StemType::Vocals, wav ("vocals.wav", 3.0) },
                        { stems::StemType::Drums, wav ("drums.wav", 1.5) },
                        { stems::StemType::Bass, unreadable } };
    engine.applyStemSeparationResult (separated);

    panel().onAddToArrangement();
    ASSERT_EQ (project.getNumTracks(), before + 5);
    struct Expected
    {
        const char* name;
        model::TrackType type;
        double beats;
    };
    const double tempo = project.getTempoMap().getTempoAtBeat (0.0);
    double bassEnd = 0.0; // the latest note's end
    for (const auto& note : engine.getBassMidi().notes)
        bassEnd = juce::jmax (bassEnd, note.startBeat + note.lengthBeats);
    const Expected expected[] { { "SC Chords", model::TrackType::midi, 16.0 },
                                { "SC Bass", model::TrackType::midi, bassEnd },
                                { "VOCALS", model::TrackType::audio, 3.0 * tempo / 60.0 },
                                { "DRUMS", model::TrackType::audio, 1.5 * tempo / 60.0 },
                                { "BASS", model::TrackType::audio, 4.0 } };
    const auto& palette = ui::getClipPalette();
    for (int i = 0; i < 5; ++i)
    {
        const auto* track = project.getTrackByIndex (before + i);
        const auto& e = expected[i];
        ASSERT_NE (track, nullptr);
        EXPECT_EQ (track->getName(), juce::String (e.name));
        EXPECT_EQ (track->getType(), e.type) << e.name;
        EXPECT_NE (std::find (palette.begin(), palette.end(), track->getColor()), palette.end()) << e.name;
        ASSERT_EQ (track->getNumClips(), 1) << e.name;
        EXPECT_NEAR (track->getClips()[0]->getRange().getLengthBeats(), e.beats, 1.0e-3) << e.name;
        if (i > 0)
        {
            EXPECT_NE (track->getColor(), project.getTrackByIndex (before + i - 1)->getColor()) << e.name;
        }
    }
    EXPECT_TRUE (project.getTrackByIndex (before)->getClips()[0]->getMidiData() != nullptr);
    EXPECT_TRUE (project.isDirty());
}
// The panel's button adds its tracks as one named step after an import: Ctrl+Z takes back
// exactly those tracks (the imported one and its clip stay, and are the next step back),
// Ctrl+Shift+Z brings them again with their clips.
TEST_F (EditorRemix, AddToArrangementIsOneUndoStepThatUndoAndRedoTakeWhole)
{
    auto& project = h.editor->getProject();
    auto& undo = h.editor->getUndoManager();
    const int empty = project.getNumTracks();
    ASSERT_EQ (h.editor->getFeatures().media().importAudioFilesAtPlayhead ({ wav ("Imported.wav", 1.0) }), 1);
    ASSERT_EQ (project.getNumTracks(), empty + 1);

    h.editor->handleToolsMenu (5001);
    ASSERT_TRUE (shown());
    panel().regenerateChords();
    panel().regenerateBass();
    auto* button = dynamic_cast<juce::Button*> (panel().findChild ("addToArrangementButton"));
    ASSERT_NE (button, nullptr);
    button->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return project.getNumTracks() == empty + 3; }));
    EXPECT_EQ (h.editor->getActionExecutor().getUndoDescription(), "Add to Arrangement");

    const auto names = [&]
    {
        juce::StringArray list;
        for (int i = 0; i < project.getNumTracks(); ++i)
            list.add (project.getTrackByIndex (i)->getName() + ":" + juce::String (project.getTrackByIndex (i)->getNumClips()));
        return list.joinIntoString (",");
    };
    const auto added = names();
    EXPECT_TRUE (added.endsWith ("Imported:1,SC Chords:1,SC Bass:1")) << added;

    const auto cmd = juce::ModifierKeys::commandModifier;
    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('z', cmd, 'z')));
    EXPECT_EQ (project.getNumTracks(), empty + 1);
    EXPECT_TRUE (names().endsWith ("Imported:1")) << names();
    EXPECT_EQ (undo.getUndoDescription(), "Import audio file");

    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('z', cmd | juce::ModifierKeys::shiftModifier, 'Z')));
    EXPECT_EQ (names(), added);
    const auto* chords = project.getTrackByIndex (empty + 1);
    ASSERT_EQ (chords->getNumClips(), 1);
    ASSERT_NE (chords->getClips()[0]->getMidiData(), nullptr);
    EXPECT_EQ (chords->getClips()[0]->getMidiData()->notes.size(),
               remix::ChordEngine::toMidiClipData (panel().getEngine().getChordProgression()).notes.size());

    // Undone again after the redo, then the import before it: one step each.
    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('z', cmd, 'z')));
    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('z', cmd, 'z')));
    EXPECT_EQ (project.getNumTracks(), empty);
}

// Models that finish loading after the panel opened reach its model choice without
// closing and opening it.
TEST (EditorRemixModels, ModelsLoadedAfterThePanelOpenedAreListedInIt)
{
    EditorHarness h (false);
    h.stemModels = h.appData.getRoot().getChildFile ("models");
    ASSERT_TRUE (h.stemModels.createDirectory());
    h.create();
    auto* engine = h.editor->getFeatures().stems().getSeparationEngine();
    ASSERT_NE (engine, nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return engine->isInitialised(); }));
    h.editor->handleToolsMenu (5001);
    auto* panel = h.editor->getFeatures().remix().getVeriZudozPanel();
    ASSERT_NE (panel, nullptr);
    auto& models = panel->getStemConfigBar().getLocalModelCombo();
    ASSERT_EQ (models.getNumItems(), 0);

    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, juce::var>> {
             { "schema_version", 2 }, { "model_id", "tiny" }, { "display_name", "Tiny" }, { "model_version", "1.0.0" },
             { "sample_rate", 44100 }, { "num_channels", 2 }, { "num_stems", 6 }, { "chunk_duration", 0.5 },
             { "overlap_ratio", 0.25 }, { "input_name", "input" }, { "output_name", "output" } })
        o->setProperty (name, value);
    ASSERT_TRUE (h.stemModels.getChildFile ("tiny.onnx").replaceWithText ("model bytes"));
    ASSERT_TRUE (h.stemModels.getChildFile ("tiny.json").replaceWithText (juce::JSON::toString (juce::var (o.get()))));

    h.editor->getFeatures().stems().reloadStemSeparationEngineAsync (true);
    ASSERT_TRUE (test::pumpUntil ([&] { return models.getNumItems() == 1; }));
    EXPECT_EQ (models.getItemText (0), "Tiny");
    EXPECT_TRUE (panel->isVisible());
}
} // namespace kavrodaw::ui
