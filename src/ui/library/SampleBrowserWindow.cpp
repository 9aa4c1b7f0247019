#include "ui/library/SampleBrowserWindow.h"

#include "ui/WindowPlacement.h"

#include "ui/OpenGLContextManager.h"
#include "ui/library/SampleBrowser.h"

namespace kavrodaw::ui
{
SampleBrowserWindow::SampleBrowserWindow (const juce::String& title, SampleBrowser* browserToShow, std::function<void()> closeCallback)
    : juce::DocumentWindow (title, juce::Colours::darkgrey, juce::DocumentWindow::allButtons, false),
      browser (browserToShow),
      onClose (std::move (closeCallback))
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setResizeLimits (800, 500, 2400, 1600);
    // The window keeps its own size and the browser fills it: a browser that sizes itself
    // (as it does while docked) must not shrink the window it has been moved into.
    setContentNonOwned (browser, false);
    ui::windowplacement::placeWindow (*this, 1200, 800);
    ui::windowplacement::showOnDesktop (*this);
    OpenGLContextManager::instance().attachToWindow (this);
}

SampleBrowserWindow::~SampleBrowserWindow()
{
    OpenGLContextManager::instance().detachFromWindow (this);
    clearContentComponent();
}

void SampleBrowserWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
} // namespace kavrodaw::ui
