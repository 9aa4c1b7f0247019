#include "generation/GenerationHistoryManager.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

namespace kavrodaw::generation
{
namespace
{
    GenerationResult success (const juce::String& id, const juce::String& prompt = {})
    {
        GenerationResult r;
        r.success = true;
        r.requestId = id;
        r.originalPrompt = prompt;
        return r;
    }

    juce::Array<juce::File> keptAside (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, false, "history.corrupt-*");
    }
} // namespace

TEST (GenerationHistoryManager, KeepsTheNewestHundredAndIgnoresFailures)
{
    test::TempAppData appData;
    GenerationHistoryManager history (appData.getRoot().getChildFile ("history.json"));
    for (int i = 1; i <= 101; ++i)
        history.addEntry (success ("id" + juce::String (i), i % 2 == 0 ? "Deep HOUSE groove" : "ambient"));
    history.addEntry (GenerationResult {});

    ASSERT_EQ (history.getNumEntries(), 100);
    EXPECT_EQ (history.getEntries().front().requestId, "id101");
    EXPECT_EQ (history.getEntries().back().requestId, "id2");
    EXPECT_EQ (history.search ("house").size(), 50u);
    EXPECT_EQ (history.search ("").size(), 100u);

    history.setMaxEntries (10);
    EXPECT_EQ (history.getNumEntries(), 10);
    history.setMaxEntries (-5);
    EXPECT_EQ (history.getMaxEntries(), 1);
    ASSERT_EQ (history.getNumEntries(), 1);
    EXPECT_EQ (history.getEntries().front().requestId, "id101");
}

TEST (GenerationHistoryManager, SavesAndLoadsEveryField)
{
    test::TempAppData appData;
    const auto file = appData.getRoot().getChildFile ("history.json");
    const auto audio = appData.getRoot().getChildFile ("a.wav");
    ASSERT_TRUE (audio.replaceWithText ("x"));

    GenerationHistoryManager history (file);
    EXPECT_TRUE (history.saveToDisk());
    EXPECT_EQ (file.loadFileAsString().trim(), "[]");

    auto entry = success ("abc", "lofi \"beat\"");
    entry.audioFile = audio;
    entry.sampleRate = 48000.0;
    entry.numChannels = 2;
    entry.lengthInSeconds = std::numeric_limits<double>::quiet_NaN();
    history.addEntry (entry);
    ASSERT_TRUE (history.saveToDisk());
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    GenerationHistoryManager loaded (file);
    ASSERT_TRUE (loaded.loadFromDisk());
    ASSERT_EQ (loaded.getNumEntries(), 1);
    const auto& back = loaded.getEntries().front();
    EXPECT_EQ (back.requestId, "abc");
    EXPECT_EQ (back.audioFile, audio);
    EXPECT_EQ (back.sampleRate, 48000.0);
    EXPECT_EQ (back.numChannels, 2);
    EXPECT_EQ (back.lengthInSeconds, 0.0) << "a length that is not a number is stored as 0";
    EXPECT_EQ (back.originalPrompt, "lofi \"beat\"");
    EXPECT_TRUE (back.success);
}

TEST (GenerationHistoryManager, LoadingTable)
{
    test::TempAppData appData;
    const auto root = appData.getRoot();
    const auto present = root.getChildFile ("present.wav");
    ASSERT_TRUE (present.replaceWithText ("x"));
    const auto folder = root.getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto fifo = root.getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto entryFor = [] (const juce::File& f) { return "{\"requestId\":\"x\",\"audioFile\":\"" + f.getFullPathName() + "\"}"; };
    struct Case
    {
        const char* label;
        juce::String text;
        bool loads;
        int entries; // -1: the list is left as it was (one entry)
        bool keptAside;
    };
    const Case cases[] = {
        { "an object is not a history", "{}", false, -1, true },
        { "text that is not JSON", "not json", false, -1, true },
        { "truncated", "[{\"requestId\":\"x\"", false, -1, true },
        { "deep nesting", juce::String::repeatedString ("[", 100000), false, -1, true },
        { "a missing audio file is dropped", "[" + entryFor (root.getChildFile ("gone.wav")) + "]", true, 0, false },
        { "folders and FIFOs are not audio files", "[" + entryFor (folder) + "," + entryFor (fifo) + "]", true, 0, false },
        { "a present file and an empty path stay", "[" + entryFor (present) + ",{\"requestId\":\"y\"}]", true, 2, false },
        { "a number is a default entry", "[7]", true, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto dir = root.getChildFile ("case");
        dir.deleteRecursively();
        ASSERT_TRUE (dir.createDirectory());
        const auto file = dir.getChildFile ("history.json");
        ASSERT_TRUE (file.replaceWithText (c.text));

        GenerationHistoryManager history (file);
        history.addEntry (success ("before"));
        EXPECT_EQ (history.loadFromDisk(), c.loads);
        EXPECT_EQ (history.getNumEntries(), c.entries < 0 ? 1 : c.entries);
        EXPECT_EQ (keptAside (dir).size(), c.keptAside ? 1 : 0);
        EXPECT_EQ (file.existsAsFile(), ! c.keptAside);
    }

    const auto missing = root.getChildFile ("none/history.json");
    GenerationHistoryManager history (missing);
    EXPECT_FALSE (history.loadFromDisk());
    GenerationHistoryManager onAFolder (folder);
    EXPECT_FALSE (onAFolder.loadFromDisk());
    EXPECT_TRUE (folder.isDirectory()) << "a folder in its place is left alone";
}

TEST (GenerationHistoryManager, AHugeFileLoadsItsNewestHundred)
{
    test::TempAppData appData;
    const auto file = appData.getRoot().getChildFile ("history.json");
    juce::MemoryOutputStream text;
    text << "[";
    for (int i = 0; i < 100000; ++i)
        text << (i > 0 ? "," : "") << "{\"requestId\":\"e" << i << "\",\"success\":true}";
    text << "]";
    ASSERT_TRUE (file.replaceWithText (text.toString()));

    GenerationHistoryManager history (file);
    ASSERT_TRUE (history.loadFromDisk());
    ASSERT_EQ (history.getNumEntries(), 100);
    EXPECT_EQ (history.getEntries().front().requestId, "e0");
    EXPECT_EQ (history.getEntries().back().requestId, "e99");
}

TEST (GenerationHistoryManager, ClearDeletesTheFile)
{
    test::TempAppData appData;
    const auto file = appData.getRoot().getChildFile ("history.json");
    GenerationHistoryManager history (file);
    history.addEntry (success ("a"));
    ASSERT_TRUE (history.saveToDisk());
    history.clear();
    EXPECT_EQ (history.getNumEntries(), 0);
    EXPECT_FALSE (file.exists());
}
} // namespace kavrodaw::generation
