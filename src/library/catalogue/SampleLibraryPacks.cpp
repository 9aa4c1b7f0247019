#include "SampleLibraryDatabase.h"
#include "SqliteStatement.h"
#include "app/Logger.h"

namespace kavrodaw::library
{
namespace
{
SamplePack rowToPack (const SqliteStatement& statement)
{
    return { statement.int64 (0), statement.text (1), statement.text (2), statement.int64 (3) };
}
} // namespace

juce::int64 SampleLibraryDatabase::upsertPack (const juce::String& name, const juce::String& rootPath)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection,
                               "INSERT INTO sample_packs (name, root_path, added_at) VALUES (?1, ?2, ?3) "
                               "ON CONFLICT(root_path) DO UPDATE SET name = excluded.name");
    if (! statement.isValid())
        return 0;

    statement.bind (1, name);
    statement.bind (2, rootPath);
    statement.bind (3, now());
    if (statement.step() != SQLITE_DONE)
    {
        Logger::error ("SampleLibraryDatabase: upsertPack failed: " + juce::String::fromUTF8 (sqlite3_errmsg (connection)));
        return 0;
    }

    SqliteStatement idOf (connection, "SELECT id FROM sample_packs WHERE root_path = ?1");
    if (! idOf.isValid())
        return 0;
    idOf.bind (1, rootPath);
    return idOf.step() == SQLITE_ROW ? idOf.int64 (0) : 0;
}

std::vector<SamplePack> SampleLibraryDatabase::getAllPacks() const
{
    const juce::ScopedLock sl (lock);
    std::vector<SamplePack> packs;
    SqliteStatement statement (connection, "SELECT id, name, root_path, added_at FROM sample_packs ORDER BY name ASC");
    if (! statement.isValid())
        return packs;
    while (statement.step() == SQLITE_ROW)
        packs.push_back (rowToPack (statement));
    return packs;
}

std::optional<SamplePack> SampleLibraryDatabase::getPackByRootPath (const juce::String& rootPath) const
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "SELECT id, name, root_path, added_at FROM sample_packs WHERE root_path = ?1");
    if (! statement.isValid())
        return std::nullopt;
    statement.bind (1, rootPath);
    if (statement.step() == SQLITE_ROW)
        return rowToPack (statement);
    return std::nullopt;
}

bool SampleLibraryDatabase::removePackById (juce::int64 id)
{
    const juce::ScopedLock sl (lock);
    SqliteStatement statement (connection, "DELETE FROM sample_packs WHERE id = ?1");
    if (! statement.isValid())
        return false;
    statement.bind (1, id);
    return statement.run();
}

juce::StringArray SampleLibraryDatabase::getSubfoldersForPack (const juce::String& rootPath) const
{
    const juce::ScopedLock sl (lock);
    juce::StringArray folders;

    auto root = rootPath;
    while (root.endsWithChar ('/') || root.endsWithChar ('\\'))
        root = root.dropLastCharacters (1);
    const auto slashPrefix = root + "/";
    const auto backslashPrefix = root + "\\";

    // Exact, case-sensitive prefixes, as for folder removal.
    SqliteStatement statement (connection,
                               "SELECT DISTINCT path FROM samples WHERE substr(path, 1, length(?1)) = ?1 "
                               "OR substr(path, 1, length(?2)) = ?2");
    if (! statement.isValid())
        return folders;
    statement.bind (1, slashPrefix);
    statement.bind (2, backslashPrefix);

    const auto normalisedPrefix = slashPrefix.replaceCharacter ('\\', '/');
    while (statement.step() == SQLITE_ROW)
    {
        const auto path = statement.text (0).replaceCharacter ('\\', '/');
        const int lastSlash = path.lastIndexOfChar ('/');
        if (lastSlash < 0)
            continue;

        const auto folder = path.substring (0, lastSlash + 1);
        if (! folder.startsWith (normalisedPrefix))
            continue;

        auto relative = folder.substring (normalisedPrefix.length());
        while (relative.endsWithChar ('/'))
            relative = relative.dropLastCharacters (1);
        if (relative.isNotEmpty() && ! folders.contains (relative))
            folders.add (relative);
    }

    folders.sort (true);
    return folders;
}
} // namespace kavrodaw::library
