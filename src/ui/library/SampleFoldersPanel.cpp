#include "ui/library/SampleFoldersPanel.h"

#include "app/AppSettings.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
SampleFoldersPanel::SampleFoldersPanel()
{
    heading.setText ("Folders the sample library scans:", juce::dontSendNotification);
    setThemeColour (heading, juce::Label::textColourId, &Theme::textPrimary);
    setThemeColour (status, juce::Label::textColourId, &Theme::textSecondary);
    list.setRowHeight (24);
    list.setTitle ("Sample folders");
    setThemeColour (list, juce::ListBox::backgroundColourId, &Theme::insetBackground);

    addButton.setTitle ("Add a folder of samples");
    removeButton.setTitle ("Remove the selected folder from the library");
    rescanButton.setTitle ("Scan the folders again");
    addButton.onClick = [this]
    {
        if (onAddRequested)
            onAddRequested();
    };
    removeButton.onClick = [this]
    {
        const int row = list.getSelectedRow();
        // A copy: the owner refreshes the list, which replaces the folders' texts.
        if (row >= 0 && row < folders.size() && onRemoveRequested)
            onRemoveRequested (juce::String (folders[row]));
    };
    rescanButton.onClick = [this]
    {
        if (onRescanRequested)
            onRescanRequested();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &heading, &status, &list, &addButton, &removeButton, &rescanButton })
        addAndMakeVisible (*c);

    refresh();
    setSize (560, 360);
}

void SampleFoldersPanel::refresh()
{
    folders = AppSettings::getSampleLibraryRoots();
    list.updateContent();
    list.deselectAllRows();
    removeButton.setEnabled (false);
    rescanButton.setEnabled (! folders.isEmpty());
    if (folders.isEmpty() && status.getText().isEmpty())
        setStatus ("No folders yet: add the folders that hold your samples.", false);
    repaint();
}

void SampleFoldersPanel::setStatus (const juce::String& text, bool isError)
{
    status.setText (text, juce::dontSendNotification);
    setThemeColour (status, juce::Label::textColourId, isError ? &Theme::error : &Theme::textSecondary);
}

int SampleFoldersPanel::getNumRows() { return folders.size(); }

void SampleFoldersPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= folders.size())
        return;
    const auto& theme = getTheme();
    if (selected)
        g.fillAll (theme.accent.withAlpha (0.2f));
    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.body);
    g.drawText (folders[row], 8, 0, juce::jmax (0, width - 16), height, juce::Justification::centredLeft, true);
}

void SampleFoldersPanel::selectedRowsChanged (int lastRowSelected)
{
    removeButton.setEnabled (lastRowSelected >= 0 && lastRowSelected < folders.size());
}

void SampleFoldersPanel::paint (juce::Graphics& g)
{
    g.fillAll (getTheme().windowBackground);
}

void SampleFoldersPanel::resized()
{
    auto area = getLocalBounds().reduced (12);
    heading.setBounds (area.removeFromTop (24));
    auto buttons = area.removeFromBottom (32);
    status.setBounds (area.removeFromBottom (28));
    list.setBounds (area.withTrimmedBottom (4));
    addButton.setBounds (buttons.removeFromLeft (120));
    buttons.removeFromLeft (8);
    removeButton.setBounds (buttons.removeFromLeft (90));
    buttons.removeFromLeft (8);
    rescanButton.setBounds (buttons.removeFromLeft (90));
}
} // namespace kavrodaw::ui
