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

// "Add MIDI browser folder..." added the parent of a folder whose path was typed. The folder
// chooser takes the folder typed in its box, whether OK closes it at once or Return first opens
// the folder; with an empty box it takes the folder it shows.
TEST (TypedFileChooser, AFolderChooserTakesTheTypedFolderNotItsParent)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";
    const auto root = juce::File::createTempFile ("typed-chooser-folder");
    const auto folder = root.getChildFile ("grooves/Funk");
    ASSERT_TRUE (folder.createDirectory());

    for (const bool returnFirst : { false, true })
    {
        juce::Timer::callAfterDelay (400, [&]
        {
            auto* box = juce::Component::getCurrentlyModalComponent();
            auto* nameBox = box != nullptr ? findTextEditor (*box) : nullptr;
            if (nameBox == nullptr)
                return;
            auto* peer = box->getPeer();
            for (const auto ch : folder.getFullPathName())
                peer->handleKeyPress (juce::KeyPress ((int) ch, {}, ch));
            if (returnFirst)
                peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
            juce::Timer::callAfterDelay (100, [still = juce::Component::SafePointer<juce::Component> (box)]
            {
                if (still != nullptr && still->isCurrentlyModal())
                    still->exitModalState (1); // the OK button
            });
        });
        juce::File chosen;
        EXPECT_TRUE (ui::chooseFolder ("Add MIDI browser folder...", chosen)) << "Return first: " << returnFirst;
        EXPECT_EQ (chosen, folder) << "Return first: " << returnFirst;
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

namespace kavrodaw::test
{
namespace
{
    /** Acts on each modal box the program puts up, in turn, once it shows: a box acted on is
        marked, so that a chooser opened again (perhaps at the same address) is a new one. */
    class ModalSteps final : private juce::Timer
    {
    public:
        using Step = std::function<void (juce::Component& box)>;
        explicit ModalSteps (std::vector<Step> s) : steps (std::move (s)) { startTimer (40); }
        ~ModalSteps() override { stopTimer(); }
        size_t taken() const noexcept { return next; }

    private:
        void timerCallback() override
        {
            auto* box = juce::Component::getCurrentlyModalComponent();
            if (box == nullptr || ! box->isShowing() || box->getProperties().contains ("stepTaken"))
                return;
            if (next >= steps.size())
            {
                box->exitModalState (0); // a box the test did not expect: closed, and the count tells
                ++next;
                return;
            }
            box->getProperties().set ("stepTaken", true);
            steps[next++](*box);
        }

        std::vector<Step> steps;
        size_t next = 0;
    };

    void typeInto (juce::Component& box, const juce::String& text)
    {
        auto* peer = box.getPeer();
        for (const auto ch : text)
            peer->handleKeyPress (juce::KeyPress ((int) ch, {}, ch));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    }

    void press (juce::Component& box, const juce::String& buttonText)
    {
        for (auto* child : box.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == buttonText)
            {
                button->triggerClick();
                return;
            }
        ADD_FAILURE() << "no button " << buttonText << " on " << box.getName();
        box.exitModalState (0);
    }
} // namespace

// Save As of "Song" in a folder holding another project's Song.kdaw replaced it: the chooser
// asked about "Song", which is not there, and ".kdaw" was added after it; a whole path typed and
// confirmed with Return skipped the chooser's question altogether. The question is about the
// file that is written, on both roads; declined, the chooser comes back at that name.
TEST (TypedFileChooser, ASaveAsksAboutTheFileItWritesForATypedNameAndATypedPath)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";
    const auto root = juce::File::createTempFile ("typed-chooser-replace");
    ASSERT_TRUE (root.createDirectory());
    const auto theirs = root.getChildFile ("Song.kdaw");
    const juce::String theirBytes ("another project's song");
    const auto rule = [] (const juce::File& chosen) { return ui::withWrittenExtension (chosen, ".kdaw"); };

    const struct
    {
        const char* label;
        juce::String typed;
        bool replace;
    } cases[] = {
        { "the name typed without its extension, Return", "Song", false },
        { "the whole path typed without its extension, Return", root.getChildFile ("Song").getFullPathName(), false },
        { "the whole path typed with its extension, Return", theirs.getFullPathName(), false },
        { "the name typed without its extension, then Replace", "Song", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (theirs.replaceWithText (theirBytes));
        juce::String question, reopenedWith;
        std::vector<ModalSteps::Step> steps {
            [&] (juce::Component& chooser) { typeInto (chooser, c.typed); },
            [&] (juce::Component& box)
            {
                // An alert window describes itself by its title and its message.
                question = dynamic_cast<juce::AlertWindow*> (&box) != nullptr ? box.getDescription() : "(not a question) " + box.getName();
                press (box, c.replace ? "Replace" : "Cancel");
            },
        };
        if (! c.replace)
            steps.push_back ([&] (juce::Component& chooser)
            {
                if (auto* name = findTextEditor (chooser))
                    reopenedWith = name->getText();
                chooser.exitModalState (0);
            });
        ModalSteps script (std::move (steps));

        UserFileWriter::Grant grant;
        const bool chosen = ui::chooseFileToWrite ("Save project as...", root.getChildFile ("Untitled.kdaw"), "*.kdaw", rule, grant);
        EXPECT_EQ (question, "Save project as.... A file named \"Song.kdaw\" already exists in \"" + root.getFullPathName()
                                 + "\".\n\nDo you want to replace it?");
        EXPECT_EQ (script.taken(), c.replace ? 2u : 3u) << "the boxes: chooser, question" << (c.replace ? "" : ", chooser again");
        if (c.replace)
        {
            EXPECT_TRUE (chosen);
            EXPECT_TRUE (grant.isGranted());
            EXPECT_EQ (grant.getFiles(), juce::Array<juce::File> ({ theirs }));
        }
        else
        {
            EXPECT_FALSE (chosen);
            EXPECT_EQ (reopenedWith, "Song.kdaw") << "the chooser comes back at the name the user did not want replaced";
        }
        EXPECT_EQ (theirs.loadFileAsString(), theirBytes) << "the chooser writes nothing";
    }

    // Nothing there: no question, and the answer is the file with its extension.
    ModalSteps fresh ({ [] (juce::Component& chooser) { typeInto (chooser, "Fresh"); } });
    UserFileWriter::Grant written;
    EXPECT_TRUE (ui::chooseFileToWrite ("Save project as...", root, "*.kdaw", rule, written));
    EXPECT_EQ (written.getFiles(), juce::Array<juce::File> ({ root.getChildFile ("Fresh.kdaw") }));
    EXPECT_EQ (fresh.taken(), 1u);
    root.deleteRecursively();
}
} // namespace kavrodaw::test
