#include "ui/plugin_windows/PluginScanWindow.h"

#include "ui/WindowPlacement.h"

#include "ui/plugin_windows/PluginWindowSupport.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    class ScanContentComponent final : public juce::Component
    {
    public:
        ScanContentComponent() { setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (getTheme().border); }
    };

    void styleButton (juce::TextButton& button)
    {
        setThemeColour (button, juce::TextButton::buttonColourId, &Theme::borderStrong);
        setThemeColour (button, juce::TextButton::buttonOnColourId, [] (const Theme& th) { return th.borderStrong.brighter (0.15f); });
        setThemeColour (button, juce::TextButton::textColourOffId, &Theme::textPrimary);
        setThemeColour (button, juce::TextButton::textColourOnId, &Theme::textPrimary);
    }

    std::unique_ptr<juce::Label> makeLabel (const juce::String& name, const juce::String& text, juce::Font font,
                                            juce::Colour Theme::* colour)
    {
        auto label = std::make_unique<juce::Label> (name, text);
        label->setFont (font);
        label->setJustificationType (juce::Justification::centred);
        setThemeColour (*label, juce::Label::textColourId, colour);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        return label;
    }
} // namespace

PluginScanWindow::PluginScanWindow (plugins::PluginManager& m)
    : juce::DocumentWindow ("Scanning Plugins...", getTheme().border, juce::DocumentWindow::closeButton, false),
      manager (m)
{
    setUsingNativeTitleBar (false);
    setAlwaysOnTop (true);
    // A tool window of the main window: it stays above it until it is closed, also once it is no
    // longer always on top at the end of the scan, and when the main window is clicked or a
    // start-up question closes over it.
    ui::windowplacement::makeToolWindow (*this);
    // "Skip file" and "Cancel" answer whatever other window is modal (the release notes at a
    // first start, a question): the scan goes on behind it.
    ui::windowplacement::keepInputWhileModal (*this);
    setResizable (false, false);
    setThemeColour (*this, juce::ResizableWindow::backgroundColourId, &Theme::border);
    setThemeColour (*this, juce::DocumentWindow::textColourId, &Theme::textPrimary);

    progressBar = std::make_unique<juce::ProgressBar> (progressValue);
    setThemeColour (*progressBar, juce::ProgressBar::backgroundColourId, &Theme::windowBackground);
    setThemeColour (*progressBar, juce::ProgressBar::foregroundColourId, &Theme::success);
    statusLabel = makeLabel ("status", "Scanning for plugins...", makeFont ("Orbitron", 15.0f, true), &Theme::textPrimary);
    currentPluginLabel = makeLabel ("currentPlugin", "Initializing...", makeFont ("Space Grotesk", 11.0f), &Theme::textSecondary);
    summaryLabel = makeLabel ("summary", {}, makeFont ("Space Grotesk", 12.0f), &Theme::textSecondary);
    summaryLabel->setMinimumHorizontalScale (0.7f);
    summaryLabel->setVisible (false);

    skipButton = std::make_unique<juce::TextButton> ("Skip file");
    skipButton->setTooltip ("Skip the current .vst3 file when the scan of that file finishes (drops its results). "
                            "Cannot interrupt a stuck or modal plugin dialog -- use Cancel to stop the whole scan.");
    cancelButton = std::make_unique<juce::TextButton> ("Cancel");
    closeButton = std::make_unique<juce::TextButton> ("Close");
    for (auto* b : { skipButton.get(), cancelButton.get(), closeButton.get() })
        styleButton (*b);
    skipButton->onClick = [this] { manager.skipCurrentScanFile(); };
    cancelButton->onClick = [this] { closeButtonPressed(); };
    closeButton->onClick = [this] { closeButtonPressed(); };

    auto* content = new ScanContentComponent();
    content->setSize (520, 260);
    for (juce::Component* c : std::initializer_list<juce::Component*> { statusLabel.get(), currentPluginLabel.get(),
                                                                       summaryLabel.get(), progressBar.get(),
                                                                       skipButton.get(), cancelButton.get(), closeButton.get() })
        content->addChildComponent (c);
    for (juce::Component* c : std::initializer_list<juce::Component*> { statusLabel.get(), currentPluginLabel.get(),
                                                                       progressBar.get(), skipButton.get(), cancelButton.get() })
        c->setVisible (true);
    setContentOwned (content, false);
    ui::windowplacement::placeWindow (*this, 520, 260);
    layOut();

    manager.addListener (this);
}

PluginScanWindow::~PluginScanWindow()
{
    manager.removeListener (this);
    clearContentComponent();
}

void PluginScanWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    if (! isActiveWindow())
        return;
    // A question open over the program (What's New at a first start, a notice) keeps the
    // keyboard while this window shows: a window manager may give this window the keyboard as it
    // maps or raises it, and the question's Escape would then cancel the scan. Its buttons still
    // answer the mouse.
    juce::Component::SafePointer<PluginScanWindow> self (this);
    juce::MessageManager::callAsync ([self]
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        auto* question = modal != nullptr ? modal->getTopLevelComponent() : nullptr;
        if (self != nullptr && self->isActiveWindow() && question != nullptr && question != self.getComponent() && question->isShowing())
            question->toFront (true);
    });
}

juce::String PluginScanWindow::shortenName (const juce::String& name)
{
    if (name.isEmpty())
        return "Initializing...";
    if (name.length() > 55)
        return "..." + name.getLastCharacters (52);
    return name;
}

juce::String PluginScanWindow::makeSummaryText (const plugins::PluginManager::ScanSummary& s)
{
    juce::String text;
    text << "Found " << s.browsableInstruments << " instruments, " << s.browsableEffects << " effects";
    if (s.blacklistedCount > 0)
        text << " (" << s.blacklistedCount << " blacklisted)";
    if (s.filesProcessed > 0 && s.pluginsAdded < s.filesWithNoResults)
        text << "\n" << (s.filesWithNoResults + s.childNoOutput + s.childLaunchFailures + s.childTimeouts) << " of "
             << s.filesInQueue << " files could not be scanned. Possible causes: architecture mismatch (arm64/x86_64), "
                                  "code signing issues, or corrupt bundles. Scan again from Settings > Rescan VST plugins.";
    return text;
}

void PluginScanWindow::pluginScanProgress (float progress, const juce::String& name)
{
    progressValue = juce::jlimit (0.0, 1.0, (double) progress);
    statusLabel->setText ("Scanning plugin " + juce::String (manager.getScanIndex() + 1) + " of "
                              + juce::String (juce::jmax (1, manager.getScanQueueSize())),
                          juce::dontSendNotification);
    currentPluginLabel->setText (shortenName (name), juce::dontSendNotification);
    progressText = juce::String ((int) std::lround (progressValue * 100.0)) + "%";
    progressBar->setTextToDisplay (progressText);
    progressBar->repaint();
    statusLabel->repaint();
    currentPluginLabel->repaint();
    repaint();
}

void PluginScanWindow::pluginScanFinished()
{
    scanFinished = true;
    setAlwaysOnTop (false);
    setName (finishedTitle);
    const auto summary = manager.getScanSummary();
    progressText = "100%";
    progressBar->setTextToDisplay (progressText);
    progressValue = 1.0;
    statusLabel->setText ("Scan Complete", juce::dontSendNotification);
    currentPluginLabel->setVisible (false);
    skipButton->setVisible (false);
    cancelButton->setVisible (false);
    summaryLabel->setText (makeSummaryText (summary), juce::dontSendNotification);
    summaryLabel->setVisible (true);
    closeButton->setVisible (true);
    layOut();
    repaint();
}

void PluginScanWindow::closeButtonPressed()
{
    // Hidden before the scan stops: its end takes the window off always-on-top, which makes
    // its native window anew, and one made while shown is mapped by a window manager after
    // whatever hides it next, so that it stayed up as "Plugin Scan Complete".
    setVisible (false);
    if (! scanFinished)
        manager.stopScanning();
}

void PluginScanWindow::resized()
{
    juce::DocumentWindow::resized();
    layOut();
}

void PluginScanWindow::layOut()
{
    auto* content = getContentComponent();
    if (content == nullptr || statusLabel == nullptr)
        return;

    const int w = juce::jmax (120, content->getWidth());
    statusLabel->setBounds (10, 10, w - 20, 28);
    if (! scanFinished)
    {
        currentPluginLabel->setBounds (10, 42, w - 20, 40);
        progressBar->setBounds (10, 88, w - 20, 26);
        skipButton->setBounds ((w - 230) / 2 + 10, 132, 100, 30);
        cancelButton->setBounds ((w - 230) / 2 + 120, 132, 100, 30);
    }
    else
    {
        summaryLabel->setBounds (10, 42, w - 20, 70);
        progressBar->setBounds (10, 118, w - 20, 26);
        closeButton->setBounds ((w - 120) / 2 + 10, 160, 100, 30);
    }
}
} // namespace kavrodaw::ui
