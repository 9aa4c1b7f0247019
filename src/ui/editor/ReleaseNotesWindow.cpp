#include "ui/editor/ReleaseNotesWindow.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/WindowPlacement.h"
#include "ui/editor/ReleaseNotes.h"

namespace kavrodaw::ui
{
namespace
{
    juce::String runningVersion()
    {
        if (auto* app = juce::JUCEApplication::getInstance())
            return app->getApplicationVersion();
        return ReleaseNotes::getLatestVersion();
    }

    /** Return closes the notes as their Close button does (a button that holds the keyboard
        answers it first). */
    struct ReturnCloses final : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
        {
            auto* dialog = dynamic_cast<juce::DialogWindow*> (origin);
            if (dialog == nullptr || key != juce::KeyPress (juce::KeyPress::returnKey))
                return false;
            dialog->exitModalState (0);
            return true;
        }
    };
} // namespace

ReleaseNotesWindow::ReleaseNotesWindow (bool showAll)
    : showAllVersions (showAll)
{
    const auto& theme = getTheme();

    titleLabel.setText ("What's New in Kavro v" + runningVersion(), juce::dontSendNotification);
    titleLabel.setFont (theme.typography.title);
    setThemeColour (titleLabel, juce::Label::textColourId, &Theme::textPrimary);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    // The notes are markdown: drawn as the chat draws a reply (headings, lists, code), scrolling.
    notesView.setViewedComponent (&notesList, false);
    notesView.setScrollBarsShown (true, false);
    notesView.setScrollBarThickness (juce::roundToInt (8 * theme.uiScale));
    notesView.setWantsKeyboardFocus (false);
    addAndMakeVisible (notesView);

    showAllButton.setButtonText ("Show All Versions");
    setThemeColour (showAllButton, juce::TextButton::buttonColourId, &Theme::controlBackground);
    setThemeColour (showAllButton, juce::TextButton::textColourOffId, &Theme::textPrimary);
    setThemeColour (showAllButton, juce::TextButton::textColourOnId, &Theme::textPrimary);
    showAllButton.onClick = [this]
    {
        showAllVersions = ! showAllVersions;
        showAllButton.setButtonText (showAllVersions ? "Show Latest Only" : "Show All Versions");
        populateNotes();
    };
    addAndMakeVisible (showAllButton);

    closeButton.setButtonText ("Close");
    setThemeColour (closeButton, juce::TextButton::buttonColourId, &Theme::accent);
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    closeButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    closeButton.onClick = [this]
    {
        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->exitModalState (0);
    };
    addAndMakeVisible (closeButton);

    populateNotes();
    setSize (juce::roundToInt (640 * theme.uiScale), juce::roundToInt (480 * theme.uiScale));
}

ReleaseNotesWindow::~ReleaseNotesWindow() = default;

juce::String ReleaseNotesWindow::notesTextFor (bool showAll, const juce::String& fullText, const juce::String& latestSection)
{
    const auto text = showAll ? fullText : latestSection;
    return text.isEmpty() ? juce::String ("(no release notes available)") : text;
}

void ReleaseNotesWindow::populateNotes()
{
    const auto full = ReleaseNotes::getFullText();
    notesText = notesTextFor (showAllVersions, full, ReleaseNotes::latestSectionOf (full));
    notesList.clear();
    notesList.append (ChatMessageList::Role::assistant, notesText);
    layOutNotes();
    notesView.setViewPosition (0, 0);
}

void ReleaseNotesWindow::layOutNotes()
{
    const int width = notesView.getMaximumVisibleWidth();
    if (width <= 0)
        return;
    if (notesList.getWidth() != width)
        notesList.setSize (width, notesList.getHeight());
    notesList.layoutForWidth (width);
}

void ReleaseNotesWindow::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.windowBackground);
    g.setColour (theme.insetBackground);
    g.fillRect (notesView.getBounds());
}

void ReleaseNotesWindow::resized()
{
    // Margins, rows and buttons grow with the UI scale, as their texts do.
    const auto s = getTheme().uiScale;
    const auto r = [s] (int v) { return juce::roundToInt ((float) v * s); };
    auto area = getLocalBounds().reduced (r (16));
    titleLabel.setBounds (area.removeFromTop (r (28)));
    area.removeFromTop (r (8));
    auto buttons = area.removeFromBottom (r (32));
    closeButton.setBounds (buttons.removeFromRight (r (100)));
    buttons.removeFromRight (r (8));
    showAllButton.setBounds (buttons.removeFromRight (r (160)));
    area.removeFromBottom (r (8));
    notesView.setBounds (area);
    layOutNotes();
}

juce::DialogWindow* ReleaseNotesWindow::launchAsync (bool showAll)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new ReleaseNotesWindow (showAll)); // the dialog owns its content
    options.dialogTitle = "What's New";
    options.dialogBackgroundColour = getTheme().windowBackground;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;

    auto* dialog = options.launchAsync();
    if (dialog != nullptr)
    {
        dialog->setAlwaysOnTop (false);
        static ReturnCloses returnCloses; // holds nothing: shared by every notes window
        dialog->addKeyListener (&returnCloses);
        setThemeColour (*dialog, juce::ResizableWindow::backgroundColourId, &Theme::windowBackground);
        // Over the main window, inside its display's usable area (shrunk on a small screen).
        windowplacement::placeWindow (*dialog, dialog->getWidth(), dialog->getHeight());
        // Leaving always-on-top can make the window anew on some desktops, and the new one is not
        // active: the notes must have the keyboard, so that Escape and Return answer them.
        dialog->toFront (true);
        const auto version = runningVersion();
        AppSettings::setLastSeenReleaseNotesVersion (version);
        Logger::info ("ReleaseNotesWindow: shown for v" + version);
    }
    return dialog;
}
} // namespace kavrodaw::ui
