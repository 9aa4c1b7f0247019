#pragma once

#include "engine/files/AudioFileManager.h"
#include "ui/editor/features/EditorHost.h"

#include <memory>
#include <utility>
#include <vector>

namespace kavrodaw::stems
{
class SeparationEngine;
struct StemFile;
struct ModelConfig;
} // namespace kavrodaw::stems

namespace kavrodaw::ui
{
class StemSeparationPanel;

/** Stem separation: the docked panel over the assistant's engine, its model loading and the stem tracks it adds. */
class StemsFeature final : public EditorFeature
{
public:
    /** Takes the assistant's engine and hears from the assistant when its models are in. */
    explicit StemsFeature (EditorHost& host);
    ~StemsFeature() override;

    /** The panel goes (with one closed and waiting for its deletion: both refer to the engine),
        the assistant's notice is let go and the engine is no longer reached. The engine itself,
        its model loader and its player go with the assistant. */
    void shutdown() override;

    /** Docks the stem separation panel on an audio file (one panel, made on first use). */
    void openStemSeparation (const juce::File& file, const juce::String& displayName);
    void closeStemSeparation();
    /** Adds one audio track per stem, clip from beat 0 (not undoable). */
    void addStemTracksToArrangement (const std::vector<stems::StemFile>& stemFiles);
    /** Splits the game's reference file with the model chosen in the game panel, on the
        engine that model belongs to (the cloud or this computer), and adds one track per
        stem whose audio the guarded readers take, as one undo step. `done` hears (true, the
        placed stem files, "") when every stem was placed, (true, the placed files, "not added: "
        and each other stem with its reason) when some were, and (false, {}, why) when none was. */
    void splitReferenceStems (const juce::File& wav, const juce::String& modelId,
                              std::function<void (bool ok, const std::vector<juce::File>& files, const juce::String& error)> done);
    /** Where a stem's clip starts in its file and how long it runs: the whole file (4 s
        without usable info) from its first detected beat, unless under 0.05 s would be left. */
    struct StemPlacement
    {
        double lengthSeconds = 4.0;
        double sourceOffset = 0.0;
    };
    static StemPlacement placeStem (const AudioFileManager::CachedFile* info);
    /** The assistant's engine, until the feature shuts down. */
    stems::SeparationEngine* getSeparationEngine() noexcept { return separationEngine_; }
    ui::StemSeparationPanel* getStemSeparationPanel() noexcept { return stemSeparationPanel_.get(); }
    bool isStemSeparationMaximised() const noexcept { return stemSeparationMaximised_; }

    /** Loads the separation engine's models in the background, then refreshes the model lists. */
    void reloadStemSeparationEngineAsync (bool);
    void refreshStemModelDependentUIs();
    /** (id, display name or id) of every model whose file exists, in registry order: the game panel's list. */
    static std::vector<std::pair<juce::String, juce::String>> installedStemModels (const std::vector<stems::ModelConfig>& models);

private:
    /** Hides the panel now and deletes it on the next loop turn (it may be calling from its own button). */
    void retirePanel();

    EditorHost& host_;
    stems::SeparationEngine* separationEngine_ = nullptr;
    // The docked stem separation panel over the assistant's engine.
    std::unique_ptr<ui::StemSeparationPanel> stemSeparationPanel_;
    bool stemSeparationMaximised_ = false;
    // A closed panel waiting for the next loop turn to be deleted.
    std::vector<std::unique_ptr<ui::StemSeparationPanel>> retiredPanels_;
    // Gone with the feature: a late deletion or separation answer then does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (StemsFeature)
};
} // namespace kavrodaw::ui
