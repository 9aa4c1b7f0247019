#pragma once

#include "ui/editor/features/EditorHost.h"

#include <map>
#include <memory>
#include <optional>

namespace kavrodaw::ui
{
class GamePanel;

/** The game panel: its reference download, reference and game tracks, and its stem-model list. */
class GameFeature final : public EditorFeature
{
public:
    /** Makes the game panel (hidden, in its floating slot) over the assistant's game engine, with its callbacks. */
    explicit GameFeature (EditorHost& host);
    ~GameFeature() override;

    /** The game panel leaves its slot and goes, before the assistant and its game engine. */
    void shutdown() override;

    void toggleGamePanel();
    void showGamePanel (bool visible);
    /** The game panel, from construction until the feature shuts down. */
    ui::GamePanel* getGamePanel() noexcept { return gamePanel_.get(); }
    /** The game panel's reference download: a YouTube link's audio, answered through done on the message thread. */
    void downloadGameReference (const juce::String& url, std::function<void (bool ok, const juce::File& wav, const juce::String& nameOrError)> done);
    /** The downloaded reference as an audio track with its clip, one undo step "Add Reference Track". */
    void addGameReferenceTrack (const juce::File& wav, const juce::String& name);
    /** The panel's stem-model list: the cloud's models, then those installed on this computer. */
    void refreshGamePanelStemModels();
    /** One entry of the game panel's stem-model list: the model and whether it runs on this computer. */
    struct GameStemChoice
    {
        juce::String modelId;
        bool onDevice = false;
    };
    /** The choice behind an id of the game panel's stem-model list; none for an id it does not hold. */
    std::optional<GameStemChoice> gameStemChoiceFor (const juce::String& listId) const;

private:
    EditorHost& host_;
    std::unique_ptr<ui::GamePanel> gamePanel_;
    /** The game panel's stem-model list by its ids (set with the list). */
    std::map<juce::String, GameStemChoice> gameStemChoices_;
    // Set by shutdown: the assistant is going and is no longer reached.
    bool shutDown_ = false;

    JUCE_DECLARE_NON_COPYABLE (GameFeature)
};
} // namespace kavrodaw::ui
