#pragma once

#include "stems/records/StemRecords.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kavrodaw::stems
{
/** Finished separations kept on disk and found again by source identity,
    model and quality: copies of the stem files in one folder per source,
    model and quality, listed in "cache_index.json".

    Open a folder through forDirectory, so every user of one folder in the
    process shares one object (and one index). Every file write is checked and
    atomic; nothing is ever deleted outside the cache folder.
*/
class StemResultCache final
{
public:
    struct IndexEntry
    {
        juce::String sourceHash;
        juce::String modelId;
        SeparationQuality quality = SeparationQuality::Standard;
        std::vector<StemFile> stems;
        juce::Time timestamp;
    };

    struct CacheEntry
    {
        std::vector<StemFile> stems;
        SeparationQuality quality = SeparationQuality::Standard;
        juce::String modelId;
        juce::String sourceHash;
        juce::Time timestamp;
    };

    static constexpr const char* indexFileName = "cache_index.json";

    /** Creates the folder when missing and loads its index. */
    explicit StemResultCache (const juce::File& directory);

    /** The one cache object of a folder in this process. */
    static std::shared_ptr<StemResultCache> forDirectory (const juce::File& directory);

    /** "<app data>/Kavro/stem_cache". */
    static juce::File getDefaultDirectory();

    std::optional<CacheEntry> lookup (const juce::String& sourceHash, const juce::String& modelId,
                                      SeparationQuality quality) const;
    void store (const juce::String& sourceHash, const SeparationResult& result, SeparationQuality quality);
    void evict (const juce::String& sourceHash);
    void evictOlderThan (juce::RelativeTime age);
    void clear();
    int size() const;

    const juce::File& getDirectory() const noexcept { return directory; }

    static juce::String makeKey (const juce::String& sourceHash, const juce::String& modelId, SeparationQuality quality);
    static juce::String hashSourceFile (const juce::File& file);

    /** The folder that holds one entry's copies. */
    juce::File folderFor (const juce::String& sourceHash, const juce::String& modelId, SeparationQuality quality) const;

private:
    void loadIndex();
    bool saveIndex() const;
    juce::File indexFile() const { return directory.getChildFile (indexFileName); }
    bool isInsideCache (const juce::File& file) const;
    void deleteStems (const IndexEntry& entry) const;

    const juce::File directory;
    mutable std::mutex mutex;
    std::vector<IndexEntry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemResultCache)
};
} // namespace kavrodaw::stems
