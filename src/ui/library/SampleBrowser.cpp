#include "ui/library/SampleBrowser.h"

#include "app/Logger.h"
#include "app/OutsideText.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "library/preview/SamplePreviewPlayer.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/library/FreesoundPanel.h"
#include "ui/library/SampleDetailPane.h"
#include "ui/library/SimilarityMapView.h"

namespace kavrodaw::ui
{
namespace
{
constexpr int starColumnWidth = 28;
constexpr int dragThreshold = 8;
constexpr juce::uint32 previewRepeatMs = 300;
} // namespace

//==============================================================================
DragInitiatorListBox::DragInitiatorListBox (SampleBrowser& owner) : juce::ListBox ({}, nullptr), browser (owner)
{
    // The rows are child components of the list's viewport: listen to them too.
    getViewport()->addMouseListener (this, true);
}

void DragInitiatorListBox::mouseDown (const juce::MouseEvent& e)
{
    // Only a press on a row can start a drag: never one on the scroll bar.
    auto* rows = getViewport()->getViewedComponent();
    const auto onRow = rows != nullptr && rows->isParentOf (e.eventComponent);
    const auto local = e.getEventRelativeTo (this).getPosition();
    pendingDragRow = onRow ? getRowContainingPosition (local.x, local.y) : -1;
    gestureDragStarted = false;

    if (getModel() == nullptr || pendingDragRow >= getModel()->getNumRows())
        pendingDragRow = -1;

    if (e.eventComponent == this)
        juce::ListBox::mouseDown (e);
}

void DragInitiatorListBox::mouseDrag (const juce::MouseEvent& e)
{
    if (pendingDragRow >= 0 && e.getDistanceFromDragStart() >= dragThreshold)
    {
        browser.mouseDrag (e.getEventRelativeTo (&browser));
        return;
    }

    if (e.eventComponent == this)
        juce::ListBox::mouseDrag (e);
}

void DragInitiatorListBox::mouseMove (const juce::MouseEvent& e)
{
    browser.mouseMove (e.getEventRelativeTo (&browser));
}

void DragInitiatorListBox::mouseExit (const juce::MouseEvent& e)
{
    if (! getScreenBounds().contains (e.getScreenPosition()))
        browser.mouseExit (e.getEventRelativeTo (&browser));
}

//==============================================================================
juce::Font browserFont (float size, bool bold)
{
    // The row fonts are made once for the whole process; other sizes are cheap enough.
    static const juce::Font plain11 ("Space Grotesk", 11.0f, juce::Font::plain);
    static const juce::Font bold11 ("Space Grotesk", 11.0f, juce::Font::bold);
    static const juce::Font plain10 ("Space Grotesk", 10.0f, juce::Font::plain);

    if (juce::approximatelyEqual (size, 11.0f))
        return bold ? bold11 : plain11;

    if (juce::approximatelyEqual (size, 10.0f) && ! bold)
        return plain10;

    return juce::Font ("Space Grotesk", size, bold ? juce::Font::bold : juce::Font::plain);
}

juce::String formatDuration (double ms)
{
    if (! (ms > 0.0))
        return {};

    if (ms < 60000.0)
        return juce::String (ms / 1000.0, 1) + "s";

    const auto tenths = (juce::int64) (ms / 100.0);
    const auto minutes = tenths / 600;
    const auto seconds = tenths / 10 - minutes * 60;
    return juce::String (minutes) + ":" + juce::String (seconds).paddedLeft ('0', 2) + "." + juce::String (tenths % 10);
}

juce::String noteNameForColumn (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

//==============================================================================
SampleBrowser::SampleBrowser()
    : packsButton (Icons::folder(), true),
      shuffleButton (Icons::shuffle(), false),
      popOutButton (Icons::externalLink(), false),
      closeButton (Icons::windowClose(), false),
      loadButton (Icons::import(), false),
      favoritesButton (Icons::star(), true),
      list (*this)
{
    std::random_device seed;
    shuffleRandom.seed (seed());

    list.setModel (this);
    list.setRowHeight (28);
    setThemeColour (list, juce::ListBox::backgroundColourId, &Theme::windowBackground);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    list.setOutlineThickness (0);
    addAndMakeVisible (list);

    setupSearchField();
    setupAIToggle();
    setupActionButtons();

    // An empty library says how to fill it, over the empty list.
    emptyHint.setText ("No samples in the library yet. Add a folder of samples, or drop one here.", juce::dontSendNotification);
    emptyHint.setJustificationType (juce::Justification::centred);
    setThemeColour (emptyHint, juce::Label::textColourId, &Theme::textSecondary);
    emptyHint.setInterceptsMouseClicks (false, false);
    addChildComponent (emptyHint);
    addFolderButton.setTitle ("Add a folder of samples to the library");
    addFolderButton.onClick = [this]
    {
        if (onAddFolderRequested)
            onAddFolderRequested();
    };
    addChildComponent (addFolderButton);
    setupFilterCombos();
    setupBpmAndKeyFilters();
    setupLufsFilters();
    setupTabs();
    setupBackButton();
    setupTransportControls();
    setupPackSidebar();

    setVisible (false);
}

SampleBrowser::~SampleBrowser()
{
    stopTimer();
    list.setModel (nullptr);
    packSidebarViewport.setViewedComponent (nullptr, false);
}

void SampleBrowser::registerAsProgramChooser()
{
    stock::ui::ProgramChooser::setFactory ([] { return std::make_unique<SampleBrowser>(); });
}

SampleBrowser::Entry SampleBrowser::recordToEntry (const library::SampleRecord& record)
{
    Entry e;
    e.name = record.name;
    e.category = record.source.isNotEmpty() ? record.source
                                            : juce::File::createFileWithoutCheckingPath (record.path.replaceCharacter ('\\', '/'))
                                                  .getParentDirectory()
                                                  .getFileName();

    if (record.tags.has_value())
        e.type = record.tags->upToFirstOccurrenceOf (",", false, false).trim();

    if (record.bpm.has_value() && record.key.has_value())
        e.description = juce::String ((juce::int64) *record.bpm) + " BPM, " + *record.key;
    else if (record.bpm.has_value())
        e.description = juce::String ((juce::int64) *record.bpm) + " BPM";
    else if (record.key.has_value())
        e.description = *record.key;

    e.filePath = record.path;
    e.isFavorite = record.favorite;
    e.databaseId = (int) record.id;
    e.bpm = record.bpm;
    e.key = record.key;
    e.tags = record.tags;
    e.durationMs = (double) record.durationMs;

    if (record.loudnessLufs.has_value())
        e.loudnessLufs = (double) *record.loudnessLufs;
    if (record.crestFactor.has_value())
        e.crestFactor = (double) *record.crestFactor;
    if (record.rmsDb.has_value())
        e.rmsDb = (double) *record.rmsDb;

    e.sampleRate = record.sampleRate;
    e.bitsPerSample = record.bitsPerSample;
    return e;
}

const SampleBrowser::Entry* SampleBrowser::entryForRow (int row) const
{
    if (row < 0 || row >= (int) filteredIndices.size())
        return nullptr;

    const auto index = filteredIndices[(size_t) row];
    return index >= 0 && index < (int) entries.size() ? &entries[(size_t) index] : nullptr;
}

//==============================================================================
void SampleBrowser::startTimerIfIdle (int hz)
{
    if (! isTimerRunning())
    {
        timerHz = hz;
        startTimerHz (hz);
    }
}

void SampleBrowser::show()
{
    setVisible (true);
    toFront (true);
    fadingIn = true;
    fadingOut = false;
    fadeProgress = 0.0f;
    timerHz = 60;
    startTimerHz (60);
    repaint();
}

void SampleBrowser::showImmediate()
{
    fadingIn = fadingOut = false;
    fadeProgress = 1.0f;
    setVisible (true);
    repaint();
}

void SampleBrowser::hide()
{
    fadingIn = false;
    fadingOut = true;
    startTimerIfIdle (60);
}

void SampleBrowser::setDetailPane (SampleDetailPane* pane)
{
    detailPane = pane;
    detailPaneVisible = false;

    if (pane != nullptr)
    {
        addChildComponent (pane);
        juce::Component::SafePointer<SampleBrowser> self (this);
        pane->onClose = [self]
        {
            if (self == nullptr)
                return;

            self->detailPaneVisible = false;
            self->resized();
            self->repaint();
        };
    }
}

void SampleBrowser::setSimilarityMapView (SimilarityMapView* view)
{
    similarityMapView = view;

    if (view != nullptr)
        addChildComponent (view);
}

void SampleBrowser::setFreesoundPanel (FreesoundPanel* panel)
{
    freesoundPanel = panel;

    if (panel != nullptr)
        addChildComponent (panel);
}

void SampleBrowser::toggleFavorite (int row)
{
    if (entryForRow (row) == nullptr)
        return;

    auto& e = entries[(size_t) filteredIndices[(size_t) row]];
    e.isFavorite = ! e.isFavorite;

    if (database != nullptr && e.databaseId >= 0)
        database->updateFavorite (e.databaseId, e.isFavorite);

    if (favoritesOnly && ! e.isFavorite)
        applyFilters();
    else
        list.repaintRow (row);
}

void SampleBrowser::firePreview (int row, bool commit)
{
    const auto* entry = entryForRow (row);

    if (entry == nullptr)
        return;

    if (commit)
    {
        const auto chosen = *entry;

        if (onSampleSelected)
            onSampleSelected (chosen, true);

        hide();
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();

    if (entry->filePath == lastPreviewPath && now - lastPreviewTimeMs < previewRepeatMs)
        return;

    lastPreviewPath = entry->filePath;
    lastPreviewTimeMs = now;

    if (! autoPlay)
    {
        if (previewPlayer != nullptr && previewPlayer->playing.load())
        {
            previewPlayer->stop();
            updateTransportState();
        }
        return;
    }

    if (entry->filePath.isEmpty())
        return;

    if (onSampleSelected)
    {
        const auto chosen = *entry;
        onSampleSelected (chosen, false);
    }
    else if (previewPlayer != nullptr)
    {
        if (previewPlayer->loadSample (juce::File (entry->filePath)))
            previewPlayer->play();
    }

    updateTransportState();
}

void SampleBrowser::navigateRow (int delta)
{
    const auto rows = getNumRows();

    if (rows <= 0)
        return;

    const auto current = list.getSelectedRow();
    const auto next = juce::jlimit (0, rows - 1, current < 0 ? (delta > 0 ? 0 : rows - 1) : current + delta);

    if (next == current)
        return;

    list.selectRow (next);
    firePreview (next, false);
}

void SampleBrowser::doShuffle()
{
    const auto rows = getNumRows();

    if (rows <= 0)
        return;

    std::uniform_int_distribution<int> pick (0, rows - 1);
    const auto row = pick (shuffleRandom);
    list.selectRow (row, false, true);
    list.scrollToEnsureRowIsOnscreen (row);
    firePreview (row, false);
}

//==============================================================================
int SampleBrowser::getNumRows()
{
    return (int) filteredIndices.size();
}

void SampleBrowser::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (const auto* entry = entryForRow (row); entry != nullptr && onContextMenuRequested)
        {
            const auto chosen = *entry;
            onContextMenuRequested (chosen, e.getScreenPosition());
        }
        return;
    }

    if (e.getEventRelativeTo (e.eventComponent).x < starColumnWidth)
        toggleFavorite (row);
    else
        firePreview (row, false);
}

void SampleBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    returnKeyPressed (row);
}

void SampleBrowser::returnKeyPressed (int row)
{
    const auto* entry = entryForRow (row);

    if (entry == nullptr)
        return;

    const auto chosen = *entry;

    if (onSampleSelected)
        onSampleSelected (chosen, true);

    hide();
}

void SampleBrowser::selectedRowsChanged (int lastRow)
{
    if (lastRow < 0)
        return;

    firePreview (lastRow, false);

    if (const auto* entry = entryForRow (lastRow); entry != nullptr && onSelectionChanged)
    {
        const auto chosen = *entry;
        onSelectionChanged (chosen);
    }

    if (detailPane != nullptr && ! detailPaneVisible)
    {
        detailPaneVisible = true;
        resized();
        repaint();
    }
}

//==============================================================================
juce::var SampleBrowser::makeDragDescription (const juce::String& filePath, const juce::String& name)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("sampleFile", filePath);
    object->setProperty ("sampleName", name);
    return juce::var (object);
}

juce::Image SampleBrowser::makeDragImage (const juce::String& name)
{
    const auto& theme = getTheme();
    juce::Image image (juce::Image::ARGB, 140, 24, true);
    juce::Graphics g (image);
    g.setColour (theme.controlBackground.withAlpha (0.85f));
    g.fillRoundedRectangle (image.getBounds().toFloat(), 4.0f);
    g.setColour (theme.accent);
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, 4.0f, 24.0f), 2.0f);
    g.setColour (theme.textPrimary);
    g.setFont (browserFont (10.0f, false));
    g.drawText (name, 8, 0, 128, 24, juce::Justification::centredLeft, true);
    return image;
}

bool SampleBrowser::startExternalFileDrag (const juce::String& filePath)
{
    // Only an existing regular file leaves the application.
    if (! juce::File::isAbsolutePath (filePath) || ! OutsideText::isRegularFile (juce::File (filePath)))
    {
        Logger::warning ("SampleBrowser: not dragging '" + filePath + "': not a regular file");
        return false;
    }

    return juce::DragAndDropContainer::performExternalDragDropOfFiles ({ filePath }, false, nullptr, nullptr);
}

juce::var SampleBrowser::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (rows.isEmpty())
        return {};

    const auto* entry = entryForRow (rows[0]);

    if (entry == nullptr || entry->filePath.isEmpty())
        return {};

    // A press on a row has already claimed this drag for the browser's own drag (with its
    // image, and hiding the overlay): the list's own drag then does not start, neither
    // before the browser's drag begins nor after (the row asks again on every move, and a
    // second drag would drop the sample twice).
    if (list.pendingDragRow >= 0 || list.gestureDragStarted)
        return {};

    if (detached)
    {
        startExternalFileDrag (entry->filePath);
        return {};
    }

    return makeDragDescription (entry->filePath, entry->name);
}

void SampleBrowser::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || e.getDistanceFromDragStart() < dragThreshold)
        return;

    auto row = list.pendingDragRow;

    if (row < 0)
        row = list.getSelectedRow();

    const auto* entry = entryForRow (row);

    if (entry == nullptr || entry->filePath.isEmpty())
        return;

    if (detached)
    {
        list.pendingDragRow = -1;
        list.gestureDragStarted = true;
        startExternalFileDrag (entry->filePath);
        return;
    }

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    if (container == nullptr || container->isDragAndDropActive())
        return;

    const auto description = makeDragDescription (entry->filePath, entry->name);
    const auto image = juce::ScaledImage (makeDragImage (entry->name), 1.0);

    if (! docked)
    {
        hiddenForDrag = true;
        setVisible (false);
        startTimerIfIdle (20);
    }

    list.pendingDragRow = -1;
    list.gestureDragStarted = true;
    // Other windows may take the sample too (a sampler's pads in its plug-in window); the
    // arrangement takes one drop of it whichever way it arrives.
    container->startDragging (description, this, image, true);
}

void SampleBrowser::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    if (! detached && ! docked && ! panelBounds.contains (p))
    {
        if (onCloseRequested)
            onCloseRequested();
        else
            hide();
        return;
    }

    if (headerBounds.contains (p))
        handleHeaderClick (p);
}

void SampleBrowser::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (&list).getPosition();
    auto row = list.getRowContainingPosition (p.x, p.y);

    if (row >= getNumRows())
        row = -1;

    if (row != hoveredRow)
    {
        hoveredRow = row;
        startTimerIfIdle (60);
    }
}

void SampleBrowser::mouseExit (const juce::MouseEvent&)
{
    hoveredRow = -1;
}

//==============================================================================
bool SampleBrowser::updateAnimations()
{
    bool changed = false;

    if (fadingIn)
    {
        fadeProgress += 0.08f;

        if (fadeProgress >= 1.0f)
        {
            fadeProgress = 1.0f;
            fadingIn = false;
        }
        changed = true;
    }
    else if (fadingOut)
    {
        fadeProgress -= 0.08f;

        if (fadeProgress <= 0.0f)
        {
            fadeProgress = 0.0f;
            fadingOut = false;
            setVisible (false);
        }
        changed = true;
    }

    if (aiSearchInProgress)
    {
        searchSpinnerAngle = std::fmod (searchSpinnerAngle + 12.0f, 360.0f);
        changed = true;
    }

    if (rowHoverAmounts.size() != filteredIndices.size())
        rowHoverAmounts.assign (filteredIndices.size(), 0.0f);

    for (size_t i = 0; i < rowHoverAmounts.size(); ++i)
    {
        const auto target = (int) i == hoveredRow ? 1.0f : 0.0f;
        const auto next = rowHoverAmounts[i] + (target - rowHoverAmounts[i]) * 0.15f;

        if (std::abs (next - rowHoverAmounts[i]) > 0.002f)
        {
            rowHoverAmounts[i] = next;
            list.repaintRow ((int) i);
            changed = true;
        }
        else
        {
            rowHoverAmounts[i] = target == 0.0f && rowHoverAmounts[i] < 0.005f ? 0.0f : rowHoverAmounts[i];
        }
    }

    return changed;
}

void SampleBrowser::timerCallback()
{
    bool needsRepaint = false;

    if (hiddenForDrag)
    {
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

        if (container == nullptr || ! container->isDragAndDropActive())
        {
            hiddenForDrag = false;
            setVisible (true);
            toFront (false);
            needsRepaint = true;
        }
    }

    const auto animated = updateAnimations();
    needsRepaint = needsRepaint || animated;

    pollTransportState (needsRepaint);
    checkScrollForPagination();

    if (needsRepaint)
        repaint();

    const auto busy = animated || hiddenForDrag || hasMorePages;
    const auto playing = previewPlayer != nullptr && previewPlayer->playing.load();

    if (! busy && playing)
    {
        if (timerHz != 4)
        {
            timerHz = 4;
            startTimerHz (4);
        }
    }
    else if (! busy)
    {
        stopTimer();
        timerHz = 0;
    }
}
} // namespace kavrodaw::ui
