#include "ArrangementTestFixture.h"
#include "plugins/PluginManager.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "session/StockInstruments.h"

#include "support/DemoProject.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
using test::addClip;
using test::ArrangementFixture;

namespace drops_tests
{
/** Writes a Standard MIDI File: one (name, channel, notes from, notes count) per track. */
struct TrackSpec
{
    juce::String name;
    int channel = 1;
    int notes = 4;
    int startTick = 0; // where the track's first note lies
};

juce::File writeMidi (const juce::File& file, int format, std::initializer_list<TrackSpec> specs)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence merged;
    for (const auto& spec : specs)
    {
        juce::MidiMessageSequence seq;
        if (spec.name.isNotEmpty())
            seq.addEvent (juce::MidiMessage::textMetaEvent (3, spec.name), 0.0);
        for (int i = 0; i < spec.notes; ++i)
        {
            seq.addEvent (juce::MidiMessage::noteOn (spec.channel, 60 + i, (juce::uint8) 100), i * 480.0);
            seq.addEvent (juce::MidiMessage::noteOff (spec.channel, 60 + i), i * 480.0 + 240.0);
        }
        seq.updateMatchedPairs();
        if (format == 0)
            merged.addSequence (seq, 0.0);
        else
            midi.addTrack (seq);
    }
    if (format == 0)
    {
        merged.sort();
        midi.addTrack (merged);
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk());
    EXPECT_TRUE (midi.writeTo (out, format));
    return file;
}

/** A format 1 file whose first track is a conductor track (a name, the tempo, the meter, no
    channel event), the tracks of the specs after it: notes half a beat long, a beat apart. */
juce::File writeMidiWithConductor (const juce::File& file, int numerator, int denominator, std::initializer_list<TrackSpec> specs)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::textMetaEvent (3, "Tempo Map"), 0.0);
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (numerator, denominator), 0.0);
    midi.addTrack (conductor);
    for (const auto& spec : specs)
    {
        juce::MidiMessageSequence seq;
        seq.addEvent (juce::MidiMessage::textMetaEvent (3, spec.name), 0.0);
        for (int i = 0; i < spec.notes; ++i)
        {
            seq.addEvent (juce::MidiMessage::noteOn (spec.channel, 36 + i, (juce::uint8) 100), spec.startTick + i * 480.0);
            seq.addEvent (juce::MidiMessage::noteOff (spec.channel, 36 + i), spec.startTick + i * 480.0 + 240.0);
        }
        seq.updateMatchedPairs();
        midi.addTrack (seq);
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk());
    EXPECT_TRUE (midi.writeTo (out, 1));
    return file;
}

juce::File writeText (const juce::File& file, const juce::String& text)
{
    EXPECT_TRUE (file.replaceWithText (text));
    return file;
}

/** A fixture with a temp folder of dropped files, captured boxes and questions. */
struct DropFixture : ArrangementFixture
{
    DropFixture()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro_drop_" + juce::Uuid().toString());
        folder.createDirectory();
        view->showMessageBox = [this] (const juce::String& title, const juce::String& text) { boxes.add (title + "|" + text); };
        view->askOkCancel = [this] (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)
        {
            questions.add (title + "|" + text);
            answer (answerOk);
        };
        inspect.setZoom (20.0, 0.0);
        inspect.setSnap (false, 0.25);
    }

    ~DropFixture()
    {
        waitForImports();
        folder.deleteRecursively();
    }

    juce::File wav (const juce::String& name, double seconds = 2.0)
    {
        auto loop = kavrodaw::test::writeDemoLoop (folder, seconds);
        auto target = folder.getChildFile (name);
        EXPECT_TRUE (loop.moveFileTo (target));
        return target;
    }

    void waitForImports (int timeoutMs = kavrodaw::test::generousWaitMs)
    {
        if (view != nullptr)
        {
            EXPECT_TRUE (kavrodaw::test::pumpUntil ([this] { return view->getPendingMidiImports() == 0; }, timeoutMs));
        }
    }

    juce::DragAndDropTarget::SourceDetails item (const juce::var& description, juce::Point<int> at)
    {
        return { description, nullptr, at };
    }

    static juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [k, v] : properties)
            o->setProperty (k, v);
        return juce::var (o);
    }

    /** y at the middle of the track row at an index (tracks 80 px under the 32 px ruler). */
    static int rowY (int index) { return 32 + index * 80 + 40; }

    juce::File folder;
    juce::StringArray boxes, questions;
    bool answerOk = true;
    ArrangementViewInspector inspect { *view };
};
} // namespace drops_tests

using drops_tests::DropFixture;
using drops_tests::writeMidi;

TEST (ArrangementViewDrops, AcceptedFilesAndTheMidiPreview)
{
    DropFixture f;
    struct Case { juce::StringArray files; bool interested; };
    const Case cases[] {
        { { "/x/a.WAV" }, true },  { { "/x/song.MID" }, true }, { { "/x/a.ogg", "/x/b.txt" }, true },
        { { "/x/notes.txt" }, false }, { { "/x/a.midi.bak" }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (f.view->isInterestedInFileDrag (c.files), c.interested) << c.files.joinIntoString (",");

    // No tracks: a 72 px band centred on the pointer, kept inside the track area.
    f.view->fileDragEnter ({ "/x/a.mid" }, 100, 300);
    EXPECT_TRUE (f.inspect.midiDragActive());
    EXPECT_TRUE (f.inspect.midiTargetValid());
    EXPECT_EQ (f.inspect.midiPreview(), juce::Rectangle<int> (100, 264, 320, 72)); // 4/4: 16 beats x 20 px

    // Over the ruler: nothing.
    f.view->fileDragMove ({ "/x/a.mid" }, 100, 10);
    EXPECT_TRUE (f.inspect.midiPreview().isEmpty());

    // Over an audio track: a rectangle on the row, not a valid target.
    f.addTrack ("Audio", model::TrackType::audio);
    f.view->fileDragMove ({ "/x/a.mid" }, 40, DropFixture::rowY (0));
    EXPECT_FALSE (f.inspect.midiTargetValid());
    EXPECT_EQ (f.inspect.midiPreview(), juce::Rectangle<int> (40, 32, 320, 80));

    // A drag that holds a WAV shows no MIDI preview.
    f.view->fileDragExit ({});
    f.view->fileDragEnter ({ "/x/a.mid", "/x/b.wav" }, 40, DropFixture::rowY (0));
    EXPECT_FALSE (f.inspect.midiDragActive());
}

/** The MIDI file preview spans four bars from the drop position, each as long as the meter
    in force makes it. */
TEST (ArrangementViewDrops, TheMidiPreviewSpansFourBarsOfTheMeterAtTheDropPosition)
{
    DropFixture f;
    f.inspect.setZoom (10.0, 0.0);
    // 4/4 from 0, 3/4 from 8, 7/8 from 14: bars start at 0, 4, 8, 11, 14, 21, 28, 35.
    auto& tempo = f.project->getTempoMap();
    tempo.addTempoChange ({ 8.0, 120.0, 3, 4 });
    tempo.addTempoChange ({ 14.0, 120.0, 7, 8 });

    const std::pair<double, double> cases[] { { 0.0, 14.0 }, { 8.0, 20.0 }, { 10.0, 20.0 }, { 14.0, 28.0 }, { 21.0, 28.0 } };
    for (const auto& [beat, beats] : cases)
    {
        SCOPED_TRACE (beat);
        f.view->fileDragEnter ({ "/x/a.mid" }, (int) (beat * 10.0), 300);
        EXPECT_EQ (f.inspect.midiPreview(), juce::Rectangle<int> ((int) (beat * 10.0), 264, (int) (beats * 10.0), 72));
        f.view->fileDragExit ({});
    }
}

TEST (ArrangementViewDrops, AudioFilesOnATrackLandEndToEndInOneUndoStep)
{
    DropFixture f;
    auto& track = f.addTrack ("Drums", model::TrackType::midi); // any track type takes audio
    const auto before = f.tracksXml();
    const juce::StringArray paths { f.wav ("a.wav").getFullPathName(), f.folder.getChildFile ("missing.wav").getFullPathName(),
                                    drops_tests::writeText (f.folder.getChildFile ("fake.wav"), "not audio").getFullPathName(),
                                    f.wav ("b.wav", 1.0).getFullPathName(), f.wav ("c.wav").getFullPathName(),
                                    drops_tests::writeText (f.folder.getChildFile ("readme.txt"), "x").getFullPathName() };

    f.view->filesDropped (paths, (int) (3.4 * 20), DropFixture::rowY (0));

    ASSERT_EQ (track.getNumClips(), 3);
    const std::tuple<const char*, double, double> expected[] { { "a", 3.0, 7.0 }, { "b", 7.0, 9.0 }, { "c", 9.0, 13.0 } };
    for (int i = 0; i < 3; ++i)
    {
        const auto& clip = *track.getClips()[(size_t) i];
        EXPECT_EQ (clip.getName(), juce::String (std::get<0> (expected[i])));
        EXPECT_NEAR (clip.getRange().startBeat, std::get<1> (expected[i]), 1.0e-6);
        EXPECT_NEAR (clip.getRange().endBeat, std::get<2> (expected[i]), 1.0e-6);
        EXPECT_TRUE (clip.isAudio());
        EXPECT_EQ (clip.getAudioData()->timeStretchRatio, 1.0);
    }
    const auto after = f.tracksXml();
    ASSERT_EQ (f.undoNames().size(), 1);
    EXPECT_EQ (f.undoNames()[0], "Import audio (drag-and-drop)");
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), before);
    ASSERT_TRUE (f.executor.redo());
    EXPECT_EQ (f.tracksXml(), after);

    // With snapping on, each start is snapped again.
    f.inspect.setSnap (true, 4.0);
    f.view->filesDropped ({ f.wav ("d.wav", 1.0).getFullPathName(), f.wav ("e.wav", 1.0).getFullPathName() }, 20 * 20,
                          DropFixture::rowY (0));
    ASSERT_EQ (track.getNumClips(), 5);
    EXPECT_NEAR (track.getClips()[3]->getRange().startBeat, 20.0, 1.0e-6);
    EXPECT_NEAR (track.getClips()[4]->getRange().startBeat, 24.0, 1.0e-6); // 22 snapped to 24
}

// A file with an audio name that nothing reads adds nothing, wherever it is dropped and
// from wherever it comes, and a box says which file and why.
TEST (ArrangementViewDrops, AnUnreadableAudioFileAddsNothingAndSaysWhy)
{
    DropFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio);
    const auto bad = drops_tests::writeText (f.folder.getChildFile ("bad.wav"), "not audio");
    const auto before = f.tracksXml();

    const std::pair<const char*, std::function<void()>> drops[] = {
        { "onto a track", [&] { f.view->filesDropped ({ bad.getFullPathName() }, 40, DropFixture::rowY (0)); } },
        { "below the tracks", [&] { f.view->filesDropped ({ bad.getFullPathName() }, 60, 500); } },
        { "from the sample browser",
          [&] { f.view->itemDropped (f.item (DropFixture::object ({ { "sampleFile", bad.getFullPathName() } }), { 80, 500 })); } },
    };
    for (const auto& [where, drop] : drops)
    {
        SCOPED_TRACE (where);
        f.boxes.clear();
        f.project->markClean();
        drop();
        EXPECT_EQ (f.tracksXml(), before);
        EXPECT_TRUE (f.undoNames().isEmpty());
        EXPECT_FALSE (f.project->hasUnsavedChanges()); // nothing to save, so Quit asks nothing
        ASSERT_EQ (f.boxes.size(), 1);
        EXPECT_TRUE (f.boxes[0].startsWith ("Audio import|Nothing was added.\n\n\"bad.wav\": ")) << f.boxes[0];
        EXPECT_TRUE (f.boxes[0].contains ("bad.wav")) << f.boxes[0];
    }

    // With a file that reads, that one lands and the box names the other.
    f.boxes.clear();
    f.view->filesDropped ({ f.wav ("good.wav").getFullPathName(), bad.getFullPathName() }, 40, DropFixture::rowY (0));
    EXPECT_EQ (track.getNumClips(), 1);
    ASSERT_EQ (f.boxes.size(), 1);
    EXPECT_TRUE (f.boxes[0].startsWith ("Audio import|Some files were not added.\n\n\"bad.wav\": ")) << f.boxes[0];
}

TEST (ArrangementViewDrops, AudioFilesBelowTheTracksMakeOneTrackEach)
{
    DropFixture f;
    f.addTrack ("Existing", model::TrackType::audio);
    const auto before = f.tracksXml();
    f.view->filesDropped ({ f.wav ("kick.wav").getFullPathName(), f.wav ("snare.wav").getFullPathName() }, (int) (5.5 * 20), 500);

    ASSERT_EQ (f.project->getNumTracks(), 3);
    for (int i = 1; i < 3; ++i)
    {
        const auto* t = f.project->getTrackByIndex (i);
        EXPECT_EQ (t->getType(), model::TrackType::audio);
        ASSERT_EQ (t->getNumClips(), 1);
        EXPECT_EQ (t->getClips()[0]->getRange().startBeat, 6.0); // 5.5 rounds away from zero
        EXPECT_EQ (t->getClips()[0]->getColor(), t->getColor());
    }
    EXPECT_EQ (f.project->getTrackByIndex (1)->getName(), "kick");
    EXPECT_EQ (f.project->getTrackByIndex (2)->getName(), "snare");
    const auto after = f.tracksXml();
    ASSERT_EQ (f.undoNames().size(), 1);
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), before);
    ASSERT_TRUE (f.executor.redo()); // the same tracks come back with their clips
    EXPECT_EQ (f.tracksXml(), after);
}

TEST (ArrangementViewDrops, MidiFilesBelowTheTracksBecomeInstrumentTracks)
{
    DropFixture f;
    DropFixture::LogCapture log;
    f.addTrack ("Audio", model::TrackType::audio);
    const auto song = writeMidi (f.folder.getChildFile ("song.mid"), 1, { { "Piano", 1, 4 }, { "Bass", 2, 2 } });
    const auto before = f.tracksXml();

    f.view->filesDropped ({ song.getFullPathName() }, 8 * 20, 500);
    EXPECT_EQ (f.project->getNumTracks(), 1); // parsed on a worker: nothing yet
    f.waitForImports();

    ASSERT_EQ (f.project->getNumTracks(), 3);
    const std::pair<const char*, int> expected[] { { "Piano", 1 }, { "Bass", 2 } };
    for (int i = 0; i < 2; ++i)
    {
        const auto* t = f.project->getTrackByIndex (i + 1);
        EXPECT_EQ (t->getName(), juce::String (expected[i].first));
        EXPECT_EQ (t->getType(), model::TrackType::instrument);
        EXPECT_EQ (t->getMidiInputChannel(), expected[i].second);
        ASSERT_EQ (t->getNumClips(), 1);
        const auto& clip = *t->getClips()[0];
        EXPECT_EQ (clip.getName(), "song -- " + juce::String (expected[i].first));
        EXPECT_EQ (clip.getRange().startBeat, 8.0);
        EXPECT_EQ (clip.getColor(), t->getColor());
    }
    EXPECT_EQ (f.project->getTrackByIndex (1)->getClips()[0]->getMidiData()->notes.size(), 4u);
    EXPECT_TRUE (log.contains ("Drag/drop MIDI import completed for 1 file(s)."));
    ASSERT_EQ (f.undoNames().size(), 1);
    EXPECT_EQ (f.undoNames()[0], "Import MIDI (drag-and-drop)");
    const auto after = f.tracksXml();
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), before);
    ASSERT_TRUE (f.executor.redo());
    EXPECT_EQ (f.tracksXml(), after);
}

// A dropped type 1 file made an empty track of its conductor track, gave its tracks no
// instrument, ended each clip at its last note and moved a late track to the drop beat.
TEST (ArrangementViewDrops, AConductorTrackMakesNoTrackAndNewTracksPlayInWholeBarsWhereTheyBegin)
{
    plugins::PluginManager plugins; // outlives the fixture's tracks and their instruments
    DropFixture f;
    f.view->setPluginManager (&plugins);
    const auto stockName = [] (const char* id)
    {
        juce::PluginDescription description;
        EXPECT_TRUE (plugins::InternalStockPlugins::fillDescriptionFor (id, description));
        return description.name;
    };
    // In 3/4: the piano plays 3.5 beats from the start, the kit enters at beat 6 for 1.5 beats.
    const auto song = drops_tests::writeMidiWithConductor (f.folder.getChildFile ("waltz.mid"), 3, 4,
                                                           { { "Piano", 1, 4 }, { "Kit", 10, 2, 2880 } });
    f.view->filesDropped ({ song.getFullPathName() }, 8 * 20, 500);
    f.waitForImports();

    const auto check = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        ASSERT_EQ (f.project->getNumTracks(), 2);
        const struct
        {
            const char* name;
            const char* instrument;
            double start, length;
        } expected[] = { { "Piano", plugins::InternalStockPlugins::synthId, 8.0, 6.0 },
                         { "Kit (Drums)", plugins::InternalStockPlugins::samplerId, 14.0, 3.0 } };
        for (int i = 0; i < 2; ++i)
        {
            const auto& track = *f.project->getTrackByIndex (i);
            EXPECT_EQ (track.getName(), juce::String (expected[i].name));
            ASSERT_NE (track.getInstrumentPlugin(), nullptr) << expected[i].name;
            EXPECT_EQ (track.getInstrumentPlugin()->getPluginName(), stockName (expected[i].instrument));
            ASSERT_EQ (track.getNumClips(), 1);
            EXPECT_DOUBLE_EQ (track.getClips()[0]->getRange().startBeat, expected[i].start) << expected[i].name;
            EXPECT_DOUBLE_EQ (track.getClips()[0]->getRange().getLengthBeats(), expected[i].length) << expected[i].name;
        }
    };
    check ("dropped");
    ASSERT_EQ (f.undoNames().size(), 1);
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.project->getNumTracks(), 0);
    ASSERT_TRUE (f.executor.redo());
    check ("after undo and redo");

    // Onto a track with an instrument of its own: it keeps it, and gets the two clips alone.
    for (int i = 0; i < 2; ++i)
        f.project->getTrackByIndex (i)->setHeight (80);
    auto& keys = f.addTrack ("Keys", model::TrackType::instrument);
    juce::String reason;
    ASSERT_TRUE (installStockInstrument (keys, &plugins, StockInstrumentKind::drums, reason));
    const auto keysInstrument = keys.getInstrumentPlugin()->getPluginId();
    f.view->filesDropped ({ song.getFullPathName() }, 0, DropFixture::rowY (2));
    f.waitForImports();
    EXPECT_EQ (f.project->getNumTracks(), 3);
    EXPECT_EQ (keys.getNumClips(), 2);
    EXPECT_EQ (keys.getInstrumentPlugin()->getPluginId(), keysInstrument);
}

TEST (ArrangementViewDrops, FormatZeroOnAnInstrumentTrackLandsOnThatTrack)
{
    DropFixture f;
    auto& keys = f.addTrack ("Keys", model::TrackType::instrument);
    const auto file = writeMidi (f.folder.getChildFile ("groove.midi"), 0, { { "", 1, 3 }, { "", 2, 1 } });
    f.view->filesDropped ({ file.getFullPathName() }, 4 * 20, DropFixture::rowY (0));
    f.waitForImports();

    EXPECT_EQ (f.project->getNumTracks(), 1);
    ASSERT_EQ (keys.getNumClips(), 2);
    juce::StringArray names;
    for (const auto& c : keys.getClips())
    {
        names.add (c->getName());
        EXPECT_EQ (c->getRange().startBeat, 4.0);
    }
    EXPECT_TRUE (names.contains ("groove -- MIDI Ch 1")) << names.joinIntoString (",");
    EXPECT_TRUE (names.contains ("groove -- MIDI Ch 2")) << names.joinIntoString (",");
}

TEST (ArrangementViewDrops, CorruptAndMisplacedMidiGetTheirMessages)
{
    DropFixture f;
    DropFixture::LogCapture log;
    auto& audio = f.addTrack ("Audio", model::TrackType::audio);
    const auto good = writeMidi (f.folder.getChildFile ("good.mid"), 1, { { "Lead", 1, 2 } });
    const auto corrupt = drops_tests::writeText (f.folder.getChildFile ("broken.mid"), "MThd garbage");
    const auto truncated = f.folder.getChildFile ("cut.mid");
    {
        juce::MemoryBlock bytes;
        good.loadFileAsData (bytes);
        ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), 20)); // header and part of the track header
    }

    // One good, one corrupt: the good one is imported, the corrupt one only logged.
    f.view->filesDropped ({ good.getFullPathName(), corrupt.getFullPathName() }, 0, 500);
    f.waitForImports();
    EXPECT_EQ (f.project->getNumTracks(), 2);
    EXPECT_TRUE (log.contains ("Drag/drop MIDI parse failed: " + corrupt.getFullPathName() + " | "));
    EXPECT_TRUE (f.boxes.isEmpty());

    // All bad: one box listing each file with its error lines.
    f.view->filesDropped ({ corrupt.getFullPathName(), truncated.getFullPathName() }, 0, 500);
    f.waitForImports();
    ASSERT_EQ (f.boxes.size(), 1);
    EXPECT_TRUE (f.boxes[0].startsWith ("MIDI import failed|broken.mid: Error at byte ")) << f.boxes[0];
    EXPECT_TRUE (f.boxes[0].contains ("\n\ncut.mid: Error at byte ")) << f.boxes[0];
    EXPECT_EQ (f.project->getNumTracks(), 2);

    // On an audio track: the refusal box; the WAV of the same drop is still placed.
    f.boxes.clear();
    f.view->filesDropped ({ good.getFullPathName(), f.wav ("hit.wav").getFullPathName() }, 0, DropFixture::rowY (0));
    EXPECT_EQ (f.boxes, juce::StringArray ("MIDI import|MIDI files can only be imported onto instrument/MIDI tracks or empty "
                                           "arrangement space below tracks."));
    EXPECT_EQ (audio.getNumClips(), 1);
    EXPECT_EQ (f.view->getPendingMidiImports(), 0);

    // Over the ruler: the same box.
    f.boxes.clear();
    f.view->filesDropped ({ good.getFullPathName() }, 0, 10);
    EXPECT_EQ (f.boxes.size(), 1);
}

TEST (ArrangementViewDrops, LargeFileQuestionComesFirstAndCancelDropsEverything)
{
    DropFixture f;
    auto& audio = f.addTrack ("Audio", model::TrackType::audio);
    auto big = f.folder.getChildFile ("huge.mid");
    {
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
        out.write ("MThd", 4);
        ASSERT_TRUE (out.setPosition (104857600)); // sparse: 100 MiB and one byte
        out.writeByte (0);
    }
    ASSERT_GT (big.getSize(), 104857600);

    f.answerOk = false;
    f.view->filesDropped ({ big.getFullPathName(), f.wav ("a.wav").getFullPathName() }, 0, DropFixture::rowY (0));
    EXPECT_EQ (f.questions, juce::StringArray ("Large MIDI file|The MIDI file \"huge.mid\" is larger than 100MB and may impact "
                                               "performance.\nContinue import?"));
    EXPECT_EQ (audio.getNumClips(), 0);
    EXPECT_EQ (f.view->getPendingMidiImports(), 0);
    big.deleteFile();
}

TEST (ArrangementViewDrops, EventCountQuestionComesBeforeTheImportStep)
{
    DropFixture f;
    const auto many = writeMidi (f.folder.getChildFile ("many.mid"), 1, { { "Dense", 1, 500001 } });
    const auto small = writeMidi (f.folder.getChildFile ("small.mid"), 1, { { "Lead", 1, 2 } });

    f.answerOk = false; // skip the dense file, keep the other
    f.view->filesDropped ({ many.getFullPathName(), small.getFullPathName() }, 0, 300);
    // The worker reads a million events before it asks; on a starved machine that alone
    // has taken over a minute.
    f.waitForImports (4 * kavrodaw::test::generousWaitMs);
    ASSERT_EQ (f.questions.size(), 1);
    EXPECT_TRUE (f.questions[0].startsWith ("Large MIDI event count|The MIDI file \"many.mid\" contains 100")) << f.questions[0];
    EXPECT_TRUE (f.questions[0].endsWith (" events and may impact performance.\nContinue import?"));
    ASSERT_EQ (f.project->getNumTracks(), 1);
    EXPECT_EQ (f.project->getTrackByIndex (0)->getName(), "Lead");
    EXPECT_EQ (f.undoNames().size(), 1);
}

TEST (ArrangementViewDrops, DropsDuringAModalWindowOrAfterTheViewIsGoneChangeNothing)
{
    DropFixture f;
    f.addTrack ("Audio", model::TrackType::audio);
    const auto song = writeMidi (f.folder.getChildFile ("song.mid"), 1, { { "Piano", 1, 4 } });
    {
        juce::Component modal;
        modal.enterModalState (false);
        f.view->filesDropped ({ f.wav ("a.wav").getFullPathName(), song.getFullPathName() }, 0, 500);
        modal.exitModalState (0);
    }
    EXPECT_EQ (f.project->getNumTracks(), 1);
    EXPECT_EQ (f.view->getPendingMidiImports(), 0);

    const auto before = f.tracksXml();
    f.view->filesDropped ({ song.getFullPathName() }, 0, 500);
    EXPECT_EQ (f.view->getPendingMidiImports(), 1);
    f.view.reset(); // closed while the worker parses
    kavrodaw::test::pumpFor (500);
    EXPECT_EQ (f.tracksXml(), before);
    EXPECT_EQ (f.undoNames().size(), 0);
}

TEST (ArrangementViewDrops, SamplesAndVideoAudioFromOtherPanels)
{
    DropFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio);
    const auto sample = f.wav ("clap.wav");
    f.files.loadFile (sample);

    // A deleted sample is refused at once; a plug-in description too.
    EXPECT_FALSE (f.view->isInterestedInDragSource (f.item (DropFixture::object ({ { "sampleFile", "/no/such.wav" } }), {})));
    EXPECT_FALSE (f.view->isInterestedInDragSource (f.item ("PLUGIN:kavro.stock.eq", {})));
    EXPECT_FALSE (f.view->isInterestedInDragSource (
        f.item (DropFixture::object ({ { "veriZudozInputFile", sample.getFullPathName() } }), {})));

    const auto description = DropFixture::object ({ { "sampleFile", sample.getFullPathName() }, { "sampleName", "  " } });
    ASSERT_TRUE (f.view->isInterestedInDragSource (f.item (description, {})));
    f.view->itemDragEnter (f.item (description, { 40, 500 }));
    EXPECT_TRUE (f.inspect.audioDragActive());
    EXPECT_EQ (f.inspect.audioDragName(), "clap");
    EXPECT_EQ (f.inspect.dropPreview(), juce::Rectangle<int> (40, 480, 80, 40)); // 2 s at 120 BPM: 4 beats
    EXPECT_EQ (f.inspect.dropPreviewColour(), getTheme().accent);

    f.view->itemDropped (f.item (description, { 40, 500 }));
    EXPECT_FALSE (f.inspect.audioDragActive());
    ASSERT_EQ (f.project->getNumTracks(), 2);
    EXPECT_EQ (f.project->getTrackByIndex (1)->getName(), "clap");
    EXPECT_EQ (f.undoNames()[0], "Import audio (drag-and-drop)");

    const auto video = DropFixture::object ({ { "youtubeAudio", true }, { "path", sample.getFullPathName() }, { "clipName", " Intro " } });
    f.view->itemDropped (f.item (video, { 0, DropFixture::rowY (0) }));
    ASSERT_EQ (track.getNumClips(), 1);
    EXPECT_EQ (track.getClips()[0]->getName(), "Intro");
}

// One drag from the sample browser reached the arrangement twice (as the browser's item and
// again as a file drop, or as two drags of one press) and made two clips in two undo steps.
TEST (ArrangementViewDrops, OneGestureThatArrivesTwiceMakesOneClip)
{
    DropFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio);
    const auto sample = f.wav ("kick.wav");
    auto press = juce::Time (1'700'000'000'000);
    f.view->dropGesturePressTime = [&press] { return press; };
    const auto sampleItem = DropFixture::object ({ { "sampleFile", sample.getFullPathName() }, { "sampleName", "kick" } });
    juce::Point<int> at { 0, DropFixture::rowY (0) };

    const struct
    {
        const char* label;
        std::function<void()> second;
    } arrivals[] = {
        { "as an item, then as a file drop", [&] { f.view->filesDropped ({ sample.getFullPathName() }, at.x, at.y); } },
        { "as an item twice", [&] { f.view->itemDropped (f.item (sampleItem, at)); } },
        { "as a list of files, then as a file drop", [&] { f.view->filesDropped ({ sample.getFullPathName() }, at.x + 3, at.y); } },
    };
    int clips = 0, steps = f.undoNames().size();
    for (const auto& a : arrivals)
    {
        SCOPED_TRACE (a.label);
        press = press + juce::RelativeTime::seconds (10.0); // a new gesture
        at.x += 200;                                          // ten beats on, clear of the last clip
        if (juce::String (a.label).startsWith ("as a list"))
            f.view->itemDropped (f.item (juce::var (juce::Array<juce::var> { sample.getFullPathName() }), at));
        else
            f.view->itemDropped (f.item (sampleItem, at));
        a.second();
        EXPECT_EQ (track.getNumClips(), ++clips);
        EXPECT_EQ (f.undoNames().size(), ++steps);
    }

    // The same sample dropped again by a new press is a new clip.
    press = press + juce::RelativeTime::seconds (1.0);
    at.x += 200;
    f.view->filesDropped ({ sample.getFullPathName() }, at.x, at.y);
    EXPECT_EQ (track.getNumClips(), clips + 1);
}

TEST (ArrangementViewDrops, StemsGetTheirOwnStepAndNames)
{
    DropFixture f;
    auto& track = f.addTrack ("Bus", model::TrackType::instrument);
    track.setColor (juce::Colours::orange);
    const auto stem = f.wav ("drums_stem.wav", 5.0);

    struct Case { int type; const char* name; juce::Colour colour; };
    const Case cases[] { { 1, "DRUMS", getTheme().stemDrums }, { 0, "VOCALS", getTheme().stemVocals },
                         { 9, "UNKNOWN", getTheme().stemOther } };
    for (const auto& c : cases)
    {
        const auto description = DropFixture::object ({ { "stemFile", stem.getFullPathName() }, { "stemType", c.type } });
        ASSERT_TRUE (f.view->isInterestedInDragSource (f.item (description, {})));
        f.view->itemDragEnter (f.item (description, { (int) (7.6 * 20), DropFixture::rowY (0) }));
        EXPECT_TRUE (f.inspect.stemDragActive());
        EXPECT_EQ (f.inspect.dropPreviewColour(), c.colour) << c.name;
        f.view->itemDropped (f.item (description, { (int) (7.6 * 20), DropFixture::rowY (0) }));
        const auto& clip = *track.getClips().back();
        EXPECT_EQ (clip.getName(), juce::String (c.name));
        EXPECT_EQ (clip.getRange().startBeat, 8.0);
        EXPECT_NEAR (clip.getRange().getLengthBeats(), 10.0, 1.0e-6); // 5 s at 120 BPM
        EXPECT_EQ (clip.getColor(), juce::Colours::orange);
    }
    EXPECT_EQ (track.getNumClips(), 3);
    EXPECT_EQ (f.undoNames().size(), 3); // one step per stem
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (track.getNumClips(), 2);

    // Below the tracks: a new track named after the stem, removed by its undo too.
    const auto bass = DropFixture::object ({ { "stemFile", stem.getFullPathName() }, { "stemType", 2 } });
    f.view->itemDragEnter (f.item (bass, { 0, 500 }));
    f.view->itemDropped (f.item (bass, { 0, 500 }));
    ASSERT_EQ (f.project->getNumTracks(), 2);
    EXPECT_EQ (f.project->getTrackByIndex (1)->getName(), "BASS");
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.project->getNumTracks(), 1);
}

TEST (ArrangementViewDrops, PathArraysAreFileDrops)
{
    DropFixture f;
    const auto song = writeMidi (f.folder.getChildFile ("song.mid"), 1, { { "Piano", 1, 2 } });
    juce::var midiArray, wavArray;
    midiArray.append (song.getFullPathName());
    wavArray.append (f.wav ("x.wav").getFullPathName());
    EXPECT_TRUE (f.view->isInterestedInDragSource (f.item (midiArray, {})));
    EXPECT_FALSE (f.view->isInterestedInDragSource (f.item (wavArray, {})));

    f.view->itemDragEnter (f.item (midiArray, { 0, 300 }));
    EXPECT_TRUE (f.inspect.midiDragActive());
    f.view->itemDropped (f.item (midiArray, { 0, 300 }));
    EXPECT_FALSE (f.inspect.midiDragActive());
    f.waitForImports();
    ASSERT_EQ (f.project->getNumTracks(), 1);
    EXPECT_EQ (f.project->getTrackByIndex (0)->getClips()[0]->getName(), "song -- Piano");
}

TEST (ArrangementViewExportDrag, OffersTheFileOnlyOnceRenderedAndRemovesItWithTheView)
{
    DropFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio);
    const auto source = f.wav ("loop.wav");
    auto* clip = addClip (track, "Loop", model::ClipType::audio, 0.0, 4.0);
    clip->getOrCreateAudioData().sourceFilePath = source.getFullPathName();

    std::atomic<bool> release { false };
    std::atomic<int> renders { 0 };
    juce::Uuid renderedTrack;
    f.view->exportClipRenderer = [&] (const juce::File& out, const model::TimeRange& range, const juce::Uuid& trackId,
                                      const std::atomic<bool>& cancel)
    {
        renderedTrack = trackId;
        ++renders;
        while (! release && ! cancel)
            juce::Thread::sleep (1);
        return ! cancel && range.endBeat == 4.0 && source.copyFileTo (out);
    };
    juce::StringArray dragged;
    f.view->startExternalFileDrag = [&] (const juce::StringArray& files) { dragged = files; };

    const juce::Point<int> press { 40, DropFixture::rowY (0) };
    const auto drag = [&] (int x) { f.view->mouseDrag (f.event ({ x, press.y }, juce::ModifierKeys::leftButtonModifier, 1, press)); };
    f.view->mouseDown (f.event (press, juce::ModifierKeys::leftButtonModifier, 1, press));
    drag (43); // closer than 6 px: no render
    EXPECT_EQ (renders.load(), 0);
    drag (-100);
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return renders.load() == 1; }));
    drag (-120); // outside, but the file is not complete: no drag yet
    EXPECT_TRUE (dragged.isEmpty());
    EXPECT_FALSE (f.view->isExportFileReady());

    release = true;
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.view->isExportFileReady(); }));
    drag (-130);
    ASSERT_EQ (dragged.size(), 1);
    const juce::File exported (dragged[0]);
    EXPECT_TRUE (exported.existsAsFile());
    EXPECT_TRUE (exported.getFileName().startsWith ("kavro_zod_"));
    EXPECT_TRUE (exported.getFileName().endsWith (".wav"));
    EXPECT_FALSE (exported.getFileName().contains ("-"));
    EXPECT_NE (exported.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory)); // a private folder
    EXPECT_EQ (renderedTrack, track.getId());
    f.view->mouseUp (f.event ({ -130, press.y }, {}, 1, press));
    EXPECT_EQ (clip->getRange().startBeat, 0.0); // exported, not moved
    EXPECT_EQ (f.undoNames().size(), 0);
    EXPECT_EQ (renders.load(), 1);

    f.view.reset();
    EXPECT_FALSE (exported.exists());
    EXPECT_FALSE (exported.getParentDirectory().exists());
}

TEST (ArrangementViewExportDrag, AViewClosedMidRenderCancelsAndJoinsTheWorker)
{
    DropFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio);
    auto* clip = addClip (track, "Loop", model::ClipType::audio, 0.0, 4.0);
    clip->getOrCreateAudioData().sourceFilePath = f.wav ("loop.wav").getFullPathName();

    std::atomic<bool> started { false }, cancelled { false };
    f.view->exportClipRenderer = [&] (const juce::File& out, const model::TimeRange&, const juce::Uuid&, const std::atomic<bool>& cancel)
    {
        started = true;
        EXPECT_TRUE (out.replaceWithText ("partial"));
        while (! cancel)
            juce::Thread::sleep (1);
        cancelled = true;
        return false;
    };
    const juce::Point<int> press { 40, DropFixture::rowY (0) };
    f.view->mouseDown (f.event (press, juce::ModifierKeys::leftButtonModifier, 1, press));
    f.view->mouseDrag (f.event ({ 40, 900 }, juce::ModifierKeys::leftButtonModifier, 1, press));
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return started.load(); }));

    f.view.reset(); // joins the worker: it has returned when reset does
    EXPECT_TRUE (cancelled.load());
}

TEST (ArrangementViewExportDrag, WithoutARendererOrWithAMissingSourceTheDragMoves)
{
    DropFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio);
    auto* clip = addClip (track, "Loop", model::ClipType::audio, 0.0, 4.0);
    clip->getOrCreateAudioData().sourceFilePath = f.wav ("loop.wav").getFullPathName();
    clip->getOrCreateAudioData().sourceFileMissing = true;
    int renders = 0;
    f.view->exportClipRenderer = [&] (const juce::File&, const model::TimeRange&, const juce::Uuid&, const std::atomic<bool>&)
    {
        ++renders;
        return false;
    };
    f.gesture ({ { 40, DropFixture::rowY (0) }, { 140, DropFixture::rowY (0) } });
    EXPECT_EQ (renders, 0);
    EXPECT_EQ (clip->getRange().startBeat, 5.0);
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
/** Without a replacement the export drag renders through the engine's offline bounce:
    the track over the clip's range as a 44.1 kHz 24-bit WAV. A view closed while such
    a render runs cancels it and waits for it without blocking the render's own steps
    on the message thread. */
TEST (ArrangementViewExportDrag, TheDefaultRendererIsTheEnginesBounce)
{
    plugins::PluginManager plugins; // outlives the fixture's engine
    DropFixture f;
    f.engine.setFileManager (&f.files);
    f.engine.setPluginManager (&plugins);
    // The fixture's file manager goes before its engine: the engine lets go of it first.
    const juce::ScopeGuard detach { [&f] { f.engine.setFileManager (nullptr); } };
    auto& track = f.addTrack ("Audio", model::TrackType::audio);
    auto* clip = addClip (track, "Loop", model::ClipType::audio, 0.0, 4.0);
    clip->getOrCreateAudioData().sourceFilePath = f.wav ("loop.wav").getFullPathName();
    ASSERT_TRUE (f.view->exportClipRenderer);
    juce::StringArray dragged;
    f.view->startExternalFileDrag = [&] (const juce::StringArray& files) { dragged = files; };

    const juce::Point<int> press { 40, DropFixture::rowY (0) };
    const auto drag = [&] (int x) { f.view->mouseDrag (f.event ({ x, press.y }, juce::ModifierKeys::leftButtonModifier, 1, press)); };
    f.view->mouseDown (f.event (press, juce::ModifierKeys::leftButtonModifier, 1, press));
    drag (-100);
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.view->isExportFileReady(); }, 20000));
    drag (-130);
    ASSERT_EQ (dragged.size(), 1);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (dragged[0])));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_NEAR ((double) reader->lengthInSamples, 2.0 * 44100.0, 2.0); // 4 beats at 120 BPM
    }
    f.view->mouseUp (f.event ({ -130, press.y }, {}, 1, press));

    // A long clip: the view goes while its render runs.
    auto* longClip = addClip (track, "Long", model::ClipType::audio, 8.0, 4000.0);
    longClip->getOrCreateAudioData().sourceFilePath = f.wav ("long.wav").getFullPathName();
    const juce::Point<int> longPress { f.view->xAtBeat (10.0), DropFixture::rowY (0) };
    f.view->mouseDown (f.event (longPress, juce::ModifierKeys::leftButtonModifier, 1, longPress));
    f.view->mouseDrag (f.event ({ longPress.x, 900 }, juce::ModifierKeys::leftButtonModifier, 1, longPress));
    kavrodaw::test::pumpFor (50);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    f.view.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 10000.0);
}
} // namespace kavrodaw::ui
