#include "ui/editor/MainEditor.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/editor/features/VoiceFeature.h"

namespace kavrodaw::ui
{
MainEditor::FloatingPanelSlot& MainEditor::slotFor (FloatingPanel which)
{
    return floatingSlots_[(size_t) which];
}

juce::ComponentAnimator& MainEditor::animatorFor (FloatingPanel which)
{
    return floatingAnimators_[(size_t) which];
}

bool MainEditor::isFloatingPanelShown (FloatingPanel which) const
{
    const auto& slot = const_cast<MainEditor*> (this)->slotFor (which);
    return slot.exists() && slot.isShown();
}

void MainEditor::setFloatingPanel (FloatingPanel which, FloatingPanelSlot slot)
{
    auto& current = slotFor (which);
    if (current.component != nullptr)
        animatorFor (which).cancelAnimation (current.component, false);
    current = std::move (slot);
    resized();
    syncPanelToggleButtons();
}

//==============================================================================
void MainEditor::hideFloatingPanelAfter (FloatingPanel which, int delayMs, bool syncButtons)
{
    // Hidden once the animation is over; nothing happens when the editor or the panel is
    // gone, or when the slot holds another panel by then.
    juce::Component::SafePointer<MainEditor> safeThis (this);
    juce::Component::SafePointer<juce::Component> panel (slotFor (which).component);
    juce::Timer::callAfterDelay (delayMs, [safeThis, panel, which, syncButtons]
    {
        if (safeThis == nullptr || panel == nullptr)
            return;
        auto& current = safeThis->slotFor (which);
        if (current.component != panel.getComponent() || ! current.exists())
            return;
        current.showPanel (false);
        panel->setAlpha (1.0f);
        safeThis->resized();
        if (syncButtons)
            safeThis->syncPanelToggleButtons();
    });
}

void MainEditor::toggleSidePanel (FloatingPanel which)
{
    auto& slot = slotFor (which);
    if (! slot.exists()) // the panel's owner has let it go: the editor is closing
        return;

    auto& animator = animatorFor (which);
    const bool shown = slot.isShown();
    animator.cancelAnimation (slot.component, false);

    if (shown)
    {
        const auto offscreen = slot.component->getBounds().withX (getWidth() + 8);
        animator.animateComponent (slot.component, offscreen, 0.0f, 160, false, 1.0, 1.0);

        hideFloatingPanelAfter (which, 170, true);
    }
    else
    {
        const auto other = which == FloatingPanel::chat ? FloatingPanel::game : FloatingPanel::chat;
        if (isFloatingPanelShown (other))
            toggleSidePanel (other);
        features_->sampleLibrary().showSampleBrowserDock (false); // the right-hand side holds one panel

        slot.showPanel (true);
        resized();
        const auto target = slot.component->getBounds();
        slot.component->setBounds (target.withX (getWidth() + 8));
        animator.animateComponent (slot.component, target, 1.0f, 180, false, 1.0, 1.0);
    }
    syncPanelToggleButtons();
}

void MainEditor::toggleRisingPanel (FloatingPanel which)
{
    auto& slot = slotFor (which);
    if (! slot.exists()) // the panel's owner has let it go: the editor is closing
        return;

    auto& animator = animatorFor (which);
    const bool shown = slot.isShown();
    animator.cancelAnimation (slot.component, false);

    if (shown)
    {
        const auto below = slot.component->getBounds().translated (0, getHeight());
        animator.animateComponent (slot.component, below, 0.0f, 180, false, 1.0, 0.8);

        hideFloatingPanelAfter (which, 190, false);
        return;
    }

    slot.showPanel (true);
    resized();
    const auto target = slot.component->getBounds();
    slot.component->setBounds (target.translated (0, getHeight()));
    slot.component->setAlpha (0.0f);
    animator.animateComponent (slot.component, target, 1.0f, 220, false, 0.8, 1.0);
}

void MainEditor::showFloatingPanel (FloatingPanel which, bool visible)
{
    auto& slot = slotFor (which);
    if (! slot.exists() || slot.isShown() == visible)
        return;
    if (which == FloatingPanel::chat || which == FloatingPanel::game)
        toggleSidePanel (which);
    else
        toggleRisingPanel (which);
}

void MainEditor::hideSidePanelAtOnce (FloatingPanel which)
{
    auto& slot = slotFor (which);
    if (! slot.exists() || ! slot.isShown())
        return;
    animatorFor (which).cancelAnimation (slot.component, false);
    slot.showPanel (false);
    slot.component->setAlpha (1.0f);
}

void MainEditor::toggleFloatingPanel (FloatingPanel which)
{
    if (which == FloatingPanel::chat || which == FloatingPanel::game)
        toggleSidePanel (which);
    else
        toggleRisingPanel (which);
}


//==============================================================================
juce::Component* MainEditor::getActiveSidePanel() const
{
    if (isFloatingPanelShown (FloatingPanel::chat))
        return floatingSlots_[(size_t) FloatingPanel::chat].component;
    if (isFloatingPanelShown (FloatingPanel::game))
        return floatingSlots_[(size_t) FloatingPanel::game].component;
    return features_->sampleLibrary().getDockedSampleBrowser();
}

void MainEditor::layoutFloatingPanels()
{
    // Closed right-hand panels wait just outside the right edge, where their slide starts.
    const int top = transportBar_ != nullptr ? juce::jmin (getHeight(), transportBarHeight()) : 0;
    for (auto which : { FloatingPanel::chat, FloatingPanel::game })
    {
        auto& slot = slotFor (which);
        if (slot.exists() && ! slot.isShown())
            slot.component->setBounds (getWidth() + 8, top + 8, juce::jmax (0, dock_.sidePanelWidth - 16),
                                       juce::jmax (0, getHeight() - top - 16));
    }

    // They rise from the bottom of the docked views: above the voice pill's strip.
    const int avail = juce::jmax (0, getHeight() - top - getFeatures().voice().getVoiceStripHeight());
    struct Rising
    {
        FloatingPanel which;
        int maxBox, width;
    };
    for (const auto& r : { Rising { FloatingPanel::generate, 588, 460 }, Rising { FloatingPanel::sampleGen, 688, 520 } })
    {
        auto& slot = slotFor (r.which);
        if (! slot.exists() || ! slot.isShown() || animatorFor (r.which).isAnimating (slot.component))
            continue;
        const int box = juce::jmin (avail, r.maxBox);
        int y = top + avail - box + 24;
        if (viewMode_ == ViewMode::Arrangement && dock_.mixerSlideOpen && mixerPanel_ != nullptr && mixerPanel_->isVisible())
            y = juce::jmin (y, mixerPanel_->getY() - box + 24); // the panel ends 24 above the mixer
        slot.component->setBounds (getWidth() / 2 - r.width / 2, juce::jmax (top + 24, y), r.width, box - 48);
        slot.component->toFront (false);
    }
}
} // namespace kavrodaw::ui
