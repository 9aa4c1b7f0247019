#include "ui/tracks/InstrumentSlotComponent.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
InstrumentSlotComponent::InstrumentSlotComponent (model::Track& t) : track (t)
{
    setRepaintsOnMouseActivity (true);
    setTooltip ("Instrument");
}

bool InstrumentSlotComponent::isInstrumentLoaded() const
{
    const auto* state = track.getInstrumentPlugin();
    return state != nullptr && state->getPluginName().isNotEmpty() && track.isInstrumentHostLoaded();
}

juce::String InstrumentSlotComponent::getDisplayText() const
{
    if (track.isExternalInstrument())
        return "EXTERNAL MIDI";

    if (const auto* state = track.getInstrumentPlugin(); state != nullptr && state->getPluginName().isNotEmpty())
        return state->getPluginName();

    return {};
}

InstrumentSlotComponent::Shown InstrumentSlotComponent::currentlyShown() const
{
    Shown shown;
    shown.external = track.isExternalInstrument();
    shown.text = getDisplayText();
    const auto* state = track.getInstrumentPlugin();
    shown.bypassed = ! shown.external && shown.text.isNotEmpty() && state != nullptr && state->isBypassed();
    shown.colour = track.getColor();
    return shown;
}

void InstrumentSlotComponent::syncFromModel()
{
    if (auto shown = currentlyShown(); ! (shown == painted))
    {
        painted = std::move (shown);
        repaint();
    }
}

void InstrumentSlotComponent::paint (juce::Graphics& g)
{
    painted = currentlyShown();
    const auto& theme = getTheme();
    const auto b = getLocalBounds().toFloat();
    const float r = (float) theme.radiusSm;
    const bool external = track.isExternalInstrument();
    const auto* state = track.getInstrumentPlugin();
    const auto text = getDisplayText();
    const bool bypassed = ! external && text.isNotEmpty() && state != nullptr && state->isBypassed();
    const auto c = external ? theme.accent : track.getColor();

    if (text.isNotEmpty())
    {
        g.setGradientFill (juce::ColourGradient (c.withAlpha (0.22f), 0.0f, b.getY(), c.withAlpha (0.08f), 0.0f,
                                                 b.getBottom(), false));
        g.fillRoundedRectangle (b, r);
    }
    else
    {
        g.setColour (theme.insetBackground.brighter (0.04f));
        g.fillRoundedRectangle (b, r);
    }

    g.setColour (c.withAlpha (hovered ? 0.9f : 0.5f));
    g.fillRoundedRectangle (juce::Rectangle<float> (b.getX(), b.getY() + 1.5f, 2.0f, b.getHeight() - 3.0f), 1.0f);

    g.setColour (hovered ? theme.border.brighter (0.1f) : theme.border.withAlpha (0.35f));
    g.drawRoundedRectangle (b.reduced (0.5f), r, 0.6f);

    const auto area = juce::Rectangle<float> (b.getX() + 7.0f, b.getY(), juce::jmax (0.0f, b.getWidth() - 14.0f),
                                              b.getHeight());
    g.setFont (theme.typography.tiny);

    if (text.isNotEmpty())
    {
        if (external)
            g.setColour (theme.accent.withAlpha (hovered ? 1.0f : 0.85f));
        else
            g.setColour (bypassed ? theme.textMuted : theme.textPrimary);

        g.drawFittedText (text, area.toNearestInt(), juce::Justification::centredLeft, 1);

        if (bypassed)
        {
            g.setColour (theme.textMuted.withAlpha (0.5f));
            g.drawLine (area.getX(), area.getCentreY(), area.getRight(), area.getCentreY(), 0.8f);
        }
    }
    else
    {
        // The track's hue, in the shade of it whose small letters read on the empty slot in this theme.
        const auto slot = theme.insetBackground.brighter (0.04f);
        g.setColour (readableSmallTextShadeOf (track.getColor(), slot, hovered ? 7.0f : 4.5f));
        g.drawText ("INSTRUMENT", area, juce::Justification::centredLeft, true);
    }
}

juce::PopupMenu InstrumentSlotComponent::buildMenu() const
{
    juce::PopupMenu menu;

    if (track.isExternalInstrument())
    {
        menu.addItem (switchToPluginId, "Switch to Plugin Mode");
        menu.addSeparator();
        menu.addItem (changeInstrumentId, "Change Instrument...");
    }
    else if (isInstrumentLoaded())
    {
        const auto* state = track.getInstrumentPlugin();
        menu.addItem (openEditorId, "Open Editor");
        menu.addItem (changeInstrumentId, "Change Instrument...");
        menu.addSeparator();
        menu.addItem (externalId, "External MIDI Instrument");
        menu.addSeparator();
        menu.addItem (bypassId, "Bypass", true, state != nullptr && state->isBypassed());
        menu.addItem (removeId, "Remove Instrument");
    }
    else
    {
        menu.addItem (changeInstrumentId, "Browse Instruments...");
        menu.addSeparator();
        menu.addItem (externalId, "External MIDI Instrument");
    }

    return menu;
}

void InstrumentSlotComponent::handleMenuResult (int result)
{
    switch (result)
    {
        case openEditorId:       call (onOpenEditor); break;
        case changeInstrumentId: call (onInstrumentRequested); break;
        case removeId:           call (onRemoveInstrument); break;

        case bypassId:
            if (const auto* state = track.getInstrumentPlugin())
            {
                const bool bypass = ! state->isBypassed();
                if (onBypassChosen)
                {
                    onBypassChosen (bypass);
                }
                else
                {
                    (void) track.setInstrumentBypassed (bypass); // the record was found above
                    call (onModelEdited);
                }
            }
            repaint();
            break;

        case switchToPluginId:
        case externalId:
            if (track.isExternalInstrument() == (result == externalId))
                break; // the mode the track has: nothing to do or tell
            if (onExternalChosen)
            {
                onExternalChosen (result == externalId);
            }
            else
            {
                track.setExternalInstrument (result == externalId);
                call (onModelEdited);
            }
            call (onExternalToggled);
            repaint();
            break;

        default:
            break;
    }
}

void InstrumentSlotComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        juce::Component::SafePointer<InstrumentSlotComponent> safe (this);
        buildMenu().showMenuAsync (juce::PopupMenu::Options(), [safe] (int result) {
            if (safe != nullptr)
                safe->handleMenuResult (result);
        });
        return;
    }

    if (track.isExternalInstrument())
        return;

    if (track.getInstrumentPlugin() != nullptr && track.isInstrumentHostLoaded())
        call (onOpenEditor);
    else
        call (onInstrumentRequested);
}

void InstrumentSlotComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void InstrumentSlotComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}
} // namespace kavrodaw::ui
