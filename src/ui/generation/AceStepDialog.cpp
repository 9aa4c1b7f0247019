#include "ui/generation/AceStepDialog.h"

#include "ai/tools/AceStep.h"
#include "model/ActionExecutor.h"
#include "app/Logger.h"
#include "cloud/BackgroundWorkers.h"
#include "generation/BackendACEStepClient.h"
#include "generation/GenerationServiceSettings.h"

namespace kavrodaw::ui
{
namespace
{
    const juce::Colour windowFill (0xff14141f), borderColour (0xff3a3a5c), fieldFill (0xff303058), fieldOutline (0xff2e2e4a),
        accent (0xff5b7fff), brightText (0xffececf4), softText (0xffaeaec8), mutedText (0xff8080a0), errorText (0xffff4757),
        successText (0xff2ed573), darkButton (0xff1e1e30);

    struct ModelChoice
    {
        int id;
        const char* label;
        const char* modelId;
    };
    constexpr ModelChoice kModels[] = {
        { 1, "XL Turbo (fast, recommended)", "acestep-v15-xl-turbo" },
        { 2, "XL SFT (balanced quality)", "acestep-v15-xl-sft" },
        { 3, "XL Base (highest quality)", "acestep-v15-xl-base" },
        { 4, "V1.5 Turbo (legacy 2B)", "acestep-v15-turbo" },
        { 5, "V1.5 SFT (legacy 2B)", "acestep-v15-sft" },
        { 6, "V1.5 Base (legacy 2B)", "acestep-v15-base" },
    };

    void styleEditor (juce::TextEditor& editor)
    {
        editor.setColour (juce::TextEditor::backgroundColourId, fieldFill.withAlpha (0.5f));
        editor.setColour (juce::TextEditor::outlineColourId, fieldOutline);
        editor.setColour (juce::TextEditor::focusedOutlineColourId, accent.withAlpha (0.7f));
        editor.setColour (juce::TextEditor::textColourId, brightText);
        // Escape typed in a field travels on to the dialog's window, which closes as the other
        // dialogs do; the field has nothing of its own to undo with it.
        editor.setEscapeAndReturnKeysConsumed (false);
    }
} // namespace

/** Runs one job and posts its result, with the run's stamp, to the dialog. */
class AceStepDialog::GenThread final : public juce::Thread
{
public:
    GenThread (AceStepDialog& dialog, generation::GenerationRequest requestToRun,
               std::shared_ptr<generation::BackendACEStepClient> clientToUse, juce::uint64 runStamp)
        : juce::Thread ("AceStep-Generate"),
          request (std::move (requestToRun)),
          safe (&dialog),
          client (std::move (clientToUse)),
          stamp (runStamp)
    {
    }

    void run() override
    {
        auto result = client->generate (request);
        juce::MessageManager::callAsync ([safe = safe, result, stamp = stamp]
        {
            auto* dialog = safe.getComponent();
            if (dialog != nullptr && dialog->busy && dialog->run == stamp)
                return dialog->onGenerationComplete (result);
            if (result.success && result.audioFile.existsAsFile())
                (void) result.audioFile.deleteFile(); // a cancelled job places nothing
        });
    }

private:
    const generation::GenerationRequest request;
    const juce::Component::SafePointer<AceStepDialog> safe;
    const std::shared_ptr<generation::BackendACEStepClient> client;
    const juce::uint64 stamp;
};

juce::String AceStepDialog::modelIdFor (int comboId)
{
    for (const auto& model : kModels)
        if (model.id == comboId)
            return model.modelId;
    return kModels[0].modelId;
}

AceStepDialog::AceStepDialog (model::Project& projectToUse, model::ActionExecutor& executorToUse)
    : outputFolder (generation::defaultGenerationDataFolder().getChildFile ("samples")),
      project (projectToUse),
      executor (executorToUse)
{
    ownLook.pinTheme ("dark");
    setLookAndFeel (&ownLook);
    setSize (520, 380);

    titleLabel.setText ("Generate Music (ACE-Step)", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 16.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, brightText);
    addAndMakeVisible (titleLabel);

    for (auto [label, text] : std::initializer_list<std::pair<juce::Label*, const char*>> {
             { &promptLabel, "Prompt" }, { &modelLabel, "Model" }, { &durationLabel, "Duration (sec)" }, { &trackLabel, "Track name" } })
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (juce::Font (13.0f));
        label->setColour (juce::Label::textColourId, softText);
        addAndMakeVisible (*label);
    }

    promptEditor.setReturnKeyStartsNewLine (true);
    promptEditor.onTextCut = [this]
    { setStatus ("The text was cut: a prompt holds at most " + juce::String (promptEditor.getCharacterLimit()) + " characters.", true); };
    // The dialog is drawn in its own palette in every theme.
    promptEditor.setTextToShowWhenEmpty ("e.g. Driving lo-fi hip-hop, 90 BPM, vinyl crackle, relaxed mood", mutedText);
    styleEditor (promptEditor);
    promptEditor.setComponentID ("prompt");
    addAndMakeVisible (promptEditor);

    for (const auto& model : kModels)
        modelCombo.addItem (model.label, model.id);
    modelCombo.setSelectedId (1, juce::dontSendNotification);
    modelCombo.setColour (juce::ComboBox::backgroundColourId, fieldFill);
    modelCombo.setColour (juce::ComboBox::textColourId, brightText);
    modelCombo.setColour (juce::ComboBox::outlineColourId, fieldOutline);
    modelCombo.setComponentID ("model");
    addAndMakeVisible (modelCombo);

    durationSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    durationSlider.setRange (10.0, 120.0, 1.0);
    durationSlider.setValue (30.0, juce::dontSendNotification);
    durationSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 48, 22);
    durationSlider.setColour (juce::Slider::trackColourId, accent.withAlpha (0.5f));
    durationSlider.setColour (juce::Slider::thumbColourId, accent);
    durationSlider.setColour (juce::Slider::textBoxTextColourId, brightText);
    durationSlider.setColour (juce::Slider::textBoxBackgroundColourId, fieldFill);
    durationSlider.setColour (juce::Slider::textBoxOutlineColourId, fieldOutline);
    durationSlider.setComponentID ("duration");
    addAndMakeVisible (durationSlider);

    // Styled first: a text editor keeps the colour its text was put in with.
    styleEditor (trackEditor);
    trackEditor.setText ("Generated", juce::dontSendNotification);
    trackEditor.setComponentID ("track");
    addAndMakeVisible (trackEditor);

    generateButton.setColour (juce::TextButton::buttonColourId, accent);
    generateButton.setColour (juce::TextButton::textColourOffId, brightText);
    generateButton.setComponentID ("generate");
    generateButton.onClick = [this] { onGenerateClicked(); };
    addAndMakeVisible (generateButton);

    cancelButton.setColour (juce::TextButton::buttonColourId, darkButton);
    cancelButton.setColour (juce::TextButton::textColourOffId, softText);
    cancelButton.setComponentID ("cancel");
    cancelButton.onClick = [this] { onCancelClicked(); };
    addAndMakeVisible (cancelButton);

    statusLabel.setFont (juce::Font (12.0f));
    statusLabel.setColour (juce::Label::textColourId, mutedText);
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setComponentID ("status");
    addAndMakeVisible (statusLabel);
}

AceStepDialog::~AceStepDialog()
{
    ++run; // whatever the thread still posts is dropped
    finishThread (5000);
    setLookAndFeel (nullptr);
}

juce::DialogWindow* AceStepDialog::show (model::Project& project, model::ActionExecutor& executor,
                                         std::function<void (const juce::String&)> alert)
{
    juce::DialogWindow::LaunchOptions options;
    auto* dialog = new AceStepDialog (project, executor);
    dialog->alertNotPlaced = std::move (alert);
    options.content.setOwned (dialog);
    options.dialogTitle = "Generate Music (ACE-Step)";
    options.dialogBackgroundColour = windowFill;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;
    options.componentToCentreAround = nullptr;
    return options.launchAsync();
}

void AceStepDialog::finishThread (int waitMs)
{
    if (client != nullptr)
        client->cancelInFlightRequest();
    if (genThread == nullptr)
        return;
    genThread->signalThreadShouldExit();
    if (genThread->waitForThreadToExit (waitMs))
    {
        genThread.reset();
        return;
    }
    // Still in its request: the worker set waits for it to end and then lets it go.
    std::shared_ptr<GenThread> straggler (genThread.release());
    if (! cloud::BackgroundWorkers::getInstance().start ("AceStep-Generate-Finish", [straggler] (cloud::RequestCanceller&)
                                                         { straggler->waitForThreadToExit (-1); }))
    {
        Logger::warning ("AceStepDialog: the generation thread is still running at shutdown");
        straggler->waitForThreadToExit (-1);
    }
}

void AceStepDialog::onGenerateClicked()
{
    if (busy.exchange (true))
        return;

    const auto prompt = promptEditor.getText().trim();
    if (prompt.isEmpty())
    {
        setStatus ("Enter a prompt to generate music.", true);
        busy = false;
        return;
    }

    generation::GenerationRequest request;
    request.prompt = prompt;
    request.durationSeconds = durationSlider.getValue();
    request.model = modelIdFor (modelCombo.getSelectedId());
    request.taskType = "text2music";
    request.lyrics = "[Instrumental]";
    request.thinking = true;
    request.outputDirectory = outputFolder;
    (void) outputFolder.createDirectory();
    request.inferenceSteps = request.model == "acestep-v15-xl-base" ? 50 : request.model == "acestep-v15-xl-sft" ? 27 : 8;

    setStatus ("Generating... (this may take 30-90 seconds)", false);
    generateButton.setEnabled (false);

    finishThread (1000);
    client = std::make_shared<generation::BackendACEStepClient>();
    genThread = std::make_unique<GenThread> (*this, request, client, ++run);
    genThread->startThread();
}

void AceStepDialog::onGenerationComplete (const generation::GenerationResult& result)
{
    busy = false;
    generateButton.setEnabled (true);
    finishThread (1000);

    if (! result.success)
    {
        setStatus ("Error: " + result.errorMessage, true);
        Logger::info ("AceStepDialog: generation failed: " + result.errorMessage);
        return;
    }
    const auto notPlaced = [this] (const juce::String& reason)
    {
        setStatus ("Error: " + reason, true);
        if (alertNotPlaced)
            alertNotPlaced (reason);
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Generation failed", reason, "OK");
    };
    if (! result.audioFile.existsAsFile())
        return notPlaced ("Generation succeeded but no audio file was produced.");

    auto name = trackEditor.getText().trim();
    if (name.isEmpty())
        name = "Generated";
    auto action = std::make_unique<ai::acestep_impl::PlaceAudioClipAction> (project, name, name, 0.0, result.audioFile,
                                                                                    result.lengthInSeconds);
    if (! executor.perform (std::move (action)))
        return notPlaced ("The clip of " + result.audioFile.getFileName() + " could not be placed.");

    setStatus ("Done! Clip placed on track '" + name + "'.", false);
    statusLabel.setColour (juce::Label::textColourId, successText);
    Logger::info ("AceStepDialog: placed clip for prompt: " + result.originalPrompt);
}

void AceStepDialog::onCancelClicked()
{
    if (! busy)
        return closeDialog();

    ++run; // the job's result, should it still come, is dropped
    finishThread (2000);
    busy = false;
    generateButton.setEnabled (true);
    setStatus ("Cancelled.", false);
}

void AceStepDialog::closeDialog()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void AceStepDialog::setStatus (const juce::String& text, bool isError)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, isError ? errorText : mutedText);
}

void AceStepDialog::resized()
{
    auto area = getLocalBounds().reduced (20);
    const auto cut = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };
    const auto row = [&cut] (juce::Label& label, int labelWidth, juce::Component& control)
    {
        auto r = cut (24);
        label.setBounds (r.removeFromLeft (juce::jmin (labelWidth, r.getWidth())));
        control.setBounds (r);
    };

    titleLabel.setBounds (cut (28));
    cut (8);
    promptLabel.setBounds (cut (16));
    promptEditor.setBounds (cut (72));
    cut (10);
    row (modelLabel, 60, modelCombo);
    cut (10);
    row (durationLabel, 100, durationSlider);
    cut (10);
    row (trackLabel, 100, trackEditor);
    cut (14);
    statusLabel.setBounds (cut (18));
    cut (10);
    auto buttons = cut (32);
    generateButton.setBounds (buttons.removeFromLeft (juce::jmax (0, (buttons.getWidth() - 10) / 2)));
    buttons.removeFromLeft (juce::jmin (10, buttons.getWidth()));
    cancelButton.setBounds (buttons);
}

void AceStepDialog::paint (juce::Graphics& g)
{
    g.fillAll (windowFill);
    const auto b = getLocalBounds().toFloat();
    g.setColour (borderColour);
    g.drawRoundedRectangle (juce::Rectangle<float> (b.getX() + 1.0f, b.getY() + 1.0f, juce::jmax (0.0f, b.getWidth() - 2.0f),
                                                    juce::jmax (0.0f, b.getHeight() - 2.0f)),
                            10.0f, 1.0f);
}
} // namespace kavrodaw::ui
