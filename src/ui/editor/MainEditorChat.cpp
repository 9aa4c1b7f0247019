#include "ui/editor/MainEditor.h"

#include "ui/chat/AIChatPanel.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GenerationFeature.h"
#include "ui/generation/GeneratePanel.h"
#include "ui/generation/SampleGenPanel.h"

#include "ai/chat/AICommandProcessor.h"
#include "model/Clip.h"
#include "model/Track.h"

namespace kavrodaw::ui
{
void MainEditor::setupAICommandProcessor()
{
    auto& processor = *aiCommandProcessor_;
    setupAIChatPanel();

    setupYouTubeChatImport();

    processor.onCoverGeneration = [this] (const juce::String& source, ai::AICommandProcessor::Callback reply)
    {
        // Covers are made in the music generation panel: the answer comes once it is open.
        auto& generation = getFeatures().generation();
        auto* generatePanel = generation.getGeneratePanel();
        if (generatePanel == nullptr || ! generatePanelSlot_.exists())
            return reply (false, "Covers come with music generation, which is not available in this window.");

        generatePanel->openForMiniMaxCover (source);
        generation.showGeneratePanel (true);
        if (! generatePanel->isPanelShown())
            return reply (false, "The AI Sample Generator could not be opened.");

        juce::String text = "Opening the AI Sample Generator in **Cover** mode";
        if (source.isNotEmpty())
            text << " with source: **" << source << "**";
        text << ".\n\nAdd a style prompt, then hit **Generate**.";
        reply (true, text);
    };

    processor.onStemSeparation = [this] (const juce::String& trackName, ai::AICommandProcessor::Callback reply)
    {
        if (trackName.isEmpty())
            return reply (false, "Please specify a track name, e.g. \"separate stems of Guitar\".");
        if (project_ == nullptr)
            return reply (false, "No project is currently open.");
        auto* track = project_->findTrackByFuzzyName (trackName);
        if (track == nullptr)
            return reply (false, "Could not find a track named **" + trackName + "**.");

        juce::File source;
        for (const auto& clip : track->getClips())
        {
            const auto* audio = clip != nullptr ? clip->getAudioData() : nullptr;
            if (audio != nullptr && audio->sourceFilePath.isNotEmpty())
            {
                source = juce::File::isAbsolutePath (audio->sourceFilePath) ? juce::File (audio->sourceFilePath) : juce::File();
                break; // only the first audio clip is looked at
            }
        }
        if (source == juce::File() || ! source.existsAsFile())
            return reply (false, "Track **" + track->getName() + "** has no audio clip to separate.");

        reply (true, "Opening **Stem Separation** for **" + track->getName() + "**.");
        // The docked stem separation panel comes with its own subsystem; until then nothing opens.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainEditor> (this), source, name = track->getName()]
        {
            if (auto* editor = safe.getComponent(); editor != nullptr && editor->arrangementView_ != nullptr
                                                        && editor->arrangementView_->onOpenStemSeparation)
                editor->arrangementView_->onOpenStemSeparation (source, name);
        });
    };

    processor.onSampleGenPrefill = [this] (const ai::SampleGenPrefill& prefill, ai::AICommandProcessor::Callback reply)
    {
        // The answer comes once the panel shows, filled from the request.
        auto& generation = getFeatures().generation();
        auto* sampleGenPanel = generation.getSampleGenPanel();
        if (sampleGenPanel == nullptr || ! sampleGenPanelSlot_.exists())
            return reply (false, "Sample generation panel is not available.");
        generation.showSampleGenPanel (true);
        sampleGenPanel->applyAIPrefill (prefill);
        if (! sampleGenPanel->isPanelShown())
            return reply (false, "Sample generation panel is not available.");
        reply (true, "Opening **Sample Generation**. Review the panel, then hit **Generate**.");
    };

    processor.onConfirmCreateSession = [safe = juce::Component::SafePointer<MainEditor> (this)] (const juce::String& message,
                                                                                               std::function<void (bool)> answer)
    {
        juce::MessageManager::callAsync ([safe, message, answer]
        {
            auto* editor = safe.getComponent();
            // Without the editor there is no one to ask: the session is not created.
            const int button = editor != nullptr
                                   ? editor->getDialogs().ask (juce::MessageBoxIconType::WarningIcon, "Confirm: Create Session", message,
                                                               { "Yes, create session", "Cancel" }, nullptr)
                                   : -1;
            if (answer)
                answer (button == 0);
        });
    };
}

//==============================================================================
void MainEditor::setupAIChatPanel()
{
    aiChatPanel_ = std::make_unique<ui::AIChatPanel> (*aiCommandProcessor_);
    auto* panel = aiChatPanel_.get();
    panel->onCloseRequested = [this] { showAICommandPanel (false); };
    // Escape hides the panel at once: the column goes back to the arrangement.
    panel->onHiddenByEscape = [this]
    {
        resized();
        syncPanelToggleButtons();
    };
    addChildComponent (*panel);
    panel->showPanel (false);
    setFloatingPanel (FloatingPanel::chat, { panel, [panel] { return panel->isShown(); },
                                             [panel] (bool show) { panel->showPanel (show); } });

    // The clip prompt bar's outcome shows in the chat.
    onClipPromptOutcome = [this] (bool ok, const juce::String& message)
    {
        if (aiChatPanel_ != nullptr)
            aiChatPanel_->addStatusLine (message, ok);
    };
}

void MainEditor::shutdownAIChatPanel()
{
    if (aiChatPanel_ == nullptr)
        return;
    aiPanelAnimator_.cancelAnimation (aiChatPanel_.get(), false);
    chatPanelSlot_ = {};
    onClipPromptOutcome = nullptr;
    removeChildComponent (aiChatPanel_.get());
    aiChatPanel_.reset(); // cancels its request; the late answer finds no panel
}

void MainEditor::reportUndoToChat (bool ok, const juce::String& description)
{
    if (aiChatPanel_ != nullptr && aiChatPanel_->isShown())
        aiChatPanel_->consumeUndoResult (ok, description);
}
} // namespace kavrodaw::ui
