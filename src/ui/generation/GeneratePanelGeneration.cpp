#include "ui/generation/GeneratePanel.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "app/OutsideText.h"
#include "cloud/BackgroundWorkers.h"
#include "generation/GenerationEngine.h"
#include "generation/minimax/BackendMiniMaxClient.h"

namespace kavrodaw::ui
{
namespace
{
    /** A file a late or cancelled run leaves in the samples folder: nothing refers to it. */
    void discardUnplacedFile (const juce::File& file)
    {
        if (file != juce::File() && file.existsAsFile())
            (void) file.deleteFile();
    }
} // namespace

void GeneratePanel::onGenerateClicked()
{
    // One generation at a time: Generate is off while one runs (clicks queued behind it change nothing).
    if (! generateButton.isEnabled())
        return;

    const auto prompt = promptEditor.getText().trim();
    if (prompt.isEmpty())
        return setStatus ("Please enter a prompt.");
    if (prompt.length() > maxPromptCharacters)
        return setStatus ("The prompt is too long (at most " + juce::String (maxPromptCharacters) + " characters).");

    // The numbers a request carries are the ones the fields show.
    if (bpmEditor.isVisible())
        bpmEditor.setText (juce::String ((int) getEffectiveBpm()), juce::dontSendNotification);

    switch (selectedBackend())
    {
        case Backend::MiniMax: startMiniMaxGeneration (prompt); break;
        case Backend::AceStep: startACEStepGeneration (prompt); break;
        case Backend::Lyria:   startLyriaGeneration (prompt); break;
    }
}

//==============================================================================
void GeneratePanel::startMiniMaxGeneration (const juce::String& prompt)
{
    const bool cover = selectedMode() == Mode::Cover;
    generation::minimax::MiniMaxRequest request;
    request.prompt = prompt;
    request.lyricsOptimizer = true;

    if (cover)
    {
        const int index = coverSourceCombo.getSelectedItemIndex();
        if (index < 0 || index >= (int) coverSourceTrackIds.size())
            return setStatus ("Select a source audio track for cover.");
        const auto file = getTrackAudioFile ? getTrackAudioFile (coverSourceTrackIds[(size_t) index]) : juce::File();
        if (file == juce::File() || ! file.exists())
            return setStatus ("Selected track has no audio file.");

        // Only a regular audio file of bounded size is sent, as its own bytes.
        juce::String audioError;
        juce::MemoryBlock bytes;
        if (! OutsideText::isRegularFile (file) || file.getSize() > maxCoverSourceBytes
            || OutsideAudio::open (file, audioError) == nullptr || ! file.loadFileAsData (bytes) || bytes.isEmpty())
            return setStatus ("Could not read audio file from track.");
        request.coverAudioBase64 = juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
    }
    else
    {
        request.bpm = getEffectiveBpm();
        request.isInstrumental = instrumentalToggle.getToggleState();
        request.durationHint = getDurationHintSeconds();
    }
    if (const auto lyrics = lyricsEditor.getText().trim(); lyrics.isNotEmpty())
        request.lyrics = lyrics;

    Logger::info ("GeneratePanel: MiniMax generate mode=" + juce::String (cover ? "cover" : "music") + " prompt="
                  + juce::String (prompt.length()) + " chars bpm=" + juce::String (request.bpm) + " instrumental="
                  + (request.isInstrumental ? "true" : "false") + " durationHint=" + juce::String (request.durationHint, 1) + "s");

    // The earlier run, if any, is cut off: its result carries an old stamp and is dropped.
    if (miniMaxClient != nullptr)
        miniMaxClient->cancelInFlightRequest();
    miniMaxCancelled = false;
    const auto run = ++miniMaxRun;
    auto client = std::make_shared<generation::minimax::BackendMiniMaxClient>();
    miniMaxClient = client;

    setStatus ("Generating via MiniMax... (may take a minute)");
    state = State::Generating;
    spinnerAngle = 0.0f;
    setGenerating (true);
    repaint();

    juce::Component::SafePointer<GeneratePanel> safe (this);
    const auto folder = getOutputFolder();
    const bool started = cloud::BackgroundWorkers::getInstance().start (
        "GeneratePanel-MiniMax", [safe, client, request, folder, run] (cloud::RequestCanceller&)
        {
            auto result = client->generate (request);
            if (result.success && ! client->downloadAudio (result, folder) && result.error.isEmpty())
                result.error = "Could not download the generated audio.";
            juce::MessageManager::callAsync ([safe, result, run]
            {
                auto* panel = safe.getComponent();
                if (panel == nullptr || run != panel->miniMaxRun)
                    return discardUnplacedFile (result.localFile);
                panel->onMiniMaxResult (result.success && result.localFile.existsAsFile(), result.localFile, result.duration,
                                        result.error);
            });
        });
    if (! started)
        onMiniMaxResult (false, {}, 0.0, "Kavro is shutting down.");
}

void GeneratePanel::onMiniMaxResult (bool ok, const juce::File& file, double seconds, const juce::String& error)
{
    if (miniMaxCancelled)
        return discardUnplacedFile (file);

    const auto notPlaced = ok && onMiniMaxAudioReady ? onMiniMaxAudioReady (file, seconds) : juce::String();
    if (ok && notPlaced.isEmpty())
    {
        setStatus ("Done! " + file.getFileName());
        state = State::Done;
        successFlash = 1.0f;
    }
    else
    {
        showFailure (ok ? notPlaced : error);
    }
    setGenerating (false);
    repaint();
}

//==============================================================================
void GeneratePanel::startLyriaGeneration (const juce::String& prompt)
{
    const bool pro = AppSettings::getGeminiModelPresetIndex() == 1;
    const bool instrumental = instrumentalToggle.getToggleState();
    const int bpm = (int) getEffectiveBpm();
    const auto lyrics = lyricsEditor.getText().trim();

    const auto appendExtras = [&] (juce::String text)
    {
        if (instrumental)
            text << " Instrumental only, no vocals.";
        if (lyrics.isNotEmpty())
            text << "\n\n" << lyrics;
        return text;
    };

    // Nothing stands in for a service the user has not set up: the panel says what is missing.
    if (engine.getRouter().getAvailableBackend() == nullptr)
        return showFailure (noMusicServiceText());

    // The queue's start notification turns the panel busy; until then Generate stays off.
    setGenerating (true);

    if (! pro)
    {
        const auto text = appendExtras (prompt);
        Logger::info ("GeneratePanel: Lyria Clip prompt=" + juce::String (text.length()) + " chars bpm=" + juce::String (bpm));
        setStatus ("Submitting to Lyria Clip...");
        engine.generateSample (text, 30.0, (double) bpm);
        return;
    }

    double duration = getDurationHintSeconds();
    const bool timestamps = prompt.contains ("[0:") || prompt.contains ("[1:") || prompt.contains ("[2:") || prompt.contains ("[3:");
    juce::String text;
    if (prompt.containsIgnoreCase ("second") || timestamps || prompt.containsIgnoreCase ("minute"))
    {
        text = prompt;
        if (duration <= 0.0)
            duration = 180.0;
    }
    else if (duration > 0.0)
    {
        const int n = (int) duration;
        juce::String length;
        if (n < 60)
        {
            length << n << "-second ";
        }
        else
        {
            length << (n / 60) << "-minute";
            if (n % 60 != 0)
                length << " " << (n % 60) << "-second";
            length << " ";
        }
        text = "Create a " + length + "track at " + juce::String (bpm) + " BPM. " + prompt;
    }
    else
    {
        text = "Create a full-length song at " + juce::String (bpm) + " BPM. " + prompt;
        duration = 180.0;
    }
    text = appendExtras (text);

    Logger::info ("GeneratePanel: Lyria Pro prompt=" + juce::String (text.length()) + " chars bpm=" + juce::String (bpm)
                  + " durationHint=" + juce::String (duration, 1) + "s instrumental=" + (instrumental ? "true" : "false"));
    setStatus ("Submitting to Lyria Pro (full song)...");
    engine.generateSample (text, duration, (double) bpm);
}

void GeneratePanel::jobStarted (const juce::String&)
{
    setStatus ("Generating... (this can take several minutes)");
    state = State::Generating;
    spinnerAngle = 0.0f;
    setGenerating (true);
    repaint();
}

void GeneratePanel::jobComplete (const generation::GenerationResult& result)
{
    Logger::info ("GeneratePanel: onJobComplete success=" + juce::String (result.success ? "true" : "false"));
    if (result.success)
    {
        setStatus ("Done! " + result.audioFile.getFileName() + " (" + juce::String (result.lengthInSeconds, 1) + "s)");
        state = State::Done;
        successFlash = 1.0f;
    }
    else
    {
        showFailure (result.errorMessage);
    }
    setGenerating (false);
    repaint();
}

void GeneratePanel::queueEmpty()
{
    setGenerating (false);
}
} // namespace kavrodaw::ui
