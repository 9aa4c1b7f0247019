#include "FilenameMetadata.h"
#include "SampleLibraryDatabase.h"
#include "SqliteStatement.h"
#include "app/Logger.h"

namespace kavrodaw::library
{
namespace
{
const char* const ftsFillSql =
    "INSERT INTO samples_fts(rowid, name, tags, source) "
    "SELECT id, name, COALESCE(tags,''), COALESCE(source,'') FROM samples";

// The index keeps no text of its own, so it is emptied with its own command.
const char* const ftsClearSql = "INSERT INTO samples_fts(samples_fts) VALUES('delete-all')";

juce::String withoutTrailingSeparators (juce::String folder)
{
    while (folder.endsWithChar ('/') || folder.endsWithChar ('\\'))
        folder = folder.dropLastCharacters (1);
    return folder;
}

bool fileExistsAt (const juce::String& path)
{
    // A path that is not absolute cannot be checked here, so its row is kept.
    return ! juce::File::isAbsolutePath (path) || juce::File (path).existsAsFile();
}
} // namespace

bool SampleLibraryDatabase::removeById (juce::int64 id)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "DELETE FROM samples WHERE id = ?1");
    if (! statement.isValid())
        return false;
    statement.bind (1, id);
    return statement.run();
}

bool SampleLibraryDatabase::removeByPath (const juce::String& path)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "DELETE FROM samples WHERE path = ?1");
    if (! statement.isValid())
        return false;
    statement.bind (1, path);
    return statement.run();
}

int SampleLibraryDatabase::removeByDirectory (const juce::String& folder)
{
    const juce::ScopedLock sl (lock);
    if (connection == nullptr)
        return 0;

    const auto root = withoutTrailingSeparators (folder);
    const auto slashPrefix = root + "/";
    const auto backslashPrefix = root + "\\";

    // An exact, case-sensitive prefix: a look-alike folder ("Drum_Kits" against
    // "DrumXKits" or "drum_kits") is never touched.
    SqliteStatement statement (connection,
                               "DELETE FROM samples WHERE substr(path, 1, length(?1)) = ?1 "
                               "OR substr(path, 1, length(?2)) = ?2");
    if (! statement.isValid())
    {
        Logger::error ("SampleLibraryDatabase: removeByDirectory prepare failed: " + juce::String::fromUTF8 (sqlite3_errmsg (connection)));
        return 0;
    }

    statement.bind (1, slashPrefix);
    statement.bind (2, backslashPrefix);
    if (statement.step() != SQLITE_DONE)
    {
        Logger::error ("SampleLibraryDatabase: removeByDirectory step failed: " + juce::String::fromUTF8 (sqlite3_errmsg (connection))
                       + " (dir=" + root + ")");
        return 0;
    }

    const int removed = sqlite3_changes (connection);
    if (removed == 0)
        Logger::warning ("SampleLibraryDatabase: removeByDirectory matched 0 rows (prefix=" + slashPrefix + ")");
    return removed;
}

int SampleLibraryDatabase::removeAllSamples()
{
    const juce::ScopedLock sl (lock);
    if (connection == nullptr)
        return 0;

    int count = 0;
    {
        SqliteStatement statement (connection, "SELECT COUNT(*) FROM samples");
        if (statement.isValid() && statement.step() == SQLITE_ROW)
            count = static_cast<int> (statement.int64 (0));
    }

    char* message = nullptr;
    const int rc = sqlite3_exec (connection, "DELETE FROM samples", nullptr, nullptr, &message);
    const juce::String failure = message != nullptr ? juce::String::fromUTF8 (message) : juce::String();
    sqlite3_free (message);

    if (rc == SQLITE_OK)
    {
        exec ("DELETE FROM sample_packs");
        exec (ftsClearSql);
        Logger::info ("SampleLibraryDatabase: cleared all samples (" + juce::String (count) + " removed)");
        return count;
    }

    const int code = sqlite3_extended_errcode (connection);
    if (! isCorruptionCode (code))
    {
        // Busy, full or unwritable: the rows are still there and the file is kept as it is.
        Logger::error ("SampleLibraryDatabase: removeAllSamples failed: " + failure);
        return 0;
    }

    Logger::error ("SampleLibraryDatabase: DELETE failed during removeAllSamples -- database may be corrupt, attempting recovery");
    closeKeepingSideFiles();
    moveAsideCorruptFile();

    int openCode = SQLITE_OK;
    juce::String openMessage;
    if (databaseFile.exists() || ! openConnection (databaseFile.getFullPathName(), openCode, openMessage))
    {
        closeConnection();
        Logger::error ("SampleLibraryDatabase: failed to create fresh database after recovery");
        return 0;
    }

    applyPragmas();
    createSchema();
    Logger::info ("SampleLibraryDatabase: recovered with fresh database (" + juce::String (count) + " samples cleared)");
    return count;
}

int SampleLibraryDatabase::pruneOrphans()
{
    std::vector<std::pair<juce::int64, juce::String>> rows;
    {
        const juce::ScopedLock sl (lock);
        SqliteStatement statement (connection, "SELECT id, path FROM samples");
        if (! statement.isValid())
            return 0;
        while (statement.step() == SQLITE_ROW)
            rows.emplace_back (statement.int64 (0), statement.text (1));
    }

    std::vector<juce::int64> missing;
    for (const auto& [id, path] : rows)
        if (! fileExistsAt (path))
            missing.push_back (id);

    if (missing.empty())
        return 0;

    const juce::ScopedLock sl (lock);
    if (connection == nullptr)
        return 0;

    exec ("BEGIN TRANSACTION");
    {
        SqliteStatement statement (connection, "DELETE FROM samples WHERE id = ?1");
        if (statement.isValid())
        {
            for (auto id : missing)
            {
                statement.resetAndClear();
                statement.bind (1, id);
                statement.run();
            }
        }
    }
    exec ("COMMIT");
    return static_cast<int> (missing.size());
}

int SampleLibraryDatabase::backfillFromFilenames()
{
    return backfillFromFilenames ({});
}

int SampleLibraryDatabase::backfillFromFilenames (const std::function<bool()>& shouldStop)
{
    struct Row
    {
        juce::int64 id;
        juce::String name;
        double bpm;
        bool hasKey;
        bool hasTags;
    };

    std::vector<Row> rows;
    {
        const juce::ScopedLock sl (lock);
        SqliteStatement statement (connection, "SELECT id, name, bpm, key, tags FROM samples");
        if (! statement.isValid())
            return 0;
        while (statement.step() == SQLITE_ROW)
            rows.push_back ({ statement.int64 (0), statement.text (1), statement.isNull (2) ? 0.0 : statement.real (2),
                              ! statement.isNull (3), ! statement.isNull (4) });
    }

    struct Update
    {
        juce::int64 id;
        std::optional<double> bpm;
        std::optional<juce::String> key;
        std::optional<juce::String> tags;
    };

    // Only values the row does not have yet are written: a tempo or key the user set, or
    // one analysis found, stays, and a second run finds nothing left to do.
    std::vector<Update> updates;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        // Reading a large catalogue's names takes a while too: a stop request ends it here as well.
        if (r % 1000 == 0 && shouldStop && shouldStop())
            return 0;
        const auto& row = rows[r];
        const auto parsed = parseFilenameMetadata (row.name);
        Update update { row.id, {}, {}, {} };
        if (parsed.bpm.has_value() && row.bpm == 0.0)
            update.bpm = parsed.bpm;
        if (parsed.key.has_value() && ! row.hasKey)
            update.key = parsed.key;
        if (parsed.tags.has_value() && ! row.hasTags)
            update.tags = parsed.tags;
        if (update.bpm || update.key || update.tags)
            updates.push_back (std::move (update));
    }

    if (updates.empty())
        return 0;

    // Written in transactions of 1000 rows: the lock is free in between for the scanner
    // and the browser, and a stop request ends the work between two of them.
    constexpr size_t chunk = 1000;
    size_t written = 0;
    for (size_t start = 0; start < updates.size(); start += chunk)
    {
        if (shouldStop && shouldStop())
            break;
        const juce::ScopedLock sl (lock);
        if (connection == nullptr)
            break;
        exec ("BEGIN TRANSACTION");
        const auto end = std::min (updates.size(), start + chunk);
        {
            SqliteStatement statement (connection,
                                       "UPDATE samples SET "
                                       "bpm = CASE WHEN bpm IS NULL OR bpm = 0 THEN COALESCE(?1, bpm) ELSE bpm END, "
                                       "key = COALESCE(key, ?2), "
                                       "tags = COALESCE(tags, ?3) "
                                       "WHERE id = ?4");
            if (! statement.isValid())
            {
                exec ("ROLLBACK");
                break;
            }
            for (size_t i = start; i < end; ++i)
            {
                const auto& update = updates[i];
                statement.resetAndClear();
                statement.bindOptional (1, update.bpm);
                statement.bindOptional (2, update.key);
                statement.bindOptional (3, update.tags);
                statement.bind (4, update.id);
                statement.run();
            }
        }
        exec ("COMMIT");
        written = end;
    }
    updates.resize (written);
    if (updates.empty())
        return 0;

    Logger::info ("SampleLibraryDatabase: backfilled " + juce::String (static_cast<int> (updates.size())) + " records from filenames");
    return static_cast<int> (updates.size());
}

void SampleLibraryDatabase::rebuildFTS()
{
    const juce::ScopedLock sl (lock);
    if (connection == nullptr)
        return;
    exec (ftsClearSql);
    exec (ftsFillSql);
    if (hasTagIndex())
        exec ("INSERT INTO samples_trigram(samples_trigram) VALUES('rebuild')");
    Logger::info ("SampleLibraryDatabase: FTS index rebuilt");
}

void SampleLibraryDatabase::runDeferredFTSBackfill()
{
    if (! ftsBackfillPending.exchange (false))
        return;

    const juce::ScopedLock sl (lock);
    if (connection == nullptr)
        return;
    exec (ftsFillSql);
    Logger::info ("SampleLibraryDatabase: FTS index backfilled (deferred)");
}
} // namespace kavrodaw::library
