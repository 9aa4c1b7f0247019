#pragma once

#include "ui/TypedFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** Every file chooser, question and report box of the main editor's document and
    MIDI commands goes through one object of this kind, so that a test can answer
    them without a modal loop. The editor owns one; NativeEditorDialogs is the
    real one. Message thread only.
*/
class EditorDialogs
{
public:
    virtual ~EditorDialogs() = default;

    /** A save chooser; true with the file as the user named it when confirmed. It asks nothing
        about a file that is there: the roads that write go through chooseFileToWrite, which asks
        about the file they write. */
    virtual bool browseForFileToSave (const juce::String& title, const juce::String& patterns, juce::File& result) = 0;

    /** A save chooser that starts at a file or folder; true with the file when confirmed. */
    virtual bool browseForFileToSaveFrom (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                          juce::File& result)
    {
        juce::ignoreUnused (initial);
        return browseForFileToSave (title, patterns, result);
    }

    /** The same chooser, launched once the caller has returned: done gets the file, or an
        empty file when the user cancelled. It may run before this call returns (a test's answer).
    */
    virtual void browseForFileToSaveAsync (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                           std::function<void (const juce::File&)> done)
    {
        juce::File chosen;
        done (browseForFileToSaveFrom (title, initial, patterns, chosen) ? chosen : juce::File());
    }

    /** Every save of a file the user names (ui::chooseFileToWrite): the chooser, then the file
        written is writtenFor (chosen), and UserFileWriter decides about it, asking through
        mayReplace (titled title, on parent) about a file that is there; not let replace it, the
        chooser opens again at that name. True with the grant (granted, or refused with why);
        false when the user cancelled.
    */
    bool chooseFileToWrite (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                            const WrittenFileRule& writtenFor, UserFileWriter::Grant& grant, juce::Component* parent);

    /** The same with the asynchronous chooser: done gets the grant, or null when the user
        cancelled. Nothing is called once these dialogs are gone. */
    void chooseFileToWriteAsync (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                 WrittenFileRule writtenFor, juce::Component* parent,
                                 std::function<void (UserFileWriter::Grant* grant)> done);

    /** The question before replacing the question's files (titled title, on parent); true for "Replace". */
    bool mayReplace (const juce::String& title, const UserFileWriter::Question& question, juce::Component* parent);

    /** UserFileWriter's consent through mayReplace. */
    UserFileWriter::Consent consentFor (const juce::String& title, juce::Component* parent);

    /** An open chooser for one file; true with the file when the user confirmed. */
    virtual bool browseForFileToOpen (const juce::String& title, const juce::String& patterns, juce::File& result) = 0;

    /** A chooser for one folder; true with the folder when the user confirmed. */
    virtual bool browseForFolder (const juce::String& title, juce::File& result) = 0;

    /** An open chooser for one or several files, in the chooser's order; empty when cancelled. */
    virtual juce::Array<juce::File> browseForFilesToOpen (const juce::String& title, const juce::String& patterns) = 0;

    /** A modal box attached to the parent, with the buttons in order; the index of
        the button pressed, or -1 when the box was dismissed otherwise.
    */
    virtual int ask (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                     const juce::StringArray& buttons, juce::Component* parent) = 0;

    /** A report after the fact: an asynchronous box without a parent and one button. */
    virtual void notify (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                         const juce::String& button) = 0;

    /** The same report, closed then called once the user has closed it (at once here, where
        nothing waits for an answer), so that what is told next shows only when it is gone. */
    virtual void notifyThen (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                             const juce::String& button, std::function<void()> closed)
    {
        notify (icon, title, message, button);
        if (closed != nullptr)
            closed();
    }

    /** Runs a filled-in alert window (fields named by component name) modally; its result code. */
    virtual int runAlertWindow (juce::AlertWindow& window) = 0;

    /** Runs the thread behind its progress window; false when the user cancelled. */
    virtual bool runWithProgress (juce::ThreadWithProgressWindow& runner) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (EditorDialogs)
};

/** The real dialogs: native choosers, alert windows run in modal loops, JUCE's
    asynchronous message boxes.
*/
class NativeEditorDialogs final : public EditorDialogs
{
public:
    bool browseForFileToSave (const juce::String& title, const juce::String& patterns, juce::File& result) override;
    bool browseForFileToSaveFrom (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                  juce::File& result) override;
    void browseForFileToSaveAsync (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                   std::function<void (const juce::File&)> done) override;
    bool browseForFileToOpen (const juce::String& title, const juce::String& patterns, juce::File& result) override;
    juce::Array<juce::File> browseForFilesToOpen (const juce::String& title, const juce::String& patterns) override;
    bool browseForFolder (const juce::String& title, juce::File& result) override;
    int ask (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
             const juce::StringArray& buttons, juce::Component* parent) override;
    void notify (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                 const juce::String& button) override;
    void notifyThen (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                     const juce::String& button, std::function<void()> closed) override;
    int runAlertWindow (juce::AlertWindow& window) override;
    bool runWithProgress (juce::ThreadWithProgressWindow& runner) override;

    /** The box ask() runs: the buttons in order, returning their index + 1. */
    static std::unique_ptr<juce::AlertWindow> createQuestionWindow (juce::MessageBoxIconType icon, const juce::String& title,
                                                                    const juce::String& message, const juce::StringArray& buttons,
                                                                    juce::Component* parent);
};
} // namespace kavrodaw::ui
