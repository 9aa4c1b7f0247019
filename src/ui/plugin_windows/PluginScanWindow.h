#pragma once

#include "plugins/PluginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** Shows a running plug-in scan: the candidate being examined, a progress bar,
    "Skip file" and "Cancel"; at the end a summary and "Close", and a title that says
    the scan is complete. Closing during a scan stops the scan; afterwards it only
    hides the window. It is made off the desktop at 520 x 260, centred over the main
    window inside the usable area of its display; its owner puts it on the desktop
    (windowplacement::showOnDesktop). A tool window of the main window: it stays above
    the main window until it is closed. It takes its clicks whatever other window is modal.
    Message thread only.
*/
class PluginScanWindow : public juce::DocumentWindow,
                         public plugins::PluginManager::Listener
{
public:
    /** The title once the scan has ended. */
    static constexpr const char* finishedTitle = "Plugin Scan Complete";

    explicit PluginScanWindow (plugins::PluginManager& manager);
    ~PluginScanWindow() override;

    void resized() override;
    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;
    void pluginScanProgress (float progress, const juce::String& name) override;
    void pluginScanFinished() override;

    bool isScanFinished() const noexcept  { return scanFinished; }
    double getProgressValue() const noexcept { return progressValue; }
    juce::Label& getStatusLabel()         { return *statusLabel; }
    juce::Label& getCurrentPluginLabel()  { return *currentPluginLabel; }
    juce::Label& getSummaryLabel()        { return *summaryLabel; }
    juce::ProgressBar& getProgressBar()   { return *progressBar; }
    const juce::String& getProgressText() const { return progressText; }
    juce::TextButton& getSkipButton()     { return *skipButton; }
    juce::TextButton& getCancelButton()   { return *cancelButton; }
    juce::TextButton& getCloseButton()    { return *closeButton; }

    /** The summary text for a finished scan's counts. */
    static juce::String makeSummaryText (const plugins::PluginManager::ScanSummary& summary);
    /** A candidate name as shown: whole up to 55 characters, else "..." and its last 52. */
    static juce::String shortenName (const juce::String& name);

private:
    void layOut();

    plugins::PluginManager& manager;
    double progressValue = 0.0;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::Label> statusLabel, currentPluginLabel, summaryLabel;
    std::unique_ptr<juce::TextButton> skipButton, cancelButton, closeButton;
    bool scanFinished = false;
    juce::String progressText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScanWindow)
};
} // namespace kavrodaw::ui
