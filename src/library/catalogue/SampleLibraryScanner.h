#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <optional>

namespace kavrodaw::library
{
class SampleLibraryDatabase;

/** Walks the library's root folders on its own thread and catalogues every audio file
    that is new or whose modification time changed, 200 records per write, with its
    duration and the tempo, key and type tags its name gives.

    A file with an audio name that no reader reads, or that holds no audio, is no
    sample: it is left out (a row it had is removed) and counted as unreadable in the
    reports and the scan's summary. Only regular files are opened (a FIFO with an
    audio name is passed over), symbolic
    links are followed without ever walking a cycle twice, and the thread is only ever
    asked to stop, never killed. onProgress runs on the scanner thread: after every
    full batch, and once with finished set at the end of every scan, also a cancelled one.
*/
class SampleLibraryScanner final : public juce::Thread
{
public:
    struct Progress
    {
        int filesFound = 0;
        int filesIndexed = 0;
        bool finished = false;
        /** Files with an audio name that no reader can read (or that hold no audio):
            left out of the catalogue, and any row they had removed. */
        int filesUnreadable = 0;
        /** With finished: what the scan did, in words for the user (the counts, and the
            first unreadable files by name). Empty otherwise. */
        juce::String outcome;
    };

    static constexpr int batchSize = 200;
    /** A root's walk stops after this many entries, so a folder far larger than any
        sample collection (a whole disk, a looping mount) cannot scan for ever. */
    static constexpr int maxEntriesPerRoot = 500000;

    SampleLibraryScanner();
    ~SampleLibraryScanner() override;

    std::function<void (const Progress&)> onProgress;

    void setDatabase (SampleLibraryDatabase* newDatabase);
    void setRootFolders (const juce::StringArray& roots);
    void setSourceTag (const juce::String& tag);

    void startScan();
    /** Asks the thread to stop and returns at once. */
    void cancelScan();
    bool isScanning() const;

    int getFilesFound() const noexcept { return filesFound.load(); }
    int getFilesIndexed() const noexcept { return filesIndexed.load(); }
    int getFilesUnreadable() const noexcept { return filesUnreadable.load(); }

    static bool isSupportedAudioFile (const juce::File& file);

    /** Why the folder cannot be a library root, or empty when it can: it must be an
        absolute path to a folder that can be read and listed (a link that loops or
        leads nowhere is not one), and not the root of a disk. */
    static juce::String whyNotALibraryFolder (const juce::File& folder);
    /** The Splice sample folders that exist below the user's home folder. */
    static juce::StringArray detectSpliceFolders();
    /** The same below the given folder. */
    static juce::StringArray detectSpliceFolders (const juce::File& homeFolder);

    /** The file's length, or nothing when the file is refused: no reader reads it, it
        holds no audio, or its metadata is made to break a parser. */
    std::optional<juce::int64> readDurationMs (const juce::File& file);

    void run() override;

private:
    SampleLibraryDatabase* database = nullptr;
    juce::StringArray rootFolders;
    juce::String sourceTag;
    std::atomic<int> filesFound { 0 };
    std::atomic<int> filesIndexed { 0 };
    std::atomic<int> filesUnreadable { 0 };
    juce::StringArray unreadableNames; // the first few, for the scan's summary (scanner thread)

    void scanFolder (const juce::File& folder, const juce::String& source);
    void report (bool finished, const juce::String& outcome = {});

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLibraryScanner)
};
} // namespace kavrodaw::library
