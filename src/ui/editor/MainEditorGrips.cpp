#include "ui/editor/MainEditorGrips.h"

#include "ui/Theme.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/MixerSlideLayout.h"
#include "ui/editor/features/RemixFeature.h"
#include "ui/remix/VeriZudozPanel.h"

namespace kavrodaw::ui
{
void MainEditor::GripBase::paint (juce::Graphics& g)
{
    const auto& theme = ui::getTheme();
    const bool over = isMouseOver (true);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (over ? 0.22f : 0.14f), 0.0f,
                                                       juce::Colours::transparentBlack, (float) getHeight()));
    g.fillAll();

    g.setColour (over ? theme.accent.withAlpha (0.55f) : theme.border.withAlpha (0.7f));
    const int length = juce::jmin (getWidth() - 10, over ? 56 : 40);
    const int x = (getWidth() - length) / 2;
    const int m = getHeight() / 2;
    for (int y : { m - 4, m, m + 4 })
        g.fillRoundedRectangle ((float) x, (float) y, (float) length, 2.0f, 1.0f);
}

//==============================================================================
void MainEditor::GripBase::MixerSlide::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    dragging = true;
    startScreenY = e.getScreenY();
    startHeight = editor.dock_.mixerSlideHeight;
    if (startHeight <= 0 && editor.mixerPanel_ != nullptr)
        startHeight = editor.mixerPanel_->getHeight();
}

void MainEditor::GripBase::MixerSlide::mouseDrag (const juce::MouseEvent& e)
{
    auto* arrangement = editor.arrangementView_.get();
    if (! dragging || arrangement == nullptr || arrangement->getHeight() <= 0)
        return;

    const auto a = arrangement->getBounds();
    const int raw = startHeight + (startScreenY - e.getScreenY());
    const int ruler = arrangement->rulerHeight();
    const int height = MixerSlideLayout::openPanelHeight (a.getHeight(), raw, getTheme().uiScale);
    editor.dock_.mixerSlideHeight = height;
    setBounds (a.getX(), a.getBottom() - height, a.getWidth(), 10);
    toFront (false);
    const int masterColumn = editor.mixerPanel_ != nullptr ? MixerSlideLayout::masterColumnLeft (*editor.mixerPanel_) : a.getRight();
    const auto toggle = MixerSlideLayout::openToggle (a, a.getBottom() - height, ruler, masterColumn);
    editor.mixerToggleButton_.setBounds (toggle);
    if (editor.mixerPanel_ != nullptr)
        editor.mixerPanel_->setRoomForToggle (MixerSlideLayout::roomForOpenToggle (toggle, a.getBottom() - height, masterColumn));
    editor.mixerToggleButton_.toFront (false);
}

void MainEditor::GripBase::MixerSlide::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    editor.resized();
}

//==============================================================================
void MainEditor::GripBase::PianoRoll::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    dragging = true;
    startScreenY = e.getScreenY();
    startHeight = editor.dock_.pianoRollHeight;
    if (startHeight <= 0 && editor.pianoRollView_ != nullptr)
        startHeight = editor.pianoRollView_->getHeight();
}

void MainEditor::GripBase::PianoRoll::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    auto* arrangement = editor.arrangementView_.get();
    const int total = (editor.pianoRollView_ != nullptr ? editor.pianoRollView_->getHeight() : 0)
                    + (arrangement != nullptr ? arrangement->getHeight() : 0);
    if (total <= 0)
        return;

    const int raw = startHeight + (startScreenY - e.getScreenY());
    const int height = raw < 200 ? 200 : juce::jmin (raw, total - 120);
    editor.dock_.pianoRollHeight = height;
    const auto a = arrangement != nullptr ? arrangement->getBounds() : juce::Rectangle<int>();
    setBounds (a.getX(), a.getY() + total - height, a.getWidth(), 10);
    toFront (false);
}

void MainEditor::GripBase::PianoRoll::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    editor.resized();
}

//==============================================================================
// The remix panel this grip sizes comes with its own subsystem; until then the
// grip is never shown, but it keeps its drag rules.
void MainEditor::GripBase::RemixPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    auto& resize = editor.getFeatures().remix().getPanelResize();
    resize.dragging = true;
    resize.startScreenY = e.getScreenY();
    resize.startHeight = resize.height;
    if (editor.arrangementView_ != nullptr)
        resize.arrangementTop = editor.arrangementView_->getY();
}

void MainEditor::GripBase::RemixPanel::mouseDrag (const juce::MouseEvent& e)
{
    auto* arrangement = editor.arrangementView_.get();
    auto& resize = editor.getFeatures().remix().getPanelResize();
    if (! resize.dragging || arrangement == nullptr || arrangement->getWidth() <= 0)
        return;
    const int avail = resize.bottom - resize.arrangementTop;
    const int raw = resize.startHeight + (resize.startScreenY - e.getScreenY());
    // Never lower than the panel's rows and views need, or its buttons would be cut off.
    const int least = ui::VeriZudozPanel::minimumHeight;
    const int height = raw < least ? least : juce::jmax (least, juce::jmin (raw, juce::jmax (avail, 360) - 160));
    resize.height = height;
    const auto a = arrangement->getBounds();
    setBounds (a.getX(), resize.bottom - height, a.getWidth(), 10);
    toFront (false);
}

void MainEditor::GripBase::RemixPanel::mouseUp (const juce::MouseEvent&)
{
    auto& resize = editor.getFeatures().remix().getPanelResize();
    if (! resize.dragging)
        return;
    resize.dragging = false;
    editor.resized();
}
} // namespace kavrodaw::ui
