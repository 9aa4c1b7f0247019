#include "ScriptedDialogs.h"

#include "app/AppSettings.h"
#include "ai/actions/StockInstruments.h"
#include "engine/transport/TransportController.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "ui/arrangement/ArrangementView.h"
#include "support/MessagePump.h"
#include "ui/editor/MainEditorMidiOps.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/MediaCommands.h"

#include <juce_cryptography/juce_cryptography.h>

#include <unistd.h>

namespace kavrodaw::test
{
namespace
{
    struct NoteAt
    {
        int note;
        int startTick, lengthTicks;
        int channel = 1;
    };

    struct TrackSpec
    {
        juce::String name;
        std::vector<NoteAt> notes;
        std::vector<int> controllerTicks; // CC 7 on channel 1
    };

    /** A format 1 file at 480 PPQ; the first track carries the tempos (a conductor
        track of its own would be planned as one more track).
    */
    juce::File writeSmf (const juce::File& file, const std::vector<TrackSpec>& tracks, std::vector<int> tempoMicros = { 600000 })
    {
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        for (const auto& spec : tracks)
        {
            juce::MidiMessageSequence seq;
            seq.addEvent (juce::MidiMessage::textMetaEvent (3, spec.name), 0.0);
            if (midi.getNumTracks() == 0)
                for (size_t i = 0; i < tempoMicros.size(); ++i)
                    seq.addEvent (juce::MidiMessage::tempoMetaEvent (tempoMicros[i]), (double) i * 1920.0);
            for (const auto& n : spec.notes)
            {
                seq.addEvent (juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) 100), n.startTick);
                seq.addEvent (juce::MidiMessage::noteOff (n.channel, n.note), n.startTick + n.lengthTicks);
            }
            for (int tick : spec.controllerTicks)
                seq.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), tick);
            seq.updateMatchedPairs();
            midi.addTrack (seq);
        }
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (midi.writeTo (out, 1));
        return file;
    }

    /** Piano from beat 0, Strings from beat 4 (tick 1920). */
    juce::File writeTwoTrackSong (const juce::File& file)
    {
        return writeSmf (file, { { "Piano", { { 60, 0, 480 }, { 62, 480, 480 } }, {} },
                                 { "Strings", { { 64, 1920, 960 } }, {} } });
    }

    /** A format 1 file at 480 PPQ whose first track is a conductor track, as sequencers write
        them: a name, the tempo, the meter (none when numerator is 0) and a General MIDI reset,
        but no channel event. The other tracks follow it. */
    juce::File writeSongWithConductor (const juce::File& file, const std::vector<TrackSpec>& tracks, int numerator = 0,
                                       int denominator = 4, const juce::String& conductorName = "Conductor")
    {
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        juce::MidiMessageSequence conductor;
        if (conductorName.isNotEmpty())
            conductor.addEvent (juce::MidiMessage::textMetaEvent (3, conductorName), 0.0);
        conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        if (numerator > 0)
            conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (numerator, denominator), 0.0);
        const juce::uint8 gmReset[] { 0x7e, 0x7f, 0x09, 0x01 };
        conductor.addEvent (juce::MidiMessage::createSysExMessage (gmReset, (int) sizeof (gmReset)), 0.0);
        conductor.addEvent (juce::MidiMessage::textMetaEvent (1, "made by hand"), 960.0);
        midi.addTrack (conductor);
        for (const auto& spec : tracks)
        {
            juce::MidiMessageSequence seq;
            if (spec.name.isNotEmpty())
                seq.addEvent (juce::MidiMessage::textMetaEvent (3, spec.name), 0.0);
            for (const auto& n : spec.notes)
            {
                seq.addEvent (juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) 100), n.startTick);
                seq.addEvent (juce::MidiMessage::noteOff (n.channel, n.note), n.startTick + n.lengthTicks);
            }
            for (int tick : spec.controllerTicks)
                seq.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), tick);
            seq.updateMatchedPairs();
            midi.addTrack (seq);
        }
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (midi.writeTo (out, 1));
        return file;
    }

    juce::String stockName (const char* id)
    {
        juce::PluginDescription description;
        EXPECT_TRUE (plugins::InternalStockPlugins::fillDescriptionFor (id, description));
        return description.name;
    }

    juce::File writeBroken (const juce::File& file)
    {
        file.replaceWithText ("MThd");
        return file;
    }

    struct ImportEditor : DocEditor
    {
        /** Answers the options dialog with these entries (and the custom position text). */
        void chooseOptions (int destination, int position, int trackPick = 0, const juce::String& custom = "1:1:000", int split = 0)
        {
            script->onAlert = [this, destination, position, trackPick, custom, split] (juce::AlertWindow& w)
            {
                dialogMessage = w.getDescription();
                for (auto* name : { "destination", "position", "trackPick", "tempoHandling", "timeSigHandling", "splitMode" })
                {
                    auto* box = w.getComboBoxComponent (name);
                    EXPECT_NE (box, nullptr) << name;
                    if (box == nullptr)
                        return 0;
                    EXPECT_EQ (box->getSelectedItemIndex(), 0) << name; // every box starts on its first entry
                    entries[name].clear();
                    for (int i = 0; i < box->getNumItems(); ++i)
                        entries[name].add (box->getItemText (i));
                }
                w.getComboBoxComponent ("destination")->setSelectedItemIndex (destination);
                w.getComboBoxComponent ("position")->setSelectedItemIndex (position);
                w.getComboBoxComponent ("trackPick")->setSelectedItemIndex (trackPick);
                w.getComboBoxComponent ("splitMode")->setSelectedItemIndex (split);
                w.getTextEditor ("customPos")->setText (custom);
                return 1;
            };
        }

        model::Clip* findClip (const juce::String& name)
        {
            for (int t = 0; t < project().getNumTracks(); ++t)
                for (const auto& c : project().getTrackByIndex (t)->getClips())
                    if (c != nullptr && c->getName() == name)
                        return c.get();
            return nullptr;
        }

        /** Imports the file by a road: the full import (onto new tracks, or onto the track at
            targetIndex when it is not negative) or the quick import. */
        void importBy (bool quick, const juce::File& file, int targetIndex = -1)
        {
            if (quick)
            {
                const auto before = script->notices.size();
                editor->getFeatures().media().performImportRecentMidiFile (file);
                EXPECT_TRUE (pumpUntil ([&] { return script->notices.size() > before; }));
                return;
            }
            script->multiOpenAnswers.push_back ({ file });
            chooseOptions (targetIndex < 0 ? 0 : 2, 0, juce::jmax (0, targetIndex));
            editor->getFeatures().media().performImportMidiFiles();
        }

        juce::StringArray trackNames()
        {
            juce::StringArray names;
            for (int t = 0; t < project().getNumTracks(); ++t)
                names.add (project().getTrackByIndex (t)->getName());
            return names;
        }

        juce::String dialogMessage;
        std::map<juce::String, juce::StringArray> entries;
    };
} // namespace

TEST (MainEditorMidiImport, CustomPositionsAndReportText)
{
    const struct
    {
        const char* text;
        double beats;
    } cases[] = { { "1:1:000", 0.0 }, { "2:1:000", 4.0 }, { "1:2:500", 1.5 }, { " 3:2:250 ", 9.25 }, { "2:3", 6.0 },
                  { "0:1:000", 0.0 }, { "1:0:000", 0.0 }, { "1:1:-5", 0.0 }, { "abc", 0.0 }, { "", 0.0 } };
    model::TempoMap fourFour, threeFour;
    threeFour.setTimeSignature (3, 4);
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (ui::detail::parseMidiImportPosition (c.text, fourFour), c.beats) << c.text;
    EXPECT_DOUBLE_EQ (ui::detail::parseMidiImportPosition ("3:2:250", threeFour), 7.25) << "bars of the project's meter";

    model::MidiParseReport report;
    EXPECT_EQ (ui::detail::formatMidiParseMessages (report), "");
    report.errors.push_back ({ 14, "Bad chunk" });
    report.warnings.push_back ({ 3, "w1" });
    report.warnings.push_back ({ 40, "w2" });
    EXPECT_EQ (ui::detail::formatMidiParseMessages (report), "Error at byte 14: Bad chunk\nWarning at byte 3: w1\nWarning at byte 40: w2");
}

TEST (MainEditorMidiImport, AFullImportKeepsLateTracksInPlaceAndUndoesInOneStep)
{
    ImportEditor d;
    auto& e = *d.editor;
    const auto song = writeTwoTrackSong (d.file ("Two.mid"));
    d.script->multiOpenAnswers.push_back ({ song });
    d.chooseOptions (0, 2, 0, "3:2:250");
    e.getFeatures().media().performImportMidiFiles();

    EXPECT_EQ (d.script->chooserTitles[0], "Import MIDI File(s)...");
    EXPECT_EQ (d.script->chooserPatterns[0], "*.mid;*.midi");
    EXPECT_EQ (d.dialogMessage, "Project: 120.00 BPM | MIDI File: 100.00 BPM");
    EXPECT_EQ (d.entries["trackPick"], juce::StringArray ({ "1: New Instrument Track" }));
    EXPECT_EQ (d.entries["destination"], juce::StringArray ({ "Create New Track(s)", "Import to Selected Track", "Choose Track..." }));
    EXPECT_EQ (d.entries["position"], juce::StringArray ({ "Start of Project (1:1:000)", "Current Playhead Position", "Custom..." }));
    EXPECT_EQ (d.entries["tempoHandling"], juce::StringArray ({ "Match Project Tempo" }));
    EXPECT_EQ (d.entries["timeSigHandling"], juce::StringArray ({ "Use Project Time Signature" }));
    EXPECT_EQ (d.entries["splitMode"][3], "Ask For Each File");

    ASSERT_EQ (d.project().getNumTracks(), 2);
    auto* piano = d.findClip ("Two -- Piano");
    auto* strings = d.findClip ("Two -- Strings");
    ASSERT_NE (piano, nullptr);
    ASSERT_NE (strings, nullptr);
    EXPECT_DOUBLE_EQ (piano->getRange().startBeat, 9.25);
    EXPECT_DOUBLE_EQ (piano->getRange().endBeat, 13.25); // two beats of notes make one bar of the file
    EXPECT_DOUBLE_EQ (strings->getRange().startBeat, 13.25); // the track starts at beat 4 of the file
    EXPECT_DOUBLE_EQ (strings->getRange().endBeat, 17.25);
    EXPECT_DOUBLE_EQ (strings->getMidiData()->notes[0].startBeat, 0.0);
    EXPECT_EQ (d.project().getTrackByIndex (0)->getType(), model::TrackType::instrument);
    EXPECT_EQ (piano->getColor(), d.project().getTrackByIndex (0)->getColor());

    // Provenance: the SHA-256 of the file's bytes.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (song.loadFileAsData (bytes));
    const auto& source = piano->getMidiData()->importSource;
    EXPECT_EQ (source.fileSha256, juce::SHA256 (bytes).toHexString());
    EXPECT_EQ (source.fileSha256.length(), 64);
    EXPECT_EQ (source.originalFilename, "Two.mid");
    EXPECT_DOUBLE_EQ (source.originalBpm, 100.0);
    EXPECT_EQ (source.originalPpq, 480);

    EXPECT_EQ (AppSettings::loadRecentMidiPaths()[0], song.getFullPathName());
    ASSERT_NE (d.script->lastNotice(), nullptr);
    EXPECT_EQ (d.script->lastNotice()->title, "MIDI import complete");
    EXPECT_EQ (d.script->lastNotice()->icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_TRUE (d.script->lastNotice()->message.startsWith ("Tracks created: 2\nClips created: 2\nEvents imported: "));
    EXPECT_TRUE (d.log.containsStartingWith ("[INFO] MIDI import summary: tracks=2, clips=2, events="));
    EXPECT_TRUE (d.log.all().contains (", parseFailures=0"));

    EXPECT_EQ (e.getUndoManager().getUndoDescription(), "Import MIDI");
    ASSERT_TRUE (e.getUndoManager().undo());
    EXPECT_EQ (d.project().getNumTracks(), 0);
    EXPECT_FALSE (e.getUndoManager().canUndo());
}

TEST (MainEditorMidiImport, DestinationsAndThePlayhead)
{
    const struct
    {
        const char* label;
        model::TrackType targetType;
        int destination, position;
        int newTracks;
        double pianoStart;
    } cases[] = {
        { "new tracks at the playhead", model::TrackType::instrument, 0, 1, 2, 8.0 },
        { "onto an instrument track", model::TrackType::instrument, 1, 0, 0, 0.0 },
        { "an audio track takes no MIDI", model::TrackType::audio, 2, 0, 2, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ImportEditor d;
        auto& e = *d.editor;
        d.project().addTrack ("First", model::TrackType::audio, -1);
        d.project().addTrack ("Target", c.targetType, -1);
        e.getAudioEngine().getTransportController()->setPosition (8.0);
        d.script->multiOpenAnswers.push_back ({ writeTwoTrackSong (d.file ("Two.mid")) });
        d.chooseOptions (c.destination, c.position, 1);
        e.getFeatures().media().performImportMidiFiles();

        EXPECT_EQ (d.entries["trackPick"], juce::StringArray ({ "1: First", "2: Target" }));
        EXPECT_EQ (d.project().getNumTracks(), 2 + c.newTracks);
        auto* piano = d.findClip ("Two -- Piano");
        ASSERT_NE (piano, nullptr);
        EXPECT_DOUBLE_EQ (piano->getRange().startBeat, c.pianoStart);
        if (c.newTracks == 0)
        {
            EXPECT_EQ (d.project().getTrackByIndex (1)->getClips().size(), 2u);
        }
    }
}

TEST (MainEditorMidiImport, FailuresAreReportedWithTheirLines)
{
    {
        SCOPED_TRACE ("one of two fails: the other is imported");
        ImportEditor d;
        d.script->multiOpenAnswers.push_back ({ writeTwoTrackSong (d.file ("Two.mid")), writeBroken (d.file ("bad.mid")) });
        d.editor->getFeatures().media().performImportMidiFiles();
        ASSERT_NE (d.script->lastNotice(), nullptr);
        const auto message = d.script->lastNotice()->message;
        EXPECT_TRUE (message.contains ("\n\nWarnings/Failures:\nbad.mid: Error at byte ")) << message;
        EXPECT_TRUE (d.log.all().contains (", parseFailures=1"));
        EXPECT_TRUE (pumpUntil ([&] { return d.log.containsStartingWith ("[ERROR] MIDI import parse failed: "); })); // logged from the worker
        EXPECT_TRUE (d.log.containsStartingWith ("[ERROR] MIDI import parse failed: " + d.file ("bad.mid").getFullPathName() + " | Error at byte "));
        EXPECT_EQ (AppSettings::loadRecentMidiPaths(), juce::StringArray ({ d.file ("Two.mid").getFullPathName() }));
    }
    {
        SCOPED_TRACE ("all fail: one box, no undo step");
        ImportEditor d;
        d.script->multiOpenAnswers.push_back ({ writeBroken (d.file ("a.mid")), writeBroken (d.file ("b.mid")) });
        d.editor->getFeatures().media().performImportMidiFiles();
        ASSERT_EQ (d.script->notices.size(), 1u);
        EXPECT_EQ (d.script->notices[0].title, "MIDI import failed");
        EXPECT_EQ (d.script->notices[0].icon, juce::MessageBoxIconType::WarningIcon);
        const auto lines = juce::StringArray::fromTokens (d.script->notices[0].message, "\n", {});
        ASSERT_EQ (lines.size(), 3);
        EXPECT_TRUE (lines[0].startsWith ("a.mid: Error at byte "));
        EXPECT_EQ (lines[1], "");
        EXPECT_TRUE (lines[2].startsWith ("b.mid: Error at byte "));
        EXPECT_FALSE (d.editor->getUndoManager().canUndo());
        EXPECT_FALSE (d.log.containsStartingWith ("[INFO] MIDI import summary"));
    }
}

TEST (MainEditorMidiImport, CancellingAtEachStepChangesNothing)
{
    enum Step { chooser, sizeWarning, optionsDialog, progressAfterFirst };
    for (auto step : { chooser, sizeWarning, optionsDialog, progressAfterFirst })
    {
        SCOPED_TRACE ((int) step);
        ImportEditor d;
        juce::Array<juce::File> files;
        for (auto* name : { "One.mid", "Two.mid", "Three.mid" })
            files.add (writeTwoTrackSong (d.file (name)));
        if (step == sizeWarning)
        {
            const auto big = d.file ("Huge.mid");
            ASSERT_TRUE (big.replaceWithText ("MThd"));
            ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), 104857601), 0); // sparse
            files.insert (1, big);
            d.script->answersByTitle["Large MIDI file"] = { 1 };
        }
        if (step != chooser)
            d.script->multiOpenAnswers.push_back (files);
        if (step == optionsDialog)
            d.script->onAlert = [] (juce::AlertWindow&) { return 0; };
        if (step == progressAfterFirst)
            d.script->cancelAfterFile = 0;

        d.editor->getFeatures().media().performImportMidiFiles();

        if (step == sizeWarning)
        {
            ASSERT_EQ (d.script->count ("Large MIDI file"), 1);
            EXPECT_EQ (d.script->questions[0].message,
                       "The MIDI file \"Huge.mid\" is larger than 100MB and may impact performance.\nContinue import?");
            EXPECT_EQ (d.script->questions[0].buttons, juce::StringArray ({ "OK", "Cancel" }));
        }
        if (step == progressAfterFirst)
        {
            EXPECT_EQ (d.project().getNumTracks(), 2); // the first file's two tracks only
            EXPECT_NE (d.findClip ("One -- Piano"), nullptr);
            EXPECT_EQ (d.findClip ("Two -- Piano"), nullptr);
            EXPECT_EQ (AppSettings::loadRecentMidiPaths().size(), 1);
            continue;
        }
        EXPECT_EQ (d.project().getNumTracks(), 0);
        EXPECT_TRUE (AppSettings::loadRecentMidiPaths().isEmpty());
        EXPECT_FALSE (d.editor->getUndoManager().canUndo());
    }
}

TEST (MainEditorMidiImport, AFileWithoutNotesIsAskedAbout)
{
    for (int answer : { 0, 1 })
    {
        SCOPED_TRACE (answer == 0 ? "OK" : "Cancel");
        ImportEditor d;
        const auto empty = writeSmf (d.file ("Volume.mid"), { { "Faders", {}, { 0, 480 } } });
        d.script->multiOpenAnswers.push_back ({ empty, writeTwoTrackSong (d.file ("Two.mid")) });
        d.script->answersByTitle["MIDI file has no note data"] = { answer };
        d.editor->getFeatures().media().performImportMidiFiles();

        ASSERT_EQ (d.script->count ("MIDI file has no note data"), 1);
        EXPECT_EQ (d.script->questions[0].message,
                   "The file \"Volume.mid\" contains no note events. It may only contain CC/automation/meta events.\nImport anyway?");
        EXPECT_EQ (d.findClip ("Volume -- Faders") != nullptr, answer == 0);
        EXPECT_NE (d.findClip ("Two -- Piano"), nullptr);
        EXPECT_TRUE (AppSettings::loadRecentMidiPaths().contains (empty.getFullPathName())); // listed either way
    }
}

TEST (MainEditorMidiImport, AMillionEventsAreConfirmedAndCancelSkipsOnlyThatFile)
{
    ImportEditor d;
    std::vector<int> ticks ((size_t) 1000001);
    for (size_t i = 0; i < ticks.size(); ++i)
        ticks[i] = (int) i;
    const auto dense = writeSmf (d.file ("Dense.mid"), { { "Knob", { { 60, 0, 480 } }, ticks } });
    d.script->multiOpenAnswers.push_back ({ dense, writeTwoTrackSong (d.file ("Two.mid")) });
    d.script->answersByTitle["Large MIDI event count"] = { 1 };
    d.editor->getFeatures().media().performImportMidiFiles();

    ASSERT_EQ (d.script->count ("Large MIDI event count"), 1);
    const auto& q = d.script->questions[0];
    EXPECT_TRUE (q.message.startsWith ("The MIDI file \"Dense.mid\" contains 100000")) << q.message;
    EXPECT_TRUE (q.message.endsWith (" events and may impact performance.\nContinue import?"));
    EXPECT_EQ (d.findClip ("Dense -- Knob"), nullptr);
    EXPECT_NE (d.findClip ("Two -- Piano"), nullptr);
    EXPECT_FALSE (AppSettings::loadRecentMidiPaths().contains (dense.getFullPathName()));
}

TEST (MainEditorMidiImport, QuickImportPlacesAtThePlayheadAndSurvivesTheEditorGoing)
{
    {
        ImportEditor d;
        auto& e = *d.editor;
        e.getAudioEngine().getTransportController()->setPosition (8.0);
        const auto song = writeTwoTrackSong (d.file ("Two.mid"));
        e.getFeatures().media().performImportRecentMidiFile (song);
        EXPECT_EQ (AppSettings::loadRecentMidiPaths()[0], song.getFullPathName()); // before parsing
        ASSERT_TRUE (pumpUntil ([&] { return d.script->lastNotice() != nullptr; }));

        EXPECT_EQ (d.script->lastNotice()->title, "MIDI import complete");
        EXPECT_TRUE (d.script->lastNotice()->message.startsWith ("Tracks created: 2\nClips created: 2\nEvents imported: "));
        ASSERT_NE (d.findClip ("Two -- Strings"), nullptr);
        EXPECT_DOUBLE_EQ (d.findClip ("Two -- Piano")->getRange().startBeat, 8.0);
        EXPECT_DOUBLE_EQ (d.findClip ("Two -- Strings")->getRange().startBeat, 12.0);
        EXPECT_EQ (e.getUndoManager().getUndoDescription(), "Import MIDI: Two.mid");
        EXPECT_FALSE (d.log.containsStartingWith ("[INFO] MIDI import summary"));
        ASSERT_TRUE (e.getUndoManager().undo());
        EXPECT_EQ (d.project().getNumTracks(), 0);
    }
    {
        SCOPED_TRACE ("a file that does not parse, and one that is gone");
        ImportEditor d;
        d.editor->getFeatures().media().performImportRecentMidiFile (writeBroken (d.file ("bad.mid")));
        ASSERT_TRUE (pumpUntil ([&] { return d.script->lastNotice() != nullptr; }));
        EXPECT_EQ (d.script->lastNotice()->title, "MIDI import failed");
        EXPECT_TRUE (d.script->lastNotice()->message.startsWith ("bad.mid:\nError at byte "));

        d.editor->getFeatures().media().performImportRecentMidiFile (d.file ("gone.mid"));
        EXPECT_EQ (d.script->lastNotice()->title, "MIDI import");
        EXPECT_EQ (d.script->lastNotice()->message, "Recent MIDI file not found:\n" + d.file ("gone.mid").getFullPathName());
    }
    {
        SCOPED_TRACE ("the editor is gone before the parse ends");
        ImportEditor d;
        d.editor->getFeatures().media().performImportRecentMidiFile (writeTwoTrackSong (d.file ("Two.mid")));
        d.editor.reset();
        pumpFor (300); // the posted step finds no editor and does nothing
        EXPECT_TRUE (d.script->notices.empty());
    }
}

// A type 1 file's conductor track (tempo, meter, text, a GM reset) became an empty track of
// its own on every road; a track of controllers alone still plays something and stays.
TEST (MainEditorMidiImport, AConductorTrackOfTempoAndMeterMakesNoTrackOnAnyRoad)
{
    const struct
    {
        const char* label;
        bool quick;
        bool ontoATrack;
    } roads[] = { { "the full import", false, false }, { "the full import onto a track", false, true }, { "the quick import", true, false } };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.label);
        ImportEditor d;
        if (road.ontoATrack)
            d.project().addTrack ("Keys", model::TrackType::instrument, -1);
        const auto song = writeSongWithConductor (d.file ("Song.mid"), { { "Piano", { { 60, 0, 960 } }, {} }, { "Faders", {}, { 0, 480 } } }, 4, 4);
        d.importBy (road.quick, song, road.ontoATrack ? 0 : -1);

        ASSERT_NE (d.script->lastNotice(), nullptr);
        EXPECT_EQ (d.script->lastNotice()->title, "MIDI import complete");
        if (road.ontoATrack)
        {
            EXPECT_EQ (d.trackNames(), juce::StringArray ({ "Keys" })) << d.trackNames().joinIntoString (", ");
            juce::StringArray clips;
            for (const auto& clip : d.project().getTrackByIndex (0)->getClips())
                clips.add (clip->getName());
            EXPECT_EQ (clips, juce::StringArray ({ "Song -- Piano", "Song -- Faders" })) << clips.joinIntoString (", ");
            EXPECT_TRUE (d.script->lastNotice()->message.startsWith ("Tracks created: 0\nClips created: 2\nEvents imported: "))
                << d.script->lastNotice()->message;
        }
        else
        {
            EXPECT_EQ (d.trackNames(), juce::StringArray ({ "Piano", "Faders" })) << d.trackNames().joinIntoString (", ");
            EXPECT_TRUE (d.script->lastNotice()->message.startsWith ("Tracks created: 2\nClips created: 2\nEvents imported: "))
                << d.script->lastNotice()->message;
        }
        ASSERT_TRUE (d.editor->getUndoManager().undo());
        EXPECT_EQ (d.project().getNumTracks(), road.ontoATrack ? 1 : 0);
    }

    {
        SCOPED_TRACE ("an unnamed track beside an unnamed conductor track takes the file's name alone");
        ImportEditor d;
        d.importBy (true, writeSongWithConductor (d.file ("Groove.mid"), { { "", { { 60, 0, 480 } }, {} } }, 0, 4, {}));
        EXPECT_EQ (d.trackNames(), juce::StringArray ({ "Groove" })) << d.trackNames().joinIntoString (", ");
    }
}

// Imported MIDI tracks had no instrument and were silent. A new track gets the stock
// instrument its plan needs, and keeps it through undo and redo; a target track keeps its own.
TEST (MainEditorMidiImport, NewTracksGetTheStockInstrumentTheirNotesNeedAndKeepItThroughUndo)
{
    const auto synth = stockName (plugins::InternalStockPlugins::synthId);
    const auto sampler = stockName (plugins::InternalStockPlugins::samplerId);
    const bool kitInstalled = ! ai::factoryDrumKit().empty();
    for (const auto* road : { "the full import", "the quick import", "a drop below the arrangement's tracks" })
    {
        SCOPED_TRACE (road);
        ImportEditor d;
        auto& undo = d.editor->getUndoManager();
        const auto song = writeSmf (d.file ("Band.mid"),
                                    { { "Piano", { { 60, 0, 960 } }, {} }, { "Kit", { { 36, 0, 120, 10 }, { 38, 480, 120, 10 } }, {} } });
        if (juce::String (road).startsWith ("a drop"))
        {
            auto* arrangement = d.editor->getArrangementView();
            ASSERT_NE (arrangement, nullptr);
            arrangement->filesDropped ({ song.getFullPathName() }, 100, arrangement->getHeight() - 20);
            ASSERT_TRUE (pumpUntil ([&] { return d.project().getNumTracks() == 2; }));
        }
        else
        {
            d.importBy (juce::String (road) == "the quick import", song);
        }
        ASSERT_EQ (d.trackNames(), juce::StringArray ({ "Piano", "Kit (Drums)" })) << d.trackNames().joinIntoString (", ");

        const auto check = [&] (const char* when)
        {
            SCOPED_TRACE (when);
            auto* piano = d.project().getTrackByIndex (0);
            auto* kit = d.project().getTrackByIndex (1);
            ASSERT_NE (piano->getInstrumentPlugin(), nullptr);
            EXPECT_EQ (piano->getInstrumentPlugin()->getPluginName(), synth);
            ASSERT_NE (kit->getInstrumentPlugin(), nullptr);
            EXPECT_EQ (kit->getInstrumentPlugin()->getPluginName(), sampler);
            if (kitInstalled)
                EXPECT_GT (kit->getInstrumentPlugin()->getState().getSize(), 0u) << "the sampler holds the factory kit";
        };
        check ("after the import");
        // The engine runs what the import gave: both instruments load without another step.
        EXPECT_TRUE (pumpUntil ([&]
        {
            return d.project().getTrackByIndex (0)->isInstrumentHostLoaded() && d.project().getTrackByIndex (1)->isInstrumentHostLoaded();
        }));
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (d.project().getNumTracks(), 0);
        ASSERT_TRUE (undo.redo());
        ASSERT_EQ (d.project().getNumTracks(), 2);
        check ("after undo and redo");
    }

    {
        SCOPED_TRACE ("a target track with an instrument keeps it");
        ImportEditor d;
        auto* keys = d.project().addTrack ("Keys", model::TrackType::instrument, -1);
        juce::String reason;
        ASSERT_TRUE (ai::installStockInstrument (*keys, &d.editor->getSession().getPluginManager(), ai::StockInstrumentKind::drums, reason));
        const auto id = keys->getInstrumentPlugin()->getPluginId();
        d.importBy (false, writeTwoTrackSong (d.file ("Two.mid")), 0);
        EXPECT_EQ (d.project().getNumTracks(), 1);
        EXPECT_EQ (keys->getNumClips(), 2);
        ASSERT_NE (keys->getInstrumentPlugin(), nullptr);
        EXPECT_EQ (keys->getInstrumentPlugin()->getPluginId(), id);
    }
}

// An imported clip ended at its last note, so a copy placed at its end left the bar. Its
// length is whole bars of the file's first meter (4/4 without one), at least one bar.
TEST (MainEditorMidiImport, ClipsLastWholeBarsOfTheFilesMeter)
{
    const struct
    {
        const char* label;
        int numerator, denominator;
        int lastNoteEndTick; // the notes start at tick 0
        double lengthBeats;
    } cases[] = {
        { "no meter: 4/4, five beats make two bars", 0, 4, 5 * 480, 8.0 },
        { "4/4, exactly two bars stay two", 4, 4, 8 * 480, 8.0 },
        { "3/4, five beats make two bars of three", 3, 4, 5 * 480, 6.0 },
        { "6/8, a bar is three beats", 6, 8, 4 * 480, 6.0 },
        { "a short note is one bar", 4, 4, 120, 4.0 },
        { "7/8, a bar is three and a half beats", 7, 8, 480, 3.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        for (bool quick : { false, true })
        {
            SCOPED_TRACE (quick ? "quick" : "full");
            ImportEditor d;
            d.importBy (quick, writeSongWithConductor (d.file ("Bars.mid"), { { "Lead", { { 60, 0, c.lastNoteEndTick } }, {} } },
                                                       c.numerator, c.denominator));
            auto* clip = d.findClip ("Bars -- Lead");
            ASSERT_NE (clip, nullptr);
            EXPECT_DOUBLE_EQ (clip->getRange().startBeat, 0.0);
            EXPECT_DOUBLE_EQ (clip->getRange().getLengthBeats(), c.lengthBeats);
        }
    }

    {
        SCOPED_TRACE ("a track that enters late keeps its place and its bars");
        ImportEditor d;
        d.importBy (false, writeSongWithConductor (d.file ("Late.mid"), { { "Pad", { { 60, 1440, 960 } }, {} } }, 3, 4));
        auto* clip = d.findClip ("Late -- Pad");
        ASSERT_NE (clip, nullptr);
        EXPECT_DOUBLE_EQ (clip->getRange().startBeat, 3.0);
        EXPECT_DOUBLE_EQ (clip->getRange().getLengthBeats(), 3.0);
    }
}

TEST (MainEditorMidiImport, ExportWritesWhatTheDialogChoseAndReadsBack)
{
    ImportEditor d;
    auto& e = *d.editor;
    d.script->multiOpenAnswers.push_back ({ writeTwoTrackSong (d.file ("Two.mid")) });
    e.getFeatures().media().performImportMidiFiles();
    ASSERT_EQ (d.project().getNumTracks(), 2);

    const struct
    {
        const char* label;
        int source;
        juce::String index;
        int format, ppqEntry;
        juce::String customPpq;
        bool notes;
        const char *chosen, *written;
        bool ok;
        int ppq, tracksWithNotes;
    } cases[] = {
        { "all tracks, format 1, the default 96", 0, "1", 0, 0, "960", true, "out", "out.mid", true, 96, 2 },
        { "track 2 alone, custom 12 is 24", 1, "2", 0, 5, "12", true, "out.txt", "out.txt.mid", true, 24, 1 },
        { "index 0 is the first track", 1, "0", 0, 3, "960", true, "out.MID", "out.MID", true, 480, 1 },
        { "format 0, 960, notes off", 0, "1", 1, 4, "960", false, "out", "out.mid", true, 960, 0 },
        { "a track index beyond the project", 1, "9", 0, 0, "960", true, "bad", "bad.mid", false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        d.script->onAlert = [&c] (juce::AlertWindow& w)
        {
            EXPECT_EQ (w.getDescription(), "Configure MIDI export settings");
            w.getComboBoxComponent ("source")->setSelectedItemIndex (c.source);
            w.getTextEditor ("selectedTrackIndex")->setText (c.index);
            w.getComboBoxComponent ("format")->setSelectedItemIndex (c.format);
            EXPECT_EQ (w.getComboBoxComponent ("ppq")->getText(), "96");
            EXPECT_EQ (w.getTextEditorContents ("ppqCustom"), "96");
            w.getComboBoxComponent ("ppq")->setSelectedItemIndex (c.ppqEntry, juce::sendNotificationSync);
            if (c.ppqEntry == 5)
                w.getTextEditor ("ppqCustom")->setText (c.customPpq);
            else
                EXPECT_EQ (w.getTextEditorContents ("ppqCustom"), w.getComboBoxComponent ("ppq")->getText());
            auto* notes = dynamic_cast<juce::ToggleButton*> (w.findChildWithID ("Include Notes"));
            EXPECT_NE (notes, nullptr);
            if (notes != nullptr)
                notes->setToggleState (c.notes, juce::dontSendNotification);
            return 1;
        };
        const auto written = d.file (c.written);
        // Nothing of an earlier case under any name this one could write.
        for (const auto& f : { written, d.file (c.chosen).withFileExtension ("mid"), d.file (juce::String (c.chosen) + ".mid") })
            (void) f.deleteFile();
        d.script->saveAnswers.push_back (d.file (c.chosen));
        e.getFeatures().media().performExportMidiFile();
        EXPECT_EQ (d.script->chooserTitles[d.script->chooserTitles.size() - 1], "Export MIDI file");
        EXPECT_EQ (d.script->chooserStarts.getLast(),
                   juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (d.project().getName() + ".mid"));

        ASSERT_NE (d.script->lastNotice(), nullptr);
        if (! c.ok)
        {
            EXPECT_EQ (d.script->lastNotice()->title, "MIDI Export Failed");
            EXPECT_NE (d.script->lastNotice()->message, "");
            EXPECT_FALSE (written.exists());
            continue;
        }
        EXPECT_EQ (d.script->lastNotice()->title, "MIDI Export Complete");
        EXPECT_EQ (d.script->lastNotice()->message, "Exported MIDI file:\n" + written.getFullPathName());
        // A typed extension is kept, ".mid" added after it; only ".mid" itself is not added to.
        if (const auto replaced = d.file (c.chosen).withFileExtension ("mid"); replaced != written)
        {
            EXPECT_FALSE (replaced.exists()) << "the typed extension is kept, not replaced";
        }
        if (written.getFileName() == c.chosen)
        {
            EXPECT_FALSE (d.file (juce::String (c.chosen) + ".mid").exists()) << "\".mid\" is not added to";
        }

        model::MidiFileData data;
        model::MidiParseReport report;
        ASSERT_TRUE (model::MidiFileParser::parseFromFile (written, data, report));
        EXPECT_EQ (data.ticksPerQuarterNote, c.ppq);
        EXPECT_EQ (data.format, c.format == 0 ? 1 : 0);
        int withNotes = 0;
        for (const auto& t : data.tracks)
            withNotes += t.notes.empty() ? 0 : 1;
        EXPECT_EQ (withNotes, c.format == 1 && c.notes ? 1 : c.tracksWithNotes);
    }
}

TEST (MainEditorMidiImport, ExportOnAHomeWithoutDocumentsMakesTheFolderAndWritesThere)
{
    ImportEditor d;
    d.script->multiOpenAnswers.push_back ({ writeTwoTrackSong (d.file ("Two.mid")) });
    d.editor->getFeatures().media().performImportMidiFiles();

    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    ASSERT_TRUE (documents.getFullPathName().startsWith (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName()))
        << "the test's home stands in for the user's";
    ASSERT_TRUE (documents.deleteRecursively());
    ASSERT_FALSE (documents.exists()) << "a new user's home";

    d.script->onAlert = [] (juce::AlertWindow&) { return 1; };
    const auto target = documents.getChildFile (d.project().getName() + ".mid");
    d.script->saveAnswers.push_back (target);
    d.editor->getFeatures().media().performExportMidiFile();

    EXPECT_TRUE (documents.isDirectory()) << "the chooser opens in a folder that exists";
    EXPECT_EQ (d.script->chooserStarts.getLast(), target);
    ASSERT_NE (d.script->lastNotice(), nullptr);
    EXPECT_EQ (d.script->lastNotice()->title, "MIDI Export Complete") << d.script->lastNotice()->message;
    EXPECT_TRUE (target.existsAsFile());
}

TEST (MainEditorMidiImport, ThePpqFieldShowsTheResolutionInForce)
{
    ImportEditor d;
    auto& e = *d.editor;
    d.script->multiOpenAnswers.push_back ({ writeTwoTrackSong (d.file ("Two.mid")) });
    e.getFeatures().media().performImportMidiFiles();

    d.script->onAlert = [] (juce::AlertWindow& w)
    {
        auto* list = w.getComboBoxComponent ("ppq");
        auto* field = w.getTextEditor ("ppqCustom");
        EXPECT_EQ (field->getText(), "96") << "the list's default";

        // Each list entry shows its value in the field; "Custom" keeps what is there.
        for (const auto& [entry, shown] : { std::pair { 3, "480" }, std::pair { 5, "480" }, std::pair { 1, "120" } })
        {
            list->setSelectedItemIndex (entry, juce::sendNotificationSync);
            EXPECT_EQ (field->getText(), shown) << entry;
        }

        // A value typed while a list entry is chosen makes the list say "Custom".
        field->setText ("720");
        pumpFor (50);
        EXPECT_EQ (list->getText(), "Custom");
        return 1;
    };
    const auto written = d.file ("res.mid");
    d.script->saveAnswers.push_back (written);
    e.getFeatures().media().performExportMidiFile();

    model::MidiFileData data;
    model::MidiParseReport report;
    ASSERT_TRUE (model::MidiFileParser::parseFromFile (written, data, report));
    EXPECT_EQ (data.ticksPerQuarterNote, 720);
}
} // namespace kavrodaw::test
