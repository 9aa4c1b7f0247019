#include "generation/GenerationFiles.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kavrodaw::generation
{
TEST (GenerationFiles, OnlyPlainIdsNameFiles)
{
    const std::pair<juce::String, bool> ids[] = {
        { "job_7-A", true }, { juce::String::repeatedString ("a", 64), true }, { "", false }, { "../x", false }, { "a/b", false },
        { "a.b", false }, { "a b", false }, { juce::String::repeatedString ("a", 200), false }, { juce::CharPointer_UTF8 ("caf\xc3\xa9"), false },
    };
    for (const auto& [id, safe] : ids)
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (GenerationFiles::isSafeId (id), safe);
        const auto base = GenerationFiles::baseNameFor (id);
        EXPECT_EQ (base == id, safe);
        EXPECT_TRUE (GenerationFiles::isSafeId (base));
    }
}

TEST (GenerationFiles, ClaimsNewNamesWithoutFollowingLinks)
{
    test::TempAppData appData;
    const auto folder = appData.getRoot().getChildFile ("samples");
    const auto target = appData.getRoot().getChildFile ("precious.txt");
    ASSERT_TRUE (target.replaceWithText ("keep me"));
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), folder.getChildFile ("take.wav").getFullPathName().toRawUTF8()), 0);

    const auto claimed = GenerationFiles::claimNewFile (folder, "take", "wav");
    EXPECT_EQ (claimed.getFileName(), "take-2.wav");
    ASSERT_TRUE (GenerationFiles::writeClaimedFile (claimed, "abc", 3).wasOk());
    EXPECT_EQ (claimed.loadFileAsString(), "abc");
    EXPECT_EQ (target.loadFileAsString(), "keep me");

    EXPECT_EQ (GenerationFiles::claimNewFile (folder, "../up", "wav").getParentDirectory(), folder);
    EXPECT_EQ (GenerationFiles::claimNewFile ({}, "x", "wav"), juce::File());
    EXPECT_EQ (GenerationFiles::claimNewFile (target, "x", "wav"), juce::File()) << "a file is no folder";
}

TEST (GenerationFiles, DecodesBase64WithBreaksAndRefusesJunk)
{
    struct Case
    {
        juce::String text;
        const char* decoded; // nullptr: refused
    };
    const Case cases[] = {
        { "aGVsbG8=", "hello" }, { "aGVs\r\nbG8=", "hello" }, { " aGVsbG8 ", "hello" }, { "aGVsbA==", "hell" },
        { "aGVsbG8", "hello" }, { "@@@@", nullptr }, { "", nullptr }, { "a", nullptr }, { "aGVs=bG8=", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::MemoryBlock bytes;
        const bool ok = GenerationFiles::decodeBase64Lenient (c.text, bytes);
        EXPECT_EQ (ok, c.decoded != nullptr);
        if (ok)
        {
            EXPECT_EQ (bytes.toString(), c.decoded);
        }
    }
}
} // namespace kavrodaw::generation
