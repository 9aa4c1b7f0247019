#include "ui/TypedFileChooser.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
TEST (TypedFileChooser, ReturnOnATypedPathChoosesTheFileAndOnlyAFolderNavigates)
{
    const auto root = juce::File::createTempFile ("typed-chooser");
    ASSERT_TRUE (root.createDirectory());
    const auto song = root.getChildFile ("midi/song.mid");
    ASSERT_TRUE (song.create());

    const struct
    {
        const char* label;
        juce::String typed;
        bool saving;
        juce::File expected;
    } cases[] = {
        { "absolute path to a file", song.getFullPathName(), false, song },
        { "path below the shown folder", "midi/song.mid", false, song },
        { "surrounding blanks", "  " + song.getFullPathName() + " ", false, song },
        { "a folder navigates", root.getChildFile ("midi").getFullPathName(), false, {} },
        { "a plain name is the browser's own", "song.mid", false, {} },
        { "a missing file is not opened", root.getChildFile ("midi/none.mid").getFullPathName(), false, {} },
        { "a new file in an existing folder is saved to", root.getChildFile ("midi/new.kdaw").getFullPathName(), true,
          root.getChildFile ("midi/new.kdaw") },
        { "nor in a missing folder", root.getChildFile ("gone/new.kdaw").getFullPathName(), true, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::fileChosenByTypedPath (c.typed, root, c.saving), c.expected) << c.label;

    root.deleteRecursively();
}
} // namespace kavrodaw::test
