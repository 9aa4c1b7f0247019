#include "ui/editor/MainEditor.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/remix/VeriZudozPanel.h"
#include "ui/editor/MidiRenderProgressOverlay.h"
#include "ui/editor/MixerSlideLayout.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/MediaCommands.h"
#include "ui/editor/features/RemixFeature.h"
#include "ui/editor/features/StemsFeature.h"

#include "ui/Theme.h"
#include "ui/stems/StemSeparationPanel.h"
#include "ui/debug/DebugConsole.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/VoiceFeature.h"

namespace kavrodaw::ui
{
namespace
{
    /** The docked piano roll's height in an area of this height: half of it until the
        grip set one, never under 200, and 120 left above for the arrangement. */
    int pianoRollHeightIn (int storedHeight, int h)
    {
        if (storedHeight <= 0)
            return juce::jmax (200, h / 2);
        if (storedHeight < 200)
            return juce::jmin (h - 120, 200);
        return juce::jmax (200, juce::jmin (h - 120, storedHeight));
    }
} // namespace

int MainEditor::transportBarHeight() const
{
    // Two rows where one cannot show everything (a narrow window, a large UI scale).
    if (transportBar_ != nullptr)
        return transportBar_->getPreferredHeight (getWidth());
    return juce::roundToInt (54.0f * ui::getTheme().uiScale);
}

void MainEditor::paint (juce::Graphics& g)
{
    const auto base = ui::getTheme().windowBackground;
    g.setGradientFill (juce::ColourGradient::vertical (base.brighter (0.04f), 0.0f, base.darker (0.06f), (float) getHeight()));
    g.fillAll();
}

//==============================================================================
void MainEditor::setViewMode (ViewMode mode)
{
    if (mode == viewMode_)
        return;

    if ((int) mode > 5)
        mode = ViewMode::Mixer;

    if (mode != ViewMode::Arrangement)
    {
        dock_.mixerSlideOpen = false;
        mixerToggleButton_.setToggled (false);
    }
    viewMode_ = mode;

    auto show = [] (juce::Component* c, bool visible)
    {
        if (c != nullptr)
            c->setVisible (visible);
    };
    const bool arrangementMode = mode == ViewMode::Arrangement;
    const bool mixerMode = mode == ViewMode::Mixer;
    if (mixerMode && mixerPanel_ != nullptr)
    {
        mixerSlideAnimator_.cancelAllAnimations (false);
        mixerPanel_->setAlpha (1.0f);
    }
    show (mixerPanel_.get(), mixerMode || (arrangementMode && dock_.mixerSlideOpen));
    show (grips_.mixer.get(), arrangementMode && dock_.mixerSlideOpen);
    show (leftTabs_.get(), ! mixerMode);
    show (arrangementView_.get(), ! mixerMode);
    show (pianoRollView_.get(), mode == ViewMode::PianoRoll);
    show (audioClipInspector_.get(), mode == ViewMode::AudioInspector);
    show (features_->stems().getStemSeparationPanel(), mode == ViewMode::StemSeparation);
    show (features_->remix().getVeriZudozPanel(), mode == ViewMode::VeriZudoz);

    resized();
}

void MainEditor::resetArrangementInset()
{
    // The arrangement lays out its scroll bars and repaints only when the inset changes.
    if (arrangementView_ != nullptr)
        arrangementView_->setBottomInset (0);
}

void MainEditor::resized()
{
    // The features are whole from the end of their making to the start of their going. The
    // editor gets its size after they are made, so nothing is lost by waiting for them.
    if (features_ == nullptr)
        return;

    auto area = getLocalBounds();

    // A render or export under way keeps its overlay over the whole editor.
    if (auto* overlay = features_->media().getMidiRenderOverlay(); overlay != nullptr && overlay->isVisible())
        overlay->setBounds (area);

    if (transportBar_ != nullptr)
        transportBar_->setBounds (area.removeFromTop (juce::jmin (area.getHeight(), transportBarHeight())));

    // The right-hand column: a shown game panel, else a shown chat panel, else the open
    // docked sample browser (placed in its column by layoutSampleBrowserDock below).
    const FloatingPanelSlot* column = isFloatingPanelShown (FloatingPanel::game) ? &slotFor (FloatingPanel::game)
                                    : isFloatingPanelShown (FloatingPanel::chat) ? &slotFor (FloatingPanel::chat) : nullptr;
    if (column != nullptr)
    {
        auto strip = area.removeFromRight (juce::jmin (dock_.sidePanelWidth, area.getWidth()));
        column->component->setBounds (strip.reduced (8)); // sizes never below 0
        column->component->toFront (false);
    }
    else if (features_->sampleLibrary().getDockedSampleBrowser() != nullptr)
    {
        area.removeFromRight (features_->sampleLibrary().sampleBrowserSlotWidth (area.getWidth()));
    }

    if (grips_.remix != nullptr)
        grips_.remix->setVisible (false);

    // The voice pill's strip along the bottom of the docked views, while the pill is shown.
    const auto voiceStrip = area.removeFromBottom (juce::jmin (area.getHeight(), getFeatures().voice().getVoiceStripHeight()));

    layoutDockedArea (area);
    layoutFloatingPanels();
    features_->sampleLibrary().layoutSampleBrowserDock();

    if (statusToast_ != nullptr && statusToast_->isVisible())
        statusToast_->toFront (false);
    // An open onboarding question stays above every panel until it is answered.
    for (auto* child : juce::Array<juce::Component*> (getChildren()))
        if (child->getComponentID() == "dialog.card")
            child->toFront (false);
    if (auto* console = getFeatures().diagnostics().getDebugConsole())
        console->setBounds (getLocalBounds());
    getFeatures().voice().layoutVoiceOverlay (voiceStrip);

    syncTrackListTopMarginWithArrangement();
}

void MainEditor::layoutDockedArea (juce::Rectangle<int> area)
{
    auto takeLeftColumn = [&]
    {
        // The track column follows the UI scale; its tab bar is as tall as the ruler beside it.
        if (leftTabs_ != nullptr)
        {
            if (arrangementView_ != nullptr && leftTabs_->getTabBarDepth() != arrangementView_->rulerHeight())
                leftTabs_->setTabBarDepth (arrangementView_->rulerHeight());
            const auto column = ui::Theme::scaleMetric (200, ui::getTheme().uiScale);
            leftTabs_->setBounds (area.removeFromLeft (juce::jmin (juce::jmax (200, juce::jmin (column, area.getWidth() * 3 / 10)),
                                                                   area.getWidth())));
        }
    };
    auto hide = [] (juce::Component* c)
    {
        if (c != nullptr)
            c->setVisible (false);
    };

    const int x = area.getX(), w = area.getWidth();

    switch (viewMode_)
    {
        case ViewMode::Arrangement:
        {
            takeLeftColumn();
            if (arrangementView_ != nullptr)
                arrangementView_->setBounds (area);

            const auto a = area;
            if (mixerPanel_ == nullptr)
            {
                mixerToggleButton_.setVisible (false);
                hide (grips_.mixer.get());
            }
            else if (mixerWindow_ != nullptr || (pianoRollView_ != nullptr && pianoRollView_->isVisible()))
            {
                mixerPanel_->setVisible (false);
                mixerToggleButton_.setVisible (false);
                hide (grips_.mixer.get());
            }
            else
            {
                mixerToggleButton_.setVisible (true);
                const int ruler = arrangementView_ != nullptr ? arrangementView_->rulerHeight() : 0;
                if (dock_.mixerSlideOpen)
                {
                    const int stored = dock_.mixerSlideHeight > 0 ? dock_.mixerSlideHeight : (int) (a.getHeight() * 0.65);
                    const int height = MixerSlideLayout::openPanelHeight (a.getHeight(), stored, getTheme().uiScale);
                    dock_.mixerSlideHeight = height;
                    const int top = a.getBottom() - height;
                    // A slide still rising goes on to where the panel lies now: the chat's column
                    // may have opened since the slide took its end, and the panel would end over it.
                    const juce::Rectangle<int> openBounds (a.getX(), top, a.getWidth(), height);
                    if (mixerSlideAnimator_.isAnimating (mixerPanel_.get()) && mixerPanel_->getBounds().getWidth() != openBounds.getWidth())
                        mixerSlideAnimator_.animateComponent (mixerPanel_.get(), openBounds, 1.0f, 120, false, 1.0, 1.0);
                    mixerPanel_->setVisible (true);
                    mixerPanel_->setBounds (openBounds);
                    mixerPanel_->toFront (false);
                    if (arrangementView_ != nullptr)
                        arrangementView_->setBottomInset (height);
                    const int masterColumn = MixerSlideLayout::masterColumnLeft (*mixerPanel_);
                    const auto toggle = MixerSlideLayout::openToggle (a, top, ruler, masterColumn);
                    mixerToggleButton_.setBounds (toggle);
                    mixerPanel_->setRoomForToggle (MixerSlideLayout::roomForOpenToggle (toggle, top, masterColumn));
                    mixerToggleButton_.setToggled (true);
                    if (grips_.mixer != nullptr)
                    {
                        grips_.mixer->setVisible (true);
                        if (mixerSlideAnimator_.isAnimating (grips_.mixer.get()) && grips_.mixer->getWidth() != a.getWidth())
                            mixerSlideAnimator_.animateComponent (grips_.mixer.get(), { a.getX(), top, a.getWidth(), 10 }, 1.0f, 120, false, 1.0, 1.0);
                        grips_.mixer->setBounds (a.getX(), top, a.getWidth(), 10);
                        grips_.mixer->toFront (false);
                        grips_.mixer->setInterceptsMouseClicks (true, true);
                    }
                    // Above the panel and its grip: with no room over the panel it lies on its top.
                    mixerToggleButton_.toFront (false);
                }
                else
                {
                    mixerPanel_->setVisible (false);
                    if (arrangementView_ != nullptr)
                        arrangementView_->setBottomInset (0);
                    hide (grips_.mixer.get());
                    mixerToggleButton_.setBounds (MixerSlideLayout::closedToggle (a));
                    mixerToggleButton_.setToggled (false);
                    mixerToggleButton_.toFront (false);
                }
            }
            break;
        }

        case ViewMode::PianoRoll:
        {
            hide (grips_.mixer.get());
            mixerToggleButton_.setVisible (false);
            takeLeftColumn();
            resetArrangementInset();
            if (dock_.pianoRollMaximised)
            {
                hide (arrangementView_.get());
                hide (leftTabs_.get());
                hide (grips_.pianoRoll.get());
                if (pianoRollView_ != nullptr)
                    pianoRollView_->setBounds (area);
            }
            else
            {
                const int h = area.getHeight();
                const int p = pianoRollHeightIn (dock_.pianoRollHeight, h);
                if (arrangementView_ != nullptr)
                {
                    arrangementView_->setBounds (area.getX(), area.getY(), area.getWidth(), h - p);
                    arrangementView_->setVisible (true);
                }
                if (leftTabs_ != nullptr)
                    leftTabs_->setVisible (true);
                if (pianoRollView_ != nullptr)
                    pianoRollView_->setBounds (area.getX(), area.getY() + h - p, area.getWidth(), p);
                if (grips_.pianoRoll != nullptr)
                {
                    grips_.pianoRoll->setBounds (area.getX(), area.getY() + h - p, area.getWidth(), 10);
                    grips_.pianoRoll->setVisible (true);
                    grips_.pianoRoll->toFront (false);
                }
            }
            break;
        }

        case ViewMode::AudioInspector:
        {
            hide (grips_.mixer.get());
            mixerToggleButton_.setVisible (false);
            takeLeftColumn();
            resetArrangementInset();
            const int h = area.getHeight();
            const int inspector = dock_.audioInspectorMaximised ? h : juce::jmax (200, h / 2);
            if (arrangementView_ != nullptr)
            {
                arrangementView_->setBounds (area.getX(), area.getY(), area.getWidth(), juce::jmin (h, h - inspector));
                arrangementView_->setVisible (! dock_.audioInspectorMaximised);
            }
            if (dock_.audioInspectorMaximised)
                hide (leftTabs_.get());
            area.removeFromTop (juce::jmax (0, juce::jmin (h, h - inspector)));
            if (audioClipInspector_ != nullptr)
                audioClipInspector_->setBounds (area);
            break;
        }

        case ViewMode::StemSeparation:
        {
            hide (grips_.mixer.get());
            mixerToggleButton_.setVisible (false);
            takeLeftColumn();
            resetArrangementInset();
            const int h = area.getHeight();
            auto& stems = features_->stems();
            const bool maximised = stems.isStemSeparationMaximised();
            const int panel = juce::jmin (h, maximised ? h : juce::jmax (200, h / 2));
            if (arrangementView_ != nullptr)
            {
                arrangementView_->setBounds (area.getX(), area.getY(), area.getWidth(), h - panel);
                arrangementView_->setVisible (! maximised);
            }
            if (maximised)
                hide (leftTabs_.get());
            if (auto* stemPanel = stems.getStemSeparationPanel())
                stemPanel->setBounds (area.getX(), area.getY() + h - panel, area.getWidth(), panel);
            break;
        }

        case ViewMode::VeriZudoz:
        {
            hide (grips_.mixer.get());
            mixerToggleButton_.setVisible (false);
            takeLeftColumn();
            resetArrangementInset();
            layoutVeriZudoz (area);
            break;
        }

        case ViewMode::Mixer:
        default:
        {
            hide (grips_.mixer.get());
            mixerToggleButton_.setVisible (false);
            if (mixerPanel_ != nullptr)
                mixerPanel_->setBounds (area);
            break;
        }
    }
    juce::ignoreUnused (x, w);
}

void MainEditor::layoutVeriZudoz (juce::Rectangle<int> area)
{
    auto& remix = features_->remix();
    auto* panel = remix.getVeriZudozPanel();
    auto& resize = remix.getPanelResize();
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (remix.isVeriZudozMaximised())
    {
        if (arrangementView_ != nullptr)
        {
            arrangementView_->setBounds (area);
            arrangementView_->setVisible (false);
        }
        if (leftTabs_ != nullptr)
            leftTabs_->setVisible (false);
        if (panel != nullptr)
            panel->setBounds (area);
        return;
    }

    // Unset, the panel opens tall enough for its rows and readable chord and bass views.
    const int base = resize.height > 0 ? resize.height : juce::jmax (ui::VeriZudozPanel::comfortableHeight, h / 2);
    const int cap = juce::jmin (juce::jmax (h, 360), 1000160) - 160;
    const int least = ui::VeriZudozPanel::minimumHeight;
    const int k = base < least ? least : juce::jmax (least, juce::jmin (cap, base));
    resize.height = k;
    const int panelHeight = juce::jmin (h, k);
    if (arrangementView_ != nullptr)
    {
        arrangementView_->setBounds (x, y, w, h - panelHeight);
        arrangementView_->setVisible (true);
    }
    if (leftTabs_ != nullptr)
        leftTabs_->setVisible (true);
    if (panel == nullptr)
        return;
    panel->setBounds (x, y + h - panelHeight, w, panelHeight);
    panel->toFront (false);
    if (grips_.remix != nullptr)
    {
        resize.bottom = y + h;
        grips_.remix->setBounds (x, y + h - panelHeight, w, 10);
        grips_.remix->setVisible (true);
        grips_.remix->setInterceptsMouseClicks (true, true);
        // Raised without asking for the keys: a grip refuses them, and JUCE then hands
        // them to the editor, so R would record instead of reaching the panel.
        grips_.remix->toFront (false);
    }
}

//==============================================================================
void MainEditor::toggleMixerSlidePanel()
{
    if (mixerPanel_ == nullptr || mixerWindow_ != nullptr || arrangementView_ == nullptr)
        return;

    if (viewMode_ != ViewMode::Arrangement)
        setViewMode (ViewMode::Arrangement);

    const auto arrangementBounds = arrangementView_->getBounds();
    if (arrangementBounds.getHeight() <= 0)
        return;
    mixerSlideAnimator_.cancelAnimation (mixerPanel_.get(), false);

    if (dock_.mixerSlideOpen)
    {
        mixerToggleButton_.setVisible (false);
        mixerToggleButton_.setToggled (false);
        const auto mixerTarget = mixerPanel_->getBounds().withY (arrangementBounds.getBottom());
        mixerSlideAnimator_.animateComponent (mixerPanel_.get(), mixerTarget, 0.0f, 200, false, 1.0, 0.3);
        if (grips_.mixer != nullptr)
        {
            mixerSlideAnimator_.cancelAnimation (grips_.mixer.get(), false);
            grips_.mixer->setInterceptsMouseClicks (false, false);
            const auto gripTarget = grips_.mixer->getBounds().withY (arrangementBounds.getBottom());
            mixerSlideAnimator_.animateComponent (grips_.mixer.get(), gripTarget, 0.0f, 200, false, 1.0, 0.3);
        }

        juce::Component::SafePointer<MainEditor> safeThis (this);
        juce::Timer::callAfterDelay (210, [safeThis]
        {
            if (safeThis == nullptr || safeThis->mixerPanel_ == nullptr)
                return;
            auto& self = *safeThis;
            // The slide may still be finishing: it must not leave the panel transparent.
            self.mixerSlideAnimator_.cancelAllAnimations (false);
            self.dock_.mixerSlideOpen = false;
            self.mixerPanel_->setVisible (false);
            self.mixerPanel_->setAlpha (1.0f);
            if (self.grips_.mixer != nullptr)
            {
                self.grips_.mixer->setVisible (false);
                self.grips_.mixer->setAlpha (1.0f);
                self.grips_.mixer->setInterceptsMouseClicks (true, true);
            }
            self.mixerToggleButton_.setVisible (true);
            self.mixerToggleButton_.setToggled (false);
            self.resized();
        });
        return;
    }

    if (dock_.mixerSlideHeight <= 0)
        dock_.mixerSlideHeight = (int) (arrangementBounds.getHeight() * 0.65);
    dock_.mixerSlideOpen = true;
    mixerToggleButton_.setToggled (true);
    mixerToggleButton_.setVisible (true);
    if (grips_.mixer != nullptr)
    {
        grips_.mixer->setVisible (true);
        grips_.mixer->setInterceptsMouseClicks (true, true);
    }
    resized();

    const auto mixerTarget = mixerPanel_->getBounds();
    mixerPanel_->setBounds (mixerTarget.withY (arrangementBounds.getBottom()));
    mixerPanel_->setVisible (true);
    mixerPanel_->setAlpha (1.0f);
    mixerPanel_->toFront (false);
    mixerSlideAnimator_.animateComponent (mixerPanel_.get(), mixerTarget, 1.0f, 220, false, 0.3, 1.0);

    if (grips_.mixer != nullptr)
    {
        mixerSlideAnimator_.cancelAnimation (grips_.mixer.get(), false);
        const auto gripTarget = grips_.mixer->getBounds();
        grips_.mixer->setBounds (gripTarget.withY (arrangementBounds.getBottom()));
        grips_.mixer->setAlpha (1.0f);
        grips_.mixer->toFront (false);
        mixerSlideAnimator_.animateComponent (grips_.mixer.get(), gripTarget, 1.0f, 220, false, 0.3, 1.0);
    }
    mixerToggleButton_.toFront (false); // where it lies on the panel's top, the panel rises under it
}

void MainEditor::detachMixer()
{
    if (mixerWindow_ != nullptr || mixerPanel_ == nullptr)
        return;

    mixerSlideAnimator_.cancelAnimation (mixerPanel_.get(), false);
    dock_.mixerSlideOpen = false;
    mixerToggleButton_.setToggled (false);
    mixerToggleButton_.setVisible (false);
    if (grips_.mixer != nullptr)
        grips_.mixer->setVisible (false);
    removeChildComponent (mixerPanel_.get());
    mixerPanel_->setAlpha (1.0f);

    juce::Component::SafePointer<MainEditor> safeThis (this);
    mixerWindow_ = std::make_unique<ui::MixerWindow> ("Kavro - Mixer", std::move (mixerPanel_), [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->attachMixer();
    });
    mixerWindow_->onKey = [safeThis] (const juce::KeyPress& key)
    {
        return safeThis != nullptr && safeThis->mixerWindowKeyPressed (key);
    };

    if (viewMode_ == ViewMode::Mixer)
        setViewMode (ViewMode::Arrangement);
}

void MainEditor::attachMixer()
{
    if (mixerWindow_ == nullptr)
        return;

    mixerPanel_ = mixerWindow_->takeMixerPanel();
    // The window may be inside its own close callback: it goes on the next loop turn.
    retireComponent (std::move (mixerWindow_));

    if (mixerPanel_ != nullptr)
    {
        mixerPanel_->setVisible (false);
        addChildComponent (*mixerPanel_);
    }
    resized();
}
} // namespace kavrodaw::ui
