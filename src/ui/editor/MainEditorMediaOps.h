#pragma once

#include "app/UserFileWriter.h"
#include "engine/files/AudioFileManager.h"
#include "model/Clip.h"
#include "model/Project.h"
#include "model/TimeRange.h"
#include "model/midifile/MidiFileExport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
}

namespace kavrodaw::ui::detail
{
//==============================================================================
// Bounce to an audio file

/** "bar:beat[:tick]" in beats through the project's meter and its changes, the tick in
    thousandths of a beat: the bar's start (model::TempoMap::barStartBeat) + (beat - 1)
    + tick / 1000. Each field reads as a leading signed integer (no digits: 0). -1.0 for
    fewer than two fields, a bar or beat below 1, a negative tick, or a field too large
    for an int.
*/
double parseBarsBeatsTicks (const juce::String& text, const model::TempoMap& tempo);

/** A position in beats as parseBarsBeatsTicks reads it: "bar:beat:tick" through the
    project's meter, the tick in thousandths of a beat (three digits); negative beats read 0. */
juce::String formatBarsBeatsTicks (double beats, const model::TempoMap& tempo);

/** A track or clip name as part of a file name: letters and digits of any script,
    spaces, hyphens and underscores stay, every other character becomes one
    underscore; the result is trimmed.
*/
juce::String sanitizeForFilename (const juce::String& name);

/** The bounce dialog's answer. */
struct BounceDialogResult
{
    std::optional<model::TimeRange> range; // empty: the whole project
    juce::String format;                    // "WAV", "AIFF" or "FLAC"
    double sampleRate = 44100.0;
    int bitDepth = 16;
    juce::File outputFile;
    bool normalize = true;
    bool stems = false;
};

/** What the bounce dialog's controls held when "Bounce" was pressed. */
struct BounceDialogControls
{
    int rangeIndex = 0; // "Entire Project", "Begin -> End Marker", "Left -> Right Markers", "Custom"
    juce::String start { "1:1:000" }, end { "32:1:000" };
    juce::String format { "WAV" }, sampleRate { "44100" }, bitDepth { "16" };
    juce::String output;
    bool normalize = true, stems = false;
};

/** The range the controls ask for. False when it is invalid (a custom start below 0
    or not before its end, a loop whose start is not before its end); otherwise
    range is empty for the whole project.
*/
bool readBounceRange (const BounceDialogControls& controls, const model::Project& project, std::optional<model::TimeRange>& range);

/** The span a range entry other than "Custom" renders, as the dialog's Start and End show
    it: for "Entire Project" the extent the engine takes (beat 0 to the project's length,
    or one second's worth of beats, at least one, when the project is empty). None for
    "Custom" or an entry whose range is invalid. */
std::optional<model::TimeRange> renderedBounceSpan (int rangeIndex, const model::Project& project);

/** The typed output path: empty when nothing is typed (a chooser asks); a path that
    is not absolute is taken inside the given folder (the Desktop). A path typed as a folder
    (with a trailing slash), or naming a folder that is there and has no audio file's
    extension, means a file in that folder named nameInFolder (the project's name), not a
    file beside it.
*/
juce::File resolveTypedOutput (const juce::String& typed, const juce::File& relativeTo, const juce::String& nameInFolder = "Bounce");

/** The extension of a format: ".wav", ".aiff" or ".flac". */
juce::String extensionForFormat (const juce::String& format);

/** One stem of a bounce: the track it renders and its file. */
struct BounceStem
{
    juce::Uuid trackId;
    juce::File file;
};

/** The mix a bounce to output writes: the output's final path in the format
    (UserFileWriter::finalPath: "Take.aif" as "Take.aiff", "Mix 1.5" as "Mix 1.5.wav"). */
juce::File bounceMixFile (const juce::File& output, const juce::String& format);

/** The stems of a bounce to output, one per track in order: the mix's name (bounceMixFile)
    without the format's extension, "_", the cleaned track name, then the format's
    extension. A name that another stem already took gets " (2)", " (3)"... before the
    extension.
*/
std::vector<BounceStem> planBounceStems (const juce::File& output, const juce::String& format,
                                         const std::vector<std::pair<juce::Uuid, juce::String>>& tracks);

/** What the body of a bounce reaches: one render (a track id for a stem, none for
    the mix), and the progress window's bar, status line and cancel request.
*/
struct BounceCalls
{
    std::function<bool (const juce::File&, std::optional<juce::Uuid> trackId, std::function<void (double)> progress,
                        std::atomic<bool>* cancel)> render;
    /** All stems in one pass (optional): how many were written in order, or -1 when
        they cannot share a pass and go through render one by one.
    */
    std::function<int (const std::vector<BounceStem>&, std::function<void (double)> progress, std::atomic<bool>* cancel)> renderStems;
    std::function<void (double)> setProgress;
    std::function<void (const juce::String&)> setStatus;
    std::function<bool()> shouldExit;
};

/** The body of a bounce: the stems in order (the first failure ends it: no further
    stem and no mix), then the mix; progress in equal shares, each render's fraction
    scaled into its share; a stop request raises the cancel flag, which fails the
    render under way and the mix. With renderStems the stems render together and
    share the bar before the mix's share. True when everything was written.
*/
bool runBounce (const BounceDialogResult& answer, const std::vector<BounceStem>& stems, const BounceCalls& calls);

/** The text of a finished bounce: the files written, with a warning naming the files
    that came out silent when there are any.
*/
juce::String bounceFinishedMessage (const juce::Array<juce::File>& written, const juce::Array<juce::File>& silentFiles);

/** The text of a bounce that stopped: why, and the files it wrote before (or that it wrote nothing). */
juce::String bounceFailedMessage (const juce::String& why, const juce::Array<juce::File>& written);

/** The bounce behind its progress window: the engine's renders on the window's
    thread, into the grant's files (UserFileWriter), which keeps the files written. The
    stems are planned and the grant given on the message thread before the window opens;
    the grant is not touched elsewhere until the run ends.
*/
class BounceRunner final : public juce::ThreadWithProgressWindow
{
public:
    BounceRunner (AudioEngine& engine, BounceDialogResult answer, std::vector<BounceStem> stems, UserFileWriter::Grant& grant);

    void run() override;

    bool succeeded() const noexcept { return success.load(); }
    double getLastProgress() const noexcept { return lastProgress.load(); }
    /** The files written that hold only silence (once the run has ended). */
    juce::Array<juce::File> getSilentFiles() const;
    /** Why the engine wrote nothing (or not everything), once the run has ended; empty when it gave no reason. */
    juce::String getFailure() const;

    /** The window's bar draws no number of its own: the status line's percentage is the one
        shown. The two came from different timers, so at the end the bar read 100% while the
        line still read 95%. */
    static void showPercentageOnlyInStatus (juce::AlertWindow& window);

    /** Cancel (its button, or the key that presses it) asks the render to stop, and the
        window stays until it has. The window's own Cancel waited on the message thread for
        the render's thread, whose clean-up runs on the message thread: after ten seconds
        the thread was killed, and the program with it. */
    void cancelByAskingTheRenderToStop (juce::AlertWindow& window);

private:
    void noteSilentFiles();

    AudioEngine& engine;
    const BounceDialogResult answer;
    const std::vector<BounceStem> stems;
    UserFileWriter::Grant& grant;
    juce::CriticalSection silentLock;
    juce::Array<juce::File> silentFiles;
    juce::String failure;
    std::atomic<bool> success { false };
    std::atomic<double> lastProgress { 0.0 };
};

//==============================================================================
// Audio on the timeline

/** The file patterns of audio the import takes: WAV, AIFF, FLAC, MP3 and Ogg. */
juce::String importableAudioPatterns();

/** An audio clip of a loaded file, starting at a beat and as long as the file at the
    project's tempo, with what the file's analysis found (tempo, first beat, key).
*/
model::Clip audioClipForFile (const juce::String& name, const juce::File& file, const AudioFileManager::CachedFile& info, double startBeat,
                              const model::TempoMap& tempoMap);

//==============================================================================
// MIDI file export

/** What the MIDI export dialog's controls held when "Export" was pressed. */
struct MidiExportControls
{
    int sourceIndex = 0; // "All MIDI Tracks", "Selected Track Index..."
    juce::String trackIndex { "1" };
    int formatIndex = 0; // "Format 1 (Multi-Track)", "Format 0 (Single Track)"
    juce::String ppq { "96" };
    juce::String customPpq { "960" };
    bool includes[8] = { true, true, true, true, true, true, true, true };
};

/** The export options the controls ask for (track index 0-based, never below 0;
    resolution at least 24; the whole project).
*/
model::MidiExportOptions readMidiExportOptions (const MidiExportControls& controls);

/** The file to write: the chosen one when it ends in ".mid" (any case), ".mid" in place
    of ".midi", else the name as typed with ".mid" after it (UserFileWriter::finalPath).
*/
juce::File midiExportTarget (const juce::File& chosen);

//==============================================================================
// Render and export jobs

/** The span of a track's clips in beats (both sample positions 0); empty when the
    track has no clip or the span is not a finite start before its end.
*/
std::optional<model::TimeRange> spanOfClips (const model::Track& track);

/** The format of a stem file by its extension, any case: ".aif" and ".aiff" AIFF,
    ".flac" FLAC, anything else WAV.
*/
juce::String stemFormatFromExtension (const juce::File& file);

/** Where an export to the chosen file is written: the chosen file when its
    extension is the format's own, ".aiff" in place of ".aif", else the name as typed
    with the format's extension after it (UserFileWriter::finalPath).
*/
juce::File stemWrittenFile (const juce::File& chosen);

/** The folder of rendered track and clip audio: "Kavro/renders" in the documents folder. */
juce::File renderFolder();

/** How long a render to a new track may go on past its end while the sound still rings
    out (an instrument's release, an echo); it stops at the first second of silence. */
inline constexpr double renderTailSeconds = 10.0;

//==============================================================================
// Preset pool

/** The preset pool dialog's form, kept from one pass of its loop to the next. */
struct PresetPoolFormState
{
    int scopeIndex = 0; // 0 global, 1 project
    juce::String mappingId;
    int trackIndex = 0; // 0: "(none)"
    juce::String pluginName, pluginId, pluginFormat { "VST3" }, presetName, roles, genres, moods, weight { "1" };

    juce::String scopeWord() const { return scopeIndex == 1 ? "project" : "global"; }
};

/** Comma-separated text as a list: pieces trimmed and lower-cased, empty ones dropped. */
juce::StringArray splitPresetTags (const juce::String& text);

/** A mapping object built from the form: "id" only when typed, the texts trimmed,
    the weight as a number (0 when it holds none), the tag lists split.
*/
juce::var buildPresetMapping (const PresetPoolFormState& form);

/** Puts a found mapping into the form (weight "1" when it has none; lists joined by ", "). */
void loadPresetMappingIntoForm (const juce::var& mapping, PresetPoolFormState& form);

/** The first object of the list whose "id" equals id exactly; void when none. */
juce::var findPresetMapping (const juce::Array<juce::var>& list, const juce::String& id);

/** The global mappings with the project's over them: a project mapping replaces the
    first global one of the same non-empty id, otherwise it is appended.
*/
juce::Array<juce::var> effectivePresetMappings (const juce::Array<juce::var>& global, const juce::Array<juce::var>& project);

/** A mapping's score against the form's roles, genres, moods and preset name. */
int scorePresetMapping (const juce::var& mapping, const PresetPoolFormState& query);

/** The best-scoring object of the list (the earlier on a tie); -1 when it holds none. */
int bestPresetMapping (const juce::Array<juce::var>& list, const PresetPoolFormState& query, int* score = nullptr);

/** The list window's text for a scope. */
juce::String presetMappingsText (const juce::String& scopeWord, const juce::Array<juce::var>& list);
} // namespace kavrodaw::ui::detail

namespace kavrodaw::ui::detail
{
/** One render or export job as its worker holds it (copied on the message thread). */
struct RenderJob
{
    enum class Kind
    {
        trackRender,
        clipRender,
        trackExport,
        clipExport
    };

    Kind kind = Kind::trackRender;
    juce::File file;          // rendered (renders) or written (exports: the grant's file)
    /** An export's grant (UserFileWriter), which writes file; none for a render into Kavro's own folder. */
    std::shared_ptr<UserFileWriter::Grant> grant;
    /** Why the export or render wrote nothing, from its worker. */
    juce::String failure;
    model::TimeRange range;
    juce::Uuid trackId;
    std::optional<juce::Uuid> clipId; // a clip job hears this clip of the track alone
    int trackIndex = -1;
    double sampleRate = 0.0;
    juce::String format { "WAV" };
    juce::String newTrackName, newClipName; // renders; empty picks the defaults

    bool isRender() const noexcept { return kind == Kind::trackRender || kind == Kind::clipRender; }
};
} // namespace kavrodaw::ui::detail
