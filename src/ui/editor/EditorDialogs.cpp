#include "ui/editor/EditorDialogs.h"

#include "ui/DialogFit.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/TypedFileChooser.h"
#include "ui/WindowPlacement.h"

namespace kavrodaw::ui
{
bool EditorDialogs::mayReplace (const juce::String& title, const UserFileWriter::Question& question, juce::Component* parent)
{
    return ask (juce::MessageBoxIconType::WarningIcon, title, question.text, replaceQuestionButtons(), parent) == 0;
}

UserFileWriter::Consent EditorDialogs::consentFor (const juce::String& title, juce::Component* parent)
{
    return [self = juce::WeakReference<EditorDialogs> (this), title, safeParent = juce::Component::SafePointer<juce::Component> (parent),
            hadParent = parent != nullptr] (const UserFileWriter::Question& question)
    {
        // Gone meanwhile: nobody said yes, so nothing is replaced.
        if (self == nullptr || (hadParent && safeParent == nullptr))
            return false;
        return self->mayReplace (title, question, safeParent.getComponent());
    };
}

bool EditorDialogs::chooseFileToWrite (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                       const WrittenFileRule& writtenFor, UserFileWriter::Grant& grant, juce::Component* parent)
{
    FileToWriteSteps steps;
    steps.choose = [this, &title, &patterns] (const juce::File& start, juce::File& chosen)
    { return start != juce::File() ? browseForFileToSaveFrom (title, start, patterns, chosen) : browseForFileToSave (title, patterns, chosen); };
    steps.mayReplace = consentFor (title, parent);
    return ui::chooseFileToWrite (steps, initial, writtenFor, grant);
}

void EditorDialogs::chooseFileToWriteAsync (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                            WrittenFileRule writtenFor, juce::Component* parent,
                                            std::function<void (UserFileWriter::Grant*)> done)
{
    // The same steps as chooseFileToWrite, each answer arriving later: the chooser, the file
    // written, the question about it, and the chooser again at that name when not let replace it.
    browseForFileToSaveAsync (title, initial, patterns,
                              [self = juce::WeakReference<EditorDialogs> (this), title, patterns, writtenFor = std::move (writtenFor),
                               safeParent = juce::Component::SafePointer<juce::Component> (parent), hadParent = parent != nullptr,
                               done = std::move (done)] (const juce::File& chosen) mutable
    {
        if (self == nullptr || (hadParent && safeParent == nullptr))
            return;
        const auto written = chosen != juce::File() && writtenFor != nullptr ? writtenFor (chosen) : chosen;
        if (written == juce::File())
        {
            done (nullptr); // cancelled
            return;
        }
        auto grant = UserFileWriter::open ({ { written } }, self->consentFor (title, safeParent.getComponent()));
        if (! grant.wasDeclined())
        {
            done (&grant);
            return;
        }
        if (self != nullptr)
            self->chooseFileToWriteAsync (title, written, patterns, std::move (writtenFor), safeParent.getComponent(), std::move (done));
    });
}

bool NativeEditorDialogs::browseForFileToSave (const juce::String& title, const juce::String& patterns, juce::File& result)
{
    return chooseFileToSave (title, patterns, result) && result != juce::File();
}

bool NativeEditorDialogs::browseForFileToSaveFrom (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                                  juce::File& result)
{
    // The program's own chooser: it hands the keyboard to its file name box, so a name
    // typed as soon as it opens is not lost, and it never opens in a folder that is missing.
    return chooseFileToSaveFrom (title, initial, patterns, result) && result != juce::File();
}

void NativeEditorDialogs::browseForFileToSaveAsync (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                                    std::function<void (const juce::File&)> done)
{
    // The program's own chooser, as every other save: it hands the keyboard to its file name
    // box (the library's chooser left it with the menu that opened it). It runs once the
    // gesture that asked has ended. No overwrite warning of its own: the road asks about the
    // file it writes, which may not be the name as typed.
    juce::MessageManager::callAsync ([title, initial, patterns, done = std::move (done)]
    {
        juce::File chosen;
        done (chooseFileToSaveFrom (title, initial, patterns, chosen) && chosen != juce::File() ? chosen : juce::File());
    });
}

bool NativeEditorDialogs::browseForFileToOpen (const juce::String& title, const juce::String& patterns, juce::File& result)
{
    return chooseFileToOpen (title, patterns, result) && result != juce::File();
}

juce::Array<juce::File> NativeEditorDialogs::browseForFilesToOpen (const juce::String& title, const juce::String& patterns)
{
    return chooseFilesToOpen (title, patterns);
}

bool NativeEditorDialogs::browseForFolder (const juce::String& title, juce::File& result)
{
    juce::FileChooser chooser (title, juce::File::getSpecialLocation (juce::File::userMusicDirectory), "*");
    if (! chooser.browseForDirectory())
        return false;
    result = chooser.getResult();
    return result != juce::File();
}

int NativeEditorDialogs::ask (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                              const juce::StringArray& buttons, juce::Component* parent)
{
    auto window = createQuestionWindow (icon, title, message, buttons, parent);
    windowplacement::settleBeforeShowing (*window);
    const int result = window->runModalLoop();
    return result >= 1 && result <= buttons.size() ? result - 1 : -1; // 0: dismissed
}

std::unique_ptr<juce::AlertWindow> NativeEditorDialogs::createQuestionWindow (juce::MessageBoxIconType icon, const juce::String& title,
                                                                              const juce::String& message,
                                                                              const juce::StringArray& buttons, juce::Component* parent)
{
    auto window = std::make_unique<juce::AlertWindow> (title, message, icon,
                                                       parent != nullptr ? parent : KavroLookAndFeel::getDialogAnchor());
    for (int i = 0; i < buttons.size(); ++i)
        window->addButton (buttons[i], i + 1);
    // The answers are the point of the box: they read in the primary text colour, not the muted one.
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
    return window;
}

void NativeEditorDialogs::notify (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                  const juce::String& button)
{
    juce::AlertWindow::showMessageBoxAsync (icon, title, message, button, nullptr);
}

void NativeEditorDialogs::notifyThen (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                      const juce::String& button, std::function<void()> closed)
{
    // Called back before the box is deleted: what comes next (a question's modal loop) waits
    // until it is gone, else the box would stay on the screen over it.
    juce::AlertWindow::showMessageBoxAsync (icon, title, message, button, nullptr,
                                            juce::ModalCallbackFunction::create ([closed = std::move (closed)] (int)
                                                                                 {
                                                                                     if (closed != nullptr)
                                                                                         juce::MessageManager::callAsync (closed);
                                                                                 }));
}

int NativeEditorDialogs::runAlertWindow (juce::AlertWindow& window)
{
    fitTogglesToTheirText (window);
    growFieldRowsWithTheScale (window);
    windowplacement::settleBeforeShowing (window);
    return window.runModalLoop();
}

bool NativeEditorDialogs::runWithProgress (juce::ThreadWithProgressWindow& runner)
{
    return runner.runThread();
}
} // namespace kavrodaw::ui
