#include "ui/library/SampleBrowser.h"

#include "app/Logger.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
//==============================================================================
int SampleBrowserPackSidebar::getRequiredHeight() const
{
    int height = 42;

    for (const auto& pack : packs)
        height += rowHeight + (pack.expanded ? folderRowHeight * pack.subfolders.size() : 0);

    return height;
}

int SampleBrowserPackSidebar::hitTestRow (int y, int& folderIndex) const
{
    folderIndex = -1;

    if (y >= allRowTop && y < allRowTop + rowHeight)
        return -2;

    int top = firstPackTop;

    for (int i = 0; i < (int) packs.size(); ++i)
    {
        if (y >= top && y < top + rowHeight)
            return i;

        top += rowHeight;

        if (packs[(size_t) i].expanded)
        {
            for (int j = 0; j < packs[(size_t) i].subfolders.size(); ++j)
            {
                if (y >= top && y < top + folderRowHeight)
                {
                    folderIndex = j;
                    return i;
                }
                top += folderRowHeight;
            }
        }
    }

    return -1;
}

void SampleBrowserPackSidebar::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto w = getWidth();
    const auto rowFont = juce::Font ("Space Grotesk", 11.0f, juce::Font::plain);
    const auto folderFont = juce::Font ("Space Grotesk", 10.0f, juce::Font::plain);
    g.fillAll (theme.insetBackground);

    g.setFont (rowFont);

    if (selectedPack == -1)
    {
        g.setColour (theme.accent.withAlpha (0.15f));
        g.fillRoundedRectangle (2.0f, 4.0f, (float) (w - 4), 24.0f, 3.0f);
        g.setColour (theme.accent);
    }
    else
    {
        g.setColour (theme.textPrimary);
    }

    g.drawText ("All Samples", 8, allRowTop, juce::jmax (0, w - 16), rowHeight, juce::Justification::centredLeft, true);
    g.setColour (theme.border);
    g.drawHorizontalLine (30, 4.0f, (float) (w - 4));

    int y = firstPackTop;

    for (int i = 0; i < (int) packs.size(); ++i)
    {
        const auto& pack = packs[(size_t) i];

        if (i == selectedPack && pack.selectedFolder == -1)
        {
            g.setColour (theme.accent.withAlpha (0.15f));
            g.fillRoundedRectangle (2.0f, (float) y, (float) (w - 4), 24.0f, 3.0f);
        }

        g.setFont (rowFont);
        g.setColour (i == selectedPack ? theme.accent : theme.textPrimary);
        g.drawText ((pack.expanded ? "[-] " : "[+] ") + pack.name, 8, y, juce::jmax (0, w - 16), rowHeight,
                    juce::Justification::centredLeft, true);
        y += rowHeight;

        if (! pack.expanded)
            continue;

        g.setFont (folderFont);

        for (int j = 0; j < pack.subfolders.size(); ++j)
        {
            const auto selected = i == selectedPack && j == pack.selectedFolder;

            if (selected)
            {
                g.setColour (theme.accent.withAlpha (0.1f));
                g.fillRoundedRectangle (18.0f, (float) y, (float) (w - 22), 20.0f, 2.0f);
            }

            g.setColour (selected ? theme.accent : theme.textSecondary);
            g.drawText (pack.subfolders[j], 24, y, juce::jmax (0, w - 32), folderRowHeight, juce::Justification::centredLeft, true);
            y += folderRowHeight;
        }
    }
}

void SampleBrowserPackSidebar::resizeToContent()
{
    const auto parentHeight = getParentComponent() != nullptr ? getParentComponent()->getHeight() : 0;
    setBounds (0, 0, getWidth(), juce::jmax (getRequiredHeight(), parentHeight));
    repaint();
}

void SampleBrowserPackSidebar::mouseDown (const juce::MouseEvent& e)
{
    int folder = -1;
    const auto pack = hitTestRow (e.y, folder);
    const auto menuClick = e.mods.isRightButtonDown() || e.mods.isCtrlDown();

    if (pack == -1)
        return;

    if (pack == -2)
    {
        if (menuClick)
        {
            showLibraryMenu (e.getScreenPosition());
            return;
        }

        selectedPack = -1;

        if (onAllSelected)
            onAllSelected();

        repaint();
        return;
    }

    if (menuClick)
    {
        showContextMenu (pack, folder, e.getScreenPosition());
        return;
    }

    auto& node = packs[(size_t) pack];

    if (folder >= 0)
    {
        selectedPack = pack;
        node.selectedFolder = folder;

        if (onPackSelected)
            onPackSelected (node.rootPath, node.subfolders[folder]);

        repaint();
        return;
    }

    if (pack == selectedPack && node.expanded)
    {
        node.expanded = false;
    }
    else
    {
        node.expanded = true;
        selectedPack = pack;
        node.selectedFolder = -1;

        if (onPackSelected)
            onPackSelected (node.rootPath, {});
    }

    resizeToContent();
}

void SampleBrowserPackSidebar::showLibraryMenu (juce::Point<int> screenPosition)
{
    juce::PopupMenu menu;
    menu.addItem (3, "Add Folder...");
    menu.addItem (1, "Rescan Library");
    menu.addSeparator();
    menu.addItem (2, "Clear All Samples");

    auto clear = onClearLibraryRequested;
    auto rescan = onRescanRequested;
    auto addFolder = onAddFolderRequested;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                        [clear, rescan, addFolder] (int result)
                        {
                            if (result == 1 && rescan)
                                rescan();
                            else if (result == 2 && clear)
                                clear();
                            else if (result == 3 && addFolder)
                                addFolder();
                        });
}

void SampleBrowserPackSidebar::showContextMenu (int packIndex, int folderIndex, juce::Point<int> screenPosition)
{
    if (packIndex < 0 || packIndex >= (int) packs.size())
        return;

    const auto& pack = packs[(size_t) packIndex];
    const auto isFolder = folderIndex >= 0 && folderIndex < pack.subfolders.size();
    const auto folder = isFolder ? pack.subfolders[folderIndex] : juce::String();
    const auto label = isFolder ? pack.name + " / " + folder : pack.name;

    juce::PopupMenu menu;
    menu.addSectionHeader (label);
    menu.addSeparator();
    menu.addItem (1, isFolder ? "Remove folder from library" : "Remove pack from library", true, false);

    auto remove = onRemoveRequested;
    const auto root = pack.rootPath;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                        [remove, root, folder, label] (int result)
                        {
                            if (result == 1 && remove)
                                remove (root, folder, label);
                        });
}

//==============================================================================
void SampleBrowser::setupPackSidebar()
{
    packSidebarViewport.setViewedComponent (&packSidebar, false);
    packSidebarViewport.setScrollBarsShown (true, false, false, false);
    packSidebarViewport.setScrollBarThickness (8);
    addChildComponent (packSidebarViewport);

    packSidebar.onPackSelected = [this] (const juce::String& root, const juce::String& folder)
    {
        packFilterRoot = root;
        packFilterFolder = folder;
        applyFilters();
    };
    packSidebar.onAllSelected = [this]
    {
        packFilterRoot.clear();
        packFilterFolder.clear();
        packSidebar.selectedPack = -1;
        packSidebar.repaint();
        applyFilters();
    };
    packSidebar.onRemoveRequested = [this] (const juce::String& root, const juce::String& folder, const juce::String& label)
    {
        removePackOrFolder (root, folder, label);
    };
    packSidebar.onClearLibraryRequested = [this] { confirmClearLibrary(); };
    packSidebar.onRescanRequested = [this]
    {
        if (onRescanLibrary)
            onRescanLibrary();
    };
    packSidebar.onAddFolderRequested = [this]
    {
        if (onAddFolderRequested)
            onAddFolderRequested();
    };

    packsButton.setTooltip ("Sample packs");
    packsButton.setIconColour (themeColour (&Theme::textSecondary));
    packsButton.setActiveColour (themeColour (&Theme::accent));
    packsButton.onClick = [this]
    {
        packSidebarVisible = ! packSidebarVisible;
        packsButton.setToggled (packSidebarVisible);
        packSidebarViewport.setVisible (packSidebarVisible);
        resized();
    };
    addAndMakeVisible (packsButton);
}

void SampleBrowser::layoutPackSidebar (int x, int y, int width, int height)
{
    if (! packSidebarVisible || currentTab != BrowserTab::Library)
    {
        packSidebarViewport.setVisible (false);
        return;
    }

    packSidebarViewport.setBounds (x, y, width, height);
    packSidebarViewport.setVisible (true);
    packSidebar.setBounds (0, 0, juce::jmax (0, width - 8), juce::jmax (height, packSidebar.getRequiredHeight()));
}

void SampleBrowser::refreshPacks()
{
    if (database == nullptr)
        return;

    packSidebar.packs.clear();

    for (const auto& pack : database->getAllPacks())
    {
        SampleBrowserPackSidebar::PackNode node;
        node.name = pack.name;
        node.rootPath = pack.rootPath;
        node.subfolders = database->getSubfoldersForPack (pack.rootPath);
        packSidebar.packs.push_back (std::move (node));
    }

    packSidebar.setBounds (0, 0, packSidebarViewport.getWidth(),
                           juce::jmax (packSidebarViewport.getHeight(), packSidebar.getRequiredHeight()));
    packSidebar.repaint();
}

void SampleBrowser::removePackOrFolder (const juce::String& rootPath, const juce::String& folder, const juce::String& label)
{
    if (database == nullptr || rootPath.isEmpty())
        return;

    auto target = rootPath;

    while (target.endsWithChar ('/') || target.endsWithChar ('\\'))
        target = target.dropLastCharacters (1);

    if (folder.isNotEmpty())
    {
        const auto separator = target.containsChar ('\\') ? '\\' : '/';
        const auto other = separator == '\\' ? '/' : '\\';
        target = target + juce::String::charToString (separator) + folder.replaceCharacter (other, separator);
    }

    const auto isPack = folder.isEmpty();
    const auto message = juce::String (isPack ? "Remove this pack and all of its samples from the library?"
                                              : "Remove all samples under this folder from the library?")
                         + "\n\n" + label + "\n\n"
                         + "This only deletes the database entries -- the audio files on disk are not touched.";

    juce::Component::SafePointer<SampleBrowser> self (this);
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::WarningIcon, isPack ? "Remove pack from library" : "Remove folder from library", message,
        "Remove", "Cancel", nullptr,
        juce::ModalCallbackFunction::create ([self, rootPath, folder, label, target, isPack] (int result)
        {
            // The box may be answered after the browser has gone.
            if (result != 1 || self == nullptr || self->database == nullptr)
                return;

            auto& browser = *self;
            const auto removed = browser.database->removeByDirectory (target);

            if (isPack)
                if (const auto pack = browser.database->getPackByRootPath (rootPath))
                    browser.database->removePackById (pack->id);

            Logger::info ("SampleBrowser: removed " + juce::String (removed) + " sample(s) from library (" + label + ")");

            if (browser.packFilterRoot == rootPath
                && (isPack || browser.packFilterFolder.isEmpty() || browser.packFilterFolder == folder))
            {
                browser.packFilterRoot.clear();
                browser.packFilterFolder.clear();
                browser.packSidebar.selectedPack = -1;
            }

            browser.refreshPacks();
            browser.refreshFromDatabase();
        }));
}

void SampleBrowser::confirmClearLibrary()
{
    if (database == nullptr)
        return;

    juce::Component::SafePointer<SampleBrowser> self (this);
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::WarningIcon, "Clear Sample Library",
        "Remove ALL samples and packs from the library?\n\nThis only deletes the database entries -- audio files on disk are not touched.",
        "Clear All", "Cancel", nullptr,
        juce::ModalCallbackFunction::create ([self] (int result)
        {
            if (result != 1 || self == nullptr || self->database == nullptr)
                return;

            auto& browser = *self;
            const auto removed = browser.database->removeAllSamples();
            Logger::info ("SampleBrowser: cleared library (" + juce::String (removed) + " samples removed)");
            browser.packFilterRoot.clear();
            browser.packFilterFolder.clear();
            browser.packSidebar.selectedPack = -1;
            browser.refreshPacks();
            browser.refreshFromDatabase();
        }));
}
} // namespace kavrodaw::ui
