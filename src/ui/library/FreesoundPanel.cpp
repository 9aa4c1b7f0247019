#include "ui/library/FreesoundPanel.h"

#include "app/Logger.h"
#include "library/preview/SamplePreviewPlayer.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/library/SampleBrowser.h"

namespace kavrodaw::ui
{
namespace
{
juce::Font panelFont (float size, bool bold)
{
    return juce::Font ("Space Grotesk", size, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace

FreesoundPanel::FreesoundPanel()
{
    setThemePlaceholder (searchBox, "Search freesound.org...", &Theme::border);
    setThemeColour (searchBox, juce::TextEditor::backgroundColourId, &Theme::controlBackground);
    setThemeColour (searchBox, juce::TextEditor::textColourId, &Theme::textPrimary);
    setThemeColour (searchBox, juce::TextEditor::outlineColourId, &Theme::border);
    searchBox.onReturnKey = [this] { performSearch(); };

    setThemeColour (searchButton, juce::TextButton::buttonColourId, &Theme::accent, 0.2f);
    setThemeColour (searchButton, juce::TextButton::textColourOffId, &Theme::accent);
    searchButton.onClick = [this] { performSearch(); };
    setThemeColour (moreButton, juce::TextButton::buttonColourId, &Theme::controlBackground);
    setThemeColour (moreButton, juce::TextButton::textColourOffId, &Theme::accent);
    moreButton.onClick = [this] { loadNextPage(); };

    statusLabel.setFont (panelFont (11.0f, false));
    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::textSecondary);

    autoToggle.setToggleState (true, juce::dontSendNotification);
    setThemeColour (autoToggle, juce::ToggleButton::textColourId, &Theme::textSecondary);
    setThemeColour (autoToggle, juce::ToggleButton::tickColourId, &Theme::accent);
    autoToggle.onClick = [this] { autoPreview = autoToggle.getToggleState(); };

    resultList.setModel (this);
    resultList.setRowHeight (48);
    setThemeColour (resultList, juce::ListBox::backgroundColourId, &Theme::insetBackground);

    for (auto* c : std::initializer_list<juce::Component*> { &searchBox, &searchButton, &moreButton, &statusLabel, &autoToggle, &resultList })
        addAndMakeVisible (c);

    moreButton.setVisible (false);
}

FreesoundPanel::~FreesoundPanel()
{
    resultList.setModel (nullptr);
}

void FreesoundPanel::performSearch()
{
    if (client == nullptr)
        return;

    const auto query = searchBox.getText().trim();

    if (query.isEmpty())
        return;

    statusLabel.setText ("Searching...", juce::dontSendNotification);
    results.clear();
    resultList.updateContent();

    const auto generation = ++searchGeneration;
    juce::Component::SafePointer<FreesoundPanel> self (this);
    client->textSearch (query, 1, {}, "score",
        [self, generation] (const cloud::FreesoundClient::SearchResult& page)
        {
            juce::MessageManager::callAsync ([self, generation, page]
            {
                if (self == nullptr || generation != self->searchGeneration)
                    return;

                auto& panel = *self;
                panel.results = page.results;
                panel.localPaths.assign (page.results.size(), {});
                panel.resultCount = page.count;
                panel.nextPageUrl = page.next;
                panel.moreButton.setVisible (panel.nextPageUrl.isNotEmpty());
                panel.statusLabel.setText (juce::String (panel.resultCount) + " results found", juce::dontSendNotification);
                panel.resultList.updateContent();
                panel.resultList.repaint();
            });
        },
        [self, generation] (const juce::String& message)
        {
            juce::MessageManager::callAsync ([self, generation, message]
            {
                if (self != nullptr && generation == self->searchGeneration)
                    self->statusLabel.setText ("Error: " + message, juce::dontSendNotification);
            });
        });
}

int FreesoundPanel::nextPageNumber (const juce::String& nextUrl)
{
    const auto at = nextUrl.indexOf ("page=");

    if (at < 0)
        return 2;

    const auto digits = nextUrl.substring (at + 5).initialSectionContainingOnly ("0123456789");
    // More digits than a page number can have read as none.
    const auto number = digits.isEmpty() || digits.length() > 9 ? 0 : digits.getIntValue();
    return number >= 3 ? number : 2;
}

void FreesoundPanel::loadNextPage()
{
    if (client == nullptr || nextPageUrl.isEmpty())
        return;

    const auto page = nextPageNumber (nextPageUrl);
    const auto query = searchBox.getText().trim();

    if (query.isEmpty())
        return;

    statusLabel.setText ("Loading more...", juce::dontSendNotification);
    const auto generation = searchGeneration;
    juce::Component::SafePointer<FreesoundPanel> self (this);
    client->textSearch (query, page, {}, "score",
        [self, generation] (const cloud::FreesoundClient::SearchResult& result)
        {
            juce::MessageManager::callAsync ([self, generation, result]
            {
                if (self == nullptr || generation != self->searchGeneration)
                    return;

                auto& panel = *self;

                for (const auto& sound : result.results)
                {
                    panel.results.push_back (sound);
                    panel.localPaths.push_back ({});
                }

                panel.nextPageUrl = result.next;
                panel.moreButton.setVisible (panel.nextPageUrl.isNotEmpty());
                panel.statusLabel.setText (juce::String (panel.resultCount) + " results found", juce::dontSendNotification);
                panel.resultList.updateContent();
                panel.resultList.repaint();
            });
        },
        [self, generation] (const juce::String& message)
        {
            juce::MessageManager::callAsync ([self, generation, message]
            {
                if (self != nullptr && generation == self->searchGeneration)
                    self->statusLabel.setText ("Error: " + message, juce::dontSendNotification);
            });
        });
}

void FreesoundPanel::previewSound (int row)
{
    if (row < 0 || client == nullptr || row >= (int) results.size())
        return;

    previewingRow = row;
    resultList.repaint();

    const auto soundId = results[(size_t) row].id;
    juce::Component::SafePointer<FreesoundPanel> self (this);
    client->downloadPreview (results[(size_t) row],
        [self, row, soundId] (const juce::File& file)
        {
            juce::MessageManager::callAsync ([self, row, soundId, file]
            {
                if (self == nullptr)
                    return;

                auto& panel = *self;

                // The row may hold another sound by now (a newer search): drop the file then.
                if (row >= (int) panel.results.size() || panel.results[(size_t) row].id != soundId)
                    return;

                if (row < (int) panel.localPaths.size())
                    panel.localPaths[(size_t) row] = file.getFullPathName();

                if (panel.autoPreview && panel.previewPlayer != nullptr && file.existsAsFile())
                    if (panel.previewPlayer->loadSample (file))
                        panel.previewPlayer->play();

                Logger::info ("FreesoundPanel: preview ready: " + file.getFullPathName());
            });
        },
        [] (const juce::String& message) { Logger::warning ("FreesoundPanel: preview error: " + message); });
}

void FreesoundPanel::downloadAndLoad (int row)
{
    if (client == nullptr || row < 0 || row >= (int) results.size())
        return;

    const auto name = results[(size_t) row].name;
    juce::Component::SafePointer<FreesoundPanel> self (this);
    client->downloadPreview (results[(size_t) row],
        [self, name] (const juce::File& file)
        {
            juce::MessageManager::callAsync ([self, name, file]
            {
                if (self != nullptr && self->onSampleDownloaded)
                    self->onSampleDownloaded (file, name);
            });
        },
        [] (const juce::String& message) { Logger::warning ("FreesoundPanel: download error: " + message); });
}

juce::String FreesoundPanel::formatLicense (const juce::String& licence) const
{
    if (licence.contains ("zero"))
        return "CC0";
    if (licence.contains ("by/4"))
        return "CC-BY";
    if (licence.contains ("by/3"))
        return "CC-BY 3.0";
    if (licence.contains ("nc"))
        return "CC-NC";
    if (licence.contains ("sampling"))
        return "Sampling+";
    return "CC";
}

juce::String FreesoundPanel::detailLine (const cloud::FreesoundClient::SoundResult& sound)
{
    juce::StringArray shown;

    for (int i = 0; i < sound.tags.size() && i < (sound.tags.size() < 4 ? sound.tags.size() : 3); ++i)
        shown.add (sound.tags[i]);

    return juce::String (sound.duration, 1) + "s  |  " + shown.joinIntoString (", ") + (sound.tags.size() >= 4 ? "..." : "");
}

int FreesoundPanel::getNumRows()
{
    return (int) results.size();
}

void FreesoundPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) results.size())
        return;

    const auto& theme = getTheme();
    const auto& sound = results[(size_t) row];

    if (selected)
    {
        g.fillAll (theme.hoverBackground);
        g.setColour (theme.accent);
        g.fillRect (0, 0, 2, height);
    }
    else
    {
        g.fillAll (row % 2 == 0 ? theme.windowBackground : theme.insetBackground);
    }

    g.setColour (theme.textPrimary);
    g.setFont (panelFont (12.0f, true));
    g.drawText (sound.name, 8, 2, juce::jmax (0, width - 200), 20, juce::Justification::centredLeft, true);
    g.setColour (theme.textSecondary);
    g.setFont (panelFont (10.0f, false));
    g.drawText (detailLine (sound), 8, 22, juce::jmax (0, width - 200), 18, juce::Justification::centredLeft, true);

    g.setFont (panelFont (9.0f, false));
    g.setColour (theme.success);
    g.drawText (formatLicense (sound.license), width - 190, 2, 80, 20, juce::Justification::centredRight, true);
    g.setColour (theme.warning);
    g.drawText (juce::String (sound.avgRating, 1), width - 100, 2, 40, 20, juce::Justification::centred, true);
    g.setColour (theme.textSecondary);
    g.drawText (juce::String (sound.numDownloads), width - 60, 2, 50, 20, juce::Justification::centredRight, true);

    if (row == previewingRow)
        g.fillAll (theme.accent.withAlpha (0.3f));
}

void FreesoundPanel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    lastClickedRow = row;
    previewSound (row);
}

void FreesoundPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    downloadAndLoad (row);
}

void FreesoundPanel::paint (juce::Graphics& g)
{
    g.fillAll (getTheme().insetBackground);
}

void FreesoundPanel::resized()
{
    auto area = getLocalBounds().reduced (4);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    auto top = area.removeFromTop (juce::jmin (36, area.getHeight()));
    autoToggle.setBounds (top.removeFromRight (juce::jmin (60, top.getWidth())).reduced (2));
    searchButton.setBounds (top.removeFromRight (juce::jmin (80, top.getWidth())).reduced (2));
    searchBox.setBounds (top.reduced (2));
    auto bottom = area.removeFromBottom (juce::jmin (24, area.getHeight()));
    moreButton.setBounds (bottom.removeFromRight (juce::jmin (80, bottom.getWidth())));
    statusLabel.setBounds (bottom);
    area.removeFromTop (juce::jmin (2, area.getHeight()));
    area.removeFromBottom (juce::jmin (2, area.getHeight()));
    resultList.setBounds (area);
}

void FreesoundPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || e.getDistanceFromDragStart() < 8)
        return;

    const auto row = lastClickedRow >= 0 ? lastClickedRow : resultList.getSelectedRow();

    if (row < 0 || row >= (int) results.size() || row >= (int) localPaths.size())
        return;

    const auto path = localPaths[(size_t) row];

    if (path.isEmpty())
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    if (container == nullptr)
        return;

    const auto& name = results[(size_t) row].name;
    container->startDragging (SampleBrowser::makeDragDescription (path, name), this,
                              juce::ScaledImage (SampleBrowser::makeDragImage (name), 1.0), true);
}
} // namespace kavrodaw::ui
