#include "ui/FocusedCaret.h"

namespace kavrodaw::ui
{
FocusedCaret::FocusedCaret (juce::Component* keyFocusOwner)
    : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner)
{
}

FocusedCaret::~FocusedCaret() { blink.stopTimer(); }

bool FocusedCaret::ownerHasFocus() const { return owner == nullptr || owner->hasKeyboardFocus (false); }

bool FocusedCaret::shouldShow() const
{
    return ownerHasFocus() && (owner == nullptr || ! owner->isCurrentlyBlockedByAnotherModalComponent());
}

void FocusedCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    // The editor places its caret on every move and on focus gained and lost: a placed
    // caret shows at once (so that it is seen where it went) and blinks from there.
    if (ownerHasFocus())
        blink.startTimer (blinkIntervalMs);
    else
        blink.stopTimer();
    setVisible (shouldShow());
    setBounds (characterArea.withWidth (2));
}

void FocusedCaret::blinkTick()
{
    if (! ownerHasFocus())
    {
        blink.stopTimer();
        setVisible (false);
        return;
    }
    // Behind a modal box the caret stays hidden but keeps its clock, to show again after.
    setVisible (shouldShow() && ! isVisible());
}
} // namespace kavrodaw::ui
