#pragma once

#include "stems/SeparationEngine.h"
#include "stems/StemResultCache.h"
#include "stems/TwoPassController.h"
#include "ui/stems/StemConfigBar.h"
#include "ui/stems/StemProgressView.h"
#include "ui/Theme.h"
#include "ui/stems/StemResultView.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kavrodaw::ui
{
/** The docked panel in which the user splits one audio file into stems,
    previews them with solo, mute and seek through the engine's preview
    player, and hands the chosen stems to the editor.

    Separations go through a two-pass controller with the result cache in
    front; every result of the source is evicted before a new run, so Separate
    always separates afresh. Every failure shows in the status line.

    The panel's model list and setup views also live here: with the bar in
    Cloud mode (always, in this build) the panel is ready; the on-device setup
    views exist for Local mode.

    Message thread only. The owner calls reset() before deleting the panel; a
    panel deleted mid-separation hears nothing more (the controller drops the
    run, the player is stopped and cleared).
*/
class StemSeparationPanel final : public juce::Component,
                                  private juce::Timer
{
public:
    enum class State
    {
        Idle = 0,
        Separating = 1,
        DraftReady = 2,
        Refining = 3,
        Complete = 4,
        /** The last run failed or was cancelled: empty lanes and the reason. */
        Failed = 5
    };

    /** Raised by "X": the owner resets, removes and deletes the panel (not from inside this call). */
    std::function<void()> onClose;
    /** Raised by "[]": the owner toggles between the normal and the enlarged area. */
    std::function<void()> onToggleMaximise;
    /** Raised by "Apply to Arrangement" with the ticked stems whose files exist (never an empty list). */
    std::function<void (const std::vector<stems::StemFile>&)> onApplyStems;

    /** Both references must outlive the panel. */
    explicit StemSeparationPanel (stems::SeparationEngine& engine);
    ~StemSeparationPanel() override;

    void setSource (const juce::File& file, const juce::String& clipName);
    void reset();
    void startSeparation();
    void cancelSeparation();
    void setState (State s);

    void onDraftComplete (stems::SeparationResult result);
    void onRefinedComplete (stems::SeparationResult result);
    void onProgress (stems::JobHandle handle, float fraction);

    // Preview and the other buttons, as their clicks run them.
    void play();
    void stop();
    void applyStems();
    void clearCache();

    // Model list and setup views.
    static std::vector<std::pair<juce::String, juce::String>> getCloudModelList();
    void refreshModelList();
    void refreshModelListForMode();
    void refreshSetupMode();
    void rebuildModelRows();
    void startRuntimeDownload();

    //==============================================================================
    // Read access for the owner and tests.
    State getState() const noexcept { return state; }
    int getSetupMode() const noexcept { return setupMode; }
    bool getCanSeparate() const noexcept { return canSeparate; }
    const juce::File& getSourceFile() const noexcept { return sourceFile; }
    const std::vector<stems::StemFile>& getCurrentStems() const noexcept { return currentStems; }
    const juce::AudioBuffer<float>& getSourceAudio() const noexcept { return sourceAudio; }
    double getSourceSampleRate() const noexcept { return sourceSampleRate; }
    stems::StemResultCache& getResultCache() noexcept { return *resultCache; }
    StemConfigBar& getConfigBar() noexcept { return configBar; }
    StemProgressView& getProgressView() noexcept { return progressView; }
    StemResultView& getResultView() noexcept { return resultView; }
    juce::TextButton& getSeparateButton() noexcept { return separateButton; }
    juce::TextButton& getPlayButton() noexcept { return playButton; }
    juce::TextButton& getStopButton() noexcept { return stopButton; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }
    juce::TextButton& getClearCacheButton() noexcept { return clearCacheButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::TextButton& getMaximiseButton() noexcept { return maximiseButton; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::Label& getSetupHeaderLabel() noexcept { return setupHeaderLabel; }
    juce::Label& getSetupBodyLabel() noexcept { return setupBodyLabel; }
    juce::TextButton& getSetupButton() noexcept { return setupButton; }
    bool isPreviewTimerRunning() const noexcept { return isTimerRunning(); }
    /** One step of the preview timer, as the timer runs it. */
    void tickPreview() { timerCallback(); }

    struct ModelRow
    {
        std::unique_ptr<juce::Label> nameLabel, descriptionLabel, sizeLabel;
        std::unique_ptr<juce::TextButton> actionButton;
        juce::String modelId;
        bool installed = false;
    };
    const std::vector<std::unique_ptr<ModelRow>>& getModelRows() const noexcept { return modelRows; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    class RuntimeDownloadListener;

    void timerCallback() override;
    void setStatus (const juce::String& text, juce::Colour Theme::* colour);
    void showResult (const std::vector<stems::StemFile>& stems);
    /** Empty lanes, the reason in the error colour, Play and Apply off until a result exists. */
    void showFailure (const juce::String& text);
    void applyPreviewSettings (stems::StemType type);
    void layoutSetupViews (juce::Rectangle<int> body);
    void finishRuntimeDownload (bool success, const juce::File& archive);

    stems::SeparationEngine& engine;
    std::shared_ptr<stems::StemResultCache> resultCache;
    std::unique_ptr<stems::TwoPassController> controller;
    juce::AudioThumbnailCache thumbnailCache { 8 };
    juce::File sourceFile;
    juce::String clipName;
    juce::AudioBuffer<float> sourceAudio;
    double sourceSampleRate = 0.0;
    State state = State::Idle;
    int setupMode = 2;
    StemConfigBar configBar;
    StemProgressView progressView;
    StemResultView resultView { thumbnailCache };
    juce::TextButton separateButton { "Separate Stems" };
    /** Draws a leading "\u25b6" as a triangle, since the interface fonts carry no such glyph. */
    struct PlayButton final : juce::TextButton
    {
        using juce::TextButton::TextButton;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };
    PlayButton playButton { "Play" };
    juce::TextButton stopButton { "Stop" };
    juce::TextButton applyButton { "Apply to Arrangement" };
    juce::TextButton clearCacheButton { "Clear Cache" };
    juce::TextButton closeButton { "X" };
    juce::TextButton maximiseButton { "[]" };
    juce::Label titleLabel { {}, "Stem Separation" };
    juce::Label statusLabel;
    juce::Label setupHeaderLabel, setupBodyLabel;
    juce::TextButton setupButton { "Set Up" };
    juce::Label downloadStatusLabel;
    double downloadProgress = 0.0;
    std::unique_ptr<juce::ProgressBar> downloadProgressBar;
    std::vector<std::unique_ptr<ModelRow>> modelRows;
    std::vector<stems::StemFile> currentStems;
    bool canSeparate = false;

    // The preview: the result on show is decoded once, at its first Play; the
    // player's index of each stem (-1: unreadable) and the row settings by kind.
    bool previewLoaded = false;
    std::vector<int> previewIndices;
    std::map<int, bool> soloByType, muteByType;
    std::map<int, float> volumeByType;
    std::unique_ptr<RuntimeDownloadListener> downloadListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemSeparationPanel)
};
} // namespace kavrodaw::ui
