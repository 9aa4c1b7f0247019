#pragma once

#include "game/DeezerSongCache.h"
#include "game/GameEngine.h"
#include "game/GameProgress.h"
#include "ui/CommandTooltip.h"
#include "ui/SafeCallbackGuard.h"
#include "ui/WrappedLabel.h"
#include "ui/game/AlbumArtCarousel.h"
#include "ui/game/TutorialRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace kavrodaw::ui
{
/** "Kavro Jam": the side panel of the game and tutorial mode. It owns every control
    of every screen and shows those of the engine's current state, turns clicks into
    engine operations and into requests to the editor through its callback members,
    observes the engine through its three callbacks (their reactions are posted, so an
    engine operation finishes before the panel refreshes), counts each finished
    challenge into the player's progress once, and runs a 30 Hz animation timer that
    repaints only while a phase runs, a review or the results show.
    Message thread only; late completions check the panel's callback guard.
*/
class GamePanel final : public juce::Component,
                        private juce::Timer
{
public:
    explicit GamePanel (game::GameEngine& engine);
    /** As above with the player's progress read from another file (tests). */
    GamePanel (game::GameEngine& engine, std::unique_ptr<game::GameProgress> progress);
    ~GamePanel() override;

    /** An instrument plug-in the reference-track menus can put on a new track. */
    struct InstrumentInfo
    {
        juce::String name;
        juce::String pluginId;
        juce::String format;
    };

    using ImportDone = std::function<void (bool ok, const juce::File& wav, const juce::String& nameOrError)>;
    /** The end of a stem split: the stem files on success, else why it failed. */
    using SplitDone = std::function<void (bool ok, const std::vector<juce::File>& stems, const juce::String& error)>;

    // Requests to the editor; each is skipped while empty.
    std::function<void()> onClose;
    std::function<void (bool)> onShowMarkerLane;
    std::function<void (const juce::String& url, ImportDone done)> onDownloadReference;
    std::function<void (const juce::File& wav, const juce::String& name)> onAddReferenceTrack;
    std::function<void (const juce::File& wav, const juce::String& modelId, SplitDone done)> onSplitReferenceStems;
    std::function<std::vector<InstrumentInfo>()> getInstruments;
    std::function<void (const juce::String& name, const juce::String& kind)> onAddTrack;
    std::function<void (const juce::String& trackName, const juce::String& pluginId, const juce::String& pluginName,
                        const juce::String& format)> onAddInstrumentTrack;
    /** Opens a link in the browser (the default launches it); tests record instead. */
    std::function<void (const juce::URL&)> openUrl;

    void showPanel (bool show);
    bool isPanelShown() const noexcept { return panelShown; }
    void refreshView();
    void setStemModels (const std::vector<std::pair<juce::String, juce::String>>& models);

    // Metrics, recomputed on each use from the theme's UI scale.
    int R (int n) const;
    int pad() const { return R (12); }
    int headerH() const { return R (34); }
    int rowH() const { return R (32); }
    int btnH() const { return R (38); }
    int gap() const { return R (8); }

    int calculateScrollContentHeight (int width) const;
    /** The room a status line takes at this width beyond one row: its whole text wrapped; 0 while it is empty. */
    int statusExtraHeight (const WrappedLabel& status, int width) const;
    /** The tutorial view has a failure to show: the engine's, unless the guide's validation error says it. */
    bool showsTutorialFailure() const;
    /** The height of the tutorial failure box at this width; 0 when the view has no failure to show. */
    int tutorialFailureHeight (int width) const;
    /** The tutorial analysis holds something to show: a title, phases or its validation error. */
    bool hasTutorialGuide() const;

    // Reference-track actions.
    void ensureInstrumentButtons (size_t count);
    /** The track menu of one reference instrument: an audio or a MIDI track, a drum-sample
        track per drum, or an instrument track with one of the listed plug-ins; none for an
        index outside the reference's instruments. */
    std::optional<juce::PopupMenu> buildInstrumentTrackMenu (int index);
    void showInstrumentTrackMenu (int index);
    void handleInstrumentMenuResult (int index, const juce::String& name, int result);
    /** The drums the track menu offers, in its order. */
    static juce::StringArray drumTrackNames();
    static constexpr int audioTrackItem = 1, midiTrackItem = 2, firstDrumTrackItem = 10, firstInstrumentPluginItem = 100;
    void addAllInstrumentTracks();
    void createSectionMarkersFromAnalysis();
    /** The sections as markers: (name, start beat, length in beats, colour), sections of no length left out. */
    static std::vector<std::tuple<juce::String, double, double, juce::Colour>>
        sectionMarkersFor (const std::vector<game::SongSection>& structure, int beatsPerBar, juce::Colour fallback);
    static juce::String buildWhoSampledUrl (const juce::String& artist, const juce::String& title);
    static juce::String whoSampledSlug (const juce::String& text);

    // Challenge screen helpers.
    static juce::Colour scoreColor (int score);
    static juce::String letterGrade (int score);
    static juce::String formatTime (int seconds);

    /** One animation step; the timer calls it 30 times a second. */
    void animationTick();

    // Read by tests and the editor.
    game::GameEngine& getEngine() noexcept { return engine; }
    game::GameProgress& getProgress() noexcept { return *progress; }
    AlbumArtCarousel& getCarousel() noexcept { return carousel; }
    juce::Component& getContent() noexcept { return content; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    /** The control (button, box, editor, toggle) with this name; null when there is none. */
    juce::Component* findControl (const juce::String& name);
    const std::vector<TutorialRenderer::ClickTarget>& getClickTargets() const noexcept { return content.clickTargets; }
    /** A text of the player's progress as the last paint placed it: the line its words take
        in the scroll content (the level, the XP, the challenge count and the streak on the mode
        screen's card; the XP earned on the results). */
    struct ProgressText
    {
        juce::String text;
        juce::Rectangle<int> line;
    };
    const std::vector<ProgressText>& getProgressTexts() const noexcept { return content.progressTexts; }
    const juce::StringArray& getStemModelIds() const noexcept { return stemModelIds; }
    bool isSongLanded() const noexcept { return songLanded; }
    const game::SongEntry& getPickedSong() const noexcept { return pickedSong; }
    int getSelectedDifficulty() const noexcept { return selectedDifficulty; }
    int getSelectedMode() const noexcept { return selectedMode; }
    float getLowTimePulse() const noexcept { return lowTimePulse; }
    bool isReferenceDownloaded() const noexcept { return referenceDownloaded; }
    /** The line under the roulette strip: the chart credit, or the notice that the songs are the built-in ones. */
    juce::String getSongSourceLine() const;

    static constexpr const char* chartCredit = "Powered by Deezer charts";
    static constexpr const char* builtInSongsNote = "Charts unavailable: spinning the built-in song list";

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class ScrollContent final : public juce::Component
    {
    public:
        explicit ScrollContent (GamePanel& o) : owner (o) {}
        void paint (juce::Graphics& g) override { owner.paintScrollContent (g, getWidth()); }
        void mouseDown (const juce::MouseEvent& e) override;

        std::vector<TutorialRenderer::ClickTarget> clickTargets;
        std::vector<ProgressText> progressTexts;

    private:
        GamePanel& owner;
    };

    void timerCallback() override { animationTick(); }
    /** The animation timer runs only while the panel shows a screen that moves. */
    void updateAnimationTimer();
    void buildControls();
    void installEngineCallbacks();
    void hideAllControls();
    void updateDifficultyButtons();
    void updateTopicButtons();
    void layoutScrollContent();
    void launch (const juce::String& url);

    // Flows.
    void spinRoulette();
    void songsArrived (std::vector<game::SongEntry> songs, const game::DeezerSongCache::Source& source,
                       const juce::String& genre, const juce::String& decade, const juce::String& mood);
    void landed (const game::SongEntry& entry);
    void analyse();
    void downloadReference();
    void splitStems();
    void beginChallenge();
    void tryAgain();
    void askForHint();

    // Painting (the screens inside the scroll content).
    void paintFrame (juce::Graphics&);
    void paintScrollContent (juce::Graphics&, int width);
    void paintModeSelect (juce::Graphics&, int width);
    void paintRoulette (juce::Graphics&, int width, int& y);
    void paintReferenceSetup (juce::Graphics&, int width, int& y);
    void paintAnalyzing (juce::Graphics&, int width, int& y);
    void paintSetup (juce::Graphics&, int width, int& y);
    void paintBriefing (juce::Graphics&, int width, int& y);
    void paintWaiting (juce::Graphics&, int width, int& y, juce::Colour dots, const juce::String& text);
    void paintWaitingDots (juce::Graphics&, int width, juce::Colour, float r, float spacing, float baseline);
    void paintCoachMessages (juce::Graphics&, int x, int y, int width, int& yOut);
    void paintActivePhase (juce::Graphics&, int width, int& y);
    void paintPhaseReview (juce::Graphics&, int width, int& y);
    void paintFinalReview (juce::Graphics&, int width, int& y);
    void paintResults (juce::Graphics&, int width, int& y);
    void paintTimer (juce::Graphics&, juce::Rectangle<int> bounds, int remaining, int total);
    void paintProgressDots (juce::Graphics&, juce::Rectangle<int> bounds, int current, int count);
    int coachMessagesHeight (int width) const;
    /** Room for the line that says why the last set-up or review failed (0 when none shows). */
    int failureLineHeight() const;
    /** The wrapped height of a text in the small font (coach messages, the phase description), measured once per text, width and scale. */
    int smallTextHeight (const juce::String& message, int wrapWidth) const;
    mutable std::map<juce::String, int> smallTextHeights;
    int lineEstimate (const juce::String& text, int width) const;

    game::GameEngine& engine;
    std::unique_ptr<game::GameProgress> progress;
    bool panelShown = false;
    float spinPhase = 0.0f;
    float flash = 0.0f;
    float lowTimePulse = 0.0f;
    bool hintPending = false;
    /** The challenge generation last counted into the progress: each finished challenge counts once. */
    std::optional<juce::uint64> countedGeneration;

    juce::TextButton closeButton;
    std::unique_ptr<CommandTooltip> closeTooltip;
    juce::Viewport viewport;
    ScrollContent content { *this };

    juce::TextButton songwritingButton, soundDesignButton, spinWheelButton, tutorialModeButton;
    AlbumArtCarousel carousel;
    game::DeezerSongCache songCache;
    juce::ComboBox genreBox, decadeBox, moodBox;
    juce::TextButton spinButton, rouletteBackButton;
    game::SongEntry pickedSong;
    bool songLanded = false;
    bool fetchingSongs = false;
    /** Under the strip in place of the chart credit while it holds built-in songs; empty otherwise. */
    juce::String songSourceNote;
    bool stripShowsCharts = false; // the songs on the strip came from the charts (the credit line shows)

    juce::TextEditor songTitleEditor, artistEditor;
    juce::TextButton analyseButton;
    juce::TextButton chillButton, standardButton, intenseButton, expertButton;
    std::vector<std::unique_ptr<juce::TextButton>> topicButtons;
    int selectedTopic = 0;
    juce::ToggleButton markersToggle, skeletonToggle;

    juce::TextButton whoSampledButton;
    juce::TextEditor linkEditor;
    juce::TextButton downloadButton;
    WrappedLabel downloadStatus;
    juce::ComboBox stemModelBox;
    juce::TextButton splitButton;
    WrappedLabel stemsStatus;
    juce::TextButton continueToAnalysisButton, referenceSkipButton;
    bool referenceDownloaded = false;
    juce::File referenceFile;
    juce::StringArray stemModelIds;

    juce::TextButton analyzeTutorialButton;
    /** Over the tutorial view: why the analysis failed, as the engine posted it. */
    WrappedLabel tutorialFailure;
    /** The state refreshView showed last: a new visit to the reference page starts without the last visit's statuses. */
    std::optional<game::GameState> shownState;
    /** The song and artist of the reference page refreshView showed last. */
    juce::String shownReferenceSong;
    int selectedDifficulty = 1;
    int selectedMode = 0;

    juce::TextButton beginButton, hintButton, doneButton, phaseSkipButton, continueButton, newChallengeButton,
        tryAgainButton, backButton;
    std::vector<std::unique_ptr<juce::TextButton>> instrumentButtons;
    juce::TextButton addAllTracksButton;
    // The frame behind the screens (shadow, gradients, border, header band) drawn once per size,
    // pixel scale and theme: the timer and the coach repaint the screen every tick.
    juce::Image frameImage;
    juce::String frameKey;
    SafeCallbackGuard callbackGuard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GamePanel)
};
} // namespace kavrodaw::ui
