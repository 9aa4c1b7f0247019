#pragma once

#include <juce_core/juce_core.h>
#include <sqlite3.h>

#include <optional>

namespace kavrodaw::library
{
/** A prepared statement that is finalized when it goes out of scope. Text is bound as
    UTF-8 for SQLite to copy; a text column read as NULL gives an empty string.
*/
class SqliteStatement final
{
public:
    SqliteStatement (sqlite3* db, const char* sql)
    {
        if (db != nullptr)
            resultOfPrepare = sqlite3_prepare_v2 (db, sql, -1, &statement, nullptr);
    }

    SqliteStatement (sqlite3* db, const juce::String& sql) : SqliteStatement (db, sql.toRawUTF8()) {}

    ~SqliteStatement() { sqlite3_finalize (statement); }

    bool isValid() const noexcept { return statement != nullptr && resultOfPrepare == SQLITE_OK; }
    int getPrepareResult() const noexcept { return resultOfPrepare; }
    sqlite3_stmt* get() const noexcept { return statement; }

    void bind (int index, const juce::String& text) { sqlite3_bind_text (statement, index, text.toRawUTF8(), -1, SQLITE_TRANSIENT); }
    void bind (int index, juce::int64 value) { sqlite3_bind_int64 (statement, index, value); }
    void bind (int index, int value) { sqlite3_bind_int (statement, index, value); }
    void bind (int index, double value) { sqlite3_bind_double (statement, index, value); }
    void bindNull (int index) { sqlite3_bind_null (statement, index); }

    void bindBlob (int index, const void* data, int numBytes)
    {
        if (data == nullptr || numBytes <= 0)
            sqlite3_bind_zeroblob (statement, index, 0);
        else
            sqlite3_bind_blob (statement, index, data, numBytes, SQLITE_TRANSIENT);
    }

    template <typename T>
    void bindOptional (int index, const std::optional<T>& value)
    {
        if (value.has_value())
            bind (index, *value);
        else
            bindNull (index);
    }

    void bindVar (int index, const juce::var& value)
    {
        if (value.isString())
            bind (index, value.toString());
        else if (value.isDouble())
            bind (index, static_cast<double> (value));
        else if (value.isInt() || value.isInt64() || value.isBool())
            bind (index, static_cast<juce::int64> (value));
        else
            bindNull (index);
    }

    /** Runs one step; SQLITE_ROW, SQLITE_DONE or an error code. */
    int step() { return sqlite3_step (statement); }

    /** Runs the statement to completion; true when it finished without error. */
    bool run()
    {
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW)
            rc = sqlite3_step (statement);
        return rc == SQLITE_DONE;
    }

    void resetAndClear()
    {
        sqlite3_reset (statement);
        sqlite3_clear_bindings (statement);
    }

    juce::String text (int column) const
    {
        if (auto* chars = sqlite3_column_text (statement, column))
            return juce::String::fromUTF8 (reinterpret_cast<const char*> (chars), sqlite3_column_bytes (statement, column));
        return {};
    }

    juce::int64 int64 (int column) const { return sqlite3_column_int64 (statement, column); }
    double real (int column) const { return sqlite3_column_double (statement, column); }
    bool isNull (int column) const { return sqlite3_column_type (statement, column) == SQLITE_NULL; }

    /** A BLOB as 32-bit floats: one per whole four bytes, any remainder ignored. */
    std::vector<float> floats (int column) const
    {
        std::vector<float> values;
        const auto* data = sqlite3_column_blob (statement, column);
        const int numBytes = sqlite3_column_bytes (statement, column);
        if (data != nullptr && numBytes >= 4)
        {
            values.resize (static_cast<size_t> (numBytes / 4));
            std::memcpy (values.data(), data, values.size() * sizeof (float));
        }
        return values;
    }

private:
    sqlite3_stmt* statement = nullptr;
    int resultOfPrepare = SQLITE_ERROR;

    JUCE_DECLARE_NON_COPYABLE (SqliteStatement)
};
} // namespace kavrodaw::library
