#include "ui/editor/MainEditorDocumentController.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSlotChain.h"

#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/TrackActions.h"
#include "ui/ClipPalette.h"
#include "ui/editor/MainEditor.h"
#include "ui/StartupQuestions.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/DocumentCommands.h"
#include "ui/editor/features/EditorFeatures.h"

namespace kavrodaw::ui
{
//==============================================================================
// Helpers
namespace detail
{
juce::String documentName (const model::Project* project)
{
    juce::String name;
    if (project != nullptr)
    {
        const auto path = project->getMetadata().filePath;
        name = path.isNotEmpty() ? juce::File (path).getFileNameWithoutExtension() : project->getName();
    }
    return name.isNotEmpty() ? name : juce::String ("Untitled");
}

juce::File withProjectExtension (const juce::File& chosen)
{
    if (chosen.getFileExtension().equalsIgnoreCase (".kdaw"))
        return chosen;
    return chosen.withFileExtension ("kdaw");
}

bool browseSaveKdaw (ui::EditorDialogs& dialogs, juce::File& result)
{
    juce::File chosen;
    if (! dialogs.browseForFileToSave ("Save project as...", "*.kdaw", chosen))
        return false;
    result = withProjectExtension (chosen);
    return true;
}

AudioToMidiMode decodeAudioToMidiMode (int number)
{
    using Mode = transcription::TranscriptionMode;
    using Instrument = transcription::InstrumentType;
    AudioToMidiMode m;
    switch (((number % 10) + 10) % 10)
    {
        case 1: m.methodLabel = "Studio (Cloud)"; m.mode = Mode::Studio; break;
        case 2: m.methodLabel = "Fast (Local)"; m.mode = Mode::Local; break;
        case 3: m.methodLabel = "Smart (Auto)"; m.mode = Mode::Smart; break;
        default: m.methodLabel = "Unknown"; m.mode = Mode::Local; break;
    }
    if (number >= 10 && number <= 19)
    {
        m.hintLabel = "Mono";
        m.instrument = Instrument::Monophonic;
    }
    else if (number >= 20 && number <= 29)
    {
        m.hintLabel = "Poly";
        m.instrument = Instrument::Polyphonic;
    }
    else
    {
        m.hintLabel = "Auto";
        m.instrument = Instrument::Unknown;
    }
    return m;
}

double findLeadingSilenceSeconds (juce::AudioFormatReader* reader)
{
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels <= 0)
        return 0.0;

    const auto window = juce::jmin (reader->lengthInSamples, (juce::int64) (reader->sampleRate * 0.2));
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> block ((int) reader->numChannels, blockSize);
    for (juce::int64 start = 0; start < window; start += blockSize)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockSize, window - start);
        block.clear();
        if (! reader->read (&block, 0, count, start, true, true))
            return 0.0;
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                if (std::abs (block.getSample (ch, i)) > 0.003f)
                    return (double) (start + i) / reader->sampleRate;
    }
    return 0.0;
}
} // namespace detail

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
