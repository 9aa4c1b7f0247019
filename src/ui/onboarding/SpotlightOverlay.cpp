#include "ui/onboarding/SpotlightOverlay.h"

#include "app/Logger.h"
#include "ui/Theme.h"

namespace kavrodaw::onboarding
{
namespace
{
constexpr int calloutWidth = 320, calloutGap = 16, calloutMargin = 8, buttonRowHeight = 40;

bool hasArea (juce::Rectangle<int> r) { return r.getWidth() > 0 && r.getHeight() > 0; }

bool usable (const juce::TextButton& button) { return button.getButtonText().isNotEmpty() && button.onClick != nullptr; }
} // namespace

SpotlightOverlay::SpotlightOverlay()
{
    setComponentID ("onboarding.spotlight");
    setOpaque (false);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);
    setAlpha (1.0f);

    primaryButton.setComponentID ("onboarding.spotlight.primary");
    secondaryButton.setComponentID ("onboarding.spotlight.secondary");
    addChildComponent (primaryButton);
    addChildComponent (secondaryButton);
}

SpotlightOverlay::~SpotlightOverlay()
{
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    releaseAllTargetListeners();
    onAnimateOutDone = nullptr;
}

//==============================================================================
void SpotlightOverlay::setTargets (const std::vector<juce::Component*>& components, CalloutText text)
{
    releaseAllTargetListeners();
    targets.clear();
    for (auto* component : components)
        if (component != nullptr)
        {
            component->addComponentListener (this);
            targets.emplace_back (component);
        }
    calloutText = std::move (text);
    layoutCalloutButtons();
    repaint();
}

void SpotlightOverlay::setPassthroughComponents (const std::vector<juce::Component*>& components)
{
    passthroughComponents.clear();
    for (auto* component : components)
        if (component != nullptr)
            passthroughComponents.emplace_back (component);
    repaint();
}

void SpotlightOverlay::setCalloutText (CalloutText text)
{
    calloutText = std::move (text);
    layoutCalloutButtons();
    repaint();
}

void SpotlightOverlay::setCalloutButtons (const juce::String& primaryText, const juce::String& secondaryText,
                                          std::function<void()> onPrimary, std::function<void()> onSecondary)
{
    hasCalloutButtons = (primaryText.isNotEmpty() && onPrimary) || (secondaryText.isNotEmpty() && onSecondary);

    // A button may be calling this from its own click: its old callback is let go later.
    auto oldPrimary = std::move (primaryButton.onClick);
    auto oldSecondary = std::move (secondaryButton.onClick);

    primaryButton.setButtonText (primaryText);
    primaryButton.onClick = std::move (onPrimary);
    primaryButton.setVisible (hasCalloutButtons && usable (primaryButton));
    secondaryButton.setButtonText (secondaryText);
    secondaryButton.onClick = std::move (onSecondary);
    secondaryButton.setVisible (hasCalloutButtons && usable (secondaryButton));

    layoutCalloutButtons();
    repaint();

    if (oldPrimary || oldSecondary)
        juce::MessageManager::callAsync ([a = std::move (oldPrimary), b = std::move (oldSecondary)] {});
}

void SpotlightOverlay::clear()
{
    releaseAllTargetListeners();
    targets.clear();
    passthroughComponents.clear();
    calloutText = {};
    hasCalloutButtons = false;
    primaryButton.onClick = nullptr;
    secondaryButton.onClick = nullptr;
    primaryButton.setVisible (false);
    secondaryButton.setVisible (false);
    repaint();
}

void SpotlightOverlay::setDimColour (juce::Colour colour)
{
    if (colour == dimColour)
        return;
    dimColour = colour;
    repaint();
}

void SpotlightOverlay::setCornerRadius (float radius)
{
    radius = juce::jmax (0.0f, radius);
    if (juce::approximatelyEqual (radius, cornerRadius))
        return;
    cornerRadius = radius;
    repaint();
}

void SpotlightOverlay::setTargetPadding (int padding)
{
    padding = juce::jmax (0, padding);
    if (padding == targetPadding)
        return;
    targetPadding = padding;
    repaint();
}

//==============================================================================
void SpotlightOverlay::fadeTo (float alpha, int durationMs)
{
    juce::Desktop::getInstance().getAnimator().animateComponent (this, getBounds(), alpha, durationMs, false, 1.0, 1.0);
}

void SpotlightOverlay::animateIn (int durationMs)
{
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    onAnimateOutDone = nullptr;
    setVisible (true);
    setAlpha (juce::jlimit (0.0f, 1.0f, getAlpha()));
    animState = AnimState::FadingIn;

    const int duration = juce::jmax (durationMs, 1);
    fadeTo (1.0f, duration);
    juce::Component::SafePointer<SpotlightOverlay> safe (this);
    juce::Timer::callAfterDelay (duration, [safe]
    {
        if (safe != nullptr && safe->animState == AnimState::FadingIn)
        {
            safe->animState = AnimState::Idle;
            safe->setAlpha (1.0f);
        }
    });
}

void SpotlightOverlay::animateOut (int durationMs, std::function<void()> onFinished)
{
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    onAnimateOutDone = std::move (onFinished);
    animState = AnimState::FadingOut;

    const int duration = juce::jmax (durationMs, 1);
    fadeTo (0.0f, duration);
    juce::Component::SafePointer<SpotlightOverlay> safe (this);
    juce::Timer::callAfterDelay (duration, [safe]
    {
        if (safe != nullptr && safe->animState == AnimState::FadingOut)
            safe->onAnimateOutFinished();
    });
}

void SpotlightOverlay::hideNow()
{
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    onAnimateOutDone = nullptr;
    animState = AnimState::Idle;
    setAlpha (0.0f);
    setVisible (false);
}

void SpotlightOverlay::onAnimateOutFinished()
{
    animState = AnimState::Idle;
    setAlpha (0.0f);
    setVisible (false);
    if (auto done = std::exchange (onAnimateOutDone, nullptr))
        done();
}

//==============================================================================
juce::Rectangle<int> SpotlightOverlay::computePaddedRectFor (juce::Component& target) const
{
    if (! target.isVisible() || target.getWidth() <= 0 || target.getHeight() <= 0)
        return {};
    auto area = getLocalArea (&target, target.getLocalBounds());
    area = { area.getX() - targetPadding, area.getY() - targetPadding, area.getWidth() + 2 * targetPadding,
             area.getHeight() + 2 * targetPadding };
    return area.withSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
}

juce::Rectangle<int> SpotlightOverlay::getSpotlightRect (int index) const
{
    if (index < 0 || index >= (int) targets.size() || targets[(size_t) index] == nullptr)
        return {};
    return computePaddedRectFor (*targets[(size_t) index]);
}

juce::Rectangle<int> SpotlightOverlay::computeCalloutBounds (juce::Rectangle<int> hole) const
{
    const int height = hasCalloutButtons ? 136 : 96;
    int width = calloutWidth;
    int x = 0, y = 0;
    switch (calloutText.placement)
    {
        case CalloutPlacement::Above: x = hole.getX() + hole.getWidth() / 2 - calloutWidth / 2; y = hole.getY() - height - calloutGap; break;
        case CalloutPlacement::Below: x = hole.getX() + hole.getWidth() / 2 - calloutWidth / 2; y = hole.getBottom() + calloutGap; break;
        case CalloutPlacement::Left: x = hole.getX() - (calloutWidth + calloutGap); y = hole.getY() + hole.getHeight() / 2 - height / 2; break;
        case CalloutPlacement::Right: x = hole.getRight() + calloutGap; y = hole.getY() + hole.getHeight() / 2 - height / 2; break;
        default: return {};
    }

    const auto area = getLocalBounds().reduced (calloutMargin);
    if (! hasArea (area))
        return {};
    width = juce::jmin (width, area.getWidth());
    const int h = juce::jmin (height, area.getHeight());
    x = juce::jmin (juce::jmax (x, area.getX()), area.getRight() - width);
    y = juce::jmin (juce::jmax (y, area.getY()), area.getBottom() - h);
    return { x, y, width, h };
}

bool SpotlightOverlay::hitTest (int x, int y)
{
    if (animState == AnimState::FadingOut && getAlpha() < 0.05f)
        return false;

    for (const auto& target : targets)
        if (target != nullptr && computePaddedRectFor (*target).contains (x, y))
            return false;

    for (const auto& pass : passthroughComponents)
        if (pass != nullptr && pass->isVisible() && pass->getWidth() > 0 && pass->getHeight() > 0
            && getLocalArea (pass.getComponent(), pass->getLocalBounds()).contains (x, y))
            return false;

    return true;
}

void SpotlightOverlay::removeDeadTargets()
{
    targets.erase (std::remove_if (targets.begin(), targets.end(), [] (const auto& t) { return t == nullptr; }), targets.end());
}

void SpotlightOverlay::releaseAllTargetListeners()
{
    for (auto& target : targets)
        if (target != nullptr)
            target->removeComponentListener (this);
}

void SpotlightOverlay::paint (juce::Graphics& g)
{
    removeDeadTargets();
    std::vector<juce::Rectangle<int>> holes;
    for (const auto& target : targets)
        if (const auto hole = computePaddedRectFor (*target); hasArea (hole))
            holes.push_back (hole);

    g.setColour (dimColour);
    if (holes.empty())
    {
        g.fillRect (getLocalBounds());
        return;
    }

    bool overlapping = false;
    for (size_t i = 0; i < holes.size() && ! overlapping; ++i)
        for (size_t j = i + 1; j < holes.size() && ! overlapping; ++j)
            overlapping = holes[i].intersects (holes[j]);

    if (! overlapping)
    {
        juce::Path dim;
        dim.setUsingNonZeroWinding (false);
        dim.addRectangle (getLocalBounds().toFloat());
        for (const auto& hole : holes)
            dim.addRoundedRectangle (hole.toFloat(), cornerRadius);
        g.fillPath (dim);
    }
    else
    {
        // Holes that overlap (a track header inside the track list) would cancel each other
        // out in one even-odd path: each hole narrows the clip to its outside instead.
        const juce::Graphics::ScopedSaveState keep (g);
        for (const auto& hole : holes)
        {
            juce::Path outside;
            outside.setUsingNonZeroWinding (false);
            outside.addRectangle (getLocalBounds().toFloat());
            outside.addRoundedRectangle (hole.toFloat(), cornerRadius);
            g.reduceClipRegion (outside);
        }
        g.fillRect (getLocalBounds());
    }

    if (calloutText.title.isNotEmpty() || calloutText.body.isNotEmpty())
        paintCallout (g, holes.front());
}

void SpotlightOverlay::paintCallout (juce::Graphics& g, juce::Rectangle<int> hole) const
{
    const auto card = computeCalloutBounds (hole);
    if (! hasArea (card))
        return;

    // The card reads the theme as it paints: a dialog's background with the primary text on it.
    const auto& theme = ui::getTheme();
    const auto background = theme.dialogBackground.withAlpha (0.97f);
    const auto text = theme.textPrimary;
    g.setColour (background);
    g.fillRoundedRectangle (card.toFloat(), 10.0f);
    g.setColour (text.withAlpha (0.25f));
    g.drawRoundedRectangle (card.toFloat(), 10.0f, 1.0f);

    const int left = card.getX() + 14, width = juce::jmax (0, card.getWidth() - 28);
    int top = card.getY() + 12, available = juce::jmax (0, card.getHeight() - 24);
    if (hasCalloutButtons && available > buttonRowHeight)
        available -= buttonRowHeight;

    if (calloutText.title.isNotEmpty())
    {
        g.setColour (text);
        g.setFont (ui::getTheme().typography.body.withHeight (16.0f).boldened());
        const int titleHeight = juce::jmin (available, 22);
        g.drawText (calloutText.title, left, top, width, titleHeight, juce::Justification::topLeft, true);
        top += titleHeight;
        available -= titleHeight;
        const int gap = juce::jmin (available, 4);
        top += gap;
        available -= gap;
    }
    if (calloutText.body.isNotEmpty())
    {
        g.setColour (text.withAlpha (0.9f));
        g.setFont (ui::getTheme().typography.body.withHeight (13.0f));
        g.drawFittedText (calloutText.body, left, top, width, available, juce::Justification::topLeft, 6, 1.0f);
    }
}

void SpotlightOverlay::layoutCalloutButtons()
{
    auto hideBoth = [this]
    {
        primaryButton.setVisible (false);
        secondaryButton.setVisible (false);
    };
    if (! hasCalloutButtons)
        return hideBoth();

    juce::Rectangle<int> hole;
    for (const auto& target : targets)
        if (target != nullptr && hasArea (hole = computePaddedRectFor (*target)))
            break;
    if (! hasArea (hole))
        return hideBoth();
    const auto card = computeCalloutBounds (hole);
    if (card.isEmpty())
        return hideBoth();

    const int cardWidth = juce::jmax (card.getWidth(), 28);
    juce::Rectangle<int> row (card.getX() + 14, card.getBottom() - buttonRowHeight, cardWidth - 28, 30);
    const bool primaryOk = usable (primaryButton), secondaryOk = usable (secondaryButton);
    if (primaryOk && secondaryOk)
    {
        const int secondaryWidth = juce::jmin (row.getWidth(), (cardWidth - 36) / 2);
        secondaryButton.setBounds (row.removeFromLeft (secondaryWidth));
        row.removeFromLeft (juce::jmin (8, row.getWidth()));
        primaryButton.setBounds (row);
    }
    else if (primaryOk)
        primaryButton.setBounds (row);
    else if (secondaryOk)
        secondaryButton.setBounds (row);
    primaryButton.setVisible (primaryOk);
    secondaryButton.setVisible (secondaryOk);
    primaryButton.toFront (false);
    secondaryButton.toFront (false);
}

//==============================================================================
void SpotlightOverlay::resized()
{
    layoutCalloutButtons();
    repaint();
}

void SpotlightOverlay::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
    layoutCalloutButtons();
    repaint();
}

void SpotlightOverlay::parentHierarchyChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void SpotlightOverlay::componentMovedOrResized (juce::Component&, bool, bool)
{
    layoutCalloutButtons();
    repaint();
}

void SpotlightOverlay::componentVisibilityChanged (juce::Component&)
{
    layoutCalloutButtons();
    repaint();
}

void SpotlightOverlay::componentParentHierarchyChanged (juce::Component&)
{
    repaint();
}

void SpotlightOverlay::componentBeingDeleted (juce::Component& component)
{
    Logger::info ("SpotlightOverlay: target component being deleted -- removing");
    component.removeComponentListener (this);
    for (auto& target : targets)
        if (target.getComponent() == &component)
            target = nullptr;
    repaint();
}
} // namespace kavrodaw::onboarding
