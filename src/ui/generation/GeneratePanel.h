#pragma once

#include "generation/GenerationRequest.h"
#include "ui/CommandTooltip.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/ShowingTimer.h"
#include "ui/WrappedTextBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kavrodaw::generation
{
class GenerationEngine;
class BackendACEStepClient;
} // namespace kavrodaw::generation

namespace kavrodaw::generation::minimax
{
class BackendMiniMaxClient;
}

namespace kavrodaw::ui
{
/** The generate panel's own palette. */
namespace col
{
    inline const juce::Colour background { 0xFF14141F };
    inline const juce::Colour backgroundDark { 0xFF0E0E16 };
    inline const juce::Colour backgroundElev { 0xFF1E1E30 };
    inline const juce::Colour surface { 0xFF1E1E30 };
    inline const juce::Colour surfaceBright { 0xFF303058 };
    inline const juce::Colour border { 0xFF3A3A5C };
    inline const juce::Colour borderSubtle { 0xFF2E2E4A };
    inline const juce::Colour textPrimary { 0xFFECECF4 };
    inline const juce::Colour textSecondary { 0xFFAEAEC8 };
    inline const juce::Colour textMuted { 0xFF8080A0 };
    inline const juce::Colour accent { 0xFF5B7FFF };
    inline const juce::Colour accentHover { 0xFF7B9AFF };
    inline const juce::Colour success { 0xFF2ED573 };
    inline const juce::Colour warning { 0xFFFFA502 };
    inline const juce::Colour error { 0xFFFF4757 };
} // namespace col

/** A field label: "Space Grotesk" 13 points, secondary text, centred left. */
void initLabel (juce::Label& label);

/** The panel's text field colours; a rich field adds the focused outline and the highlight. */
void initTextField (juce::TextEditor& editor, bool rich);

/** What the ACE-Step section's controls ask for. */
struct AceStepRequestParams
{
    int task = 1;
    juce::String prompt;
    double bpm = 120.0;
    juce::String lyrics;
    int modelIndex = 1;
    int durationIndex = 2;
    juce::String sourceAudioBase64;
    float coverStrength = 0.8f;
    float repaintStart = 0.0f;
    float repaintEnd = -1.0f;
    juce::String trackName;
};

/** The ACE-Step request for the section's parameters: the task's type, model,
    steps, instruction and source; no side effects. */
generation::GenerationRequest buildAceStepRequest (const AceStepRequestParams& params);

/** The floating "AI Sample Generator": a MiniMax song or a cover of a project
    track, Lyria through the generation engine's queue, or one of six ACE-Step
    tasks. Results come back through the callback members, which the main
    editor fills.

    MiniMax and ACE-Step run on workers of the process's worker set, each with
    a client object of its own, a safe pointer to the panel and the stamp of
    its run: Cancel and the destructor cancel that client's request, and a
    result whose run was cancelled or replaced is dropped. Lyria jobs are
    followed through the queue's notifications, which the panel takes over at
    construction (calling on to the previous handlers) and gives back in its
    destructor. Its 30 Hz animation runs only while the panel shows and something
    moves (a generation running, the success flash fading). Message thread only; the
    engine outlives the panel.
*/
class GeneratePanel final : public juce::Component
{
public:
    enum class Backend
    {
        MiniMax = 0,
        Lyria = 1,
        AceStep = 2
    };
    enum class Mode
    {
        Music = 0,
        Cover = 1
    };
    enum class State
    {
        Idle = 0,
        Generating = 1,
        Done = 2,
        Failed = 3
    };

    /** Prompts and lyrics longer than this are cut when pasted and refused when set otherwise. */
    static constexpr int maxPromptCharacters = 10000;

    /** The largest cover source read. */
    static constexpr juce::int64 maxCoverSourceBytes = (juce::int64) 200 * 1024 * 1024;

    explicit GeneratePanel (generation::GenerationEngine& engine);
    ~GeneratePanel() override;

    std::function<double()> getProjectTempo;
    /** The beats a number of bars lasts where the result will be placed, through the
        project's meters; without it a bar is 4 beats. */
    std::function<double (int bars)> beatsInBars;
    std::function<std::vector<std::pair<juce::String, juce::String>>()> getAudioTracks;
    std::function<juce::File (const juce::String& trackId)> getTrackAudioFile;
    std::function<void()> onGenerationSettingsChanged;
    std::function<void()> onCloseRequested;
    /** Place a finished file in the arrangement; they answer empty when it was placed, else
        why not (the panel then shows the generation as failed). */
    std::function<juce::String (const juce::File& file, double seconds)> onMiniMaxAudioReady;
    std::function<juce::String (const juce::File& file, double seconds)> onAceStepAudioReady;

    /** What Generate says in Lyria mode when no music service is connected. */
    static juce::String noMusicServiceText();

    void showPanel (bool show);
    bool isPanelShown() const noexcept { return panelShown; }
    void openForMiniMaxCover (const juce::String& trackName);

    Backend selectedBackend() const;
    Mode selectedMode() const;
    int selectedAceMode() const;
    double getEffectiveBpm() const;
    double getDurationHintSeconds() const;
    State getState() const noexcept { return state; }
    float getSuccessFlash() const noexcept { return successFlash; }
    juce::String getStatusText() const { return statusEditor.getText(); }

    /** The tint of the moment: the accent, its hue shimmering while the animation runs. */
    juce::Colour tintColour() const;

    /** Draws the background and the header in a tint, as paint() shows them. paint() draws
        a copy made from two cached renders of this, so that a frame costs one image draw. */
    void paintBackdrop (juce::Graphics& g, juce::Colour tint);

    void setStatus (const juce::String& text);
    /** The run failed: "Error: " and the reason, in the error colour, and the failed state. */
    void showFailure (const juce::String& reason);
    /** True while the status is shown in the error colour. */
    bool isStatusShownAsError() const;
    void setGenerating (bool generating);
    void updateControlVisibility();
    void refreshCoverSourceList();
    void refreshAceSourceList();

    void onGenerateClicked();
    void onCancelClicked();
    void onSurpriseClicked();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** One tick of the 30 Hz animation (tests drive it by hand). */
    void timerCallback();
    /** True while the animation's clock runs. */
    bool isAnimating() const noexcept { return animation.isRunning(); }

    /** The folder generated audio is written to: the engine's samples folder. */
    juce::File getOutputFolder() const;

private:
    void startMiniMaxGeneration (const juce::String& prompt);
    void onMiniMaxResult (bool ok, const juce::File& file, double seconds, const juce::String& error);
    void startLyriaGeneration (const juce::String& prompt);
    void jobStarted (const juce::String& jobId);
    void jobComplete (const generation::GenerationResult& result);
    void queueEmpty();

    void initAceStepControls();
    void layoutAceStepControls (juce::Rectangle<int>& area, int rowHeight, int gap);
    void updateAceStepVisibility (bool aceStep, int task);
    void startACEStepGeneration (const juce::String& prompt);
    void onACEStepResult (bool ok, const juce::File& file, double seconds, const juce::String& error);

    void renderBackdropLayers (float scale);
    void composeBackdrop (juce::Colour tint);
    void paintHeader (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour tint);
    void paintProgressRing (juce::Graphics& g, juce::Rectangle<float> area);
    void paintStatusGlow (juce::Graphics& g);

    void takeProjectTempo();
    void cancelWorkers();

    generation::GenerationEngine& engine;
    // The panel keeps its own dark palette in every theme: its widgets' faces are drawn in the
    // dark theme too, so that its light text always sits on them. First of the members, so it
    // outlives every child that draws with it.
    KavroLookAndFeel ownLook;
    bool panelShown = false;

    juce::Label titleLabel;
    juce::TextButton closeButton;
    std::unique_ptr<CommandTooltip> closeTooltip;
    juce::Label backendLabel;
    juce::ComboBox backendCombo;
    juce::Label modeLabel;
    juce::ComboBox modeCombo;
    WrappedTextBox promptEditor { maxPromptCharacters };
    juce::Label bpmLabel;
    juce::TextEditor bpmEditor;
    juce::ToggleButton instrumentalToggle;
    juce::Label lengthLabel;
    juce::ComboBox lengthCombo;
    juce::TextEditor customBarsEditor;
    juce::Label coverSourceLabel;
    juce::ComboBox coverSourceCombo;
    juce::Label lyricsLabel;
    WrappedTextBox lyricsEditor { maxPromptCharacters };

    juce::Label aceTaskLabel;
    juce::ComboBox aceTaskCombo;
    juce::Label aceModelLabel;
    juce::ComboBox aceModelCombo;
    juce::Label aceDurationLabel;
    juce::ComboBox aceDurationCombo;
    juce::Label aceSourceLabel;
    juce::ComboBox aceSourceCombo;
    std::vector<juce::String> aceSourceTrackIds;
    juce::Label aceStrengthLabel;
    juce::Slider aceStrengthSlider;
    juce::Label aceStartLabel;
    juce::TextEditor aceStartEditor;
    juce::Label aceEndLabel;
    juce::TextEditor aceEndEditor;
    juce::Label aceInstrumentLabel;
    juce::ComboBox aceInstrumentCombo;
    juce::Label aceStemLabel;
    juce::ComboBox aceStemCombo;

    juce::TextButton generateButton;
    juce::TextButton cancelButton;
    juce::TextButton surpriseButton;
    juce::TextButton modelSettingsButton;
    WrappedTextBox statusEditor;

    // The running workers' clients (cancelled by Cancel and the destructor) and run stamps.
    std::shared_ptr<generation::minimax::BackendMiniMaxClient> miniMaxClient;
    std::atomic<bool> miniMaxCancelled { false };
    juce::uint64 miniMaxRun = 0;
    std::vector<juce::String> coverSourceTrackIds;
    std::shared_ptr<generation::BackendACEStepClient> aceStepClient;
    std::atomic<bool> aceStepCancelled { false };
    juce::uint64 aceStepRun = 0;

    State state = State::Idle;
    float spinnerAngle = 0.0f;
    float successFlash = 0.0f;
    float hueShimmer = 0.0f;

    // The backdrop drawn once per size and pixel scale in a black and in a white tint; every
    // tint in between is a mix of the two (drawing a colour over pixels is linear in it), made
    // into tintedLayer when the tint moves: the spinner and the shimmer repaint many times a second.
    juce::Image blackLayer, whiteLayer, tintedLayer;
    juce::Rectangle<int> cachedSize;
    float cachedScale = 0.0f;
    juce::uint32 composedTint = 0;
    bool composed = false;

    // The queue's handlers from before the panel took them over, given back by the destructor.
    std::function<void (const juce::String&)> previousJobStarted;
    std::function<void (const generation::GenerationResult&)> previousJobComplete;
    std::function<void()> previousQueueEmpty;

    ShowingTimer animation { *this, 1000 / 30, [this] { timerCallback(); },
                             [this] { return state == State::Generating || successFlash > 0.0f; } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GeneratePanel)
};
} // namespace kavrodaw::ui
