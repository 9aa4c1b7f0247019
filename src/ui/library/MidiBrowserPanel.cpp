#include "ui/library/MidiBrowserPanel.h"

#include "app/AppSettings.h"
#include "app/OutsideText.h"
#include "model/midifile/MidiFileParser.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/TypedFileChooser.h"

#include <set>

namespace kavrodaw::ui
{
namespace
{
// A middle dot between blanks (the UI font has no en space).
const juce::String separatorText = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));

bool isMidiFileName (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    return lower.endsWith (".mid") || lower.endsWith (".midi");
}
} // namespace

MidiBrowserPanel::MidiBrowserPanel()
{
    const auto& theme = getTheme();
    const auto& type = theme.typography;

    for (auto* b : { &addFolderButton, &removeFolderButton, &rescanButton })
    {
        setThemeColour (*b, juce::TextButton::buttonColourId, &Theme::controlBackground);
        setThemeColour (*b, juce::TextButton::buttonOnColourId, &Theme::accentHover);
        setThemeColour (*b, juce::TextButton::textColourOffId, &Theme::textSecondary);
        setThemeColour (*b, juce::TextButton::textColourOnId, &Theme::textPrimary);
    }

    setThemeColour (folderSelector, juce::ComboBox::backgroundColourId, &Theme::controlBackground);
    setThemeColour (folderSelector, juce::ComboBox::outlineColourId, &Theme::borderStrong);
    setThemeColour (folderSelector, juce::ComboBox::textColourId, &Theme::textPrimary);

    setThemePlaceholder (searchBox, "Search MIDI files...", &Theme::textMuted);
    searchBox.setFont (type.body.withHeight (14.0f));
    setThemeColour (searchBox, juce::TextEditor::backgroundColourId, &Theme::controlBackground);
    setThemeColour (searchBox, juce::TextEditor::outlineColourId, &Theme::borderStrong);
    setThemeColour (searchBox, juce::TextEditor::focusedOutlineColourId, &Theme::accent);
    setThemeColour (searchBox, juce::TextEditor::textColourId, &Theme::textPrimary);
    searchBox.setJustification (juce::Justification::centredLeft);

    filesLabel.setText ("MIDI FILES", juce::dontSendNotification);
    filesLabel.setFont (type.body);
    setThemeColour (filesLabel, juce::Label::textColourId, &Theme::textMuted);
    infoLabel.setFont (type.small);
    setThemeColour (infoLabel, juce::Label::textColourId, &Theme::textSecondary);
    infoLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);

    fileList.setModel (this);
    fileList.setRowHeight (40);
    fileList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    fileList.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

    for (auto* c : std::initializer_list<juce::Component*> { &addFolderButton, &removeFolderButton, &rescanButton, &folderSelector,
                                                             &searchBox, &filesLabel, &infoLabel, &fileList })
        addAndMakeVisible (c);

    searchBox.onTextChange = [this] { updateFilter(); };
    addFolderButton.onClick = [this] { addFolder(); };
    removeFolderButton.onClick = [this] { removeSelectedFolder(); };
    rescanButton.onClick = [this] { rescan(); };
    folderSelector.onChange = [this] { updateFilter(); };

    folders = AppSettings::loadMidiBrowserFolders();

    for (int i = 0; i < folders.size(); ++i)
        folderSelector.addItem (folders[i], i + 1);

    if (! folders.isEmpty())
        folderSelector.setSelectedItemIndex (0, juce::sendNotificationAsync);

    rescan();
}

MidiBrowserPanel::~MidiBrowserPanel()
{
    fileList.setModel (nullptr);
    stopScan();

    // The summaries read one file each and end soon; wait for them.
    for (auto& worker : metadataWorkers)
        if (worker.thread.joinable())
            worker.thread.join();
}

//==============================================================================
juce::Array<juce::File> MidiBrowserPanel::findMidiFiles (const juce::File& folder, const std::atomic<bool>& stop)
{
    juce::Array<juce::File> found;

    if (! folder.isDirectory())
        return found;

    // Names are matched without regard to case; links are followed, but never round a cycle.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                             juce::File::FollowSymlinks::noCycles))
    {
        if (stop.load())
            break;

        const auto& file = entry.getFile();

        if (isMidiFileName (file.getFileName()) && OutsideText::isRegularFile (file))
            found.add (file);
    }

    return found;
}

void MidiBrowserPanel::stopScan()
{
    if (scanStop != nullptr)
        scanStop->store (true);

    if (scanThread.joinable())
        scanThread.join();
}

void MidiBrowserPanel::rescan()
{
    stopScan();
    allFiles.clear();

    const auto generation = ++scanGeneration;
    scanStop = std::make_shared<std::atomic<bool>> (false);
    scanning = true;

    juce::Component::SafePointer<MidiBrowserPanel> self (this);
    scanThread = std::thread ([self, generation, stop = scanStop, foldersToScan = folders]
    {
        juce::Array<juce::File> found;

        for (const auto& path : foldersToScan)
        {
            if (stop->load())
                return;

            if (juce::File::isAbsolutePath (path))
                found.addArray (findMidiFiles (juce::File (path), *stop));
        }

        if (stop->load())
            return;

        juce::MessageManager::callAsync ([self, generation, found]
        {
            if (self == nullptr || generation != self->scanGeneration)
                return;

            self->allFiles = found;
            self->scanning = false;
            self->updateFilter();
        });
    });

    updateFilter();
}

void MidiBrowserPanel::updateFilter()
{
    filteredFiles.clear();
    const auto query = searchBox.getText().trim().toLowerCase();
    const auto selected = folderSelector.getSelectedItemIndex();
    const auto prefix = selected >= 0 && selected < folders.size() ? folders[selected] : juce::String();

    for (const auto& file : allFiles)
    {
        if (prefix.isNotEmpty() && ! file.getFullPathName().startsWith (prefix))
            continue;
        if (query.isNotEmpty() && ! file.getFileName().toLowerCase().contains (query))
            continue;

        filteredFiles.add (file);
    }

    fileList.updateContent();
    fileList.repaint();
    infoLabel.setText ("Found " + juce::String (filteredFiles.size()) + " MIDI files.", juce::dontSendNotification);
    repaint();
}

void MidiBrowserPanel::rebuildFolderSelector (int indexToSelect)
{
    folderSelector.clear (juce::sendNotificationAsync);

    for (int i = 0; i < folders.size(); ++i)
        folderSelector.addItem (folders[i], i + 1);

    if (indexToSelect >= 0 && indexToSelect < folders.size())
        folderSelector.setSelectedItemIndex (indexToSelect, juce::sendNotificationAsync);
}

void MidiBrowserPanel::addFolder()
{
    // The program's own chooser: a folder path typed in its box is the folder added, not its parent.
    if (juce::File folder; chooseFolder ("Add MIDI browser folder...", folder))
        addFolderPath (folder);
}

void MidiBrowserPanel::addFolderPath (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;

    const auto path = folder.getFullPathName();

    if (! folders.contains (path))
        folders.add (path);

    rebuildFolderSelector (juce::jmax (0, folders.indexOf (path)));
    AppSettings::saveMidiBrowserFolders (folders);
    rescan();
}

void MidiBrowserPanel::removeSelectedFolder()
{
    const auto index = folderSelector.getSelectedItemIndex();

    if (index < 0 || index >= folders.size())
        return;

    folders.remove (index);
    rebuildFolderSelector (folders.isEmpty() ? -1 : juce::jmin (index, folders.size() - 1));
    AppSettings::saveMidiBrowserFolders (folders);
    rescan();
}

//==============================================================================
juce::String MidiBrowserPanel::summariseFile (const juce::File& file)
{
    model::MidiFileData data;
    model::MidiParseReport report;

    if (! OutsideText::isRegularFile (file) || ! model::MidiFileParser::parseFromFile (file, data, report))
        return "Could not parse MIDI metadata for " + file.getFileName();

    std::set<int> channels;

    for (const auto& track : data.tracks)
        channels.insert (track.channels.begin(), track.channels.end());

    return "File: " + file.getFileName() + " | Size: " + juce::File::descriptionOfSizeInBytes (file.getSize())
           + " | Format: " + juce::String (data.format) + " | PPQ: " + juce::String (data.ticksPerQuarterNote)
           + " | Tracks: " + juce::String ((int) data.tracks.size()) + " | Channels: " + juce::String ((int) channels.size());
}

juce::String MidiBrowserPanel::trackCountFromSummary (const juce::String& summary)
{
    if (! summary.contains ("Tracks:"))
        return {};

    const auto after = summary.fromFirstOccurrenceOf ("Tracks: ", false, false);
    const auto count = after.upToFirstOccurrenceOf (" |", false, false).trim();
    return count.isNotEmpty() ? count : after.trim();
}

void MidiBrowserPanel::reapFinishedWorkers()
{
    for (auto it = metadataWorkers.begin(); it != metadataWorkers.end();)
    {
        if (it->done->load())
        {
            if (it->thread.joinable())
                it->thread.join();
            it = metadataWorkers.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

void MidiBrowserPanel::refreshMetadataForSelection()
{
    const auto row = fileList.getSelectedRow();

    if (row < 0 || row >= filteredFiles.size())
        return;

    const auto file = filteredFiles[row];
    const auto key = file.getFullPathName();

    if (const auto it = metadataCache.find (key); it != metadataCache.end())
    {
        infoLabel.setText (it->second, juce::dontSendNotification);
        return;
    }

    reapFinishedWorkers();
    juce::Component::SafePointer<MidiBrowserPanel> self (this);
    auto done = std::make_shared<std::atomic<bool>> (false);
    std::thread worker ([self, file, key, done]
    {
        const auto line = summariseFile (file);
        juce::MessageManager::callAsync ([self, key, line]
        {
            if (self == nullptr)
                return;

            self->metadataCache[key] = line;
            self->infoLabel.setText (line, juce::dontSendNotification);
            self->fileList.repaint();
        });
        done->store (true);
    });
    metadataWorkers.push_back ({ std::move (worker), done });
}

//==============================================================================
int MidiBrowserPanel::getNumRows()
{
    return filteredFiles.size();
}

void MidiBrowserPanel::selectedRowsChanged (int)
{
    refreshMetadataForSelection();
}

void MidiBrowserPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (row >= 0 && row < filteredFiles.size() && onImportFile)
        onImportFile (filteredFiles[row]);
}

juce::var MidiBrowserPanel::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (rows.isEmpty())
        return {};

    const auto row = rows[0];

    if (row < 0 || row >= filteredFiles.size())
        return {};

    const auto file = filteredFiles[row];

    // Only an existing regular file leaves the application.
    if (OutsideText::isRegularFile (file))
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, nullptr, nullptr);

    return file.getFullPathName();
}

void MidiBrowserPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= filteredFiles.size())
        return;

    const auto& theme = getTheme();
    const auto file = filteredFiles[row];

    if (selected)
        g.fillAll (theme.hoverBackground);
    else if (row % 2 == 0)
        g.fillAll (theme.controlBackground.withAlpha (0.15f));

    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.body.boldened());
    g.drawText (file.getFileNameWithoutExtension(), 8, 2, juce::jmax (0, width - 16), 18, juce::Justification::centredLeft, true);

    auto detail = juce::File::descriptionOfSizeInBytes (file.getSize()) + separatorText
                  + file.getFileExtension().trimCharactersAtStart (".").toUpperCase();

    if (const auto it = metadataCache.find (file.getFullPathName()); it != metadataCache.end())
        if (const auto tracks = trackCountFromSummary (it->second); tracks.isNotEmpty())
            detail += separatorText + tracks + " tracks";

    g.setColour (theme.textMuted);
    g.setFont (theme.typography.small);
    g.drawText (detail, 8, 20, juce::jmax (0, width - 16), 14, juce::Justification::centredLeft, true);

    g.setColour (theme.borderStrong.withAlpha (0.15f));
    g.drawHorizontalLine (height - 1, 8.0f, (float) (width - 8));
}

void MidiBrowserPanel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.windowBackground);

    if (infoLabel.isVisible())
    {
        const auto box = infoLabel.getBounds().expanded (6).toFloat();
        g.setColour (theme.controlBackground);
        g.fillRoundedRectangle (box, (float) theme.radiusMd);
        g.setColour (theme.borderStrong.withAlpha (0.2f));
        g.drawRoundedRectangle (box, (float) theme.radiusMd, 0.5f);
    }

    if (folders.isEmpty() && filteredFiles.isEmpty())
    {
        const auto b = fileList.getBounds();
        const auto cy = b.getY() + b.getHeight() / 2;
        g.setColour (theme.textMuted.withAlpha (0.25f));
        g.setFont (juce::Font ("Space Grotesk", 24.0f, juce::Font::plain));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xaa")), b.getX(), cy - 32, b.getWidth(), 36,
                    juce::Justification::centred, false);
        g.setColour (theme.textMuted);
        g.setFont (theme.typography.label);
        g.drawText ("Add a MIDI folder to browse your files", b.getX(), cy, b.getWidth(), 20, juce::Justification::centred, false);
        g.setColour (theme.textMuted.withAlpha (0.6f));
        g.setFont (theme.typography.small);
        g.drawText ("Click \"Add Folder\" above to get started", b.getX(), cy + 22, b.getWidth(), 16,
                    juce::Justification::centred, false);
    }
}

void MidiBrowserPanel::resized()
{
    const auto& theme = getTheme();
    const auto s4 = Theme::scaleMetric (4, theme.uiScale), s6 = Theme::scaleMetric (6, theme.uiScale),
               s8 = Theme::scaleMetric (8, theme.uiScale);
    auto area = getLocalBounds().reduced (s8);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    const auto take = [] (juce::Rectangle<int>& r, int amount) { return r.removeFromTop (juce::jmin (amount, r.getHeight())); };
    auto top = take (area, 28);
    const auto buttonsWidth = 86 + s4 + 86 + s4 + 64;

    if (top.getWidth() >= buttonsWidth + s8 + 120)
    {
        addFolderButton.setBounds (top.removeFromLeft (86));
        top.removeFromLeft (s4);
        removeFolderButton.setBounds (top.removeFromLeft (86));
        top.removeFromLeft (s4);
        rescanButton.setBounds (top.removeFromLeft (64));
        top.removeFromLeft (s8);
        folderSelector.setBounds (top.removeFromLeft (juce::jmin (180, top.getWidth() / 2)));
    }
    else
    {
        // A narrow column (the editor's side tab): the three buttons share the row in
        // their usual proportions and the folder choice gets a row of its own, so it
        // stays readable.
        const auto space = juce::jmax (0, top.getWidth() - 2 * s4);
        const auto addWidth = space * 86 / 236, removeWidth = space * 86 / 236;
        addFolderButton.setBounds (top.removeFromLeft (addWidth));
        top.removeFromLeft (juce::jmin (s4, top.getWidth()));
        removeFolderButton.setBounds (top.removeFromLeft (removeWidth));
        top.removeFromLeft (juce::jmin (s4, top.getWidth()));
        rescanButton.setBounds (top);
        take (area, s4);
        folderSelector.setBounds (take (area, 28));
    }

    take (area, s6);
    searchBox.setBounds (take (area, 30));
    searchBox.setIndents (4, 0);
    take (area, s6);
    filesLabel.setBounds (take (area, 18));
    take (area, s4);

    auto strip = area.removeFromBottom (juce::jmin (64, area.getHeight()));
    auto info = strip.reduced (s6);
    info.setSize (juce::jmax (0, info.getWidth()), juce::jmax (0, info.getHeight()));
    infoLabel.setBounds (info);
    area.removeFromBottom (juce::jmin (s6, area.getHeight()));
    fileList.setBounds (area);
}
} // namespace kavrodaw::ui
