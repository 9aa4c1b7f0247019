#pragma once

#include "generation/GenerationResult.h"
#include "generation/SampleGenClient.h"
#include "ui/WrappedLabel.h"
#include "ui/WrappedTextBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kavrodaw::cloud
{
class InferenceGatewayClient;
}

namespace kavrodaw::ai
{
struct SampleGenPrefill;
}

namespace kavrodaw::ui
{
class ChipStrip;
class CollapsibleSection;
class SampleGenTagBrowser;

/** The side panel that makes a short sample loop with one of eight sample models
    behind the inference gateway: the model's own sections, the shared tempo, bars
    and key, free notes, guidance, steps, sampler and an optional init audio, a live
    preview of the model prompt, and Generate.

    Generate runs one worker at a time (optional prompt enhancement, then the
    gateway's blocking call); the loop is written to the generation "samples" folder
    and handed to onSampleGenerated. Destroying the panel stops a running worker
    within a second. Message thread only, but for the worker.
*/
class SampleGenPanel final : public juce::Component,
                             public juce::FileDragAndDropTarget,
                             private juce::Timer
{
public:
    /** Init audio above this size goes unsent (and is refused as a drop). */
    static constexpr juce::int64 maxInitFileBytes = 50 * 1024 * 1024;
    /** Pasted base64 above this length goes unsent. */
    static constexpr int maxPastedInitChars = 64 * 1024 * 1024;
    /** The footer's height with a one-line status; a longer status makes it taller (footerHeightFor). */
    static constexpr int headerHeight = 52, footerHeight = 66;
    static constexpr int panelWidth = 520, panelHeight = 900;

    /** The gateway must outlive the panel. */
    explicit SampleGenPanel (cloud::InferenceGatewayClient& gateway);
    ~SampleGenPanel() override;

    std::function<void()> onClose;
    /** Places the loop; answers empty when it was placed, else why not (the panel then
        shows the run as failed). */
    std::function<juce::String (const generation::GenerationResult&)> onSampleGenerated;
    /** Tells the user, beyond the status line, why a finished loop was refused. */
    std::function<void (const juce::String&)> alertNotPlaced;

    /** True while the status line is shown in the error colour. */
    bool isStatusShownAsError() const;

    void showPanel (bool show);
    bool isPanelShown() const noexcept { return panelShown; }

    void refreshPromptPreview();
    juce::String buildStructuredPromptSnapshot() const;
    juce::String buildPromptForGenerate() const { return buildStructuredPromptSnapshot(); }
    juce::String composeKeyString() const;
    void attachInitFile (const juce::File& file);

    /** Fills the panel from the assistant's request; starts nothing. */
    void applyAIPrefill (const ai::SampleGenPrefill& prefill);

    void onGenerateClicked();
    bool isGenerating() const noexcept { return generating.load(); }

    /** Where finished samples are written; the generation data folder's "samples" unless set. */
    void setOutputFolder (const juce::File& folder) { outputFolder = folder; }
    juce::File getOutputFolder() const { return outputFolder; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    // The controls, for the editor's own tests and the screenshots.
    juce::ComboBox& getModelCombo() noexcept         { return modelCombo; }
    juce::ComboBox& getBpmCombo() noexcept           { return bpmCombo; }
    juce::ComboBox& getBarsCombo() noexcept          { return barsCombo; }
    juce::ComboBox& getKeyRootCombo() noexcept       { return keyRootCombo; }
    juce::ComboBox& getKeyQualityCombo() noexcept    { return keyQualityCombo; }
    WrappedTextBox& getPromptPreview() noexcept      { return promptPreview; }
    WrappedTextBox& getExtraNotesEditor() noexcept   { return extraNotesEditor; }
    juce::TextEditor& getInitBase64Editor() noexcept { return initBase64Editor; }
    juce::ToggleButton& getEnhanceToggle() noexcept  { return enhanceToggle; }
    juce::ToggleButton& getShowTagsToggle() noexcept { return showTagsToggle; }
    juce::TextButton& getGenerateButton() noexcept   { return generateButton; }
    juce::TextButton& getClearButton() noexcept      { return clearButton; }
    juce::TextButton& getCloseButton() noexcept      { return closeButton; }
    juce::Label& getStatusLabel() noexcept           { return statusLabel; }
    juce::Label& getInitFileLabel() noexcept         { return initFileLabel; }
    juce::Label& getLengthHintLabel() noexcept       { return lengthHintLabel; }
    juce::Label& getTempoKeyLabel() noexcept         { return tempoKeyLabel; }
    juce::Label& getPreviewLabel() noexcept          { return previewLabel; }
    juce::Slider& getCfgSlider() noexcept            { return cfgSlider; }
    juce::Slider& getStepsSlider() noexcept          { return stepsSlider; }
    juce::Slider& getInitNoiseSlider() noexcept      { return initNoiseSlider; }
    juce::ComboBox& getSamplerCombo() noexcept       { return samplerCombo; }
    juce::Viewport& getConfigViewport() noexcept     { return configViewport; }
    juce::Component& getConfigContent() noexcept     { return configContent; }
    SampleGenTagBrowser* getTagBrowser() const noexcept { return tagBrowser.get(); }
    juce::File getInitAudioFile() const              { return initAudioFile; }

    /** The sections, by title ("Sound", "Gluten-V1", "Advanced"...); null for none. */
    CollapsibleSection* findSection (const juce::String& title) const;

    struct ModelControls;
    ModelControls& getModelControls() noexcept { return *models; }

private:
    friend struct ModelControls;
    struct WorkerState;

    // Construction.
    void setupModelCombo();
    void setupFoundationControls();
    void setupVocalControls();
    void setupEdmControls();
    void setupPianoControls();
    void setupStableBeatControls();
    void setupGlutenControls();
    void setupSaoInstrumentalControls();
    void setupCommonControls();
    void setupPromptPreview();
    void setupPromptAndAdvanced();
    void setupStyleTransfer();
    void setupGenerateRow();
    void setupTagBrowser();
    void addSection (CollapsibleSection& section, juce::Component& content);

    // Model sections.
    void rebuildFoundationInstrumentCombo();
    void edmPresetChosen();
    void pianoTypeChanged();
    void offerMoreTags (ChipStrip& strip, void (*vocabulary) (juce::StringArray&));
    juce::String buildPromptFoundationUi() const;
    juce::String buildPromptVocalUi() const;
    juce::String buildPromptEdmUi() const;
    juce::String buildPromptPianoUi() const;
    juce::String buildPromptStable() const;
    juce::String buildPromptStableBeatUi() const;
    juce::String buildPromptGlutenUi() const;
    juce::String buildPromptSaoInstrumentalUi() const;
    int selectedTempo (int fallback) const;
    juce::String trimmedNotes() const;

    // Visibility and layout.
    void modelSelectionChanged();
    void updateVisibility();
    void layoutConfigZone();
    /** The footer's height at the panel's width: the Generate button and the whole status, wrapped. */
    int footerHeightFor (const juce::String& status) const;
    int placeSection (CollapsibleSection* section, int y, int width, int rowGap);
    void tagToggleClicked();
    void browseForInitFile();
    void clearInitAudio();

    // The request flow.
    void fillCoreSampleGenRequest (generation::SampleGenClient::Request&, const juce::String& prompt) const;
    void attachStyleTransferPayload (generation::SampleGenClient::Request&) const;
    void launchGenerateWorker (generation::SampleGenClient::Request request, bool useEnhancer, const juce::String& notes,
                               const juce::String& modelPrompt, const juce::String& fallbackPrompt,
                               const juce::String& modelKey);
    void generationFinished (const generation::SampleGenClient::Response&, const juce::String& finalPrompt);
    void stopWorker();
    void timerCallback() override;
    void setStatus (const juce::String& text, bool isError = false);

    int selectedModelId() const { return modelCombo.getSelectedId(); }

    //==============================================================================
    cloud::InferenceGatewayClient& gateway;
    std::unique_ptr<generation::SampleGenClient> sampleGenClient;
    bool panelShown = false;

    juce::Label titleLabel;
    juce::TextButton closeButton { "x" };
    juce::ComboBox modelCombo;
    juce::Viewport configViewport;
    juce::Component configContent;

    std::unique_ptr<ModelControls> models;

    juce::Label tempoKeyLabel;
    juce::ComboBox bpmCombo, barsCombo, keyRootCombo, keyQualityCombo;
    juce::Label previewLabel;
    WrappedTextBox promptPreview;
    juce::Label extraNotesLabel;
    WrappedTextBox extraNotesEditor;
    juce::ToggleButton enhanceToggle { "Enhance with AI" };
    juce::Component advancedContent;
    std::unique_ptr<CollapsibleSection> advancedSection;
    juce::Slider cfgSlider;
    juce::Label cfgLabel;
    juce::Slider stepsSlider;
    juce::Label stepsLabel;
    juce::ComboBox samplerCombo;
    juce::Component styleTransferContent;
    std::unique_ptr<CollapsibleSection> styleTransferSection;
    juce::Label initFileLabel;
    juce::TextButton browseButton { "Browse..." };
    juce::TextButton clearButton { "Clear" };
    juce::TextEditor initBase64Editor;
    juce::Slider initNoiseSlider;
    juce::Label initNoiseLabel;
    juce::TextButton generateButton { "Generate" };
    WrappedLabel statusLabel;
    juce::Label lengthHintLabel;
    juce::ToggleButton showTagsToggle { "Show tag vocabulary" };
    std::unique_ptr<SampleGenTagBrowser> tagBrowser;

    juce::File initAudioFile;
    juce::File outputFolder;
    std::shared_ptr<juce::FileChooser> chooser;
    std::atomic<bool> generating { false };
    std::shared_ptr<WorkerState> worker;
    int tickCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleGenPanel)
};
} // namespace kavrodaw::ui
