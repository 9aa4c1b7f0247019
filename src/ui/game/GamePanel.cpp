#include "ui/game/GamePanel.h"

#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
using game::GameMode;
using game::GameState;

namespace
{
    void colourButton (juce::TextButton& button, ThemeColour background, ThemeColour text, bool bothStates = true)
    {
        setThemeColour (button, juce::TextButton::buttonColourId, std::move (background));
        if (bothStates)
            setThemeColour (button, juce::TextButton::textColourOnId, text);
        setThemeColour (button, juce::TextButton::textColourOffId, std::move (text));
    }

    void colourBox (juce::ComboBox& box, bool arrow)
    {
        setThemeColour (box, juce::ComboBox::backgroundColourId, &Theme::insetBackground);
        setThemeColour (box, juce::ComboBox::textColourId, &Theme::textPrimary);
        setThemeColour (box, juce::ComboBox::outlineColourId, &Theme::borderStrong);
        if (arrow)
            setThemeColour (box, juce::ComboBox::arrowColourId, &Theme::textMuted);
    }

    void colourEditor (juce::TextEditor& editor, const juce::String& placeholder, bool focusedOutline)
    {
        setThemeColour (editor, juce::TextEditor::backgroundColourId, &Theme::insetBackground);
        setThemeColour (editor, juce::TextEditor::outlineColourId, &Theme::borderStrong);
        if (focusedOutline)
            setThemeColour (editor, juce::TextEditor::focusedOutlineColourId, &Theme::accent);
        setThemeColour (editor, juce::TextEditor::textColourId, &Theme::textPrimary);
        setThemePlaceholder (editor, placeholder, &Theme::textMuted);
    }

    void fillBox (juce::ComboBox& box, const juce::String& first, std::initializer_list<const char*> words)
    {
        box.addItem (first, 1);
        int id = 2;
        for (const auto* word : words)
            box.addItem (word, id++);
        box.setSelectedId (1, juce::dontSendNotification);
    }
} // namespace

GamePanel::GamePanel (game::GameEngine& e)
    : GamePanel (e, std::make_unique<game::GameProgress>())
{
}

GamePanel::GamePanel (game::GameEngine& e, std::unique_ptr<game::GameProgress> p)
    : engine (e), progress (std::move (p))
{
    if (progress == nullptr)
        progress = std::make_unique<game::GameProgress>();
    openUrl = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
    buildControls();
    installEngineCallbacks();
}

GamePanel::~GamePanel()
{
    stopTimer();
    engine.onStateChanged = nullptr;
    engine.onTimerTick = nullptr;
    engine.onCoachMessage = nullptr;
}

int GamePanel::R (int n) const { return Theme::scaleMetric (n, getTheme().uiScale); }

//==============================================================================
void GamePanel::buildControls()
{
    const auto& t = getTheme();
    setOpaque (false);

    closeButton.setName ("close");
    closeButton.setButtonText (juce::String::fromUTF8 ("\xc3\x97"));
    closeTooltip = std::make_unique<CommandTooltip> (closeButton, HotkeyCommand::toggleGamePanel, "Close");
    // The cross is a small glyph whose strokes never reach their full colour: drawn in the
    // primary text colour, so that it reads on the header band in every theme.
    colourButton (closeButton, [] (const Theme&) { return juce::Colours::transparentBlack; }, themeColour (&Theme::textPrimary), false);
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
        else
            showPanel (false);
    };
    addAndMakeVisible (closeButton);

    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    setThemeColour (viewport.getVerticalScrollBar(), juce::ScrollBar::thumbColourId, &Theme::textMuted, 0.3f);
    addAndMakeVisible (viewport);

    const auto contentButton = [this] (juce::TextButton& b, const juce::String& name, const juce::String& caption,
                                       ThemeColour background, ThemeColour text, std::function<void()> click)
    {
        b.setName (name);
        b.setButtonText (caption);
        colourButton (b, std::move (background), std::move (text));
        b.onClick = std::move (click);
        content.addChildComponent (b);
    };
    const auto footerButton = [this] (juce::TextButton& b, const juce::String& name, const juce::String& caption,
                                      ThemeColour background, ThemeColour text, std::function<void()> click)
    {
        b.setName (name);
        b.setButtonText (caption);
        colourButton (b, std::move (background), std::move (text));
        b.onClick = std::move (click);
        addChildComponent (b);
    };

    // Text on the accent's face: the theme's text where it reads there, else dark or light.
    const ThemeColour textOnAccent = [] (const Theme& th) { return textColourOn (th.accent, th); };
    contentButton (songwritingButton, "Songwriting", "Songwriting", themeColour (&Theme::accent), textOnAccent, [this]
    {
        selectedMode = (int) GameMode::Songwriting;
        engine.enterBriefing (GameMode::Songwriting);
    });
    contentButton (soundDesignButton, "Sound Design", "Sound Design", themeColour (&Theme::controlBackground), themeColour (&Theme::textPrimary), [this]
    {
        selectedMode = (int) GameMode::SoundDesign;
        engine.enterBriefing (GameMode::SoundDesign);
    });
    contentButton (spinWheelButton, "Spin the Wheel", "Spin the Wheel", themeColour (&Theme::controlBackground), themeColour (&Theme::textPrimary), [this] { engine.enterRoulette(); });
    contentButton (tutorialModeButton, "Tutorial Mode", "Tutorial Mode", themeColour (&Theme::controlBackground), themeColour (&Theme::textPrimary), [this] { engine.enterTutorialSetup(); });

    genreBox.setName ("genre");
    decadeBox.setName ("decade");
    moodBox.setName ("mood");
    fillBox (genreBox, "Any Genre", { "Pop", "Rock", "Hip-Hop", "Electronic", "R&B", "Jazz", "Metal", "Country" });
    fillBox (decadeBox, "Any Decade", { "1950s", "1960s", "1970s", "1980s", "1990s", "2000s", "2010s", "2020s" });
    fillBox (moodBox, "Any Mood", { "Energetic", "Chill", "Dark", "Uplifting", "Melancholic" });
    for (auto* box : { &genreBox, &decadeBox, &moodBox })
    {
        colourBox (*box, true);
        content.addChildComponent (*box);
    }

    carousel.setName ("carousel");
    carousel.onLanded = [this] (const game::SongEntry& entry) { landed (entry); };
    content.addChildComponent (carousel);
    contentButton (spinButton, "spin", "SPIN THE TURNTABLE", themeColour (&Theme::accent), textOnAccent, [this] { spinRoulette(); });
    contentButton (rouletteBackButton, "rouletteBack", "Back", themeColour (&Theme::controlBackground), themeColour (&Theme::textMuted), [this] { engine.reset(); });

    songTitleEditor.setName ("songTitle");
    artistEditor.setName ("artist");
    for (auto* editor : { &songTitleEditor, &artistEditor })
    {
        editor->setFont (t.typography.body);
        colourEditor (*editor, editor == &songTitleEditor ? "Song title" : "Artist", true);
        editor->setMultiLine (false);
        editor->setJustification (juce::Justification::centredLeft);
        content.addChildComponent (*editor);
    }
    songTitleEditor.onReturnKey = [this] { analyse(); };
    artistEditor.onReturnKey = [this] { analyse(); };
    contentButton (analyseButton, "analyse", "Analyze", themeColour (&Theme::accent), themeColour (&Theme::textPrimary), [this] { analyse(); });

    int value = 0;
    for (auto* b : { &chillButton, &standardButton, &intenseButton, &expertButton })
    {
        const auto caption = game::difficultyDisplayName ((game::Difficulty) value);
        contentButton (*b, caption, caption, themeColour (&Theme::controlBackground), themeColour (&Theme::textSecondary), [this, value]
        {
            selectedDifficulty = value;
            updateDifficultyButtons();
        });
        ++value;
    }

    const auto topics = game::getBuiltInTopics();
    for (size_t i = 0; i < topics.size(); ++i)
    {
        auto button = std::make_unique<juce::TextButton>();
        contentButton (*button, "topic " + topics[i].id, topics[i].title, themeColour (&Theme::controlBackground), themeColour (&Theme::textSecondary), [this, i]
        {
            selectedTopic = (int) i;
            updateTopicButtons();
        });
        topicButtons.push_back (std::move (button));
    }

    contentButton (addAllTracksButton, "addAllTracks", "Add All Tracks", themeColour (&Theme::success, 0.8f), themeColour (&Theme::textPrimary),
                   [this] { addAllInstrumentTracks(); });

    markersToggle.setName ("markers");
    markersToggle.setButtonText ("Create section markers");
    skeletonToggle.setName ("skeleton");
    skeletonToggle.setButtonText ("Generate section skeleton");
    for (auto* toggle : { &markersToggle, &skeletonToggle })
    {
        setThemeColour (*toggle, juce::ToggleButton::textColourId, &Theme::textSecondary);
        setThemeColour (*toggle, juce::ToggleButton::tickColourId, &Theme::accent);
        toggle->setToggleState (true, juce::dontSendNotification);
        content.addChildComponent (*toggle);
    }

    contentButton (whoSampledButton, "whoSampled", "Open on WhoSampled", themeColour (&Theme::controlBackground), themeColour (&Theme::accent), [this]
    {
        launch (buildWhoSampledUrl (engine.referenceAnalysis.artist, engine.referenceAnalysis.song));
    });
    linkEditor.setName ("link");
    colourEditor (linkEditor, "Paste YouTube URL here...", false);
    linkEditor.setMultiLine (false);
    linkEditor.setJustification (juce::Justification::centredLeft);
    content.addChildComponent (linkEditor);
    contentButton (downloadButton, "download", "Download", themeColour (&Theme::accent), themeColour (&Theme::textPrimary), [this] { downloadReference(); });
    for (auto* label : { &downloadStatus, &stemsStatus })
    {
        label->setName (label == &downloadStatus ? "downloadStatus" : "stemsStatus");
        label->setFont (t.typography.small);
        setThemeColour (*label, juce::Label::textColourId, &Theme::textMuted);
        label->setJustificationType (juce::Justification::centredLeft);
        content.addChildComponent (*label);
    }
    stemModelBox.setName ("stemModel");
    colourBox (stemModelBox, false);
    content.addChildComponent (stemModelBox);
    contentButton (splitButton, "split", "Split Stems", themeColour (&Theme::controlBackground), themeColour (&Theme::accent), [this] { splitStems(); });
    contentButton (continueToAnalysisButton, "continueToAnalysis", "Continue to Analysis", themeColour (&Theme::accent), themeColour (&Theme::textPrimary),
                   [this] { engine.proceedFromReferenceSetup(); });
    contentButton (referenceSkipButton, "referenceSkip", "Skip", themeColour (&Theme::controlBackground), themeColour (&Theme::textMuted),
                   [this] { engine.proceedFromReferenceSetup(); });

    contentButton (analyzeTutorialButton, "analyzeTutorial", "Analyze Tutorial", themeColour (&Theme::accent), themeColour (&Theme::textPrimary), [this]
    {
        const auto link = linkEditor.getText().trim();
        if (link.isNotEmpty())
            engine.analyzeTutorial (link);
    });
    tutorialFailure.setName ("tutorialFailure");
    tutorialFailure.setFont (t.typography.small);
    tutorialFailure.setJustificationType (juce::Justification::centredLeft);
    setThemeColour (tutorialFailure, juce::Label::textColourId, &Theme::error);
    setThemeColour (tutorialFailure, juce::Label::backgroundColourId, &Theme::error, 0.12f);
    setThemeColour (tutorialFailure, juce::Label::outlineColourId, &Theme::error, 0.6f);
    tutorialFailure.setBorderSize (juce::BorderSize<int> (R (10)));
    content.addChildComponent (tutorialFailure);

    footerButton (beginButton, "begin", "Begin Challenge", themeColour (&Theme::success), themeColour (&Theme::textPrimary), [this] { beginChallenge(); });
    footerButton (hintButton, "hint", "Hint", themeColour (&Theme::controlBackground), themeColour (&Theme::accent), [this] { askForHint(); });
    footerButton (doneButton, "done", "Done", themeColour (&Theme::success), themeColour (&Theme::textPrimary), [this] { engine.advancePhase(); });
    footerButton (phaseSkipButton, "phaseSkip", "Skip", themeColour (&Theme::controlBackground), themeColour (&Theme::textMuted), [this] { engine.skipPhase(); });
    footerButton (continueButton, "continue", "Continue", themeColour (&Theme::accent), themeColour (&Theme::textPrimary), [this] { engine.resumeNextPhase(); });
    footerButton (newChallengeButton, "newChallenge", "New Challenge", themeColour (&Theme::accent), themeColour (&Theme::textPrimary), [this] { engine.reset(); });
    footerButton (tryAgainButton, "tryAgain", "Try Again", themeColour (&Theme::controlBackground), themeColour (&Theme::textSecondary), [this] { tryAgain(); });
    footerButton (backButton, "back", "Back", themeColour (&Theme::controlBackground), themeColour (&Theme::textMuted), [this] { engine.reset(); });
}

void GamePanel::installEngineCallbacks()
{
    juce::Component::SafePointer<GamePanel> safeThis (this);
    engine.onStateChanged = [safeThis]
    {
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis == nullptr)
                return;
            auto& self = *safeThis;
            // A finished challenge counts once, on its way into the results, whatever else repaints them.
            if (self.engine.state == GameState::Results && self.countedGeneration != self.engine.getGeneration())
            {
                self.countedGeneration = self.engine.getGeneration();
                self.progress->recordChallenge (self.engine.challengeResult);
            }
            self.refreshView();
        });
    };
    engine.onTimerTick = [safeThis] (int)
    {
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->content.repaint();
        });
    };
    engine.onCoachMessage = [safeThis] (const juce::String&)
    {
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis == nullptr)
                return;
            auto& self = *safeThis;
            if (self.hintPending)
            {
                self.hintPending = false;
                self.hintButton.setButtonText ("Hint");
                self.hintButton.setEnabled (true);
            }
            self.layoutScrollContent();
            self.content.repaint();
        });
    };
}

juce::Component* GamePanel::findControl (const juce::String& name)
{
    if (closeButton.getName() == name)
        return &closeButton;
    for (auto* parent : { static_cast<juce::Component*> (this), static_cast<juce::Component*> (&content) })
        for (auto* child : parent->getChildren())
            if (child->getName() == name)
                return child;
    return nullptr;
}

void GamePanel::launch (const juce::String& url)
{
    if (url.isNotEmpty() && openUrl)
        openUrl (juce::URL (url));
}

//==============================================================================
void GamePanel::spinRoulette()
{
    if (carousel.isSpinning() || fetchingSongs)
        return;
    songLanded = false;
    const auto textOf = [] (const juce::ComboBox& box) { return box.getSelectedId() > 1 ? box.getText() : juce::String(); };
    const auto genre = textOf (genreBox), decade = textOf (decadeBox), mood = textOf (moodBox);

    const int chartId = game::DeezerChartClient::genreIdForName (genre);
    fetchingSongs = true;
    spinButton.setEnabled (false);
    juce::Component::SafePointer<GamePanel> safeThis (this);
    songCache.getOrFetch (chartId, decade, mood, 20,
                          [safeThis, genre, decade, mood] (std::vector<game::SongEntry> songs, game::DeezerSongCache::Source source)
    {
        if (safeThis != nullptr)
            safeThis->songsArrived (std::move (songs), source, genre, decade, mood);
    });
}

void GamePanel::songsArrived (std::vector<game::SongEntry> songs, const game::DeezerSongCache::Source& source,
                              const juce::String& genre, const juce::String& decade, const juce::String& mood)
{
    fetchingSongs = false;
    spinButton.setEnabled (true);
    bool builtIn = source.builtIn;
    if (songs.empty())
    {
        songs = game::getFilteredSongs (genre, decade, mood);
        if (songs.empty())
            songs = game::getAllSongs();
        if (songs.size() > 20)
            songs.resize (20);
        builtIn = true;
    }
    // Built-in songs are not the charts: the line under the strip says so instead of crediting them.
    songSourceNote = builtIn ? juce::String (builtInSongsNote) : juce::String();
    stripShowsCharts = ! builtIn;
    if (source.builtIn)
        Logger::info ("GamePanel: the roulette spins the built-in songs (" + source.reason + ")");
    carousel.setEntries (songs);
    carousel.spin();
    layoutScrollContent();
    content.repaint();
}

void GamePanel::landed (const game::SongEntry& entry)
{
    juce::Component::SafePointer<GamePanel> safeThis (this);
    juce::MessageManager::callAsync ([safeThis, entry]
    {
        if (safeThis == nullptr)
            return;
        safeThis->pickedSong = entry;
        safeThis->songLanded = true;
        safeThis->content.repaint();
        juce::Timer::callAfterDelay (1500, [safeThis, entry]
        {
            if (safeThis == nullptr)
                return;
            auto& self = *safeThis;
            self.songTitleEditor.setText (entry.title, juce::dontSendNotification);
            self.artistEditor.setText (entry.artist, juce::dontSendNotification);
            self.selectedMode = (int) GameMode::Songwriting;
            self.engine.enterReferenceSetup (entry.title, entry.artist);
        });
    });
}

void GamePanel::analyse()
{
    const auto title = songTitleEditor.getText().trim();
    const auto artist = artistEditor.getText().trim();
    if (title.isEmpty())
        return;
    if (engine.referenceAnalysis.song.isNotEmpty())
        engine.analyzeReference (title, artist);
    else
        engine.enterReferenceSetup (title, artist);
}

void GamePanel::downloadReference()
{
    const auto url = linkEditor.getText().trim();
    if (url.isEmpty())
        return;
    downloadStatus.setText ("Downloading...", juce::dontSendNotification);
    setThemeColour (downloadStatus, juce::Label::textColourId, &Theme::textSecondary);
    downloadButton.setEnabled (false);
    layoutScrollContent();
    if (! onDownloadReference)
    {
        // Nothing in this build can fetch the audio: say so instead of waiting for good.
        downloadStatus.setText ("Download failed: reference download is not available.", juce::dontSendNotification);
        setThemeColour (downloadStatus, juce::Label::textColourId, &Theme::error);
        downloadButton.setEnabled (true);
        return;
    }

    juce::Component::SafePointer<GamePanel> safeThis (this);
    auto alive = callbackGuard.flag();
    onDownloadReference (url, [safeThis, alive] (bool ok, const juce::File& file, const juce::String& name)
    {
        juce::MessageManager::callAsync ([safeThis, alive, ok, file, name]
        {
            if (! (alive != nullptr && *alive) || safeThis == nullptr)
                return;
            auto& self = *safeThis;
            self.downloadButton.setEnabled (true);
            if (! ok)
            {
                // The reason the editor gives is said too, so the player knows what to change.
                const auto reason = name.trim().trimCharactersAtEnd (".");
                self.downloadStatus.setText (reason.isNotEmpty() ? "Download failed: " + reason + "." : juce::String ("Download failed."),
                                             juce::dontSendNotification);
                setThemeColour (self.downloadStatus, juce::Label::textColourId, &Theme::error);
                self.layoutScrollContent();
                self.content.repaint();
                return;
            }
            self.referenceDownloaded = true;
            self.referenceFile = file;
            self.downloadStatus.setText ("Downloaded: " + name, juce::dontSendNotification);
            setThemeColour (self.downloadStatus, juce::Label::textColourId, &Theme::success);
            if (self.onAddReferenceTrack)
                self.onAddReferenceTrack (file, "Reference");
            const bool stemRow = self.engine.state == GameState::ReferenceSetup && self.stemModelBox.getNumItems() > 0;
            self.stemModelBox.setVisible (stemRow);
            self.splitButton.setVisible (stemRow);
            self.stemsStatus.setVisible (stemRow);
            self.layoutScrollContent();
            self.content.repaint();
        });
    });
}

void GamePanel::splitStems()
{
    if (! referenceDownloaded || ! onSplitReferenceStems)
        return;
    const int i = stemModelBox.getSelectedItemIndex();
    if (i < 0 || i >= stemModelIds.size())
        return;
    stemsStatus.setText ("Splitting stems...", juce::dontSendNotification);
    setThemeColour (stemsStatus, juce::Label::textColourId, &Theme::textSecondary);
    splitButton.setEnabled (false);
    layoutScrollContent();

    juce::Component::SafePointer<GamePanel> safeThis (this);
    auto alive = callbackGuard.flag();
    onSplitReferenceStems (referenceFile, stemModelIds[i],
                           [safeThis, alive] (bool ok, const std::vector<juce::File>& stems, const juce::String& error)
    {
        juce::MessageManager::callAsync ([safeThis, alive, ok, placed = (int) stems.size(), error]
        {
            if (! (alive != nullptr && *alive) || safeThis == nullptr)
                return;
            auto& self = *safeThis;
            const auto& theme = getTheme();
            self.splitButton.setEnabled (true);
            // Success only for stems that were placed; a failure, or the stems left out, say
            // why, so the player knows what to change (sign in, place a model file...).
            const auto reason = error.trim().trimCharactersAtEnd (".");
            const bool allPlaced = ok && reason.isEmpty();
            juce::String text;
            if (allPlaced)
                text = "Stems added to arrangement.";
            else if (ok)
                text = "Added " + juce::String (placed) + (placed == 1 ? " stem" : " stems") + " to arrangement; " + reason + ".";
            else if (reason.startsWithIgnoreCase ("Stem separation failed"))
                text = reason + "."; // the separation's own words already say it
            else
                text = reason.isNotEmpty() ? "Stem separation failed: " + reason + "." : juce::String ("Stem separation failed.");
            self.stemsStatus.setText (text, juce::dontSendNotification);
            self.stemsStatus.setColour (juce::Label::textColourId, allPlaced ? theme.success : ok ? theme.warning : theme.error);
            self.layoutScrollContent();
            self.content.repaint();
        });
    });
}

void GamePanel::beginChallenge()
{
    // A challenge already under way (a second press before the view changed) starts nothing.
    if (engine.state != GameState::Briefing)
        return;
    // One press, one undo step: a songwriting start sets the project up at once, so its markers
    // and its set-up go back together. A sound-design set-up comes later, as a step of its own.
    std::optional<model::ActionExecutor::ScopedTransaction> step;
    if (selectedMode == (int) GameMode::Songwriting)
        step.emplace (engine.getExecutor(), game::GameEngine::setUpStepName);
    const bool markers = markersToggle.getToggleState();
    if (markers)
        createSectionMarkersFromAnalysis();
    const bool skeleton = skeletonToggle.getToggleState();

    if (selectedMode != (int) GameMode::Songwriting)
    {
        const auto topics = game::getBuiltInTopics();
        if (selectedTopic >= 0 && selectedTopic < (int) topics.size())
            engine.startSoundDesign (topics[(size_t) selectedTopic], (game::Difficulty) selectedDifficulty);
    }
    else
    {
        engine.startSongwriting ((game::Difficulty) selectedDifficulty, skeleton);
    }

    if (markers && onShowMarkerLane)
        onShowMarkerLane (true);
}

void GamePanel::tryAgain()
{
    if (selectedMode == (int) GameMode::Songwriting)
        return engine.startSongwriting ((game::Difficulty) selectedDifficulty, false);
    const auto topics = game::getBuiltInTopics();
    if (selectedTopic >= 0 && selectedTopic < (int) topics.size())
        engine.startSoundDesign (topics[(size_t) selectedTopic], (game::Difficulty) selectedDifficulty);
}

void GamePanel::askForHint()
{
    if (hintPending)
        return;
    hintPending = true;
    hintButton.setButtonText ("Loading...");
    hintButton.setEnabled (false);
    engine.requestHint();
}

//==============================================================================
void GamePanel::animationTick()
{
    constexpr float twoPi = 6.2831855f;
    spinPhase += 0.05f;
    if (spinPhase > twoPi)
        spinPhase -= twoPi;
    if (flash > 0.0f)
        flash = juce::jmax (0.0f, flash - 0.03f);

    switch (engine.state)
    {
        case GameState::ActivePhase:
        {
            const auto* phase = engine.getCurrentPhase();
            const int total = phase != nullptr ? phase->durationSeconds : 180;
            if (total < 1)
                lowTimePulse = 0.0f;
            else
                lowTimePulse = (float) engine.secondsRemaining / (float) total < 0.15f ? 0.5f + 0.5f * std::sin (3.0f * spinPhase) : 0.0f;
            // Only the screen moves (timer, pulse, dots): the frame around it stays as it is.
            if (isShowing())
                content.repaint();
            break;
        }
        case GameState::AnalyzingReference:
        case GameState::SettingUp:
        case GameState::PhaseReview:
        case GameState::FinalReview:
        case GameState::Results:
        case GameState::AnalyzingTutorial:
            if (isShowing())
                content.repaint();
            break;
        default:
            break;
    }
}

void GamePanel::updateAnimationTimer()
{
    bool moving = false;
    switch (engine.state)
    {
        case GameState::AnalyzingReference:
        case GameState::SettingUp:
        case GameState::ActivePhase:
        case GameState::PhaseReview:
        case GameState::FinalReview:
        case GameState::Results:
        case GameState::AnalyzingTutorial:
            moving = true;
            break;
        default:
            break;
    }
    if (moving && panelShown)
    {
        if (! isTimerRunning())
            startTimerHz (30);
    }
    else
    {
        stopTimer();
    }
}

void GamePanel::ScrollContent::mouseDown (const juce::MouseEvent& e)
{
    if (owner.engine.state != GameState::TutorialView)
        return;
    owner.launch (TutorialRenderer::findClickTarget (clickTargets, e.getPosition()));
}
} // namespace kavrodaw::ui
