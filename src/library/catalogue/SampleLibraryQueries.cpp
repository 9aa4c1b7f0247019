#include "FilenameMetadata.h"
#include "SampleLibraryDatabase.h"
#include "SqliteStatement.h"
#include "app/Logger.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace kavrodaw::library
{
namespace
{
constexpr double maxTempo = 999.0;
constexpr double maxDurationMs = 2147483648.0; // 2^31 ms
constexpr int maxLimit = 10000;

const char* const prefixedColumnList =
    "samples.id, samples.path, samples.name, samples.duration_ms, samples.mtime, samples.size_bytes, "
    "samples.source, samples.bpm, samples.key, samples.tags, samples.loudness_lufs, samples.favorite, "
    "samples.extended_metadata, samples.sample_rate, samples.bits_per_sample, samples.rms_db, samples.crest_factor";

std::optional<double> clampedOrNone (const std::optional<double>& value, double lo, double hi)
{
    if (! value.has_value() || ! std::isfinite (*value))
        return std::nullopt;
    return juce::jlimit (lo, hi, *value);
}

/** True when the full-text tokenizer would keep something of the token: ASCII letters
    and digits, and (conservatively) every non-ASCII character.
*/
bool hasIndexableCharacter (const juce::String& token)
{
    for (auto c : token)
        if (c > 127 || juce::CharacterFunctions::isLetterOrDigit (c))
            return true;
    return false;
}

/** The search words as prefix phrases joined by AND; empty when no word is left. */
juce::String buildMatchExpression (const juce::String& searchText)
{
    juce::StringArray tokens;
    tokens.addTokens (searchText, " _-", "");
    juce::StringArray phrases;
    for (auto token : tokens)
    {
        token = token.trim();
        // A word of punctuation alone indexes as nothing and would match no row.
        if (token.isEmpty() || ! hasIndexableCharacter (token))
            continue;
        phrases.add ("\"" + token.replace ("\"", "\"\"") + "\"*");
    }
    return phrases.joinIntoString (" AND ");
}

/** A LIKE pattern that finds the text anywhere, with "%", "_" and "\" taken literally. */
juce::String containsPattern (const juce::String& text)
{
    return "%" + text.replace ("\\", "\\\\").replace ("%", "\\%").replace ("_", "\\_") + "%";
}

/** A substring index query that every row containing one of the items matches: for each
    item, its three-character runs (a long item: 24 runs that do not overlap, which narrow
    as well). Empty when an item is shorter than three characters (the index cannot narrow
    such a search) or there is no item. */
juce::String substringCandidatesExpression (const juce::StringArray& items)
{
    juce::StringArray alternatives;
    for (const auto& item : items)
    {
        const int length = item.length();
        if (length < 3)
            return {};
        juce::StringArray runs;
        for (int i = 0; i + 3 <= length && runs.size() < 24; i += (length > 26 ? 3 : 1))
            runs.addIfNotAlreadyThere ("\"" + item.substring (i, i + 3).replace ("\"", "\"\"") + "\"");
        alternatives.add ("(" + runs.joinIntoString (" AND ") + ")");
    }
    return alternatives.joinIntoString (" OR ");
}

juce::StringArray commaItems (const juce::String& text)
{
    juce::StringArray items;
    items.addTokens (text, ",", "");
    juce::StringArray kept;
    for (const auto& item : items)
        if (item.trim().isNotEmpty())
            kept.add (item.trim());
    return kept;
}

std::vector<SampleLibraryDatabase::EmbeddingRow> readEmbeddingRows (SqliteStatement& statement)
{
    std::vector<SampleLibraryDatabase::EmbeddingRow> rows;
    if (! statement.isValid())
        return rows;
    while (statement.step() == SQLITE_ROW)
        rows.push_back ({ statement.int64 (0), statement.floats (1), statement.text (2) });
    return rows;
}

std::vector<SampleRecord> readRecords (SqliteStatement& statement)
{
    std::vector<SampleRecord> records;
    if (! statement.isValid())
        return records;
    while (statement.step() == SQLITE_ROW)
        if (auto record = rowToRecord (statement.get()))
            records.push_back (std::move (*record));
    return records;
}
} // namespace

SampleLibraryDatabase::BuiltQuery SampleLibraryDatabase::buildQuery (const LibraryQuery& query)
{
    return buildQuery (query, IndexedLists {});
}

SampleLibraryDatabase::BuiltQuery SampleLibraryDatabase::buildQuery (const LibraryQuery& query, IndexedLists indexed)
{
    BuiltQuery built;
    auto& sql = built.sql;
    auto placeholder = [&built] (const juce::var& value)
    {
        built.values.add (value);
        return "?" + juce::String (built.values.size());
    };

    const juce::String passedOver = indexed.passedOverIds.isEmpty() ? juce::String()
                                                                    : "samples.id NOT IN (" + indexed.passedOverIds + ") AND ";
    const auto match = buildMatchExpression (query.searchText);
    if (match.isNotEmpty())
    {
        sql << "SELECT " << prefixedColumnList
            << " FROM samples INNER JOIN samples_fts ON samples.id = samples_fts.rowid"
            << " WHERE " << passedOver << withinRecordBounds ("samples.") << " AND samples_fts MATCH " << placeholder (match);
    }
    else
    {
        sql << "SELECT " << recordColumnList << " FROM samples WHERE " << passedOver << withinRecordBounds ("samples.");
    }

    const auto bpmMin = clampedOrNone (query.bpmMin, 0.0, maxTempo);
    const auto bpmMax = clampedOrNone (query.bpmMax, 0.0, maxTempo);
    if (bpmMin.has_value() || bpmMax.has_value())
    {
        const auto lo = placeholder (bpmMin.value_or (0.0));
        const auto hi = placeholder (bpmMax.value_or (maxTempo));
        sql << " AND samples.bpm > 0 AND ((samples.bpm >= " << lo << " AND samples.bpm <= " << hi
            << ") OR (samples.bpm*2 >= " << lo << " AND samples.bpm*2 <= " << hi
            << ") OR (samples.bpm/2 >= " << lo << " AND samples.bpm/2 <= " << hi << "))";
    }

    if (query.keyFilter.has_value())
    {
        const auto canonical = canonicalKey (*query.keyFilter);
        sql << " AND samples.key = " << placeholder (canonical.isNotEmpty() ? canonical : *query.keyFilter);
    }

    const auto candidatesFrom = [&] (const juce::StringArray& items)
    {
        const auto expression = substringCandidatesExpression (items);
        if (expression.isNotEmpty())
            sql << " AND samples.id IN (SELECT rowid FROM samples_trigram WHERE samples_trigram MATCH "
                << placeholder (expression) << ")";
    };

    if (query.tagFilter.has_value())
    {
        const auto items = commaItems (*query.tagFilter);
        if (indexed.tags)
            candidatesFrom (items);
        juce::StringArray groups;
        for (const auto& item : items)
        {
            const auto pattern = placeholder (containsPattern (item));
            groups.add ("(samples.tags LIKE " + pattern + " ESCAPE '\\' OR samples.name LIKE " + pattern + " ESCAPE '\\')");
        }
        if (groups.size() == 1)
            sql << " AND " << groups[0];
        else if (groups.size() > 1)
            sql << " AND (" << groups.joinIntoString (" OR ") << ")";
    }

    if (query.genreFilter.has_value())
    {
        const auto items = commaItems (*query.genreFilter);
        if (indexed.genres)
            candidatesFrom (items);
        juce::StringArray groups;
        for (const auto& item : items)
            groups.add ("samples.tags LIKE " + placeholder (containsPattern (item)) + " ESCAPE '\\'");
        if (groups.size() == 1)
            sql << " AND " << groups[0];
        else if (groups.size() > 1)
            sql << " AND (" << groups.joinIntoString (" OR ") << ")";
    }

    if (const auto minMs = clampedOrNone (query.minDurationMs, 0.0, maxDurationMs))
        sql << " AND samples.duration_ms >= " << placeholder (static_cast<juce::int64> (*minMs));
    if (const auto maxMs = clampedOrNone (query.maxDurationMs, 0.0, maxDurationMs))
        sql << " AND samples.duration_ms <= " << placeholder (static_cast<juce::int64> (*maxMs));

    if (query.sourceFilter.isNotEmpty())
        sql << " AND samples.source = " << placeholder (query.sourceFilter);

    sql << " ORDER BY samples.name ASC LIMIT " << placeholder (juce::jlimit (0, maxLimit, query.limit))
        << " OFFSET " << placeholder (juce::jmax (0, query.offset));
    return built;
}

std::vector<SampleRecord> SampleLibraryDatabase::query (const LibraryQuery& query) const
{
    const juce::ScopedLock sl (lock);
    if (connection == nullptr)
        return {};

    // Tag and genre words are found anywhere in a name or tag list, which no ordinary
    // index serves. Without search words the plain plan walks the rows in name order
    // until the page is full: quick when most rows match, a read of every row when few
    // or none do. A list whose substring index candidates are few is looked up there first.
    IndexedLists indexed;
    if (buildMatchExpression (query.searchText).isEmpty())
    {
        const juce::int64 wanted = (juce::int64) juce::jlimit (0, maxLimit, query.limit) + (juce::int64) juce::jmax (0, query.offset);
        // Reading rows in name order costs about the page size over the share of rows that
        // match; the index costs its candidates. A larger page can afford more candidates.
        const juce::int64 cap = juce::jlimit ((juce::int64) 2000, (juce::int64) 30000, 15 * wanted);
        if (query.tagFilter.has_value())
            indexed.tags = hasFewTagCandidates (substringCandidatesExpression (commaItems (*query.tagFilter)), cap);
        if (query.genreFilter.has_value())
            indexed.genres = hasFewTagCandidates (substringCandidatesExpression (commaItems (*query.genreFilter)), cap);
    }

    nameRowsOutOfBoundsOnce();
    indexed.passedOverIds = rowsOutOfBoundsIds;
    const auto built = buildQuery (query, indexed);
    Logger::throttled ("samplelib-query", 2000, "SampleLibraryDB query: " + built.sql.substring (0, 300));

    SqliteStatement statement (connection, built.sql);
    if (! statement.isValid())
    {
        logReadFailureOnce ("SampleLibraryDB query prepare failed: ");
        return {};
    }

    for (int i = 0; i < built.values.size(); ++i)
        statement.bindVar (i + 1, built.values.getReference (i));

    std::vector<SampleRecord> records;
    int rc = SQLITE_ROW;
    while ((rc = statement.step()) == SQLITE_ROW)
        if (auto record = rowToRecord (statement.get()))
            records.push_back (std::move (*record));

    // A caller that has given up is no fault of the file; part of a page would only mislead.
    if ((rc & 0xff) == SQLITE_INTERRUPT)
        return {};
    if (rc != SQLITE_DONE)
        logReadFailureOnce ("SampleLibraryDB query failed: ");
    return records;
}

void SampleLibraryDatabase::logReadFailureOnce (const juce::String& what) const
{
    // Once for each kind of failure while the file is open: its message names the first
    // cause, and a file that fails one query fails the next ones alike.
    if (loggedReadFailures.contains (what))
        return;
    loggedReadFailures.add (what);
    Logger::error (what + juce::String::fromUTF8 (sqlite3_errmsg (connection)) + " (said once while this file is open)");
}

void SampleLibraryDatabase::nameRowsOutOfBoundsOnce() const
{
    if (rowsOutOfBoundsNamed || connection == nullptr)
        return;
    rowsOutOfBoundsNamed = true;

    // Up to 64 are remembered, to be passed over by id from now on; the first 20 are named.
    constexpr int maxKept = 64;
    constexpr int maxNamed = 20;
    SqliteStatement statement (connection, "SELECT id, substr(path, 1, 160) FROM samples WHERE NOT " + withinRecordBounds ("")
                                               + " LIMIT " + juce::String (maxKept));
    if (! statement.isValid())
        return; // a file this damaged says so when its queries fail
    juce::StringArray ids;
    while (statement.step() == SQLITE_ROW)
    {
        ids.add (juce::String (statement.int64 (0)));
        if (ids.size() > maxNamed)
        {
            if (ids.size() == maxNamed + 1)
                Logger::warning ("SampleLibraryDB: more samples hold texts longer than any sample's; they are passed over too");
            continue;
        }
        Logger::warning ("SampleLibraryDB: passed over sample " + juce::String (statement.int64 (0)) + " (" + statement.text (1)
                         + "): it holds texts longer than any sample's");
    }
    rowsOutOfBoundsIds = ids.joinIntoString (",");
}

juce::String SampleLibraryDatabase::boundsCondition() const
{
    nameRowsOutOfBoundsOnce();
    return (rowsOutOfBoundsIds.isEmpty() ? juce::String() : "id NOT IN (" + rowsOutOfBoundsIds + ") AND ") + withinRecordBounds ("");
}

bool SampleLibraryDatabase::hasFewTagCandidates (const juce::String& matchExpression, juce::int64 cap) const
{
    if (matchExpression.isEmpty())
        return false;

    // The count stops at the cap; a file without the index fails to prepare and is read row by row.
    SqliteStatement statement (connection, "SELECT COUNT(*) FROM (SELECT rowid FROM samples_trigram "
                                           "WHERE samples_trigram MATCH ?1 LIMIT ?2)");
    if (! statement.isValid())
        return false;
    statement.bind (1, matchExpression);
    statement.bind (2, cap);
    return statement.step() == SQLITE_ROW && statement.int64 (0) < cap;
}

std::optional<SampleRecord> SampleLibraryDatabase::getById (juce::int64 id) const
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, juce::String ("SELECT ") + recordColumnList + " FROM samples WHERE " + boundsCondition() + " AND id = ?1");
    if (! statement.isValid())
        return std::nullopt;
    statement.bind (1, id);
    if (statement.step() == SQLITE_ROW)
        return rowToRecord (statement.get());
    return std::nullopt;
}

std::unordered_map<juce::int64, SampleRecord> SampleLibraryDatabase::getByIds (const std::vector<juce::int64>& ids) const
{
    const juce::ScopedLock sl (lock);
    std::unordered_map<juce::int64, SampleRecord> found;
    if (ids.empty() || connection == nullptr)
        return found;

    // Each id once and in ascending order, so that the rows are read in file order, in a
    // few large statements: one prepared for a full chunk serves every full chunk.
    std::vector<juce::int64> wanted (ids);
    std::sort (wanted.begin(), wanted.end());
    wanted.erase (std::unique (wanted.begin(), wanted.end()), wanted.end());
    found.reserve (wanted.size());

    const size_t chunkSize = (size_t) juce::jlimit (1, 4000, sqlite3_limit (connection, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    const auto bounds = boundsCondition();
    const auto statementFor = [this, &bounds] (size_t n)
    {
        // Plain "?" placeholders, bound by position: numbered ones cost the parser a search
        // of every earlier number, which grows with the square of the list.
        std::string sql ("SELECT ");
        sql.reserve (256 + n * 2);
        sql += recordColumnList;
        sql += " FROM samples WHERE ";
        sql += bounds.toStdString();
        sql += " AND id IN (?";
        for (size_t i = 1; i < n; ++i)
            sql += ",?";
        sql += ")";
        return std::make_unique<SqliteStatement> (connection, sql.c_str());
    };

    std::unique_ptr<SqliteStatement> fullChunk;
    for (size_t start = 0; start < wanted.size(); start += chunkSize)
    {
        const size_t n = std::min (chunkSize, wanted.size() - start);
        std::unique_ptr<SqliteStatement> partChunk;
        SqliteStatement* statement = nullptr;
        if (n == chunkSize)
        {
            if (fullChunk == nullptr)
                fullChunk = statementFor (n);
            else
                sqlite3_reset (fullChunk->get());
            statement = fullChunk.get();
        }
        else
        {
            partChunk = statementFor (n);
            statement = partChunk.get();
        }

        if (! statement->isValid())
            continue;
        for (size_t i = 0; i < n; ++i)
            statement->bind (static_cast<int> (i + 1), wanted[start + i]);
        while (statement->step() == SQLITE_ROW)
            if (auto record = rowToRecord (statement->get()))
            {
                const auto id = record->id;
                found.insert_or_assign (id, std::move (*record));
            }
    }
    return found;
}

std::optional<SampleRecord> SampleLibraryDatabase::getByPath (const juce::String& path) const
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, juce::String ("SELECT ") + recordColumnList + " FROM samples WHERE " + boundsCondition() + " AND path = ?1");
    if (! statement.isValid())
        return std::nullopt;
    statement.bind (1, path);
    if (statement.step() == SQLITE_ROW)
        return rowToRecord (statement.get());
    return std::nullopt;
}

juce::int64 SampleLibraryDatabase::getMtimeForPath (const juce::String& path) const
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "SELECT mtime FROM samples WHERE path = ?1");
    if (! statement.isValid())
        return 0;
    statement.bind (1, path);
    return statement.step() == SQLITE_ROW ? statement.int64 (0) : 0;
}

std::unordered_map<juce::String, juce::int64> SampleLibraryDatabase::getPathMtimes (const juce::String& prefix) const
{
    const juce::ScopedLock sl (lock);
    std::unordered_map<juce::String, juce::int64> mtimes;
    SqliteStatement statement (connection,
                               "SELECT path, mtime FROM samples WHERE substr(path, 1, length(?1)) = ?1 AND duration_ms > 0");
    if (! statement.isValid())
        return mtimes;
    statement.bind (1, prefix);
    while (statement.step() == SQLITE_ROW)
        mtimes.insert_or_assign (statement.text (0), statement.int64 (1));
    return mtimes;
}

LibraryStats SampleLibraryDatabase::getStats() const
{
    const juce::ScopedLock sl (lock);
    LibraryStats stats;
    SqliteStatement statement (connection, "SELECT COUNT(*), MIN(bpm), MAX(bpm) FROM samples");
    if (statement.isValid() && statement.step() == SQLITE_ROW)
    {
        stats.totalSamples = static_cast<int> (statement.int64 (0));
        if (! statement.isNull (1))
            stats.bpmMin = statement.real (1);
        if (! statement.isNull (2))
            stats.bpmMax = statement.real (2);
    }
    return stats;
}

int SampleLibraryDatabase::getCount() const
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "SELECT COUNT(*) FROM samples");
    return statement.isValid() && statement.step() == SQLITE_ROW ? static_cast<int> (statement.int64 (0)) : 0;
}

std::vector<SampleRecord> SampleLibraryDatabase::getUnanalysedSamples() const
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, juce::String ("SELECT ") + recordColumnList + " FROM samples WHERE " + boundsCondition() + " AND bpm IS NULL");
    return readRecords (statement);
}

std::vector<SampleRecord> SampleLibraryDatabase::getAllSamples() const
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, juce::String ("SELECT ") + recordColumnList + " FROM samples WHERE " + boundsCondition());
    return readRecords (statement);
}

std::vector<float> SampleLibraryDatabase::getEmbedding (juce::int64 id) const
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "SELECT embedding FROM samples WHERE id = ?1");
    if (! statement.isValid())
        return {};
    statement.bind (1, id);
    return statement.step() == SQLITE_ROW ? statement.floats (0) : std::vector<float>();
}

std::vector<float> SampleLibraryDatabase::getClapEmbedding (juce::int64 id) const
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "SELECT clap_embedding FROM samples WHERE id = ?1");
    if (! statement.isValid())
        return {};
    statement.bind (1, id);
    return statement.step() == SQLITE_ROW ? statement.floats (0) : std::vector<float>();
}

std::vector<SampleLibraryDatabase::EmbeddingRow> SampleLibraryDatabase::getAllEmbeddings (const juce::String& type) const
{
    const juce::ScopedLock sl (lock);
    if (type.isEmpty())
    {
        SqliteStatement statement (connection, "SELECT id, embedding, tags FROM samples WHERE embedding IS NOT NULL");
        return readEmbeddingRows (statement);
    }

    SqliteStatement statement (connection, "SELECT id, embedding, tags FROM samples WHERE embedding IS NOT NULL AND embedding_type = ?1");
    if (statement.isValid())
        statement.bind (1, type);
    return readEmbeddingRows (statement);
}

std::vector<SampleLibraryDatabase::EmbeddingRow> SampleLibraryDatabase::getAllClapEmbeddings() const
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "SELECT id, clap_embedding, tags FROM samples WHERE clap_embedding IS NOT NULL");
    return readEmbeddingRows (statement);
}
} // namespace kavrodaw::library
