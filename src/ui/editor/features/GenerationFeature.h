#pragma once

#include "ui/editor/features/EditorHost.h"

#include <memory>

namespace kavrodaw::cloud
{
class InferenceGatewayClient;
}

namespace kavrodaw::generation
{
class GenerationEngine;
struct GenerationResult;
}

namespace kavrodaw::ui
{
class GeneratePanel;
class SampleGenPanel;

/** Music and sample generation: the Generate and sample panels, the ACE-Step dialog and the placing of their results. */
class GenerationFeature final : public EditorFeature
{
public:
    /** The generation engine's completion and the two generation panels with their callbacks. */
    explicit GenerationFeature (EditorHost& host);
    ~GenerationFeature() override;

    /** The panels leave their slots and go, and the engine lets go of the editor, before the assistant goes. */
    void shutdown() override;

    void toggleGeneratePanel();
    void showGeneratePanel (bool visible);
    /** The music generation panel, null once the feature shut down. */
    ui::GeneratePanel* getGeneratePanel() noexcept { return generatePanel_.get(); }
    /** The assistant's music generation engine. */
    generation::GenerationEngine& getGenerationEngine() noexcept;
    /** Asks the generation engine to connect its backends again from the settings (off the message thread). */
    void reconnectSampleGenerationFromSettings();
    /** Opens a new one-shot "Generate Music (ACE-Step)" dialog over the project. */
    void openAceStepDialog();
    void toggleSampleGenPanel();
    void showSampleGenPanel (bool visible);
    /** The sample generation panel, null once the feature shut down. */
    ui::SampleGenPanel* getSampleGenPanel() noexcept { return sampleGenPanel_.get(); }

    /** Places a generated file on a new audio track at the playhead, as one undo step;
        empty when it was placed, else why not (nothing is placed then). */
    juce::String addGeneratedSampleToArrangement (const generation::GenerationResult& result);
    /** The same, with an alert that says why when the result could not be placed. */
    juce::String placeResult (const generation::GenerationResult& result);

private:
    EditorHost& host_;
    // The music generation panel over the assistant's generation engine: gone before it.
    std::unique_ptr<ui::GeneratePanel> generatePanel_;
    // The serverless gateway with the user's own key, and the sample generation panel over it (gone first).
    std::unique_ptr<cloud::InferenceGatewayClient> inferenceGatewayClient_;
    std::unique_ptr<ui::SampleGenPanel> sampleGenPanel_;

    JUCE_DECLARE_NON_COPYABLE (GenerationFeature)
};
} // namespace kavrodaw::ui
