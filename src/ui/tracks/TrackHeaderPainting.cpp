#include "ui/tracks/TrackHeaderComponent.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
void TrackHeaderComponent::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const int w = getWidth(), h = getHeight();
    const float x = 0.0f, y = 0.0f, fw = (float) w, fh = (float) h;
    const int indent = folderDepth * Theme::scaleMetric (16, getTheme().uiScale);
    const int mode = currentSizeMode();
    const bool folder = track.isFolderTrack();
    const auto colour = track.getColor();

    // 1-2. Background.
    auto b = selected ? theme.hoverBackground.brighter (0.04f) : theme.controlBackground;
    if (folder)
        b = b.brighter (0.06f);
    if (! selected && isMouseOverOrDragging (true))
        b = b.brighter (0.02f);

    g.setGradientFill (juce::ColourGradient (b.brighter (0.03f), 0.0f, y, b.darker (0.02f), 0.0f, fh, false));
    g.fillAll();

    // 3. Divider.
    g.setColour (theme.border.withAlpha (0.5f));
    g.fillRect (0, h - 1, w, 1);

    // 4. Indent.
    if (folderDepth > 0)
    {
        g.setColour (juce::Colours::black.withAlpha (0.08f));
        g.fillRect (0, 0, indent, h);
    }

    // 5. Colour bar.
    g.setGradientFill (juce::ColourGradient (colour.brighter (0.12f), 0.0f, y + 0.2f * fh, colour.darker (0.08f), 0.0f,
                                             y + fh, false));
    g.fillRect (indent, 0, 4, h);

    // 6. Glow.
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.1f), (float) indent + 4.0f, 0.0f,
                                             juce::Colours::transparentBlack, (float) indent + 14.0f, 0.0f, false));
    g.fillRect (indent + 4, 0, 10, h);

    // 7. Selected.
    if (selected)
    {
        g.setColour (colour.withAlpha (0.2f));
        g.drawRect (juce::Rectangle<float> (x + 0.5f, y + 0.5f, juce::jmax (0.0f, fw - 1.0f), juce::jmax (0.0f, fh - 1.0f)),
                    1.0f);
    }

    // 8. Drop target.
    if (dropTarget)
    {
        g.setColour (theme.accent.withAlpha (0.15f));
        g.fillAll();
        g.setColour (theme.accent.withAlpha (0.8f));
        g.drawRect (getLocalBounds(), 2);
    }

    // 9. Armed.
    if (track.isArmed())
    {
        g.setColour (theme.error.withAlpha (0.05f));
        g.fillAll();
        g.setGradientFill (juce::ColourGradient (theme.error.withAlpha (0.12f), 0.0f, 0.0f,
                                                 juce::Colours::transparentBlack, 25.0f, 0.0f, false));
        g.fillRect (0, 0, 25, h);
    }

    // 10. Folder disclosure arrow.
    if (folder)
    {
        const float k = theme.uiScale;
        const float ox = (float) indent + 8.0f * k;
        const float oy = y + (3.0f + (mode == 0 ? 9.0f : 6.0f)) * k;
        juce::Path arrow;
        if (track.isFolderCollapsed())
            arrow.addTriangle (ox, oy, ox, oy + 8.0f * k, ox + 6.0f * k, oy + 4.0f * k);
        else
            arrow.addTriangle (ox, oy, ox + 8.0f * k, oy, ox + 4.0f * k, oy + 6.0f * k);

        if (folderToggleHovered)
        {
            g.setColour (theme.hoverBackground.withAlpha (0.5f));
            g.fillRoundedRectangle (ox - 3.0f, oy - 3.0f, 14.0f, 14.0f, 3.0f);
            g.setColour (theme.accent.brighter (0.1f));
        }
        else
        {
            g.setColour (theme.textSecondary);
        }
        g.fillPath (arrow);
    }

    // 11. Type icon.
    const int type = (int) track.getType();
    if (type != typeIconTrackType)
    {
        typeIconTrackType = type;
        switch (type)
        {
            case 0: typeIconPath = Icons::waveform(); break;
            case 1: typeIconPath = Icons::midiNote(); break;
            case 2: typeIconPath = Icons::instrument(); break;
            case 3: typeIconPath = Icons::folder(); break;
            default: break;
        }
    }
    {
        const float k = theme.uiScale;
        const float side = (mode == 0 ? 10.0f : 12.0f) * k;
        const float ix = (float) indent + (folder ? 22.0f : 8.0f) * k;
        const float iy = y + (3.0f + (mode == 0 ? 8.0f : 4.0f)) * k;
        juce::Colour iconColour = theme.textMuted;
        if (track.isMidiTrack())
            iconColour = theme.accent.withAlpha (0.7f);
        else if (track.isInstrumentTrack())
            iconColour = colour.withAlpha (0.8f);
        Icons::drawIcon (g, typeIconPath, { ix, iy, side, side }, iconColour, true, 1.5f);
    }

    // 14. Resize grip.
    if (mode == 2)
    {
        g.setColour (theme.border.withAlpha (0.3f));
        g.fillRect (juce::Rectangle<float> (12.0f, y + fh - 4.0f, fw - 20.0f, 1.0f));
        const int c = w / 2;
        for (int dx : { -6, -1, 4 })
            g.fillRect (juce::Rectangle<float> ((float) (c + dx), y + fh - 2.5f, 2.0f, 2.0f));
    }

    // 15-16. Folder bar and collapsed summary.
    if (folder && ! track.isFolderCollapsed())
    {
        g.setColour (colour.withAlpha (0.25f));
        g.fillRect (0, h - 2, w, 2);
    }
    else if (folder && track.getNumChildren() > 0 && mode != 0)
    {
        const int n = track.getNumChildren();
        const auto text = juce::String (n) + (n == 1 ? " track" : " tracks");
        auto font = theme.typography.tiny;
        font.setHeight (9.0f * theme.uiScale);
        const int tw = (int) font.getStringWidthFloat (text);
        const int bx = indent + 8;
        if (bx + tw + 8 < w - 10)
        {
            const juce::Rectangle<float> badge ((float) bx, fh - 17.0f, (float) (tw + 8), 14.0f);
            g.setColour (colour.withAlpha (0.15f));
            g.fillRoundedRectangle (badge, 3.0f);
            g.setFont (font);
            g.setColour (theme.textSecondary.withAlpha (0.75f));
            g.drawText (text, badge, juce::Justification::centred, false);
        }
    }
}

void TrackHeaderComponent::paintOverChildren (juce::Graphics& g)
{
    // The letters and the automation glyph lie over the look-and-feel's drawing
    // of their buttons, so a muted or soloed track's letter stays readable on
    // the button's fill.
    if (muteButton.isVisible())
        paintButtonLetter (g, muteButton, "M");
    if (soloButton.isVisible())
        paintButtonLetter (g, soloButton, "S");
    if (automationButton.isVisible())
        paintAutomationGlyph (g);
}

void TrackHeaderComponent::paintButtonLetter (juce::Graphics& g, juce::TextButton& button, const juce::String& letter)
{
    const auto& theme = getTheme();
    const auto bounds = button.getBounds().toFloat();
    const bool on = button.getToggleState();
    const bool hover = button.isOver();

    if (on || hover)
    {
        g.setColour (on ? button.findColour (juce::TextButton::buttonOnColourId) : theme.hoverBackground.withAlpha (0.45f));
        g.fillRoundedRectangle (bounds.reduced (1.0f), 4.0f);
    }

    auto font = theme.typography.tiny;
    font.setHeight (juce::jmin (10.0f * theme.uiScale, bounds.getHeight() * 0.7f));
    g.setFont (font.boldened());
    auto text = on ? button.findColour (juce::TextButton::textColourOnId)
                   : button.findColour (juce::TextButton::textColourOffId);
    if (hover)
        text = text.brighter (0.2f);
    g.setColour (text);
    g.drawText (letter, bounds, juce::Justification::centred, false);
}

void TrackHeaderComponent::paintAutomationGlyph (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto bounds = automationButton.getBounds().toFloat();
    const bool hover = automationButton.isOver();
    auto curve = theme.textSecondary.withAlpha (0.55f);
    if (hover)
    {
        curve = curve.brighter (0.2f);
        g.setColour (theme.hoverBackground.withAlpha (0.45f));
        g.fillRoundedRectangle (bounds.reduced (1.0f), 4.0f);
    }

    const float q = bounds.getWidth() / 4.0f;
    const juce::Rectangle<float> box (bounds.getX() + q, bounds.getY() + q, juce::jmax (0.0f, bounds.getWidth() - 2.0f * q),
                                      juce::jmax (0.0f, bounds.getHeight() - 2.0f * q));
    const float cx = box.getCentreX(), cy = box.getCentreY(), hw = box.getWidth() / 2.0f, a = 0.35f * box.getHeight();

    juce::Path p;
    const juce::Point<float> start (cx - hw, cy + 0.3f * a), end (cx + hw, cy - 0.3f * a);
    p.startNewSubPath (start);
    p.cubicTo (cx - 0.3f * hw, cy - a, cx + 0.3f * hw, cy + a, end.x, end.y);
    g.setColour (curve);
    g.strokePath (p, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    g.fillEllipse (start.x - 1.5f, start.y - 1.5f, 3.0f, 3.0f);
    g.fillEllipse (end.x - 1.5f, end.y - 1.5f, 3.0f, 3.0f);
}
} // namespace kavrodaw::ui
