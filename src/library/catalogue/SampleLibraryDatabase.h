#pragma once

#include "SampleRecord.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace kavrodaw::library
{
/** The sample catalogue: one SQLite file ("sample_library.db" beside the settings) with the
    samples table, the packs table, a full-text index over name, tags and source, a
    substring index over name and tags for tag lookups, and the triggers that keep both
    indexes in step.

    One connection serves every thread; a re-entrant lock serialises every use of it, and
    each operation holds it until it has finished with SQLite (pruning and the file-name
    backfill release it while they touch the disk or parse names). Every value reaches
    SQLite as a bound parameter. Nothing throws: failures give false, 0, an empty list or
    map, or no value, and are logged with the prefix "SampleLibraryDatabase: ".

    A file is replaced by a fresh one only when SQLite says it is corrupt (or not a
    database, or the integrity check reports damage); the damaged file and its "-wal" and
    "-shm" side files are moved aside together under "<stem>_corrupt_<ms>.db". A busy,
    locked, full or unreadable file is left alone and the catalogue stays closed.
*/
class SampleLibraryDatabase final
{
public:
    struct EmbeddingRow
    {
        juce::int64 id = 0;
        std::vector<float> embedding;
        juce::String tags;
    };

    using Clock = std::function<juce::int64()>;

    SampleLibraryDatabase();
    ~SampleLibraryDatabase();

    //==========================================================================
    // The file
    bool open (const juce::File& file);
    void close();
    bool isOpen() const;

    /** Runs SQL text without reading results; logs and returns false on failure. No lock. */
    bool exec (const char* sql) const;
    /** "PRAGMA integrity_check(1)" reads exactly "ok". No lock. */
    bool checkIntegrity() const;
    /** Creates the tables, indexes, full-text index and triggers, and adds missing columns;
        a file without the substring index behind tag lookups gets it, filled. No lock. */
    void createSchema();
    /** True when the file has the substring index that tag and genre lookups use. */
    bool hasTagIndex() const;

    /** The time source for moved-aside names and pack insertion times (milliseconds since 1970). */
    void setClock (Clock newClock);
    /** How long a statement waits for another connection's lock (5000 ms by default). */
    void setBusyTimeoutMs (int timeoutMs);

    juce::File getDatabaseFile() const;
    bool isFtsBackfillPending() const noexcept { return ftsBackfillPending.load(); }

    //==========================================================================
    // Writes
    juce::int64 upsertSample (const SampleRecord& record);
    int upsertSamples (const std::vector<SampleRecord>& records);
    bool updateAnalysis (juce::int64 id, std::optional<double> bpm, const std::optional<juce::String>& key,
                         const std::optional<juce::String>& tags);
    bool updateLoudness (juce::int64 id, float lufs);
    bool updateEmbedding (juce::int64 id, const float* values, int count);
    bool updateClapEmbedding (juce::int64 id, const float* values, int count);
    bool updateFavorite (juce::int64 id, bool favorite);
    bool updateExtendedMetadata (juce::int64 id, const juce::String& text);
    /** The user's tempo, replacing any stored one; false for a tempo that is not finite and
        above 0 (up to 999), or when no row has the id. */
    bool setTempo (juce::int64 id, double bpm);
    /** The user's key (stored canonically where it reads as a key), replacing any stored one;
        false for an empty text or when no row has the id. */
    bool setKey (juce::int64 id, const juce::String& key);
    /** Clears the stored tempo, so that the next analysis run takes the sample again; false when no row has the id. */
    bool markNotAnalysed (juce::int64 id);
    bool updateSampleFormat (juce::int64 id, int sampleRate, int bitsPerSample);
    bool updateRmsAndCrest (juce::int64 id, float rmsDb, float crestFactor);
    void clearAllTags();

    //==========================================================================
    // Reads
    std::vector<SampleRecord> query (const LibraryQuery& query) const;
    std::optional<SampleRecord> getById (juce::int64 id) const;
    std::unordered_map<juce::int64, SampleRecord> getByIds (const std::vector<juce::int64>& ids) const;
    std::optional<SampleRecord> getByPath (const juce::String& path) const;
    juce::int64 getMtimeForPath (const juce::String& path) const;
    /** The path and modification time of every row whose path starts with the prefix
        (compared exactly) and that has a length, for a scan that compares many files
        (a row without a length is read again: its file may be one no reader reads). */
    std::unordered_map<juce::String, juce::int64> getPathMtimes (const juce::String& prefix) const;
    LibraryStats getStats() const;
    int getCount() const;
    std::vector<SampleRecord> getUnanalysedSamples() const;
    std::vector<SampleRecord> getAllSamples() const;
    std::vector<float> getEmbedding (juce::int64 id) const;
    std::vector<float> getClapEmbedding (juce::int64 id) const;
    std::vector<EmbeddingRow> getAllEmbeddings (const juce::String& type) const;
    std::vector<EmbeddingRow> getAllClapEmbeddings() const;

    /** The SQL text that query() prepares (placeholders, no values) and the values bound to
        it in placeholder order. For logging and inspection.
    */
    struct BuiltQuery
    {
        juce::String sql;
        juce::Array<juce::var> values;
    };
    /** Which comma lists go through the substring index before their patterns are tested
        (query() decides: a list whose candidates are few). The rows found are the same. */
    struct IndexedLists
    {
        bool tags = false;
        bool genres = false;
        /** Rows known to hold texts over the bounds, as a comma list of ids: passed over by
            id before any text of theirs is measured. */
        juce::String passedOverIds;
    };
    static BuiltQuery buildQuery (const LibraryQuery& query);
    static BuiltQuery buildQuery (const LibraryQuery& query, IndexedLists indexed);

    //==========================================================================
    // Maintenance
    bool removeById (juce::int64 id);
    bool removeByPath (const juce::String& path);
    int removeByDirectory (const juce::String& folder);
    int removeAllSamples();
    int pruneOrphans();
    int backfillFromFilenames();
    /** The same, asking shouldStop between transactions of 1000 rows; returns the rows written. */
    int backfillFromFilenames (const std::function<bool()>& shouldStop);
    void rebuildFTS();
    void runDeferredFTSBackfill();

    //==========================================================================
    // Packs
    juce::int64 upsertPack (const juce::String& name, const juce::String& rootPath);
    std::vector<SamplePack> getAllPacks() const;
    std::optional<SamplePack> getPackByRootPath (const juce::String& rootPath) const;
    bool removePackById (juce::int64 id);
    juce::StringArray getSubfoldersForPack (const juce::String& rootPath) const;

private:
    sqlite3* connection = nullptr;
    juce::File databaseFile;
    mutable juce::CriticalSection lock;
    std::atomic<bool> ftsBackfillPending { false };
    Clock clock;
    int busyTimeoutMs = 5000;
    // Read failures already logged since the file was opened, and whether the rows a read
    // passes over for their size have been named: a damaged file says so once, not per read.
    mutable juce::StringArray loggedReadFailures;
    mutable bool rowsOutOfBoundsNamed = false;
    mutable juce::String rowsOutOfBoundsIds; // comma list, as found when they were named

    enum class Integrity
    {
        ok,
        corrupt,
        unavailable
    };

    Integrity readIntegrity (int& errorCode) const;
    void closeConnection();
    void closeKeepingSideFiles();
    bool openConnection (const juce::String& path, int& errorCode, juce::String& message);
    void applyPragmas();
    juce::File moveAsideCorruptFile();
    void ensureTagIndex();
    bool hasFewTagCandidates (const juce::String& matchExpression, juce::int64 cap) const;
    void logReadFailureOnce (const juce::String& what) const;
    void nameRowsOutOfBoundsOnce() const;
    /** The condition every read of records starts with: the rows known to be over the bounds
        by id, then the bounds themselves. */
    juce::String boundsCondition() const;
    juce::int64 now() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLibraryDatabase)
};

/** True for the SQLite result codes that mean the file's contents are damaged. */
bool isCorruptionCode (int sqliteResultCode) noexcept;
} // namespace kavrodaw::library
