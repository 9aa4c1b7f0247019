#pragma once

#include "model/Track.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** The instrument field of a MIDI or instrument track's header: the instrument's
    name, "EXTERNAL MIDI" or "INSTRUMENT". A click opens the editor or asks for an
    instrument; the context menu opens, changes, bypasses or removes it and
    switches between a plug-in and an external MIDI instrument. Everything that
    needs the plug-in machinery goes out through the callbacks. Message thread only.
*/
class InstrumentSlotComponent : public juce::Component,
                                public juce::SettableTooltipClient
{
public:
    explicit InstrumentSlotComponent (model::Track& track);

    std::function<void()> onInstrumentRequested;
    std::function<void()> onOpenEditor;
    std::function<void()> onRemoveInstrument;
    std::function<void()> onExternalToggled;
    /** Told after the slot changed the track itself (bypass, external switch), so
        the owner can mark the project dirty and tell its listeners. */
    std::function<void()> onModelEdited;
    /** Told of a bypass or a mode (true: external MIDI) chosen in the menu, with the flag
        wanted: the owner makes the change, as one undo step. Without one the slot changes the
        track itself and tells onModelEdited. */
    std::function<void (bool bypass)> onBypassChosen;
    std::function<void (bool external)> onExternalChosen;

    enum MenuIds
    {
        openEditorId = 1,
        changeInstrumentId = 2,
        bypassId = 3,
        removeId = 4,
        switchToPluginId = 5,
        externalId = 6
    };

    /** The context menu for the track's current state. */
    juce::PopupMenu buildMenu() const;
    /** What a chosen menu item does (0 or an unknown id: nothing). */
    void handleMenuResult (int result);

    /** The text the slot shows; empty when it shows the "INSTRUMENT" placeholder. */
    juce::String getDisplayText() const;
    /** A named plug-in state whose host is loaded. */
    bool isInstrumentLoaded() const;

    /** Repaints when what the slot shows (text, external, bypass, colour) changed since the last paint;
        polled by the track list, so an unchanged slot costs no drawing. */
    void syncFromModel();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    static void call (const std::function<void()>& f)
    {
        if (f)
            f();
    }

    /** What the slot shows, as last painted. */
    struct Shown
    {
        juce::String text;
        bool external = false, bypassed = false;
        juce::Colour colour;
        bool operator== (const Shown&) const = default;
    };
    Shown currentlyShown() const;

    model::Track& track;
    bool hovered = false;
    Shown painted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentSlotComponent)
};
} // namespace kavrodaw::ui
