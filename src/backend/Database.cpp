#include "backend/Database.h"

#include "app/Logger.h"

#include <sqlite3.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw::backend
{
namespace
{
    const char* const schema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS devices (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    refresh_hash TEXT NOT NULL UNIQUE,
    created_ms INTEGER NOT NULL,
    last_refresh_ms INTEGER NOT NULL DEFAULT 0,
    revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS access_tokens (
    token_hash TEXT PRIMARY KEY,
    device_id INTEGER NOT NULL REFERENCES devices(id),
    expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS codes (
    id INTEGER PRIMARY KEY,
    device_hash TEXT NOT NULL UNIQUE,
    user_hash TEXT NOT NULL UNIQUE,
    created_ms INTEGER NOT NULL,
    expires_ms INTEGER NOT NULL,
    last_poll_ms INTEGER NOT NULL,
    interval_s INTEGER NOT NULL,
    state TEXT NOT NULL,
    account_id INTEGER);
CREATE TABLE IF NOT EXISTS jobs (
    id TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    state TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    finished_ms INTEGER NOT NULL DEFAULT 0,
    error_code TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS feedback (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL,
    severity TEXT NOT NULL,
    message TEXT NOT NULL,
    context TEXT NOT NULL,
    created_ms INTEGER NOT NULL);
)sql";

    // SQLite gives its journal files the mode of the database file, so creating it private is enough.
    // An existing file is never opened here: closing any descriptor of a file drops every POSIX lock
    // this process holds on it, and in WAL mode a connection's lasting shared lock is what tells
    // another connection closing that it is not the last one. Without it that connection checkpoints
    // and deletes the WAL under the service, whose later writes then go to a file no one reads.
    bool makePrivateFile (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            ::close (fd);
        else if (errno != EEXIST)
            return false;

        struct stat info {};
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode) || ::chmod (path.c_str(), 0600) != 0)
            return false;
        for (const char* suffix : { "-wal", "-shm" })
            ::chmod ((path + suffix).c_str(), 0600);
        return true;
    }
} // namespace

void Database::Closer::operator() (sqlite3* d) const { sqlite3_close_v2 (d); }
void Database::Finaliser::operator() (sqlite3_stmt* s) const { sqlite3_finalize (s); }

Database::Database() = default;
Database::~Database() { close(); }

juce::Result Database::open (const juce::File& file)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot create " + file.getParentDirectory().getFullPathName());
    if (! makePrivateFile (file))
        return juce::Result::fail ("cannot create " + file.getFullPathName() + " with mode 0600");

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &raw,
                                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                                    nullptr);
    db.reset (raw);
    if (rc != SQLITE_OK)
    {
        const juce::String reason (raw != nullptr ? sqlite3_errmsg (raw) : "out of memory");
        db.reset();
        return juce::Result::fail ("cannot open " + file.getFullPathName() + ": " + reason);
    }
    sqlite3_busy_timeout (db.get(), 5000);

    char* error = nullptr;
    const juce::String setup = juce::String ("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;") + schema;
    if (sqlite3_exec (db.get(), setup.toRawUTF8(), nullptr, nullptr, &error) != SQLITE_OK)
    {
        const juce::String reason (error != nullptr ? error : "unknown error");
        sqlite3_free (error);
        db.reset();
        return juce::Result::fail ("cannot prepare " + file.getFullPathName() + ": " + reason);
    }
    makePrivateFile (file);
    return juce::Result::ok();
}

void Database::close()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    db.reset();
}

std::unique_ptr<sqlite3_stmt, Database::Finaliser> Database::prepare (const char* sql, const std::vector<Value>& args)
{
    if (db == nullptr)
        return {};
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2 (db.get(), sql, -1, &raw, nullptr) != SQLITE_OK)
    {
        Logger::error ("Backend database: " + juce::String (sqlite3_errmsg (db.get())));
        return {};
    }
    std::unique_ptr<sqlite3_stmt, Finaliser> statement (raw);
    for (size_t i = 0; i < args.size(); ++i)
    {
        const int index = (int) i + 1;
        if (const auto* n = std::get_if<int64_t> (&args[i]))
            sqlite3_bind_int64 (raw, index, *n);
        else if (const auto* s = std::get_if<std::string> (&args[i]))
            sqlite3_bind_text (raw, index, s->data(), (int) s->size(), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null (raw, index);
    }
    return statement;
}

std::optional<std::vector<Database::Row>> Database::query (const char* sql, const std::vector<Value>& args)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    auto statement = prepare (sql, args);
    if (statement == nullptr)
        return std::nullopt;
    std::vector<Row> rows;
    for (;;)
    {
        const int rc = sqlite3_step (statement.get());
        if (rc == SQLITE_DONE)
            return rows;
        if (rc != SQLITE_ROW)
        {
            Logger::error ("Backend database: " + juce::String (sqlite3_errmsg (db.get())));
            return std::nullopt;
        }
        Row row;
        const int columns = sqlite3_column_count (statement.get());
        for (int c = 0; c < columns; ++c)
        {
            switch (sqlite3_column_type (statement.get(), c))
            {
                case SQLITE_INTEGER:
                    row.emplace_back ((int64_t) sqlite3_column_int64 (statement.get(), c));
                    break;
                case SQLITE_NULL:
                    row.emplace_back (std::monostate {});
                    break;
                default:
                {
                    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement.get(), c));
                    row.emplace_back (std::string (text != nullptr ? text : "", (size_t) sqlite3_column_bytes (statement.get(), c)));
                    break;
                }
            }
        }
        rows.push_back (std::move (row));
    }
}

int Database::execute (const char* sql, const std::vector<Value>& args)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    auto statement = prepare (sql, args);
    if (statement == nullptr)
        return -1;
    const int rc = sqlite3_step (statement.get());
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
    {
        Logger::error ("Backend database: " + juce::String (sqlite3_errmsg (db.get())));
        return -1;
    }
    return sqlite3_changes (db.get());
}

bool Database::transaction (const std::function<bool (Database&)>& steps)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (db == nullptr || execute ("BEGIN IMMEDIATE") < 0)
        return false;
    if (steps (*this))
    {
        if (execute ("COMMIT") >= 0)
            return true;
    }
    execute ("ROLLBACK");
    return false;
}

int64_t Database::lastInsertId()
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    return db != nullptr ? (int64_t) sqlite3_last_insert_rowid (db.get()) : 0;
}

int64_t Database::asInt (const Value& v)
{
    if (const auto* n = std::get_if<int64_t> (&v))
        return *n;
    return 0;
}

std::string Database::asText (const Value& v)
{
    if (const auto* s = std::get_if<std::string> (&v))
        return *s;
    if (const auto* n = std::get_if<int64_t> (&v))
        return std::to_string (*n);
    return {};
}
} // namespace kavrodaw::backend
