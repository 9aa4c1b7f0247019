#include "RemixTestSupport.h"

#include "app/AppSettings.h"
#include "app/OutsideAudio.h"
#include "cloud/LLMClient.h"
#include "support/ScriptedHttpServer.h"
#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "key_detection/KeyDetector.h"
#include "model/Project.h"
#include "remix/ChordEngine.h"
#include "stems/SeparationEngine.h"
#include "ui/remix/VeriZudozPanel.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw::ui::remixtest
{
namespace
{
    struct PanelFixture
    {
        explicit PanelFixture (float scale = 1.0f, cloud::LLMClient* llm = nullptr) : look (scale)
        {
            panel = std::make_unique<VeriZudozPanel> (project, files, separation, audio, llm);
            panel->cacheRoot = look.appData.getRoot().getChildFile ("cache");
            panel->setBounds (0, 0, 1000, 700);
        }
        ~PanelFixture() { panel.reset(); }

        ThemeAt look;
        model::Project project;
        AudioFileManager files;
        stems::SeparationEngine separation;
        AudioEngine audio;
        std::unique_ptr<VeriZudozPanel> panel;
    };
} // namespace

TEST (VeriZudozPanel, KeyChoiceFollowsTheAnalysedKeyAndGivesTheEngineTheChosenOne)
{
    struct Case
    {
        int root;
        music::NoteScale scale;
        int id;
    };
    for (const auto& c : { Case { 9, music::NoteScale::minor, 22 }, Case { 2, static_cast<music::NoteScale> (3), 3 },
                           Case { 0, music::NoteScale::major, 1 }, Case { 11, music::NoteScale::minor, 24 } })
        EXPECT_EQ (keyComboIdForKey (c.root, c.scale), c.id) << c.root;

    PanelFixture f;
    f.panel->getKeyCombo().setSelectedId (22, juce::sendNotificationSync);
    const auto key = f.panel->getEngine().getAnalysisResult().key;
    EXPECT_EQ (key.root, 9);
    EXPECT_EQ (key.scale, music::NoteScale::minor);
    // The chosen key's progression is built at once, four 4-beat chords at the default length.
    const auto& chords = f.panel->getEngine().getChordProgression();
    ASSERT_EQ (chords.size(), 4u);
    EXPECT_DOUBLE_EQ (chords.back().startBeat + chords.back().durationBeats, 16.0);
    EXPECT_FALSE (f.panel->getEngine().getBassMidi().notes.empty());
}

TEST (VeriZudozPanel, StyleSlotsCycleWithinTheFamilyAndAreClamped)
{
    PanelFixture f;
    auto& style = f.panel->getStyleCombo();
    style.setSelectedId (2, juce::sendNotificationSync); // Pop
    const auto pop = remix::ChordEngine::getPresetIndicesForFamily (remix::ProgressionFamily::Pop);
    ASSERT_GE (pop.size(), 2u);
    f.panel->cycleProgressionSlot (-1);
    EXPECT_EQ (f.panel->getProgressionSlot(), (int) pop.size() - 1);
    f.panel->cycleProgressionSlot (+1);
    EXPECT_EQ (f.panel->getProgressionSlot(), 0);

    f.panel->setProgressionSlot (5);
    style.setSelectedId (5, juce::dontSendNotification); // Jazz
    f.panel->regenerateChords();
    const auto jazz = remix::ChordEngine::getPresetIndicesForFamily (remix::ProgressionFamily::Jazz);
    EXPECT_EQ (f.panel->getProgressionSlot(), juce::jmin (5, (int) jazz.size() - 1));
    EXPECT_EQ (f.panel->getProgressionLabel().getText(), juce::String (remix::ChordEngine::getPresetName (f.panel->currentPresetIndex())));

    // The MIDI library with nothing chosen keeps the chords there were.
    const auto before = f.panel->getEngine().getChordProgression();
    f.panel->getProgressionSourceCombo().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (f.panel->getMidiLibraryCombo().isVisible());
    EXPECT_FALSE (style.isVisible());
    EXPECT_EQ (f.panel->getStatusLabel().getText(), "Select a MIDI progression from the library");
    EXPECT_EQ (f.panel->getEngine().getChordProgression(), before);
}

TEST (VeriZudozPanel, HeaderGeometryAndInsetAtTwoScales)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        PanelFixture f (scale);
        f.panel->resized();
        const int s = juce::roundToInt (scale * 6.0f);
        EXPECT_EQ (f.panel->getKeyCombo().getBounds(), juce::Rectangle<int> (716, 10, 112, 26)) << scale;
        EXPECT_EQ (f.panel->getTempoLabel().getBounds(), juce::Rectangle<int> (834, 10, 86, 26)) << scale;
        EXPECT_EQ (f.panel->getStatusLabel().getBounds().getBottom(), 44 + 2 + 28);
        EXPECT_EQ (f.panel->getChordView().getX(), s) << scale;
        EXPECT_EQ (f.panel->getChordView().getWidth(), 1000 - 2 * s) << scale;
    }
}

TEST (VeriZudozPanel, ALowPanelKeepsItsChordAndBassViewsAndNothingOverlaps)
{
    const auto heightOfLanes = [] (VeriZudozPanel& panel)
    {
        auto* viewport = panel.getInputView().findParentComponentOfClass<juce::Viewport>();
        return viewport != nullptr ? viewport->getHeight() : -1;
    };
    {
        // Where there is room the views share it 55 : 30 : 15.
        PanelFixture f;
        f.panel->setBounds (0, 0, 1000, 190 + 44 + 404);
        EXPECT_EQ (heightOfLanes (*f.panel), 220);
        EXPECT_EQ (f.panel->getChordView().getHeight(), 120);
        EXPECT_EQ (f.panel->getBassView().getHeight(), 60);
    }
    // Docked beside the left column of the smallest window, as low as the editor allows and
    // as it opens: every row at full height, the chords and the bass readable, no control over
    // another; the ideas box only where it holds two lines.
    cloud::LLMClient llm;
    for (const float scale : { 1.0f, 1.5f })
        for (const int height : { VeriZudozPanel::minimumHeight, VeriZudozPanel::comfortableHeight })
        {
            SCOPED_TRACE (juce::String (scale) + " " + juce::String (height));
            PanelFixture f (scale, &llm);
            f.panel->setBounds (0, 0, 900, height);
            EXPECT_GE (f.panel->getChordView().getHeight(), VeriZudozPanel::minChordViewHeight);
            EXPECT_GE (f.panel->getBassView().getHeight(), VeriZudozPanel::minBassViewHeight);
            EXPECT_GE (heightOfLanes (*f.panel), VeriZudozPanel::minInputViewHeight);
            EXPECT_EQ (f.panel->getPlayButton().getHeight(), 36);
            auto* ideas = f.panel->findChild ("ideasEditor");
            ASSERT_NE (ideas, nullptr);
            EXPECT_TRUE (ideas->getHeight() == 0 || ideas->getHeight() >= VeriZudozPanel::minIdeasHeight - 4) << ideas->getHeight();
            EXPECT_EQ (ideas->getHeight() > 0, height == VeriZudozPanel::comfortableHeight);

            std::vector<juce::Component*> shown;
            for (auto* child : f.panel->getChildren())
                if (child->isVisible() && ! child->getBounds().isEmpty())
                    shown.push_back (child);
            for (size_t i = 0; i < shown.size(); ++i)
            {
                EXPECT_TRUE (f.panel->getLocalBounds().contains (shown[i]->getBounds())) << shown[i]->getName();
                for (size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                        << shown[i]->getBounds().toString() << " / " << shown[j]->getBounds().toString();
            }
        }
}

TEST (VeriZudozPanel, KeysWithoutCallbacksAreStillConsumedAndAStoppedPlayerStaysQuiet)
{
    PanelFixture f;
    EXPECT_TRUE (f.panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    int closed = 0;
    f.panel->onClose = [&closed] { ++closed; };
    EXPECT_TRUE (f.panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closed, 1);
    EXPECT_FALSE (f.panel->keyPressed (juce::KeyPress ('x')));
    EXPECT_TRUE (f.panel->keyPressed (juce::KeyPress ('r', {}, 'r')));
    EXPECT_EQ (f.panel->getEngine().getChordProgression().size(), 4u);

    // Space plays the rendered previews and Space again stops them.
    EXPECT_TRUE (f.panel->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (f.panel->getPlayer().isPlaying());
    EXPECT_EQ (f.panel->getPlayButton().getTooltip(), "Preview is playing - Stop resets transport");
    EXPECT_TRUE (f.panel->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (f.panel->getPlayer().isPlaying());
    EXPECT_EQ (f.panel->getPlayButton().getTooltip(), "Play rendered preview (Space)");

    // Without a language model there is no ideas button nor box.
    EXPECT_FALSE (f.panel->hasIdeas());
    EXPECT_EQ (f.panel->findChild ("ideasButton"), nullptr);
    EXPECT_EQ (f.panel->findChild ("ideasEditor"), nullptr);
    EXPECT_NE (f.panel->findChild ("logo"), nullptr);
}

TEST (VeriZudozPanel, DragFilesAndExportsAreWrittenOrSayWhyNot)
{
    PanelFixture f;
    // Nothing generated yet: no file, and no "Exported: ".
    EXPECT_EQ (f.panel->ensureChordMidiExportFile(), juce::File());
    const auto out = f.look.appData.getRoot().getChildFile ("out");
    ASSERT_TRUE (out.createDirectory().wasOk());
    EXPECT_FALSE (f.panel->exportMidiTo (out.getChildFile ("song.mid")));
    EXPECT_FALSE (f.panel->getStatusLabel().getText().startsWith ("Exported: "));

    f.panel->regenerateChords();
    const auto chordMidi = f.panel->ensureChordMidiExportFile();
    ASSERT_TRUE (chordMidi.existsAsFile());
    EXPECT_TRUE (chordMidi.getFileName().startsWith ("sc_drag_"));
    struct stat info {};
    ASSERT_EQ (::lstat (chordMidi.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    juce::FileInputStream in (chordMidi);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    EXPECT_GT (midi.getTrack (0)->getNumEvents(), 8);
    EXPECT_TRUE (f.panel->ensureBassWavExportFile().existsAsFile());

    EXPECT_TRUE (f.panel->exportMidiTo (out.getChildFile ("song.mid")));
    EXPECT_EQ (f.panel->getStatusLabel().getText(), "Exported: song.mid");
    EXPECT_TRUE (f.panel->exportWavTo (out.getChildFile ("song.wav")));
    juce::String error;
    EXPECT_NE (OutsideAudio::open (out.getChildFile ("song.wav"), error), nullptr) << error;

    // A folder that cannot be written: no drag file, not even the old one, and an error status.
    const auto folder = chordMidi.getParentDirectory();
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0500), 0);
    if (::access (folder.getChildFile ("probe").getFullPathName().toRawUTF8(), F_OK) != 0
        && ! folder.getChildFile ("probe").create().wasOk())
    {
        EXPECT_EQ (f.panel->ensureChordMidiExportFile(), juce::File());
        EXPECT_EQ (f.panel->getStatusLabel().getText(), "Could not write the drag file");
    }
    (void) ::chmod (folder.getFullPathName().toRawUTF8(), 0700);

    // A symbolic link in place of the private folder is refused.
    const auto other = f.look.appData.getRoot().getChildFile ("elsewhere");
    ASSERT_TRUE (other.createDirectory().wasOk());
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (other.createSymbolicLink (folder, true));
    EXPECT_EQ (remixPrivateFolder (f.panel->cacheRoot), juce::File());
    EXPECT_EQ (f.panel->ensureChordMidiExportFile(), juce::File());
}

TEST (VeriZudozPanel, ClearKeepsTheChoicesAndAStaleQueuedCallbackDoesNothing)
{
    {
        PanelFixture f;
        const auto wav = f.look.appData.getRoot().getChildFile ("My Song.wav");
        ASSERT_TRUE (wav.replaceWithText ("not audio"));
        f.panel->setSource (wav);
        EXPECT_EQ (f.panel->getTitleLabel().getText(), "VERI ZUDOZ - My Song");
        f.panel->getBarsCombo().setSelectedId (8, juce::sendNotificationSync);
        f.panel->reset();
        EXPECT_EQ (f.panel->getTitleLabel().getText(), "VERI ZUDOZ");
        EXPECT_TRUE (f.panel->getTempoLabel().getText().isEmpty());
        EXPECT_EQ (f.panel->getBarsCombo().getSelectedId(), 8);
        // The engine's answer about the unreadable file is still queued when the panel goes.
        f.panel->setSource (wav);
    }
    kavrodaw::test::pumpUntil ([] { return false; }, 300);
    SUCCEED();
}

TEST (VeriZudozPanel, ASineLaneConvertsToMidiAndAFileThatIsNotAudioLeavesTheLaneAsItWas)
{
    PanelFixture f;
    const auto wav = f.look.appData.getRoot().getChildFile ("../lead\nline.wav");
    ASSERT_TRUE (writeWav (wav, sine (1, 88200, 0.5f, 880.0)));
    f.panel->loadAudioIntoInputLane (0, wav);
    EXPECT_EQ (f.panel->getStatusLabel().getText(), "Loaded clip into vocals lane");
    f.panel->loadAudioIntoInputLane (3, wav);
    EXPECT_EQ (f.panel->getStatusLabel().getText(), "Loaded clip into drums lane");
    EXPECT_EQ (f.panel->getInputView().getRow (3)->getStemFile(), wav);
    for (const int lane : { -1, 6 })
    {
        f.panel->loadAudioIntoInputLane (lane, wav);
        EXPECT_EQ (f.panel->getStatusLabel().getText(), "Loaded clip into drums lane") << lane;
    }
    f.panel->getInputView().onFileDroppedOnLane (2, wav);
    EXPECT_EQ (f.panel->getStatusLabel().getText(), "Loaded audio into lane 3");
    auto* row = f.panel->getInputView().getRow (0);
    ASSERT_NE (row, nullptr);
    // A link planted at the lane file's name is replaced by the file, its target left alone.
    const auto folder = remixPrivateFolder (f.panel->cacheRoot);
    const auto victim = f.look.appData.getRoot().getChildFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("keep me"));
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), folder.getChildFile ("sc_lane_0_lead_line.mid").getFullPathName().toRawUTF8()), 0);
    f.panel->getInputView().onConvertLaneToMidi (0, stems::StemType::Vocals, wav);
    EXPECT_TRUE (row->isMidiConverting());
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! row->isMidiConverting(); }));
    EXPECT_EQ (f.panel->getStatusLabel().getText(), "MIDI ready - drag the MIDI button to the arrangement");
    const auto* midi = f.panel->getEngine().getStemMidi (stems::StemType::Vocals);
    ASSERT_NE (midi, nullptr);
    EXPECT_FALSE (midi->notes.empty());
    const auto written = folder.findChildFiles (juce::File::findFiles, false, "sc_lane_*.mid");
    ASSERT_EQ (written.size(), 1);
    EXPECT_EQ (written[0].getParentDirectory(), folder);
    EXPECT_EQ (written[0].getFileName(), "sc_lane_0_lead_line.mid");
    EXPECT_FALSE (written[0].isSymbolicLink());
    EXPECT_EQ (victim.loadFileAsString(), "keep me");

    const auto text = f.look.appData.getRoot().getChildFile ("words.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    const auto lengthBefore = f.panel->getPlayer().getLengthSeconds();
    f.panel->loadAudioIntoInputLane (1, text);
    EXPECT_TRUE (f.panel->getStatusLabel().getText().startsWith ("Could not read")) << f.panel->getStatusLabel().getText();
    EXPECT_EQ (f.panel->getPlayer().getLengthSeconds(), lengthBefore);
    EXPECT_EQ (f.panel->getInputView().getRow (1)->getStemFile(), juce::File());
    f.panel->loadAudioIntoInputLane (1, juce::File ("/dev/zero"));
    EXPECT_TRUE (f.panel->getStatusLabel().getText().startsWith ("Not a regular audio file")) << f.panel->getStatusLabel().getText();
}

TEST (VeriZudozPanel, TheBasedOnLaneGivesItsKeyOnlyWhenTheFileManagerHoldsItsAudio)
{
    PanelFixture f;
    // Four seconds of A minor: the tonic under the triad, then the harmonic minor's E major.
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> tune (1, (int) rate * 4);
    const auto chord = [] (double t) -> std::vector<double>
    {
        return t < 2.0 ? std::vector<double> { 110.0, 220.0, 261.63, 329.63 } : std::vector<double> { 82.41, 164.81, 207.65, 246.94 };
    };
    for (int i = 0; i < tune.getNumSamples(); ++i)
    {
        const double t = i / rate;
        float v = 0.0f;
        for (const auto hz : chord (t))
            v += 0.15f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * t);
        tune.setSample (0, i, v);
    }
    const auto held = f.look.appData.getRoot().getChildFile ("held.wav");
    const auto decodedByThePlayerOnly = f.look.appData.getRoot().getChildFile ("stem.wav");
    ASSERT_TRUE (writeWav (held, tune));
    ASSERT_TRUE (writeWav (decodedByThePlayerOnly, tune));
    ASSERT_TRUE (f.files.loadFile (held));
    const auto detected = music::KeyDetector::detect (tune, rate);
    ASSERT_GT (detected.confidence, 0.0f);
    ASSERT_EQ (detected.root, 9);
    ASSERT_EQ (detected.scale, music::NoteScale::minor);

    f.panel->loadAudioIntoInputLane (0, decodedByThePlayerOnly);
    f.panel->loadAudioIntoInputLane (2, held);
    auto& basedOn = f.panel->getBasedOnCombo();
    f.panel->getKeyCombo().setSelectedId (keyComboIdForKey (0, music::NoteScale::major), juce::sendNotificationSync);

    // A lane whose audio only the player decoded: the stem type follows, the key stays.
    basedOn.setSelectedId (4, juce::sendNotificationSync); // drums: an empty lane
    EXPECT_EQ (f.panel->getEngine().getBasedOn(), stems::StemType::Drums);
    basedOn.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (f.panel->getEngine().getBasedOn(), stems::StemType::Vocals);
    EXPECT_EQ (f.panel->getKeyCombo().getSelectedId(), 1);
    EXPECT_EQ (f.panel->getEngine().getAnalysisResult().key.root, 0);

    // The bass lane holds a file the file manager decoded: its key becomes the panel's.
    basedOn.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (f.panel->getEngine().getBasedOn(), stems::StemType::Bass);
    EXPECT_EQ (f.panel->getKeyCombo().getSelectedId(), 22); // A Minor
    const auto key = f.panel->getEngine().getAnalysisResult().key;
    EXPECT_EQ (key.root, 9);
    EXPECT_EQ (key.scale, music::NoteScale::minor);
    const auto& chords = f.panel->getEngine().getChordProgression();
    ASSERT_FALSE (chords.empty());
    EXPECT_EQ (chords.front().root, 9);
    EXPECT_FALSE (f.panel->getEngine().getBassMidi().notes.empty());
}

TEST (VeriZudozPanel, SanitisedLaneNames)
{
    for (const auto* name : { "../../etc/passwd", "a\nb", "..", "x/..\\y" })
    {
        const auto clean = sanitiseRemixFileName (name);
        EXPECT_FALSE (clean.containsAnyOf ("/\\\n\r")) << name;
        EXPECT_FALSE (clean.contains ("..")) << name;
        EXPECT_FALSE (clean.isEmpty()) << name;
    }
    EXPECT_EQ (sanitiseRemixFileName ("a\nb"), "a_b");
    EXPECT_EQ (sanitiseRemixFileName (""), "untitled");
    EXPECT_EQ (sanitiseRemixFileName (juce::String::repeatedString ("x", 300)).length(), 80);
}
TEST (VeriZudozPanel, ExportsWithoutChordsAskForChordsAndOpenNoDialog)
{
    PanelFixture f;
    ASSERT_TRUE (f.panel->getEngine().getChordProgression().empty());
    for (const auto* name : { "exportMidiButton", "exportWavButton" })
    {
        auto* button = dynamic_cast<juce::Button*> (f.panel->findChild (name));
        ASSERT_NE (button, nullptr) << name;
        f.panel->getStatusLabel().setText ({}, juce::dontSendNotification);
        button->triggerClick();
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.panel->getStatusLabel().getText().isNotEmpty(); })) << name;
        EXPECT_EQ (f.panel->getStatusLabel().getText(), "Generate chords first") << name;
        EXPECT_FALSE (f.panel->isExportDialogOpen()) << name;
    }
}

// Whatever stands at a drag or lane file's name in the private folder is replaced by the
// new file, never written through; the folder itself must be this user's and closed.
TEST (VeriZudozPanel, DragFilesReplaceWhatStandsAtTheirNameAndNeverWriteThroughIt)
{
    PanelFixture f;
    f.panel->regenerateChords();
    f.panel->regenerateBass();
    const auto folder = remixPrivateFolder (f.panel->cacheRoot);
    ASSERT_NE (folder, juce::File());
    const auto victim = f.look.appData.getRoot().getChildFile ("victim.txt");
    const auto victimFolder = f.look.appData.getRoot().getChildFile ("victim-folder");
    ASSERT_TRUE (victimFolder.createDirectory().wasOk());

    struct Drag { const char* name; std::function<juce::File()> write; };
    const Drag drags[] { { "sc_drag_chords.mid", [&] { return f.panel->ensureChordMidiExportFile(); } },
                         { "sc_drag_bass.mid", [&] { return f.panel->ensureBassMidiExportFile(); } },
                         { "sc_drag_chords.wav", [&] { return f.panel->ensureChordWavExportFile(); } },
                         { "sc_drag_bass.wav", [&] { return f.panel->ensureBassWavExportFile(); } } };
    for (const auto& drag : drags)
    {
        for (const auto* planted : { "link to a file", "link to a folder", "dangling link" })
        {
            SCOPED_TRACE (juce::String (drag.name) + ", " + planted);
            const auto at = folder.getChildFile (drag.name);
            (void) at.deleteFile();
            ASSERT_TRUE (victim.replaceWithText ("keep me"));
            const juce::String what (planted);
            const auto target = what == "link to a file" ? victim : what == "link to a folder" ? victimFolder
                                                                                                 : folder.getChildFile ("gone");
            ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);

            EXPECT_EQ (drag.write(), at);
            struct stat info {};
            ASSERT_EQ (::lstat (at.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_TRUE (S_ISREG (info.st_mode)) << "the link was replaced by the file";
            EXPECT_EQ (info.st_mode & 0777, 0600u);
            EXPECT_EQ (victim.loadFileAsString(), "keep me");
            EXPECT_EQ (victimFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
            EXPECT_FALSE (folder.getChildFile ("gone").exists());
        }
    }

    // A folder at the name is refused, and left as it was.
    const auto taken = folder.getChildFile ("sc_drag_chords.mid");
    (void) taken.deleteFile();
    ASSERT_TRUE (taken.getChildFile ("inside").createDirectory().wasOk());
    EXPECT_EQ (f.panel->ensureChordMidiExportFile(), juce::File());
    EXPECT_EQ (f.panel->getStatusLabel().getText(), "Could not write the drag file");
    EXPECT_TRUE (taken.getChildFile ("inside").isDirectory());

    // A folder others may write into is made private again before anything goes in it.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_TRUE (f.panel->ensureBassMidiExportFile().existsAsFile());
    struct stat info {};
    ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

// The private writer on its own: a folder open to others or a link in place of the
// folder is refused; a user's file keeps the link it is written through.
TEST (VeriZudozPanel, PrivateWritesCheckTheFolderAndUserWritesStillFollowLinks)
{
    kavrodaw::test::TempAppData data;
    const auto root = data.getRoot();
    const auto privateDir = root.getChildFile ("private");
    ASSERT_TRUE (privateDir.createDirectory().wasOk());
    const auto victim = root.getChildFile ("victim.mid");
    ASSERT_TRUE (victim.replaceWithText ("keep me"));
    model::MidiClipData notes;
    notes.notes.push_back ({});
    notes.notes.back().noteNumber = 60;
    notes.notes.back().lengthBeats = 1.0;
    notes.notes.back().velocity = 0.8f;

    struct Case { const char* what; int mode; bool linkedFolder; bool written; };
    const Case cases[] { { "owner only", 0700, false, true },
                         { "group may write", 0770, false, false },
                         { "others may read", 0705, false, false },
                         { "the folder is a link", 0700, true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (::chmod (privateDir.getFullPathName().toRawUTF8(), (mode_t) c.mode), 0);
        const auto linkedDir = root.getChildFile ("linked");
        (void) linkedDir.deleteFile();
        ASSERT_EQ (::symlink (privateDir.getFullPathName().toRawUTF8(), linkedDir.getFullPathName().toRawUTF8()), 0);
        const auto file = (c.linkedFolder ? linkedDir : privateDir).getChildFile ("x.mid");
        (void) privateDir.getChildFile ("x.mid").deleteFile();
        EXPECT_EQ (writeMidiClipDataToFile (notes, file, 120.0, AtomicFileWriter::privateFileOptions()), c.written);
        EXPECT_EQ (privateDir.getChildFile ("x.mid").existsAsFile(), c.written);
    }

    // A user's chosen path that is a link: the file it names is written, the link stays.
    const auto userLink = root.getChildFile ("song.mid");
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), userLink.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (writeMidiClipDataToFile (notes, userLink, 120.0));
    EXPECT_TRUE (userLink.isSymbolicLink());
    EXPECT_NE (victim.loadFileAsString(), "keep me");
}

// The ideas request, as a language model on 127.0.0.1 receives it, and its answer in the box.
TEST (VeriZudozPanel, IdeasAskWithTheRemixContextAndTheFullMixAndShowEachSuggestion)
{
    kavrodaw::test::ScriptedHttpServer anthropic;
    ::setenv ("KAVRO_ANTHROPIC_BASE_URL", anthropic.getBaseUrl().toRawUTF8(), 1);
    cloud::LLMClient client;
    {
        PanelFixture f (1.0f, &client);
        AppSettings::setAnthropicApiKey ("sk-ant-remix");
        juce::Array<juce::var> ideas;
        for (const auto* n : { "1", "2" })
        {
            auto* idea = new juce::DynamicObject();
            idea->setProperty ("type", "melody_idea");
            idea->setProperty ("title", juce::String ("Title ") + n);
            idea->setProperty ("description", juce::String ("Description ") + n);
            ideas.add (juce::var (idea));
        }
        auto* block = new juce::DynamicObject();
        block->setProperty ("type", "text");
        block->setProperty ("text", juce::JSON::toString (juce::var (ideas), true));
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("content", juce::Array<juce::var> { juce::var (block) });
        anthropic.addRoute ("POST", "/v1/messages", kavrodaw::test::ScriptedResponse::json (200, juce::JSON::toString (juce::var (reply), true)));

        auto* button = dynamic_cast<juce::Button*> (f.panel->findChild ("ideasButton"));
        auto* box = dynamic_cast<juce::TextEditor*> (f.panel->findChild ("ideasEditor"));
        ASSERT_NE (button, nullptr);
        ASSERT_NE (box, nullptr);
        button->triggerClick();
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.panel->getStatusLabel().getText().startsWith ("AI ideas ready"); }))
            << f.panel->getStatusLabel().getText();
        EXPECT_EQ (box->getText(), "Title 1\nDescription 1\n\nTitle 2\nDescription 2\n\n");

        ASSERT_EQ (anthropic.getRequests().size(), 1u);
        const auto body = juce::JSON::parse (anthropic.getRequests()[0].getBodyAsString());
        const auto result = f.panel->getEngine().getAnalysisResult();
        EXPECT_EQ (body["messages"][0]["content"].toString(),
                   remix::IdeaGenerator::buildPrompt (result.key, result.beatInfo, { "full mix" }, "Veri Zudoz remix assistant"));
        EXPECT_EQ (body["system"].toString(), remix::IdeaGenerator::systemPrompt);
    }
    ::unsetenv ("KAVRO_ANTHROPIC_BASE_URL");
}
} // namespace kavrodaw::ui::remixtest
