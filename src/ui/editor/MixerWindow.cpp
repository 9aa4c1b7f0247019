#include "ui/editor/MixerWindow.h"

#include "ui/WindowPlacement.h"

#include "ui/OpenGLContextManager.h"

namespace kavrodaw::ui
{
MixerWindow::MixerWindow (const juce::String& title, std::unique_ptr<slots::MixerPanel> panel, std::function<void()> closeCallback)
    : juce::DocumentWindow (title, juce::Colours::darkgrey, juce::DocumentWindow::allButtons, false)
{
    mixerPanel = std::move (panel);
    onClose = std::move (closeCallback);
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setContentNonOwned (mixerPanel.get(), true);
    ui::windowplacement::placeWindow (*this, 800, 600);
    ui::windowplacement::showOnDesktop (*this);
    OpenGLContextManager::instance().attachToWindow (this);
}

MixerWindow::~MixerWindow()
{
    OpenGLContextManager::instance().detachFromWindow (this);
    clearContentComponent();
    onClose = nullptr;
    onKey = nullptr;
    mixerPanel.reset();
}

void MixerWindow::closeButtonPressed()
{
    if (onClose != nullptr)
        onClose();
}

bool MixerWindow::keyPressed (const juce::KeyPress& key)
{
    return onKey != nullptr && onKey (key);
}

std::unique_ptr<slots::MixerPanel> MixerWindow::takeMixerPanel()
{
    clearContentComponent();
    return std::move (mixerPanel);
}
} // namespace kavrodaw::ui
