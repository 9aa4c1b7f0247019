#include "ui/TypedFileChooser.h"

#include "ui/KavroLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/WindowPlacement.h"

#include "app/Logger.h"

#include <optional>

namespace kavrodaw::ui
{
namespace
{
    juce::TextEditor* findFileNameBox (juce::Component& browser)
    {
        // The browser's only text editor of its own; the folder box is a combo box.
        for (auto* child : browser.getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                return editor;
        return nullptr;
    }

    /** Return in the file name box with a path to a file: that file is the answer. */
    class TypedPathKeys final : public juce::KeyListener
    {
    public:
        TypedPathKeys (juce::FileChooserDialogBox& d, juce::FileBrowserComponent& b, bool s) : dialog (d), browser (b), saving (s) {}
        JUCE_DECLARE_NON_COPYABLE (TypedPathKeys)

        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
        {
            if (key != juce::KeyPress::returnKey)
                return false;
            auto* box = dynamic_cast<juce::TextEditor*> (origin);
            if (box == nullptr)
                return false;

            const auto chosen = fileChosenByTypedPath (box->getText(), browser.getRoot(), saving);
            if (chosen == juce::File())
                return false; // the browser's own handling: a folder opens

            chosenByTyping = chosen;
            dialog.exitModalState (1);
            return true;
        }

        juce::File chosenByTyping;

    private:
        juce::FileChooserDialogBox& dialog;
        juce::FileBrowserComponent& browser;
        bool saving;
    };

    /** Escape in the file name box cancels the chooser, as the Cancel button's Escape does
        while the keyboard is elsewhere in it: the box would take the key for itself, and the
        chooser stayed open with what was typed next going into the name. */
    class EscapeCancels final : public juce::KeyListener
    {
    public:
        explicit EscapeCancels (juce::FileChooserDialogBox& d) : dialog (d) {}
        JUCE_DECLARE_NON_COPYABLE (EscapeCancels)

        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            if (key != juce::KeyPress::escapeKey)
                return false;
            dialog.exitModalState (0);
            return true;
        }

    private:
        juce::FileChooserDialogBox& dialog;
    };

    /** The chooser's window: whenever it takes the keyboard itself, it hands it to the
        file name box. The window system tells a window it has the keyboard when it gets
        round to it, which on a busy machine can be well after the box was given the
        keyboard; the window would then take it from the box, and typing went nowhere. */
    class ChooserBox final : public juce::FileChooserDialogBox
    {
    public:
        using juce::FileChooserDialogBox::FileChooserDialogBox;

        void focusGained (FocusChangeType) override
        {
            if (nameBox != nullptr && hasKeyboardFocus (false) && nameBox->isShowing())
                nameBox->grabKeyboardFocus();
        }

        juce::Component::SafePointer<juce::TextEditor> nameBox;
    };

    /** Keys that reach the chooser while the keyboard is elsewhere (the window system left
        it with the window the chooser was opened from, which the chooser blocks) are typed
        into the file name box. */
    class StrayKeys final : public juce::KeyListener
    {
    public:
        explicit StrayKeys (ChooserBox& b) : box (b) {}
        JUCE_DECLARE_NON_COPYABLE (StrayKeys)

        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            auto* name = box.nameBox.getComponent();
            if (name == nullptr || (focused != nullptr && focused != &box && box.isParentOf (focused)))
                return false;
            name->grabKeyboardFocus();
            if (! name->hasKeyboardFocus (false))
                return false;
            if (! handedOver)
                Logger::info ("File chooser \"" + box.getName() + "\": keys came while the keyboard was elsewhere; "
                              "they go to its file name box");
            handedOver = true;
            auto* peer = name->getPeer();
            return peer != nullptr && peer->handleKeyPress (key);
        }

    private:
        ChooserBox& box;
        bool handedOver = false;
    };

    /** A chooser that takes several files shows the chosen names in its file name box,
        which the browser makes read-only. Typing takes the box back: the first key that
        types (or erases) makes it a box to type one file name or path into, empty; as soon
        as more than one file is selected in the list again, it shows them read-only. */
    class TypingTakesTheNameBox final : public juce::KeyListener, public juce::FileBrowserListener
    {
    public:
        TypingTakesTheNameBox (juce::FileBrowserComponent& b, juce::TextEditor& n) : browser (b), nameBox (n)
        {
        }
        JUCE_DECLARE_NON_COPYABLE (TypingTakesTheNameBox)

        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            const auto mods = key.getModifiers();
            const bool types = key.getTextCharacter() >= ' ' && ! mods.isCommandDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
            const bool erases = key == juce::KeyPress::backspaceKey || key == juce::KeyPress::deleteKey;
            if (nameBox.isReadOnly() && (types || erases))
            {
                nameBox.setReadOnly (false);
                if (auto* list = browser.getDisplayComponent())
                    list->deselectAllFiles();
                nameBox.setText ({}, true); // the dialog's OK button follows the box
            }
            return false; // the box itself takes the key
        }

        void selectionChanged() override
        {
            if (auto* list = browser.getDisplayComponent(); list != nullptr && list->getNumSelectedFiles() > 1 && ! nameBox.isReadOnly())
            {
                nameBox.setReadOnly (true);
                juce::StringArray names;
                for (int i = 0; i < list->getNumSelectedFiles(); ++i)
                    names.add (list->getSelectedFile (i).getRelativePathFrom (browser.getRoot()));
                nameBox.setText (names.joinIntoString (", "), true);
            }
        }
        void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
        void fileDoubleClicked (const juce::File&) override {}
        void browserRootChanged (const juce::File&) override {}

    private:
        juce::FileBrowserComponent& browser;
        juce::TextEditor& nameBox;
    };

    juce::File startFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }
} // namespace

juce::File fileChosenByTypedPath (const juce::String& typed, const juce::File& folder, bool saving)
{
    const auto text = typed.trim();
    if (text.isEmpty() || ! text.containsChar (juce::File::getSeparatorChar()))
        return {};
    const auto file = juce::File::isAbsolutePath (text) ? juce::File (text) : folder.getChildFile (text);
    if (file.isDirectory())
        return {};
    if (file.existsAsFile() || (saving && file.getParentDirectory().isDirectory()))
        return file;
    return {};
}

juce::File chooserStartFor (const juce::File& initial)
{
    if (initial == juce::File())
        return startFolder();
    if (initial.isDirectory())
        return initial;

    auto folder = initial.getParentDirectory();
    while (! folder.isDirectory() && folder != folder.getParentDirectory())
        folder = folder.getParentDirectory();
    if (! folder.isDirectory())
        folder = startFolder();
    return initial.getFileName().isNotEmpty() ? folder.getChildFile (initial.getFileName()) : folder;
}

juce::Array<juce::File> chooseFiles (const juce::String& title, const juce::String& patterns, int flags, const juce::File& initial)
{
    const bool saving = (flags & juce::FileBrowserComponent::saveMode) != 0;
    juce::WildcardFileFilter filter (patterns.isNotEmpty() ? patterns : juce::String ("*"), "*", "Files");
    juce::FileBrowserComponent browser (flags, initial != juce::File() ? chooserStartFor (initial) : startFolder(), &filter, nullptr);
    ChooserBox box (title, {}, browser, saving, getTheme().windowBackground, nullptr);

    TypedPathKeys keys (box, browser, saving);
    EscapeCancels escape (box);
    auto* nameBox = findFileNameBox (browser);
    if (nameBox != nullptr)
    {
        nameBox->addKeyListener (&keys);
        nameBox->addKeyListener (&escape);
    }
    box.nameBox = nameBox;
    const bool several = (flags & juce::FileBrowserComponent::canSelectMultipleItems) != 0;
    std::optional<TypingTakesTheNameBox> typing;
    if (several && nameBox != nullptr)
    {
        typing.emplace (browser, *nameBox);
        nameBox->addKeyListener (&*typing);
        browser.addListener (&*typing);
    }
    StrayKeys strayKeys (box);
    box.addKeyListener (&strayKeys);

    // The menu or button that opened the chooser may take the focus back as it
    // closes: the chooser takes it again once that has happened.
    juce::Component::SafePointer<juce::FileChooserDialogBox> safeBox (&box);
    juce::Component::SafePointer<juce::TextEditor> safeName (nameBox);
    for (const int delay : { 60, 250 })
        juce::Timer::callAfterDelay (delay, [safeBox, safeName]
        {
            if (safeBox == nullptr || ! safeBox->isShowing())
                return;
            safeBox->toFront (true);
            if (safeName != nullptr)
                safeName->grabKeyboardFocus();
        });

    const auto area = getTheme().uiScale;
    const bool chosen = box.show (juce::roundToInt (600 * area), juce::roundToInt (500 * area));
    box.removeKeyListener (&strayKeys);
    if (nameBox != nullptr)
    {
        nameBox->removeKeyListener (&keys);
        nameBox->removeKeyListener (&escape);
    }
    if (typing.has_value())
    {
        nameBox->removeKeyListener (&*typing);
        browser.removeListener (&*typing);
    }
    if (! chosen)
        return {};
    if (keys.chosenByTyping != juce::File())
        return { keys.chosenByTyping };
    // A typed name is one file (the browser answers it for every index).
    if (nameBox != nullptr && ! nameBox->isReadOnly())
    {
        const auto typed = browser.getSelectedFile (0);
        if (typed.existsAsFile() || (saving && typed.getParentDirectory().isDirectory() && ! typed.isDirectory()))
            return { typed };
        // A chooser of folders takes the folder named in the box, or the one shown when it is empty.
        if ((flags & juce::FileBrowserComponent::canSelectDirectories) != 0 && ! saving && typed.isDirectory())
            return { typed };
        return {};
    }

    juce::Array<juce::File> results;
    for (int i = 0; i < browser.getNumSelectedFiles(); ++i)
        if (const auto f = browser.getSelectedFile (i); f != juce::File())
            results.add (f);
    return results;
}

bool chooseFolder (const juce::String& title, juce::File& result)
{
    const auto folders = chooseFiles (title, "*", juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories);
    if (folders.isEmpty() || ! folders.getFirst().isDirectory())
        return false;
    result = folders.getFirst();
    return true;
}

bool chooseFileToOpen (const juce::String& title, const juce::String& patterns, juce::File& result)
{
    const auto files = chooseFiles (title, patterns, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    if (files.isEmpty())
        return false;
    result = files.getFirst();
    return true;
}

juce::Array<juce::File> chooseFilesToOpen (const juce::String& title, const juce::String& patterns)
{
    return chooseFiles (title, patterns,
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                            | juce::FileBrowserComponent::canSelectMultipleItems);
}

bool chooseFileToSave (const juce::String& title, const juce::String& patterns, juce::File& result)
{
    return chooseFileToSaveFrom (title, {}, patterns, result);
}

bool chooseFileToSaveFrom (const juce::String& title, const juce::File& initial, const juce::String& patterns, juce::File& result)
{
    // No overwrite warning of the chooser's own: it would ask about the name as typed, and a
    // typed path confirmed with Return skips it. The road asks about the file it writes.
    const auto files = chooseFiles (title, patterns, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                    initial);
    if (files.isEmpty())
        return false;
    result = files.getFirst();
    return true;
}

//==============================================================================
juce::File withWrittenExtension (const juce::File& chosen, const juce::String& extension)
{
    const auto dotted = (extension.startsWithChar ('.') ? extension : "." + extension).toLowerCase();
    UserFileWriter::FileKind kind { dotted, {} };
    if (dotted == ".kdaw")
        kind = UserFileWriter::projectFile();
    else if (dotted == ".mid")
        kind = UserFileWriter::midiFile();
    else if (dotted == ".wav" || dotted == ".aiff" || dotted == ".flac")
        kind = UserFileWriter::audioFile (dotted.substring (1));
    return UserFileWriter::finalPath (chosen, kind);
}

juce::String replaceQuestion (const juce::File& written)
{
    return "A file named \"" + written.getFileName() + "\" already exists in \"" + written.getParentDirectory().getFullPathName()
           + "\".\n\nDo you want to replace it?";
}

juce::StringArray replaceQuestionButtons()
{
    return { "Replace", "Cancel" };
}

bool chooseFileToWrite (const FileToWriteSteps& steps, const juce::File& initial, const WrittenFileRule& writtenFor,
                        UserFileWriter::Grant& grant)
{
    auto start = initial;
    for (;;)
    {
        juce::File chosen;
        if (steps.choose == nullptr || ! steps.choose (start, chosen) || chosen == juce::File())
            return false;
        const auto written = writtenFor != nullptr ? writtenFor (chosen) : chosen;
        if (written == juce::File())
            return false;
        grant = UserFileWriter::open ({ { written } }, steps.mayReplace);
        if (! grant.wasDeclined())
            return true;
        start = written; // back to the chooser, at the name the user did not want replaced
    }
}

bool askToReplaceInBox (const juce::String& title, const UserFileWriter::Question& question)
{
    const auto buttons = replaceQuestionButtons();
    juce::AlertWindow box (title, question.text, juce::MessageBoxIconType::WarningIcon, KavroLookAndFeel::getDialogAnchor());
    box.addButton (buttons[0], 1);
    box.addButton (buttons[1], 2);
    // The answers are the point of the box: they read in the primary text colour, as in every question.
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
    windowplacement::settleBeforeShowing (box);
    return box.runModalLoop() == 1; // Escape or the window's close: not replaced
}

bool chooseFileToWrite (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                        const WrittenFileRule& writtenFor, UserFileWriter::Grant& grant)
{
    FileToWriteSteps steps;
    steps.choose = [&title, &patterns] (const juce::File& start, juce::File& chosen)
    { return chooseFileToSaveFrom (title, start, patterns, chosen); };
    steps.mayReplace = [&title] (const UserFileWriter::Question& question) { return askToReplaceInBox (title, question); };
    return chooseFileToWrite (steps, initial, writtenFor, grant);
}
} // namespace kavrodaw::ui
