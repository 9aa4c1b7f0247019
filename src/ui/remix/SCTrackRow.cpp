#include "ui/remix/SCTrackRow.h"

#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/stems/StemResultView.h"

namespace kavrodaw::ui
{
namespace
{
    constexpr float spinnerStep = 0.24085544f;  // 13.8 degrees per frame: 2.3 turns a second at 60 Hz
    constexpr float spinnerArc = 3.895575f;     // 223.2 degrees
    constexpr int dragThreshold = 6;
} // namespace

/** Starts the drag of the converted MIDI file from the MIDI button. */
class SCTrackRow::SCTrackRowMidiDragHelper final : public juce::MouseListener
{
public:
    explicit SCTrackRowMidiDragHelper (SCTrackRow& r) : row (&r) {}

    void mouseDown (const juce::MouseEvent&) override { dragStarted = false; }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        // One press starts at most one drag.
        if (dragStarted || e.eventComponent != &row->midiButton || e.getDistanceFromDragStart() < dragThreshold)
            return;
        if (row->midiExportFile == juce::File() || ! row->midiExportFile.existsAsFile() || ! row->startExternalFileDrag)
            return;
        dragStarted = true;
        row->startExternalFileDrag (row->midiExportFile, row->midiButton);
    }

private:
    SCTrackRow* row;
    bool dragStarted = false;
};

//==============================================================================
SCTrackRow::SCTrackRow (stems::StemType type, juce::AudioThumbnailCache& cache)
    : midiDragHelper (std::make_unique<SCTrackRowMidiDragHelper> (*this)),
      stemType (type),
      waveform (cache)
{
    waveform.setStemColor (getStemColor());
    waveform.onSeek = [this] (double fraction)
    {
        if (onSeek)
            onSeek (fraction);
    };

    soloButton.setName ("sc_lane_solo");
    muteButton.setName ("sc_lane_mute");
    for (auto* button : { &soloButton, &muteButton, &midiButton })
        button->setLookAndFeel (&bareButtons);
    soloButton.setClickingTogglesState (true);
    muteButton.setClickingTogglesState (true);
    soloButton.onClick = [this]
    {
        soloed = soloButton.getToggleState();
        if (onSoloChanged)
            onSoloChanged (stemType, soloed);
        repaint();
    };
    muteButton.onClick = [this]
    {
        muted = muteButton.getToggleState();
        if (onMuteChanged)
            onMuteChanged (stemType, muted);
        repaint();
    };
    midiButton.onClick = [this]
    {
        if (stemFile != juce::File() && stemFile.existsAsFile() && onConvertToMidi)
            onConvertToMidi (stemType, stemFile);
    };
    midiButton.addMouseListener (midiDragHelper.get(), false);

    volumeSlider.setRange (0.0, 1.0, 0.01);
    volumeSlider.setValue (1.0, juce::dontSendNotification);
    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    volumeSlider.onValueChange = [this]
    {
        volume = (float) volumeSlider.getValue();
        if (onVolumeChanged)
            onVolumeChanged (stemType, volume);
    };

    addAndMakeVisible (waveform);
    addAndMakeVisible (soloButton);
    addAndMakeVisible (muteButton);
    addAndMakeVisible (volumeSlider);
    addAndMakeVisible (midiButton);
    setRepaintsOnMouseActivity (true);
}

SCTrackRow::~SCTrackRow()
{
    midiButton.removeMouseListener (midiDragHelper.get());
    for (auto* button : { &soloButton, &muteButton, &midiButton })
        button->setLookAndFeel (nullptr);
}

juce::MouseListener& SCTrackRow::getMidiDragListener() noexcept { return *midiDragHelper; }

juce::Colour SCTrackRow::getStemColor() const { return stemTypeColour (stemType); }

juce::String SCTrackRow::getLabelText() const { return stemTypeLabel (stemType); }

void SCTrackRow::setStemFile (const juce::File& file)
{
    stemFile = file;
    waveform.setStemSource (file);
}

void SCTrackRow::setPlaceholder (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::AudioBuffer<float> copy (buffer);
    waveform.setPlaceholderSource (copy, sampleRate);
}

void SCTrackRow::clearStem()
{
    stemFile = juce::File();
    midiExportFile = juce::File();
    waveform.clearSource();
    updateMidiTooltip();
    repaint();
}

void SCTrackRow::setPlayheadPosition (float fraction)
{
    waveform.setPlayheadPosition (fraction);
}

void SCTrackRow::setMidiDragExportFile (const juce::File& file)
{
    midiExportFile = file;
    updateMidiTooltip();
    repaint();
}

void SCTrackRow::updateMidiTooltip()
{
    const auto ready = midiExportFile != juce::File() && midiExportFile.existsAsFile();
    midiButton.setTooltip (ready ? "Drag to export MIDI clip" : "Convert audio to MIDI");
}

void SCTrackRow::setMidiConverting (bool converting)
{
    midiConverting = converting;
    spinnerPhase = 0.0f;
    if (converting)
        startTimerHz (60);
    else
        stopTimer();
    repaint();
}

void SCTrackRow::timerCallback()
{
    if (! midiConverting)
        return;
    spinnerPhase += spinnerStep;
    if (spinnerPhase > juce::MathConstants<float>::twoPi)
        spinnerPhase -= juce::MathConstants<float>::twoPi;
    repaint (midiButton.getBounds());
}

//==============================================================================
void SCTrackRow::resized()
{
    auto area = getLocalBounds();
    const auto h = area.getHeight();
    area.removeFromLeft (labelWidth);
    area.removeFromRight (gripWidth);
    auto controls = area.removeFromRight (controlWidth);

    const auto b = juce::jmin (h, 32);
    const auto square = juce::jmax (b - 4, 0);
    const auto squareTop = (h - (b - 4)) / 2;

    const auto midi = controls.removeFromLeft (44);
    midiButton.setBounds (midi.getX(), squareTop - 1, midi.getWidth(), juce::jmax (b - 2, 0));
    controls.removeFromLeft (3);
    const auto solo = controls.removeFromLeft (square);
    soloButton.setBounds (solo.getX(), squareTop, solo.getWidth(), square);
    controls.removeFromLeft (2);
    const auto mute = controls.removeFromLeft (square);
    muteButton.setBounds (mute.getX(), squareTop, mute.getWidth(), square);
    controls.removeFromLeft (4);
    volumeSlider.setBounds (controls.getX(), (h - 20) / 2, controls.getWidth(), 20);

    waveform.setBounds (labelWidth + 4, 3, juce::jmax (getWidth() - labelWidth - gripWidth - controlWidth - 8, 0), juce::jmax (h - 6, 0));
}

void SCTrackRow::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto bounds = getLocalBounds().toFloat();
    const auto colour = getStemColor();
    g.setColour (isMouseOverOrDragging (true) ? theme.controlBackground.interpolatedWith (colour, 0.04f) : theme.controlBackground);
    g.fillRoundedRectangle (bounds, (float) theme.radiusSm);

    g.setColour (colour.withAlpha (0.9f));
    g.fillRoundedRectangle (0.0f, 3.0f, 3.0f, juce::jmax (bounds.getHeight() - 6.0f, 0.0f), 1.5f);

    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.small.boldened());
    g.drawText (getLabelText(), 10, 0, 64, getHeight(), juce::Justification::centredLeft, true);

    const auto gripWidthNow = juce::jmin (getWidth(), gripWidth);
    const auto gx = (float) (getWidth() - gripWidthNow) + (float) gripWidthNow / 2.0f - 1.5f;
    const auto cy = (float) getHeight() / 2.0f - 1.5f;
    g.setColour (theme.textMuted.withAlpha (0.4f));
    for (const auto dy : { -5.0f, 0.0f, 5.0f })
        g.fillRect (gx, cy + dy, 3.0f, 3.0f);
}

void SCTrackRow::paintOverChildren (juce::Graphics& g)
{
    const auto letterSize = juce::jmin ((float) soloButton.getHeight() * 0.48f, 13.0f);
    paintToggle (g, soloButton, true, letterSize);
    paintToggle (g, muteButton, false, letterSize);
    paintMidiButton (g);
}

void SCTrackRow::paintToggle (juce::Graphics& g, juce::Button& button, bool solo, float letterSize) const
{
    if (button.getWidth() <= 0 || button.getHeight() <= 0)
        return;
    const auto& theme = getTheme();
    const auto b = button.getBounds().toFloat();
    const auto on = button.getToggleState();
    if (on)
    {
        const auto c = solo ? theme.soloActive : theme.muteActive;
        const auto p1 = solo ? 0.18f : 0.12f, p2 = solo ? 0.12f : 0.22f, p3 = solo ? 0.42f : 0.38f;
        const auto a3 = solo ? 0.55f : 0.45f, p4 = solo ? 0.28f : 0.22f, a4 = solo ? 0.9f : 0.85f;
        g.setGradientFill (juce::ColourGradient (c.brighter (p1).withAlpha (0.95f), b.getCentreX(), b.getY(),
                                                 c.darker (p2).withAlpha (0.98f), b.getCentreX(), b.getBottom(), false));
        g.fillRoundedRectangle (b, 4.0f);
        const auto top = b.reduced (1.0f);
        g.setColour (c.brighter (p3).withAlpha (a3));
        g.fillRoundedRectangle (top.withHeight (juce::jmax (0.0f, juce::jmin (0.42f * b.getHeight(), b.getHeight() - 2.0f))), 3.0f);
        g.setColour (c.brighter (p4).withAlpha (a4));
        g.drawRoundedRectangle (b.reduced (0.5f), 3.5f, 1.15f);
    }
    else
    {
        g.setColour (theme.buttonBase.withAlpha (0.12f));
        g.fillRoundedRectangle (b, 4.0f);
        g.setColour (theme.border.withAlpha (0.45f));
        g.drawRoundedRectangle (b.reduced (0.5f), 3.5f, 0.85f);
    }
    g.setColour (on ? theme.insetBackground : theme.textSecondary);
    g.setFont (juce::Font (theme.typography.sansFamily, juce::jmax (letterSize, 1.0f), juce::Font::bold));
    g.drawText (solo ? "S" : "M", b, juce::Justification::centred, false);
}

void SCTrackRow::paintMidiButton (juce::Graphics& g) const
{
    const auto m = midiButton.getBounds();
    if (m.getWidth() <= 0 || m.getHeight() <= 0)
        return;
    const auto& theme = getTheme();
    const auto ready = midiExportFile != juce::File() && midiExportFile.existsAsFile();
    const auto mf = m.toFloat();

    g.setColour ((ready || midiConverting ? theme.accent : theme.textMuted).withAlpha (midiConverting ? 0.32f : ready ? 0.28f : 0.22f));
    g.fillRoundedRectangle (mf, 4.0f);
    g.setColour (ready || midiConverting ? theme.accent.withAlpha (0.45f) : theme.border.withAlpha (0.35f));
    g.drawRoundedRectangle (mf.reduced (0.5f), 3.5f, 0.9f);

    if (! midiConverting)
    {
        Icons::drawIcon (g, Icons::midiNote(), Icons::iconArea (m, 0.22f), ready ? theme.textPrimary : theme.textMuted, true, 1.5f);
        return;
    }

    const auto centre = mf.getCentre();
    const auto r = 0.36f * juce::jmin (mf.getWidth(), mf.getHeight());
    const auto t = juce::jlimit (1.75f, 3.25f, r * 0.15f);
    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    const auto rounded = juce::PathStrokeType::rounded;

    juce::Path circle;
    circle.addCentredArc (centre.x, centre.y, r, r, 0.0f, 0.0f, juce::MathConstants<float>::twoPi, true);
    g.setColour (theme.textMuted.withAlpha (0.14f));
    g.strokePath (circle, juce::PathStrokeType (0.55f * t, joint, rounded));

    const auto ar = r - 0.4f * t;
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, ar, ar, 0.0f, spinnerPhase, spinnerPhase + spinnerArc, true);
    g.setColour (theme.textPrimary.withAlpha (0.92f));
    g.strokePath (arc, juce::PathStrokeType (t, joint, rounded));

    juce::Path tail;
    tail.addCentredArc (centre.x, centre.y, ar, ar, 0.0f, spinnerPhase - 1.5543343f, spinnerPhase - 0.13089131f, true);
    g.setColour (theme.accent.withAlpha (0.45f));
    g.strokePath (tail, juce::PathStrokeType (0.65f * t, joint, rounded));
}

//==============================================================================
void SCTrackRow::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || e.getDistanceFromDragStart() < dragThreshold)
        return;
    if (stemFile == juce::File() || ! stemFile.existsAsFile())
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr || container->isDragAndDropActive())
        return;
    auto* description = new juce::DynamicObject();
    description->setProperty ("stemFile", stemFile.getFullPathName());
    description->setProperty ("stemType", static_cast<int> (stemType));
    container->startDragging (juce::var (description), this, juce::ScaledImage(), true);
}
} // namespace kavrodaw::ui
