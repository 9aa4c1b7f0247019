#include "ScriptedDialogs.h"

#include "ai/chat/AICommandProcessor.h"
#include "generation/ACEStepClient.h"
#include "generation/GenerationEngine.h"
#include "generation/GenerationServiceSettings.h"
#include "model/Clip.h"
#include "model/Project.h"
#include "model/Track.h"
#include "ui/generation/GeneratePanel.h"
#include "ui/generation/SampleGenPanel.h"
#include "ai/chat/BuiltInCommands.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GenerationFeature.h"

namespace kavrodaw::ui
{
namespace
{
    using test::EditorHarness;
    using test::ScriptedDialogs;

    juce::File writeWav (const juce::File& file, double seconds)
    {
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> buffer (2, (int) (seconds * 44100.0));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.3f * std::sin (0.02f * (float) i)), buffer.setSample (1, i, 0.3f);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    }

    /** A backend that answers every job at once with a result the test makes. */
    struct ScriptedBackend final : generation::ACEStepClient
    {
        explicit ScriptedBackend (std::function<generation::GenerationResult (const generation::GenerationRequest&)> a) : answer (std::move (a)) {}
        generation::ModelInfo getModelInfo() const override { return {}; }
        generation::GenerationResult generate (const generation::GenerationRequest& r) override { return answer (r); }
        bool connect() override { return true; }
        void disconnect() override {}
        bool isConnected() const override { return true; }
        std::function<generation::GenerationResult (const generation::GenerationRequest&)> answer;
    };

    /** The project as saved, but for when it was last changed. */
    juce::String contentOf (const model::Project& project)
    {
        auto tree = project.toValueTree().createCopy();
        auto metadata = tree.getChildWithName ("Metadata");
        metadata.removeProperty ("modifiedAt", nullptr);
        metadata.removeProperty ("modifiedAtMs", nullptr);
        return tree.toXmlString();
    }

    class EditorGeneration : public ::testing::Test
    {
    protected:
        EditorGeneration()
        {
            h.loadDemo();
            h.editor->setDialogs (std::make_unique<ScriptedDialogs> (script));
            // The start-up reconnection is over before a test puts its own backend in.
            EXPECT_TRUE (test::pumpUntil ([this] { return ! h.editor->getAssistant().getGenerationReconnector().isReconnecting(); }));
        }

        void useBackend (std::function<generation::GenerationResult (const generation::GenerationRequest&)> answer)
        {
            h.editor->getFeatures().generation().getGenerationEngine().getRouter().addBackend ("local", std::make_unique<ScriptedBackend> (std::move (answer)));
        }

        model::Track* trackNamed (const juce::String& name)
        {
            for (const auto& track : h.editor->getProject().getTracks())
                if (track->getName() == name)
                    return track.get();
            return nullptr;
        }

        EditorHarness h;
        std::shared_ptr<ScriptedDialogs::Script> script = std::make_shared<ScriptedDialogs::Script>();
    };
} // namespace

TEST_F (EditorGeneration, TheGeneratePanelIsMadeHiddenAndOpensFromTheMenuAndKey)
{
    auto* panel = h.editor->getFeatures().generation().getGeneratePanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->isPanelShown());
    EXPECT_EQ (panel->getParentComponent(), h.editor.get());

    h.editor->handleToolsMenu (5000);
    EXPECT_TRUE (panel->isPanelShown());
    EXPECT_TRUE (panel->isVisible());
    h.editor->getFeatures().generation().toggleGeneratePanel();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! panel->isPanelShown(); }));

    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('g', juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier, 'g')));
    EXPECT_TRUE (panel->isPanelShown());
}

TEST_F (EditorGeneration, ThePanelsQuestionsAreAnsweredFromTheProject)
{
    auto& panel = *h.editor->getFeatures().generation().getGeneratePanel();
    h.editor->getProject().setTempo (93.0);
    EXPECT_EQ (panel.getProjectTempo(), 93.0);

    const auto tracks = panel.getAudioTracks();
    int audio = 0;
    for (const auto& track : h.editor->getProject().getTracks())
        audio += track->isAudioTrack() ? 1 : 0;
    EXPECT_EQ ((int) tracks.size(), audio);

    for (const auto& id : { juce::String ("../x"), juce::String ("not-a-uuid"), juce::String(), juce::Uuid().toString() })
        EXPECT_EQ (panel.getTrackAudioFile (id), juce::File()) << id;
    auto* midi = h.editor->getProject().addTrack ("Keys", model::TrackType::midi);
    EXPECT_EQ (panel.getTrackAudioFile (midi->getId().toString()), juce::File());
}

TEST_F (EditorGeneration, AMiniMaxResultLandsAsOneUndoStepOnAnAISampleTrack)
{
    const auto file = writeWav (h.appData.getRoot().getChildFile ("song.wav"), 1.0);
    const auto before = h.editor->getProject().getTracks().size();
    const auto stateBefore = contentOf (h.editor->getProject());
    EXPECT_EQ (h.editor->getFeatures().generation().getGeneratePanel()->onMiniMaxAudioReady (file, 1.0), "");
    EXPECT_EQ (h.editor->getProject().getTracks().size(), before + 1);
    auto* track = trackNamed ("AI Sample");
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->getClips().size(), 1u);
    EXPECT_EQ (h.editor->getActionExecutor().getUndoDescription(), "Add generated sample");

    // One Ctrl+Z takes the track and its clip away, and nothing else.
    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 'z')));
    EXPECT_EQ (h.editor->getProject().getTracks().size(), before);
    EXPECT_EQ (trackNamed ("AI Sample"), nullptr);
    EXPECT_EQ (contentOf (h.editor->getProject()), stateBefore);
    EXPECT_TRUE (h.editor->getActionExecutor().redo());
    ASSERT_NE (trackNamed ("AI Sample"), nullptr);
    EXPECT_EQ (trackNamed ("AI Sample")->getClips().size(), 1u);

    // A file that is not there places nothing, says why and alerts.
    const auto notPlaced = h.editor->getFeatures().generation().getGeneratePanel()->onAceStepAudioReady (h.appData.getRoot().getChildFile ("missing.wav"), 1.0);
    EXPECT_EQ (notPlaced, "The generated file missing.wav is missing.");
    EXPECT_EQ (h.editor->getProject().getTracks().size(), before + 1);
    ASSERT_NE (script->lastNotice(), nullptr);
    EXPECT_EQ (script->lastNotice()->title, "Generation failed");
    EXPECT_EQ (script->lastNotice()->message, notPlaced);
}

TEST_F (EditorGeneration, AQueuedResultTheEditorCannotLoadIsAFailureInThePanelAndAnAlert)
{
    useBackend ([] (const generation::GenerationRequest& request)
    {
        generation::GenerationResult result;
        result.requestId = request.requestId;
        result.originalPrompt = request.prompt;
        result.success = true;
        result.audioFile = request.outputDirectory.getChildFile (request.requestId + "_mock.wav");
        (void) result.audioFile.replaceWithText ({}); // an empty file, as a development backend leaves
        result.lengthInSeconds = 30.0;
        return result;
    });
    const auto before = h.editor->getProject().getTracks().size();
    auto& panel = *h.editor->getFeatures().generation().getGeneratePanel();
    h.editor->getFeatures().generation().getGenerationEngine().generateSample ("rain", 30.0, 120.0);
    ASSERT_TRUE (test::pumpUntil ([&] { return script->lastNotice() != nullptr; }));
    EXPECT_EQ (script->lastNotice()->title, "Generation failed");
    EXPECT_TRUE (script->lastNotice()->message.startsWith ("Kavro cannot load the generated file ")) << script->lastNotice()->message;
    EXPECT_EQ (panel.getStatusText(), "Error: " + script->lastNotice()->message);
    EXPECT_EQ (panel.getState(), ui::GeneratePanel::State::Failed);
    EXPECT_EQ (panel.getSuccessFlash(), 0.0f);
    EXPECT_TRUE (panel.isStatusShownAsError());
    EXPECT_EQ (h.editor->getProject().getTracks().size(), before);
}

TEST_F (EditorGeneration, AQueuedResultIsPlacedUnderItsPromptAndAFailureOpensTheAlert)
{
    const auto prompt = juce::String ("A very long prompt about rain on a tin roof at midnight with cellos");
    useBackend ([] (const generation::GenerationRequest& request)
    {
        generation::GenerationResult result;
        result.requestId = request.requestId;
        result.originalPrompt = request.prompt;
        if (request.prompt.startsWith ("fail"))
            return result; // no message: the alert says it is unknown
        result.success = true;
        result.audioFile = writeWav (request.outputDirectory.getChildFile (request.requestId + ".wav"), 0.5);
        result.lengthInSeconds = 0.5;
        return result;
    });

    h.editor->getFeatures().generation().getGenerationEngine().generateSample (prompt, 30.0, 120.0);
    ASSERT_TRUE (test::pumpUntil ([&] { return trackNamed (prompt.substring (0, 48).trim()) != nullptr; }));
    EXPECT_TRUE (h.editor->getFeatures().generation().getGeneratePanel()->getStatusText().startsWith ("Done! "));

    h.editor->getFeatures().generation().getGenerationEngine().generateSample ("fail please", 30.0, 120.0);
    ASSERT_TRUE (test::pumpUntil ([&] { return script->lastNotice() != nullptr; }));
    EXPECT_EQ (script->lastNotice()->title, "Generation failed");
    EXPECT_EQ (script->lastNotice()->message, "Unknown error during generation.");
    EXPECT_EQ (script->lastNotice()->buttons, juce::StringArray ("OK"));
    EXPECT_EQ (script->lastNotice()->icon, juce::MessageBoxIconType::WarningIcon);
}

TEST_F (EditorGeneration, TheChatsCoverRequestOpensThePanelInCoverMode)
{
    juce::String answer;
    bool ok = false;
    h.editor->getAICommandProcessor()->processCommand ("make a cover of Bass", [&] (bool success, juce::String text)
    {
        ok = success;
        answer = text;
    });
    ASSERT_TRUE (test::pumpUntil ([&] { return answer.isNotEmpty(); }));
    EXPECT_TRUE (ok) << answer;
    auto* panel = h.editor->getFeatures().generation().getGeneratePanel();
    EXPECT_TRUE (panel->isPanelShown());
    EXPECT_EQ (panel->selectedBackend(), ui::GeneratePanel::Backend::MiniMax);
    EXPECT_EQ (panel->selectedMode(), ui::GeneratePanel::Mode::Cover);
}

TEST_F (EditorGeneration, TheAceStepItemOpensTheDialog)
{
    const auto windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();
    h.editor->handleToolsMenu (5006);
    ASSERT_TRUE (test::pumpUntil ([&] { return juce::TopLevelWindow::getNumTopLevelWindows() == windowsBefore + 1; }));
    juce::DialogWindow* dialog = nullptr;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (w->getName() == "Generate Music (ACE-Step)")
                dialog = w;
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getContentComponent()->getWidth(), 520);
    delete dialog;
}

TEST_F (EditorGeneration, TheSamplePanelOpensFromTheToolsMenuAndSaysWhatIsMissing)
{
    auto* panel = h.editor->getFeatures().generation().getSampleGenPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->isPanelShown());
    EXPECT_EQ (panel->getParentComponent(), h.editor.get());

    h.editor->handleToolsMenu (5007);
    EXPECT_TRUE (panel->isPanelShown());
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (panel->getWidth(), 520);

    // Nothing set up in the settings: Generate says what is missing and nothing runs on.
    panel->onGenerateClicked();
    ASSERT_TRUE (test::pumpUntil ([panel] { return ! panel->isGenerating(); }));
    EXPECT_TRUE (panel->getStatusLabel().getText().startsWith ("Sample generation is not set up"));
    EXPECT_TRUE (panel->getStatusLabel().getText().contains ("runpodEndpoint_samplegen"));
    EXPECT_TRUE (panel->getGenerateButton().isEnabled());

    panel->getCloseButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([panel] { return ! panel->isPanelShown(); }));
}

TEST_F (EditorGeneration, AGeneratedSampleLandsAsOneUndoStepOnATrackNamedByItsPrompt)
{
    const auto file = writeWav (h.appData.getRoot().getChildFile ("samples/kavro_samplegen.wav"), 1.0);
    const auto before = h.editor->getProject().getTracks().size();
    generation::GenerationResult result;
    result.success = true;
    result.audioFile = file;
    result.numChannels = 2;
    result.lengthInSeconds = 1.0;
    result.originalPrompt = "Synth Lead";
    h.editor->getFeatures().generation().getSampleGenPanel()->onSampleGenerated (result);
    EXPECT_EQ (h.editor->getProject().getTracks().size(), before + 1);
    auto* track = trackNamed ("Synth Lead");
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->getClips().size(), 1u);
    EXPECT_EQ (h.editor->getActionExecutor().getUndoDescription(), "Add generated sample");
}

TEST_F (EditorGeneration, TheChatsSampleRequestOpensThePanelFilled)
{
    juce::String answer;
    bool ok = false;
    h.editor->getAICommandProcessor()->processCommand ("generate a dark pad sample in d minor at 140 bpm, 8 bars",
                                                       [&] (bool success, juce::String text)
    {
        ok = success;
        answer = text;
    });
    ASSERT_TRUE (test::pumpUntil ([&] { return answer.isNotEmpty(); }));
    EXPECT_TRUE (ok) << answer;
    EXPECT_EQ (answer, "Opening **Sample Generation**. Review the panel, then hit **Generate**.");
    auto* panel = h.editor->getFeatures().generation().getSampleGenPanel();
    EXPECT_TRUE (panel->isPanelShown());
    EXPECT_EQ (panel->getBpmCombo().getText(), "140");
    EXPECT_EQ (panel->getBarsCombo().getText(), "8");
    EXPECT_EQ (panel->composeKeyString(), "D minor");
    EXPECT_TRUE (panel->getExtraNotesEditor().getText().contains ("dark pad"));
}
} // namespace kavrodaw::ui
