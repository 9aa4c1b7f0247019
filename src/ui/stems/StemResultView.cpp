#include "ui/stems/StemResultView.h"

#include "ui/Theme.h"

namespace kavrodaw::ui
{
juce::String stemTypeLabel (stems::StemType type)
{
    const auto word = stems::stemTypeWord (type);
    return word.substring (0, 1).toUpperCase() + word.substring (1);
}

juce::Colour stemTypeColour (stems::StemType type)
{
    const auto& theme = getTheme();
    switch (static_cast<int> (type))
    {
        case 0: return theme.stemVocals;
        case 1: return theme.stemDrums;
        case 2: return theme.stemBass;
        case 3: return theme.stemOther;
        case 4: return theme.stemGuitar;
        case 5: return theme.stemPiano;
        default: return theme.accent;
    }
}

//==============================================================================
StemTrackRow::StemTrackRow (stems::StemType type, juce::AudioThumbnailCache& cache)
    : stemType (type), waveform (cache)
{
    selectToggle.setToggleState (true, juce::dontSendNotification);
    selectToggle.onClick = [this]
    {
        selected = selectToggle.getToggleState();
        repaint();
    };
    addAndMakeVisible (selectToggle);

    waveform.setStemColor (getStemColor());
    waveform.onSeek = [this] (double position)
    {
        if (onSeek)
            onSeek (position);
    };
    addAndMakeVisible (waveform);

    soloButton.setClickingTogglesState (true);
    soloButton.onClick = [this]
    {
        soloed = soloButton.getToggleState();
        if (onSoloChanged)
            onSoloChanged (stemType, soloed);
        repaint();
    };
    addAndMakeVisible (soloButton);

    muteButton.setClickingTogglesState (true);
    muteButton.onClick = [this]
    {
        muted = muteButton.getToggleState();
        if (onMuteChanged)
            onMuteChanged (stemType, muted);
        repaint();
    };
    addAndMakeVisible (muteButton);

    volumeSlider.setRange (0.0, 1.0, 0.01);
    volumeSlider.setValue (1.0, juce::dontSendNotification);
    volumeSlider.setTooltip ("Stem volume");
    volumeSlider.onValueChange = [this]
    {
        volume = (float) volumeSlider.getValue();
        if (onVolumeChanged)
            onVolumeChanged (stemType, volume);
    };
    addAndMakeVisible (volumeSlider);

    // Whole-row hover: the children report their mouse moves to the row too.
    for (auto* child : getChildren())
        child->addMouseListener (this, false);
}

void StemTrackRow::setStemFile (const juce::File& file)
{
    stemFile = file;
    waveform.setStemSource (file);
}

void StemTrackRow::setPlaceholder (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    waveform.setPlaceholderSource (buffer, sampleRate);
}

void StemTrackRow::clearStem()
{
    stemFile = juce::File();
    waveform.clearSource();
}

juce::Colour StemTrackRow::getStemColor() const { return stemTypeColour (stemType); }

juce::var StemTrackRow::makeDragDescription() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("stemFile", stemFile.getFullPathName());
    object->setProperty ("stemType", static_cast<int> (stemType));
    return juce::var (object);
}

void StemTrackRow::mouseDrag (const juce::MouseEvent& e)
{
    // The children forward their drags too; only the row's own surface starts one.
    if (e.eventComponent != this)
        return;
    if (stemFile == juce::File() || ! stemFile.existsAsFile())
        return;
    if (e.getDistanceFromDragStart() < 6)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr || container->isDragAndDropActive())
        return;
    const auto description = makeDragDescription();
    if (onDragStart)
        onDragStart (description);
    if (e.source.isDragging()) // a drag needs the mouse held down
        container->startDragging (description, this, juce::ScaledImage(), true);
}

void StemTrackRow::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto bounds = getLocalBounds().toFloat();
    const auto colour = getStemColor();
    const bool hovered = isMouseOverOrDragging (true);
    g.setColour (hovered ? theme.controlBackground.interpolatedWith (colour, 0.04f) : theme.controlBackground);
    g.fillRoundedRectangle (bounds, (float) theme.radiusSm);

    g.setColour (colour.withAlpha (selected ? 0.9f : 0.35f));
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 3.0f, 3.0f, juce::jmax (0.0f, bounds.getHeight() - 6.0f)), 1.5f);

    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.small.boldened());
    g.drawText (getLabelText(), juce::Rectangle<int> (32, 0, 64, getHeight()), juce::Justification::centredLeft, true);

    g.setColour (theme.textMuted.withAlpha (0.4f));
    const float cx = (float) getWidth() - 9.0f, cy = (float) getHeight() * 0.5f;
    for (float dy : { -5.0f, 0.0f, 5.0f })
        g.fillRect (juce::Rectangle<float> (3.0f, 3.0f).withCentre ({ cx, cy + dy }));
}

void StemTrackRow::paintOverChildren (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const float side = (float) (juce::jmin (getHeight(), 32) - 4);
    g.setFont (juce::Font ("Space Grotesk", juce::jmax (1.0f, side * 0.5f), juce::Font::bold));

    auto drawBadge = [&] (juce::Component& button, const juce::String& text, bool on, juce::Colour onColour)
    {
        const auto r = button.getBounds().toFloat();
        if (r.isEmpty())
            return;
        g.setColour (on ? onColour : theme.textMuted.withAlpha (0.3f));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (on ? theme.insetBackground : theme.textSecondary);
        g.drawText (text, r, juce::Justification::centred, false);
    };
    drawBadge (soloButton, "S", soloed, theme.warning);
    drawBadge (muteButton, "M", muted, theme.error);
}

void StemTrackRow::resized()
{
    auto area = getLocalBounds();
    auto take = [&area] (int width) { return area.removeFromLeft (juce::jmin (width, area.getWidth())); };
    auto takeRight = [&area] (int width) { return area.removeFromRight (juce::jmin (width, area.getWidth())); };
    const int h = getHeight();

    const auto selection = take (26);
    const int tickInset = juce::jmax (0, (h - 20) / 2);
    selectToggle.setBounds (selection.reduced (juce::jmin (3, selection.getWidth() / 2), juce::jmin (tickInset, selection.getHeight() / 2)));
    take (72); // the painted label
    takeRight (18); // the painted drag handle

    auto controls = takeRight (140);
    const int side = juce::jmax (0, juce::jmin (h, 32) - 4);
    auto square = [&controls, side, h] (int width)
    {
        auto cell = controls.removeFromLeft (juce::jmin (width, controls.getWidth()));
        return juce::Rectangle<int> (cell.getX(), (h - side) / 2, cell.getWidth(), side);
    };
    soloButton.setBounds (square (side));
    controls.removeFromLeft (juce::jmin (2, controls.getWidth()));
    muteButton.setBounds (square (side));
    controls.removeFromLeft (juce::jmin (4, controls.getWidth()));
    volumeSlider.setBounds (controls.getX(), selectToggle.getY(), controls.getWidth(), selectToggle.getHeight());

    waveform.setBounds (area.reduced (juce::jmin (4, area.getWidth() / 2), juce::jmin (3, area.getHeight() / 2)));
}

//==============================================================================
StemResultView::StemResultView (juce::AudioThumbnailCache& cache)
    : thumbnailCache (cache)
{
    abButton.setClickingTogglesState (true);
    abButton.setToggleState (true, juce::dontSendNotification);
    abButton.onClick = [this]
    {
        abState = abButton.getToggleState();
        if (onABToggled)
            onABToggled (abState);
    };
    addAndMakeVisible (abButton);
    lanesView.setViewedComponent (&lanes, false);
    lanesView.setScrollBarsShown (true, false);
    addAndMakeVisible (lanesView);
}

StemTrackRow& StemResultView::addRow (stems::StemType type)
{
    auto row = std::make_unique<StemTrackRow> (type, thumbnailCache);
    row->onSoloChanged = [this] (stems::StemType t, bool on)
    {
        if (onSoloChanged)
            onSoloChanged (t, on);
    };
    row->onMuteChanged = [this] (stems::StemType t, bool on)
    {
        if (onMuteChanged)
            onMuteChanged (t, on);
    };
    row->onSeek = [this] (double position)
    {
        if (onSeek)
            onSeek (position);
    };
    row->onVolumeChanged = [this] (stems::StemType t, float gain)
    {
        if (onVolumeChanged)
            onVolumeChanged (t, gain);
    };
    lanes.addAndMakeVisible (*row);
    rows.push_back (std::move (row));
    resized();
    return *rows.back();
}

void StemResultView::removeRows()
{
    for (auto& row : rows)
        lanes.removeChildComponent (row.get());
    rows.clear();
}

void StemResultView::setStemResults (const std::vector<stems::StemFile>& stems)
{
    removeRows();
    for (const auto& stem : stems)
        addRow (stem.type).setStemFile (stem.file);
    resized();
    repaint();
}

void StemResultView::setPlaceholder (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    removeRows();
    for (auto type : { stems::StemType::Drums, stems::StemType::Bass, stems::StemType::Other, stems::StemType::Vocals })
        addRow (type).setPlaceholder (buffer, sampleRate);
    resized();
    repaint();
}

void StemResultView::showEmptyLanes()
{
    removeRows();
    for (auto type : { stems::StemType::Drums, stems::StemType::Bass, stems::StemType::Other, stems::StemType::Vocals })
        addRow (type).clearStem();
    resized();
    repaint();
}

void StemResultView::clearResults()
{
    removeRows();
    repaint();
}

void StemResultView::setPlayheadPosition (float fraction)
{
    for (auto& row : rows)
        row->getWaveform().setPlayheadPosition (fraction);
}

std::vector<stems::StemFile> StemResultView::getSelectedStems() const
{
    std::vector<stems::StemFile> selected;
    for (const auto& row : rows)
        if (row->isSelected() && row->getStemFile().existsAsFile())
            selected.push_back ({ row->getStemType(), row->getStemFile() });
    return selected;
}

void StemResultView::resized()
{
    const float scale = getTheme().uiScale;
    auto area = getLocalBounds();
    auto header = area.removeFromTop (juce::jmin (juce::roundToInt (28.0f * scale), area.getHeight()));
    auto abCell = header.removeFromRight (juce::jmin (juce::roundToInt (50.0f * scale), header.getWidth()));
    abButton.setBounds (abCell.reduced (juce::jmin (2, abCell.getWidth() / 2), juce::jmin (2, abCell.getHeight() / 2)));
    area.removeFromTop (juce::jmin (2, area.getHeight()));
    lanesView.setBounds (area);

    // Every lane shares the height; below their smallest height they scroll instead of
    // being cut off the bottom.
    const int n = juce::jmax (1, (int) rows.size());
    const int gap = 3;
    const int smallest = juce::roundToInt (48.0f * scale);
    const int fitted = (area.getHeight() - gap * (n - 1)) / n;
    const int rowHeight = juce::jmax (smallest, fitted);
    const int contentHeight = n * rowHeight + gap * (n - 1);
    const bool scrolls = contentHeight > area.getHeight();
    const int width = juce::jmax (0, area.getWidth() - (scrolls ? lanesView.getScrollBarThickness() : 0));
    lanes.setSize (width, rows.empty() ? 0 : contentHeight);
    int y = 0;
    for (auto& row : rows)
    {
        row->setBounds (0, y, width, rowHeight);
        y += rowHeight + gap;
    }
}
} // namespace kavrodaw::ui
