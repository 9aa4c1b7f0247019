#include "ui/editor/MainEditor.h"
#include "ui/editor/MainEditorDocumentController.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSlotChain.h"

#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "ui/StartupQuestions.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/DocumentCommands.h"
#include "ui/editor/features/EditorFeatures.h"

namespace kavrodaw::ui
{
//==============================================================================
// Seams
void MainEditor::setDialogs (std::unique_ptr<ui::EditorDialogs> dialogs)
{
    dialogs_ = dialogs != nullptr ? std::move (dialogs) : std::make_unique<ui::NativeEditorDialogs>();
}

//==============================================================================
// Title and timer
juce::String MainEditor::getWindowTitle() const
{
    auto title = "Kavro [BETA] - " + detail::documentName (&session_.getProject());
    if (session_.getProject().hasUnsavedChanges())
        title << " *";
    return title;
}

void MainEditor::updateWindowTitle()
{
    if (auto* window = findParentComponentOfClass<juce::TopLevelWindow>())
    {
        const auto title = getWindowTitle();
        if (window->getName() != title)
            window->setName (title);
    }
}

void MainEditor::timerCallback()
{
    session_.getAudioEngine().pollDiagnostics();
    getFeatures().diagnostics().attachSpatialDebugStore(); // the stack may have been started by a tool or the diagnostics
    updateWindowTitle();
    (void) session_.getDocuments().autosaveIfDue(); // logs its own failure
}

//==============================================================================
// The shell's document requests, answered by the document commands
bool MainEditor::requestQuitWithSave()
{
    return features_->documents().requestQuitWithSave();
}

bool MainEditor::writeCrashRecovery()
{
    return features_ != nullptr && features_->documents().writeCrashRecovery();
}

void MainEditor::openProjectFile (const juce::File& file)
{
    features_->documents().openProjectFile (file);
}

void MainEditor::rebuildEngineAfterProjectChange()
{
    session_.getDocuments().rebuildEngine();
}

//==============================================================================
// Monitor plug-in
void MainEditor::autoLoadRuruvazAIfAvailable()
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto* chain = session_.getAudioEngine().getMasterPluginChain();
    if (chain == nullptr)
        return;

    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
        if (auto* host = chain->getPluginHost (slot); host != nullptr && host->isLoaded()
                                                         && host->getPluginName().containsIgnoreCase ("Clarity"))
            return;

    std::optional<plugins::PluginDescription> found;
    for (const auto& description : session_.getPluginManager().getAllPlugins())
    {
        if (description.name.containsIgnoreCase ("Clarity M") && ! description.isInstrument)
        {
            found = description;
            break;
        }
    }
    if (! found.has_value())
        return;

    const int slot = chain->findFirstEmptySlot();
    if (slot < 0)
        return;

    if (chain->loadPlugin (slot, *found))
    {
        chain->setMonitorOnly (slot, true);
        Logger::info ("Auto-loaded Clarity M as monitor-only on master bus ("
                      + juce::String (juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started)) + "ms)");
        if (auto* mixer = currentMixerPanel())
            mixer->refreshMasterStrip();
    }
    else if (const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started; elapsed > 5.0)
    {
        Logger::warning ("autoLoadRuruvazAIfAvailable: took " + juce::String (elapsed, 1) + "ms (no load)");
    }
}
} // namespace kavrodaw::ui
