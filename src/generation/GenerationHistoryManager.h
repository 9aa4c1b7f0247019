#pragma once

#include "generation/GenerationResult.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kavrodaw::generation
{
/** The successful generations, newest first and at most maxEntries of them,
    kept in "history.json": one JSON array of objects with the keys "requestId",
    "audioFile", "sampleRate", "numChannels", "lengthInSeconds", "originalPrompt"
    and "success" (error texts are not kept).

    A history file that cannot be read as an array is kept aside under a
    time-stamped name before anything replaces it. Message thread only.
*/
class GenerationHistoryManager final
{
public:
    static constexpr int defaultMaxEntries = 100;

    /** The largest history file read. */
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

    explicit GenerationHistoryManager (const juce::File& historyFile);
    ~GenerationHistoryManager();

    /** Puts a successful result in front and drops the oldest past the bound; ignores a failure. Does not save. */
    void addEntry (const GenerationResult& result);

    const std::vector<GenerationResult>& getEntries() const noexcept { return entries; }
    int getNumEntries() const noexcept { return (int) entries.size(); }

    /** The entries whose prompt holds the text, ignoring case, in list order. */
    std::vector<GenerationResult> search (const juce::String& text) const;

    /** Empties the list and deletes the history file (a pending write is dropped). */
    void clear();

    int getMaxEntries() const noexcept { return maxEntries; }

    /** At least 1; drops the oldest entries past it. Does not save. */
    void setMaxEntries (int count);

    /** Writes every entry through the checked writer; false when it could not. */
    bool saveToDisk() const;

    /** Takes the entries as they are now and writes them on a writer thread of its
        own, so that the caller never waits for the disk; a later call replaces a
        write that has not begun. The destructor finishes a pending write.
    */
    void saveSoon();

    /** Waits until no write is pending or running; false when timeoutMs passed first. */
    bool waitForPendingSave (int timeoutMs);

    /** Reads the file: false (list unchanged) when it is missing or not a regular
        file, and when it is not a JSON array (the file is then kept aside).
        Otherwise the list becomes the newest maxEntries entries whose audio file
        is a regular file or whose path is empty.
    */
    bool loadFromDisk();

    static juce::var resultToVar (const GenerationResult& result);
    static GenerationResult varToResult (const juce::var& value);

    juce::File getHistoryFile() const { return historyFile; }

private:
    juce::String toJson() const;
    static bool writeJson (const juce::File& file, const juce::String& json);
    void writerLoop();

    juce::File historyFile;
    std::vector<GenerationResult> entries;
    int maxEntries = defaultMaxEntries;

    std::mutex writerLock;
    std::condition_variable writerWake;
    std::optional<juce::String> pendingJson;
    bool writing = false, stopWriter = false;
    std::thread writer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenerationHistoryManager)
};
} // namespace kavrodaw::generation
