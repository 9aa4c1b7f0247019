#include "ai/chat/BuiltInCommands.h"
#include "app/Logger.h"
#include "cloud/BackgroundWorkers.h"
#include "cloud/InferenceGatewayClient.h"
#include "generation/GenerationFiles.h"
#include "generation/PromptEnhancer.h"
#include "ui/generation/SampleGenCatalog.h"
#include "ui/generation/SampleGenModelControls.h"
#include "ui/generation/SampleGenPrompt.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <condition_variable>
#include <mutex>

namespace kavrodaw::ui
{
bool isRegularFileUpTo (const juce::File& file, juce::int64 maxBytes);

/** What the panel and its worker share. The worker may outlive the panel while it
    waits for the language model: after that call it looks at stop and touches
    neither the gateway nor the panel again. Once it is past that check (invoking),
    the panel's destructor cancels the gateway and waits for it to finish.
*/
struct SampleGenPanel::WorkerState
{
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    bool invoking = false;
    bool finished = false;

    /** False when the panel asked to stop; else marks the gateway call as started. */
    bool enterInvoke()
    {
        std::lock_guard<std::mutex> guard (lock);
        invoking = ! stop;
        return invoking;
    }

    void finish()
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            finished = true;
            invoking = false;
        }
        changed.notify_all();
    }
};

namespace
{
    /** How long the destructor waits for a cancelled gateway call to come back. */
    constexpr int cancelWaitMs = 5000;
} // namespace

void SampleGenPanel::stopWorker()
{
    if (worker == nullptr)
        return;
    std::unique_lock<std::mutex> guard (worker->lock);
    worker->stop = true;
    const bool mustWait = worker->invoking;
    guard.unlock();
    gateway.cancel();
    if (! mustWait)
        return; // still asking the language model (it will stop on its own), or done
    guard.lock();
    worker->changed.wait_for (guard, std::chrono::milliseconds (cancelWaitMs), [this] { return worker->finished; });
}

//==============================================================================
void SampleGenPanel::onGenerateClicked()
{
    if (generating.load())
        return;

    const auto modelPrompt = buildStructuredPromptSnapshot().trim();
    const auto notes = samplegen_prompt::trimExtraNotes (extraNotesEditor.getText());
    const bool useEnhancer = enhanceToggle.getToggleState();
    const auto modelKey = samplegen_catalog::modelWireKey (selectedModelId() - 1);
    const auto fallbackPrompt = modelPrompt.isNotEmpty() ? modelPrompt : notes;
    if (fallbackPrompt.isEmpty())
    {
        setStatus ("Enter a prompt or choose tags.");
        return;
    }

    generation::SampleGenClient::Request request;
    fillCoreSampleGenRequest (request, modelPrompt.isNotEmpty() ? modelPrompt : fallbackPrompt);
    attachStyleTransferPayload (request);
    Logger::info ("SampleGenPanel: generate model=" + request.model + " llm=" + (useEnhancer ? "on" : "off")
                  + " promptLen=" + juce::String (request.prompt.length()));

    generating.store (true);
    generateButton.setEnabled (false);
    tickCount = 0;
    startTimer (400);
    setStatus ("Starting...");
    repaint (0, 0, getWidth(), headerHeight);
    launchGenerateWorker (request, useEnhancer, notes, modelPrompt, fallbackPrompt, modelKey);
}

void SampleGenPanel::fillCoreSampleGenRequest (generation::SampleGenClient::Request& request, const juce::String& prompt) const
{
    request.prompt = prompt;
    request.model = samplegen_catalog::modelWireKey (selectedModelId() - 1);
    const auto bpm = bpmCombo.getText().getIntValue();
    request.bpm = bpm > 0 ? bpm : 120;
    const auto bars = barsCombo.getText().getIntValue();
    request.bars = bars > 0 ? bars : 4;
    request.key = composeKeyString();
    request.cfgScale = (float) cfgSlider.getValue();
    request.steps = juce::roundToInt (stepsSlider.getValue());
    request.sampler = samplerCombo.getText();
    request.initNoiseLevel = (float) initNoiseSlider.getValue();
}

void SampleGenPanel::attachStyleTransferPayload (generation::SampleGenClient::Request& request) const
{
    // Only a regular file of a sane size is read here on the message thread: a FIFO would
    // block it and a huge file would fill memory. Else the request goes without init audio.
    if (initAudioFile.getFullPathName().isNotEmpty() && initAudioFile.existsAsFile())
    {
        juce::MemoryBlock bytes;
        if (isRegularFileUpTo (initAudioFile, maxInitFileBytes) && initAudioFile.loadFileAsData (bytes) && bytes.getSize() > 0)
            request.initAudioBase64 = juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
        else
            Logger::warning ("SampleGenPanel: init audio not sent (not a readable file of at most 50 MB)");
        return;
    }

    const auto pasted = initBase64Editor.getText();
    if (pasted.length() > maxPastedInitChars)
    {
        Logger::warning ("SampleGenPanel: pasted init audio not sent (over 64 MiB)");
        return;
    }
    if (pasted.trim().isNotEmpty())
        request.initAudioBase64 = pasted.removeCharacters ("\r\n\t ").trim();
}

void SampleGenPanel::launchGenerateWorker (generation::SampleGenClient::Request request, bool useEnhancer,
                                           const juce::String& notes, const juce::String& modelPrompt,
                                           const juce::String& fallbackPrompt, const juce::String& modelKey)
{
    auto state = std::make_shared<WorkerState>();
    worker = state;
    gateway.reset(); // a cancel from an earlier stop must not end this call
    juce::Component::SafePointer<SampleGenPanel> safe (this);
    auto* client = sampleGenClient.get();

    const bool started = cloud::BackgroundWorkers::getInstance().start (
        "Sample generation",
        [state, safe, client, request, useEnhancer, notes, modelPrompt, fallbackPrompt, modelKey] (cloud::RequestCanceller&) mutable
        {
            const auto basePrompt = modelPrompt.isNotEmpty() ? modelPrompt : fallbackPrompt;
            auto finalPrompt = basePrompt;
            if (useEnhancer)
            {
                const auto answer = generation::PromptEnhancer().enhance (notes.isNotEmpty() ? notes : basePrompt, modelKey);
                if (answer.isNotEmpty())
                    finalPrompt = answer;
            }
            if (! state->enterInvoke())
                return state->finish(); // the panel went while the language model answered

            if (useEnhancer)
                juce::MessageManager::callAsync ([safe, finalPrompt]
                {
                    if (safe != nullptr)
                        safe->extraNotesEditor.setText (finalPrompt, false);
                });

            request.prompt = finalPrompt;
            const auto response = client->generate (request);
            juce::MessageManager::callAsync ([safe, response, finalPrompt]
            {
                if (safe != nullptr)
                    safe->generationFinished (response, finalPrompt);
            });
            state->finish();
        });

    if (! started)
    {
        state->finish();
        generation::SampleGenClient::Response refused;
        refused.error = "Sample generation is not available while Kavro is closing.";
        generationFinished (refused, request.prompt);
    }
}

void SampleGenPanel::timerCallback()
{
    ++tickCount;
    setStatus ("Generating" + juce::String::repeatedString (".", tickCount % 3 + 1));
    repaint (0, 0, getWidth(), headerHeight);
}

void SampleGenPanel::generationFinished (const generation::SampleGenClient::Response& response, const juce::String& finalPrompt)
{
    stopTimer();
    generating.store (false);
    generateButton.setEnabled (true);
    repaint (0, 0, getWidth(), headerHeight);

    if (response.error.isNotEmpty())
    {
        setStatus (response.error, true);
        Logger::warning ("SampleGenPanel: " + response.error);
        return;
    }

    // Samples live in the generation data folder: a saved project still finds them after a reboot.
    const auto written = generation::GenerationFiles::claimNewFile (outputFolder, "kavro_samplegen", "wav", true);
    if (written == juce::File())
        return setStatus ("Could not write temp WAV", true);
    if (const auto wrote = generation::GenerationFiles::writeClaimedFile (written, response.audioData.getData(), response.audioData.getSize());
        wrote.failed())
    {
        Logger::warning ("SampleGenPanel: " + wrote.getErrorMessage());
        return setStatus ("Write failed", true);
    }

    // Bytes that are no audio Kavro reads are refused and leave nothing behind; audio is
    // named for what its bytes are.
    juce::String refusal;
    const auto file = generation::GenerationFiles::settleAudioFile (written, refusal);
    if (file == juce::File())
    {
        Logger::warning ("SampleGenPanel: " + refusal);
        setStatus (refusal, true);
        if (alertNotPlaced)
            alertNotPlaced (refusal);
        return;
    }

    generation::GenerationResult result;
    result.success = true;
    result.audioFile = file;
    result.sampleRate = (double) response.sampleRate;
    result.numChannels = 2;
    result.originalPrompt = finalPrompt;
    result.lengthInSeconds = response.durationSeconds;
    if (! (result.lengthInSeconds > 0.0))
    {
        double rate = 0.0, seconds = 0.0;
        int channels = 0;
        const bool read = generation::GenerationFiles::readAudioFacts (file, rate, channels, seconds);
        result.lengthInSeconds = read && rate > 0.0 && seconds > 0.0 ? seconds : 2.0;
    }

    setStatus ("Done. Importing...");
    const auto notPlaced = onSampleGenerated ? onSampleGenerated (result) : juce::String();
    if (notPlaced.isNotEmpty())
        return setStatus (notPlaced, true);
    setStatus ("Completed.");
}

void SampleGenPanel::setStatus (const juce::String& text, bool isError)
{
    const bool footerChanges = footerHeightFor (statusLabel.getText()) != footerHeightFor (text);
    statusLabel.setText (text, juce::dontSendNotification);
    setThemeColour (statusLabel, juce::Label::textColourId, isError ? &Theme::error : &Theme::textSecondary);
    if (footerChanges)
    {
        resized();
        repaint();
    }
}

bool SampleGenPanel::isStatusShownAsError() const
{
    return statusLabel.findColour (juce::Label::textColourId) == getTheme().error;
}

//==============================================================================
void SampleGenPanel::applyAIPrefill (const ai::SampleGenPrefill& prefill)
{
    // A model key names a model only when it is one of the wire keys exactly, letter case
    // included; anything else keeps the model chosen.
    const auto key = prefill.model.trim();
    for (int index = 0; key.isNotEmpty() && index < samplegen_catalog::numModels; ++index)
        if (key == samplegen_catalog::modelWireKey (index))
            modelCombo.setSelectedId (index + 1, juce::dontSendNotification);
    updateVisibility();

    if (prefill.keyScale.isNotEmpty())
    {
        const auto text = prefill.keyScale.toLowerCase();
        const auto blank = text.lastIndexOfChar (' ');
        if (blank >= 0)
        {
            const auto root = text.substring (0, blank).trim();
            for (int i = 0; i < keyRootCombo.getNumItems(); ++i)
                if (keyRootCombo.getItemText (i).equalsIgnoreCase (root))
                {
                    keyRootCombo.setSelectedItemIndex (i, juce::dontSendNotification);
                    break;
                }
        }
        const auto quality = (blank >= 0 ? text.substring (blank + 1) : text).trim();
        keyQualityCombo.setSelectedId (quality == "minor" ? 2 : 1, juce::dontSendNotification);
    }

    if (prefill.tempo > 0)
        for (int i = 0; i < bpmCombo.getNumItems(); ++i)
            if (bpmCombo.getItemText (i).getIntValue() == prefill.tempo)
            {
                bpmCombo.setSelectedItemIndex (i, juce::dontSendNotification);
                break;
            }

    if (prefill.bars == 4 || prefill.bars == 8)
        barsCombo.setSelectedId (prefill.bars == 8 ? 2 : 1, juce::dontSendNotification);

    if (prefill.prompt.isNotEmpty())
        extraNotesEditor.setText (prefill.prompt, true);
    refreshPromptPreview();
}
} // namespace kavrodaw::ui
