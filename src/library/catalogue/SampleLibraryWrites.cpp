#include "FilenameMetadata.h"
#include "SampleLibraryDatabase.h"
#include "SqliteStatement.h"
#include "app/Logger.h"

namespace kavrodaw::library
{
namespace
{
const char* const upsertSql =
    "INSERT INTO samples (path, name, duration_ms, mtime, size_bytes, source, bpm, key, tags) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
    "ON CONFLICT(path) DO UPDATE SET "
    "name = excluded.name, duration_ms = excluded.duration_ms, mtime = excluded.mtime, "
    "size_bytes = excluded.size_bytes, source = excluded.source, "
    "bpm = COALESCE(excluded.bpm, samples.bpm), key = COALESCE(excluded.key, samples.key), "
    "tags = COALESCE(excluded.tags, samples.tags)";

/** A stored key is kept in its canonical spelling where it reads as one. */
std::optional<juce::String> storedKey (const std::optional<juce::String>& key)
{
    if (! key.has_value())
        return std::nullopt;
    const auto canonical = canonicalKey (*key);
    return canonical.isNotEmpty() ? canonical : *key;
}

std::optional<double> finiteOrNone (std::optional<double> value)
{
    if (value.has_value() && ! std::isfinite (*value))
        return std::nullopt;
    return value;
}

void bindRecord (SqliteStatement& statement, const SampleRecord& record)
{
    statement.bind (1, record.path);
    statement.bind (2, record.name);
    statement.bind (3, record.durationMs);
    statement.bind (4, record.mtime);
    statement.bind (5, record.sizeBytes);
    statement.bind (6, record.source);
    statement.bindOptional (7, finiteOrNone (record.bpm));
    statement.bindOptional (8, storedKey (record.key));
    statement.bindOptional (9, record.tags);
}

int blobBytes (const float* values, int count)
{
    return values != nullptr && count > 0 ? juce::jmin (count, std::numeric_limits<int>::max() / 4) * 4 : 0;
}
} // namespace

juce::int64 SampleLibraryDatabase::upsertSample (const SampleRecord& record)
{
    const juce::ScopedLock sl (lock);
    if (connection == nullptr)
        return 0;

    SqliteStatement statement (connection, upsertSql);
    if (! statement.isValid())
        return 0;

    bindRecord (statement, record);
    if (statement.step() != SQLITE_DONE)
    {
        Logger::error ("SampleLibraryDatabase: upsertSample step failed: " + juce::String::fromUTF8 (sqlite3_errmsg (connection)));
        return 0;
    }

    SqliteStatement idOf (connection, "SELECT id FROM samples WHERE path = ?1");
    if (! idOf.isValid())
        return 0;
    idOf.bind (1, record.path);
    return idOf.step() == SQLITE_ROW ? idOf.int64 (0) : 0;
}

int SampleLibraryDatabase::upsertSamples (const std::vector<SampleRecord>& records)
{
    const juce::ScopedLock sl (lock);
    if (records.empty() || connection == nullptr)
        return 0;

    int written = 0;
    {
        SqliteStatement statement (connection, upsertSql);
        if (! statement.isValid())
        {
            Logger::error ("SampleLibraryDatabase: upsertSamples prepare failed: " + juce::String::fromUTF8 (sqlite3_errmsg (connection)));
            return 0;
        }

        if (! exec ("BEGIN TRANSACTION"))
            return 0;

        for (const auto& record : records)
        {
            statement.resetAndClear();
            bindRecord (statement, record);
            if (statement.step() == SQLITE_DONE)
                ++written;
        }
    }

    if (! exec ("COMMIT"))
    {
        Logger::error ("SampleLibraryDatabase: upsertSamples COMMIT failed, rolling back");
        exec ("ROLLBACK");
        return 0;
    }
    return written;
}

bool SampleLibraryDatabase::updateAnalysis (juce::int64 id, std::optional<double> bpm, const std::optional<juce::String>& key,
                                            const std::optional<juce::String>& tags)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection,
                               "UPDATE samples SET "
                               "bpm = CASE WHEN bpm > 0 THEN bpm ELSE COALESCE(?1, bpm) END, "
                               "key = COALESCE(key, ?2), "
                               "tags = COALESCE(?3, tags) "
                               "WHERE id = ?4");
    if (! statement.isValid())
        return false;

    statement.bindOptional (1, finiteOrNone (bpm));
    statement.bindOptional (2, storedKey (key));
    statement.bindOptional (3, tags);
    statement.bind (4, id);
    return statement.run();
}

bool SampleLibraryDatabase::updateLoudness (juce::int64 id, float lufs)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "UPDATE samples SET loudness_lufs = ?1 WHERE id = ?2");
    if (! statement.isValid())
        return false;
    if (std::isfinite (lufs))
        statement.bind (1, static_cast<double> (lufs));
    else
        statement.bindNull (1);
    statement.bind (2, id);
    return statement.run();
}

bool SampleLibraryDatabase::updateEmbedding (juce::int64 id, const float* values, int count)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "UPDATE samples SET embedding = ?1, embedding_type = 'mfcc' WHERE id = ?2");
    if (! statement.isValid())
        return false;
    statement.bindBlob (1, values, blobBytes (values, count));
    statement.bind (2, id);
    return statement.run();
}

bool SampleLibraryDatabase::updateClapEmbedding (juce::int64 id, const float* values, int count)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "UPDATE samples SET clap_embedding = ?1 WHERE id = ?2");
    if (! statement.isValid())
        return false;
    statement.bindBlob (1, values, blobBytes (values, count));
    statement.bind (2, id);
    return statement.run();
}

bool SampleLibraryDatabase::updateFavorite (juce::int64 id, bool favorite)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "UPDATE samples SET favorite = ?1 WHERE id = ?2");
    if (! statement.isValid())
        return false;
    statement.bind (1, favorite ? 1 : 0);
    statement.bind (2, id);
    return statement.run();
}

bool SampleLibraryDatabase::updateExtendedMetadata (juce::int64 id, const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "UPDATE samples SET extended_metadata = ?1 WHERE id = ?2");
    if (! statement.isValid())
        return false;
    statement.bind (1, text);
    statement.bind (2, id);
    return statement.run();
}

bool SampleLibraryDatabase::setTempo (juce::int64 id, double bpm)
{
    if (! std::isfinite (bpm) || bpm <= 0.0 || bpm > 999.0)
        return false;
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "UPDATE samples SET bpm = ?1 WHERE id = ?2");
    if (! statement.isValid())
        return false;
    statement.bind (1, bpm);
    statement.bind (2, id);
    return statement.run() && sqlite3_changes (connection) > 0;
}

bool SampleLibraryDatabase::setKey (juce::int64 id, const juce::String& key)
{
    const auto trimmed = key.trim();
    if (trimmed.isEmpty())
        return false;
    const auto canonical = canonicalKey (trimmed);
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "UPDATE samples SET key = ?1 WHERE id = ?2");
    if (! statement.isValid())
        return false;
    statement.bind (1, canonical.isNotEmpty() ? canonical : trimmed);
    statement.bind (2, id);
    return statement.run() && sqlite3_changes (connection) > 0;
}

bool SampleLibraryDatabase::markNotAnalysed (juce::int64 id)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "UPDATE samples SET bpm = NULL WHERE id = ?1");
    if (! statement.isValid())
        return false;
    statement.bind (1, id);
    return statement.run() && sqlite3_changes (connection) > 0;
}

bool SampleLibraryDatabase::updateSampleFormat (juce::int64 id, int sampleRate, int bitsPerSample)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "UPDATE samples SET sample_rate = ?1, bits_per_sample = ?2 WHERE id = ?3");
    if (! statement.isValid())
        return false;
    statement.bind (1, sampleRate);
    statement.bind (2, bitsPerSample);
    statement.bind (3, id);
    return statement.run();
}

bool SampleLibraryDatabase::updateRmsAndCrest (juce::int64 id, float rmsDb, float crestFactor)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "UPDATE samples SET rms_db = ?1, crest_factor = ?2 WHERE id = ?3");
    if (! statement.isValid())
        return false;
    auto bindFloat = [&statement] (int index, float value)
    {
        if (std::isfinite (value))
            statement.bind (index, static_cast<double> (value));
        else
            statement.bindNull (index);
    };
    bindFloat (1, rmsDb);
    bindFloat (2, crestFactor);
    statement.bind (3, id);
    return statement.run();
}

void SampleLibraryDatabase::clearAllTags()
{
    const juce::ScopedLock sl (lock);
    if (connection != nullptr)
        exec ("UPDATE samples SET tags = NULL");
}
} // namespace kavrodaw::library
