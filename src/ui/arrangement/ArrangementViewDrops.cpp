#include "ui/arrangement/ArrangementView.h"

#include "ui/TypedFileChooser.h"

#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "model/ActionExecutor.h"
#include "model/BarGrid.h"
#include "model/ClipActions.h"
#include "model/NameRule.h"
#include "model/TrackActions.h"
#include "model/midifile/MidiClipConversion.h"
#include "model/midifile/MidiFileParser.h"
#include "model/midifile/MidiImportPlan.h"
#include "model/midifile/MidiTrackSplitter.h"
#include "session/StockInstruments.h"
#include "ui/ClipPalette.h"
#include "ui/Theme.h"
#include "ui/arrangement/MidiParseMessages.h"

#include <cmath>

namespace kavrodaw::ui::detail
{
juce::String formatMidiParseMessages (const model::MidiParseReport& report)
{
    juce::StringArray lines;
    for (const auto& e : report.errors)
        lines.add ("Error at byte " + juce::String (e.byteOffset) + ": " + e.text);
    for (const auto& w : report.warnings)
        lines.add ("Warning at byte " + juce::String (w.byteOffset) + ": " + w.text);
    return lines.joinIntoString ("\n");
}
} // namespace kavrodaw::ui::detail

namespace kavrodaw::ui
{
namespace
{
constexpr juce::int64 largeMidiFileBytes = 104857600;
constexpr juce::int64 largeMidiEventCount = 1000000;

bool hasExtension (const juce::String& path, std::initializer_list<const char*> extensions)
{
    const auto ext = juce::File::createFileWithoutCheckingPath (path).getFileExtension().toLowerCase();
    for (const auto* e : extensions)
        if (ext == e)
            return true;
    return false;
}

bool isMidiPath (const juce::String& path) { return hasExtension (path, { ".mid", ".midi" }); }
bool isAudioPath (const juce::String& path) { return hasExtension (path, { ".wav", ".aiff", ".aif", ".flac", ".mp3", ".ogg" }); }

bool acceptsMidi (const model::Track& track)
{
    return track.getType() == model::TrackType::midi || track.getType() == model::TrackType::instrument;
}

juce::Colour stemColour (int type)
{
    const auto& theme = getTheme();
    switch (type)
    {
        case 0: return theme.stemVocals;
        case 1: return theme.stemDrums;
        case 2: return theme.stemBass;
        case 4: return theme.stemGuitar;
        case 5: return theme.stemPiano;
        default: return theme.stemOther;
    }
}

juce::String stemClipName (int type)
{
    static const char* names[] { "vocals", "drums", "bass", "other", "guitar", "piano" };
    return juce::String (type >= 0 && type < 6 ? names[type] : "unknown").toUpperCase();
}

double roundHalfAway (double v) { return std::round (v); }
} // namespace

//==============================================================================
struct ArrangementView::MidiImportResult
{
    struct Parsed
    {
        juce::File file;
        model::MidiFileData data;
        std::vector<model::MidiImportTrackPlan> plan;
        juce::int64 eventCount = 0;
        bool skip = false;
    };

    std::vector<Parsed> parsed;
    juce::StringArray errors;
    double dropBeat = 0.0;
    juce::Uuid targetTrackId = juce::Uuid::null();
};

//==============================================================================
void ArrangementView::showBox (const juce::String& title, const juce::String& text)
{
    if (showMessageBox)
        showMessageBox (title, text);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text, "OK", this);
}

void ArrangementView::ask (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)
{
    if (askOkCancel)
    {
        askOkCancel (title, text, std::move (answer));
        return;
    }
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, text, {}, {}, this,
                                        juce::ModalCallbackFunction::create ([answer] (int result) { answer (result != 0); }));
}

juce::Array<juce::File> ArrangementView::choose (const juce::String& title, const juce::String& patterns)
{
    if (chooseFiles)
        return chooseFiles (title, patterns);
    return ui::chooseFilesToOpen (title, patterns);
}

//==============================================================================
bool ArrangementView::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (isMidiPath (f) || isAudioPath (f))
            return true;
    return false;
}

void ArrangementView::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    midiFileDragActive = ! files.isEmpty();
    for (const auto& f : files)
        if (! isMidiPath (f))
            midiFileDragActive = false;
    updateMidiFileDragHover (x, y);
    repaint();
}

void ArrangementView::fileDragMove (const juce::StringArray&, int x, int y)
{
    if (midiFileDragActive)
        updateMidiFileDragHover (x, y);
    repaint();
}

void ArrangementView::fileDragExit (const juce::StringArray&)
{
    midiFileDragActive = false;
    midiDropTargetValid = false;
    midiDropPreviewRect = {};
    repaint();
}

void ArrangementView::updateMidiFileDragHover (int x, int y)
{
    midiDropTargetValid = false;
    midiDropPreviewRect = {};
    const auto hh = headerHeight();
    if (y < hh)
        return;

    auto beat = juce::jmax (0.0, beatAtX (x));
    if (snapEnabled)
        beat = snapToGrid (beat);
    const auto left = xAtBeat (beat);
    // Four bars from the drop position, each as long as the meter in force makes it.
    const auto width = juce::jmax (40, (int) ((model::beatBarsLater (project.getTempoMap(), beat, 4) - beat) * pixelsPerBeat));

    int top = 0, height = 0;
    const auto index = trackIndexAtY (y);
    if (index >= 0 && index < project.getNumTracks())
    {
        const auto* track = project.getTrackByIndex (index);
        if (track == nullptr)
            return;
        height = juce::jmax (40, scaledRowHeight (track->getHeight()));
        top = trackYStart (index) - verticalOffset + hh;
        midiDropTargetValid = acceptsMidi (*track);
    }
    else
    {
        midiDropTargetValid = true;
        const auto n = project.getNumTracks();
        height = n == 0 ? 72 : juce::jmax (40, scaledRowHeight (project.getTrackByIndex (n - 1)->getHeight()));
        top = y - height / 2;
        top = juce::jmax (top, hh);
        top = juce::jmin (top, hh + viewportHeight - height);
    }
    midiDropPreviewRect = juce::Rectangle<int> (left, top, width, height)
                              .getIntersection (juce::Rectangle<int> (0, hh, viewportWidth, viewportHeight));
}

bool ArrangementView::acceptDropOnce (const juce::StringArray& files)
{
    // One gesture is one press: a second arrival of the same files under the same press,
    // moments later, is the same drop (a panel's drag that also reached the window as a
    // file drop).
    const auto key = files.joinIntoString ("\n");
    const auto press = dropGesturePressTime ? dropGesturePressTime() : juce::Time();
    const auto now = juce::Time::getMillisecondCounter();
    if (press != juce::Time() && lastDrop.has_value() && lastDrop->files == key && lastDrop->gesturePress == press
        && now - lastDrop->atMs < 2000u)
    {
        Logger::info ("Arrangement: the same drop arrived again; it was taken once");
        return false;
    }
    lastDrop = LastDrop { key, press, now };
    return true;
}

void ArrangementView::filesDropped (const juce::StringArray& paths, int x, int y)
{
    if (! acceptDropOnce (paths))
    {
        fileDragExit (paths);
        return;
    }
    dropFilesAt (paths, x, y);
}

void ArrangementView::dropFilesAt (const juce::StringArray& paths, int x, int y)
{
    fileDragExit (paths);

    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;

    juce::Array<juce::File> midiFiles, audioFiles;
    for (const auto& path : paths)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if (! file.existsAsFile())
            continue;
        if (isMidiPath (path))
            midiFiles.add (file);
        else if (isAudioPath (path))
            audioFiles.add (file);
    }

    juce::Component::SafePointer<ArrangementView> safe (this);
    auto proceed = [safe, midiFiles, audioFiles, x, y]
    {
        auto* view = safe.getComponent();
        if (view == nullptr)
            return;
        if (! midiFiles.isEmpty())
        {
            const auto index = view->trackIndexAtY (y);
            const auto* track = view->project.getTrackByIndex (index);
            if (y < view->headerHeight() || (track != nullptr && ! acceptsMidi (*track)))
                view->showBox ("MIDI import",
                               "MIDI files can only be imported onto instrument/MIDI tracks or empty arrangement space below tracks.");
            else
                view->queueMidiFileImport (midiFiles, x, y);
        }
        if (! audioFiles.isEmpty())
            view->importDroppedAudioFiles (audioFiles, {}, x, y);
    };

    // The size question comes before any work: a cancel drops the whole drop.
    for (const auto& file : midiFiles)
        if (file.getSize() > largeMidiFileBytes)
        {
            ask ("Large MIDI file",
                 "The MIDI file \"" + file.getFileName() + "\" is larger than 100MB and may impact performance.\nContinue import?",
                 [proceed] (bool ok)
                 {
                     if (ok)
                         proceed();
                 });
            return;
        }
    proceed();
}

void ArrangementView::importDroppedAudioFiles (const juce::Array<juce::File>& files, const juce::StringArray& clipNames, int x,
                                               int y)
{
    if (files.isEmpty())
        return;

    const auto beat = beatAtX (x);
    const auto index = trackIndexAtY (y);
    auto* targetTrack = project.getTrackByIndex (index);
    const bool newTrackMode = targetTrack == nullptr; // otherwise every file goes onto this track, end to end

    model::ActionExecutor* undo = actionExecutor;
    std::optional<model::ActionExecutor::ScopedTransaction> step;
    if (undo != nullptr)
        step.emplace (*undo, "Import audio (drag-and-drop)");

    const auto targetTrackId = targetTrack != nullptr ? targetTrack->getId() : juce::Uuid::null();
    auto cursor = roundHalfAway (juce::jmax (0.0, beat));
    bool changed = false;
    int imported = 0;
    juce::StringArray notAdded; // one line per file that added nothing, with the reason

    for (int i = 0; i < files.size(); ++i)
    {
        const auto& file = files.getReference (i);
        if (! audioFileManager.loadFile (file))
        {
            const auto& why = audioFileManager.getLastError();
            notAdded.add ("\"" + file.getFileName() + "\": " + (why.isNotEmpty() ? why : juce::String ("it could not be read")));
            continue;
        }
        const auto* info = audioFileManager.getFileInfo (file.getFullPathName());
        if (info == nullptr)
        {
            notAdded.add ("\"" + file.getFileName() + "\": it could not be read");
            continue;
        }

        const auto name = i < clipNames.size() && clipNames[i].isNotEmpty() ? clipNames[i] : file.getFileNameWithoutExtension();

        model::Track* track = nullptr;
        if (newTrackMode)
        {
            const auto colour = nextPaletteColor();
            if (undo != nullptr)
            {
                auto owned = std::make_unique<model::AddTrackAction> (project, name, model::TrackType::audio, colour, std::nullopt, -1);
                auto* action = owned.get();
                if (undo->perform (std::move (owned))) // the undo manager owns the action from here
                    track = project.getTrack (action->getCreatedTrackId());
            }
            else if ((track = project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, name, "Audio"),
                                                model::TrackType::audio, -1))
                     != nullptr)
            {
                track->setColor (colour);
            }
            changed = changed || track != nullptr;
        }
        else
        {
            track = project.getTrack (targetTrackId);
        }
        if (track == nullptr)
        {
            notAdded.add ("\"" + file.getFileName() + "\": no track could be made for it");
            continue;
        }

        const auto length = project.getTempoMap().secondsToBeats (info->durationSeconds);
        const auto start = snapEnabled ? snapToGrid (cursor) : cursor;
        model::TimeRange range;
        range.startBeat = start;
        range.endBeat = start + length;

        model::Clip clip (name, model::ClipType::audio, range);
        clip.setColor (newTrackMode ? track->getColor() : getNextClipColor());

        model::AudioClipData audio;
        audio.sourceFilePath = file.getFullPathName();
        audio.detectedBpm = info->beatInfo.isValid ? info->beatInfo.bpm : 0.0f;
        audio.firstBeatOffsetSec = info->beatInfo.phaseSeconds;
        if (info->key.confidence > 0.0f)
        {
            audio.detectedKeyRootPc = info->key.root;
            audio.detectedKeyScale = (int) info->key.scale;
            audio.keyDetectConfidence = info->key.confidence;
        }
        audio.crossfadeCurveType = model::ClipFadeType::equalPower;
        clip.setAudioData (audio);

        bool added = false;
        if (undo != nullptr)
            added = undo->perform (std::make_unique<model::AddClipAction> (project, track->getId(), clip.toValueTree()));
        else
            added = track->addClip (std::make_unique<model::Clip> (clip)) != nullptr;
        changed = changed || added;
        imported += added ? 1 : 0;
        if (! added)
            notAdded.add ("\"" + file.getFileName() + "\": its clip could not be added");

        if (! newTrackMode)
            cursor = range.endBeat;
    }

    // A drop that added nothing leaves the project as it was: not marked changed.
    if (changed)
        project.markDirty();
    if (undo == nullptr && changed)
        project.sendChangeMessage();
    rebuildClipThumbnails();
    repaint();
    Logger::info ("Arrangement: imported " + juce::String (imported) + " audio file(s) of " + juce::String (files.size())
                  + (newTrackMode ? " onto new tracks" : " onto one track"));

    // A drop that left files out says which and why.
    if (! notAdded.isEmpty())
        showBox ("Audio import",
                 juce::String (imported == 0 ? "Nothing was added." : "Some files were not added.") + "\n\n"
                     + notAdded.joinIntoString ("\n"));
}

//==============================================================================
void ArrangementView::queueMidiFileImport (const juce::Array<juce::File>& files, int x, int y)
{
    auto dropBeat = juce::jmax (0.0, beatAtX (x));
    if (snapEnabled)
        dropBeat = snapToGrid (dropBeat);

    auto targetTrackId = juce::Uuid::null();
    if (const auto* track = project.getTrackByIndex (trackIndexAtY (y)); track != nullptr && acceptsMidi (*track))
        targetTrackId = track->getId();

    ++pendingMidiImports;
    juce::Component::SafePointer<ArrangementView> safe (this);
    juce::Thread::launch ([safe, files, dropBeat, targetTrackId]
    {
        auto result = std::make_shared<MidiImportResult>();
        result->dropBeat = dropBeat;
        result->targetTrackId = targetTrackId;

        for (const auto& file : files)
        {
            if (! file.existsAsFile())
                continue;
            MidiImportResult::Parsed record;
            record.file = file;
            model::MidiParseReport report;
            if (model::MidiFileParser::parseFromFile (file, record.data, report))
            {
                record.plan = model::planMidiImport (record.data, {}, file.getFileNameWithoutExtension());
                for (const auto& t : record.data.tracks)
                    record.eventCount += t.eventCount;
                result->parsed.push_back (std::move (record));
            }
            else
            {
                const auto messages = kavrodaw::ui::detail::formatMidiParseMessages (report);
                Logger::error ("Drag/drop MIDI parse failed: " + file.getFullPathName() + " | " + messages);
                result->errors.add (file.getFileName() + ": " + messages);
            }
        }

        juce::MessageManager::callAsync ([safe, result]
        {
            auto* view = safe.getComponent();
            if (view == nullptr)
                return;
            if (result->parsed.empty())
            {
                --view->pendingMidiImports;
                view->showBox ("MIDI import failed", result->errors.isEmpty() ? juce::String ("No valid MIDI files were parsed.")
                                                                                : result->errors.joinIntoString ("\n\n"));
                return;
            }

            // The event-count questions are asked one after the other, before the
            // import opens its undo step and structure batch.
            // A pending answer holds the chain; the chain itself holds only a weak link.
            auto askNext = std::make_shared<std::function<void (size_t)>>();
            std::weak_ptr<std::function<void (size_t)>> weakNext = askNext;
            *askNext = [safe, result, weakNext] (size_t i)
            {
                auto* v = safe.getComponent();
                if (v == nullptr)
                    return;
                for (; i < result->parsed.size(); ++i)
                {
                    auto& record = result->parsed[i];
                    if (! record.data.tracks.empty() && record.eventCount > largeMidiEventCount)
                    {
                        v->ask ("Large MIDI event count",
                                "The MIDI file \"" + record.file.getFileName() + "\" contains " + juce::String (record.eventCount)
                                    + " events and may impact performance.\nContinue import?",
                                [result, next = weakNext.lock(), i] (bool ok)
                                {
                                    result->parsed[i].skip = ! ok;
                                    if (next != nullptr)
                                        (*next) (i + 1);
                                });
                        return;
                    }
                }
                --v->pendingMidiImports;
                v->applyMidiImport (*result);
            };
            (*askNext) (0);
        });
    });
}

void ArrangementView::applyMidiImport (MidiImportResult& result)
{
    model::ActionExecutor* undo = actionExecutor;
    std::optional<model::ActionExecutor::ScopedTransaction> step;
    if (undo != nullptr)
        step.emplace (*undo, "Import MIDI (drag-and-drop)");

    project.beginStructureBatch();
    const juce::ScopeGuard endBatch { [this] { project.endStructureBatch(); } };

    for (auto& record : result.parsed)
    {
        if (record.skip)
            continue;

        const auto ppq = record.data.ticksPerQuarterNote < 2 ? 1 : record.data.ticksPerQuarterNote;
        const auto barBeats = model::midiFileBarLengthBeats (record.data);
        auto micros = record.data.tempoChanges.empty() ? record.data.defaultMicrosecondsPerQuarter
                                                       : record.data.tempoChanges.front().microsecondsPerQuarter;
        if (micros == 0)
            micros = 1;

        model::MidiImportSourceContext context;
        context.originalFilename = record.file.getFileName();
        context.originalBpm = 60000000.0 / (double) micros;
        context.originalPpq = ppq;
        context.fileSha256 = juce::String::toHexString (record.file.hashCode64()) + juce::String::toHexString (record.file.getSize());
        context.importTimestampIso8601 = juce::Time::getCurrentTime().toISO8601 (true);

        for (const auto& entry : record.plan)
        {
            model::Track* track = nullptr;
            if (! result.targetTrackId.isNull())
                track = project.getTrack (result.targetTrackId);
            if (track == nullptr)
            {
                const auto colour = nextPaletteColor();
                if (undo != nullptr)
                {
                    auto owned = std::make_unique<model::AddTrackAction> (project, entry.name, model::TrackType::instrument, colour,
                                                              entry.midiChannel, -1);
                    auto* action = owned.get();
                    if (undo->perform (std::move (owned))) // owned by the undo manager from here
                        track = project.getTrack (action->getCreatedTrackId());
                }
                else if ((track = project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, entry.name, "Instrument"),
                                                    model::TrackType::instrument, -1))
                         != nullptr)
                {
                    track->setColor (colour);
                    track->setMidiInputChannel (entry.midiChannel);
                }

                // A new track plays what lands on it: the stock instrument its notes need, held
                // by the track itself, so that undo's retired track and redo keep it.
                if (track != nullptr && pluginManager != nullptr)
                {
                    const auto kind = entry.isDrumTrack ? StockInstrumentKind::drums : StockInstrumentKind::pitched;
                    if (juce::String reason; ! installStockInstrument (*track, pluginManager, kind, reason) || reason.isNotEmpty())
                        Logger::warning ("Drag/drop MIDI import: track \"" + track->getName() + "\": " + reason);
                }
            }
            if (track == nullptr)
                continue;

            for (size_t i = 0; i < entry.segments.size(); ++i)
            {
                const auto& segment = entry.segments[i];
                auto data = model::midiClipDataFromTrackData (segment.data, ppq, &context);
                const auto range = model::importedClipRange (segment, ppq, result.dropBeat, barBeats);

                auto name = record.file.getFileNameWithoutExtension() + " -- " + entry.name;
                if (entry.segments.size() > 1)
                    name << " (" << (int) (i + 1) << ")";

                model::Clip clip (name, model::ClipType::midi, range);
                clip.setColor (track->getColor());
                clip.setMidiData (data);
                if (undo != nullptr)
                    (void) undo->perform (std::make_unique<model::AddClipAction> (project, track->getId(), clip.toValueTree()));
                else
                    track->addClip (std::make_unique<model::Clip> (clip));
            }
        }
    }

    if (undo == nullptr)
        project.markDirty();
    rebuildClipThumbnails();
    repaint();
    Logger::info ("Drag/drop MIDI import completed for " + juce::String ((int) result.parsed.size()) + " file(s).");
}

//==============================================================================
bool ArrangementView::isInterestedInDragSource (const SourceDetails& details)
{
    const auto& d = details.description;
    if (auto* array = d.getArray())
    {
        for (const auto& item : *array)
            if (isMidiPath (item.toString()))
                return true;
        return false;
    }
    if (auto* object = d.getDynamicObject())
    {
        if (object->hasProperty ("stemFile"))
            return true;
        const auto exists = [] (const juce::var& path)
        { return juce::File::isAbsolutePath (path.toString()) && juce::File (path.toString()).existsAsFile(); };
        if (object->hasProperty ("sampleFile"))
            return exists (object->getProperty ("sampleFile"));
        if ((bool) object->getProperty ("youtubeAudio"))
            return exists (object->getProperty ("path"));
    }
    return false;
}

namespace
{
juce::StringArray pathsOf (const juce::var& description)
{
    juce::StringArray paths;
    if (auto* array = description.getArray())
        for (const auto& item : *array)
            paths.add (item.toString());
    return paths;
}

/** The file and clip name of a sample or video-audio description; none when it names neither. */
std::optional<std::pair<juce::File, juce::String>> audioItemOf (const juce::DynamicObject& object)
{
    juce::String pathKey, nameKey;
    if ((bool) object.getProperty ("youtubeAudio"))
        pathKey = "path", nameKey = "clipName";
    else if (object.hasProperty ("sampleFile"))
        pathKey = "sampleFile", nameKey = "sampleName";
    else
        return std::nullopt;

    const auto path = object.getProperty (pathKey).toString();
    if (! juce::File::isAbsolutePath (path))
        return std::make_pair (juce::File(), juce::String());
    const juce::File file (path);
    auto name = object.getProperty (nameKey).toString().trim();
    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();
    return std::make_pair (file, name);
}
} // namespace

void ArrangementView::itemDragEnter (const SourceDetails& details)
{
    if (details.description.isArray())
    {
        fileDragEnter (pathsOf (details.description), details.localPosition.x, details.localPosition.y);
        return;
    }
    auto* object = details.description.getDynamicObject();
    stemDragActive = audioDragActive = false;
    if (object == nullptr)
        return;

    if (const auto item = audioItemOf (*object))
    {
        audioDragFile = item->first.getFullPathName();
        audioDragName = item->second;
        audioDragActive = item->first.existsAsFile();
        if (audioDragActive)
        {
            dropPreviewColour = getTheme().accent;
            itemDragMove (details);
            return;
        }
    }
    if (object->hasProperty ("stemFile"))
    {
        stemDragActive = true;
        stemDragFile = object->getProperty ("stemFile").toString();
        stemDragType = (int) object->getProperty ("stemType");
        itemDragMove (details);
    }
}

void ArrangementView::itemDragMove (const SourceDetails& details)
{
    const auto x = details.localPosition.x, y = details.localPosition.y;
    if (details.description.isArray())
    {
        fileDragMove (pathsOf (details.description), x, y);
        return;
    }
    if (! stemDragActive && ! audioDragActive)
        return;

    auto beat = beatAtX (x);
    if (snapEnabled)
        beat = snapToGrid (beat);
    beat = juce::jmax (0.0, beat);

    const auto path = audioDragActive ? audioDragFile : stemDragFile;
    double length = 4.0;
    if (path.isNotEmpty())
        if (const auto* info = audioFileManager.getFileInfo (path); info != nullptr && info->durationSeconds > 0.0)
        {
            auto tempo = project.getTempoMap().getTempoAtBeat (beat);
            if (tempo <= 0.0)
                tempo = 120.0;
            length = tempo * info->durationSeconds / 60.0;
        }

    const auto left = xAtBeat (beat);
    const auto width = juce::jmax (4, xAtBeat (beat + length) - left);
    const auto index = trackIndexAtY (y);
    if (const auto* track = project.getTrackByIndex (index))
        dropPreviewRect = { left, trackYStart (index) - verticalOffset + headerHeight(), width, totalTrackHeight (*track) };
    else
        dropPreviewRect = { left, y - 20, width, 40 };
    dropPreviewColour = audioDragActive ? getTheme().accent : stemColour (stemDragType);
    repaint();
}

void ArrangementView::itemDragExit (const SourceDetails& details)
{
    if (details.description.isArray())
    {
        fileDragExit (pathsOf (details.description));
        return;
    }
    stemDragActive = audioDragActive = false;
    dropPreviewRect = {};
    repaint();
}

void ArrangementView::itemDropped (const SourceDetails& details)
{
    const auto x = details.localPosition.x, y = details.localPosition.y;
    if (details.description.isArray())
    {
        const auto paths = pathsOf (details.description);
        if (! paths.isEmpty())
            filesDropped (paths, x, y);
        return;
    }
    auto* object = details.description.getDynamicObject();
    if (object == nullptr)
        return;

    if (const auto item = audioItemOf (*object))
    {
        if (! item->first.existsAsFile())
            return;
        audioDragActive = stemDragActive = false;
        dropPreviewRect = {};
        if (acceptDropOnce (juce::StringArray (item->first.getFullPathName())))
            importDroppedAudioFiles ({ item->first }, juce::StringArray (item->second), x, y);
        repaint();
        return;
    }

    if (! stemDragActive)
        return;
    stemDragActive = false;
    dropPreviewRect = {};
    repaint();

    const auto path = object->getProperty ("stemFile").toString();
    const auto type = (int) object->getProperty ("stemType");
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile() || ! acceptDropOnce (juce::StringArray (path)))
        return;
    const juce::File file (path);

    auto start = beatAtX (x);
    if (snapEnabled)
        start = snapToGrid (start);
    start = roundHalfAway (juce::jmax (0.0, start));
    auto tempo = project.getTempoMap().getTempoAtBeat (start);
    if (tempo <= 0.0)
        tempo = 120.0;

    audioFileManager.loadFile (file);
    double length = 4.0;
    juce::String readError;
    if (const auto* info = audioFileManager.getFileInfo (path); info != nullptr && info->durationSeconds > 0.0)
        length = tempo * info->durationSeconds / 60.0;
    else if (const auto reader = OutsideAudio::open (file, readError); reader != nullptr && reader->sampleRate > 0.0)
        length = tempo * ((double) reader->lengthInSamples / reader->sampleRate) / 60.0;

    const auto name = stemClipName (type);
    model::ActionExecutor* undo = actionExecutor;
    std::optional<model::ActionExecutor::ScopedTransaction> step;
    if (undo != nullptr)
        step.emplace (*undo, "Import audio (drag-and-drop)");

    auto* track = project.getTrackByIndex (trackIndexAtY (y));
    if (track == nullptr)
    {
        if (undo != nullptr)
        {
            auto owned = std::make_unique<model::AddTrackAction> (project, name, model::TrackType::audio, std::nullopt, std::nullopt, -1);
            auto* action = owned.get();
            if (undo->perform (std::move (owned))) // owned by the undo manager from here
                track = project.getTrack (action->getCreatedTrackId());
        }
        else
        {
            track = project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, name, "Audio"), model::TrackType::audio, -1);
        }
    }
    if (track == nullptr)
        return;

    model::TimeRange range;
    range.startBeat = start;
    range.endBeat = start + length;
    model::Clip clip (name, model::ClipType::audio, range);
    clip.setColor (track->getColor());
    clip.getOrCreateAudioData().sourceFilePath = path;

    if (undo != nullptr)
        (void) undo->perform (std::make_unique<model::AddClipAction> (project, track->getId(), clip.toValueTree()));
    else
        track->addClip (std::make_unique<model::Clip> (clip));

    project.markDirty();
    project.sendChangeMessage();
    rebuildClipThumbnails();
    repaint();
}
} // namespace kavrodaw::ui
