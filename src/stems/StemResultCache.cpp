#include "stems/StemResultCache.h"

#include "app/AtomicFileWriter.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"

#include <climits>
#include <cstdlib>
#include <map>

namespace kavrodaw::stems
{
namespace
{
    /** The index holds one small object per entry; anything larger is not ours. */
    constexpr juce::int64 maxIndexBytes = 64 * 1024 * 1024;

    /** Letters, digits, '-' and '_' kept, anything else '_', at most 96 characters; never empty. */
    juce::String safeName (const juce::String& id, const char* fallback)
    {
        juce::String out;
        for (auto c : id)
            out << ((juce::CharacterFunctions::isLetterOrDigit (c) && c < 128) || c == '-' || c == '_' ? juce::String::charToString (c) : juce::String ("_"));
        out = out.substring (0, 96);
        return out.isEmpty() ? juce::String (fallback) : out;
    }

    /** The path with every symbolic link resolved; for a missing file, its parent's resolved path plus its name. */
    juce::String canonicalPath (const juce::File& file)
    {
        char buffer[PATH_MAX];
        if (::realpath (file.getFullPathName().toRawUTF8(), buffer) != nullptr)
            return juce::String::fromUTF8 (buffer);
        const auto parent = file.getParentDirectory();
        if (parent == file)
            return file.getFullPathName();
        return canonicalPath (parent) + "/" + file.getFileName();
    }

    int qualityValue (SeparationQuality q) { return static_cast<int> (q); }
} // namespace

StemResultCache::StemResultCache (const juce::File& dir) : directory (dir)
{
    (void) directory.createDirectory();
    loadIndex();
}

std::shared_ptr<StemResultCache> StemResultCache::forDirectory (const juce::File& dir)
{
    static std::mutex registryLock;
    static std::map<juce::String, std::weak_ptr<StemResultCache>> registry;

    (void) dir.createDirectory();
    const auto key = canonicalPath (dir);
    std::lock_guard<std::mutex> guard (registryLock);
    if (auto existing = registry[key].lock())
        return existing;
    auto made = std::make_shared<StemResultCache> (dir);
    registry[key] = made;
    return made;
}

juce::File StemResultCache::getDefaultDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kavro").getChildFile ("stem_cache");
}

juce::String StemResultCache::makeKey (const juce::String& sourceHash, const juce::String& modelId, SeparationQuality quality)
{
    return sourceHash + "|" + modelId + "|" + juce::String (qualityValue (quality));
}

juce::String StemResultCache::hashSourceFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    return juce::String::toHexString ((juce::int64) file.getFullPathName().hashCode64()) + "_" + juce::String (file.getSize())
         + "_" + juce::String (file.getLastModificationTime().toMilliseconds());
}

juce::File StemResultCache::folderFor (const juce::String& sourceHash, const juce::String& modelId, SeparationQuality quality) const
{
    return directory.getChildFile (safeName (sourceHash, "source") + "_" + safeName (modelId, "model") + "_"
                                   + juce::String (qualityValue (quality)));
}

bool StemResultCache::isInsideCache (const juce::File& file) const
{
    const auto root = canonicalPath (directory);
    const auto path = canonicalPath (file);
    return path.startsWith (root + "/") && ! path.contains ("/../");
}

void StemResultCache::loadIndex()
{
    const auto file = indexFile();
    if (! file.exists())
        return;

    juce::var root;
    const auto read = OutsideText::readJsonFile (file, OutsideText::JsonType::array, root, maxIndexBytes);
    if (read.failed())
    {
        AtomicFileWriter::keepAside (file, "Stem cache index " + file.getFullPathName() + " cannot be read: " + read.getErrorMessage());
        return;
    }

    for (const auto& element : *root.getArray())
    {
        if (! element.isObject())
            continue;
        IndexEntry entry;
        entry.sourceHash = element["sourceHash"].toString();
        entry.modelId = element["modelId"].toString();
        entry.quality = static_cast<SeparationQuality> (juce::jlimit (0, 2, (int) element["quality"]));
        entry.timestamp = juce::Time ((juce::int64) element["timestamp"]);
        if (entry.sourceHash.isEmpty())
            continue;

        bool inside = true;
        if (const auto* stems = element["stems"].getArray())
            for (const auto& s : *stems)
            {
                if (! s.isObject())
                    continue;
                const auto path = s["file"].toString();
                if (! juce::File::isAbsolutePath (path))
                {
                    inside = false;
                    break;
                }
                StemFile stem { static_cast<StemType> (juce::jlimit (0, 5, (int) s["type"])), juce::File (path) };
                if (! stem.file.isAChildOf (directory))
                {
                    inside = false;
                    break;
                }
                entry.stems.push_back (stem);
            }

        // An entry pointing outside the cache is not one this cache wrote.
        if (inside)
            entries.push_back (std::move (entry));
    }
}

bool StemResultCache::saveIndex() const
{
    juce::Array<juce::var> list;
    for (const auto& e : entries)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("sourceHash", e.sourceHash);
        object->setProperty ("modelId", e.modelId);
        object->setProperty ("quality", qualityValue (e.quality));
        object->setProperty ("timestamp", e.timestamp.toMilliseconds());
        juce::Array<juce::var> stems;
        for (const auto& s : e.stems)
        {
            auto* stem = new juce::DynamicObject();
            stem->setProperty ("type", static_cast<int> (s.type));
            stem->setProperty ("file", s.file.getFullPathName());
            stems.add (juce::var (stem));
        }
        object->setProperty ("stems", stems);
        list.add (juce::var (object));
    }

    const auto written = AtomicFileWriter::writeText (indexFile(), JsonWriter::toString (juce::var (list), true) + "\r\n");
    if (written.failed())
        Logger::warning ("StemResultCache: cannot write the index: " + written.getErrorMessage());
    return written.wasOk();
}

std::optional<StemResultCache::CacheEntry> StemResultCache::lookup (const juce::String& sourceHash, const juce::String& modelId,
                                                                    SeparationQuality quality) const
{
    if (sourceHash.isEmpty())
        return std::nullopt;
    const auto key = makeKey (sourceHash, modelId, quality);
    std::lock_guard<std::mutex> guard (mutex);
    for (const auto& e : entries)
    {
        if (makeKey (e.sourceHash, e.modelId, e.quality) != key)
            continue;
        bool allThere = ! e.stems.empty();
        for (const auto& s : e.stems)
            allThere = allThere && s.file.existsAsFile();
        if (allThere)
            return CacheEntry { e.stems, e.quality, e.modelId, e.sourceHash, e.timestamp };
    }
    return std::nullopt;
}

void StemResultCache::store (const juce::String& sourceHash, const SeparationResult& result, SeparationQuality quality)
{
    if (result.status != JobStatus::Completed || result.stems.empty() || sourceHash.isEmpty())
        return;

    std::lock_guard<std::mutex> guard (mutex);
    const auto folder = folderFor (sourceHash, result.modelId, quality);
    if (! folder.createDirectory())
    {
        Logger::warning ("StemResultCache: cannot create " + folder.getFullPathName());
        return;
    }

    IndexEntry entry { sourceHash, result.modelId, quality, {}, juce::Time::getCurrentTime() };
    for (const auto& stem : result.stems)
    {
        const auto target = folder.getChildFile (stem.file.getFileName());
        if (! target.isAChildOf (folder) || ! stem.file.existsAsFile())
            return;
        if (stem.file != target)
        {
            const auto copied = AtomicFileWriter::write (target, [&stem] (juce::OutputStream& out)
            {
                juce::FileInputStream in (stem.file);
                return in.openedOk() && out.writeFromInputStream (in, -1) == in.getTotalLength();
            });
            if (copied.failed())
            {
                // A partial entry would only ever be skipped; store nothing.
                Logger::warning ("StemResultCache: cannot copy a stem: " + copied.getErrorMessage());
                return;
            }
        }
        entry.stems.push_back ({ stem.type, target });
    }

    const auto key = makeKey (entry.sourceHash, entry.modelId, entry.quality);
    bool replaced = false;
    for (auto& e : entries)
        if (makeKey (e.sourceHash, e.modelId, e.quality) == key)
        {
            e = entry;
            replaced = true;
            break;
        }
    if (! replaced)
        entries.push_back (std::move (entry));
    (void) saveIndex();
}

void StemResultCache::deleteStems (const IndexEntry& entry) const
{
    for (const auto& s : entry.stems)
        if (isInsideCache (s.file) && s.file.existsAsFile())
            s.file.deleteFile();
}

void StemResultCache::evict (const juce::String& sourceHash)
{
    std::lock_guard<std::mutex> guard (mutex);
    std::vector<IndexEntry> kept;
    for (auto& e : entries)
    {
        if (e.sourceHash == sourceHash)
            deleteStems (e);
        else
            kept.push_back (std::move (e));
    }
    entries = std::move (kept);
    (void) saveIndex();
}

void StemResultCache::evictOlderThan (juce::RelativeTime age)
{
    std::lock_guard<std::mutex> guard (mutex);
    const auto cutoff = juce::Time::getCurrentTime() - age;
    std::vector<IndexEntry> kept;
    for (auto& e : entries)
    {
        if (e.timestamp < cutoff)
            deleteStems (e);
        else
            kept.push_back (std::move (e));
    }
    entries = std::move (kept);
    (void) saveIndex();
}

void StemResultCache::clear()
{
    std::lock_guard<std::mutex> guard (mutex);
    // Children only, links not followed: the folder itself may be a link the user made.
    for (const auto& child : directory.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        if (child.isSymbolicLink())
            (void) child.deleteFile();
        else
            (void) child.deleteRecursively (false);
    }
    (void) directory.createDirectory();
    entries.clear();
    (void) saveIndex();
}

int StemResultCache::size() const
{
    std::lock_guard<std::mutex> guard (mutex);
    return (int) entries.size();
}
} // namespace kavrodaw::stems
