#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kavrodaw::onboarding
{
/** Dims the whole editor except rounded holes around the named components, with a
    callout card beside the first hole. Clicks in the holes and on the pass-through
    components reach what lies below; every other click is swallowed. Holes follow
    their targets; the overlay fades in and out. Message thread only.
*/
class SpotlightOverlay final : public juce::Component,
                               private juce::ComponentListener
{
public:
    enum class CalloutPlacement : juce::int32
    {
        Above = 0,
        Below = 1,
        Left = 2,
        Right = 3
    };

    enum class AnimState : juce::int32
    {
        Idle = 0,
        FadingIn = 1,
        FadingOut = 2
    };

    struct CalloutText
    {
        juce::String title;
        juce::String body;
        CalloutPlacement placement = CalloutPlacement::Below;
    };

    SpotlightOverlay();
    ~SpotlightOverlay() override;

    void setTargets (const std::vector<juce::Component*>& components, CalloutText text);
    void setPassthroughComponents (const std::vector<juce::Component*>& components);
    void setCalloutText (CalloutText text);
    void setCalloutButtons (const juce::String& primaryText, const juce::String& secondaryText,
                            std::function<void()> onPrimary, std::function<void()> onSecondary);
    void clear();

    void setDimColour (juce::Colour colour);
    void setCornerRadius (float radius);
    void setTargetPadding (int padding);

    void animateIn (int durationMs);
    void animateOut (int durationMs, std::function<void()> onFinished);
    /** Hidden at once: a fade under way stops and its follow-up is dropped. */
    void hideNow();
    AnimState getAnimState() const noexcept { return animState; }

    juce::Rectangle<int> getSpotlightRect (int index) const;
    juce::Rectangle<int> computePaddedRectFor (juce::Component& target) const;
    juce::Rectangle<int> computeCalloutBounds (juce::Rectangle<int> hole) const;
    bool hasButtons() const noexcept { return hasCalloutButtons; }
    juce::TextButton& getPrimaryButton() noexcept { return primaryButton; }
    juce::TextButton& getSecondaryButton() noexcept { return secondaryButton; }

    void parentHierarchyChanged() override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override;

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    void paintCallout (juce::Graphics&, juce::Rectangle<int> hole) const;
    void layoutCalloutButtons();
    void removeDeadTargets();
    void releaseAllTargetListeners();
    void onAnimateOutFinished();
    void fadeTo (float alpha, int durationMs);

    std::vector<juce::Component::SafePointer<juce::Component>> targets;
    std::vector<juce::Component::SafePointer<juce::Component>> passthroughComponents;
    CalloutText calloutText;
    juce::TextButton primaryButton, secondaryButton;
    bool hasCalloutButtons = false;
    juce::Colour dimColour = juce::Colours::black.withAlpha (0.65f);
    float cornerRadius = 8.0f;
    int targetPadding = 8;
    AnimState animState = AnimState::Idle;
    std::function<void()> onAnimateOutDone;

    JUCE_DECLARE_NON_COPYABLE (SpotlightOverlay)
};
} // namespace kavrodaw::onboarding
