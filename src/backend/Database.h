#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kavrodaw::backend
{
/** The service's SQLite file "backend.db": accounts, devices, access tokens,
    device codes, jobs and feedback. The file and its WAL companions are
    private to the user (0600); the journal is write-ahead so readers never
    wait for a writer on disk.

    One connection serves the whole service; every call holds its lock for the
    length of one statement or one transaction, so callers on any connection
    thread may use it.
*/
class Database final
{
public:
    /** One bound value or one result column. */
    using Value = std::variant<std::monostate, int64_t, std::string>;
    using Row = std::vector<Value>;

    Database();
    ~Database();

    /** Opens (creating when needed) the file with mode 0600, turns on WAL and makes the tables. */
    [[nodiscard]] juce::Result open (const juce::File& file);
    void close();

    /** Runs one statement with bound values and returns its rows; nullopt on an SQLite error (logged). */
    std::optional<std::vector<Row>> query (const char* sql, const std::vector<Value>& args = {});

    /** Runs one changing statement; returns the number of rows changed, or -1 on an error. */
    int execute (const char* sql, const std::vector<Value>& args = {});

    /** Runs several changing statements as one transaction; the function returns
        false to roll back. The lock is held throughout, so the steps see a
        consistent state.
    */
    bool transaction (const std::function<bool (Database&)>& steps);

    int64_t lastInsertId();

    static int64_t asInt (const Value& v);
    static std::string asText (const Value& v);

private:
    struct Closer
    {
        void operator() (sqlite3* db) const;
    };
    struct Finaliser
    {
        void operator() (sqlite3_stmt* s) const;
    };

    std::unique_ptr<sqlite3, Closer> db;
    std::recursive_mutex lock;

    std::unique_ptr<sqlite3_stmt, Finaliser> prepare (const char* sql, const std::vector<Value>& args);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Database)
};
} // namespace kavrodaw::backend
