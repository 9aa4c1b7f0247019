#include "ui/generation/GeneratePanel.h"

#include "app/Logger.h"
#include "cloud/AudioUpload.h"
#include "cloud/BackgroundWorkers.h"
#include "generation/BackendACEStepClient.h"

namespace kavrodaw::ui
{
generation::GenerationRequest buildAceStepRequest (const AceStepRequestParams& p)
{
    generation::GenerationRequest request;
    request.prompt = p.prompt;
    request.bpm = p.bpm;
    request.vocalLanguage = "en";
    if (p.lyrics.isNotEmpty())
        request.lyrics = p.lyrics;

    request.model = p.modelIndex == 2 ? "acestep-v15-xl-sft" : p.modelIndex == 3 ? "acestep-v15-xl-base" : "acestep-v15-xl-turbo";
    if (request.model == "acestep-v15-xl-base")
        request.inferenceSteps = 50;
    else if (request.model == "acestep-v15-xl-sft")
        request.inferenceSteps = 27;

    const auto baseModel = [&request]
    {
        request.model = "acestep-v15-xl-base";
        request.inferenceSteps = 50;
    };
    switch (p.task)
    {
        case 1:
        {
            static constexpr double durations[] = { 10.0, 30.0, 60.0, 120.0, 180.0, 300.0 };
            request.taskType = "text2music";
            request.durationSeconds = p.durationIndex >= 1 && p.durationIndex <= 6 ? durations[p.durationIndex - 1] : 30.0;
            break;
        }
        case 2:
            request.taskType = "cover";
            request.srcAudioBase64 = p.sourceAudioBase64;
            request.coverStrength = p.coverStrength;
            break;
        case 3:
            request.taskType = "repaint";
            request.srcAudioBase64 = p.sourceAudioBase64;
            request.repaintingStart = p.repaintStart;
            request.repaintingEnd = p.repaintEnd;
            break;
        case 4:
            request.taskType = "extract";
            request.srcAudioBase64 = p.sourceAudioBase64;
            request.instruction = "Extract the " + p.trackName + " track from the audio:";
            baseModel();
            request.thinking = false;
            break;
        case 5:
            request.taskType = "lego";
            request.srcAudioBase64 = p.sourceAudioBase64;
            request.instruction = "Generate the " + p.trackName + " track based on the audio context:";
            baseModel();
            request.thinking = true;
            break;
        case 6:
            request.taskType = "complete";
            request.srcAudioBase64 = p.sourceAudioBase64;
            request.instruction = "Complete the input track with drums, bass, guitar:";
            baseModel();
            request.thinking = true;
            break;
        default:
            break;
    }
    return request;
}

//==============================================================================
void GeneratePanel::initAceStepControls()
{
    const auto row = [this] (juce::Label& label, const juce::String& text, juce::Component& control)
    {
        label.setText (text, juce::dontSendNotification);
        initLabel (label);
        addAndMakeVisible (label);
        addAndMakeVisible (control);
    };
    const auto items = [] (juce::ComboBox& combo, const juce::StringArray& texts, int selected)
    {
        for (int i = 0; i < texts.size(); ++i)
            combo.addItem (texts[i], i + 1);
        combo.setSelectedId (selected, juce::dontSendNotification);
    };

    row (aceTaskLabel, "Task", aceTaskCombo);
    items (aceTaskCombo, { "Text to Music", "Cover / Remix", "Repaint Section", "Extract Stem", "Add Track (Lego)",
                           "Generate Accompaniment" }, 1);
    aceTaskCombo.onChange = [this] { updateControlVisibility(); };

    row (aceModelLabel, "Model", aceModelCombo);
    items (aceModelCombo, { "xl-turbo (fast)", "xl-sft (balanced)", "xl-base (best)" }, 1);

    row (aceDurationLabel, "Duration", aceDurationCombo);
    items (aceDurationCombo, { "10s preview", "30s clip", "60s (1 min)", "120s (2 min)", "180s (3 min)", "300s (5 min)" }, 2);

    row (aceSourceLabel, "Source", aceSourceCombo);
    aceSourceCombo.setTextWhenNoChoicesAvailable ("No audio tracks");
    aceSourceCombo.setTextWhenNothingSelected ("Select track...");

    row (aceStrengthLabel, "Strength", aceStrengthSlider);
    aceStrengthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    aceStrengthSlider.setRange (0.0, 1.0, 0.05);
    aceStrengthSlider.setValue (0.8, juce::dontSendNotification);
    aceStrengthSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 22);
    aceStrengthSlider.setTooltip ("0.2 = more style transfer, 1.0 = strict structure");
    aceStrengthSlider.setColour (juce::Slider::thumbColourId, col::accent);
    aceStrengthSlider.setColour (juce::Slider::trackColourId, col::surfaceBright.withAlpha (0.6f));
    aceStrengthSlider.setColour (juce::Slider::backgroundColourId, col::surfaceBright.withAlpha (0.3f));

    const auto numberField = [] (juce::TextEditor& editor, const juce::String& allowed)
    {
        editor.setInputRestrictions (6, allowed);
        editor.setJustification (juce::Justification::centred);
        initTextField (editor, false);
    };
    row (aceStartLabel, "Start (s)", aceStartEditor);
    numberField (aceStartEditor, "0123456789.");
    aceStartEditor.setText ("0", juce::dontSendNotification);
    row (aceEndLabel, "End (s)", aceEndEditor);
    numberField (aceEndEditor, "0123456789.-");
    aceEndEditor.setTextToShowWhenEmpty ("-1 (end)", col::textMuted); // the panel's own palette

    row (aceInstrumentLabel, "Instrument", aceInstrumentCombo);
    items (aceInstrumentCombo, { "drums", "bass", "guitar", "keyboard", "strings", "synth", "vocals", "percussion", "brass",
                                 "woodwinds", "fx" }, 1);

    row (aceStemLabel, "Stem", aceStemCombo);
    items (aceStemCombo, { "vocals", "backing_vocals", "drums", "bass", "guitar", "keyboard", "percussion", "strings", "synth",
                           "fx", "brass", "woodwinds" }, 1);
}

void GeneratePanel::updateAceStepVisibility (bool aceStep, int task)
{
    const auto show = [] (bool visible, std::initializer_list<juce::Component*> components)
    {
        for (auto* component : components)
            component->setVisible (visible);
    };
    show (aceStep, { &aceTaskLabel, &aceTaskCombo, &aceModelLabel, &aceModelCombo });
    show (aceStep && task == 1, { &aceDurationLabel, &aceDurationCombo });
    const bool source = aceStep && task >= 2;
    if (source)
        refreshAceSourceList();
    show (source, { &aceSourceLabel, &aceSourceCombo });
    show (aceStep && task == 2, { &aceStrengthLabel, &aceStrengthSlider });
    show (aceStep && task == 3, { &aceStartLabel, &aceStartEditor, &aceEndLabel, &aceEndEditor });
    show (aceStep && task == 4, { &aceStemLabel, &aceStemCombo });
    show (aceStep && task == 5, { &aceInstrumentLabel, &aceInstrumentCombo });

    // The stem and accompaniment tasks need the base model.
    if (task >= 4)
    {
        aceModelCombo.setSelectedId (3, juce::dontSendNotification);
        aceModelCombo.setEnabled (false);
    }
    else
    {
        aceModelCombo.setEnabled (true);
    }
}

void GeneratePanel::layoutAceStepControls (juce::Rectangle<int>& area, int rowHeight, int gap)
{
    const auto place = [] (juce::Rectangle<int>& row, juce::Component& component, int width)
    {
        component.setBounds (row.removeFromLeft (juce::jmax (0, width)));
    };
    const auto nextRow = [&area, rowHeight, gap]
    {
        auto row = area.removeFromTop (rowHeight);
        area.removeFromTop (gap);
        return row;
    };
    const auto labelled = [&] (juce::Label& label, int labelWidth, juce::Component& control, int controlWidth)
    {
        if (! label.isVisible())
            return;
        auto row = nextRow();
        place (row, label, labelWidth);
        row.removeFromLeft (4);
        place (row, control, controlWidth < 0 ? row.getWidth() : controlWidth);
    };

    labelled (aceTaskLabel, 36, aceTaskCombo, 200);
    labelled (aceModelLabel, 42, aceModelCombo, 160);
    labelled (aceSourceLabel, 50, aceSourceCombo, -1);
    labelled (aceStrengthLabel, 60, aceStrengthSlider, -1);
    if (aceStartLabel.isVisible())
    {
        auto row = nextRow();
        place (row, aceStartLabel, 56);
        row.removeFromLeft (4);
        place (row, aceStartEditor, 60);
        row.removeFromLeft (12);
        place (row, aceEndLabel, 48);
        row.removeFromLeft (4);
        place (row, aceEndEditor, 60);
    }
    labelled (aceInstrumentLabel, 72, aceInstrumentCombo, 140);
    labelled (aceStemLabel, 42, aceStemCombo, 140);
}

//==============================================================================
void GeneratePanel::startACEStepGeneration (const juce::String& prompt)
{
    const int task = selectedAceMode();
    AceStepRequestParams params;
    params.task = task;

    if (task != 1)
    {
        const int index = aceSourceCombo.getSelectedItemIndex();
        if (index < 0 || index >= (int) aceSourceTrackIds.size())
            return setStatus ("Select a source audio track.");
        const auto file = getTrackAudioFile ? getTrackAudioFile (aceSourceTrackIds[(size_t) index]) : juce::File();
        if (file == juce::File() || ! file.exists())
            return setStatus ("Selected track has no audio file.");
        // Only a regular audio file that decodes and lasts at most ten minutes goes out, as FLAC.
        params.sourceAudioBase64 = cloud::encodeAudioFileAsFlacBase64 (file);
        if (params.sourceAudioBase64.isEmpty())
            return setStatus ("Could not read audio file from track.");
    }

    const auto number = [] (const juce::TextEditor& editor, float whenEmpty)
    {
        const auto text = editor.getText().trim();
        return text.isEmpty() ? whenEmpty : text.getFloatValue();
    };
    params.prompt = prompt;
    params.bpm = getEffectiveBpm();
    params.lyrics = lyricsEditor.getText().trim();
    params.modelIndex = aceModelCombo.getSelectedId();
    params.durationIndex = aceDurationCombo.getSelectedId();
    params.coverStrength = (float) aceStrengthSlider.getValue();
    // A section runs from a start of 0 or more to a later end, or to the end of the audio (-1).
    params.repaintStart = juce::jmax (0.0f, number (aceStartEditor, 0.0f));
    params.repaintEnd = number (aceEndEditor, -1.0f);
    if (params.repaintEnd <= params.repaintStart)
        params.repaintEnd = -1.0f;
    if (task == 3)
    {
        aceStartEditor.setText (juce::String (params.repaintStart), juce::dontSendNotification);
        aceEndEditor.setText (params.repaintEnd < 0.0f ? juce::String() : juce::String (params.repaintEnd), juce::dontSendNotification);
    }
    params.trackName = task == 4 ? aceStemCombo.getText() : task == 5 ? aceInstrumentCombo.getText() : juce::String();

    auto request = buildAceStepRequest (params);
    request.outputDirectory = getOutputFolder();
    (void) request.outputDirectory.createDirectory();

    Logger::info ("GeneratePanel: ACE-Step generate task=" + request.taskType + " model=" + request.model + " bpm="
                  + juce::String (request.bpm) + " duration=" + juce::String (request.durationSeconds) + "s");

    if (aceStepClient != nullptr)
        aceStepClient->cancelInFlightRequest();
    aceStepCancelled = false;
    const auto run = ++aceStepRun;
    auto client = std::make_shared<generation::BackendACEStepClient>();
    aceStepClient = client;

    setStatus ("Generating via ACE-Step... (may take a minute)");
    state = State::Generating;
    spinnerAngle = 0.0f;
    setGenerating (true);
    repaint();

    juce::Component::SafePointer<GeneratePanel> safe (this);
    const bool started = cloud::BackgroundWorkers::getInstance().start (
        "GeneratePanel-ACEStep", [safe, client, request, run] (cloud::RequestCanceller&)
        {
            const auto result = client->generate (request);
            juce::MessageManager::callAsync ([safe, result, run]
            {
                auto* panel = safe.getComponent();
                if (panel == nullptr || run != panel->aceStepRun)
                {
                    if (result.success && result.audioFile.existsAsFile())
                        (void) result.audioFile.deleteFile(); // nothing will ever place it
                    return;
                }
                panel->onACEStepResult (result.success && result.audioFile.existsAsFile(), result.audioFile,
                                        result.lengthInSeconds, result.errorMessage);
            });
        });
    if (! started)
        onACEStepResult (false, {}, 0.0, "Kavro is shutting down.");
}

void GeneratePanel::onACEStepResult (bool ok, const juce::File& file, double seconds, const juce::String& error)
{
    if (aceStepCancelled)
    {
        if (ok)
            (void) file.deleteFile();
        return;
    }

    const auto notPlaced = ok && onAceStepAudioReady ? onAceStepAudioReady (file, seconds) : juce::String();
    if (ok && notPlaced.isEmpty())
    {
        setStatus ("Done! " + file.getFileName() + " (" + juce::String (seconds, 1) + "s)");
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
} // namespace kavrodaw::ui
