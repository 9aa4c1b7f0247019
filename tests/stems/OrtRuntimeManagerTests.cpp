#include "stems/OrtRuntimeManager.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kavrodaw::stems
{
namespace
{
    /** A zip of the given entries (path inside the archive -> text). */
    juce::File makeZip (const juce::File& zip, const std::vector<std::pair<juce::String, juce::String>>& entries)
    {
        juce::ZipFile::Builder builder;
        for (const auto& [path, text] : entries)
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, path,
                              juce::Time::getCurrentTime());
        zip.deleteFile();
        juce::FileOutputStream out (zip);
        EXPECT_TRUE (builder.writeToStream (out, nullptr));
        return zip;
    }
} // namespace

TEST (OrtRuntimeManager, RuntimeFolderAndRecommendation)
{
    kavrodaw::test::TempAppData appData;
    EXPECT_EQ (OrtRuntimeManager::getRuntimeDirectory(), appData.getKavroFolder().getChildFile ("ort_runtime"));
    EXPECT_FALSE (OrtRuntimeManager::getRuntimeDirectory().exists()) << "not created by asking";
    const auto recommended = OrtRuntimeManager::getRecommendedRuntime();
    EXPECT_TRUE (recommended.url.empty()) << "no archive with a known digest: nothing to download";
    EXPECT_EQ (OrtRuntimeManager::isAvailable(), OrtRuntimeManager::tryLoadLibrary());
    EXPECT_EQ (getBundledModelsDirectory(),
               juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("models"));
}

TEST (OrtRuntimeManager, InstallsLibrariesAndHeadersFromAZip)
{
    kavrodaw::test::TempAppData appData;
    const auto dir = OrtRuntimeManager::getRuntimeDirectory();
    const auto zip = appData.getRoot().getChildFile ("runtime.zip");

    makeZip (zip, { { "onnxruntime/lib/libonnxruntime.so.1.29.0", "lib" },
                    { "onnxruntime/include/onnxruntime_c_api.h", "header" },
                    { "a/libshared.so", "first" },
                    { "b/libshared.so", "second" } });
    EXPECT_TRUE (OrtRuntimeManager::installFromZip (zip));
    EXPECT_TRUE (dir.getChildFile ("libonnxruntime.so.1.29.0").existsAsFile());
    EXPECT_EQ (dir.getChildFile ("include/onnxruntime_c_api.h").loadFileAsString(), "header");
    EXPECT_TRUE (dir.getChildFile ("libshared.so").existsAsFile());
    EXPECT_FALSE (dir.getChildFile ("_extract_tmp").exists());
    EXPECT_TRUE (zip.existsAsFile()) << "the archive is left where it was";
    struct stat st {};
    ASSERT_EQ (::stat (dir.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0700u);

    // Headers alone are moved, but without a library the install fails.
    kavrodaw::test::TempAppData other;
    makeZip (zip, { { "inc/only.h", "h" } });
    EXPECT_FALSE (OrtRuntimeManager::installFromZip (zip));
    EXPECT_TRUE (OrtRuntimeManager::getRuntimeDirectory().getChildFile ("include/only.h").existsAsFile());

    // Not a zip (a gzip-compressed tar, say): refused before any extraction.
    kavrodaw::test::TempAppData third;
    auto tgz = third.getRoot().getChildFile ("runtime.tgz");
    const unsigned char gzip[] = { 0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0, 0, 3 };
    tgz.replaceWithData (gzip, sizeof (gzip));
    EXPECT_FALSE (OrtRuntimeManager::installFromZip (tgz));
    EXPECT_FALSE (OrtRuntimeManager::getRuntimeDirectory().getChildFile ("_extract_tmp").exists());
    EXPECT_FALSE (OrtRuntimeManager::installFromZip (third.getRoot().getChildFile ("missing.zip")));
}
} // namespace kavrodaw::stems
