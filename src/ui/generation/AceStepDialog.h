#pragma once

#include "generation/GenerationResult.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/WrappedTextBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace kavrodaw::model
{
class ActionExecutor;
class Project;
} // namespace kavrodaw::model

namespace kavrodaw::generation
{
class BackendACEStepClient;
struct GenerationRequest;
} // namespace kavrodaw::generation

namespace kavrodaw::ui
{
/** The one-shot "Generate Music (ACE-Step)" dialog: a prompt, one of six
    ACE-Step models, a length and a track name; one job on Kavro's backend
    service, whose audio is placed at beat 0 on the named audio track (made when
    there is none) as one undo step through the AI action executor.

    The job runs on the dialog's "AceStep-Generate" thread over a client object
    that Cancel and the destructor cancel before they wait (2000 ms and 5000 ms);
    a thread still running then is handed to the process's worker set, never
    ended by force. A cancelled job, or one whose dialog has gone, never places
    a clip. Message thread only; the project and executor outlive the dialog.
*/
class AceStepDialog final : public juce::Component
{
public:
    AceStepDialog (model::Project& project, model::ActionExecutor& executor);
    ~AceStepDialog() override;

    /** Opens a new dialog in its own window; the window owns it. alert, when given, takes
        the place of the dialog's own message box for a result that could not be placed. */
    static juce::DialogWindow* show (model::Project& project, model::ActionExecutor& executor,
                                     std::function<void (const juce::String&)> alert = {});

    /** Tells the user why a finished result was not placed; empty: a message box. */
    std::function<void (const juce::String&)> alertNotPlaced;

    /** The model id for a model combo id (1 to 6; any other gives the first). */
    static juce::String modelIdFor (int comboId);

    void onGenerateClicked();
    void onCancelClicked();
    void onGenerationComplete (const generation::GenerationResult& result);
    void setStatus (const juce::String& text, bool isError);
    void closeDialog();

    bool isBusy() const noexcept { return busy; }
    juce::String getStatusText() const { return statusLabel.getText(); }

    /** The folder the audio is written to (the generation data folder's "samples"). */
    juce::File outputFolder;

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    class GenThread;

    void finishThread (int waitMs);

    model::Project& project;
    model::ActionExecutor& executor;
    // The dialog keeps its own dark palette in every theme, faces and text alike; first of
    // the members, so it outlives every child that draws with it.
    KavroLookAndFeel ownLook;

    juce::Label titleLabel, promptLabel;
    WrappedTextBox promptEditor;
    juce::Label modelLabel;
    juce::ComboBox modelCombo;
    juce::Label durationLabel;
    juce::Slider durationSlider;
    juce::Label trackLabel;
    juce::TextEditor trackEditor;
    juce::TextButton generateButton { "Generate" }, cancelButton { "Cancel" };
    juce::Label statusLabel;

    std::atomic<bool> busy { false };
    std::unique_ptr<GenThread> genThread;
    std::shared_ptr<generation::BackendACEStepClient> client;
    juce::uint64 run = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AceStepDialog)
};
} // namespace kavrodaw::ui
