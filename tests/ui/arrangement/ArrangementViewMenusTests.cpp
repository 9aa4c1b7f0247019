#include "ArrangementTestFixture.h"
#include "engine/recording/TakeLayering.h"
#include "app/NameText.h"
#include "model/MarkerTrack.h"
#include "ui/tracks/PatternDropDialog.h"

#include "support/DemoProject.h"
#include "ui/ClipPalette.h"
#include "ui/arrangement/ClipColourPicker.h"

#include <map>
#include <random>

namespace kavrodaw::ui
{
using test::addClip;
using test::ArrangementFixture;

namespace menus_tests
{
/** One menu item as the user sees it; submenus appear by their item texts with the path. */
struct Item
{
    int id = 0;
    juce::String text;
    bool enabled = true, ticked = false;
};

std::vector<Item> flatten (const juce::PopupMenu& menu, const juce::String& path = {})
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        if (item.subMenu != nullptr)
        {
            items.push_back ({ 0, path + item.text + ">", item.isEnabled, false });
            for (auto& sub : flatten (*item.subMenu, path + item.text + ">"))
                items.push_back (sub);
            continue;
        }
        items.push_back ({ item.itemID, path + item.text, item.isEnabled, item.isTicked });
    }
    return items;
}

ArrangementView::PatternDrop drop (const juce::File& file, std::vector<double> hits, int patternBars, int bars, double variation)
{
    ArrangementView::PatternDrop d;
    d.sampleFile = file;
    d.hitBeats = std::move (hits);
    d.patternBars = patternBars;
    d.bars = bars;
    d.variation = variation;
    return d;
}

const Item* find (const std::vector<Item>& items, int id)
{
    for (const auto& i : items)
        if (i.id == id)
            return &i;
    return nullptr;
}

const Item* findText (const std::vector<Item>& items, const juce::String& text)
{
    for (const auto& i : items)
        if (i.text == text)
            return &i;
    return nullptr;
}

struct MenuFixture : ArrangementFixture
{
    MenuFixture()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro_menu_" + juce::Uuid().toString());
        folder.createDirectory();
        inspect.setZoom (20.0, 0.0);
        inspect.setSnap (false, 0.25);
    }
    ~MenuFixture() { folder.deleteRecursively(); }

    std::vector<Item> clipMenu (model::Clip* clip, int track)
    {
        juce::PopupMenu menu;
        view->buildClipContextMenu (menu, clip, track);
        return flatten (menu);
    }

    std::vector<Item> emptyMenu (int track)
    {
        juce::PopupMenu menu;
        view->buildEmptySpaceContextMenu (menu, track);
        return flatten (menu);
    }

    /** A press at a beat on a row (tracks 80 px under the 32 px ruler). */
    juce::MouseEvent pressAt (double beat, int row) { return event ({ (int) (beat * 20.0), 32 + row * 80 + 40 }); }

    model::Clip* audioClip (model::Track& track, double start, double end, bool existingSource = true)
    {
        auto* clip = addClip (track, "Loop", model::ClipType::audio, start, end);
        if (existingSource)
        {
            if (! loop.existsAsFile())
                loop = kavrodaw::test::writeDemoLoop (folder, 2.0);
            clip->getOrCreateAudioData().sourceFilePath = loop.getFullPathName();
        }
        return clip;
    }

    juce::File folder, loop;
    ArrangementViewInspector inspect { *view };
};
} // namespace menus_tests

using menus_tests::find;
using menus_tests::findText;
using menus_tests::MenuFixture;

TEST (ArrangementViewMenus, ClipMenuShapeFollowsKindTrackAndState)
{
    MenuFixture f;
    auto& audioTrack = f.addTrack ("Audio", model::TrackType::audio);
    auto& folderTrack = f.addTrack ("Folder", model::TrackType::folder);
    auto* midiOnAudio = addClip (audioTrack, "m", model::ClipType::midi, 0.0, 4.0);
    auto* audioOnFolder = f.audioClip (folderTrack, 0.0, 4.0);
    audioOnFolder->getOrCreateAudioData().detectedBpm = 120.0f;

    auto midiItems = f.clipMenu (midiOnAudio, 0);
    struct Row { int id; const char* text; bool shown; bool enabled; bool ticked; };
    const Row midiRows[] {
        { 1, "Delete Clip", true, true, false }, { 2, "Duplicate Clip", true, true, false }, { 3, "Cut", true, true, false },
        { 4, "Copy", true, true, false }, { 10, "Open in Piano Roll", true, true, false },
        { 12, "Render MIDI Clip to New Audio Track", true, false, false }, { 14, "Render MIDI Clip to File...", true, false, false },
        { 30, "Import MIDI File...", true, true, false }, { 11, "Split Clip at Cursor", true, true, false },
        { 50, "Transpose>Semitone +1", true, true, false }, { 53, "Transpose>Octave -1", true, true, false },
        { 13, "", false, false, false }, { 70, "", false, false, false }, { 5, "Rename Clip", true, true, false },
        { 6, "Change Color...", true, true, false },
    };
    for (const auto& r : midiRows)
    {
        const auto* item = find (midiItems, r.id);
        ASSERT_EQ (item != nullptr, r.shown) << r.id;
        if (item == nullptr)
            continue;
        EXPECT_EQ (item->text, juce::String (r.text));
        EXPECT_EQ (item->enabled, r.enabled) << r.id;
        EXPECT_EQ (item->ticked, r.ticked) << r.id;
    }
    EXPECT_EQ (midiItems.front().id, 1);
    EXPECT_EQ (midiItems.back().id, 6);

    auto audioItems = f.clipMenu (audioOnFolder, 1);
    const Row audioRows[] {
        { 13, "Render Clip to New Audio Track", true, false, false }, { 15, "Render Clip to File...", true, false, false },
        { 70, "Fade In Shape>None", true, true, true }, { 73, "Fade In Shape>S-Curve", true, true, false },
        { 77, "Fade Out Shape>S-Curve", true, true, false }, { 78, "Fade In Length: 1 Beat", true, true, false },
        { 83, "Fade Out Length: Clear", true, true, false }, { 84, "Reset Time Stretch", true, true, false },
        { 85, "Reverse", true, true, false }, { 90, "Set BPM...", true, true, false },
        { 86, "Halve BPM  (120 -> 60)", true, true, false }, { 87, "Double BPM  (120 -> 240)", true, true, false },
        { 89, "Apply Beat Match  (120 BPM)", true, true, false }, { 88, "Disable Beat Sync", true, true, false },
        { 96, "Align start to grid", true, true, false }, { 92, "Preserve Pitch", true, true, false },
        { 99, "Convert to MIDI>Fast (Local Preview)", true, true, false },
        { 1097, "Convert to MIDI>Studio (Cloud)>Auto-detect", true, true, false },
        { 1300, "Convert to MIDI>Smart (Fast -> Studio refine)>Polyphonic (Chords/Piano/Guitar)", true, true, false },
        { 91, "Separate Stems...", true, true, false }, { 200, "Veri Zudoz>vocals input", true, true, false },
        { 205, "Veri Zudoz>piano input", true, true, false }, { 206, "Veri Zudoz>Set as analysis source", true, true, false },
        { 10, "", false, false, false },
    };
    for (const auto& r : audioRows)
    {
        const auto* item = find (audioItems, r.id);
        ASSERT_EQ (item != nullptr, r.shown) << r.id;
        if (item == nullptr)
            continue;
        EXPECT_EQ (item->text, juce::String (r.text));
        EXPECT_EQ (item->enabled, r.enabled) << r.id;
        EXPECT_EQ (item->ticked, r.ticked) << r.id;
    }

    // Reversed, beat sync off, preserve pitch, fade shapes: texts and ticks; no BPM items.
    auto& data = audioOnFolder->getOrCreateAudioData();
    data.reversed = true;
    data.beatDetectionDisabled = true;
    data.preservePitch = true;
    data.fadeInType = model::ClipFadeType::equalPower;
    data.fadeOutType = model::ClipFadeType::sCurve;
    audioItems = f.clipMenu (audioOnFolder, 1);
    EXPECT_EQ (find (audioItems, 85)->text, "Unreverse");
    EXPECT_TRUE (find (audioItems, 85)->ticked);
    EXPECT_EQ (find (audioItems, 88)->text, "Enable Beat Sync");
    EXPECT_TRUE (find (audioItems, 88)->ticked);
    EXPECT_TRUE (find (audioItems, 92)->ticked);
    EXPECT_TRUE (find (audioItems, 72)->ticked);
    EXPECT_FALSE (find (audioItems, 70)->ticked);
    EXPECT_TRUE (find (audioItems, 77)->ticked);
    EXPECT_EQ (find (audioItems, 86), nullptr);
    EXPECT_EQ (find (audioItems, 89), nullptr);

    // A missing source: conversion and Veri Zudoz items disabled, the submenu and stems not.
    data.sourceFileMissing = true;
    audioItems = f.clipMenu (audioOnFolder, 1);
    EXPECT_TRUE (findText (audioItems, "Convert to MIDI>")->enabled);
    EXPECT_FALSE (findText (audioItems, "Convert to MIDI>Studio (Cloud)>")->enabled);
    EXPECT_FALSE (findText (audioItems, "Convert to MIDI>Smart (Fast -> Studio refine)>")->enabled);
    for (const auto id : { 99, 1097, 1197, 1297, 1100, 1200, 1300, 200, 201, 202, 203, 204, 205, 206 })
        EXPECT_FALSE (find (audioItems, id)->enabled) << id;
    EXPECT_TRUE (find (audioItems, 91)->enabled);
}

TEST (ArrangementViewMenus, ARightPressOpensTheMenuForWhatIsUnderIt)
{
    MenuFixture f;
    auto& track = f.addTrack ("Keys", model::TrackType::midi);
    auto* clip = addClip (track, "a", model::ClipType::midi, 0.0, 4.0);
    std::vector<menus_tests::Item> shown;
    std::function<void (int)> complete;
    f.view->showPopupMenu = [&] (const juce::PopupMenu& menu, juce::Rectangle<int> area, std::function<void (int)> done)
    {
        shown = menus_tests::flatten (menu);
        complete = std::move (done);
        EXPECT_EQ (area.getWidth(), 1);
    };
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    f.view->mouseDown (f.event ({ 40, 72 }, right));
    ASSERT_NE (find (shown, 1), nullptr); // the clip menu
    complete (4);                          // "Copy"
    EXPECT_EQ (f.view->getClipClipboard().getNumChildren(), 1);

    // A clip deleted while its menu is open is not touched by the result.
    f.view->mouseDown (f.event ({ 40, 72 }, right));
    const auto id = clip->getId();
    track.removeClip (id);
    complete (1);
    EXPECT_EQ (f.undoNames().size(), 0);

    // Empty space: the empty-space menu, and the context is stored, snapped.
    f.inspect.setSnap (true, 1.0);
    f.view->mouseDown (f.event ({ (int) (7.4 * 20), 72 }, right));
    EXPECT_NE (find (shown, 40), nullptr);
    EXPECT_EQ (f.inspect.contextTrack(), 0);
    EXPECT_EQ (f.inspect.contextBeat(), 7.0);
    complete (0); // dismissed: nothing
    EXPECT_EQ (f.project->getNumTracks(), 1);
    complete (302);
    EXPECT_EQ (f.project->getNumTracks(), 2);
}

TEST (ArrangementViewMenus, CallbackItemsPassTheirArguments)
{
    MenuFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio);
    auto* clip = f.audioClip (track, 2.0, 6.0);
    clip->getOrCreateAudioData().sourceOffset = 0.5;

    std::vector<int> modes;
    f.view->onAudioToMidi = [&] (const juce::File& file, const juce::String& name, const juce::String& id, const model::TimeRange& range,
                                 double offset, double duration, int mode)
    {
        EXPECT_EQ (file, f.loop);
        EXPECT_EQ (name, "Loop");
        EXPECT_EQ (id, clip->getId().toString());
        EXPECT_EQ (range.startBeat, 2.0);
        EXPECT_EQ (offset, 0.5);
        EXPECT_EQ (duration, 0.0);
        modes.push_back (mode);
    };
    for (const auto id : { 99, 1097, 1197, 1297, 1100, 1200, 1300 })
        f.view->handleClipMenuResult (id, clip, 0, f.pressAt (3.0, 0));
    EXPECT_EQ (modes, (std::vector<int> { 2, 1, 11, 21, 3, 13, 23 }));

    std::vector<int> lanes;
    int stems = 0, analysis = 0, renders = 0;
    f.view->onOpenRevarevInputLane = [&] (const juce::File&, int lane) { lanes.push_back (lane); };
    f.view->onOpenStemSeparation = [&] (const juce::File&, const juce::String& name) { stems += name == "Loop" ? 1 : 0; };
    f.view->onOpenRevarev = [&] (const juce::File&) { ++analysis; };
    f.view->onRenderMidiClipToNewAudioTrack = [&] (model::Track&, model::Clip&) { ++renders; };
    for (const auto id : { 200, 203, 205, 91, 206, 13 })
        f.view->handleClipMenuResult (id, clip, 0, f.pressAt (3.0, 0));
    EXPECT_EQ (lanes, (std::vector<int> { 0, 3, 5 }));
    EXPECT_EQ (stems, 1);
    EXPECT_EQ (analysis, 1);
    EXPECT_EQ (renders, 1);

    // The piano roll callback's exceptions are caught and logged.
    auto* midi = addClip (f.addTrack ("Keys", model::TrackType::instrument), "m", model::ClipType::midi, 0.0, 4.0);
    ArrangementFixture::LogCapture log;
    f.view->onOpenPianoRoll = [] (model::Track&, model::Clip&) { throw std::runtime_error ("boom"); };
    f.view->handleClipMenuResult (10, midi, 1, f.pressAt (1.0, 1));
    EXPECT_TRUE (log.contains ("Opening piano roll from context menu for: m"));
    EXPECT_TRUE (log.contains ("Exception opening piano roll from menu: boom"));
}

TEST (ArrangementViewMenus, ClipEditsAreOneUndoStepEach)
{
    MenuFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio);
    auto* clip = f.audioClip (track, 0.0, 3.0);
    clip->getOrCreateAudioData().fadeOutLength = 1.5;
    const auto id = clip->getId();
    const auto original = f.tracksXml();

    struct Case { int item; std::function<bool (const model::AudioClipData&)> check; };
    const Case cases[] {
        { 79, [] (const model::AudioClipData& a) { return std::abs (a.fadeInLength - 1.4999) < 1.0e-9; } },
        { 72, [] (const model::AudioClipData& a) { return a.fadeInType == model::ClipFadeType::equalPower; } },
        { 77, [] (const model::AudioClipData& a) { return a.fadeOutType == model::ClipFadeType::sCurve; } },
        { 85, [] (const model::AudioClipData& a) { return a.reversed; } },
        { 92, [] (const model::AudioClipData& a) { return a.preservePitch; } },
        { 88, [] (const model::AudioClipData& a) { return a.beatDetectionDisabled; } },
        { 53, [] (const model::AudioClipData& a) { return a.transposeSemitones == -12; } },
    };
    for (const auto& c : cases)
    {
        f.view->handleClipMenuResult (c.item, track.getClip (id), 0, f.pressAt (1.0, 0));
        EXPECT_TRUE (c.check (*track.getClip (id)->getAudioData())) << c.item;
        EXPECT_EQ (f.undoNames()[0], "Edit clip") << c.item;
    }
    EXPECT_EQ (f.undoNames().size(), (int) std::size (cases));
    while (f.executor.undo())
        ;
    EXPECT_EQ (f.tracksXml(), original);

    // Transpose limits; fade on a one-beat clip.
    auto* low = f.audioClip (track, 10.0, 11.0);
    low->getOrCreateAudioData().transposeSemitones = -40;
    f.view->handleClipMenuResult (53, low, 0, f.pressAt (10.0, 0));
    EXPECT_EQ (low->getAudioData()->transposeSemitones, -48);
    f.view->handleClipMenuResult (79, low, 0, f.pressAt (10.0, 0));
    EXPECT_NEAR (low->getAudioData()->fadeInLength, 0.9999, 1.0e-9);

    auto* notes = addClip (f.addTrack ("Keys", model::TrackType::midi), "n", model::ClipType::midi, 0.0, 4.0);
    model::MidiNote high;
    high.noteNumber = 120;
    notes->getMidiData()->notes = { high };
    f.view->handleClipMenuResult (52, notes, 1, f.pressAt (1.0, 1));
    EXPECT_EQ (notes->getMidiData()->notes[0].noteNumber, 127);

    // Align start to grid on a clip on the grid: no step.
    const auto steps = f.undoNames().size();
    f.inspect.setSnap (false, 1.0);
    f.view->handleClipMenuResult (96, low, 0, f.pressAt (10.0, 0));
    EXPECT_EQ (f.undoNames().size(), steps);
    auto* off = f.audioClip (track, 12.4, 13.4);
    f.view->handleClipMenuResult (96, off, 0, f.pressAt (12.5, 0));
    EXPECT_EQ (off->getRange().startBeat, 12.0);
    EXPECT_NEAR (off->getRange().endBeat, 13.0, 1.0e-9);
}

// The rename box of the clip menu takes typing as it opens, with no click into its field first,
// and Return renames.
TEST (ArrangementViewMenus, TheRenameBoxTakesTypingAsItOpens)
{
    MenuFixture f;
    auto* clip = addClip (f.addTrack ("Keys", model::TrackType::midi), "Riff", model::ClipType::midi, 0.0, 8.0);
    f.view->handleClipMenuResult (5, clip, 0, f.pressAt (1.0, 0));
    juce::Component::SafePointer<juce::AlertWindow> box (dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()));
    ASSERT_NE (box, nullptr);
    auto* field = box->getTextEditor ("name");
    ASSERT_NE (field, nullptr);

    // A key that reaches the program while the box's window is not active (late, or never
    // on a display that activates nothing) comes to the modal box: its field takes it.
    field->giveAwayKeyboardFocus();
    field->setText ({}, false);
    EXPECT_TRUE (static_cast<juce::Component*> (box.getComponent())->keyPressed (juce::KeyPress ('H', {}, 'H')));
    EXPECT_EQ (field->getText(), "H");

    // The window system may make the box active late: the keyboard goes to the field then too.
    EXPECT_EQ (box->createKeyboardFocusTraverser()->getDefaultComponent (box), field);
    box->grabKeyboardFocus();
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return field->hasKeyboardFocus (false); }));

    field->setText ("Hook");
    EXPECT_TRUE (static_cast<juce::Component*> (box.getComponent())->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return box == nullptr || ! box->isCurrentlyModal(); }));
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return clip->getName() == "Hook"; }));
}

TEST (ArrangementViewMenus, SplitRenameAndTempoDialog)
{
    MenuFixture f;
    auto& track = f.addTrack ("Keys", model::TrackType::midi);
    auto* clip = addClip (track, "Riff", model::ClipType::midi, 0.0, 8.0);
    model::MidiNote crossing, atSplit;
    crossing.startBeat = 2.0;
    crossing.lengthBeats = 4.0;
    atSplit.startBeat = 4.0;
    clip->getMidiData()->notes = { crossing, atSplit };
    const auto before = f.tracksXml();

    f.view->handleClipMenuResult (11, clip, 0, f.pressAt (0.00005, 0)); // within 0.0001 of the start
    EXPECT_EQ (track.getNumClips(), 1);
    f.view->handleClipMenuResult (11, clip, 0, f.pressAt (4.0, 0));
    ASSERT_EQ (track.getNumClips(), 2);
    ASSERT_EQ (clip->getMidiData()->notes.size(), 1u); // the note at the split left the left part
    EXPECT_NEAR (clip->getMidiData()->notes[0].lengthBeats, 2.0, 1.0e-9);
    ASSERT_EQ (f.undoNames().size(), 1);
    EXPECT_EQ (f.undoNames()[0], "Split clip");
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), before);

    // Text dialogs answered by the test.
    juce::String answer;
    bool ok = true;
    juce::StringArray asked;
    f.view->askText = [&] (const juce::String& title, const juce::String& message, const juce::String& field, const juce::String&,
                           const juce::String& initial, const juce::String& allowed, int maxLength,
                           std::function<void (bool, juce::String)> done)
    {
        asked.add (title + "|" + message + "|" + field + "|" + initial + "|" + allowed + "|" + juce::String (maxLength));
        done (ok, answer);
    };

    answer = "  Hook  ";
    f.view->handleClipMenuResult (5, clip, 0, f.pressAt (1.0, 0));
    EXPECT_EQ (clip->getName(), "Hook");
    EXPECT_EQ (f.undoNames()[0], "Edit clip");
    EXPECT_EQ (asked[0], "Rename Clip|Enter a new name for \"Riff\":|name|Riff||0");

    auto& audioTrack = f.addTrack ("Audio", model::TrackType::audio);
    auto* audio = f.audioClip (audioTrack, 0.0, 4.0);
    audio->getOrCreateAudioData().beatMatchApplied = true;
    audio->getOrCreateAudioData().detectedBpm = 100.0f;
    const auto steps = f.undoNames().size();
    for (const auto* rejected : { "19.9", "1000", "abc" })
    {
        answer = rejected;
        f.view->handleClipMenuResult (90, audio, 1, f.pressAt (1.0, 1));
    }
    EXPECT_EQ (f.undoNames().size(), steps);
    EXPECT_EQ (asked[1], "Set Clip BPM|Enter the BPM for this audio clip:|bpm|100.0|0123456789.|6");

    answer = "60";
    f.view->handleClipMenuResult (90, audio, 1, f.pressAt (1.0, 1));
    EXPECT_EQ (audio->getAudioData()->detectedBpm, 60.0f);
    EXPECT_NEAR (audio->getAudioData()->timeStretchRatio, 2.0, 1.0e-9);
    f.files.loadFile (f.loop); // with the file's 2 s known, the clip spans it at the new tempo
    answer = "120";
    f.view->handleClipMenuResult (90, audio, 1, f.pressAt (1.0, 1));
    EXPECT_NEAR (audio->getRange().endBeat, 4.0, 1.0e-9);

    answer = "20";
    ok = false; // Cancel
    f.view->handleClipMenuResult (90, audio, 1, f.pressAt (1.0, 1));
    EXPECT_EQ (audio->getAudioData()->detectedBpm, 120.0f);
}

TEST (ArrangementViewMenus, DeleteCutCopyDuplicateAndColour)
{
    MenuFixture f;
    auto& track = f.addTrack ("Keys", model::TrackType::midi);
    auto* clip = addClip (track, "a", model::ClipType::midi, 0.0, 2.0);
    const auto id = clip->getId();

    f.view->handleClipMenuResult (2, clip, 0, f.pressAt (1.0, 0));
    EXPECT_EQ (track.getNumClips(), 2);
    f.view->handleClipMenuResult (4, clip, 0, f.pressAt (1.0, 0));
    EXPECT_EQ (f.view->getClipClipboard().getNumChildren(), 1);

    // "Cut" with a track index past the end copies and deletes nothing.
    f.view->handleClipMenuResult (3, clip, 5, f.pressAt (1.0, 0));
    EXPECT_EQ (track.getNumClips(), 2);
    f.view->handleClipMenuResult (3, clip, 0, f.pressAt (1.0, 0));
    EXPECT_EQ (track.getNumClips(), 1);
    EXPECT_EQ (f.undoNames()[0], "Delete clip");

    auto* other = track.getClips()[0].get();
    std::unique_ptr<juce::Component> shown;
    f.view->showColourPicker = [&] (std::unique_ptr<juce::Component> picker, juce::Rectangle<int>) { shown = std::move (picker); };
    f.view->handleClipMenuResult (6, other, 0, f.pressAt (3.0, 0));
    auto* picker = dynamic_cast<ClipColourPickerComponent*> (shown.get());
    ASSERT_NE (picker, nullptr);
    picker->onColourSelected (juce::Colours::hotpink);
    EXPECT_EQ (other->getColor(), juce::Colours::hotpink);

    // A colour chosen after the clip was deleted changes nothing and does not crash.
    const auto otherId = other->getId();
    f.view->handleClipMenuResult (1, other, 0, f.pressAt (3.0, 0));
    EXPECT_EQ (track.getClip (otherId), nullptr);
    picker->onColourSelected (juce::Colours::green);
    EXPECT_EQ (track.getNumClips(), 0);
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (track.getClip (otherId)->getColor(), juce::Colours::hotpink);
    (void) id;
}

TEST (ArrangementViewMenus, EmptySpaceMenuShapes)
{
    MenuFixture f;
    f.addTrack ("Audio", model::TrackType::audio);
    f.addTrack ("Midi", model::TrackType::midi);
    f.addTrack ("Inst", model::TrackType::instrument);
    f.addTrack ("Dir", model::TrackType::folder);
    std::set<juce::Uuid> selected { f.project->getTrackByIndex (0)->getId(), f.project->getTrackByIndex (1)->getId() };
    f.view->setSelectedTrackIds (&selected);

    struct Row { int track; int id; const char* text; bool enabled; };
    const Row rows[] {
        { 0, 300, "Add Track>Audio Track", true },   { 0, 303, "Add Track>Folder Track", true },
        { 0, 40, "Delete 2 Tracks", true },           { 2, 40, "Delete Track", true },
        { 0, 320, "Duplicate Track", true },          { 0, 321, "Rename Track...", true },
        { 0, 21, "Create Audio Clip...", true },      { 1, 20, "Create MIDI Clip", true },
        { 0, 95, "Drop Pattern...", true },           { 0, 7, "Paste", false },
        { 0, 311, "Insert Time Here>4 Beats (1 Bar)", true }, { 0, 317, "Delete Time Here>16 Beats (4 Bars)", true },
        { -1, 30, "Import>MIDI File...", true },      { -1, 304, "Import>Audio File...", true },
        { -1, 305, "Add Marker Here", true },         { -1, 306, "Set Loop Start Here", true },
        { -1, 307, "Set Loop End Here", true },       { -1, 308, "Paste", false },
    };
    for (const auto& r : rows)
    {
        const auto items = f.emptyMenu (r.track);
        const auto* item = find (items, r.id);
        ASSERT_NE (item, nullptr) << r.track << " " << r.id;
        EXPECT_EQ (item->text, juce::String (r.text));
        EXPECT_EQ (item->enabled, r.enabled) << r.id;
    }
    for (const auto track : { 2, 3 })
    {
        const auto items = f.emptyMenu (track);
        EXPECT_EQ (find (items, 20), nullptr);
        EXPECT_EQ (find (items, 21), nullptr);
    }
    EXPECT_EQ (find (f.emptyMenu (0), 20), nullptr);
    EXPECT_EQ (find (f.emptyMenu (-1), 40), nullptr);

    f.view->copyClipToClipboard (*addClip (*f.project->getTrackByIndex (0), "c", model::ClipType::audio, 0.0, 1.0));
    EXPECT_TRUE (find (f.emptyMenu (0), 7)->enabled);
    EXPECT_TRUE (find (f.emptyMenu (-1), 308)->enabled);
}

TEST (ArrangementViewMenus, EmptySpaceTrackItems)
{
    MenuFixture f;
    auto& a = f.addTrack ("A", model::TrackType::audio);
    auto& b = f.addTrack ("B", model::TrackType::midi);
    addClip (b, "riff", model::ClipType::midi, 2.0, 4.0);
    std::set<juce::Uuid> selected;
    f.view->setSelectedTrackIds (&selected);
    int selectionCalls = 0;
    f.view->onTrackSelectionChanged = [&] { ++selectionCalls; };

    // Add: "Audio 3" right after the pressed track, consecutive palette colours.
    f.view->handleEmptySpaceMenuResult (300, 0, f.pressAt (1.0, 0));
    ASSERT_EQ (f.project->getNumTracks(), 3);
    EXPECT_EQ (f.project->getTrackByIndex (1)->getName(), "Audio 3");
    f.view->handleEmptySpaceMenuResult (303, -1, f.pressAt (1.0, 5));
    EXPECT_EQ (f.project->getTrackByIndex (3)->getName(), "Folder 4");
    EXPECT_EQ (f.project->getTrackByIndex (3)->getType(), model::TrackType::folder);
    const auto& palette = getClipPalette();
    const auto c1 = std::find (palette.begin(), palette.end(), f.project->getTrackByIndex (1)->getColor());
    const auto c2 = std::find (palette.begin(), palette.end(), f.project->getTrackByIndex (3)->getColor());
    ASSERT_NE (c1, palette.end());
    EXPECT_EQ ((std::distance (palette.begin(), c1) + 1) % (long) palette.size(), std::distance (palette.begin(), c2));
    EXPECT_EQ (f.undoNames()[0], "Add track");

    // Duplicate B: name, type, clips, one step.
    const auto steps = f.undoNames().size();
    f.view->handleEmptySpaceMenuResult (320, 2, f.pressAt (1.0, 2));
    ASSERT_EQ (f.project->getNumTracks(), 5);
    const auto* copy = f.project->getTrackByIndex (3);
    EXPECT_EQ (copy->getName(), "B Copy");
    ASSERT_EQ (copy->getNumClips(), 1);
    EXPECT_EQ (copy->getClips()[0]->getName(), "riff");
    EXPECT_NE (copy->getClips()[0]->getId(), b.getClips()[0]->getId());
    EXPECT_EQ (f.undoNames().size(), steps + 1);
    EXPECT_EQ (f.undoNames()[0], "Duplicate track");
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.project->getNumTracks(), 4);

    // Rename through the dialog; blank names change nothing.
    juce::String answer = "   ";
    f.view->askText = [&] (const juce::String&, const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                           const juce::String&, int, std::function<void (bool, juce::String)> done) { done (true, answer); };
    f.view->handleEmptySpaceMenuResult (321, 0, f.pressAt (1.0, 0));
    EXPECT_EQ (a.getName(), "A");
    answer = " Drums ";
    f.view->handleEmptySpaceMenuResult (321, 0, f.pressAt (1.0, 0));
    EXPECT_EQ (a.getName(), "Drums");

    // Delete two selected tracks, then an unselected one.
    selected = { a.getId(), b.getId() };
    const auto bId = b.getId(), aId = a.getId();
    f.view->handleEmptySpaceMenuResult (40, 0, f.pressAt (1.0, 0));
    EXPECT_EQ (f.project->getTrack (aId), nullptr);
    EXPECT_EQ (f.project->getTrack (bId), nullptr);
    EXPECT_TRUE (selected.empty());
    EXPECT_EQ (selectionCalls, 1);
    EXPECT_EQ (f.project->getNumTracks(), 2);
#if __has_include("model/RemoveTracksAction.h")
    ASSERT_TRUE (f.executor.undo()); // one step brings both back
    EXPECT_NE (f.project->getTrack (aId), nullptr);
    EXPECT_NE (f.project->getTrack (bId), nullptr);
    EXPECT_EQ (f.project->getTrackByIndex (0)->getId(), aId);
#endif
}

// With no undo history the arrangement's menus and drops still name what they make or rename
// by the one name rule: cleaned, never blank, unique among its kind in any case.
TEST (ArrangementViewMenus, WithoutAnUndoHistoryEveryRoadNamesByTheOneRule)
{
    MenuFixture f;
    f.view->setActionExecutor (nullptr);
    auto& a = f.addTrack ("A", model::TrackType::audio);
    auto& b = f.addTrack ("B", model::TrackType::midi);
    f.addTrack ("Lead Vox", model::TrackType::audio);
    f.addTrack ("b copy", model::TrackType::midi);
    f.project->getMarkerTrack()->addMarker ("marker", 2.0, juce::Colours::yellow);
    const auto loop = kavrodaw::test::writeDemoLoop (f.folder, 1.0);

    juce::String answer;
    f.view->askText = [&] (const juce::String&, const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                           const juce::String&, int, std::function<void (bool, juce::String)> done) { done (true, answer); };

    // The name of the one thing of a list that was not there before the road ran.
    const auto madeBy = [] (const auto& list, auto&& road)
    {
        std::set<juce::Uuid> before;
        for (const auto& item : list)
            before.insert (item->getId());
        road();
        for (const auto& item : list)
            if (before.count (item->getId()) == 0)
                return item->getName();
        return juce::String ("(nothing made)");
    };

    using Road = std::function<juce::String (const juce::String&)>;
    const Road renameDialog = [&] (const juce::String& text)
    {
        a.setName ("A");
        answer = text;
        f.view->handleEmptySpaceMenuResult (321, 0, f.pressAt (1.0, 0));
        return a.getName();
    };
    const Road addTrack = [&] (const juce::String&)
    {
        // The number the new track would take is taken in another case.
        f.addTrack ("AUDIO " + juce::String (f.project->getNumTracks() + 2), model::TrackType::audio);
        const auto name = madeBy (f.project->getTracks(), [&] { f.view->handleEmptySpaceMenuResult (300, -1, f.pressAt (1.0, 20)); });
        return name == "Audio " + juce::String (f.project->getNumTracks()) + " 2" ? juce::String ("Audio N 2") : name;
    };
    const Road duplicate = [&] (const juce::String&)
    { return madeBy (f.project->getTracks(), [&] { f.view->handleEmptySpaceMenuResult (320, 1, f.pressAt (1.0, 1)); }); };
    const Road marker = [&] (const juce::String&)
    {
        return madeBy (f.project->getMarkerTrack()->getMarkers(),
                       [&] { f.view->handleEmptySpaceMenuResult (305, -1, f.pressAt (8.0, 20)); });
    };
    const Road fileDrop = [&] (const juce::String& clipName)
    {
        return madeBy (f.project->getTracks(),
                       [&] { f.view->importDroppedAudioFiles ({ loop }, { clipName }, 20, 32 + (f.project->getNumTracks() + 2) * 80 + 40); });
    };

    struct Row
    {
        const char* road;
        const Road& run;
        juce::String input;
        juce::String expected;
    };
    const Row rows[] = {
        { "rename dialog", renameDialog, "lead\tvox", "lead vox 2" },
        { "rename dialog", renameDialog, juce::CharPointer_UTF8 ("Bell\x07s"), "Bells" },
        { "rename dialog", renameDialog, juce::CharPointer_UTF8 ("\x07"), "A" },
        { "add track", addTrack, {}, "Audio N 2" },
        { "duplicate track", duplicate, {}, "B Copy 2" },
        { "marker", marker, {}, "Marker 2" },
        { "audio file dropped below the tracks", fileDrop, "LEAD\tVOX", "LEAD VOX 2" },
        { "audio file dropped below the tracks", fileDrop, juce::CharPointer_UTF8 ("\x07"), "Audio" },
    };

    const auto holdsTheRule = [] (const auto& list) -> ::testing::AssertionResult
    {
        std::set<juce::String> keys;
        for (const auto& item : list)
        {
            const auto& name = item->getName();
            if (name.isEmpty() || ! NameText::isClean (name) || name != name.trim())
                return ::testing::AssertionFailure() << "\"" << name << "\" is not a cleaned name";
            if (! keys.insert (NameText::key (name)).second)
                return ::testing::AssertionFailure() << "\"" << name << "\" is taken twice";
        }
        return ::testing::AssertionSuccess();
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.road) + ": " + row.input);
        EXPECT_EQ (row.run (row.input), row.expected);
        EXPECT_TRUE (holdsTheRule (f.project->getTracks()));
        EXPECT_TRUE (holdsTheRule (f.project->getMarkerTrack()->getMarkers()));
    }
    EXPECT_EQ (b.getName(), "B");
}

TEST (ArrangementViewMenus, InsertAndDeleteTimeAreOneStepEach)
{
    MenuFixture f;
    auto& t1 = f.addTrack ("One", model::TrackType::midi);
    auto& t2 = f.addTrack ("Two", model::TrackType::midi);
    auto* early = addClip (t1, "early", model::ClipType::midi, 6.0, 10.0); // starts before: stays
    auto* at = addClip (t1, "at", model::ClipType::midi, 8.0, 9.0);
    auto* later = addClip (t2, "later", model::ClipType::midi, 12.0, 13.0);
    const auto before = f.tracksXml();

    f.view->handleEmptySpaceMenuResult (311, 0, f.pressAt (8.0, 0));
    EXPECT_EQ (early->getRange().startBeat, 6.0);
    EXPECT_EQ (t1.getClip (at->getId())->getRange().startBeat, 12.0);
    EXPECT_EQ (t2.getClip (later->getId())->getRange().startBeat, 16.0);
    EXPECT_EQ (f.undoNames()[0], "Insert time");
    const auto inserted = f.tracksXml();
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), before);
    ASSERT_TRUE (f.executor.redo());
    EXPECT_EQ (f.tracksXml(), inserted);
    ASSERT_TRUE (f.executor.undo());

    // Delete 2 beats at 4: 4-6 goes, 7 moves to 5, 3-5 stays.
    auto& t3 = f.addTrack ("Three", model::TrackType::audio);
    auto* inside = addClip (t3, "inside", model::ClipType::audio, 4.0, 6.0);
    auto* after = addClip (t3, "after", model::ClipType::audio, 7.0, 8.0);
    auto* overlap = addClip (t3, "overlap", model::ClipType::audio, 3.0, 5.0);
    const auto insideId = inside->getId();
    // Undo of a deletion puts the clip back at the end of its track's list, so compare by id.
    const auto clipsById = [&f]
    {
        std::map<juce::String, juce::String> clips;
        for (const auto& t : f.project->getTracks())
            for (const auto& c : t->getClips())
                clips[c->getId().toString()] = t->getName() + " " + c->toValueTree().toXmlString();
        return clips;
    };
    const auto before2 = clipsById();
    f.view->handleEmptySpaceMenuResult (314, 2, f.pressAt (4.0, 2));
    EXPECT_EQ (t3.getClip (insideId), nullptr);
    EXPECT_EQ (t3.getClip (after->getId())->getRange().startBeat, 5.0);
    EXPECT_EQ (t3.getClip (overlap->getId())->getRange().startBeat, 3.0);
    EXPECT_EQ (f.undoNames()[0], "Delete time");
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (clipsById(), before2);
}

// The menus count bars by the meter at the beat clicked, in what they say and in what they do.
TEST (ArrangementViewMenus, InsertAndDeleteTimeCountBarsByTheMeterAtTheClick)
{
    MenuFixture f;
    auto& t1 = f.addTrack ("One", model::TrackType::midi);
    auto* clip = addClip (t1, "riff", model::ClipType::midi, 12.0, 13.0);
    f.project->getTempoMap().setTimeSignature (3, 4);

    const auto texts = [&f] (int first)
    {
        juce::StringArray shown;
        for (int id = first; id < first + 4; ++id)
            shown.add (find (f.emptyMenu (0), id)->text);
        return shown.joinIntoString ("|");
    };
    EXPECT_EQ (texts (310), "Insert Time Here>2 Beats|Insert Time Here>3 Beats (1 Bar)|Insert Time Here>6 Beats (2 Bars)|"
                            "Insert Time Here>12 Beats (4 Bars)");
    EXPECT_EQ (texts (314), "Delete Time Here>2 Beats|Delete Time Here>3 Beats (1 Bar)|Delete Time Here>6 Beats (2 Bars)|"
                            "Delete Time Here>12 Beats (4 Bars)");

    const struct { int id; double start; } rows[] { { 310, 14.0 }, { 311, 15.0 }, { 312, 18.0 }, { 313, 24.0 }, { 315, 9.0 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        f.view->handleEmptySpaceMenuResult (r.id, 0, f.pressAt (r.id >= 314 ? 6.0 : 9.0, 0));
        EXPECT_EQ (t1.getClip (clip->getId())->getRange().startBeat, r.start);
        ASSERT_TRUE (f.executor.undo());
    }

    // In 4/4 the texts are as they always were.
    f.project->getTempoMap().setTimeSignature (4, 4);
    EXPECT_EQ (texts (310), "Insert Time Here>2 Beats|Insert Time Here>4 Beats (1 Bar)|Insert Time Here>8 Beats (2 Bars)|"
                            "Insert Time Here>16 Beats (4 Bars)");
}

TEST (ArrangementViewMenus, BelowTracksItemsMarkerLoopAndPaste)
{
    MenuFixture f;
    auto& a = f.addTrack ("A", model::TrackType::midi);
    auto& b = f.addTrack ("B", model::TrackType::midi);
    auto& loop = f.project->getTransportState();

    struct Case { int id; double beat; double start0, end0; double start, end; };
    const Case cases[] {
        { 307, 0.0, 4.0, 8.0, 0.0, 0.015625 },
        { 306, 10.0, 0.0, 8.0, 10.0, 10.015625 },
        { 307, 12.0, 4.0, 8.0, 4.0, 12.0 },
        { 307, 2.0, 4.0, 8.0, 1.984375, 2.0 },
    };
    for (const auto& c : cases)
    {
        loop.setLoopStartBeat (c.start0);
        loop.setLoopEndBeat (c.end0);
        f.view->handleEmptySpaceMenuResult (c.id, -1, f.pressAt (c.beat, 5));
        EXPECT_DOUBLE_EQ (loop.getLoopStartBeat(), c.start) << c.id << " at " << c.beat;
        EXPECT_DOUBLE_EQ (loop.getLoopEndBeat(), c.end) << c.id << " at " << c.beat;
    }

    EXPECT_FALSE (f.view->isMarkerLaneVisible());
    f.view->handleEmptySpaceMenuResult (305, -1, f.pressAt (6.0, 5));
    EXPECT_TRUE (f.view->isMarkerLaneVisible());
    ASSERT_NE (f.view->findMarkerByName ("Marker"), nullptr);
    EXPECT_EQ (f.view->findMarkerByName ("Marker")->getPositionInBeats(), 6.0);
    EXPECT_EQ (f.undoNames()[0], "Add marker");

    // Paste below the tracks: the first selected track, else the last one.
    f.view->copyClipToClipboard (*addClip (a, "c", model::ClipType::midi, 0.0, 1.0));
    f.view->handleEmptySpaceMenuResult (308, -1, f.pressAt (8.0, 5));
    ASSERT_EQ (b.getNumClips(), 1);
    EXPECT_EQ (b.getClips()[0]->getRange().startBeat, 8.0);
    std::set<juce::Uuid> selected { a.getId() };
    f.view->setSelectedTrackIds (&selected);
    f.view->handleEmptySpaceMenuResult (308, -1, f.pressAt (9.0, 5));
    EXPECT_EQ (a.getNumClips(), 2);

    // Import items hand the chosen files to the drop path; a cancelled chooser changes nothing.
    juce::StringArray titles;
    f.view->chooseFiles = [&] (const juce::String& title, const juce::String& patterns)
    {
        titles.add (title + "|" + patterns);
        return juce::Array<juce::File>();
    };
    f.view->handleEmptySpaceMenuResult (30, -1, f.pressAt (1.0, 5));
    f.view->handleEmptySpaceMenuResult (304, -1, f.pressAt (1.0, 5));
    EXPECT_EQ (titles, juce::StringArray ("Import MIDI File...|*.mid;*.midi", "Import Audio File...|*.wav;*.aiff;*.aif;*.flac;*.mp3;*.ogg"));
    EXPECT_EQ (f.project->getNumTracks(), 2);
}

TEST (ArrangementViewMenus, PatternDropWithAFixedSeed)
{
    MenuFixture f;
    auto& drums = f.addTrack ("Drums", model::TrackType::audio);
    drums.setColor (juce::Colours::teal);
    const auto hit = kavrodaw::test::writeDemoLoop (f.folder, 0.5); // 1 beat at 120 BPM
    const auto id = drums.getId();
    std::mt19937 seeded (42);
    f.view->patternRandom = [&seeded] { return std::uniform_real_distribution<double> (0.0, 1.0) (seeded); };

    const auto starts = [&drums]
    {
        std::vector<double> s;
        for (const auto& c : drums.getClips())
            s.push_back (c->getRange().startBeat);
        std::sort (s.begin(), s.end());
        return s;
    };

    const auto oneBar = menus_tests::drop (hit, { 0.0, 1.0, 2.0, 3.0 }, 1, 4, 0.0);
    ASSERT_TRUE (f.view->applyPatternDrop (id, 16.0, oneBar));
    std::vector<double> expected;
    for (int i = 16; i < 32; ++i)
        expected.push_back (i);
    EXPECT_EQ (starts(), expected);
    EXPECT_EQ (drums.getClips()[0]->getColor(), juce::Colours::teal);
    EXPECT_NEAR (drums.getClips()[0]->getRange().getLengthBeats(), 1.0, 1.0e-6);
    EXPECT_EQ (f.undoNames().size(), 1);
    EXPECT_EQ (f.undoNames()[0], "Drop Pattern");
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (drums.getNumClips(), 0);

    // Two-bar pattern over three bars: bars 1, 2, 1.
    const auto twoBars = menus_tests::drop (hit, { 0.0, 5.0 }, 2, 3, 0.0);
    ASSERT_TRUE (f.view->applyPatternDrop (id, 0.0, twoBars));
    EXPECT_EQ (starts(), (std::vector<double> { 0.0, 5.0, 8.0 }));
    f.executor.undo();

    // 3/4: the hit at 3 is outside the bar.
    f.project->getTempoMap().setTimeSignature (3, 4);
    ASSERT_TRUE (f.view->applyPatternDrop (id, 0.0, menus_tests::drop (hit, { 0.0, 1.0, 2.0, 3.0 }, 1, 2, 0.0)));
    EXPECT_EQ (starts(), (std::vector<double> { 0.0, 1.0, 2.0, 3.0, 4.0, 5.0 }));
    f.executor.undo();

    // Variation 1 drops every hit; 0.5 with the fixed seed keeps the same hits every run.
    ASSERT_TRUE (f.view->applyPatternDrop (id, 0.0, menus_tests::drop (hit, { 0.0, 1.0, 2.0 }, 1, 4, 1.0)));
    EXPECT_EQ (drums.getNumClips(), 0);
    seeded.seed (7);
    ASSERT_TRUE (f.view->applyPatternDrop (id, 0.0, menus_tests::drop (hit, { 0.0, 1.0, 2.0 }, 1, 8, 0.5)));
    const auto firstRun = starts();
    EXPECT_GT (firstRun.size(), 4u);
    EXPECT_LT (firstRun.size(), 20u);
    f.executor.undo();
    seeded.seed (7);
    ASSERT_TRUE (f.view->applyPatternDrop (id, 0.0, menus_tests::drop (hit, { 0.0, 1.0, 2.0 }, 1, 8, 0.5)));
    EXPECT_EQ (starts(), firstRun);

    // A vanished sample or track: nothing, and false so the dialog stays open.
    EXPECT_FALSE (f.view->applyPatternDrop (id, 0.0, menus_tests::drop (f.folder.getChildFile ("gone.wav"), { 0.0 }, 1, 1, 0.0)));
    EXPECT_FALSE (f.view->applyPatternDrop (juce::Uuid(), 0.0, oneBar));
}

TEST (ArrangementViewMenus, PatternDialogOpensCentredAndClosesAfterTheDrop)
{
    MenuFixture f;
    f.addTrack ("Drums", model::TrackType::audio);
    const auto hit = kavrodaw::test::writeDemoLoop (f.folder, 0.5);
    std::function<bool (const ArrangementView::PatternDrop&)> apply;
    f.view->createPatternDropDialog = [&] (std::function<bool (const ArrangementView::PatternDrop&)> a, std::function<void()>)
    {
        apply = std::move (a);
        return std::make_unique<juce::Component>();
    };
    f.view->handleEmptySpaceMenuResult (95, 0, f.pressAt (4.0, 0));
    auto* dialog = f.view->getPatternDropDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> ((1000 - 360) / 2, (600 - 420) / 2, 360, 420));

    EXPECT_FALSE (apply (menus_tests::drop (f.folder.getChildFile ("gone.wav"), { 0.0 }, 1, 1, 0.0)));
    kavrodaw::test::pumpFor (50);
    EXPECT_NE (f.view->getPatternDropDialog(), nullptr);
    EXPECT_TRUE (apply (menus_tests::drop (hit, { 0.0 }, 1, 2, 0.0)));
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.view->getPatternDropDialog() == nullptr; }));
    EXPECT_EQ (f.project->getTrackByIndex (0)->getNumClips(), 2);
    EXPECT_EQ (f.project->getTrackByIndex (0)->getClips()[0]->getRange().startBeat, 4.0);
}

/** The default dialog is the track library's pattern dialog: its choice (the first
    built-in pattern, two bars) lands as the dialog's own preview counts it. */
TEST (ArrangementViewMenus, TheDefaultPatternDialogIsTheTrackLibrarysDialog)
{
    MenuFixture f;
    f.addTrack ("Drums", model::TrackType::audio);
    const auto hit = kavrodaw::test::writeDemoLoop (f.folder, 0.5);
    f.view->handleEmptySpaceMenuResult (95, 0, f.pressAt (4.0, 0));
    auto* dialog = dynamic_cast<PatternDropDialog*> (f.view->getPatternDropDialog());
    ASSERT_NE (dialog, nullptr);

    dialog->apply(); // no sample yet: nothing happens and the dialog stays
    kavrodaw::test::pumpFor (50);
    EXPECT_EQ (f.view->getPatternDropDialog(), dialog);

    dialog->chooseSampleFile = [&] { return hit; };
    dialog->browse();
    dialog->getPatternCombo().setSelectedItemIndex (0, juce::sendNotificationSync);
    dialog->getBarsSlider().setValue (2.0, juce::sendNotificationSync);
    dialog->getVariationSlider().setValue (0.0, juce::sendNotificationSync);
    const auto& pattern = dialog->getPatterns().front();
    PatternDropResult expected;
    expected.hitBeats = pattern.hitBeats;
    expected.lengthBars = pattern.lengthBars;
    expected.bars = 2;
    const auto hits = placePatternHits (expected, 4);
    ASSERT_FALSE (hits.empty());
    EXPECT_TRUE (dialog->getPreviewText().startsWith (juce::String ((int) hits.size()) + " hits"));

    dialog->getApplyButton().triggerClick();
    kavrodaw::test::pumpFor (50);
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.view->getPatternDropDialog() == nullptr; }));
    const auto& clips = f.project->getTrackByIndex (0)->getClips();
    ASSERT_EQ (clips.size(), hits.size());
    std::vector<double> starts;
    for (const auto& c : clips)
        starts.push_back (c->getRange().startBeat - 4.0);
    std::sort (starts.begin(), starts.end());
    EXPECT_EQ (starts, hits);
    EXPECT_TRUE (f.undoNames().contains ("Drop Pattern"));
}

/** The pattern dialog counts its bars in the meter in force where the pattern is dropped,
    as the drop itself places them: its preview is what lands. */
TEST (ArrangementViewMenus, ThePatternDialogCountsBarsOfTheMeterAtTheDropPosition)
{
    MenuFixture f;
    f.addTrack ("Drums", model::TrackType::audio);
    // 4/4 from 0, 3/4 from 8, 7/8 from 14.
    auto& tempo = f.project->getTempoMap();
    tempo.addTempoChange ({ 8.0, 120.0, 3, 4 });
    tempo.addTempoChange ({ 14.0, 120.0, 7, 8 });

    const std::pair<double, int> cases[] { { 0.0, 4 }, { 7.5, 4 }, { 8.0, 3 }, { 11.0, 3 }, { 14.0, 7 }, { 30.0, 7 } };
    for (const auto& [beat, beatsPerBar] : cases)
    {
        SCOPED_TRACE (beat);
        f.view->showPatternDropDialog (0, beat);
        auto* dialog = dynamic_cast<PatternDropDialog*> (f.view->getPatternDropDialog());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getBeatsPerBar(), beatsPerBar);

        // A four-on-the-floor pattern: beats past a short bar's end are not played.
        dialog->getPatternCombo().setSelectedItemIndex (0, juce::sendNotificationSync);
        dialog->getBarsSlider().setValue (2.0, juce::sendNotificationSync);
        const auto& pattern = dialog->getPatterns().front();
        PatternDropResult expected;
        expected.hitBeats = pattern.hitBeats;
        expected.lengthBars = pattern.lengthBars;
        expected.bars = 2;
        EXPECT_TRUE (dialog->getPreviewText().startsWith (juce::String ((int) placePatternHits (expected, beatsPerBar).size()) + " hits"))
            << dialog->getPreviewText();
    }
}

TEST (ClipColourPicker, HoverAndHits)
{
    ClipColourPickerComponent picker;
    EXPECT_EQ (picker.getWidth(), 276);
    EXPECT_EQ (picker.getHeight(), 154);
    const auto& palette = getClipPalette();

    struct Case { juce::Point<int> at; juce::uint32 argb; int hover; };
    const Case cases[] {
        { { 10, 10 }, 0xffff3b30, 0 },
        { { 31, 31 }, 0xffff3b30, 0 },  // last pixel inside
        { { 32, 10 }, 0, -1 },          // right edge: outside
        { { 10, 32 }, 0, -1 },          // bottom edge: outside
        { { 10 + 26 * 8, 20 }, 0xffff2d55, 8 },
        { { 10 + 26 * 9 + 21, 31 }, 0xff98989d, 9 },
        { { 12, 46 }, palette[0].getARGB(), 10 },
        { { 12, 150 }, palette[40].getARGB(), 50 },  // the visible top strip of the fifth row
        { { 40, 150 }, palette[41].getARGB(), 51 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (picker.colourAtPoint (c.at).getARGB(), c.argb) << c.at.toString();
        picker.updateHover (c.at);
        EXPECT_EQ (picker.getHoveredIndex(), c.hover) << c.at.toString();
    }

    juce::Array<juce::Colour> chosen;
    picker.onColourSelected = [&] (juce::Colour c) { chosen.add (c); };
    const auto click = [&picker] (juce::Point<int> at)
    {
        picker.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                            juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &picker, &picker,
                                            juce::Time::getCurrentTime(), at.toFloat(), juce::Time::getCurrentTime(), 1, false));
    };
    click ({ 33, 33 }); // between swatches
    click ({ 12, 46 });
    EXPECT_EQ (chosen, juce::Array<juce::Colour> (palette[0]));

    // Without a callback inside a call-out box, the click still dismisses the box.
    picker.onColourSelected = nullptr;
    click ({ 12, 12 });
}

// A loop recording leaves its takes stacked over the loop, the one heard among muted ones
// (the cut-short last pass lies latest in the list). The take heard is drawn on top of the stack
// and a click meets it, also after the clip menu's "Take Heard" chose a lower one.
TEST (ArrangementViewMenus, AStackOfTakesShowsAndAnswersByTheTakeHeardWhichTheMenuChooses)
{
    test::ScopedTheme theme ("dark", 1.0f);
    MenuFixture f;
    auto& track = f.addTrack ("Loop", model::TrackType::audio);
    auto* take1 = addClip (track, "", model::ClipType::audio, 4.0, 8.0);
    auto* take2 = addClip (track, "", model::ClipType::audio, 4.0, 8.0);
    auto* take3 = addClip (track, "", model::ClipType::audio, 4.0, 6.44); // cut short by the stop
    for (auto [clip, name, muted, colour] : { std::tuple { take1, "Recording 1, Take 1", true, juce::Colours::green },
                                              std::tuple { take2, "Recording 1, Take 2", false, juce::Colours::blue },
                                              std::tuple { take3, "Recording 1, Take 3", true, juce::Colours::red } })
    {
        clip->setName (name);
        clip->setMuted (muted);
        clip->setColor (colour);
    }
    const auto ids = std::vector { take1->getId(), take2->getId(), take3->getId() };
    // The same take on top of a muted clip of another colour on a track below: the heard take
    // on top of the stack is drawn pixel for pixel as it, whatever else lies beneath it.
    auto& alone = f.addTrack ("Twin", model::TrackType::audio);
    addClip (alone, "Beneath", model::ClipType::audio, 4.0, 8.0)->setMuted (true);
    auto* twin = addClip (alone, "", model::ClipType::audio, 4.0, 8.0);

    const auto heardTakeIsOnTop = [&] (const model::Clip& heard)
    {
        twin->setName (heard.getName());
        twin->setColor (heard.getColor());
        f.inspect.selection().clear();
        juce::Image image (juce::Image::ARGB, f.view->getWidth(), f.view->getHeight(), true);
        {
            juce::Graphics g (image);
            f.view->paint (g);
        }
        const int x0 = f.view->xAtBeat (4.0) + 3, x1 = f.view->xAtBeat (8.0) - 3;
        int differing = 0;
        for (int y = 3; y < 72; ++y)
            for (int x = x0; x < x1; ++x)
                differing += image.getPixelAt (x, 32 + y) != image.getPixelAt (x, 32 + 80 + y) ? 1 : 0;
        return differing;
    };
    const auto clickMeets = [&] (size_t expected)
    {
        for (const double beat : { 5.0, 7.0 })
        {
            const auto at = f.pressAt (beat, 0);
            EXPECT_EQ (f.view->clipAtPosition (at.x, at.y).second, track.getClip (ids[expected])) << "at beat " << beat;
            f.gesture ({ at.getPosition() });
            EXPECT_EQ (f.inspect.selection(), std::set<juce::String> { ids[expected].toString() }) << "at beat " << beat;
        }
    };

    EXPECT_EQ (heardTakeIsOnTop (*take2), 0) << "the muted last pass is drawn over the take heard";
    clickMeets (1);

    // The menu lists the takes of the stack, the one heard ticked; a lone clip has no such list.
    const auto items = f.clipMenu (take3, 0);
    for (int k = 0; k < 3; ++k)
    {
        const auto* item = find (items, ArrangementView::firstTakeMenuId + k);
        ASSERT_NE (item, nullptr) << k;
        EXPECT_EQ (item->text, "Take Heard>Recording 1, Take " + juce::String (k + 1));
        EXPECT_EQ (item->ticked, k == 1) << k;
    }
    auto& other = f.addTrack ("Other", model::TrackType::audio);
    auto* lone = f.audioClip (other, 4.0, 8.0);
    EXPECT_EQ (findText (f.clipMenu (lone, 2), "Take Heard>"), nullptr);

    // Choosing the lowest take unmutes it and mutes the rest of the stack, as one undo step; it
    // then lies on top, and a click meets it.
    const auto before = track.toValueTree().toXmlString();
    const auto steps = f.undoNames().size();
    f.view->handleClipMenuResult (ArrangementView::firstTakeMenuId + 0, take3, 0, f.pressAt (5.0, 0));
    EXPECT_FALSE (track.getClip (ids[0])->isMuted());
    EXPECT_TRUE (track.getClip (ids[1])->isMuted());
    EXPECT_TRUE (track.getClip (ids[2])->isMuted());
    EXPECT_FALSE (lone->isMuted()) << "a clip on another track is no take of the stack";
    ASSERT_EQ (f.undoNames().size(), steps + 1) << f.undoNames().joinIntoString (", ");
    EXPECT_EQ (f.undoNames()[0], "Choose take");
    EXPECT_EQ (heardTakeIsOnTop (*track.getClip (ids[0])), 0) << "the take chosen stays hidden beneath the others";
    clickMeets (0);
    EXPECT_TRUE (f.executor.undo());
    EXPECT_EQ (track.toValueTree().toXmlString(), before);
}

// Takes of two recordings over one loop: each menu item says which recording and which pass
// it is. Takes named alike all the same (an older song's, a copy) are told apart by the file
// they play, or else by their place in the stack.
TEST (ArrangementViewMenus, TheTakeHeardMenuTellsTakesOfTwoRecordingsApart)
{
    MenuFixture f;
    auto& track = f.addTrack ("Loop", model::TrackType::audio);
    const auto stackOf = [&] (std::initializer_list<std::pair<const char*, const char*>> takes)
    {
        while (track.getNumClips() > 0)
            track.removeClip (track.getClip (0)->getId());
        for (const auto& [name, file] : takes)
        {
            auto* clip = addClip (track, name, model::ClipType::audio, 4.0, 8.0);
            clip->getAudioData()->sourceFilePath = f.folder.getChildFile (file).getFullPathName();
        }
        juce::StringArray texts;
        for (const auto& item : f.clipMenu (track.getClip (0), 0))
            if (item.id >= ArrangementView::firstTakeMenuId && item.text.startsWith ("Take Heard>"))
                texts.add (item.text.fromFirstOccurrenceOf (">", false, false));
        return texts.joinIntoString (" | ");
    };

    EXPECT_EQ (stackOf ({ { "Recording 1, Take 1", "Loop_1.wav" }, { "Recording 1, Take 2", "Loop_1.wav" },
                          { "Recording 2, Take 1", "Loop_2.wav" }, { "Recording 2, Take 2", "Loop_2.wav" } }),
               "Recording 1, Take 1 | Recording 1, Take 2 | Recording 2, Take 1 | Recording 2, Take 2");
    EXPECT_EQ (stackOf ({ { "Recording Take 1", "Loop_1.wav" }, { "Recording Take 1", "Loop_2.wav" }, { "Recording Take 2", "Loop_2.wav" } }),
               "Recording Take 1 (Loop_1.wav) | Recording Take 1 (Loop_2.wav) | Recording Take 2");
    EXPECT_EQ (stackOf ({ { "Vocal", "Vox.wav" }, { "Vocal", "Vox.wav" } }), "Vocal (clip 1) | Vocal (clip 2)");
}

namespace menus_tests
{
/** A take laid on the track as a recording's commit lays it (TakeLayering): heard over its
    beats, every take heard there before cut at its edges or waiting muted beneath it. */
model::Clip& recordOver (model::Track& track, const model::TempoMap& tempo, const juce::String& file, double from, double to)
{
    auto clip = std::make_unique<model::Clip> ("Recording", model::ClipType::audio, model::TimeRange { from, 0, to, 0 });
    clip->getOrCreateAudioData().sourceFilePath = file;
    std::vector<juce::Uuid> heard;
    for (const auto& c : track.getClips())
        if (! c->isMuted())
            heard.push_back (c->getId());
    const auto spans = TakeLayering::spansOf ({ clip.get() });
    const auto plan = TakeLayering::plan (track, tempo, heard, spans, 0.0);
    TakeLayering::fadeAtSeams (*clip, tempo, spans, plan);
    auto& made = *track.addClip (std::move (clip));
    for (const auto& parts : plan.earlier)
    {
        *track.getClip (parts.takeId) = parts.parts.front();
        for (size_t i = 1; i < parts.parts.size(); ++i)
            track.addClip (std::make_unique<model::Clip> (parts.parts[i]));
    }
    return made;
}

/** What the track plays at the beat: each heard clip's level (that of its file) at the gain
    of its fades, summed. */
double levelAt (const model::Track& track, double beat, const std::map<juce::String, double>& levels)
{
    double sum = 0.0;
    for (const auto& clip : track.getClips())
    {
        const auto& range = clip->getRange();
        const auto* audio = clip->getAudioData();
        if (clip->isMuted() || audio == nullptr || beat < range.startBeat || beat >= range.endBeat)
            continue;
        double gain = 1.0;
        if (audio->fadeInLength > model::ClipFades::minFadeLengthBeats && beat - range.startBeat < audio->fadeInLength)
            gain *= model::ClipFades::fadeInGain (audio->fadeInType, (beat - range.startBeat) / audio->fadeInLength);
        if (audio->fadeOutLength > model::ClipFades::minFadeLengthBeats && range.endBeat - beat < audio->fadeOutLength)
            gain *= model::ClipFades::fadeOutGain (audio->fadeOutType, (range.endBeat - beat) / audio->fadeOutLength);
        sum += levels.at (audio->sourceFilePath) * gain;
    }
    return sum;
}

/** The clip of the track that plays the file over exactly these beats. */
model::Clip* clipOf (const model::Track& track, const juce::String& file, double from, double to)
{
    for (const auto& clip : track.getClips())
        if (clip->getAudioData()->sourceFilePath == file && std::abs (clip->getRange().startBeat - from) < 1.0e-9
            && std::abs (clip->getRange().endBeat - to) < 1.0e-9)
            return clip.get();
    return nullptr;
}
} // namespace menus_tests

using menus_tests::clipOf;
using menus_tests::levelAt;
using menus_tests::recordOver;

// Take Heard chose a clip of a stack by muting every other clip over it. A take recorded over
// part of an earlier one leaves that one cut at its edges, its part beneath waiting muted:
// choosing that part back kept the short fades the cut gave the parts beside it, a dip to
// silence and a click at each cut; and choosing the earlier take's part beneath a later take
// that reached past it muted the later take whole, so that the beats around the part went
// silent. The take chosen is now heard over its beats as a recording's take is: what covered it
// is cut there and heard outside it, a take whole again plays its file straight through, and
// two takes meeting fade on both sides. Each take plays a level of its own, so that a gap, a
// dip or two takes at once show.
TEST (ArrangementViewMenus, TheTakeChosenIsHeardOverItsBeatsAndNoBeatAroundItGoesSilent)
{
    MenuFixture f;
    const auto& tempo = f.project->getTempoMap();
    const juce::String first = "First.wav", second = "Second.wav", third = "Third.wav";
    const std::map<juce::String, double> levels { { first, 0.1 }, { second, 0.2 }, { third, 0.4 } };
    // Where each file is heard, a stretch at a time from beat 0 to 12.
    struct Stretch
    {
        double to;
        juce::String file;
    };
    struct Choice
    {
        juce::String clickedFile;
        double clickedFrom, clickedTo; // the clip whose menu is opened
        juce::String chosenFile;
        double chosenFrom, chosenTo; // the clip chosen in its Take Heard menu
        std::vector<Stretch> heard;
    };
    const struct
    {
        const char* label;
        std::vector<std::pair<juce::String, double>> recordings; // each file, from the beat where it was recorded
        std::vector<Choice> choices;
    } cases[] = {
        { "the first take chosen back under a re-record of beats 4-8, then the re-record again",
          { { first, 0.0 }, { second, 4.0 } },
          { { second, 4.0, 8.0, first, 4.0, 8.0, { { 12.0, first } } },
            { first, 4.0, 8.0, second, 4.0, 8.0, { { 4.0, first }, { 8.0, second }, { 12.0, first } } } } },
        { "the first take's part under a re-record of beats 4-8, chosen under a third take over 2-10",
          { { first, 0.0 }, { second, 4.0 }, { third, 2.0 } },
          { { third, 2.0, 10.0, first, 4.0, 8.0, { { 2.0, first }, { 4.0, third }, { 8.0, first }, { 10.0, third }, { 12.0, first } } },
            // The third take's part under it, chosen back: the third plays straight through again.
            { first, 4.0, 8.0, third, 4.0, 8.0, { { 2.0, first }, { 10.0, third }, { 12.0, first } } } } },
    };
    const std::map<juce::String, double> ends { { first, 12.0 }, { second, 8.0 }, { third, 10.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto& track = f.addTrack (c.label, model::TrackType::audio);
        const int row = f.project->getNumTracks() - 1;
        for (const auto& [file, from] : c.recordings)
            recordOver (track, tempo, file, from, ends.at (file));

        for (const auto& choice : c.choices)
        {
            SCOPED_TRACE ("chose " + choice.chosenFile + " " + juce::String (choice.chosenFrom) + "-" + juce::String (choice.chosenTo));
            auto* clicked = clipOf (track, choice.clickedFile, choice.clickedFrom, choice.clickedTo);
            auto* chosen = clipOf (track, choice.chosenFile, choice.chosenFrom, choice.chosenTo);
            ASSERT_NE (clicked, nullptr);
            ASSERT_NE (chosen, nullptr);
            const auto stack = f.view->takeStackOf (track, *clicked);
            const auto k = std::find (stack.begin(), stack.end(), chosen) - stack.begin();
            ASSERT_LT ((size_t) k, stack.size());
            ASSERT_NE (find (f.clipMenu (clicked, row), ArrangementView::firstTakeMenuId + (int) k), nullptr);

            const auto before = f.tracksXml();
            const auto steps = f.undoNames().size();
            f.view->handleClipMenuResult (ArrangementView::firstTakeMenuId + (int) k, clicked, row, f.pressAt (choice.clickedFrom + 0.5, row));
            ASSERT_EQ (f.undoNames().size(), steps + 1);
            EXPECT_EQ (f.undoNames()[0], "Choose take");

            // Every beat plays the file of its stretch at its level; where two takes meet, each
            // fades over a seam's length at most, and the two never sound together.
            const double seam = tempo.secondsToBeats (TakeLayering::seamFadeSeconds) + 1.0e-6;
            int failures = 0;
            double from = 0.0;
            for (size_t s = 0; s < choice.heard.size() && failures < 4; ++s)
            {
                const auto& stretch = choice.heard[s];
                const auto level = levels.at (stretch.file);
                for (double beat = from; beat < stretch.to && failures < 4; beat += 1.0 / 2048.0)
                {
                    const bool seamBefore = s > 0 && beat - from < seam, seamAfter = s + 1 < choice.heard.size() && stretch.to - beat < seam;
                    const auto heard = levelAt (track, beat, levels);
                    const bool right = seamBefore || seamAfter ? heard <= juce::jmax (level, levels.at (choice.heard[seamBefore ? s - 1 : s + 1].file)) + 1.0e-9
                                                               : std::abs (heard - level) < 1.0e-9;
                    if (! right)
                    {
                        ADD_FAILURE() << "at beat " << beat << " the track plays " << heard << " instead of " << stretch.file << "'s " << level;
                        ++failures;
                    }
                }
                from = stretch.to;
            }

            // One undo step takes the choice back as it was.
            ASSERT_TRUE (f.executor.undo());
            EXPECT_EQ (f.tracksXml(), before);
            ASSERT_TRUE (f.executor.redo());
        }
    }
}

TEST (ArrangementViewPaint, ATakeOnTopOfOthersHidesThemAndReadsOnItsOwnColour)
{
    test::ScopedTheme theme ("dark", 1.0f);
    MenuFixture f;
    // Two stacks alike but for what lies beneath the top take.
    for (const auto& [row, beneath] : { std::pair { "A", juce::Colours::blue }, std::pair { "B", juce::Colours::green } })
    {
        auto& track = f.addTrack (row, model::TrackType::audio);
        auto* bottom = addClip (track, juce::String ("Beneath ") + row, model::ClipType::audio, 4.0, 8.0);
        bottom->setColor (beneath);
        bottom->setMuted (true);
        auto* top = addClip (track, "Recording Take 2", model::ClipType::audio, 4.0, 8.0);
        top->setColor (juce::Colours::red);
    }

    juce::Image image (juce::Image::ARGB, f.view->getWidth(), f.view->getHeight(), true);
    {
        juce::Graphics g (image);
        f.view->paint (g);
    }
    // Every pixel of the top take's body, its name among them, is the same in both rows.
    const int x0 = f.view->xAtBeat (4.0) + 3, x1 = f.view->xAtBeat (8.0) - 3;
    int differing = 0;
    for (int y = 3; y < 72; ++y)
        for (int x = x0; x < x1; ++x)
            if (image.getPixelAt (x, 32 + y) != image.getPixelAt (x, 32 + 80 + y))
                ++differing;
    EXPECT_EQ (differing, 0);
}
} // namespace kavrodaw::ui
