#include "ui/library/SampleBrowser.h"

#include "library/preview/WaveformThumbnailCache.h"
#include "ui/Theme.h"
#include "ui/library/FreesoundPanel.h"
#include "ui/library/SampleDetailPane.h"
#include "ui/library/SimilarityMapView.h"

namespace kavrodaw::ui
{
namespace
{
struct ColumnSpec
{
    const char* label;
    int id;
};

juce::Path starPath (juce::Point<float> centre, float outer, float inner)
{
    juce::Path p;

    for (int i = 0; i < 10; ++i)
    {
        const auto radius = (i % 2 == 0) ? outer : inner;
        const auto angle = juce::degreesToRadians (-90.0f + 36.0f * (float) i);
        const juce::Point<float> point (centre.x + radius * std::cos (angle), centre.y + radius * std::sin (angle));

        if (i == 0)
            p.startNewSubPath (point);
        else
            p.lineTo (point);
    }

    p.closeSubPath();
    return p;
}
} // namespace

//==============================================================================
juce::String SampleBrowser::describePlacesOnScreen() const
{
    const auto text = [] (juce::Point<int> p) { return juce::String (p.x) + "," + juce::String (p.y); };
    const auto* first = entryForRow (0);
    const auto row = list.localPointToGlobal (list.getRowPosition (0, true).getCentre());
    return "first row \"" + (first != nullptr ? first->name : juce::String()) + "\" at " + text (row)
           + ", pop-out button at " + text (popOutButton.getScreenBounds().getCentre());
}

void SampleBrowser::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (docked || detached)
    {
        panelBounds = getLocalBounds();
    }
    else
    {
        const auto mx = juce::jmin (w / 16, 40), my = juce::jmin (h / 16, 30);
        panelBounds = { mx, my, juce::jmax (0, w - 2 * mx), juce::jmax (0, h - 2 * my) };
    }

    const auto P = panelBounds;
    const auto R = P.getRight();
    const auto hasDatabase = database != nullptr;
    const auto dbRow = hasDatabase ? 32 : 0;
    const auto advRow = hasDatabase && filtersExpanded ? 30 : 0;

    // Top bar.
    closeButton.setBounds (R - 34, P.getY() + 13, 26, 26);
    popOutButton.setBounds (R - 64, P.getY() + 13, 26, 26);
    loadButton.setBounds (R - 94, P.getY() + 13, 26, 26);
    shuffleButton.setBounds (R - 124, P.getY() + 13, 26, 26);
    favoritesButton.setBounds (R - 154, P.getY() + 13, 26, 26);
    packsButton.setBounds (R - 184, P.getY() + 13, 26, 26);

    const auto space = (R - 196) - (P.getX() + 156);
    int tabStart = 0, available = 0;

    if (space > 165)
    {
        titleVisible = true;
        tabStart = P.getX() + 156;
        available = space;
    }
    else if (space > -144)
    {
        titleVisible = false;
        tabStart = P.getX() + 12;
        available = space + 144;
    }
    else
    {
        titleVisible = true;
        available = 0;
    }

    available = juce::jmax (0, available);
    int gap = 2, tw = 0;

    if (available >= 170)
    {
        gap = 4;
        tw = (available - 8 < -2) ? 0 : juce::jmin (80, (available - 8) / 3);
    }
    else
    {
        tw = (available - 4 < -2) ? 0 : juce::jmin (80, (available - 4) / 3);
    }

    tw = juce::jmax (0, tw);
    juce::TextButton* tabs[] = { &libraryTabButton, &mapTabButton, &onlineTabButton };

    for (int i = 0; i < 3; ++i)
    {
        tabs[i]->setBounds (tabStart + i * (tw + gap), P.getY() + 14, tw, 24);
        tabs[i]->setVisible (tw > 0);
    }

    // Search row.
    aiToggleButton.setBounds (P.getX() + 36, P.getY() + 58, 32, 34);
    searchField.setBounds (P.getX() + 70, P.getY() + 58, juce::jmax (0, P.getWidth() - 78), 34);
    searchField.setIndents (4, 0);
    searchField.setBorder ({ 0, 4, 0, 4 });

    // Category row.
    const auto cw3 = juce::jmax (80, (P.getWidth() - 120) / 3);
    categoryLabel.setBounds (P.getX() + 8, P.getY() + 102, 24, 22);
    categoryCombo.setBounds (P.getX() + 34, P.getY() + 102, cw3, 22);
    typeLabel.setBounds (P.getX() + cw3 + 42, P.getY() + 102, 30, 22);
    typeCombo.setBounds (P.getX() + cw3 + 74, P.getY() + 102, cw3, 22);

    // Database filter row.
    if (hasDatabase)
    {
        const auto y = P.getY() + 132;
        bpmLabel.setBounds (P.getX() + 8, y, 64, 22);
        bpmSlider.setBounds (P.getX() + 76, y, juce::jmax (0, P.getWidth() - 304), 22);
        keyLabel.setBounds (R - 220, y, 28, 22);
        keyCombo.setBounds (R - 192, y, 96, 22);
        filtersButton.setBounds (R - 88, y, 72, 22);
        scanningLabel.setBounds (P.getX() + 8, y, juce::jmax (0, P.getWidth() - 16), 22);

        // While scanning only the indicator shows; otherwise it keeps whatever its owner set.
        const auto filtersShown = ! scanningActive;
        keyLabel.setVisible (filtersShown);
        keyCombo.setVisible (filtersShown);
        filtersButton.setVisible (filtersShown);
        bpmLabel.setVisible (filtersShown && P.getWidth() >= 384);
        bpmSlider.setVisible (filtersShown && P.getWidth() >= 384);

        if (scanningActive)
            scanningLabel.setVisible (true);
    }
    else
    {
        for (auto* c : std::initializer_list<juce::Component*> { &bpmLabel, &bpmSlider, &keyLabel, &keyCombo, &filtersButton, &scanningLabel })
            c->setVisible (false);
    }

    // Advanced row.
    const auto advancedShown = hasDatabase && filtersExpanded;

    if (advancedShown)
    {
        const auto y = P.getY() + 164;
        const auto w5 = juce::jmax (80, (P.getWidth() - 260) / 2);
        lufsLabel.setBounds (P.getX() + 8, y, 34, 22);
        lufsSlider.setBounds (P.getX() + 44, y, w5, 22);
        loopToggle.setBounds (P.getX() + w5 + 48, y, 56, 22);
        oneShotToggle.setBounds (P.getX() + w5 + 108, y, 76, 22);
    }

    for (auto* c : std::initializer_list<juce::Component*> { &lufsLabel, &lufsSlider, &loopToggle, &oneShotToggle })
        c->setVisible (advancedShown);

    // Back button of a result list.
    int backRow = 0;

    if (listMode != 0)
    {
        backButton.setBounds (P.getX() + 8, P.getY() + 128 + dbRow + advRow + 4, 130, 20);
        backButton.setVisible (true);
        backRow = 22;
    }
    else
    {
        backButton.setVisible (false);
    }

    // Content.
    const auto sidebarW = packSidebarVisible && currentTab == BrowserTab::Library ? 160 : 0;
    const auto contentX = P.getX() + sidebarW;
    const auto cw = P.getWidth() - sidebarW;
    const auto headerY = P.getY() + 128 + dbRow + advRow + backRow;
    headerBounds = { contentX, headerY, cw, 26 };

    showWaveColumn = cw >= 400;
    showTagsColumn = showLufsColumn = cw >= 500;
    showNoteColumn = showCrestColumn = showRmsColumn = cw >= 600;
    const auto fixedPart = cw >= 600 ? 508 : (cw >= 500 ? 380 : (cw >= 400 ? 232 : 172));
    nameColumnWidth = juce::jmax (100, cw - fixedPart);

    for (auto& r : columnHeaderBounds)
        r = {};

    auto x = contentX + 28;
    const auto place = [&] (int id, int width, bool shown)
    {
        if (shown)
        {
            columnHeaderBounds[(size_t) (id - 1)] = { x, headerY, width, 26 };
            x += width;
        }
    };

    place (sortName, nameColumnWidth, true);

    if (showWaveColumn)
        x += 60;

    place (sortTags, 100, showTagsColumn);
    place (sortLength, 52, true);
    place (sortBpm, 48, true);
    place (sortKey, 44, true);
    place (sortNote, 40, showNoteColumn);
    place (sortCrest, 44, showCrestColumn);
    place (sortRms, 44, showRmsColumn);
    place (sortLufs, 48, showLufsColumn);

    const auto top = headerY + 26;
    const auto bottomSpace = P.getBottom() - top;
    const auto transportRow = transportRowHeight();
    const auto height = bottomSpace > transportRow ? bottomSpace - transportRow : 0;

    layoutPackSidebar (P.getX(), top, 160, height);

    const auto d = detailPane != nullptr && detailPaneVisible ? 180 : 0;
    const auto libraryTab = currentTab == BrowserTab::Library;

    list.setBounds (contentX, top, cw, juce::jmax (0, height - d));
    list.setVisible (libraryTab);

    const bool libraryEmpty = libraryTab && database != nullptr && entries.empty() && searchText.isEmpty()
                              && packFilterRoot.isEmpty() && listMode == 0;
    const auto listArea = list.getBounds();
    emptyHint.setBounds (listArea.withSizeKeepingCentre (juce::jmax (0, listArea.getWidth() - 24), 40).translated (0, -24));
    addFolderButton.setBounds (listArea.getCentreX() - 70, listArea.getCentreY() + 4, 140, 30);
    emptyHint.setVisible (libraryEmpty && listArea.getHeight() >= 90);
    addFolderButton.setVisible (emptyHint.isVisible());
    if (emptyHint.isVisible())
    {
        emptyHint.toFront (false);
        addFolderButton.toFront (false);
    }

    if (detailPane != nullptr)
    {
        detailPane->setBounds (contentX, top + height - d, cw, d);
        detailPane->setVisible (libraryTab && d > 0);
    }

    if (similarityMapView != nullptr)
    {
        similarityMapView->setBounds (P.getX(), top, P.getWidth(), height);
        similarityMapView->setVisible (currentTab == BrowserTab::Map);
    }

    if (freesoundPanel != nullptr)
    {
        freesoundPanel->setBounds (P.getX(), top, P.getWidth(), height);
        freesoundPanel->setVisible (currentTab == BrowserTab::Online);
    }

    layoutTransport();

    layoutDone = true;
    titleBox = { P.getX() + 20, P.getY(), 120, 52 };
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (browserFont (13.0f, true), "SAMPLES", (float) titleBox.getX(), (float) titleBox.getY(),
                          (float) titleBox.getWidth(), (float) titleBox.getHeight(), juce::Justification::centredLeft, 1);
    titlePath.clear();
    glyphs.createPath (titlePath);
}

int SampleBrowser::transportRowHeight() const
{
    return Theme::scaleMetric (36, getTheme().uiScale);
}

void SampleBrowser::layoutTransport()
{
    // Sized by the UI scale, each button and toggle wide enough for the longest text it
    // shows in the font it is drawn with, so that no text is cut at a large scale.
    const auto& theme = getTheme();
    const auto m = [s = theme.uiScale] (int base) { return Theme::scaleMetric (base, s); };
    const auto P = panelBounds;
    const auto buttonHeight = m (28), rowHeight = m (24), gap = m (4);
    auto buttonFont = theme.typography.body;
    buttonFont.setHeight (juce::jmin (buttonFont.getHeight(), 0.6f * (float) buttonHeight));
    const auto textWidth = [] (const juce::Font& font, const char* text) { return juce::roundToInt (std::ceil (font.getStringWidthFloat (text))); };
    const auto right = P.getRight() - m (8);
    // A panel too narrow for the usual widths gives the buttons only what their texts need.
    const auto narrow = P.getX() + m (8) + m (40 + 48 + 40 + 40) + 3 * m (2) > right;
    const auto buttonWidth = [&] (std::initializer_list<const char*> texts, int usual)
    {
        int widest = 0;
        for (const auto* text : texts)
            widest = juce::jmax (widest, textWidth (buttonFont, text));
        const auto needed = widest + 12 + 2; // the text's inset on both sides and a pixel each
        return narrow ? needed : juce::jmax (m (usual), needed);
    };
    const auto toggleWidth = [&] (const char* text)
    {
        return juce::roundToInt (16.0f * theme.uiScale) + theme.spaceMd + 2 * theme.spaceSm + textWidth (theme.typography.body, text) + 2;
    };

    const auto y = P.getBottom() - m (32);
    auto x = P.getX() + m (8);
    const std::pair<juce::TextButton*, int> buttons[] = { { &previousButton, buttonWidth ({ "|<" }, 40) },
                                                          { &playButton, buttonWidth ({ "Play", "Pause" }, 48) },
                                                          { &stopButton, buttonWidth ({ "Stop" }, 40) },
                                                          { &nextButton, buttonWidth ({ ">|" }, 40) } };
    for (const auto& [button, width] : buttons)
    {
        button->setBounds (x, y, width, buttonHeight);
        x += width + m (2);
    }

    // Then, while there is room: gain, "Auto", "Lock" and pitch; the gain slider narrows first.
    const auto sy = P.getBottom() - m (30);
    x += m (6);
    const auto autoWidth = toggleWidth ("Auto"), lockWidth = toggleWidth ("Lock");
    const auto sliderLeast = m (60), sliderMost = m (100);

    const auto gainWidth = juce::jlimit (sliderLeast, sliderMost, right - x - (autoWidth + lockWidth + sliderMost + 3 * gap));
    const auto gainShown = x + gainWidth <= right;
    gainSlider.setVisible (gainShown);
    if (gainShown)
    {
        gainSlider.setBounds (x, sy, gainWidth, rowHeight);
        x += gainWidth + gap;
    }

    const auto autoShown = x + autoWidth <= right;
    autoPlayToggle.setVisible (autoShown);
    if (autoShown)
    {
        autoPlayToggle.setBounds (x, sy, autoWidth, rowHeight);
        x += autoWidth + gap;
    }

    const auto lockShown = x + lockWidth <= right;
    lockToggle.setVisible (lockShown);
    if (lockShown)
    {
        lockToggle.setBounds (x, sy, lockWidth, rowHeight);
        x += lockWidth + gap;
    }

    const auto pitchShown = right - x >= sliderLeast;
    pitchSlider.setVisible (pitchShown);
    if (pitchShown)
    {
        if (pitchSlider.getTextBoxWidth() != m (32))
            pitchSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, m (32), m (18));
        pitchSlider.setBounds (x, sy, juce::jmin (sliderMost, right - x), rowHeight);
    }
}

//==============================================================================
void SampleBrowser::paint (juce::Graphics& g)
{
    if (! isVisible() || fadeProgress <= 0.001f)
        return;

    const auto& theme = getTheme();
    const auto P = panelBounds;
    const auto Pf = P.toFloat();
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (fadeProgress);

    if (! docked && ! detached)
    {
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.fillAll();

        for (int i = 0; i < 8; ++i)
        {
            g.setColour (juce::Colours::black.withAlpha (0.32f - 0.04f * (float) i));
            g.fillRoundedRectangle (Pf.expanded (8.0f + 1.5f * (float) i), 14.0f);
        }
    }

    g.setColour (theme.windowBackground);
    g.fillRoundedRectangle (Pf, 10.0f);

    const auto inner = Pf.reduced (0.5f);
    const float glowAlphas[] = { 0.06f, 0.045f, 0.03f, 0.015f };

    for (int i = 0; i < 4; ++i)
    {
        g.setColour (theme.accent.withAlpha (glowAlphas[i]));
        g.drawRoundedRectangle (inner.expanded ((float) (4 - i)), 12.0f - 0.5f * (float) i, 1.0f);
    }

    g.setColour (theme.accent.withAlpha (0.8f));
    g.drawRoundedRectangle (inner, 10.0f, 1.0f);

    // Top bar.
    juce::Path topBar;
    topBar.addRoundedRectangle (Pf.getX(), Pf.getY(), Pf.getWidth(), 52.0f, 10.0f, 10.0f, true, true, false, false);
    g.setColour (theme.insetBackground);
    g.fillPath (topBar);
    g.setColour (theme.border);
    g.fillRect (P.getX() + 8, P.getY() + 52, juce::jmax (0, P.getWidth() - 16), 1);

    if (titleVisible && layoutDone && ! titlePath.isEmpty())
    {
        g.setGradientFill (juce::ColourGradient (theme.accent, titleBox.toFloat().getTopLeft(), theme.error,
                                                 titleBox.toFloat().getTopLeft().translated (160.0f, 0.0f), false));
        g.fillPath (titlePath);
    }

    if (isLoading)
    {
        g.setColour (theme.textSecondary);
        g.setFont (browserFont (14.0f, false));
        g.drawText ("Loading samples...", list.getBounds(), juce::Justification::centred, true);
        return;
    }

    paintSearchArea (g);
    paintColumnHeaders (g);
    paintDropOverlay (g);
}

void SampleBrowser::paintSearchArea (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto P = panelBounds;
    g.setColour (theme.insetBackground.withAlpha (0.6f));
    g.fillRect (P.getX(), P.getY() + 52, P.getWidth(), 46);

    const juce::Point<float> centre ((float) P.getX() + 18.0f, (float) P.getY() + 75.0f);

    if (aiSearchInProgress)
    {
        juce::Path arc;
        const auto start = juce::degreesToRadians (searchSpinnerAngle);
        arc.addCentredArc (centre.x, centre.y, 6.0f, 6.0f, 0.0f, start, start + juce::degreesToRadians (252.0f), true);
        g.setColour (theme.accent);
        g.strokePath (arc, juce::PathStrokeType (2.0f));
        g.setColour (theme.accent.withAlpha (0.8f));
        g.setFont (browserFont (10.0f, false));
        g.drawText ("Searching...", P.getX() + 28, P.getY() + 52, 200, 46, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (theme.textMuted);
        g.drawEllipse (centre.x - 6.0f, centre.y - 6.0f, 12.0f, 12.0f, 1.5f);
        g.drawLine (centre.x + 4.2f, centre.y + 4.2f, centre.x + 9.6f, centre.y + 9.6f, 1.5f);
    }

    if (statusText.isNotEmpty() && ! aiSearchInProgress)
    {
        g.setColour (theme.accent.withAlpha (0.7f));
        g.setFont (browserFont (10.0f, false));
        g.drawText (statusText, P.getRight() - 320, P.getY() + 52, 310, 46, juce::Justification::centredRight, true);
    }
}

void SampleBrowser::paintColumnHeaders (juce::Graphics& g)
{
    if (headerBounds.getWidth() <= 0 || headerBounds.getHeight() <= 0 || currentTab != BrowserTab::Library)
        return;

    const auto& theme = getTheme();
    const auto hb = headerBounds;
    g.setColour (theme.controlBackground);
    g.fillRect (hb);
    g.setColour (theme.border);
    g.fillRect (hb.getX(), hb.getBottom() - 1, hb.getWidth(), 1);
    g.setGradientFill (juce::ColourGradient (theme.accent.withAlpha (0.5f), (float) hb.getX(), 0.0f,
                                             theme.error.withAlpha (0.3f), (float) hb.getRight(), 0.0f, false));
    g.fillRect (hb.getX(), hb.getY(), hb.getWidth(), 1);

    const auto star = starPath ({ (float) hb.getX() + 14.0f, (float) hb.getY() + (float) hb.getHeight() / 2.0f }, 5.0f, 2.2f);
    g.setColour (theme.warning);

    if (favoritesOnly)
        g.fillPath (star);
    else
        g.strokePath (star, juce::PathStrokeType (1.0f));

    static const char* const labels[] = { "NAME", "", "", "TAGS", "LEN", "BPM", "KEY", "NOTE", "CRST", "RMS", "LUFS" };
    g.setFont (browserFont (9.0f, true));

    const auto drawLabel = [&] (juce::Rectangle<int> r, juce::String text, bool sorted)
    {
        g.setColour (sorted ? theme.accent : theme.textSecondary);
        g.drawText (text, r.getX() + 3, r.getY(), juce::jmax (0, r.getWidth() - 6), r.getHeight(), juce::Justification::centredLeft, true);
        g.setColour (theme.border);
        g.fillRect (r.getRight() - 1, r.getY() + 4, 1, juce::jmax (0, r.getHeight() - 8));
    };

    for (int id = 1; id <= 11; ++id)
    {
        const auto r = columnHeaderBounds[(size_t) (id - 1)];

        if (r.isEmpty())
            continue;

        const auto sorted = sortColumn == id;
        drawLabel (r, juce::String (labels[id - 1]) + (sorted ? (sortAscending ? " ^" : " v") : ""), sorted);
    }

    if (showWaveColumn)
        drawLabel ({ hb.getX() + 28 + nameColumnWidth, hb.getY(), 60, 26 }, "WAVE", false);
}

void SampleBrowser::paintDropOverlay (juce::Graphics& g)
{
    if (! fileDragOver)
        return;

    const auto& theme = getTheme();
    const auto P = panelBounds.toFloat();
    g.setColour (theme.accent.withAlpha (0.15f));
    g.fillRoundedRectangle (P, 10.0f);

    const auto Q = panelBounds.reduced (4).toFloat();

    for (int k = 8; k >= 1; --k)
    {
        g.setColour (theme.accent.withAlpha (0.0075f * (float) k));
        g.drawRoundedRectangle (Q.expanded ((float) k), 10.0f + (float) k / 2.0f, 1.0f);
    }

    g.setColour (theme.accent.withAlpha (0.8f));
    g.drawRoundedRectangle (Q, 10.0f, 1.0f);
    g.setColour (theme.accent);
    g.setFont (browserFont (16.0f, true));
    g.drawText ("Drop samples to import", panelBounds, juce::Justification::centred, true);
}

void SampleBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto* entry = entryForRow (row);

    if (entry == nullptr)
        return;

    const auto& theme = getTheme();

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

    if ((size_t) row < rowHoverAmounts.size() && rowHoverAmounts[(size_t) row] > 0.005f)
        g.fillAll (theme.accent.withAlpha (rowHoverAmounts[(size_t) row] * 0.07f));

    const auto star = starPath ({ 14.0f, (float) height / 2.0f }, 6.0f, 2.7f);

    if (entry->isFavorite)
    {
        g.setColour (theme.warning);
        g.fillPath (star);
        g.setColour (theme.warning.withAlpha (0.6f));
        g.strokePath (star, juce::PathStrokeType (0.8f));
    }
    else
    {
        g.setColour (theme.textMuted);
        g.strokePath (star, juce::PathStrokeType (1.0f));
    }

    int x = 28;
    g.setFont (browserFont (11.0f, selected));
    g.setColour (selected ? theme.textPrimary : theme.textSecondary);
    g.drawText (entry->name, x + 4, 0, juce::jmax (0, nameColumnWidth - 8), height, juce::Justification::centredLeft, true);
    x += nameColumnWidth;

    if (showWaveColumn)
    {
        if (thumbnailCache != nullptr && entry->filePath.isNotEmpty())
        {
            const juce::Rectangle<int> box (x + 2, 3, 56, juce::jmax (0, height - 6));

            if (! thumbnailCache->drawThumbnail (g, entry->filePath, box, selected ? theme.accent : theme.accent.withAlpha (0.5f)))
            {
                g.setColour (theme.controlBackground);
                g.fillRoundedRectangle (box.toFloat(), 2.0f);
            }
        }
        x += 60;
    }

    g.setFont (browserFont (10.0f, false));
    const auto cell = [&] (const juce::String& text, int offset, int boxWidth, juce::Justification just, juce::Colour colour)
    {
        if (text.isNotEmpty())
        {
            g.setColour (colour);
            g.drawText (text, x + offset, 0, boxWidth, height, just, true);
        }
    };

    if (showTagsColumn)
    {
        cell (entry->tags.value_or (juce::String()), 4, 92, juce::Justification::centredLeft, theme.textMuted);
        x += 100;
    }

    cell (formatDuration (entry->durationMs), 2, 48, juce::Justification::centred, theme.textMuted);
    x += 52;
    cell (entry->bpm.has_value() && *entry->bpm > 0.0 ? juce::String ((juce::int64) *entry->bpm) : juce::String(), 2, 44,
          juce::Justification::centred, theme.error);
    x += 48;
    cell (entry->key.value_or (juce::String()), 2, 40, juce::Justification::centred, theme.accent);
    x += 44;

    if (showNoteColumn)
    {
        cell (entry->rootNote.has_value() && *entry->rootNote >= 0 && *entry->rootNote <= 127 ? noteNameForColumn (*entry->rootNote)
                                                                                               : juce::String(),
              2, 36, juce::Justification::centred, theme.textMuted);
        x += 40;
    }

    if (showCrestColumn)
    {
        cell (entry->crestFactor.has_value() ? juce::String (*entry->crestFactor, 1) : juce::String(), 2, 40,
              juce::Justification::centred, theme.textMuted);
        x += 44;
    }

    if (showRmsColumn)
    {
        cell (entry->rmsDb.has_value() ? juce::String (*entry->rmsDb, 1) : juce::String(), 2, 40, juce::Justification::centred,
              theme.textMuted);
        x += 44;
    }

    if (showLufsColumn)
    {
        cell (entry->loudnessLufs.has_value() ? juce::String (*entry->loudnessLufs, 1) : juce::String(), 2, 44,
              juce::Justification::centred, theme.success);
        x += 48;
    }

    g.setColour (theme.border.withAlpha (0.4f));
    g.fillRect (28, height - 1, juce::jmax (0, width - 28), 1);
}

void SampleBrowser::handleHeaderClick (juce::Point<int> position)
{
    for (int id = 1; id <= 11; ++id)
    {
        if (columnHeaderBounds[(size_t) (id - 1)].contains (position))
        {
            if (sortColumn == id)
                sortAscending = ! sortAscending;
            else
            {
                sortColumn = id;
                sortAscending = true;
            }

            applyFilters();
            repaint();
            return;
        }
    }
}
} // namespace kavrodaw::ui
