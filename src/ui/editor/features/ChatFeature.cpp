#include "ui/editor/features/ChatFeature.h"

#include "ui/arrangement/ArrangementView.h"
#include "ui/chat/AIChatPanel.h"
#include "ui/editor/EditorDialogs.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GenerationFeature.h"
#include "ui/generation/GeneratePanel.h"
#include "ui/generation/SampleGenPanel.h"

#include "ai/chat/AICommandProcessor.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "services/AssistantServices.h"
#include "session/Session.h"

namespace kavrodaw::ui
{
ChatFeature::ChatFeature (EditorHost& host) : host_ (host)
{
    setupAICommandProcessor();
}

ChatFeature::~ChatFeature() = default;

void ChatFeature::setupAICommandProcessor()
{
    auto& processor = host_.getAssistant().getCommandProcessor();
    setupAIChatPanel();

    setupYouTubeChatImport();

    processor.onCoverGeneration = [this] (const juce::String& source, ai::AICommandProcessor::Callback reply)
    {
        // Covers are made in the music generation panel: the answer comes once it is open.
        auto* generatePanel = host_.getFeatures().generation().getGeneratePanel();
        if (generatePanel == nullptr)
            return reply (false, "Covers come with music generation, which is not available in this window.");

        generatePanel->openForMiniMaxCover (source);
        host_.showFloatingPanel (EditorHost::FloatingPanel::generate, true);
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
        auto* project = &host_.getSession().getProject();
        if (project == nullptr)
            return reply (false, "No project is currently open.");
        auto* track = project->findTrackByFuzzyName (trackName);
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
        juce::MessageManager::callAsync ([safe = juce::WeakReference<ChatFeature> (this), source, name = track->getName()]
        {
            auto* arrangement = safe != nullptr ? safe->host_.getArrangementView() : nullptr;
            if (arrangement != nullptr && arrangement->onOpenStemSeparation)
                arrangement->onOpenStemSeparation (source, name);
        });
    };

    processor.onSampleGenPrefill = [this] (const ai::SampleGenPrefill& prefill, ai::AICommandProcessor::Callback reply)
    {
        // The answer comes once the panel shows, filled from the request.
        auto* sampleGenPanel = host_.getFeatures().generation().getSampleGenPanel();
        if (sampleGenPanel == nullptr)
            return reply (false, "Sample generation panel is not available.");
        host_.showFloatingPanel (EditorHost::FloatingPanel::sampleGen, true);
        sampleGenPanel->applyAIPrefill (prefill);
        if (! sampleGenPanel->isPanelShown())
            return reply (false, "Sample generation panel is not available.");
        reply (true, "Opening **Sample Generation**. Review the panel, then hit **Generate**.");
    };

    processor.onConfirmCreateSession = [safe = juce::WeakReference<ChatFeature> (this)] (const juce::String& message,
                                                                                        std::function<void (bool)> answer)
    {
        juce::MessageManager::callAsync ([safe, message, answer]
        {
            auto* chat = safe.get();
            // Without the editor there is no one to ask: the session is not created.
            const int button = chat != nullptr
                                   ? chat->host_.getDialogs().ask (juce::MessageBoxIconType::WarningIcon, "Confirm: Create Session", message,
                                                                   { "Yes, create session", "Cancel" }, nullptr)
                                   : -1;
            if (answer)
                answer (button == 0);
        });
    };
}

//==============================================================================
void ChatFeature::setupAIChatPanel()
{
    aiChatPanel_ = std::make_unique<ui::AIChatPanel> (host_.getAssistant().getCommandProcessor());
    auto* panel = aiChatPanel_.get();
    panel->onCloseRequested = [this] { showAICommandPanel (false); };
    // Escape hides the panel at once: the column goes back to the arrangement.
    panel->onHiddenByEscape = [this] { host_.relayout(); };
    host_.getEditorComponent().addChildComponent (*panel);
    panel->showPanel (false);
    host_.setFloatingPanel (EditorHost::FloatingPanel::chat, { panel, [panel] { return panel->isShown(); },
                                                               [panel] (bool show) { panel->showPanel (show); } });

    // The clip prompt bar's outcome shows in the chat.
    onClipPromptOutcome = [this] (bool ok, const juce::String& message)
    {
        if (aiChatPanel_ != nullptr)
            aiChatPanel_->addStatusLine (message, ok);
    };
}

void ChatFeature::shutdown()
{
    if (aiChatPanel_ == nullptr)
        return;
    host_.setFloatingPanel (EditorHost::FloatingPanel::chat, {});
    onClipPromptOutcome = nullptr;
    host_.getEditorComponent().removeChildComponent (aiChatPanel_.get());
    aiChatPanel_.reset(); // cancels its request; the late answer finds no panel
}

void ChatFeature::toggleAICommandPanel()      { host_.toggleFloatingPanel (EditorHost::FloatingPanel::chat); }
void ChatFeature::showAICommandPanel (bool v) { host_.showFloatingPanel (EditorHost::FloatingPanel::chat, v); }

void ChatFeature::reportUndoToChat (bool ok, const juce::String& description, const juce::String& whyNotDone)
{
    if (aiChatPanel_ != nullptr && aiChatPanel_->isShown())
        aiChatPanel_->consumeUndoResult (ok, description, whyNotDone);
}
} // namespace kavrodaw::ui
