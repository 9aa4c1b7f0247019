#pragma once

#include <juce_core/juce_core.h>

#include <optional>

struct sqlite3_stmt;

namespace kavrodaw::library
{
/** One catalogued sample: the in-memory form of a row of the catalogue's samples table.
    The embeddings are not part of it; they are written and read by the calls that name them.
*/
struct SampleRecord
{
    juce::int64 id = 0;
    juce::String path;
    juce::String name;
    juce::int64 durationMs = 0;
    juce::int64 mtime = 0;
    juce::int64 sizeBytes = 0;
    juce::String source;
    std::optional<double> bpm;
    std::optional<juce::String> key;
    std::optional<juce::String> tags;
    std::optional<float> loudnessLufs;
    bool favorite = false;
    juce::String extendedMetadata;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::optional<float> rmsDb;
    std::optional<float> crestFactor;
};

/** A catalogue search. Numbers that are not finite count as absent; the catalogue clamps
    the rest to sane ranges before it uses them.
*/
struct LibraryQuery
{
    juce::String searchText;
    std::optional<double> bpmMin;
    std::optional<double> bpmMax;
    std::optional<juce::String> keyFilter;
    std::optional<juce::String> tagFilter;
    std::optional<juce::String> genreFilter;
    std::optional<double> maxDurationMs;
    std::optional<double> minDurationMs;
    juce::String sourceFilter;
    int limit = 500;
    int offset = 0;
};

struct LibraryStats
{
    int totalSamples = 0;
    std::optional<double> bpmMin;
    std::optional<double> bpmMax;
};

/** A folder that the user brought into the library as a unit. Its samples are the rows
    whose path lies under rootPath.
*/
struct SamplePack
{
    juce::int64 id = 0;
    juce::String name;
    juce::String rootPath;
    juce::int64 addedAt = 0;
};

/** The seventeen record columns every read selects, in this order. */
inline constexpr const char* recordColumnList =
    "id, path, name, duration_ms, mtime, size_bytes, source, bpm, key, tags, loudness_lufs, favorite, "
    "extended_metadata, sample_rate, bits_per_sample, rms_db, crest_factor";

/** What one catalogue row may bring into a result. A damaged or hostile catalogue can hold
    values of any size: every read of records asks SQLite to pass over a row whose texts are
    longer (withinRecordBounds), so that such a value is never matched, sorted or copied,
    and the catalogue names each such row once in the log. Should a longer text reach
    rowToRecord all the same, it is cut (tags at a comma), extended metadata past its bound
    is left out, and a row whose path is longer than a path can be is skipped. */
namespace recordBounds
{
    inline constexpr int pathBytes = 4096;
    inline constexpr int nameBytes = 1024;
    inline constexpr int shortTextBytes = 256; // source, key
    inline constexpr int tagsBytes = 4096;
    inline constexpr int extendedMetadataBytes = 64 * 1024;
} // namespace recordBounds

/** An SQL condition that holds for a row whose texts all lie within recordBounds, in bytes
    (a NULL counts as empty), over the columns named with the given prefix ("samples." or "").
    It comes before every other condition of a read, so that SQLite tests it first. */
juce::String withinRecordBounds (const char* columnPrefix);

/** Converts the current row of a statement that selects the record column list (or its
    first eleven columns: the rest then keep their defaults), within recordBounds; nothing
    (with a log line) for a row that cannot be brought in whole enough to use.
*/
std::optional<SampleRecord> rowToRecord (sqlite3_stmt* statement);
} // namespace kavrodaw::library
