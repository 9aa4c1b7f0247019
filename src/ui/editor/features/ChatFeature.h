#pragma once

#include "ui/editor/features/EditorHost.h"

#include <functional>
#include <memory>

namespace kavrodaw::ui
{
class AIChatPanel;

/** The chat panel over the assistant's command processor, with the chat's video link import. */
class ChatFeature final : public EditorFeature
{
public:
    /** The chat panel (hidden, in the chat's floating slot), the chat's video link import and
        the processor's hooks that open the editor's panels. */
    explicit ChatFeature (EditorHost& host);
    ~ChatFeature() override;

    /** The chat panel leaves its slot and goes, before the processor it talks to. */
    void shutdown() override;

    /** The chat side panel over the assistant's processor, from construction until the editor's teardown. */
    AIChatPanel* getAIChatPanel() noexcept { return aiChatPanel_.get(); }
    void toggleAICommandPanel();
    void showAICommandPanel (bool visible);
    /** Tells the chat panel, when it is shown, what a keyboard undo did. */
    void reportUndoToChat (bool ok, const juce::String& description, const juce::String& whyNotDone = {});

    /** Where the clip prompt bar's outcome goes (the chat panel shows it); empty: dropped. Message thread. */
    std::function<void (bool ok, const juce::String& message)> onClipPromptOutcome;

private:
    void setupAICommandProcessor();
    void setupAIChatPanel();
    /** The chat's video link hook: starts the import, answers, and offers to add the audio when ready (ChatFeatureYouTube.cpp). */
    void setupYouTubeChatImport();

    EditorHost& host_;
    // The chat panel over the assistant's processor: torn down before it.
    std::unique_ptr<AIChatPanel> aiChatPanel_;
    // The chat's video import offer awaiting its answer; a later request replaces it.
    std::shared_ptr<void> youtubeChatOffer_;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChatFeature)
    JUCE_DECLARE_NON_COPYABLE (ChatFeature)
};
} // namespace kavrodaw::ui
