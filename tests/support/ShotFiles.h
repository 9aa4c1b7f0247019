#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::test
{
/** The folder a suite's pictures go to: the one the environment variable names when it is
    set, else the named folder in the temporary folder. Created when missing.
*/
inline juce::File shotsFolderFrom (const char* environmentVariable, const char* temporaryFolderName)
{
    const auto env = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});
    auto folder = env.isNotEmpty() ? juce::File (env)
                                   : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (temporaryFolderName);
    (void) folder.createDirectory();
    return folder;
}

/** Writes the image as a PNG file in place of what the file held before. */
inline ::testing::AssertionResult writePng (const juce::Image& image, const juce::File& file)
{
    (void) file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return ::testing::AssertionFailure() << "cannot open " << file.getFullPathName();

    if (! juce::PNGImageFormat().writeImageToStream (image, out))
        return ::testing::AssertionFailure() << "cannot write " << file.getFullPathName();

    return ::testing::AssertionSuccess();
}
} // namespace kavrodaw::test
