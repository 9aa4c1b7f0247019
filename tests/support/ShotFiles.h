#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::test
{
/** The folder a suite's pictures go to: the one the environment variable names when it is
    set, else the named folder beside the test program, in its build folder, so that the test
    runs of two build folders on one machine never write, or clear, each other's. Created when
    missing.
*/
inline juce::File shotsFolderFrom (const char* environmentVariable, const char* folderName)
{
    const auto env = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});
    auto folder = env.isNotEmpty() ? juce::File (env)
                                   : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                         .getParentDirectory()
                                         .getChildFile (folderName);
    (void) folder.createDirectory();
    return folder;
}

/** Writes the image as a PNG file in place of what the file held before. The image is
    encoded first and written in one unbuffered write, so a short write is caught, then
    synced; a failure of either is reported.
*/
inline ::testing::AssertionResult writePng (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return ::testing::AssertionFailure() << "cannot encode " << file.getFullPathName();

    (void) file.deleteFile();
    juce::FileOutputStream out (file, 0);

    if (! out.openedOk())
        return ::testing::AssertionFailure() << "cannot open " << file.getFullPathName();

    if (! out.write (png.getData(), png.getDataSize()))
        return ::testing::AssertionFailure() << "cannot write " << file.getFullPathName();

    out.flush();
    if (out.getStatus().failed())
        return ::testing::AssertionFailure() << "cannot write " << file.getFullPathName() << ": "
                                             << out.getStatus().getErrorMessage();

    return ::testing::AssertionSuccess();
}
} // namespace kavrodaw::test
