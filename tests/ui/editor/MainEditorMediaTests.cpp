#include "ScriptedDialogs.h"

#include "engine/support/FakeAudioIODevice.h"
#include "support/HostileAudio.h"
#include "model/ClipActions.h"
#include "model/PluginState.h"
#include "model/TrackActions.h"
#include "plugins/PluginManager.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "engine/files/CheckedAudioFileWriter.h"
#include "ui/editor/MainEditorMediaOps.h"
#include "ui/editor/MidiRenderProgressOverlay.h"
#include "ui/editor/features/DocumentCommands.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/MediaCommands.h"
#include "ui/editor/features/VideoImportFeature.h"
#include "ui/pianoroll/PianoRollRuler.h"

#include <atomic>
#include <limits>
#include <map>
#include <vector>

namespace kavrodaw::test
{
namespace
{
    /** Writes a stereo float WAV holding fn(sample) on both channels. */
    juce::File writeWav (const juce::File& file, double rate, double seconds, const std::function<float (int)>& fn)
    {
        (void) file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
        const int n = (int) (rate * seconds);
        juce::AudioBuffer<float> buffer (2, n);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, fn (i)), buffer.setSample (1, i, fn (i));
        writer->writeFromAudioSampleBuffer (buffer, 0, n);
        return file;
    }

    struct ReadBack
    {
        double rate = 0.0;
        juce::String format;
        std::vector<float> left;
        float peak() const
        {
            float p = 0.0f;
            for (float v : left)
                p = std::max (p, std::abs (v));
            return p;
        }
    };

    ReadBack readBack (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ReadBack r;
        if (reader == nullptr)
            return r;
        r.rate = reader->sampleRate;
        r.format = reader->getFormatName();
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        r.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        return r;
    }

    /** An editor over audio tracks that play files of its temporary folder. */
    struct MediaEditor : DocEditor
    {
        model::Track& addAudioTrack (const juce::String& name, const juce::File& file, double startBeat, double endBeat)
        {
            auto* track = project().addTrack (name, model::TrackType::audio);
            addClipTo (*track, name + " clip", file, startBeat, endBeat);
            return *track;
        }

        model::Clip& addClipTo (model::Track& track, const juce::String& name, const juce::File& file, double startBeat, double endBeat)
        {
            EXPECT_TRUE (editor->getSession().getFileManager().loadFile (file));
            model::Clip clip (name, model::ClipType::audio, { startBeat, 0, endBeat, 0 });
            model::AudioClipData audio;
            audio.sourceFilePath = file.getFullPathName();
            clip.setAudioData (audio);
            return *track.addClip (std::make_unique<model::Clip> (clip));
        }

        juce::File tone (const juce::String& name, float amplitude, double seconds = 8.0)
        {
            return writeWav (file (name), 48000.0, seconds,
                             [amplitude] (int i) { return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0); });
        }

        juce::File level (const juce::String& name, float value, double seconds = 8.0)
        {
            return writeWav (file (name), 48000.0, seconds, [value] (int) { return value; });
        }

        /** The bounce dialog, filled in as the test says. */
        void answerBounce (int range, const juce::String& start, const juce::String& end, int format, int rate, int depth,
                           const juce::String& output, bool normalize, bool stems, int button = 1)
        {
            script->onAlert = [=] (juce::AlertWindow& w)
            {
                EXPECT_EQ (w.getName(), "Bounce to Audio File");
                w.getComboBoxComponent ("range")->setSelectedItemIndex (range);
                w.getTextEditor ("start")->setText (start);
                w.getTextEditor ("end")->setText (end);
                w.getComboBoxComponent ("format")->setSelectedItemIndex (format);
                w.getComboBoxComponent ("sampleRate")->setSelectedItemIndex (rate);
                w.getComboBoxComponent ("bitDepth")->setSelectedItemIndex (depth);
                w.getTextEditor ("output")->setText (output);
                dynamic_cast<juce::ToggleButton*> (w.findChildWithID ("normalize"))->setToggleState (normalize, juce::dontSendNotification);
                dynamic_cast<juce::ToggleButton*> (w.findChildWithID ("stems"))->setToggleState (stems, juce::dontSendNotification);
                return button;
            };
        }

        /** The bounce dialog filled in and Bounce pressed once; when it comes back (after Cancel
            at the question about files there) it is cancelled, and what its Output held is kept. */
        void answerBounceOnce (int format, const juce::String& output, bool stems)
        {
            reshownOutputs.clear();
            script->onAlert = [this, format, output, stems, shown = 0] (juce::AlertWindow& w) mutable
            {
                if (shown++ > 0)
                {
                    reshownOutputs.add (w.getTextEditorContents ("output"));
                    return 0; // Cancel
                }
                w.getComboBoxComponent ("range")->setSelectedItemIndex (3);
                w.getTextEditor ("start")->setText ("1:1:000");
                w.getTextEditor ("end")->setText ("2:1:000");
                w.getComboBoxComponent ("format")->setSelectedItemIndex (format);
                w.getComboBoxComponent ("sampleRate")->setSelectedItemIndex (1);
                w.getComboBoxComponent ("bitDepth")->setSelectedItemIndex (1);
                w.getTextEditor ("output")->setText (output);
                dynamic_cast<juce::ToggleButton*> (w.findChildWithID ("normalize"))->setToggleState (false, juce::dontSendNotification);
                dynamic_cast<juce::ToggleButton*> (w.findChildWithID ("stems"))->setToggleState (stems, juce::dontSendNotification);
                return 1;
            };
        }
        juce::StringArray reshownOutputs;

        bool waitForJob() { return pumpUntil ([this] { return ! editor->getFeatures().media().isMidiRenderInProgress(); }, 30000); }
    };
} // namespace

TEST (MainEditorMedia, BounceWritesEachStemThenTheMixAndNormalisesEachByItself)
{
    MediaEditor d;
    auto& quiet = d.addAudioTrack ("Drums", d.level ("dc.wav", 0.1f), 0.0, 16.0);
    auto& loud = d.addAudioTrack ("Bass / Synth", d.tone ("tone.wav", 1.0f), 0.0, 16.0);
    loud.setVolumeDb (6.0f);
    d.editor->rebuildEngineAfterProjectChange();
    const auto folder = d.file ("out");
    ASSERT_TRUE (folder.createDirectory());

    // Beats 0 to 4 at 120 BPM: two seconds at 48 kHz, 32-bit float, normalised.
    d.answerBounce (3, "1:1:000", "2:1:000", 0, 1, 2, folder.getChildFile ("mix.wav").getFullPathName(), true, true);
    d.editor->getFeatures().media().performBounceExport();
    ASSERT_NE (d.script->lastNotice(), nullptr);
    EXPECT_EQ (d.script->lastNotice()->title, "Bounce complete");
    EXPECT_EQ (d.script->lastNotice()->message, "Export finished successfully. Written: mix_Drums.wav, mix_Bass _ Synth.wav, mix.wav in \""
                                                    + folder.getFullPathName() + "\".");
    EXPECT_EQ (d.script->lastNotice()->icon, juce::MessageBoxIconType::InfoIcon);

    const auto drums = readBack (folder.getChildFile ("mix_Drums.wav"));
    const auto bass = readBack (folder.getChildFile ("mix_Bass _ Synth.wav"));
    const auto mix = readBack (folder.getChildFile ("mix.wav"));
    for (const auto* r : { &drums, &bass, &mix })
    {
        EXPECT_EQ (r->rate, 48000.0);
        EXPECT_EQ (r->left.size(), 96000u);
    }
    // -20 dBFS through the centre pan stays as it is; the loud stem and the mix come down to -1 dB.
    EXPECT_NEAR (drums.peak(), 0.1f * 0.70711f, 1.0e-4f);
    EXPECT_LE (bass.peak(), 0.8913f);
    EXPECT_GT (bass.peak(), 0.85f);
    EXPECT_LE (mix.peak(), 0.8913f);
    EXPECT_GT (mix.peak(), 0.85f);
    EXPECT_FALSE (quiet.isMuted());
    EXPECT_FALSE (d.editor->getUndoManager().canUndo()) << "a bounce changes nothing in the project";
}

TEST (MainEditorMedia, TheBounceDialogOpensWithTheChoicesOfTheLastBounce)
{
    MediaEditor d;
    d.addAudioTrack ("Drums", d.tone ("tone.wav", 0.5f), 0.0, 8.0);
    d.editor->rebuildEngineAfterProjectChange();
    const auto folder = d.file ("out");
    ASSERT_TRUE (folder.createDirectory());

    struct Seen
    {
        int range = -1;
        juce::String start, end, format, rate, depth, output;
        bool normalize = false, stems = true;
    };
    const auto read = [] (juce::AlertWindow& w)
    {
        Seen s;
        s.range = w.getComboBoxComponent ("range")->getSelectedItemIndex();
        s.start = w.getTextEditorContents ("start");
        s.end = w.getTextEditorContents ("end");
        s.format = w.getComboBoxComponent ("format")->getText();
        s.rate = w.getComboBoxComponent ("sampleRate")->getText();
        s.depth = w.getComboBoxComponent ("bitDepth")->getText();
        s.output = w.getTextEditorContents ("output");
        s.normalize = dynamic_cast<juce::ToggleButton*> (w.findChildWithID ("normalize"))->getToggleState();
        s.stems = dynamic_cast<juce::ToggleButton*> (w.findChildWithID ("stems"))->getToggleState();
        return s;
    };

    // The first time: the defaults. Then a bounce without normalising, as FLAC at 48 kHz and 24 bits.
    Seen first;
    d.script->onAlert = [&] (juce::AlertWindow& w)
    {
        first = read (w);
        w.getComboBoxComponent ("range")->setSelectedItemIndex (3);
        w.getTextEditor ("start")->setText ("1:1:000");
        w.getTextEditor ("end")->setText ("1:3:000");
        w.getComboBoxComponent ("format")->setSelectedItemIndex (2);
        w.getComboBoxComponent ("sampleRate")->setSelectedItemIndex (1);
        w.getComboBoxComponent ("bitDepth")->setSelectedItemIndex (1);
        w.getTextEditor ("output")->setText (folder.getChildFile ("first.flac").getFullPathName());
        dynamic_cast<juce::ToggleButton*> (w.findChildWithID ("normalize"))->setToggleState (false, juce::dontSendNotification);
        return 1;
    };
    d.editor->getFeatures().media().performBounceExport();
    ASSERT_EQ (d.script->lastNotice()->title, "Bounce complete");
    EXPECT_EQ (first.range, 0);
    EXPECT_EQ (first.format, "WAV");
    EXPECT_TRUE (first.normalize);
    EXPECT_FALSE (first.stems);

    // The next time it opens as that bounce was asked for; the output file is asked for again.
    Seen second;
    d.script->onAlert = [&] (juce::AlertWindow& w)
    {
        second = read (w);
        return 0;
    };
    d.editor->getFeatures().media().performBounceExport();
    EXPECT_FALSE (second.normalize);
    EXPECT_EQ (second.range, 3);
    EXPECT_EQ (second.start, "1:1:000");
    EXPECT_EQ (second.end, "1:3:000");
    EXPECT_EQ (second.format, "FLAC");
    EXPECT_EQ (second.rate, "48000");
    EXPECT_EQ (second.depth, "24");
    EXPECT_EQ (second.output, "");
    EXPECT_FALSE (second.stems);

    // After a restart the file's choices are still those of the last bounce (normalising
    // was ticked again); the range belongs to the project and starts afresh.
    d.editor.reset();
    pumpFor (20);
    d.create();
    d.editor->setDialogs (std::make_unique<ScriptedDialogs> (d.script));
    Seen restarted;
    d.script->onAlert = [&] (juce::AlertWindow& w)
    {
        restarted = read (w);
        return 0;
    };
    d.editor->getFeatures().media().performBounceExport();
    EXPECT_FALSE (restarted.normalize);
    EXPECT_EQ (restarted.format, "FLAC");
    EXPECT_EQ (restarted.rate, "48000");
    EXPECT_EQ (restarted.depth, "24");
    EXPECT_EQ (restarted.range, 0);
    EXPECT_FALSE (restarted.stems);
}

TEST (MainEditorMedia, BounceToFlacWithoutAnExtensionAndABounceWhoseSecondStemFails)
{
    MediaEditor d;
    const auto sound = d.tone ("tone.wav", 0.5f);
    d.addAudioTrack ("Drums", sound, 0.0, 16.0);
    d.addAudioTrack ("Bass", sound, 0.0, 16.0);
    d.addAudioTrack ("Keys", sound, 0.0, 16.0);
    d.editor->rebuildEngineAfterProjectChange();
    const auto folder = d.file ("out");
    ASSERT_TRUE (folder.createDirectory());

    d.answerBounce (3, "1:1:000", "1:3:000", 2, 0, 1, folder.getChildFile ("take").getFullPathName(), false, true);
    d.editor->getFeatures().media().performBounceExport();
    ASSERT_NE (d.script->lastNotice(), nullptr);
    EXPECT_EQ (d.script->lastNotice()->title, "Bounce complete");
    for (const auto* name : { "take_Drums.flac", "take_Bass.flac", "take_Keys.flac", "take.flac" })
    {
        const auto r = readBack (folder.getChildFile (name));
        EXPECT_EQ (r.format, "FLAC file") << name;
        EXPECT_EQ (r.left.size(), 44100u) << name;
    }

    // A folder, empty or not, in the place of one stem or of the mix: the bounce fails
    // naming it, and everything stays as it was (no stem before it, the folder whole).
    for (const auto* taken : { "mix_Bass.wav", "mix.wav" })
        for (const bool withContent : { false, true })
        {
            SCOPED_TRACE (juce::String (taken) + (withContent ? " (a folder with a file)" : " (an empty folder)"));
            const auto failing = d.file ("failing");
            (void) failing.deleteRecursively();
            const auto folderInTheWay = failing.getChildFile (taken);
            ASSERT_TRUE (folderInTheWay.createDirectory());
            if (withContent)
            {
                ASSERT_TRUE (folderInTheWay.getChildFile ("keep").replaceWithText ("x"));
            }
            ASSERT_TRUE (failing.getChildFile ("mix_Drums.wav").replaceWithText ("an older stem"));

            d.answerBounce (3, "1:1:000", "1:3:000", 0, 0, 0, failing.getChildFile ("mix.wav").getFullPathName(), false, true);
            d.editor->getFeatures().media().performBounceExport();
            EXPECT_EQ (d.script->lastNotice()->title, "Bounce failed");
            EXPECT_TRUE (d.script->lastNotice()->message.contains (folderInTheWay.getFullPathName() + " is a folder"))
                << d.script->lastNotice()->message;
            EXPECT_EQ (d.script->lastNotice()->icon, juce::MessageBoxIconType::WarningIcon);
            EXPECT_TRUE (folderInTheWay.isDirectory());
            EXPECT_EQ (folderInTheWay.getChildFile ("keep").existsAsFile(), withContent);
            EXPECT_EQ (failing.getChildFile ("mix_Drums.wav").loadFileAsString(), "an older stem");
            EXPECT_FALSE (failing.getChildFile ("mix_Keys.wav").exists());
            EXPECT_EQ (failing.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "nothing else was written";
        }
}

TEST (MainEditorMedia, ASilentBounceSaysSoInItsFinishMessage)
{
    MediaEditor d;
    auto& drums = d.addAudioTrack ("Drums", d.tone ("tone.wav", 0.5f), 0.0, 8.0);
    d.addAudioTrack ("Empty", d.level ("zero.wav", 0.0f), 0.0, 8.0);
    d.editor->rebuildEngineAfterProjectChange();
    const auto folder = d.file ("out");
    ASSERT_TRUE (folder.createDirectory());

    // Sound in the mix, one silent stem: the finish message names that stem as a warning.
    d.answerBounce (3, "1:1:000", "1:3:000", 0, 0, 0, folder.getChildFile ("song.wav").getFullPathName(), false, true);
    d.editor->getFeatures().media().performBounceExport();
    ASSERT_NE (d.script->lastNotice(), nullptr);
    EXPECT_EQ (d.script->lastNotice()->title, "Bounce complete");
    EXPECT_EQ (d.script->lastNotice()->icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (d.script->lastNotice()->message.startsWith ("Export finished successfully."));
    EXPECT_TRUE (d.script->lastNotice()->message.contains ("silent"));
    const auto warning = d.script->lastNotice()->message.fromFirstOccurrenceOf ("Warning", true, false);
    EXPECT_TRUE (warning.contains ("song_Empty.wav")) << warning;
    EXPECT_FALSE (warning.contains ("song.wav")) << warning;

    // The only sounding track muted: the mix itself is silence.
    drums.setMuted (true);
    d.editor->rebuildEngineAfterProjectChange();
    d.answerBounce (3, "1:1:000", "1:3:000", 0, 0, 0, folder.getChildFile ("quiet.wav").getFullPathName(), false, false);
    d.editor->getFeatures().media().performBounceExport();
    EXPECT_EQ (d.script->lastNotice()->icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (d.script->lastNotice()->message.contains ("quiet.wav"));
    EXPECT_TRUE (folder.getChildFile ("quiet.wav").existsAsFile()) << "the silent file is still written, as asked";

    // Sound: the plain success line.
    drums.setMuted (false);
    d.editor->rebuildEngineAfterProjectChange();
    d.answerBounce (3, "1:1:000", "1:3:000", 0, 0, 0, folder.getChildFile ("loud.wav").getFullPathName(), false, false);
    d.editor->getFeatures().media().performBounceExport();
    EXPECT_EQ (d.script->lastNotice()->message,
               "Export finished successfully. Written: \"" + folder.getChildFile ("loud.wav").getFullPathName() + "\".");
    EXPECT_EQ (d.script->lastNotice()->icon, juce::MessageBoxIconType::InfoIcon);
}

TEST (MainEditorMedia, ImportAudioPutsEachFileOnATrackAtThePlayheadAndRefusesHostileOnesByName)
{
    MediaEditor d;
    const auto wav = d.tone ("Kick.wav", 0.5f, 1.0);
    const auto ogg = d.file ("Pad.ogg");
    const auto oggBytes = makeOggVorbis (44100);
    ASSERT_TRUE (ogg.replaceWithData (oggBytes.getData(), oggBytes.getSize()));
    const auto mp3Bytes = makeSilentMp3 (40);
    const auto mp3 = d.file ("Hat.mp3");
    ASSERT_TRUE (mp3.replaceWithData (mp3Bytes.getData(), mp3Bytes.getSize()));
    const auto hostile = d.file ("Broken.wav");
    ASSERT_TRUE (hostile.replaceWithText ("RIFF\x10\0\0\0WAVEfmt not really"));
    const auto folder = d.file ("Folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    d.project().getTransportState().setPositionBeats (8.0);
    if (auto* transport = d.editor->getSession().getAudioEngine().getTransportController())
        transport->setPosition (8.0);
    const int tracksBefore = d.project().getNumTracks();
    d.script->notices.clear();

    // Several files: a track each, named after it, the clip at the playhead.
    EXPECT_EQ (d.editor->getFeatures().media().importAudioFilesAtPlayhead ({ wav, hostile, ogg, folder, mp3 }), 3);
    ASSERT_EQ (d.project().getNumTracks(), tracksBefore + 3);
    for (const auto* name : { "Kick", "Pad", "Hat" })
    {
        const auto* track = d.project().getTrackByName (name);
        ASSERT_NE (track, nullptr) << name;
        EXPECT_TRUE (track->isAudioTrack());
        ASSERT_EQ (track->getClips().size(), 1u) << name;
        EXPECT_DOUBLE_EQ (track->getClips()[0]->getRange().startBeat, 8.0) << name;
        EXPECT_GT (track->getClips()[0]->getRange().getLengthBeats(), 0.0) << name;
    }
    EXPECT_EQ (d.project().getTrackByName ("Broken"), nullptr) << "nothing of a refused file is made";

    // One message for the batch, naming each refused file.
    ASSERT_EQ (d.script->notices.size(), 1u);
    EXPECT_EQ (d.script->lastNotice()->title, "Import Audio");
    EXPECT_TRUE (d.script->lastNotice()->message.contains ("Broken.wav: ")) << d.script->lastNotice()->message;
    EXPECT_TRUE (d.script->lastNotice()->message.contains ("Folder.wav: ")) << d.script->lastNotice()->message;
    EXPECT_TRUE (d.script->lastNotice()->message.contains ("The other files were imported."));

    // One undo step takes the whole import back.
    ASSERT_TRUE (d.editor->getUndoManager().undo());
    EXPECT_EQ (d.project().getNumTracks(), tracksBefore);

    // One file with an audio track selected: onto that track.
    auto& target = *d.project().addTrack ("Target", model::TrackType::audio);
    d.editor->getSelectedTrackIds() = { target.getId() };
    d.script->notices.clear();
    EXPECT_EQ (d.editor->getFeatures().media().importAudioFilesAtPlayhead ({ wav }), 1);
    ASSERT_EQ (target.getClips().size(), 1u);
    EXPECT_EQ (target.getClips()[0]->getAudioData()->sourceFilePath, wav.getFullPathName());
    EXPECT_TRUE (d.script->notices.empty()) << "nothing refused, nothing to say";

    // Only refused files: nothing made, the message says so.
    const int before = d.project().getNumTracks();
    EXPECT_EQ (d.editor->getFeatures().media().importAudioFilesAtPlayhead ({ hostile }), 0);
    EXPECT_EQ (d.project().getNumTracks(), before);
    EXPECT_TRUE (d.script->lastNotice()->message.startsWith ("This file was not imported:"));
}

TEST (MainEditorMedia, LocateGivesEveryClipOfAMovedFileItsNewPlaceAsOneUndoStep)
{
    MediaEditor d;
    auto& e = *d.editor;
    const auto gone = d.file ("moved/Drums Loop.wav").getFullPathName();
    const auto alsoGone = d.file ("moved/Bass.wav").getFullPathName();
    const auto songFile = d.file ("Song.kdaw");
    {
        model::Project song ("Song");
        auto* track = song.addTrack ("Audio 1", model::TrackType::audio, -1);
        int n = 0;
        for (const auto& path : { gone, alsoGone, gone }) // two clips share the first file
        {
            model::TimeRange range;
            range.startBeat = 4.0 * n++;
            range.endBeat = range.startBeat + 4.0;
            model::Clip clip ("Clip " + juce::String (n), model::ClipType::audio, range);
            model::AudioClipData audio;
            audio.sourceFilePath = path;
            clip.setAudioData (audio);
            track->addClip (std::make_unique<model::Clip> (clip));
        }
        ASSERT_TRUE (song.save (songFile));
    }
    // The drums now live elsewhere, one second long (the clips span two); in the bass's place the user picks a text file.
    ASSERT_TRUE (d.file ("found").createDirectory());
    const auto found = d.tone ("found/Drums Loop.wav", 0.5f, 1.0);
    const auto notAudio = d.file ("found/notes.txt");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio at all"));

    d.script->answersByTitle["Missing audio files"] = { 0 }; // "Locate..."
    d.script->openAnswers = { found, notAudio };
    e.getFeatures().documents().performOpenFile (songFile, false);

    EXPECT_EQ (d.script->chooserTitles, juce::StringArray ({ "Locate Drums Loop.wav", "Locate Bass.wav" }));
    const auto& clips = d.project().getTrackByIndex (0)->getClips();
    ASSERT_EQ (clips.size(), 3u);
    for (const int i : { 0, 2 })
    {
        EXPECT_EQ (clips[(size_t) i]->getAudioData()->sourceFilePath, found.getFullPathName());
        EXPECT_FALSE (clips[(size_t) i]->getAudioData()->sourceFileMissing);
        EXPECT_DOUBLE_EQ (clips[(size_t) i]->getRange().getLengthBeats(), 4.0) << "the clip keeps its length";
    }
    EXPECT_EQ (clips[1]->getAudioData()->sourceFilePath, alsoGone);
    EXPECT_TRUE (clips[1]->getAudioData()->sourceFileMissing);
    ASSERT_NE (d.script->lastNotice(), nullptr);
    EXPECT_EQ (d.script->lastNotice()->title, "Locate audio file");
    EXPECT_TRUE (d.script->lastNotice()->message.startsWith ("\"notes.txt\" was not used: ")) << d.script->lastNotice()->message;
    EXPECT_TRUE (d.log.all().contains ("Locate: " + gone + " -> " + found.getFullPathName() + " (2 clip(s))")) << d.log.all();
    EXPECT_TRUE (d.log.all().contains ("shorter than the")) << d.log.all();

    // One undo step puts both clips back where they were, missing again; redo relinks them.
    EXPECT_EQ (e.getUndoManager().getUndoDescription(), "Locate audio file");
    ASSERT_TRUE (e.getUndoManager().undo());
    EXPECT_EQ (clips[0]->getAudioData()->sourceFilePath, gone);
    EXPECT_TRUE (clips[2]->getAudioData()->sourceFileMissing);
    ASSERT_TRUE (e.getUndoManager().redo());
    EXPECT_EQ (clips[2]->getAudioData()->sourceFilePath, found.getFullPathName());
}

TEST (MainEditorMedia, ACancelledBounceKeepsTheOldFileByteForByte)
{
    MediaEditor d;
    d.addAudioTrack ("Long", d.tone ("tone.wav", 0.5f, 2.0), 0.0, 4000.0);
    d.editor->rebuildEngineAfterProjectChange();
    const auto mix = d.file ("mix.wav");
    ASSERT_TRUE (mix.replaceWithText ("the old mix"));

    d.answerBounce (0, "", "", 0, 0, 0, mix.getFullPathName(), false, false);
    d.script->answersByTitle["Bounce"] = { 0 }; // "Replace" the typed name's file
    d.script->whileRunning = [] (juce::ThreadWithProgressWindow& runner)
    {
        if (auto* bounce = dynamic_cast<ui::detail::BounceRunner*> (&runner); bounce != nullptr && bounce->getLastProgress() > 0.01)
            runner.signalThreadShouldExit(); // the window's Cancel button
    };
    d.editor->getFeatures().media().performBounceExport();
    ASSERT_NE (d.script->lastNotice(), nullptr);
    EXPECT_EQ (d.script->lastNotice()->title, "Bounce failed");
    EXPECT_TRUE (d.script->lastNotice()->message.contains ("cancelled")) << d.script->lastNotice()->message;
    EXPECT_EQ (mix.loadFileAsString(), "the old mix");
    EXPECT_EQ (d.file ("").getNumberOfChildFiles (juce::File::findFiles, ".mix.*"), 0) << "no partial file stays";
}

// A name typed into the Bounce dialog wrote over the user's file of that name without a
// word, and a stems bounce over the stems of an earlier one. With stems on, a typed Output
// without its extension ("Song", Song.wav there) replaced the mix unasked, and "Take.aif"
// typed for AIFF asked (had it asked) about ".aif" files while it wrote ".aiff" ones; a link
// at a name was asked about by its own name while the file it points to was replaced. Every
// file the bounce writes is asked about, by the name it is written under, in one question;
// Cancel there brings the dialog back as it was and writes nothing; Replace writes exactly
// those files, and the notice names them.
TEST (MainEditorMedia, ABounceAsksAboutEveryFileItWritesInOneQuestion)
{
    MediaEditor d;
    d.addAudioTrack ("Drums", d.tone ("tone.wav", 0.5f), 0.0, 8.0);
    d.editor->rebuildEngineAfterProjectChange();
    const auto out = d.file ("out");
    ASSERT_TRUE (out.createDirectory());
    const auto elsewhere = d.file ("elsewhere.wav");

    const struct
    {
        const char* label;
        juce::String typed;
        int format;
        bool stems;
        std::vector<const char*> there;   // names in out/ that hold someone's work
        std::vector<const char*> written; // the files the bounce writes, in out/, in order
        bool mixIsALink = false;          // the mix's name is a link to elsewhere.wav
    } cases[] = {
        { "a typed name", "notes.wav", 0, false, { "notes.wav" }, { "notes.wav" } },
        { "stems over an earlier stems bounce", "mix.wav", 0, true, { "mix_Drums.wav" }, { "mix_Drums.wav", "mix.wav" } },
        { "stems, Output typed without its extension, the mix there", "Song", 0, true, { "Song.wav" }, { "Song_Drums.wav", "Song.wav" } },
        { "stems, Take.aif typed for AIFF, the .aiff files there", "Take.aif", 1, true, { "Take.aiff", "Take_Drums.aiff" },
          { "Take_Drums.aiff", "Take.aiff" } },
        { "a dot in the typed name, the mix there", "Mix 1.5", 0, false, { "Mix 1.5.wav" }, { "Mix 1.5.wav" } },
        { "the mix's name a link to a file elsewhere", "linked.wav", 0, false, {}, { "linked.wav" }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        (void) out.deleteRecursively();
        ASSERT_TRUE (out.createDirectory());
        std::map<juce::String, juce::String> theirs;
        for (const auto* name : c.there)
            ASSERT_TRUE (out.getChildFile (name).replaceWithText (theirs[name] = "someone's " + juce::String (name)));
        juce::Array<juce::File> asked; // the files the question must name: the files written that are there
        for (const auto* name : c.written)
            if (theirs.count (name) > 0)
                asked.add (out.getChildFile (name));
        if (c.mixIsALink)
        {
            ASSERT_TRUE (elsewhere.replaceWithText ("the linked mix"));
            ASSERT_TRUE (elsewhere.createSymbolicLink (out.getChildFile (c.written.back()), true));
            asked.add (elsewhere);
        }
        const auto others = [&] { return out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"); };
        const int before = others();

        // Cancel at the question: asked once, about the files written by their written names;
        // the dialog comes back with the typed Output; nothing changed.
        d.script->notices.clear();
        d.script->questions.clear();
        d.answerBounceOnce (c.format, out.getChildFile (c.typed).getFullPathName(), c.stems);
        d.script->answersByTitle["Bounce"] = { 1 }; // "Cancel"
        d.editor->getFeatures().media().performBounceExport();
        ASSERT_EQ (d.script->count ("Bounce"), 1);
        const auto question = d.script->questions.back().message;
        for (const auto& f : asked)
            EXPECT_TRUE (question.contains (f.getFileName())) << question;
        EXPECT_FALSE (question.contains (".aif\"")) << "no name that is not written";
        if (c.mixIsALink)
        {
            EXPECT_TRUE (question.startsWith ("A file named \"elsewhere.wav\" already exists in \"" + elsewhere.getParentDirectory().getFullPathName()))
                << question;
        }
        EXPECT_EQ (d.reshownOutputs, juce::StringArray (out.getChildFile (c.typed).getFullPathName())) << "back to the dialog, as it was";
        EXPECT_TRUE (d.script->notices.empty()) << "declining is a cancel, not a warning";
        for (const auto& [name, text] : theirs)
            EXPECT_EQ (out.getChildFile (name).loadFileAsString(), text) << name;
        EXPECT_EQ (others(), before) << "nothing else was written";
        if (c.mixIsALink)
        {
            EXPECT_EQ (elsewhere.loadFileAsString(), "the linked mix");
        }

        // Replace: exactly those files are written (a link's target in its place), and named.
        d.script->notices.clear();
        d.answerBounceOnce (c.format, out.getChildFile (c.typed).getFullPathName(), c.stems);
        d.script->answersByTitle["Bounce"] = { 0 }; // "Replace"
        d.editor->getFeatures().media().performBounceExport();
        ASSERT_NE (d.script->lastNotice(), nullptr);
        EXPECT_EQ (d.script->lastNotice()->title, "Bounce complete") << d.script->lastNotice()->message;
        EXPECT_TRUE (d.reshownOutputs.isEmpty());
        juce::Array<juce::File> written;
        for (const auto* name : c.written)
            written.add (c.mixIsALink && name == c.written.back() ? elsewhere : out.getChildFile (name));
        EXPECT_EQ (d.script->lastNotice()->message, "Export finished successfully. Written: " + UserFileWriter::describe (written) + ".");
        for (const auto& f : written)
            EXPECT_EQ (readBack (f).rate, 48000.0) << f.getFullPathName();
        if (c.mixIsALink)
        {
            EXPECT_TRUE (out.getChildFile (c.written.back()).isSymbolicLink()) << "the link stays a link";
        }
        juce::StringArray names;
        for (const auto* name : c.there)
            names.addIfNotAlreadyThere (name);
        for (const auto* name : c.written)
            names.addIfNotAlreadyThere (name);
        EXPECT_EQ (others(), names.size()) << "no file under another name";
        (void) elsewhere.deleteFile();
    }
}

namespace
{
    /** A disk of a given size holding the files of one folder (temporary ones too): its free
        room as the export asks for it, and the most it has held. */
    struct SmallDisk
    {
        static inline juce::File folder;
        static inline std::atomic<juce::int64> capacity { 0 }, mostHeld { 0 };

        static juce::int64 held()
        {
            juce::int64 bytes = 0;
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
                bytes += f.getSize();
            auto most = mostHeld.load();
            while (bytes > most && ! mostHeld.compare_exchange_weak (most, bytes)) {}
            return bytes;
        }
        static juce::int64 freeBytes (const juce::File&) { return juce::jmax ((juce::int64) 0, capacity.load() - held()); }
    };
} // namespace

// Stems and mix on a disk with room for the stems only: the stems were written, then the
// mix was refused with "Nothing was written.". The room for everything the bounce holds on
// the disk at its fullest (each stem with its normalising copy, then the mix beside the
// stems) is checked before its first file: refused, it names what it needs and what is
// free, and writes nothing. With that room every file is written, the disk never holds more
// than was asked for, and the notice names the files.
TEST (MainEditorMedia, AStemsBounceChecksTheRoomForAllItWritesBeforeItsFirstFile)
{
    MediaEditor d;
    for (const auto* name : { "Drums", "Bass", "Keys", "Vox" })
        d.addAudioTrack (name, d.tone (juce::String (name) + ".wav", 0.5f), 0.0, 8.0);
    d.editor->rebuildEngineAfterProjectChange();
    SmallDisk::folder = d.file ("small disk");
    ASSERT_TRUE (SmallDisk::folder.createDirectory());
    UserFileWriter::setFreeSpaceQuery (&SmallDisk::freeBytes);
    const juce::ScopeGuard realVolume { [] { UserFileWriter::setFreeSpaceQuery (nullptr); } };
    const auto mix = SmallDisk::folder.getChildFile ("mix.wav");

    // Bars 1 to 2 at 48 kHz, 24 bits.
    const auto frames = d.editor->getAudioEngine().getBounceLengthSamples (model::TimeRange { 0.0, 0, 4.0, 0 }, 48000.0);
    const auto oneFile = CheckedAudioFileWriter::estimatedBytes (frames, 2, 24);
    ASSERT_GT (frames, 0);

    // Room for the four stems and half a mix.
    SmallDisk::capacity = 4 * oneFile + oneFile / 2;
    d.answerBounce (3, "1:1:000", "2:1:000", 0, 1, 1, mix.getFullPathName(), false, true);
    d.editor->getFeatures().media().performBounceExport();
    ASSERT_NE (d.script->lastNotice(), nullptr);
    EXPECT_EQ (d.script->lastNotice()->title, "Bounce failed");
    const auto needed = AudioEngine::exportPeakBytes (frames, 24, false, 4, true);
    EXPECT_EQ (needed, 5 * oneFile);
    EXPECT_EQ (d.script->lastNotice()->message,
               "Export failed: Not enough free disk space to write mix_Drums.wav, mix_Bass.wav, mix_Keys.wav, mix_Vox.wav, mix.wav in \""
                   + SmallDisk::folder.getFullPathName() + "\": it needs about " + UserFileWriter::megabytes (needed) + " and the disk has "
                   + UserFileWriter::megabytes (SmallDisk::capacity) + " free. Nothing was written.");
    EXPECT_EQ (SmallDisk::folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 0) << "not one stem";

    // Room for what it asks: everything is written, and never more held than that.
    for (const bool normalise : { false, true })
    {
        SCOPED_TRACE (normalise ? "normalised" : "as it is");
        (void) SmallDisk::folder.deleteRecursively();
        ASSERT_TRUE (SmallDisk::folder.createDirectory());
        SmallDisk::capacity = AudioEngine::exportPeakBytes (frames, 24, normalise, 4, true);
        SmallDisk::mostHeld = 0;
        d.script->whileRunning = [] (juce::ThreadWithProgressWindow&) { (void) SmallDisk::held(); };
        d.answerBounce (3, "1:1:000", "2:1:000", 0, 1, 1, mix.getFullPathName(), normalise, true);
        d.editor->getFeatures().media().performBounceExport();
        d.script->whileRunning = nullptr;
        ASSERT_NE (d.script->lastNotice(), nullptr);
        EXPECT_EQ (d.script->lastNotice()->title, "Bounce complete") << d.script->lastNotice()->message;
        EXPECT_TRUE (d.script->lastNotice()->message.contains ("mix_Vox.wav, mix.wav in")) << d.script->lastNotice()->message;
        EXPECT_EQ (SmallDisk::folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 5);
        EXPECT_GT (SmallDisk::mostHeld.load(), 4 * oneFile) << "the disk was watched while the bounce wrote";
        EXPECT_LE (SmallDisk::mostHeld.load(), SmallDisk::capacity.load()) << "held no more than it asked for";
    }
}

// A disk with exactly the room the stems and the mix take was refused: the estimate was 0.6 %
// over what is written. With that room (and, normalised, that of the staging copies beside
// the stems at their fullest) every file is written.
TEST (MainEditorMedia, ADiskThatHoldsTheStemsAndTheMixExactlyTakesThem)
{
    MediaEditor d;
    for (const auto* name : { "Drums", "Bass", "Keys", "Vox" })
        d.addAudioTrack (name, d.tone (juce::String (name) + ".wav", 0.5f), 0.0, 8.0);
    d.editor->rebuildEngineAfterProjectChange();
    SmallDisk::folder = d.file ("small disk");
    UserFileWriter::setFreeSpaceQuery (&SmallDisk::freeBytes);
    const juce::ScopeGuard realVolume { [] { UserFileWriter::setFreeSpaceQuery (nullptr); } };
    const auto mix = SmallDisk::folder.getChildFile ("mix.wav");
    const auto bounce = [&] (juce::int64 capacity, bool normalise)
    {
        (void) SmallDisk::folder.deleteRecursively();
        EXPECT_TRUE (SmallDisk::folder.createDirectory());
        SmallDisk::capacity = capacity;
        d.answerBounce (3, "1:1:000", "2:1:000", 0, 1, 1, mix.getFullPathName(), normalise, true);
        d.editor->getFeatures().media().performBounceExport();
        return d.script->lastNotice() != nullptr ? d.script->lastNotice()->title + ": " + d.script->lastNotice()->message : juce::String();
    };

    // What a bounce on a large disk writes, to the byte.
    ASSERT_TRUE (bounce (std::numeric_limits<juce::int64>::max() / 4, false).startsWith ("Bounce complete"));
    juce::int64 written = 0;
    for (const auto& f : SmallDisk::folder.findChildFiles (juce::File::findFiles, false, "*"))
        written += f.getSize();
    ASSERT_EQ (SmallDisk::folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 5);
    const auto stem = SmallDisk::folder.getChildFile ("mix_Drums.wav").getSize();

    // A normalised stem is rendered into a 32-bit float copy first: one of them, to the byte.
    const auto frames = d.editor->getAudioEngine().getBounceLengthSamples (model::TimeRange { 0.0, 0, 4.0, 0 }, 48000.0);
    const auto stagingFile = d.file ("staging.wav");
    {
        CheckedAudioFileWriter staging;
        ASSERT_TRUE (staging.open (stagingFile, "WAV", 48000.0, 2, 32).wasOk());
        std::vector<float> silence ((size_t) frames, 0.0f);
        const float* channels[] = { silence.data(), silence.data() };
        ASSERT_TRUE (staging.write (channels, (int) frames));
        ASSERT_TRUE (staging.commit().wasOk());
    }
    const auto staged = stagingFile.getSize();

    const struct
    {
        bool normalise;
        juce::int64 room;
    } cases[] = { { false, written }, { true, 4 * (stem + staged) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.normalise ? "normalised" : "as it is");
        const auto notice = bounce (c.room, c.normalise);
        EXPECT_TRUE (notice.startsWith ("Bounce complete")) << notice;
        EXPECT_EQ (SmallDisk::folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 5);
        // One byte less is refused before the first file.
        const auto refused = bounce (c.room - 1, c.normalise);
        EXPECT_TRUE (refused.startsWith ("Bounce failed: Export failed: Not enough free disk space")) << refused;
        EXPECT_EQ (SmallDisk::folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
    }
}

TEST (MainEditorMedia, BounceRefusalsShowTheirTextAndWriteNothing)
{
    MediaEditor d;
    d.addAudioTrack ("Drums", d.tone ("tone.wav", 0.5f), 0.0, 8.0);
    d.editor->rebuildEngineAfterProjectChange();
    const auto blocker = d.file ("regular.txt");
    ASSERT_TRUE (blocker.replaceWithText ("keep me"));
    const auto target = d.file ("refused.wav").getFullPathName();
    const juce::String badCustom ("The custom range is not valid: Start and End are positions (bar:beat:ticks, as 1:1:000), "
                                  "and Start comes before End. Nothing was written.");

    // A cancel, in the dialog or in the chooser, is the user's answer: nothing is shown.
    const struct
    {
        const char* label;
        int range, button;
        const char *start, *end;
        juce::String output;
        const char* title;   // of the one notice; none when empty
        juce::String message; // checked when not empty
    } cases[] = {
        { "the dialog's Cancel", 0, 0, "1:1:000", "32:1:000", target, "", {} },
        { "custom start equals end", 3, 1, "5:1:000", "5:1:000", target, "Bounce", badCustom },
        { "custom end not a position", 3, 1, "1:1:000", "abc", target, "Bounce", badCustom },
        { "custom start empty", 3, 1, "", "32:1:000", target, "Bounce", badCustom },
        { "custom end too large", 3, 1, "1:1:000", "99999999999:1", target, "Bounce", badCustom },
        { "loop start equals loop end", 2, 1, "", "", target, "Bounce",
          "The loop's start is not before its end: set the left and right markers first. Nothing was written." },
        { "no output and the chooser cancelled", 0, 1, "", "", "", "", {} },
        { "an output folder under a regular file", 0, 1, "", "", blocker.getChildFile ("mix.wav").getFullPathName(), "Bounce failed", {} },
    };
    d.project().getTransportState().setLoopStartBeat (8.0);
    d.project().getTransportState().setLoopEndBeat (8.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        d.answerBounce (c.range, c.start, c.end, 0, 0, 0, c.output, false, false, c.button);
        d.script->notices.clear();
        d.editor->getFeatures().media().performBounceExport();
        if (juce::String (c.title).isEmpty())
        {
            EXPECT_TRUE (d.script->notices.empty());
        }
        else
        {
            ASSERT_EQ (d.script->notices.size(), 1u);
            EXPECT_EQ (d.script->lastNotice()->title, c.title);
            EXPECT_EQ (d.script->lastNotice()->icon, juce::MessageBoxIconType::WarningIcon);
            if (c.message.isNotEmpty())
            {
                EXPECT_EQ (d.script->lastNotice()->message, c.message);
            }
        }
        EXPECT_FALSE (d.file ("refused.wav").exists());
    }
    EXPECT_EQ (blocker.loadFileAsString(), "keep me");
    // The chooser the empty Output opened: on the Desktop, for the format's files.
    EXPECT_EQ (d.script->chooserTitles, juce::StringArray ({ "Bounce output file" }));
    EXPECT_EQ (d.script->chooserPatterns, juce::StringArray ({ "*.wav" }));
    EXPECT_EQ (d.script->chooserStarts.getFirst(), juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
}

// "Entire Project" showed the end 32:1:000 whatever the project held, and rendered 128 beats.
TEST (MainEditorMedia, TheBounceDialogShowsTheSpanItRenders)
{
    MediaEditor d;
    d.addAudioTrack ("Drums", d.tone ("tone.wav", 0.5f, 8.0), 0.0, 10.5);
    d.project().getTransportState().setLoopStartBeat (4.0);
    d.project().getTransportState().setLoopEndBeat (12.0);
    d.editor->rebuildEngineAfterProjectChange();
    const double length = d.project().getProjectLengthInBeats();
    ASSERT_GT (length, 0.0);
    const auto wholeEnd = ui::detail::formatBarsBeatsTicks (length, d.project().getTempoMap());

    const struct
    {
        const char* label;
        int range;
        juce::String start, end;
        double renderedBeats;
        bool editable;
    } cases[] = {
        { "the entire project: to its end", 0, "1:1:000", wholeEnd, length, false },
        { "the loop", 2, "2:1:000", "4:1:000", 8.0, false },
        { "custom takes what is typed", 3, "1:2:000", "2:1:000", 3.0, true },
    };
    // The dialog opens on the range chosen last, and shows that range's span at once.
    juce::String openEnd = wholeEnd;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto output = d.file ("span_" + juce::String (c.range) + ".wav");
        juce::String shownStart, shownEnd;
        bool editable = false;
        d.script->onAlert = [&] (juce::AlertWindow& w)
        {
            EXPECT_EQ (w.getTextEditorContents ("end"), openEnd) << "the dialog opens on the span of the range chosen last";
            w.getComboBoxComponent ("range")->setSelectedItemIndex (c.range, juce::sendNotificationSync);
            if (c.editable)
            {
                w.getTextEditor ("start")->setText (c.start);
                w.getTextEditor ("end")->setText (c.end);
            }
            shownStart = w.getTextEditorContents ("start");
            shownEnd = w.getTextEditorContents ("end");
            editable = ! w.getTextEditor ("end")->isReadOnly();
            w.getComboBoxComponent ("sampleRate")->setSelectedItemIndex (1); // 48000
            w.getTextEditor ("output")->setText (output.getFullPathName());
            dynamic_cast<juce::ToggleButton*> (w.findChildWithID ("normalize"))->setToggleState (false, juce::dontSendNotification);
            return 1;
        };
        d.editor->getFeatures().media().performBounceExport();
        EXPECT_EQ (shownStart, c.start);
        EXPECT_EQ (shownEnd, c.end);
        EXPECT_EQ (editable, c.editable);
        const auto r = readBack (output);
        const auto& tempo = d.project().getTempoMap();
        const auto shownBeats = ui::detail::parseBarsBeatsTicks (shownEnd, tempo) - ui::detail::parseBarsBeatsTicks (shownStart, tempo);
        EXPECT_NEAR (shownBeats, c.renderedBeats, 0.001);
        EXPECT_NEAR ((double) r.left.size(), shownBeats * 0.5 * 48000.0, 48.0) << "what is shown is what is rendered";
        openEnd = c.end;
    }
}

// Bars are the project's meter's, with its changes, in every bar:beat text and ruler: the
// bounce dialog shows and reads them as the transport does, and the piano roll numbers them.
TEST (MainEditorMedia, BarsFollowTheMeterInTheBounceDialogAndThePianoRollRuler)
{
    struct Ruler
    {
        double clipStart;
        std::vector<std::pair<double, int>> bars; // clip beat of each bar start in clip beats 0 to 8, its number
    };
    const struct
    {
        const char* label;
        std::vector<model::TempoEvent> changes;
        juce::String loopStart, loopEnd;     // beats 4 and 8 as the dialog shows them
        juce::String customStart, customEnd; // typed
        double customSeconds;                // what the typed span lasts at 120 BPM
        Ruler ruler;
    } cases[] = {
        { "3/4", { { 0.0, 120.0, 3, 4 } }, "2:2:000", "3:3:000", "3:1:000", "5:1:000", 3.0, { 3.0, { { 0.0, 1 }, { 3.0, 2 }, { 6.0, 3 } } } },
        { "7/8", { { 0.0, 120.0, 7, 8 } }, "1:5:000", "2:2:000", "2:1:000", "3:1:000", 3.5, { 0.0, { { 0.0, 1 }, { 7.0, 2 } } } },
        { "4/4, then 3/4 from beat 8", { { 0.0, 120.0, 4, 4 }, { 8.0, 120.0, 3, 4 } }, "2:1:000", "3:1:000", "3:1:000", "5:1:000", 3.0,
          { 4.0, { { 0.0, 1 }, { 4.0, 2 }, { 7.0, 3 } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        MediaEditor d;
        d.addAudioTrack ("Drums", d.tone ("tone.wav", 0.5f, 8.0), 0.0, 16.0);
        auto& tempo = d.project().getTempoMap();
        tempo.setTimeSignature (c.changes.front().numerator, c.changes.front().denominator);
        for (size_t i = 1; i < c.changes.size(); ++i)
            tempo.addTempoChange (c.changes[i]);
        d.project().getTransportState().setLoopStartBeat (4.0);
        d.project().getTransportState().setLoopEndBeat (8.0);
        d.editor->rebuildEngineAfterProjectChange();
        EXPECT_EQ (tempo.formatPosition (4.0), c.loopStart) << "the transport's text";

        // Left -> Right Markers shows the loop; Custom renders what is typed.
        for (const int range : { 2, 3 })
        {
            const auto output = d.file ("bars_" + juce::String (range) + ".wav");
            juce::String shownStart, shownEnd;
            d.script->onAlert = [&] (juce::AlertWindow& w)
            {
                w.getComboBoxComponent ("range")->setSelectedItemIndex (range, juce::sendNotificationSync);
                if (range == 3)
                {
                    w.getTextEditor ("start")->setText (c.customStart);
                    w.getTextEditor ("end")->setText (c.customEnd);
                }
                shownStart = w.getTextEditorContents ("start");
                shownEnd = w.getTextEditorContents ("end");
                w.getComboBoxComponent ("sampleRate")->setSelectedItemIndex (1); // 48000
                w.getTextEditor ("output")->setText (output.getFullPathName());
                dynamic_cast<juce::ToggleButton*> (w.findChildWithID ("normalize"))->setToggleState (false, juce::dontSendNotification);
                return 1;
            };
            d.editor->getFeatures().media().performBounceExport();
            const auto seconds = (double) readBack (output).left.size() / 48000.0;
            if (range == 2)
            {
                EXPECT_EQ (shownStart, c.loopStart);
                EXPECT_EQ (shownEnd, c.loopEnd);
                EXPECT_NEAR (seconds, 2.0, 0.001) << "the loop's four beats";
            }
            else
            {
                EXPECT_NEAR (seconds, c.customSeconds, 0.001) << c.customStart << " to " << c.customEnd;
            }
        }

        // The piano roll's ruler over clip beats 0 to 8: bars where the song has them, numbered from the clip's.
        std::vector<std::pair<double, int>> bars;
        int beatsBetween = 0;
        for (const auto& mark : ui::pianoRollRulerMarks (tempo, c.ruler.clipStart, 0.0, 8.0))
        {
            if (mark.barStart)
                bars.push_back ({ mark.beat, (int) mark.number });
            else
                ++beatsBetween;
        }
        EXPECT_EQ (bars, c.ruler.bars);
        EXPECT_EQ (beatsBetween, 9 - (int) bars.size()) << "a mark at every beat";
    }
}

//==============================================================================
TEST (MainEditorMedia, RendersToANewTrackAtTheEngineRatesAndFailAtOthers)
{
    const struct
    {
        double rate;
        bool ok;
    } cases[] = { { 44100.0, true }, { 48000.0, true }, { 88200.0, true }, { 96000.0, true }, { 22050.0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        FakeAudioIODevice device (c.rate, 512);
        MediaEditor d;
        auto& source = d.addAudioTrack ("Drums", d.tone ("tone.wav", 0.5f, 2.0), 2.0, 6.0);
        source.setColor (juce::Colours::orange);
        auto* bus = d.project().addBus ("Verb", model::BusType::auxSend);
        source.getRouting().setOutputBusId (bus->getId());
        d.project().addTrack ("Below", model::TrackType::midi);
        d.editor->rebuildEngineAfterProjectChange();
        device.startWith (d.editor->getAudioEngine());

        d.editor->getFeatures().media().renderMidiTrackToNewAudioTrack (source);
        EXPECT_TRUE (d.editor->getFeatures().media().isMidiRenderInProgress());
        ASSERT_NE (d.editor->getFeatures().media().getMidiRenderOverlay(), nullptr);
        EXPECT_TRUE (d.editor->getFeatures().media().getMidiRenderOverlay()->isVisible());
        EXPECT_EQ (d.editor->getFeatures().media().getMidiRenderOverlay()->getStatusLine(), "Drums");
        // A second request while the job runs does nothing.
        d.editor->getFeatures().media().renderMidiTrackToNewAudioTrack (source);
        ASSERT_TRUE (d.waitForJob());
        EXPECT_FALSE (d.editor->getFeatures().media().getMidiRenderOverlay()->isVisible());
        EXPECT_EQ (d.editor->getFeatures().media().getMidiRenderOverlay()->getParentComponent(), nullptr);

        if (! c.ok)
        {
            ASSERT_NE (d.script->lastNotice(), nullptr);
            EXPECT_EQ (d.script->lastNotice()->message, "Could not bounce this track to audio.");
            EXPECT_EQ (d.project().getNumTracks(), 2);
            d.editor->getAudioEngine().audioDeviceStopped();
            continue;
        }
        EXPECT_EQ (d.script->notices.size(), 0u);
        ASSERT_EQ (d.project().getNumTracks(), 3);
        const auto* made = d.project().getTrackByIndex (1);
        EXPECT_EQ (made->getName(), "Drums Audio");
        EXPECT_EQ (made->getType(), model::TrackType::audio);
        EXPECT_EQ (made->getColor(), juce::Colours::orange);
        EXPECT_EQ (made->getRouting().getOutputBusId(), bus->getId());
        ASSERT_EQ (made->getClips().size(), 1u);
        const auto& clip = *made->getClips()[0];
        EXPECT_EQ (clip.getName(), "Drums Audio");
        EXPECT_EQ (clip.getRange(), (model::TimeRange { 2.0, 0, 6.0, 0 }));
        const auto rendered = juce::File (clip.getAudioData()->sourceFilePath);
        EXPECT_EQ (rendered.getParentDirectory(), ui::detail::renderFolder());
        EXPECT_TRUE (rendered.getFileName().startsWith ("midi_bounce_"));
        const auto r = readBack (rendered);
        EXPECT_EQ (r.rate, c.rate);
        EXPECT_NEAR ((double) r.left.size(), 2.0 * c.rate, 1.0);
        // The render's cache entry, made from its blocks, is the file's audio sample for sample.
        const auto* cached = d.editor->getSession().getFileManager().getCachedBuffer (rendered.getFullPathName());
        ASSERT_NE (cached, nullptr);
        ASSERT_EQ ((size_t) cached->getNumSamples(), r.left.size());
        for (size_t i = 0; i < r.left.size(); ++i)
            if (cached->getSample (0, (int) i) != r.left[i])
            {
                ADD_FAILURE() << "sample " << i << " differs from the file";
                break;
            }

        // One undo step takes the track and its clip away together.
        EXPECT_EQ (d.editor->getUndoManager().getUndoDescription(), "Render to new track");
        ASSERT_TRUE (d.editor->getUndoManager().undo());
        EXPECT_EQ (d.project().getNumTracks(), 2);
        EXPECT_EQ (d.project().getTrackByIndex (1)->getName(), "Below");
        (void) rendered.deleteFile();
        d.editor->getAudioEngine().audioDeviceStopped();
    }
}

// An echo that rings past the clip's end is part of the render: the file and the new clip run
// on until it has died away, and one undo takes the new track away again.
TEST (MainEditorMedia, ARenderToANewTrackKeepsTheTailThatRingsPastItsEnd)
{
    FakeAudioIODevice device (48000.0, 512);
    MediaEditor d;
    auto& track = d.addAudioTrack ("Echo", d.tone ("tone.wav", 0.5f, 2.0), 0.0, 2.0); // one second of tone
    juce::PluginDescription delay;
    ASSERT_TRUE (plugins::InternalStockPlugins::fillDescriptionFor (plugins::InternalStockPlugins::delayId, delay));
    auto state = std::make_unique<model::PluginState>();
    state->setPluginInfo (plugins::PluginManager::makeStablePluginStateId (delay), delay.name, delay.pluginFormatName);
    track.addPlugin (std::move (state));
    d.editor->rebuildEngineAfterProjectChange();
    device.startWith (d.editor->getAudioEngine());
    const int undoSteps = d.editor->getUndoManager().getUndoDescriptions().size();

    d.editor->getFeatures().media().renderMidiClipToNewAudioTrack (track, *track.getClips()[0]);
    ASSERT_TRUE (d.waitForJob());
    EXPECT_EQ (d.script->notices.size(), 0u);
    ASSERT_EQ (d.project().getNumTracks(), 2);
    const auto& clip = *d.project().getTrackByIndex (1)->getClips()[0];
    const auto r = readBack (juce::File (clip.getAudioData()->sourceFilePath));

    const size_t clipEnd = 48000; // beat 2 at 120 BPM
    ASSERT_GT (r.left.size(), clipEnd + 4800) << "the echo after the clip's end was cut";
    float tailPeak = 0.0f;
    for (size_t i = clipEnd; i < r.left.size(); ++i)
        tailPeak = std::max (tailPeak, std::abs (r.left[i]));
    EXPECT_GT (tailPeak, 0.01f);
    EXPECT_LE (r.left.size(), clipEnd + 11 * 48000u);
    EXPECT_DOUBLE_EQ (clip.getRange().startBeat, 0.0);
    EXPECT_NEAR (clip.getRange().endBeat, (double) r.left.size() / 24000.0, 1.0e-6) << "the clip plays the whole file";

    EXPECT_EQ (d.editor->getUndoManager().getUndoDescriptions().size(), undoSteps + 1);
    ASSERT_TRUE (d.editor->getUndoManager().undo());
    EXPECT_EQ (d.project().getNumTracks(), 1);
    d.editor->getAudioEngine().audioDeviceStopped();
}

// The new track of a render played 3 dB under its source (0.708x: the render had been through
// the source's pan and the new track panned it again at its centre), and it went through the
// buses and the master a second time. Bounced alone, each now plays as the other does.
TEST (MainEditorMedia, ATrackRenderedToANewTrackPlaysAsLoudAsItsSource)
{
    FakeAudioIODevice device (48000.0, 512);
    MediaEditor d;
    auto& source = d.addAudioTrack ("Gtr", d.tone ("tone.wav", 0.5f, 4.0), 0.0, 8.0);
    source.setVolumeDb (-4.0f);
    source.setPan (-0.4f);
    auto* group = d.project().addBus ("Group", model::BusType::submix);
    group->setVolumeDb (-2.0f);
    source.getRouting().setOutputBusId (group->getId());
    auto* verb = d.project().addBus ("Verb", model::BusType::auxSend);
    verb->setVolumeDb (-6.0f);
    model::SendConfig send;
    send.destinationBusId = verb->getId();
    send.setGainDb (-3.0f);
    source.getRouting().addSend (send);
    d.project().getMasterBus()->setVolumeDb (-3.0f);
    d.editor->rebuildEngineAfterProjectChange();
    device.startWith (d.editor->getAudioEngine());

    d.editor->getFeatures().media().renderMidiTrackToNewAudioTrack (source);
    ASSERT_TRUE (d.waitForJob());
    ASSERT_EQ (d.project().getNumTracks(), 2);
    auto& made = *d.project().getTrackByIndex (1);
    EXPECT_EQ (made.getRouting().getOutputBusId(), group->getId());

    // The mix with one of the two muted, as both channels' RMS and the samples of the left.
    struct Heard
    {
        double rms[2] {};
        std::vector<float> left;
    };
    const auto bounceAlone = [&] (model::Track& heard, model::Track& silent, const juce::String& name)
    {
        heard.setMuted (false);
        silent.setMuted (true);
        Heard h;
        const auto file = d.file (name);
        EXPECT_TRUE (d.editor->getAudioEngine().bounceToFile (file, model::TimeRange { 0.0, 0, 8.0, 0 }, 48000.0, 24, "WAV"));
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return h;
        juce::AudioBuffer<float> buffer (2, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        for (int c = 0; c < 2; ++c)
            h.rms[c] = buffer.getRMSLevel (c, 0, buffer.getNumSamples());
        h.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        return h;
    };
    const auto original = bounceAlone (source, made, "source.wav");
    const auto rendered = bounceAlone (made, source, "made.wav");

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c == 0 ? "left" : "right");
        ASSERT_GT (original.rms[c], 0.01);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (rendered.rms[c] / original.rms[c]), 0.0, 0.1);
    }
    ASSERT_EQ (rendered.left.size(), original.left.size());
    double both = 0.0, a2 = 0.0, b2 = 0.0;
    for (size_t i = 0; i < original.left.size(); ++i)
    {
        both += (double) original.left[i] * rendered.left[i];
        a2 += (double) original.left[i] * original.left[i];
        b2 += (double) rendered.left[i] * rendered.left[i];
    }
    EXPECT_GT (both / std::sqrt (a2 * b2), 0.9999) << "the same sound";
    d.editor->getAudioEngine().audioDeviceStopped();
}

TEST (MainEditorMedia, AClipRenderHearsItsClipAloneAndLeavesTheMuteFlags)
{
    FakeAudioIODevice device (48000.0, 512);
    MediaEditor d;
    auto& track = d.addAudioTrack ("Drums", d.tone ("tone.wav", 0.5f, 2.0), 0.0, 4.0);
    auto& second = d.addClipTo (track, "", d.level ("dc.wav", 0.25f, 2.0), 4.0, 8.0);
    auto& muted = d.addClipTo (track, "muted", d.level ("dc2.wav", 0.5f, 2.0), 4.0, 8.0);
    muted.setMuted (true);
    d.editor->rebuildEngineAfterProjectChange();
    device.startWith (d.editor->getAudioEngine());

    d.editor->getFeatures().media().renderMidiClipToNewAudioTrack (track, second);
    EXPECT_EQ (d.editor->getFeatures().media().getMidiRenderOverlay()->getStatusLine(), "Clip Audio");
    // The overlay takes the clicks meant for the panels beneath.
    d.editor->setVisible (true);
    const auto centre = d.editor->getLocalBounds().getCentre();
    EXPECT_EQ (d.editor->getComponentAt (centre), d.editor->getFeatures().media().getMidiRenderOverlay());
    EXPECT_FALSE (track.getClips()[0]->isMuted()) << "the other clips are never muted in the project";
    ASSERT_TRUE (d.waitForJob());

    ASSERT_EQ (d.project().getNumTracks(), 2);
    const auto* made = d.project().getTrackByIndex (1);
    EXPECT_EQ (made->getName(), "Drums - Clip");
    ASSERT_EQ (made->getClips().size(), 1u);
    EXPECT_EQ (made->getClips()[0]->getName(), "Clip Audio");
    EXPECT_EQ (made->getClips()[0]->getRange(), (model::TimeRange { 4.0, 0, 8.0, 0 }));
    // The render is the level clip alone: a constant 0.25 through the centre pan.
    const auto r = readBack (juce::File (made->getClips()[0]->getAudioData()->sourceFilePath));
    ASSERT_EQ (r.left.size(), 96000u);
    for (size_t i : { (size_t) 100, (size_t) 48000, (size_t) 95000 })
        EXPECT_NEAR (r.left[i], 0.25f * 0.70711f, 1.0e-4f) << i;
    EXPECT_FALSE (track.getClips()[0]->isMuted());
    EXPECT_FALSE (second.isMuted());
    EXPECT_TRUE (muted.isMuted());
    d.editor->getAudioEngine().audioDeviceStopped();
}

TEST (MainEditorMedia, RenderRequestsThatEndWithoutAJob)
{
    FakeAudioIODevice device (48000.0, 512);
    MediaEditor d;
    auto& empty = *d.project().addTrack ("Empty", model::TrackType::midi);
    auto& zero = *d.project().addTrack ("Zero", model::TrackType::midi);
    zero.addClip (std::make_unique<model::Clip> ("z", model::ClipType::midi, model::TimeRange { 4.0, 0, 4.0, 0 }));
    auto& folder = *d.project().addTrack ("Folder", model::TrackType::folder);
    auto& drums = d.addAudioTrack ("Drums", d.tone ("tone.wav", 0.5f, 2.0), 0.0, 4.0);
    d.editor->rebuildEngineAfterProjectChange();

    // No device running: the warnings, nothing else.
    d.editor->getFeatures().media().renderMidiTrackToNewAudioTrack (drums);
    EXPECT_EQ (d.script->lastNotice()->message, "Start audio playback (enable the audio device) before rendering.");
    d.editor->getFeatures().media().exportTrackStemToFile (drums);
    EXPECT_EQ (d.script->lastNotice()->message, "Start audio playback (enable the audio device) before exporting.");
    d.editor->getFeatures().media().exportClipStemToFile (drums, *drums.getClips()[0]);
    EXPECT_EQ (d.script->lastNotice()->title, "Export Clip to File");
    EXPECT_TRUE (d.script->chooserTitles.isEmpty());
    EXPECT_EQ (d.editor->getFeatures().media().getMidiRenderOverlay(), nullptr);
    EXPECT_FALSE (d.editor->getFeatures().media().isMidiRenderInProgress());

    device.startWith (d.editor->getAudioEngine());
    d.script->notices.clear();
    d.editor->getFeatures().media().renderMidiTrackToNewAudioTrack (empty);
    d.editor->getFeatures().media().renderMidiTrackToNewAudioTrack (zero);
    d.editor->getFeatures().media().exportTrackStemToFile (empty);
    d.editor->getFeatures().media().renderMidiClipToNewAudioTrack (zero, *zero.getClips()[0]);
    d.editor->getFeatures().media().exportClipStemToFile (zero, *zero.getClips()[0]);
    d.editor->getFeatures().media().renderMidiTrackToNewAudioTrack (folder); // folders: nothing at all
    d.editor->getFeatures().media().exportTrackStemToFile (folder);
    d.editor->getFeatures().media().renderMidiClipToNewAudioTrack (empty, *drums.getClips()[0]); // a clip of another track
    const juce::StringArray expected { "This track has no clips to render.", "This track has no clips to render.",
                                       "This track has no clips to export.", "This clip has no length to render.",
                                       "This clip has no length to export." };
    ASSERT_EQ (d.script->notices.size(), (size_t) expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (d.script->notices[(size_t) i].message, expected[i]);
    EXPECT_FALSE (d.editor->getFeatures().media().isMidiRenderInProgress());
    EXPECT_EQ (d.project().getNumTracks(), 4);
    d.editor->getAudioEngine().audioDeviceStopped();
}

TEST (MainEditorMedia, ExportsWriteTheChosenFormatAndChangeNothingInTheProject)
{
    FakeAudioIODevice device (48000.0, 512);
    MediaEditor d;
    auto& track = d.addAudioTrack ("Lead: Vox/2", d.tone ("tone.wav", 0.5f, 2.0), 0.0, 4.0);
    auto& other = d.addClipTo (track, "", d.level ("dc.wav", 0.25f, 2.0), 4.0, 8.0);
    d.editor->rebuildEngineAfterProjectChange();
    device.startWith (d.editor->getAudioEngine());
    const bool couldUndo = d.editor->getUndoManager().canUndo();
    d.script->deferAsyncChoosers = true;
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    const struct
    {
        const char *chosen, *written, *format;
        bool clip;
    } cases[] = { { "mix.flac", "mix.flac", "FLAC file", false }, { "mix.aif", "mix.aiff", "AIFF file", false },
                  { "mix.aiff", "mix.aiff", "AIFF file", true },   { "mix.wav", "mix.wav", "WAV file", true } };
    // "mix.aiff" is there from the export before it: asked about, and replaced.
    d.script->answersByTitle["Export Clip to File"] = { 0 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        d.script->notices.clear();
        if (c.clip)
            d.editor->getFeatures().media().exportClipStemToFile (track, other);
        else
            d.editor->getFeatures().media().exportTrackStemToFile (track);
        ASSERT_EQ (d.script->pendingChoosers.size(), 1u);
        EXPECT_EQ (d.script->chooserPatterns[d.script->chooserPatterns.size() - 1], "*.wav;*.aif;*.aiff;*.flac");
        EXPECT_EQ (d.script->chooserStarts.getLast(), music.getChildFile (c.clip ? "Lead_ Vox_2_Clip.wav" : "Lead_ Vox_2.wav"));
        EXPECT_FALSE (d.editor->getFeatures().media().isMidiRenderInProgress()) << "the flag is taken when a file is confirmed";

        auto answer = std::move (d.script->pendingChoosers.front());
        d.script->pendingChoosers.pop_front();
        answer (d.file (c.chosen));
        EXPECT_TRUE (d.editor->getFeatures().media().isMidiRenderInProgress());
        EXPECT_EQ (d.editor->getFeatures().media().getMidiRenderOverlay()->getStatusLine(), juce::String (c.written));
        ASSERT_TRUE (d.waitForJob());

        ASSERT_EQ (d.script->notices.size(), 1u);
        EXPECT_EQ (d.script->lastNotice()->title, c.clip ? "Export Clip to File" : "Export Stem to File");
        EXPECT_EQ (d.script->lastNotice()->message, "Exported:\n" + d.file (c.written).getFullPathName());
        const auto r = readBack (d.file (c.written));
        EXPECT_EQ (r.format, c.format);
        // A track export spans beats 0-8 (four seconds), a clip export its clip's four beats.
        EXPECT_EQ (r.left.size(), c.clip ? 96000u : 192000u);
        if (c.clip)
        {
            EXPECT_NEAR (r.left[100], 0.25f * 0.70711f, 1.0e-4f);
        }
    }

    // A chooser cancelled, and a file confirmed while another job runs: nothing happens.
    d.script->notices.clear();
    d.editor->getFeatures().media().exportTrackStemToFile (track);
    d.editor->getFeatures().media().exportTrackStemToFile (track);
    ASSERT_EQ (d.script->pendingChoosers.size(), 2u);
    d.script->pendingChoosers[0] (juce::File());
    EXPECT_FALSE (d.editor->getFeatures().media().isMidiRenderInProgress());
    d.editor->getFeatures().media().renderMidiTrackToNewAudioTrack (track);
    ASSERT_TRUE (d.editor->getFeatures().media().isMidiRenderInProgress());
    d.script->pendingChoosers[1] (d.file ("late.wav"));
    d.script->pendingChoosers.clear();
    ASSERT_TRUE (d.waitForJob());
    EXPECT_FALSE (d.file ("late.wav").exists());
    EXPECT_EQ (d.script->notices.size(), 0u);
    ASSERT_TRUE (d.editor->getUndoManager().undo()); // the render's track with its clip

    EXPECT_EQ (d.project().getNumTracks(), 1);
    EXPECT_EQ (track.getClips().size(), 2u);
    EXPECT_FALSE (track.getClips()[0]->isMuted());
    EXPECT_FALSE (other.isMuted());
    EXPECT_EQ (d.editor->getUndoManager().canUndo(), couldUndo);
    d.editor->getAudioEngine().audioDeviceStopped();
}

TEST (MainEditorMedia, ARenderSavedUnderAnotherSpellingAsksBeforeReplacingTheFileThere)
{
    FakeAudioIODevice device (48000.0, 512);
    MediaEditor d;
    auto& track = d.addAudioTrack ("Keys", d.tone ("tone.wav", 0.5f, 2.0), 0.0, 4.0);
    d.editor->rebuildEngineAfterProjectChange();
    device.startWith (d.editor->getAudioEngine());
    d.script->deferAsyncChoosers = true;

    // "mix.aif" is chosen; the render lands in "mix.aiff", which holds other work.
    const auto existing = d.file ("mix.aiff");
    ASSERT_TRUE (existing.replaceWithText ("an earlier mix"));
    const auto answerChooser = [&d] (const juce::String& chosen)
    {
        ASSERT_FALSE (d.script->pendingChoosers.empty());
        auto answer = std::move (d.script->pendingChoosers.front());
        d.script->pendingChoosers.pop_front();
        answer (d.file (chosen));
    };

    d.script->answersByTitle["Export Stem to File"] = { 1, 0 }; // Cancel, then Replace
    d.editor->getFeatures().media().exportTrackStemToFile (track);
    answerChooser ("mix.aif");
    ASSERT_EQ (d.script->count ("Export Stem to File"), 1);
    const auto& asked = d.script->questions.back();
    EXPECT_EQ (asked.buttons, juce::StringArray ({ "Replace", "Cancel" }));
    EXPECT_TRUE (asked.message.contains ("\"mix.aiff\" already exists")) << asked.message;
    EXPECT_FALSE (d.editor->getFeatures().media().isMidiRenderInProgress()) << "Cancel starts no render";
    EXPECT_EQ (existing.loadFileAsString(), "an earlier mix");
    EXPECT_TRUE (d.script->notices.empty());
    // Declined, the chooser comes back at the name the render would have taken.
    ASSERT_EQ (d.script->pendingChoosers.size(), 1u);
    EXPECT_EQ (d.script->chooserStarts.getLast(), existing);

    answerChooser ("mix.aif");
    EXPECT_TRUE (d.editor->getFeatures().media().isMidiRenderInProgress()) << "Replace goes ahead";
    ASSERT_TRUE (d.waitForJob());
    EXPECT_EQ (readBack (existing).format, "AIFF file");
    EXPECT_EQ (d.script->lastNotice()->message, "Exported:\n" + existing.getFullPathName());

    // No question where nothing is in the way.
    d.editor->getFeatures().media().exportTrackStemToFile (track);
    answerChooser ("fresh.aif");
    EXPECT_TRUE (d.editor->getFeatures().media().isMidiRenderInProgress());
    ASSERT_TRUE (d.waitForJob());
    EXPECT_EQ (d.script->count ("Export Stem to File"), 2);
    EXPECT_EQ (readBack (d.file ("fresh.aiff")).format, "AIFF file");

    // The bounce's chooser: a WAV mix chosen as "take.aif" keeps the name as typed and is
    // written as "take.aif.wav", and that is asked about; Cancel brings the dialog back.
    const auto take = d.file ("take.aif.wav");
    ASSERT_TRUE (take.replaceWithText ("keep me"));
    d.answerBounceOnce (0, {}, false);
    d.script->saveAnswers = { d.file ("take.aif") };
    d.script->answersByTitle["Bounce"] = { 1 };
    d.script->notices.clear();
    d.editor->getFeatures().media().performBounceExport();
    ASSERT_EQ (d.script->count ("Bounce"), 1);
    EXPECT_TRUE (d.script->questions.back().message.contains ("\"take.aif.wav\" already exists")) << d.script->questions.back().message;
    EXPECT_TRUE (d.script->notices.empty()) << "declining is a cancel, not a warning";
    EXPECT_EQ (d.reshownOutputs, juce::StringArray (d.file ("take.aif").getFullPathName())) << "the dialog again, with the chosen name";
    EXPECT_EQ (take.loadFileAsString(), "keep me");
    EXPECT_FALSE (d.file ("take.aif").exists());
    d.editor->getAudioEngine().audioDeviceStopped();
}

// The track menu's "Render Stem to File..." opened the library's own chooser, which left
// the keyboard with the menu that opened it: what the user typed went nowhere. It opens the
// program's chooser, whose file name box takes the typing (also when the window system gives
// the chooser's window the keyboard late), and Return on the typed name exports the stem there.
TEST (MainEditorMedia, RenderStemToFileOpensTheChooserWithTheKeyboardInItsFileBox)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";
    FakeAudioIODevice device (48000.0, 512);
    EditorHarness h; // the program's own dialogs
    auto* track = h.editor->getProject().addTrack ("Keys", model::TrackType::audio);
    const auto folder = h.appData.getRoot().getChildFile ("renders");
    ASSERT_TRUE (folder.createDirectory());
    const auto tone = writeWav (folder.getChildFile ("tone.wav"), 48000.0, 1.0, [] (int i) { return 0.3f * (float) std::sin (i * 0.05); });
    ASSERT_TRUE (h.editor->getSession().getFileManager().loadFile (tone));
    model::Clip clip ("Keys clip", model::ClipType::audio, { 0.0, 0, 2.0, 0 });
    model::AudioClipData audio;
    audio.sourceFilePath = tone.getFullPathName();
    clip.setAudioData (audio);
    track->addClip (std::make_unique<model::Clip> (clip));
    h.editor->rebuildEngineAfterProjectChange();
    device.startWith (h.editor->getAudioEngine());

    const auto typed = folder.getChildFile ("typed stem");
    juce::String inTheBox, focused;
    bool sawChooser = false;
    juce::Timer::callAfterDelay (600, [&]
    {
        auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
        if (box == nullptr)
            return;
        sawChooser = true;
        juce::TextEditor* name = nullptr;
        std::function<void (juce::Component&)> find = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (child))
                {
                    for (auto* own : browser->getChildren())
                        if (auto* editor = dynamic_cast<juce::TextEditor*> (own); editor != nullptr && name == nullptr)
                            name = editor;
                }
                else
                {
                    find (*child);
                }
            }
        };
        find (*box);
        if (auto* now = juce::Component::getCurrentlyFocusedComponent())
            focused = now == name ? juce::String ("the file name box") : "another component: " + now->getName();
        // The window system tells the chooser's window late that it has the keyboard; then the user types.
        auto* peer = box->getPeer();
        peer->handleFocusGain();
        if (name != nullptr)
            name->selectAll();
        for (const auto ch : typed.getFullPathName())
            peer->handleKeyPress (juce::KeyPress ((int) ch, {}, ch));
        inTheBox = name != nullptr ? name->getText() : juce::String();
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        juce::Timer::callAfterDelay (300, [still = juce::Component::SafePointer<juce::Component> (box)]
        {
            if (still != nullptr && still->isCurrentlyModal())
                still->exitModalState (0);
        });
    });
    h.editor->getFeatures().media().exportTrackStemToFile (*track);
    const auto written = folder.getChildFile ("typed stem.wav");
    ASSERT_TRUE (pumpUntil ([&] { return sawChooser && ! h.editor->getFeatures().media().isMidiRenderInProgress() && written.existsAsFile(); },
                            30000))
        << "the chooser " << (sawChooser ? "took \"" + inTheBox + "\"" : juce::String ("did not open"));
    // No component of the program has the keyboard when another window on the shared display
    // took it meanwhile; where one has it, it is the file name box.
    EXPECT_TRUE (focused.isEmpty() || focused == "the file name box") << focused;
    EXPECT_EQ (inTheBox, typed.getFullPathName());
    EXPECT_EQ (readBack (written).rate, 48000.0);
    // The notice names the file written; closed, nothing of the export is left open.
    ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }));
    auto* notice = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    EXPECT_TRUE (notice->getDescription().endsWith ("Exported:\n" + written.getFullPathName())) << notice->getDescription();
    notice->exitModalState (0);
    EXPECT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    h.editor->getAudioEngine().audioDeviceStopped();
}

TEST (MainEditorMedia, TheEditorGoesWhileARenderRuns)
{
    FakeAudioIODevice device (48000.0, 512);
    auto d = std::make_unique<MediaEditor>();
    auto& track = d->addAudioTrack ("Long", d->tone ("tone.wav", 0.5f, 2.0), 0.0, 2000.0);
    d->editor->rebuildEngineAfterProjectChange();
    device.startWith (d->editor->getAudioEngine());
    d->editor->getFeatures().media().renderMidiTrackToNewAudioTrack (track);
    ASSERT_TRUE (d->editor->getFeatures().media().isMidiRenderInProgress());
    pumpFor (30); // a few progress steps arrive
    d->editor.reset(); // stops the render and joins its thread before the engine goes
    pumpFor (50);      // anything still posted finds no editor
    d.reset();
}

TEST (MainEditorMedia, AQuitStopsARunningRenderAndAnEditorThatStaysTakesJobsAgain)
{
    FakeAudioIODevice device (48000.0, 512);
    MediaEditor d;
    auto& track = d.addAudioTrack ("Long", d.tone ("tone.wav", 0.5f, 2.0), 0.0, 2000.0);
    d.editor->rebuildEngineAfterProjectChange();
    device.startWith (d.editor->getAudioEngine());
    d.project().markClean();

    d.editor->getFeatures().media().renderMidiTrackToNewAudioTrack (track);
    ASSERT_TRUE (d.editor->getFeatures().media().isMidiRenderInProgress());
    EXPECT_TRUE (d.editor->requestQuitWithSave());
    EXPECT_FALSE (d.editor->getFeatures().media().isMidiRenderInProgress());
    EXPECT_FALSE (d.editor->getFeatures().media().getMidiRenderOverlay()->isVisible());
    pumpFor (50);
    EXPECT_EQ (d.project().getNumTracks(), 1) << "the stopped render adds no track";

    // The quit did not follow: the next render runs to its end.
    auto& shortTrack = d.addAudioTrack ("Short", d.tone ("short.wav", 0.5f, 1.0), 0.0, 2.0);
    d.editor->getFeatures().media().renderMidiTrackToNewAudioTrack (shortTrack);
    ASSERT_TRUE (d.waitForJob());
    EXPECT_EQ (d.project().getNumTracks(), 3);
    d.editor->getAudioEngine().audioDeviceStopped();
}

//==============================================================================
TEST (MainEditorMedia, VideoAudioLandsOnANewTrackAtThePlayhead)
{
    MediaEditor d;
    auto& e = *d.editor;
    const auto wav = d.level ("video.wav", 0.1f, 30.0);
    d.project().getTempoMap().setTempo (120.0);

    const struct
    {
        double playhead, start;
    } cases[] = { { 16.0, 16.0 }, { -3.0, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.playhead);
        e.getAudioEngine().getTransportController()->setPosition (c.playhead);
        const int before = d.project().getNumTracks();
        ASSERT_TRUE (e.getFeatures().videoImport().performYouTubeImportToTimeline ("https://example.invalid/v", "Field Recording", wav).wasOk());
        ASSERT_EQ (d.project().getNumTracks(), before + 1);
        const auto* track = d.project().getTrackByIndex (before);
        // A second track of the name is numbered; its clip keeps the video's title.
        EXPECT_EQ (track->getName(), c.playhead < 0.0 ? "Field Recording 2" : "Field Recording");
        EXPECT_EQ (track->getType(), model::TrackType::audio);
        ASSERT_EQ (track->getClips().size(), 1u);
        const auto& clip = *track->getClips()[0];
        EXPECT_EQ (clip.getName(), "Field Recording");
        EXPECT_NEAR (clip.getRange().startBeat, c.start, 1.0e-9);
        EXPECT_NEAR (clip.getRange().endBeat, c.start + 60.0, 1.0e-6);
        EXPECT_EQ (clip.getAudioData()->sourceFilePath, wav.getFullPathName());
        EXPECT_EQ (clip.getColor(), track->getColor());
        EXPECT_TRUE (d.log.contains ("[INFO] YouTubeImport: added \"Field Recording\" at beat " + juce::String (c.start, 1)));
    }

    // One step of the executor's history removes the track with its clip; redo brings both back.
    EXPECT_EQ (e.getActionExecutor().getUndoDescription(), "Import from YouTube");
    ASSERT_TRUE (e.getActionExecutor().undo());
    EXPECT_EQ (d.project().getNumTracks(), 1) << "only the second import is undone";
    ASSERT_TRUE (e.getActionExecutor().undo());
    EXPECT_EQ (d.project().getNumTracks(), 0);
    ASSERT_TRUE (e.getActionExecutor().redo());
    ASSERT_TRUE (e.getActionExecutor().redo());
    ASSERT_EQ (d.project().getNumTracks(), 2);
    EXPECT_EQ (d.project().getTrackByIndex (1)->getClips().size(), 1u);

    // A missing file and a file that is not audio change nothing, and say why.
    const auto notAudio = d.file ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio at all"));
    const auto missing = e.getFeatures().videoImport().performYouTubeImportToTimeline ({}, "Missing", d.file ("missing.wav"));
    const auto broken = e.getFeatures().videoImport().performYouTubeImportToTimeline ({}, "Broken", notAudio);
    EXPECT_EQ (missing.getErrorMessage(), "no such file: " + d.file ("missing.wav").getFullPathName());
    EXPECT_EQ (broken.getErrorMessage(), "no audio format reads " + notAudio.getFullPathName());
    EXPECT_EQ (d.project().getNumTracks(), 2);
    EXPECT_TRUE (d.log.contains ("[ERROR] YouTubeImport: \"Broken\" not placed: no audio format reads " + notAudio.getFullPathName()));
}

TEST (MainEditorMedia, ANewProjectAfterCancelKeepsEverythingAndAfterDontSaveWaitsForItsAutosave)
{
    MediaEditor d;
    auto& e = *d.editor;
    const auto song = d.writeProject ("Song.kdaw", 2);
    e.getFeatures().documents().performOpenFile (song, false);
    d.project().markDirty();

    d.script->answersByTitle["Unsaved changes"] = { 2 }; // Cancel
    e.getFeatures().documents().performNewProject();
    EXPECT_EQ (d.project().getNumTracks(), 2);
    EXPECT_TRUE (model::Project::getLockFileForProjectFile (song).existsAsFile());
    EXPECT_EQ (e.getTrackListPanel()->getNumHeaders(), 2);

    d.script->answersByTitle["Unsaved changes"] = { 1 }; // Don't Save
    fakeNow = 1000;
    e.getFeatures().documents().performNewProject();
    EXPECT_EQ (d.project().getNumTracks(), 0);
    EXPECT_FALSE (e.getUndoManager().canUndo());

    // Saved under a name and edited at once: no autosave copy before 120 000 ms.
    const auto saved = d.file ("Fresh.kdaw");
    d.script->saveAnswers.push_back (saved);
    ASSERT_TRUE (e.getFeatures().documents().performSaveAs (true));
    d.project().addTrack ("Edit", model::TrackType::audio);
    d.project().markDirty();
    const auto autosave = model::Project::getAutosaveFileForProjectFile (saved);
    for (const juce::uint32 t : { 1000u + 60000u, 1000u + 119999u })
    {
        fakeNow = t;
        e.timerCallback();
        EXPECT_FALSE (autosave.exists()) << t;
    }
    fakeNow = 1000u + 120001u;
    e.timerCallback();
    e.getSession().getDocuments().waitForSaves(); // the writer writes the copy
    EXPECT_TRUE (autosave.existsAsFile());
}
} // namespace kavrodaw::test
