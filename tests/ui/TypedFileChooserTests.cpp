#include "ui/TypedFileChooser.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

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
namespace
{
    juce::TextEditor* findTextEditor (juce::Component& c)
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
            return editor;
        for (auto* child : c.getChildren())
            if (auto* found = findTextEditor (*child))
                return found;
        return nullptr;
    }

    /** A window the chooser is opened from, with something in it that takes the keyboard. */
    struct WindowBehind
    {
        WindowBehind()
        {
            window.setContentNonOwned (&content, false);
            content.setWantsKeyboardFocus (true);
            content.setSize (300, 200);
            window.addToDesktop();
            window.setVisible (true);
        }
        ~WindowBehind() { window.removeFromDesktop(); }

        juce::DocumentWindow window { "Behind", juce::Colours::black, 0, true };
        juce::Component content;
    };
} // namespace

// The window system gives the chooser's window the keyboard when it gets round to it: on a
// busy machine well after the chooser gave it to its file name box, or not at all, leaving it
// with the window behind. Either way what the user types lands in the name box, and Return on
// the typed path opens the file; so too in a chooser that takes several files, whose name box
// shows the chosen names read-only until the user types.
TEST (TypedFileChooser, TypingReachesTheFileNameBoxWhereverTheWindowSystemPutsTheKeyboard)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";
    const auto root = juce::File::createTempFile ("typed-chooser-keys");
    ASSERT_TRUE (root.createDirectory());
    const auto song = root.getChildFile ("songs/Typed Song.kdaw");
    ASSERT_TRUE (song.create());

    enum class Keyboard { arrivesLateAtTheChooser, staysWithTheWindowBehind };
    const struct
    {
        const char* label;
        Keyboard keyboard;
        bool severalFiles;
    } cases[] = {
        { "the chooser's window is told it has the keyboard late", Keyboard::arrivesLateAtTheChooser, false },
        { "the keyboard stays with the window behind", Keyboard::staysWithTheWindowBehind, false },
        { "a chooser of several files", Keyboard::arrivesLateAtTheChooser, true },
        { "a chooser of several files, the keyboard behind", Keyboard::staysWithTheWindowBehind, true },
    };
    for (const auto& c : cases)
    {
        WindowBehind behind;
        juce::String typedIntoTheBox;
        juce::Timer::callAfterDelay (400, [&]
        {
            auto* box = juce::Component::getCurrentlyModalComponent();
            auto* nameBox = box != nullptr ? findTextEditor (*box) : nullptr;
            if (nameBox == nullptr)
                return;
            juce::ComponentPeer* keysArriveAt = nullptr;
            if (c.keyboard == Keyboard::arrivesLateAtTheChooser)
            {
                keysArriveAt = box->getPeer();
                keysArriveAt->handleFocusGain(); // the window's first word that it has the keyboard
            }
            else
            {
                behind.content.grabKeyboardFocus();
                keysArriveAt = behind.window.getPeer();
            }
            for (const auto ch : song.getFullPathName())
                keysArriveAt->handleKeyPress (juce::KeyPress ((int) ch, {}, ch));
            typedIntoTheBox = nameBox->getText();
            keysArriveAt->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
            // Whatever happened, the chooser does not stay open.
            juce::Timer::callAfterDelay (300, [still = juce::Component::SafePointer<juce::Component> (box)]
            {
                if (still != nullptr && still->isCurrentlyModal())
                    still->exitModalState (0);
            });
        });

        juce::File chosen;
        if (c.severalFiles)
        {
            const auto files = ui::chooseFilesToOpen ("Import Kavro projects", "*.kdaw");
            EXPECT_EQ (files.size(), 1) << c.label;
            chosen = files.isEmpty() ? juce::File() : files.getFirst();
        }
        else
        {
            EXPECT_TRUE (ui::chooseFileToOpen ("Open Kavro project", "*.kdaw", chosen)) << c.label;
        }
        EXPECT_EQ (typedIntoTheBox, song.getFullPathName()) << c.label;
        EXPECT_EQ (chosen, song) << c.label;
    }
    root.deleteRecursively();
}

// A save chooser given a file in a folder that does not exist (a new user's Documents) opens
// in the nearest folder that does, with the name kept; what the user types as soon as it opens
// replaces that name, and the file is saved in the folder shown.
TEST (TypedFileChooser, ASaveChooserOpensInAFolderThatExistsAndTakesTheTypedName)
{
    const auto root = juce::File::createTempFile ("typed-chooser-start");
    ASSERT_TRUE (root.createDirectory());
    const auto missing = root.getChildFile ("Documents/deeper/song1.mid");

    EXPECT_EQ (ui::chooserStartFor (missing), root.getChildFile ("song1.mid"));
    EXPECT_EQ (ui::chooserStartFor (root), root);
    EXPECT_EQ (ui::chooserStartFor (root.getChildFile ("here.mid")), root.getChildFile ("here.mid"));
    EXPECT_EQ (ui::chooserStartFor ({}), juce::File::getSpecialLocation (juce::File::userHomeDirectory));

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        root.deleteRecursively();
        GTEST_SKIP() << "the typing half needs a display";
    }

    juce::String shownName, typedIntoTheBox;
    juce::Timer::callAfterDelay (400, [&]
    {
        auto* box = juce::Component::getCurrentlyModalComponent();
        auto* nameBox = box != nullptr ? findTextEditor (*box) : nullptr;
        if (nameBox == nullptr)
            return;
        shownName = nameBox->getText();
        // The keys arrive wherever the window system sent them first: the chooser routes them to its name box.
        auto* peer = box->getPeer();
        for (const auto ch : juce::String ("typed.mid"))
            peer->handleKeyPress (juce::KeyPress ((int) ch, {}, ch));
        typedIntoTheBox = nameBox->getText();
        box->exitModalState (1); // the Save button
    });

    juce::File chosen;
    EXPECT_TRUE (ui::chooseFileToSaveFrom ("Export MIDI file", missing, "*.mid", chosen));
    EXPECT_EQ (shownName, "song1.mid");
    EXPECT_EQ (typedIntoTheBox, "typed.mid");
    EXPECT_EQ (chosen, root.getChildFile ("typed.mid"));
    root.deleteRecursively();
}

// Escape closed the Save As chooser only until its file name box had the keyboard: the box
// took the key, the chooser stayed, and Return later saved under what was typed next.
TEST (TypedFileChooser, EscapeInTheFileNameBoxCancelsTheChooser)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";
    const auto root = juce::File::createTempFile ("typed-chooser-escape");
    ASSERT_TRUE (root.createDirectory());

    bool nameBoxHadTheKeyboard = false, closedByEscape = false;
    juce::Timer::callAfterDelay (400, [&]
    {
        auto* box = juce::Component::getCurrentlyModalComponent();
        auto* nameBox = box != nullptr ? findTextEditor (*box) : nullptr;
        if (nameBox == nullptr)
            return;
        nameBox->grabKeyboardFocus();
        nameBoxHadTheKeyboard = nameBox->hasKeyboardFocus (false);
        auto* peer = box->getPeer();
        for (const auto ch : juce::String ("kept"))
            peer->handleKeyPress (juce::KeyPress ((int) ch, {}, ch));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        closedByEscape = ! box->isCurrentlyModal();
        // Still open: what was typed is saved, as Return would have done.
        if (! closedByEscape)
            box->exitModalState (1);
    });

    juce::File chosen;
    EXPECT_FALSE (ui::chooseFileToSaveFrom ("Save project as...", root.getChildFile ("Song.kdaw"), "*.kdaw", chosen));
    EXPECT_TRUE (nameBoxHadTheKeyboard);
    EXPECT_TRUE (closedByEscape);
    EXPECT_EQ (chosen, juce::File());
    root.deleteRecursively();
}
} // namespace kavrodaw::test
