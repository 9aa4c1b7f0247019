#include "ui/welcome/WelcomeWindow.h"

#include "ui/WindowPlacement.h"

namespace kavrodaw::ui::welcome
{
WelcomeWindow::WelcomeWindow (std::function<void()> onDone)
    : juce::DocumentWindow ("Kavro",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton, false)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (500, 420, 1100, 700);

    auto owned = std::make_unique<WelcomeContent> (std::move (onDone));
    owned->setSize (defaultWidth, defaultHeight);
    content = owned.get();
    // The window owns its content from here on.
    setContentOwned (owned.release(), true);

    ui::windowplacement::placeWindow (*this, defaultWidth, defaultHeight);
    ui::windowplacement::showOnDesktop (*this);
    content->grabKeyboardFocus();
}

WelcomeWindow::~WelcomeWindow()
{
    clearContentComponent();
}

void WelcomeWindow::setInitialView (WelcomeContent::View view, bool previewMode)
{
    content->setInitialView (view, previewMode);
}

void WelcomeWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
} // namespace kavrodaw::ui::welcome
