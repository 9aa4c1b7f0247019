#include "ui/editor/slots/PianoRollPlaceholder.h"

#include "model/Project.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
PianoRollPlaceholder::PianoRollPlaceholder (model::Project& p, const juce::Uuid& trackId, const juce::Uuid& clipId,
                                            model::TempoMap& tempoMap, AudioEngine& engine)
    : PianoRollPlaceholder (p, std::vector<ClipRef> { ClipRef { trackId, clipId, {}, true } }, tempoMap, engine)
{
}

PianoRollPlaceholder::PianoRollPlaceholder (model::Project& p, const std::vector<ClipRef>& refs, model::TempoMap&, AudioEngine&)
    : PanelPlaceholder ("Piano roll"), project (p), clips (refs),
      closeButton (Icons::windowClose(), false), fullscreenButton (Icons::windowExpand(), false)
{
    setWantsKeyboardFocus (true);
    closeButton.setTooltip ("Close piano roll (Esc)");
    fullscreenButton.setTooltip ("Toggle fullscreen");
    closeButton.onClick = [this] { requestClose(); };
    fullscreenButton.onClick = [this] { if (onToggleFullscreen != nullptr) onToggleFullscreen(); };
    addAndMakeVisible (closeButton);
    addAndMakeVisible (fullscreenButton);
}

void PianoRollPlaceholder::requestClose()
{
    // The call destroys this object: nothing may touch it afterwards.
    if (auto close = onClose)
        close();
}

void PianoRollPlaceholder::resized()
{
    closeButton.setBounds (getWidth() - 34, 12, 26, 26);
    fullscreenButton.setBounds (getWidth() - 64, 12, 26, 26);
}

bool PianoRollPlaceholder::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        requestClose();
        return true;
    }
    return false;
}

void PianoRollPlaceholder::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.insetBackground);
    g.setColour (theme.border);
    g.drawHorizontalLine (10, 0.0f, (float) getWidth());

    const model::Clip* active = nullptr;
    juce::String title = "Piano roll";
    for (const auto& ref : clips)
    {
        if (auto* clip = project.findClip (ref.clipId); clip != nullptr && (ref.active || active == nullptr))
        {
            active = clip;
            title = clip->getName() + (clips.size() > 1 ? "  (" + juce::String ((int) clips.size()) + " clips)" : juce::String());
        }
    }

    auto area = getLocalBounds().withTrimmedTop (12);
    auto header = area.removeFromTop (30);
    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.heading);
    g.drawText (title, header.reduced (12, 0), juce::Justification::centredLeft, true);

    const int lowNote = 36, highNote = 84;
    const int keysWidth = 48;
    auto keys = area.removeFromLeft (keysWidth);
    const float rowHeight = (float) area.getHeight() / (float) (highNote - lowNote);
    for (int n = lowNote; n < highNote; ++n)
    {
        const float y = (float) area.getBottom() - (float) (n - lowNote + 1) * rowHeight;
        const bool black = juce::MidiMessage::isMidiNoteBlack (n);
        g.setColour (black ? theme.windowBackground : theme.surface);
        g.fillRect ((float) area.getX(), y, (float) area.getWidth(), rowHeight);
        g.setColour (black ? juce::Colour (0xff202020) : juce::Colour (0xffe8e8e8));
        g.fillRect ((float) keys.getX(), y, (float) keysWidth - 1.0f, rowHeight - 0.5f);
        if (n % 12 == 0)
        {
            g.setColour (theme.textMuted);
            g.setFont (theme.typography.tiny);
            g.drawText ("C" + juce::String (n / 12 - 1), keys.getX() + 2, (int) y, keysWidth - 6, (int) rowHeight,
                        juce::Justification::centredRight, false);
        }
    }

    if (const auto* data = active != nullptr ? active->getMidiData() : nullptr)
    {
        const double length = juce::jmax (4.0, active->getRange().getLengthBeats());
        const float pixelsPerBeat = (float) area.getWidth() / (float) length;
        for (int beat = 0; beat <= (int) length; ++beat)
        {
            g.setColour (beat % 4 == 0 ? theme.gridLineBar : theme.gridLine);
            g.drawVerticalLine (area.getX() + (int) ((float) beat * pixelsPerBeat), (float) area.getY(), (float) area.getBottom());
        }
        const auto colour = active->getColor().isTransparent() ? theme.accent : active->getColor();
        for (const auto& note : data->notes)
        {
            if (note.noteNumber < lowNote || note.noteNumber >= highNote)
                continue;
            const juce::Rectangle<float> r ((float) area.getX() + (float) note.startBeat * pixelsPerBeat,
                                            (float) area.getBottom() - (float) (note.noteNumber - lowNote + 1) * rowHeight,
                                            juce::jmax (3.0f, (float) note.lengthBeats * pixelsPerBeat - 1.0f), rowHeight - 1.0f);
            g.setColour (colour.withMultipliedBrightness (0.6f + 0.5f * note.velocity));
            g.fillRoundedRectangle (r, 2.0f);
            g.setColour (colour.brighter (0.5f));
            g.drawRoundedRectangle (r, 2.0f, 1.0f);
        }
    }
    else
    {
        paintCentredName (g, area, "No MIDI clip to show");
    }
    paintNameBadge (g);
}
} // namespace kavrodaw::ui
