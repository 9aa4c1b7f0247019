#include "ui/debug/DebugWindow.h"
#include "ui/WindowPlacement.h"

#include "ui/OpenGLContextManager.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/debug/DebugAuthTab.h"
#include "ui/debug/DebugFlagsTab.h"
#include "ui/debug/DebugLogsTab.h"
#include "ui/debug/DebugMCPTab.h"
#include "ui/debug/DebugSpatialTab.h"
#include "ui/debug/DebugTraceTab.h"
#include "ui/debug/JsonTreeView.h"

namespace kavrodaw::ui
{
DebugWindow::DebugWindow (DebugEventStore& store, ai::AICommandProcessor& processor)
    : juce::DocumentWindow ("Debug Tools", getTheme().windowBackground, juce::DocumentWindow::allButtons, false)
{
    // Off the desktop until first shown: a native window made now would be mapped at once by
    // the title bar's switch (hidden or not), and every native window keeps its own
    // frame-rate clock running, shown or not.
    setThemeColour (*this, juce::ResizableWindow::backgroundColourId, &Theme::windowBackground);
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    // A tool window of the main window: it stays above it, also when the main window is clicked.
    windowplacement::makeToolWindow (*this);

    traceTab = std::make_unique<DebugTraceTab> (store, processor);
    logsTab = std::make_unique<DebugLogsTab> (store);
    inspectorTab = std::make_unique<DebugInspectorTab> (processor);
    authTab = std::make_unique<DebugAuthTab>();
    flagsTab = std::make_unique<DebugFlagsTab>();

    const auto& theme = getTheme();
    tabs = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    setThemeColour (*tabs, juce::TabbedComponent::backgroundColourId, &Theme::insetBackground);
    tabs->addTab ("AI Trace", theme.windowBackground, traceTab.get(), false);
    tabs->addTab ("Logs", theme.windowBackground, logsTab.get(), false);
    tabs->addTab ("Inspector", theme.windowBackground, inspectorTab.get(), false);
    tabs->addTab ("Auth", theme.windowBackground, authTab.get(), false);
    tabs->addTab ("Flags", theme.windowBackground, flagsTab.get(), false);
    tabs->setCurrentTabIndex (0);
    followTheme (*tabs, "tabColours", [t = tabs.get()] (const Theme& th)
    {
        for (int i = 0; i < t->getNumTabs(); ++i)
            t->setTabBackgroundColour (i, th.windowBackground);
    });

    setContentNonOwned (tabs.get(), false);
    setBounds (100, 80, 1100, 720);
    setVisible (false);
    OpenGLContextManager::instance().attachToWindow (this);
}

DebugWindow::~DebugWindow()
{
    OpenGLContextManager::instance().detachFromWindow (this);
    clearContentComponent();
    if (tabs != nullptr)
        tabs->clearTabs();
    mcpTab.reset();
    spatialTab.reset();
    flagsTab.reset();
    authTab.reset();
    inspectorTab.reset();
    logsTab.reset();
    traceTab.reset();
    tabs.reset();
}

void DebugWindow::toggleVisibility()
{
    if (isVisible())
    {
        closeButtonPressed();
        return;
    }
    windowplacement::placeWindow (*this, 1100, 720);
    windowplacement::showOnDesktop (*this);
}

void DebugWindow::closeButtonPressed()
{
    // Hidden, the window gives its native window up; the next show makes a new one.
    setVisible (false);
    if (isOnDesktop())
        removeFromDesktop();
}

void DebugWindow::addSpatialTab (spatial::SpatialEventStore& store, AudioEngine& engine)
{
    if (spatialTab != nullptr || tabs == nullptr)
        return;
    spatialTab = std::make_unique<DebugSpatialTab> (store, engine);
    tabs->addTab ("Spatial", getTheme().windowBackground, spatialTab.get(), false);
}

void DebugWindow::addMCPTab (MCPEventStore& store)
{
    if (mcpTab != nullptr || tabs == nullptr)
        return;
    mcpTab = std::make_unique<DebugMCPTab> (store);
    tabs->addTab ("MCP", getTheme().windowBackground, mcpTab.get(), false);
}
} // namespace kavrodaw::ui
