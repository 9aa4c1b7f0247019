#include "remix/ProgressionMidiLibrary.h"

#include "app/OutsideText.h"
#include "model/midifile/MidiFileParser.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace kavrodaw::remix
{
namespace
{
    namespace fs = std::filesystem;

    /** Appends the MIDI files below one folder. Links to folders are not followed (a
        link cycle would never end) and the depth is capped; only regular files count. */
    void scanDirRecursive (const fs::path& folder, const fs::path& root, int depth, std::vector<MidiProgressionEntry>& entries,
                           int& listed)
    {
        // The root may itself be a link (a progressions folder kept elsewhere); links below it are not followed.
        std::error_code ec;
        const auto status = depth == 0 ? fs::status (folder, ec) : fs::symlink_status (folder, ec);
        if (depth > ProgressionMidiLibrary::maxDepth || ! fs::is_directory (status))
            return;

        fs::directory_iterator it (folder, fs::directory_options::skip_permission_denied, ec);
        for (; ! ec && it != fs::directory_iterator(); it.increment (ec))
        {
            if (listed >= ProgressionMidiLibrary::maxEntriesPerRoot)
                return;
            const auto& path = it->path();
            std::error_code statusError;
            const auto own = fs::symlink_status (path, statusError);
            if (statusError)
                continue;
            if (fs::is_directory (own))
            {
                scanDirRecursive (path, root, depth + 1, entries, listed);
                continue;
            }
            const auto extension = juce::String (path.extension().string()).toLowerCase();
            if (extension != ".mid" && extension != ".midi")
                continue;
            const juce::File file (juce::String (path.string()));
            if (! OutsideText::isRegularFile (file))
                continue;
            auto relative = juce::String (path.lexically_relative (root).generic_string()).replace ("\\", "/");
            entries.push_back ({ relative, file });
            ++listed;
        }
    }

    void scanRoot (const juce::File& root, const juce::String& prefix, std::vector<MidiProgressionEntry>& entries)
    {
        if (root == juce::File() || ! root.isDirectory())
            return;
        std::vector<MidiProgressionEntry> found;
        int listed = 0;
        const fs::path path (root.getFullPathName().toStdString());
        scanDirRecursive (path, path, 0, found, listed);
        for (auto& e : found)
            entries.push_back ({ prefix + e.displayName, e.file });
    }

    struct BarChord
    {
        int root = 0;
        music::ChordQuality quality = music::ChordQuality::major;
    };
} // namespace

juce::File ProgressionMidiLibrary::getFirstExistingMidiRoot()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("KAVRO_RESOURCES_DIR", {});
    if (env.isNotEmpty() && juce::File::isAbsolutePath (env))
    {
        const auto candidate = juce::File (env).getChildFile ("midi");
        return candidate.isDirectory() ? candidate : juce::File();
    }

    auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    for (int up = 0; up < 6 && dir.exists(); ++up, dir = dir.getParentDirectory())
        if (auto candidate = dir.getChildFile ("resources").getChildFile ("midi"); candidate.isDirectory())
            return candidate;
    return {};
}

juce::File ProgressionMidiLibrary::getUserProgressionsRoot()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Kavro")
        .getChildFile ("VeriZudozProgressions");
}

std::vector<MidiProgressionEntry> ProgressionMidiLibrary::scanAll()
{
    return scanFolders (getFirstExistingMidiRoot(), getUserProgressionsRoot());
}

std::vector<MidiProgressionEntry> ProgressionMidiLibrary::scanFolders (const juce::File& builtInRoot, const juce::File& userRoot)
{
    std::vector<MidiProgressionEntry> entries;
    scanRoot (builtInRoot, {}, entries);
    scanRoot (userRoot, "[User] ", entries);
    // Compared in lower case, so "[User] " entries come after names that begin with a
    // digit and before those that begin with a letter.
    std::stable_sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b)
                      { return a.displayName.toLowerCase().compare (b.displayName.toLowerCase()) < 0; });
    return entries;
}

music::ChordQuality MidiProgressionReader::qualityOfIntervals (const std::array<bool, 12>& has) noexcept
{
    using Q = music::ChordQuality;
    if (has[3] && has[6])
        return has[9] ? Q::diminished7 : Q::diminished;
    if (has[4] && has[7] && has[10])
        return Q::dominant7;
    if (has[4] && has[7] && has[11])
        return Q::major7;
    if (has[3] && has[7])
        return has[10] ? Q::minor7 : Q::minor;
    if (has[4] && has[7])
        return Q::major;
    if (has[2] && has[7])
        return Q::sus2;
    if (has[5] && has[7])
        return Q::sus4;
    return Q::major;
}

std::vector<RevarevChord> MidiProgressionReader::loadProgression (const juce::File& file, int numChords, int root,
                                                                  music::NoteScale scale, double beatsPerChord)
{
    juce::String error;
    return loadProgression (file, numChords, root, scale, beatsPerChord, error);
}

std::vector<RevarevChord> MidiProgressionReader::loadProgression (const juce::File& file, int numChords, int root,
                                                                  music::NoteScale, double beatsPerChord, juce::String& error)
{
    error = {};
    if (! file.existsAsFile())
    {
        error = "File not found: " + file.getFullPathName();
        return {};
    }
    if (numChords < 1)
    {
        error = "No chords asked for";
        return {};
    }
    if (file.getSize() > maxFileBytes)
    {
        error = "Progression file too large: " + file.getFileName();
        return {};
    }

    model::MidiFileData data;
    model::MidiParseReport report;
    if (! model::MidiFileParser::parseFromFile (file, data, report) || ! report.ok)
    {
        error = report.errors.empty() ? juce::String ("MIDI file could not be read") : report.errors.front().text;
        return {};
    }

    const double ticksPerBeat = data.ticksPerQuarterNote >= 2 ? (double) data.ticksPerQuarterNote : 1.0;
    double barBeats = 4.0;
    for (const auto& ts : data.timeSignatureChanges)
        if (ts.numerator > 0)
        {
            barBeats = ts.numerator;
            break;
        }

    struct Note
    {
        int number;
        double start, end;
    };
    std::vector<Note> notes;
    double lastEnd = 0.0;
    for (const auto& track : data.tracks)
        for (const auto& n : track.notes)
        {
            const double start = n.startTick / ticksPerBeat, end = n.endTick / ticksPerBeat;
            if (! std::isfinite (start) || ! std::isfinite (end))
                continue;
            notes.push_back ({ n.noteNumber, start, end });
            lastEnd = std::max (lastEnd, end);
        }
    if (notes.empty())
    {
        error = "The file holds no notes";
        return {};
    }

    const int bars = (int) std::clamp (std::ceil (lastEnd / barBeats), 1.0, (double) maxBars);
    std::vector<BarChord> barChords;
    barChords.reserve ((size_t) bars);
    for (int b = 0; b < bars; ++b)
    {
        const double from = b * barBeats, to = (b + 1) * barBeats;
        int lowest = 128;
        std::set<int> classes;
        for (const auto& n : notes)
            if (n.end > from && n.start < to)
            {
                lowest = std::min (lowest, n.number);
                classes.insert (music::pitchClass (n.number));
            }

        if (classes.empty())
        {
            barChords.push_back (barChords.empty() ? BarChord {} : barChords.back());
            continue;
        }
        BarChord chord;
        chord.root = music::pitchClass (lowest);
        std::array<bool, 12> intervals {};
        for (auto pc : classes)
            intervals[(size_t) music::pitchClass (pc - chord.root)] = true;
        chord.quality = qualityOfIntervals (intervals);
        barChords.push_back (chord);
    }

    const int shift = music::pitchClass (music::pitchClass (root) - barChords.front().root);
    if (! std::isfinite (beatsPerChord))
        beatsPerChord = 4.0;
    std::vector<RevarevChord> progression;
    const int count = std::min (numChords, ChordEngine::maxChords);
    progression.reserve ((size_t) count);
    for (int j = 0; j < count; ++j)
    {
        const auto& bar = barChords[(size_t) (j % bars)];
        RevarevChord chord;
        chord.root = music::pitchClass (bar.root + shift);
        chord.quality = bar.quality;
        chord.inversion = 0;
        chord.octave = 4;
        chord.startBeat = j * beatsPerChord;
        chord.durationBeats = beatsPerChord;
        progression.push_back (chord);
    }
    return progression;
}
} // namespace kavrodaw::remix
