#include "ui/editor/MainEditorMediaOps.h"

#include "engine/AudioEngine.h"
#include "engine/files/CheckedAudioFileWriter.h"
#include "model/Track.h"

#include <clocale>
#include <cmath>
#include <cwctype>
#include <limits>
#include <locale.h>

namespace kavrodaw::ui::detail
{
namespace
{
    /** A leading optionally signed decimal integer (0 without digits); false when it does not fit an int. */
    bool readLeadingInt (const juce::String& field, int& value)
    {
        auto p = field.getCharPointer();
        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = p.getAndAdvance() == '-';

        long long v = 0;
        while (juce::CharacterFunctions::isDigit (*p))
        {
            v = v * 10 + (long long) (p.getAndAdvance() - '0');
            if (v > (long long) std::numeric_limits<int>::max())
                return false;
        }
        value = (int) (negative ? -v : v);
        return true;
    }

    /** Unicode classification through the C.UTF-8 locale when it exists (the process
        locale may be "C", which sees only ASCII); otherwise every character outside
        the punctuation, symbol and private blocks counts as a letter.
    */
    bool isLetterOrDigitOfAnyScript (juce::juce_wchar c)
    {
        if (c < 128)
            return juce::CharacterFunctions::isLetterOrDigit ((char) c);

        static const locale_t utf8 = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) 0);
        if (utf8 != (locale_t) 0)
            return iswalnum_l ((wint_t) c, utf8) != 0;

        const auto in = [c] (juce::juce_wchar a, juce::juce_wchar b) { return c >= a && c <= b; };
        return ! (in (0x80, 0xbf) || c == 0xd7 || c == 0xf7 || in (0x2000, 0x2bff) || in (0x3000, 0x303f)
                  || in (0xe000, 0xf8ff) || in (0xfe30, 0xfe4f) || in (0xff00, 0xff0f) || in (0xff1a, 0xff20)
                  || in (0xfff0, 0xffff) || in (0x1f000, 0x1faff));
    }

    juce::String withIndexSuffix (const juce::File& file, int n)
    {
        return file.getFileNameWithoutExtension() + " (" + juce::String (n) + ")" + file.getFileExtension();
    }
} // namespace

double parseBarsBeatsTicks (const juce::String& text, const model::TempoMap& tempo)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return -1.0;

    juce::StringArray fields;
    fields.addTokens (trimmed, ":", {}); // empty fields count: "1::0" has three
    if (fields.size() < 2)
        return -1.0;

    int bar = 0, beat = 0, ticks = 0;
    if (! readLeadingInt (fields[0], bar) || ! readLeadingInt (fields[1], beat)
        || (fields.size() > 2 && ! readLeadingInt (fields[2], ticks)))
        return -1.0;
    if (bar < 1 || beat < 1 || ticks < 0)
        return -1.0;

    return tempo.barStartBeat (bar) + (double) (beat - 1) + (double) ticks / 1000.0;
}

juce::String formatBarsBeatsTicks (double beats, const model::TempoMap& tempo)
{
    // Rounded to the thousandth first, so that 0.9996 reads as the next beat's 000.
    const auto thousandths = (juce::int64) std::llround (std::isfinite (beats) ? juce::jmax (0.0, beats) * 1000.0 : 0.0);
    const auto position = tempo.barAt ((double) thousandths / 1000.0);
    const auto whole = std::floor (position.beatInBar + 1.0e-9);
    const auto rest = juce::jlimit<juce::int64> (0, 999, std::llround ((position.beatInBar - whole) * 1000.0));
    return juce::String (position.bar) + ":" + juce::String ((juce::int64) whole + 1) + ":" + juce::String (rest).paddedLeft ('0', 3);
}

juce::String sanitizeForFilename (const juce::String& name)
{
    juce::String out;
    out.preallocateBytes (name.getNumBytesAsUTF8());
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool keep = c == ' ' || c == '-' || c == '_' || isLetterOrDigitOfAnyScript (c);
        out += keep ? juce::String::charToString (c) : juce::String ("_");
    }
    return out.trim();
}

bool readBounceRange (const BounceDialogControls& controls, const model::Project& project, std::optional<model::TimeRange>& range)
{
    range.reset();
    const auto make = [] (double start, double end)
    {
        model::TimeRange r;
        r.startBeat = start;
        r.endBeat = end;
        return r;
    };

    switch (controls.rangeIndex)
    {
        case 3: // Custom
        {
            const double start = parseBarsBeatsTicks (controls.start, project.getTempoMap());
            const double end = parseBarsBeatsTicks (controls.end, project.getTempoMap());
            if (start < 0.0 || ! (start < end))
                return false;
            range = make (start, end);
            return true;
        }
        case 2: // Left -> Right Markers: the loop
        {
            const auto& transport = project.getTransportState();
            const double start = transport.getLoopStartBeat(), end = transport.getLoopEndBeat();
            if (! (start < end))
                return false;
            range = make (start, end);
            return true;
        }
        case 1: // Begin -> End Marker
        {
            double end = -1.0;
            if (const auto* markers = project.getMarkerTrack(); markers != nullptr)
                for (const auto& m : markers->getMarkers())
                {
                    if (m == nullptr)
                        continue;
                    const auto name = m->getName().trim().toLowerCase();
                    if (name == "end" || name == "eot" || name == "end of track" || name == "out")
                    {
                        end = m->getPositionInBeats();
                        break;
                    }
                }
            if (! (end > 0.0))
                end = juce::jmax (1.0, project.getProjectLengthInBeats());
            range = make (0.0, end);
            return true;
        }
        default:
            return true; // the whole project
    }
}

juce::File resolveTypedOutput (const juce::String& typed, const juce::File& relativeTo, const juce::String& nameInFolder)
{
    const auto text = typed.trim();
    if (text.isEmpty())
        return {};
    const auto named = juce::File::isAbsolutePath (text) ? juce::File (text) : relativeTo.getChildFile (text);
    // A folder there by an audio file's name ("mix.wav") stays in the file's way, and the
    // bounce says so: only a folder typed as one, or one with no such name, takes the file.
    const bool audioName = named.hasFileExtension (".wav;.aif;.aiff;.flac");
    if (text.endsWithChar ('/') || text.endsWithChar (juce::File::getSeparatorChar()) || (named.isDirectory() && ! audioName))
    {
        const auto name = sanitizeForFilename (nameInFolder).trim();
        return named.getChildFile (name.isNotEmpty() ? name : juce::String ("Bounce"));
    }
    return named;
}

std::optional<model::TimeRange> renderedBounceSpan (int rangeIndex, const model::Project& project)
{
    if (rangeIndex == 3)
        return std::nullopt;

    BounceDialogControls controls;
    controls.rangeIndex = rangeIndex;
    std::optional<model::TimeRange> range;
    if (! readBounceRange (controls, project, range))
        return std::nullopt;
    if (range.has_value())
        return range;

    // The whole project, as the engine's bounce measures it.
    model::TimeRange whole;
    whole.startBeat = 0.0;
    whole.endBeat = juce::jmax (0.0, project.getProjectLengthInBeats());
    if (! (whole.startBeat < whole.endBeat))
    {
        const double tempo = project.getTempoMap().getTempoAtBeat (0.0);
        whole.endBeat = juce::jmax ((tempo > 0.0 ? tempo : 120.0) / 60.0, 1.0);
    }
    return whole;
}

juce::String extensionForFormat (const juce::String& format)
{
    const auto f = format.trim().toUpperCase();
    return f == "AIFF" ? ".aiff" : f == "FLAC" ? ".flac" : ".wav";
}

juce::File bounceMixFile (const juce::File& output, const juce::String& format)
{
    return UserFileWriter::finalPath (output, UserFileWriter::audioFile (format));
}

std::vector<BounceStem> planBounceStems (const juce::File& output, const juce::String& format,
                                         const std::vector<std::pair<juce::Uuid, juce::String>>& tracks)
{
    // Named after the mix as it is written: "Take.aif" gives "Take.aiff" and "Take_Keys.aiff",
    // "Mix 1.5" gives "Mix 1.5.wav" and "Mix 1.5_Keys.wav".
    const auto mix = bounceMixFile (output, format);
    const auto extension = UserFileWriter::audioFile (format).extension;
    const auto base = mix.getFileName().dropLastCharacters (extension.length());
    const auto folder = mix.getParentDirectory();

    std::vector<BounceStem> stems;
    juce::StringArray taken;
    for (const auto& [id, name] : tracks)
    {
        auto file = folder.getChildFile (base + "_" + sanitizeForFilename (name) + extension);
        const auto plain = file;
        for (int n = 2; taken.contains (file.getFileName(), true); ++n)
            file = folder.getChildFile (withIndexSuffix (plain, n));
        taken.add (file.getFileName());
        stems.push_back ({ id, file });
    }
    return stems;
}

bool runBounce (const BounceDialogResult& answer, const std::vector<BounceStem>& stems, const BounceCalls& calls)
{
    calls.setProgress (-1.0);
    calls.setStatus ("Preparing render...");
    std::atomic<bool> cancel { false };

    const auto progressIn = [&calls, &cancel] (double base, double scale)
    {
        return [&calls, &cancel, base, scale] (double fraction)
        {
            // The last render's end is 100% however its base and share add up in floating point.
            const double overall = juce::jlimit (0.0, 1.0, fraction * scale + base);
            calls.setProgress (overall);
            calls.setStatus ("Bouncing... " + juce::String ((int) (overall * 100.0 + 1.0e-9)) + "%");
            if (calls.shouldExit())
                cancel.store (true);
        };
    };

    if (! answer.stems)
        return calls.render (answer.outputFile, std::nullopt, progressIn (0.0, 1.0), &cancel);

    const double total = (double) stems.size() + 1.0;
    int done = 0;
    if (calls.renderStems && ! stems.empty() && ! calls.shouldExit())
    {
        const int written = calls.renderStems (stems, progressIn (0.0, (double) stems.size() / total), &cancel);
        if (written >= 0 && written < (int) stems.size())
            return false; // the stems written before the failure stay; no mix
        if (written >= 0)
            return calls.render (answer.outputFile, std::nullopt, progressIn ((double) stems.size() / total, 1.0 / total), &cancel);
    }
    for (const auto& stem : stems)
    {
        if (calls.shouldExit())
        {
            cancel.store (true);
            break;
        }
        if (! calls.render (stem.file, stem.trackId, progressIn ((double) done / total, 1.0 / total), &cancel))
            return false; // the stems written so far stay; no mix
        ++done;
    }
    return calls.render (answer.outputFile, std::nullopt, progressIn ((double) done / total, 1.0 / total), &cancel);
}

juce::String bounceFinishedMessage (const juce::Array<juce::File>& written, const juce::Array<juce::File>& silentFiles)
{
    juce::String text ("Export finished successfully. Written: " + UserFileWriter::describe (written) + ".");
    if (silentFiles.isEmpty())
        return text;
    juce::StringArray names;
    for (const auto& f : silentFiles)
        names.add (f.getFileName());
    return text + "\n\nWarning: the rendered audio is silent (empty range or content): " + names.joinIntoString (", ") + ".";
}

juce::String bounceFailedMessage (const juce::String& why, const juce::Array<juce::File>& written)
{
    juce::String text (why.isNotEmpty() ? "Export failed: " + why : juce::String ("Export failed or was cancelled."));
    if (written.isEmpty())
        return text.endsWith ("Nothing was written.") ? text : text + "\n\nNothing was written.";
    return text + "\n\nWritten before it stopped: " + UserFileWriter::describe (written) + ".";
}

juce::Array<juce::File> BounceRunner::getSilentFiles() const
{
    const juce::ScopedLock sl (silentLock);
    return silentFiles;
}

void BounceRunner::noteSilentFiles()
{
    const auto silent = engine.getSilentFilesOfLastBounce();
    const auto why = AudioEngine::getLastBounceError(); // this thread's bounce
    const juce::ScopedLock sl (silentLock);
    silentFiles.addArray (silent);
    if (why.isNotEmpty())
        failure = why;
}

juce::String BounceRunner::getFailure() const
{
    const juce::ScopedLock sl (silentLock);
    return failure;
}

BounceRunner::BounceRunner (AudioEngine& e, BounceDialogResult a, std::vector<BounceStem> s, UserFileWriter::Grant& g)
    : juce::ThreadWithProgressWindow ("Bouncing...", true, true, 10000, {}, nullptr),
      engine (e),
      answer (std::move (a)),
      stems (std::move (s)),
      grant (g)
{
    if (auto* window = getAlertWindow())
    {
        showPercentageOnlyInStatus (*window);
        cancelByAskingTheRenderToStop (*window);
    }
}

void BounceRunner::cancelByAskingTheRenderToStop (juce::AlertWindow& window)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            button->onClick = [this, safe = juce::Component::SafePointer<juce::Button> (button)]
            {
                // The render sees it at its next block, cleans up and ends its thread; the
                // window closes then (its timer finds the thread gone), as after a bounce.
                signalThreadShouldExit();
                if (auto* pressed = safe.getComponent())
                    pressed->setEnabled (false);
            };
}

void BounceRunner::showPercentageOnlyInStatus (juce::AlertWindow& window)
{
    for (auto* child : window.getChildren())
        if (auto* bar = dynamic_cast<juce::ProgressBar*> (child))
            bar->setTextToDisplay ({});
}

void BounceRunner::run()
{
    BounceCalls calls;
    calls.render = [this] (const juce::File& file, std::optional<juce::Uuid> trackId, std::function<void (double)> progress,
                           std::atomic<bool>* cancel)
    {
        const bool ok = engine.bounceToFile (grant, file, answer.range, answer.sampleRate, answer.bitDepth, answer.format,
                                             std::move (progress), cancel, answer.normalize, trackId);
        noteSilentFiles();
        return ok;
    };
    calls.renderStems = [this] (const std::vector<BounceStem>& all, std::function<void (double)> progress, std::atomic<bool>* cancel)
    {
        std::vector<AudioEngine::StemTarget> targets;
        for (const auto& stem : all)
            targets.push_back ({ stem.trackId, stem.file });
        const int written = engine.bounceStemsToFiles (grant, targets, answer.range, answer.sampleRate, answer.bitDepth, answer.format,
                                                       std::move (progress), cancel, answer.normalize);
        noteSilentFiles();
        return written;
    };
    calls.setProgress = [this] (double p)
    {
        lastProgress.store (p);
        setProgress (p);
    };
    calls.setStatus = [this] (const juce::String& text) { setStatusMessage (text); };
    calls.shouldExit = [this] { return threadShouldExit(); };
    success.store (runBounce (answer, stems, calls));
}

//==============================================================================
juce::String importableAudioPatterns()
{
    return "*.wav;*.wave;*.aif;*.aiff;*.flac;*.mp3;*.ogg";
}

model::Clip audioClipForFile (const juce::String& name, const juce::File& file, const AudioFileManager::CachedFile& info, double startBeat,
                              const model::TempoMap& tempoMap)
{
    model::TimeRange range;
    range.startBeat = startBeat;
    range.endBeat = startBeat + tempoMap.secondsToBeats (info.durationSeconds);
    model::Clip clip (name, model::ClipType::audio, range);
    model::AudioClipData audio;
    audio.sourceFilePath = file.getFullPathName();
    audio.detectedBpm = info.beatInfo.isValid ? info.beatInfo.bpm : 0.0f;
    audio.firstBeatOffsetSec = info.beatInfo.phaseSeconds;
    if (info.key.confidence > 0.0f)
    {
        audio.detectedKeyRootPc = info.key.root;
        audio.detectedKeyScale = (int) info.key.scale;
        audio.keyDetectConfidence = info.key.confidence;
    }
    clip.setAudioData (audio);
    return clip;
}

//==============================================================================
model::MidiExportOptions readMidiExportOptions (const MidiExportControls& controls)
{
    const auto intOf = [] (const juce::String& text)
    {
        int v = 0;
        return readLeadingInt (text.trim(), v) ? v : (text.trim().startsWithChar ('-') ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max());
    };

    model::MidiExportOptions options;
    options.trackSelection = controls.sourceIndex == 1 ? 1 : 0;
    const int index = intOf (controls.trackIndex);
    options.trackIndex = index <= 1 ? 0 : index - 1;
    options.multiTrack = controls.formatIndex != 1;

    const auto ppqText = controls.ppq.trim();
    const int ppq = intOf (ppqText == "Custom" ? controls.customPpq : ppqText);
    options.ppq = ppq < 25 ? 24 : ppq; // the writer limits the top
    bool* flags[] = { &options.includeNotes, &options.includeControllers, &options.includePitchBend, &options.includeAftertouch,
                      &options.includeProgramChanges, &options.includeTempoMap, &options.includeTimeSignatures, &options.includeSysEx };
    for (int i = 0; i < 8; ++i)
        *flags[i] = controls.includes[i];
    options.limitToRange = false;
    return options;
}

juce::File midiExportTarget (const juce::File& chosen)
{
    return UserFileWriter::finalPath (chosen, UserFileWriter::midiFile());
}

//==============================================================================
std::optional<model::TimeRange> spanOfClips (const model::Track& track)
{
    double start = std::numeric_limits<double>::infinity(), end = -std::numeric_limits<double>::infinity();
    for (const auto& clip : track.getClips())
        if (clip != nullptr)
        {
            start = juce::jmin (start, clip->getRange().startBeat);
            end = juce::jmax (end, clip->getRange().endBeat);
        }
    if (! std::isfinite (start) || ! (start < end))
        return std::nullopt;
    model::TimeRange r;
    r.startBeat = start;
    r.endBeat = end;
    return r;
}

juce::String stemFormatFromExtension (const juce::File& file)
{
    const auto ext = file.getFileExtension();
    if (ext.equalsIgnoreCase (".aif") || ext.equalsIgnoreCase (".aiff"))
        return "AIFF";
    if (ext.equalsIgnoreCase (".flac"))
        return "FLAC";
    return "WAV";
}

juce::File stemWrittenFile (const juce::File& chosen)
{
    return UserFileWriter::finalPath (chosen, UserFileWriter::audioFile (stemFormatFromExtension (chosen)));
}

juce::File renderFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kavro").getChildFile ("renders");
}

//==============================================================================
juce::StringArray splitPresetTags (const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens (text, ",", {});
    juce::StringArray out;
    for (const auto& piece : pieces)
        if (const auto t = piece.trim().toLowerCase(); t.isNotEmpty())
            out.add (t);
    return out;
}

juce::var buildPresetMapping (const PresetPoolFormState& form)
{
    auto* o = new juce::DynamicObject();
    juce::var mapping (o);
    if (form.mappingId.trim().isNotEmpty())
        o->setProperty ("id", form.mappingId.trim());
    o->setProperty ("plugin_name", form.pluginName.trim());
    o->setProperty ("plugin_id", form.pluginId.trim());
    o->setProperty ("plugin_format", form.pluginFormat.trim());
    o->setProperty ("preset_name", form.presetName.trim());
    const double weight = form.weight.trimStart().getDoubleValue();
    o->setProperty ("weight", std::isfinite (weight) ? weight : 0.0);
    const auto list = [] (const juce::String& text)
    {
        juce::Array<juce::var> a;
        for (const auto& t : splitPresetTags (text))
            a.add (t);
        return juce::var (a);
    };
    o->setProperty ("roles", list (form.roles));
    o->setProperty ("genres", list (form.genres));
    o->setProperty ("moods", list (form.moods));
    return mapping;
}

void loadPresetMappingIntoForm (const juce::var& mapping, PresetPoolFormState& form)
{
    const auto joined = [&mapping] (const char* key)
    {
        juce::StringArray parts;
        if (const auto* a = mapping[key].getArray())
            for (const auto& v : *a)
                parts.add (v.toString());
        return parts.joinIntoString (", ");
    };
    form.mappingId = mapping["id"].toString();
    form.pluginName = mapping["plugin_name"].toString();
    form.pluginId = mapping["plugin_id"].toString();
    form.pluginFormat = mapping["plugin_format"].toString();
    form.presetName = mapping["preset_name"].toString();
    form.weight = mapping.hasProperty ("weight") ? mapping["weight"].toString() : juce::String ("1");
    form.roles = joined ("roles");
    form.genres = joined ("genres");
    form.moods = joined ("moods");
}

juce::var findPresetMapping (const juce::Array<juce::var>& list, const juce::String& id)
{
    for (const auto& m : list)
        if (m.isObject() && m["id"].toString() == id)
            return m;
    return {};
}

juce::Array<juce::var> effectivePresetMappings (const juce::Array<juce::var>& global, const juce::Array<juce::var>& project)
{
    auto out = global;
    for (const auto& m : project)
    {
        const auto id = m["id"].toString();
        bool replaced = false;
        if (id.isNotEmpty())
            for (auto& e : out)
                if (e["id"].toString() == id)
                {
                    e = m;
                    replaced = true;
                    break;
                }
        if (! replaced)
            out.add (m);
    }
    return out;
}

int scorePresetMapping (const juce::var& mapping, const PresetPoolFormState& query)
{
    const auto listOf = [&mapping] (const char* key)
    {
        juce::StringArray out;
        if (const auto* a = mapping[key].getArray())
            for (const auto& v : *a)
                out.add (v.toString().trim().toLowerCase());
        return out;
    };

    int score = 0;
    const struct
    {
        const char* key;
        const juce::String& text;
        int points;
    } lists[] = { { "roles", query.roles, 50 }, { "genres", query.genres, 30 }, { "moods", query.moods, 15 } };
    for (const auto& l : lists)
    {
        const auto have = listOf (l.key);
        for (const auto& wanted : splitPresetTags (l.text))
            score += have.contains (wanted) ? l.points : 0;
    }

    const auto wantedPreset = query.presetName.trim().toLowerCase();
    if (wantedPreset.isNotEmpty())
    {
        const auto preset = mapping["preset_name"].toString().toLowerCase();
        if (preset == wantedPreset)
            score += 80;
        else if (preset.contains (wantedPreset) || wantedPreset.contains (preset))
            score += 45;
    }

    if (mapping.hasProperty ("weight"))
    {
        const double w = (double) mapping["weight"];
        score += std::isfinite (w) ? (int) juce::jlimit (-1.0e6, 1.0e6, std::trunc (w)) : 0;
    }
    else
    {
        score += 1;
    }
    return score;
}

int bestPresetMapping (const juce::Array<juce::var>& list, const PresetPoolFormState& query, int* score)
{
    int best = -1, bestScore = 0;
    for (int i = 0; i < list.size(); ++i)
    {
        if (! list[i].isObject())
            continue;
        const int s = scorePresetMapping (list[i], query);
        if (best < 0 || s > bestScore)
        {
            best = i;
            bestScore = s;
        }
    }
    if (score != nullptr)
        *score = bestScore;
    return best;
}

juce::String presetMappingsText (const juce::String& scopeWord, const juce::Array<juce::var>& list)
{
    juce::String text = "Mappings (" + scopeWord + "):\n";
    if (list.isEmpty())
        return text + "- none";
    for (const auto& m : list)
    {
        juce::StringArray roles;
        if (const auto* a = m["roles"].getArray())
            for (const auto& r : *a)
                roles.add (r.toString());
        text << "- id=" << m["id"].toString() << " plugin=" << m["plugin_name"].toString() << " preset=" << m["preset_name"].toString()
             << " roles=" << roles.joinIntoString ("|") << "\n";
    }
    return text;
}
} // namespace kavrodaw::ui::detail
