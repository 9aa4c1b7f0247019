#include "SampleLibraryDatabase.h"

#include "SqliteStatement.h"
#include "app/CallCancellation.h"
#include "app/Logger.h"

namespace kavrodaw::library
{
namespace
{
const char* const schemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS samples ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "path TEXT NOT NULL UNIQUE, "
    "name TEXT NOT NULL, "
    "duration_ms INTEGER NOT NULL DEFAULT 0, "
    "mtime INTEGER NOT NULL DEFAULT 0, "
    "size_bytes INTEGER NOT NULL DEFAULT 0, "
    "source TEXT NOT NULL DEFAULT '', "
    "bpm REAL, "
    "key TEXT, "
    "tags TEXT, "
    "embedding BLOB, "
    "embedding_type TEXT DEFAULT 'mfcc')",
    "CREATE INDEX IF NOT EXISTS idx_samples_path ON samples(path)",
    "CREATE INDEX IF NOT EXISTS idx_samples_name ON samples(name)",
    "CREATE INDEX IF NOT EXISTS idx_samples_bpm ON samples(bpm)",
    "CREATE INDEX IF NOT EXISTS idx_samples_key ON samples(key)",
    "CREATE INDEX IF NOT EXISTS idx_samples_tags ON samples(tags)",
    "CREATE TABLE IF NOT EXISTS sample_packs ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL, "
    "root_path TEXT NOT NULL UNIQUE, "
    "added_at INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS idx_sample_packs_root ON sample_packs(root_path)",
    "CREATE VIRTUAL TABLE IF NOT EXISTS samples_fts USING fts5("
    "name, tags, source, content='samples', content_rowid='id')",
    "CREATE TRIGGER IF NOT EXISTS samples_ai AFTER INSERT ON samples BEGIN "
    "INSERT INTO samples_fts(rowid, name, tags, source) "
    "VALUES (new.id, new.name, COALESCE(new.tags,''), COALESCE(new.source,'')); END",
    "CREATE TRIGGER IF NOT EXISTS samples_ad AFTER DELETE ON samples BEGIN "
    "INSERT INTO samples_fts(samples_fts, rowid, name, tags, source) "
    "VALUES ('delete', old.id, old.name, COALESCE(old.tags,''), COALESCE(old.source,'')); END",
    "CREATE TRIGGER IF NOT EXISTS samples_au AFTER UPDATE ON samples BEGIN "
    "INSERT INTO samples_fts(samples_fts, rowid, name, tags, source) "
    "VALUES ('delete', old.id, old.name, COALESCE(old.tags,''), COALESCE(old.source,'')); "
    "INSERT INTO samples_fts(rowid, name, tags, source) "
    "VALUES (new.id, new.name, COALESCE(new.tags,''), COALESCE(new.source,'')); END",
};

/** The substring index behind tag and genre lookups: every run of three characters of a
    sample's name and tags (case folded), so that "contains" searches need not read every
    row. Positions are not kept; a lookup through it gives candidates that the exact
    pattern test then confirms. Created, with its triggers and its first fill, in one
    transaction: a file that has the table has it complete.
*/
const char* const tagIndexTable = "samples_trigram";

const char* const tagIndexStatements[] = {
    "CREATE VIRTUAL TABLE samples_trigram USING fts5("
    "name, tags, content='samples', content_rowid='id', tokenize='trigram', detail='none')",
    "CREATE TRIGGER samples_trigram_ai AFTER INSERT ON samples BEGIN "
    "INSERT INTO samples_trigram(rowid, name, tags) VALUES (new.id, new.name, COALESCE(new.tags,'')); END",
    "CREATE TRIGGER samples_trigram_ad AFTER DELETE ON samples BEGIN "
    "INSERT INTO samples_trigram(samples_trigram, rowid, name, tags) "
    "VALUES ('delete', old.id, old.name, COALESCE(old.tags,'')); END",
    "CREATE TRIGGER samples_trigram_au AFTER UPDATE OF name, tags ON samples BEGIN "
    "INSERT INTO samples_trigram(samples_trigram, rowid, name, tags) "
    "VALUES ('delete', old.id, old.name, COALESCE(old.tags,'')); "
    "INSERT INTO samples_trigram(rowid, name, tags) VALUES (new.id, new.name, COALESCE(new.tags,'')); END",
    "INSERT INTO samples_trigram(samples_trigram) VALUES('rebuild')",
};

struct Migration
{
    const char* column;
    const char* statement;
};

const Migration migrations[] = {
    { "loudness_lufs", "ALTER TABLE samples ADD COLUMN loudness_lufs REAL" },
    { "embedding_type", "ALTER TABLE samples ADD COLUMN embedding_type TEXT DEFAULT 'mfcc'" },
    { "clap_embedding", "ALTER TABLE samples ADD COLUMN clap_embedding BLOB" },
    { "favorite", "ALTER TABLE samples ADD COLUMN favorite INTEGER DEFAULT 0" },
    { "extended_metadata", "ALTER TABLE samples ADD COLUMN extended_metadata TEXT" },
    { "sample_rate", "ALTER TABLE samples ADD COLUMN sample_rate INTEGER DEFAULT 0" },
    { "bits_per_sample", "ALTER TABLE samples ADD COLUMN bits_per_sample INTEGER DEFAULT 0" },
    { "rms_db", "ALTER TABLE samples ADD COLUMN rms_db REAL" },
    { "crest_factor", "ALTER TABLE samples ADD COLUMN crest_factor REAL" },
};

juce::String errorText (sqlite3* db)
{
    return db != nullptr ? juce::String::fromUTF8 (sqlite3_errmsg (db)) : juce::String ("out of memory");
}
} // namespace

bool isCorruptionCode (int sqliteResultCode) noexcept
{
    const int primary = sqliteResultCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

juce::String withinRecordBounds (const char* columnPrefix)
{
    const juce::String prefix (columnPrefix);
    juce::StringArray conditions;
    // Bytes, not characters: the bounds are UTF-8 sizes. A NULL measures as empty.
    const auto atMost = [&] (const char* column, int bytes)
    { conditions.add ("IFNULL(length(CAST(" + prefix + column + " AS BLOB)), 0) <= " + juce::String (bytes)); };
    atMost ("path", recordBounds::pathBytes);
    atMost ("name", recordBounds::nameBytes);
    atMost ("source", recordBounds::shortTextBytes);
    atMost ("key", recordBounds::shortTextBytes);
    atMost ("tags", recordBounds::tagsBytes);
    atMost ("extended_metadata", recordBounds::extendedMetadataBytes);
    return "(" + conditions.joinIntoString (" AND ") + ")";
}

std::optional<SampleRecord> rowToRecord (sqlite3_stmt* statement)
{
    SampleRecord record;
    if (statement == nullptr)
        return record;

    // Only the first maxBytes of a value are converted, ending on a whole UTF-8 character.
    bool cut = false;
    auto textAt = [statement, &cut] (int column, int maxBytes)
    {
        const auto* chars = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));
        if (chars == nullptr)
            return juce::String();
        auto bytes = sqlite3_column_bytes (statement, column);
        if (bytes > maxBytes)
        {
            cut = true;
            bytes = maxBytes;
            while (bytes > 0 && (static_cast<unsigned char> (chars[bytes]) & 0xc0) == 0x80)
                --bytes;
        }
        return juce::String::fromUTF8 (chars, bytes);
    };
    auto isNull = [statement] (int column) { return sqlite3_column_type (statement, column) == SQLITE_NULL; };

    record.id = sqlite3_column_int64 (statement, 0);
    if (sqlite3_column_bytes (statement, 1) > recordBounds::pathBytes)
    {
        Logger::throttled ("library.row.path", 5000, "SampleLibraryDB: skipped sample " + juce::String (record.id)
                                                         + ": its path is longer than any path can be");
        return std::nullopt;
    }
    record.path = textAt (1, recordBounds::pathBytes);
    record.name = textAt (2, recordBounds::nameBytes);
    record.durationMs = sqlite3_column_int64 (statement, 3);
    record.mtime = sqlite3_column_int64 (statement, 4);
    record.sizeBytes = sqlite3_column_int64 (statement, 5);
    record.source = textAt (6, recordBounds::shortTextBytes);

    if (! isNull (7))
        record.bpm = sqlite3_column_double (statement, 7);
    if (! isNull (8))
        record.key = textAt (8, recordBounds::shortTextBytes);
    if (! isNull (9))
    {
        const bool cutBefore = cut;
        cut = false;
        auto tags = textAt (9, recordBounds::tagsBytes);
        // A cut list keeps its whole tags.
        if (cut && tags.containsChar (','))
            tags = tags.upToLastOccurrenceOf (",", false, false);
        record.tags = std::move (tags);
        cut = cut || cutBefore;
    }
    if (! isNull (10))
        record.loudnessLufs = static_cast<float> (sqlite3_column_double (statement, 10));

    const int columns = sqlite3_column_count (statement);
    if (columns > 11 && ! isNull (11))
        record.favorite = sqlite3_column_int64 (statement, 11) != 0;
    // Cut JSON is no JSON: metadata past its bound is left out.
    if (columns > 12 && ! isNull (12) && sqlite3_column_bytes (statement, 12) <= recordBounds::extendedMetadataBytes)
        record.extendedMetadata = textAt (12, recordBounds::extendedMetadataBytes);
    else if (columns > 12 && ! isNull (12))
        cut = true;
    if (columns > 13 && ! isNull (13))
        record.sampleRate = sqlite3_column_int (statement, 13);
    if (columns > 14 && ! isNull (14))
        record.bitsPerSample = sqlite3_column_int (statement, 14);
    if (columns > 15 && ! isNull (15))
        record.rmsDb = static_cast<float> (sqlite3_column_double (statement, 15));
    if (columns > 16 && ! isNull (16))
        record.crestFactor = static_cast<float> (sqlite3_column_double (statement, 16));

    if (cut)
        Logger::throttled ("library.row.cut", 5000, "SampleLibraryDB: sample " + juce::String (record.id)
                                                        + " holds texts longer than a sample's; they were cut");
    return record;
}

SampleLibraryDatabase::SampleLibraryDatabase() = default;

SampleLibraryDatabase::~SampleLibraryDatabase()
{
    const juce::ScopedLock sl (lock);
    closeConnection();
}

void SampleLibraryDatabase::setClock (Clock newClock)
{
    const juce::ScopedLock sl (lock);
    clock = std::move (newClock);
}

void SampleLibraryDatabase::setBusyTimeoutMs (int timeoutMs)
{
    const juce::ScopedLock sl (lock);
    busyTimeoutMs = juce::jmax (0, timeoutMs);
    if (connection != nullptr)
        sqlite3_busy_timeout (connection, busyTimeoutMs);
}

juce::int64 SampleLibraryDatabase::now() const
{
    return clock ? clock() : juce::Time::currentTimeMillis();
}

juce::File SampleLibraryDatabase::getDatabaseFile() const
{
    const juce::ScopedLock sl (lock);
    return databaseFile;
}

bool SampleLibraryDatabase::isOpen() const
{
    const juce::ScopedLock sl (lock);
    return connection != nullptr;
}

void SampleLibraryDatabase::close()
{
    const juce::ScopedLock sl (lock);
    closeConnection();
}

void SampleLibraryDatabase::closeKeepingSideFiles()
{
    // A damaged file is closed without folding its WAL into it and without deleting the
    // WAL: committed rows still there move aside with the file.
    if (connection != nullptr)
    {
        sqlite3_db_config (connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        int persist = 1;
        sqlite3_file_control (connection, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    closeConnection();
}

void SampleLibraryDatabase::closeConnection()
{
    if (connection != nullptr)
    {
        sqlite3_close_v2 (connection);
        connection = nullptr;
    }
}

bool SampleLibraryDatabase::exec (const char* sql) const
{
    if (connection == nullptr)
        return false;

    char* message = nullptr;
    const int rc = sqlite3_exec (connection, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return true;

    Logger::error ("SampleLibraryDatabase SQL error: " + juce::String::fromUTF8 (message != nullptr ? message : sqlite3_errstr (rc)));
    sqlite3_free (message);
    return false;
}

SampleLibraryDatabase::Integrity SampleLibraryDatabase::readIntegrity (int& errorCode) const
{
    errorCode = SQLITE_OK;
    if (connection == nullptr)
        return Integrity::unavailable;

    SqliteStatement statement (connection, "PRAGMA integrity_check(1)");
    if (! statement.isValid())
    {
        errorCode = sqlite3_extended_errcode (connection);
        return isCorruptionCode (errorCode) ? Integrity::corrupt : Integrity::unavailable;
    }

    const int rc = statement.step();
    if (rc != SQLITE_ROW)
    {
        errorCode = sqlite3_extended_errcode (connection);
        return isCorruptionCode (errorCode) ? Integrity::corrupt : Integrity::unavailable;
    }

    const auto text = statement.text (0);
    if (text == "ok")
        return Integrity::ok;

    Logger::error ("SampleLibraryDatabase: integrity_check returned: " + text);
    errorCode = SQLITE_CORRUPT;
    return Integrity::corrupt;
}

bool SampleLibraryDatabase::checkIntegrity() const
{
    int code = SQLITE_OK;
    return readIntegrity (code) == Integrity::ok;
}

bool SampleLibraryDatabase::openConnection (const juce::String& path, int& errorCode, juce::String& message)
{
    sqlite3* db = nullptr;
    errorCode = sqlite3_open_v2 (path.toRawUTF8(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (errorCode != SQLITE_OK)
    {
        message = errorText (db);
        sqlite3_close_v2 (db);
        return false;
    }

    sqlite3_extended_result_codes (db, 1);
    // A statement run for a caller that has given up on the answer (a tool call past its
    // deadline) stops within a few thousand steps instead of reading on.
    sqlite3_progress_handler (db, 4000, [] (void*) { return ScopedCallCancellation::isCurrentCallCancelled() ? 1 : 0; }, nullptr);
    // The wait applies before the first pragma, so that setting the journal mode on a
    // file another connection is writing waits rather than failing at once.
    sqlite3_busy_timeout (db, busyTimeoutMs);
    connection = db;
    return true;
}

void SampleLibraryDatabase::applyPragmas()
{
    exec ("PRAGMA journal_mode=WAL");
    exec ("PRAGMA synchronous=NORMAL");
    // Browsing reads the same rows again and again: keep up to 32 MB of pages in memory
    // rather than asking the system for each one anew.
    exec ("PRAGMA cache_size=-32768");
    exec (("PRAGMA busy_timeout=" + juce::String (busyTimeoutMs)).toRawUTF8());
}

juce::File SampleLibraryDatabase::moveAsideCorruptFile()
{
    const auto folder = databaseFile.getParentDirectory();
    auto target = folder.getChildFile (databaseFile.getFileNameWithoutExtension() + "_corrupt_"
                                       + juce::String (now()) + ".db");
    for (int attempt = 1; target.exists() && attempt < 1000; ++attempt)
        target = folder.getChildFile (databaseFile.getFileNameWithoutExtension() + "_corrupt_"
                                      + juce::String (now()) + "_" + juce::String (attempt) + ".db");

    if (! databaseFile.moveFileTo (target))
    {
        Logger::error ("SampleLibraryDatabase: could not move the damaged catalogue aside: " + databaseFile.getFullPathName());
        return {};
    }

    // The side files travel with the main file: committed rows still in the WAL stay readable there.
    for (const char* suffix : { "-wal", "-shm" })
    {
        const auto side = databaseFile.getSiblingFile (databaseFile.getFileName() + suffix);
        if (side.exists())
            side.moveFileTo (target.getSiblingFile (target.getFileName() + suffix));
    }

    Logger::info ("SampleLibraryDatabase: corrupted file moved to " + target.getFullPathName());
    return target;
}

bool SampleLibraryDatabase::open (const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    closeConnection();
    loggedReadFailures.clear();
    rowsOutOfBoundsNamed = false;
    rowsOutOfBoundsIds.clear();

    const auto parent = file.getParentDirectory();
    if (! parent.isDirectory())
        parent.createDirectory();

    databaseFile = file;
    const auto path = file.getFullPathName();

    int rc = SQLITE_OK;
    juce::String message;
    if (! openConnection (path, rc, message))
    {
        Logger::error ("SampleLibraryDatabase: failed to open " + path + " -- " + message);
        return false;
    }

    applyPragmas();

    int integrityCode = SQLITE_OK;
    switch (readIntegrity (integrityCode))
    {
        case Integrity::ok:
            break;

        case Integrity::unavailable:
            // Busy, locked, unreadable or full: the file may be healthy, so it is left as it is.
            Logger::error ("SampleLibraryDatabase: cannot read " + path + " -- "
                           + juce::String::fromUTF8 (sqlite3_errstr (integrityCode)) + "; the catalogue stays closed");
            closeConnection();
            return false;

        case Integrity::corrupt:
        {
            Logger::error ("SampleLibraryDatabase: integrity check failed -- database is corrupted, attempting recovery");
            closeKeepingSideFiles();
            if (moveAsideCorruptFile() == juce::File())
                return false;

            if (! openConnection (path, rc, message))
            {
                Logger::error ("SampleLibraryDatabase: failed to create fresh database");
                return false;
            }
            applyPragmas();
            break;
        }
    }

    createSchema();
    Logger::info ("SampleLibraryDatabase: opened " + path);
    return true;
}

void SampleLibraryDatabase::createSchema()
{
    if (connection == nullptr)
        return;

    for (const auto* sql : schemaStatements)
        exec (sql);

    juce::StringArray columns;
    {
        SqliteStatement info (connection, "PRAGMA table_info(samples)");
        if (info.isValid())
            while (info.step() == SQLITE_ROW)
                columns.add (info.text (1));
    }

    for (const auto& migration : migrations)
        if (columns.isEmpty() || ! columns.contains (migration.column))
            exec (migration.statement);

    ensureTagIndex();

    juce::int64 indexed = 0;
    {
        // A scan of the full-text table reads its content table, so the index's own
        // per-document table tells whether anything has been indexed.
        SqliteStatement count (connection, "SELECT COUNT(*) FROM samples_fts_docsize");
        if (count.isValid() && count.step() == SQLITE_ROW)
            indexed = count.int64 (0);
    }
    if (indexed > 0)
        return;

    SqliteStatement rows (connection, "SELECT COUNT(*) FROM samples");
    if (rows.isValid() && rows.step() == SQLITE_ROW && rows.int64 (0) > 0)
        ftsBackfillPending.store (true);
}

void SampleLibraryDatabase::ensureTagIndex()
{
    {
        SqliteStatement present (connection, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?1");
        if (! present.isValid())
            return;
        present.bind (1, juce::String (tagIndexTable));
        if (present.step() == SQLITE_ROW && present.int64 (0) > 0)
            return;
    }

    // A file from before the index (or a fresh one): table, triggers and the fill of the
    // rows already there commit together, or not at all.
    if (! exec ("BEGIN IMMEDIATE"))
        return;
    for (const auto* sql : tagIndexStatements)
    {
        if (! exec (sql))
        {
            exec ("ROLLBACK");
            Logger::warning ("SampleLibraryDatabase: tag index not available; tag lookups read every row");
            return;
        }
    }
    if (! exec ("COMMIT"))
    {
        exec ("ROLLBACK");
        return;
    }
    Logger::info ("SampleLibraryDatabase: tag index built");
}

bool SampleLibraryDatabase::hasTagIndex() const
{
    const juce::ScopedLock sl (lock);
    SqliteStatement present (connection, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?1");
    if (! present.isValid())
        return false;
    present.bind (1, juce::String (tagIndexTable));
    return present.step() == SQLITE_ROW && present.int64 (0) > 0;
}
} // namespace kavrodaw::library
