#include "ui/editor/MainEditor.h"
#include "ui/editor/MainEditorDocumentController.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSlotChain.h"

#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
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
    if (! features_->documents().requestQuitWithSave())
        return false;
    // The quit goes ahead with the song as saved or discarded: an agent's change made before
    // the window closes would be answered as done and then lost with the program.
    if (assistant_ != nullptr)
        assistant_->endAgentCalls();
    return true;
}

bool MainEditor::writeCrashRecovery()
{
    // Agents' calls end before the copy is made, so that every change answered as done is in
    // it: one made in the turns before the program ends would be lost with it. Off the message
    // thread (the program ending without it) nothing is performed there meanwhile.
    if (assistant_ != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        assistant_->endAgentCalls();
    return features_ != nullptr && features_->documents().writeCrashRecovery();
}

void MainEditor::openProjectFile (const juce::File& file)
{
    features_->documents().openProjectFile (file);
}

juce::String MainEditor::whyNoProjectCanOpenNow()
{
    return features_->documents().whyAHandedOverSongWaits();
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
    auto& engine = session_.getAudioEngine();
    auto* chain = engine.getMasterPluginChain();
    auto& project = session_.getProject();
    auto* master = project.getMasterBus();
    if (chain == nullptr || master == nullptr)
        return;
    // Put on a project's master bus once: a meter the user removed stays removed, over saves and opens.
    if (project.getMetadata().monitorMeterOffered)
        return;

    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
        if (auto* host = chain->getPluginHost (slot); host != nullptr && host->isLoaded()
                                                         && host->getPluginName().containsIgnoreCase ("Clarity"))
        {
            project.noteMonitorMeterOffered();
            return;
        }
    // One the master bus already stores loads with its other inserts.
    for (const auto& state : master->getPlugins())
        if (state != nullptr && state->getPluginName().containsIgnoreCase ("Clarity"))
        {
            project.noteMonitorMeterOffered();
            return;
        }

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

    // The master chain runs the master bus's inserts: the meter becomes one of them, in the
    // first free slot, and the rebuild loads it like any other.
    auto inserts = master->getInsertChain();
    int slot = 0;
    while (slot < model::InsertChain::numSlots && inserts.isTaken (slot))
        ++slot;
    if (slot >= model::InsertChain::numSlots)
        return;

    auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (*found), found->name,
                                                       found->pluginFormatName);
    state->setSlotIndex (slot);
    state->setMonitorOnly (true);
    const auto* added = inserts.add (std::move (state));
    if (added == nullptr)
        return;
    const auto id = added->getId();
    engine.rebuildProcessors();

    if (auto* host = chain->getPluginHost (slot); host != nullptr && host->isLoaded())
    {
        project.noteMonitorMeterOffered();
        Logger::info ("Auto-loaded Clarity M as monitor-only on master bus ("
                      + juce::String (juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started)) + "ms)");
        if (auto* mixer = currentMixerPanel())
            mixer->refreshMasterStrip();
        return;
    }

    // A meter that does not start is not kept in the project.
    (void) master->getInsertChain().remove (id);
    if (const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started; elapsed > 5.0)
        Logger::warning ("autoLoadRuruvazAIfAvailable: took " + juce::String (elapsed, 1) + "ms (no load)");
}
} // namespace kavrodaw::ui
