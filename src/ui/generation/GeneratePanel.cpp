#include "ui/generation/GeneratePanel.h"

#include "app/AppSettings.h"
#include "generation/BackendACEStepClient.h"
#include "generation/GenerationEngine.h"
#include "generation/MiniMaxPromptGenerator.h"
#include "generation/minimax/BackendMiniMaxClient.h"
#include "ui/generation/GenerationSettingsDialog.h"

namespace kavrodaw::ui
{
namespace
{
    constexpr juce::uint32 mutedHint = 0xFF8080A0;

    juce::Font spaceGrotesk (float points) { return juce::Font ("Space Grotesk", points, juce::Font::plain); }

    void styleButton (juce::TextButton& button, juce::Colour fill, juce::Colour text)
    {
        button.setColour (juce::TextButton::buttonColourId, fill);
        button.setColour (juce::TextButton::textColourOffId, text);
        button.setColour (juce::TextButton::textColourOnId, text);
    }

    /** A horizontal strip of the row, clamped to what is left of it. */
    juce::Rectangle<int> take (juce::Rectangle<int>& row, int width) { return row.removeFromLeft (juce::jmax (0, width)); }
} // namespace

void initLabel (juce::Label& label)
{
    label.setFont (spaceGrotesk (13.0f));
    label.setColour (juce::Label::textColourId, col::textSecondary);
    label.setJustificationType (juce::Justification::centredLeft);
}

void initTextField (juce::TextEditor& editor, bool rich)
{
    editor.setColour (juce::TextEditor::backgroundColourId, col::surfaceBright.withAlpha (0.45f));
    editor.setColour (juce::TextEditor::outlineColourId, col::borderSubtle.withAlpha (0.6f));
    editor.setColour (juce::TextEditor::textColourId, col::textPrimary);
    if (rich)
    {
        editor.setColour (juce::TextEditor::focusedOutlineColourId, col::accent.withAlpha (0.7f));
        editor.setColour (juce::TextEditor::highlightColourId, col::accent.withAlpha (0.3f));
    }
}

GeneratePanel::GeneratePanel (generation::GenerationEngine& engineToUse) : engine (engineToUse)
{
    ownLook.pinTheme ("dark");
    setLookAndFeel (&ownLook);
    static const juce::Colour surpriseColour (0xFF9B59B6);

    const auto label = [this] (juce::Label& l, const juce::String& text)
    {
        l.setText (text, juce::dontSendNotification);
        initLabel (l);
        addAndMakeVisible (l);
    };
    const auto numberField = [this] (juce::TextEditor& editor, int length, const juce::String& allowed, const juce::String& text)
    {
        editor.setInputRestrictions (length, allowed);
        editor.setJustification (juce::Justification::centred);
        initTextField (editor, false); // first: a text editor keeps the colour its text was put in with
        editor.setText (text, juce::dontSendNotification);
        addAndMakeVisible (editor);
    };
    const auto multiLine = [this] (WrappedTextBox& editor, const juce::String& hint)
    {
        editor.setReturnKeyStartsNewLine (true);
        editor.onTextCut = [this]
        { setStatus ("The text was cut: a prompt holds at most " + juce::String (maxPromptCharacters) + " characters."); };
        // The panel is drawn in its own palette in every theme.
        editor.setTextToShowWhenEmpty (hint, col::textMuted);
        initTextField (editor, true);
        addAndMakeVisible (editor);
    };

    titleLabel.setText ("AI Sample Generator", juce::dontSendNotification);
    titleLabel.setFont (juce::Font ("Orbitron", 18.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, col::textPrimary);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    closeButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x00D7));
    styleButton (closeButton, juce::Colours::transparentBlack, col::textSecondary);
    closeTooltip = std::make_unique<CommandTooltip> (closeButton, HotkeyCommand::toggleGenerate, "Close");
    closeButton.onClick = [this]
    {
        if (onCloseRequested)
            onCloseRequested();
        else
            showPanel (false);
    };
    addAndMakeVisible (closeButton);

    label (backendLabel, "Backend");
    backendCombo.addItem ("MiniMax", 1);
    backendCombo.addItem ("Lyria", 2);
    backendCombo.addItem ("ACE-Step", 3);
    backendCombo.setSelectedId (1, juce::dontSendNotification);
    backendCombo.onChange = [this] { updateControlVisibility(); };
    addAndMakeVisible (backendCombo);

    label (modeLabel, "Mode");
    modeCombo.addItem ("Music", 1);
    modeCombo.addItem ("Cover", 2);
    modeCombo.setSelectedId (1, juce::dontSendNotification);
    modeCombo.onChange = [this] { updateControlVisibility(); };
    addAndMakeVisible (modeCombo);

    multiLine (promptEditor, "Describe the music: genre, mood, instruments, tempo...");

    label (bpmLabel, "BPM");
    numberField (bpmEditor, 3, "0123456789", "120");

    instrumentalToggle.setButtonText ("Instrumental");
    instrumentalToggle.setToggleState (true, juce::dontSendNotification);
    instrumentalToggle.setColour (juce::ToggleButton::textColourId, col::textSecondary);
    addAndMakeVisible (instrumentalToggle);

    label (lengthLabel, "Length");
    lengthCombo.addItem ("Loop (4-8 bars)", 1);
    lengthCombo.addItem ("Short (16 bars)", 2);
    lengthCombo.addItem ("Medium (32 bars)", 3);
    lengthCombo.addItem ("Full Song", 4);
    lengthCombo.addItem ("Custom...", 5);
    lengthCombo.setSelectedId (3, juce::dontSendNotification);
    lengthCombo.onChange = [this] { updateControlVisibility(); };
    addAndMakeVisible (lengthCombo);

    numberField (customBarsEditor, 3, "0123456789", "16");
    customBarsEditor.setTextToShowWhenEmpty ("bars", col::textMuted); // the panel's own palette

    label (coverSourceLabel, "Source");
    coverSourceCombo.setTextWhenNoChoicesAvailable ("No audio tracks");
    coverSourceCombo.setTextWhenNothingSelected ("Select track...");
    addAndMakeVisible (coverSourceCombo);

    label (lyricsLabel, "Lyrics (optional)");
    multiLine (lyricsEditor, "Lyrics (optional -- leave blank to auto-generate)");

    initAceStepControls();

    generateButton.setButtonText ("Generate");
    styleButton (generateButton, col::accent.withAlpha (0.85f), juce::Colours::black.withAlpha (0.9f));
    generateButton.setColour (juce::TextButton::buttonOnColourId, col::accent.brighter (0.15f));
    generateButton.setTooltip ("Generate AI audio sample");
    generateButton.onClick = [this] { onGenerateClicked(); };
    addAndMakeVisible (generateButton);

    cancelButton.setButtonText ("Cancel");
    styleButton (cancelButton, col::warning.withAlpha (0.7f), juce::Colours::black.withAlpha (0.85f));
    cancelButton.setEnabled (false);
    cancelButton.onClick = [this] { onCancelClicked(); };
    addAndMakeVisible (cancelButton);

    surpriseButton.setButtonText ("Surprise Me");
    styleButton (surpriseButton, surpriseColour.withAlpha (0.8f), juce::Colours::white.withAlpha (0.95f));
    surpriseButton.setColour (juce::TextButton::buttonOnColourId, surpriseColour.brighter (0.15f));
    surpriseButton.setTooltip ("Fill the prompt with a random MiniMax-style description");
    surpriseButton.onClick = [this] { onSurpriseClicked(); };
    addAndMakeVisible (surpriseButton);

    modelSettingsButton.setButtonText ("Model...");
    styleButton (modelSettingsButton, col::surfaceBright.withAlpha (0.6f), col::textSecondary);
    modelSettingsButton.setTooltip ("Configure Lyria API key and model");
    modelSettingsButton.onClick = [this]
    {
        juce::Component::SafePointer<GeneratePanel> safe (this);
        launchSampleGenerationModelSettingsDialog (this, [safe]
        {
            if (safe == nullptr)
                return;
            if (safe->onGenerationSettingsChanged)
                safe->onGenerationSettingsChanged();
            safe->updateControlVisibility(); // the Lyria preset decides the length row
        });
    };
    addAndMakeVisible (modelSettingsButton);

    statusEditor.setReadOnly (true);
    statusEditor.setCaretVisible (false);
    statusEditor.setPopupMenuEnabled (false);
    statusEditor.setScrollbarsShown (true);
    statusEditor.setFont (spaceGrotesk (13.0f));
    statusEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    statusEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    statusEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    statusEditor.setColour (juce::TextEditor::textColourId, col::textMuted);
    statusEditor.setText ("Ready", juce::dontSendNotification);
    addAndMakeVisible (statusEditor);

    // Ids by which tests and agents find the controls.
    for (auto [component, id] : std::initializer_list<std::pair<juce::Component*, const char*>> {
             { &closeButton, "close" }, { &backendCombo, "backend" }, { &modeCombo, "mode" }, { &promptEditor, "prompt" },
             { &bpmEditor, "bpm" }, { &instrumentalToggle, "instrumental" }, { &lengthCombo, "length" },
             { &customBarsEditor, "customBars" }, { &coverSourceCombo, "coverSource" }, { &lyricsEditor, "lyrics" },
             { &aceTaskCombo, "aceTask" }, { &aceModelCombo, "aceModel" }, { &aceDurationCombo, "aceDuration" },
             { &aceSourceCombo, "aceSource" }, { &aceStrengthSlider, "aceStrength" }, { &aceStartEditor, "aceStart" },
             { &aceEndEditor, "aceEnd" }, { &aceInstrumentCombo, "aceInstrument" }, { &aceStemCombo, "aceStem" },
             { &generateButton, "generate" }, { &cancelButton, "cancel" }, { &surpriseButton, "surprise" },
             { &modelSettingsButton, "modelSettings" }, { &statusEditor, "status" } })
        component->setComponentID (id);

    // The queue's notifications reach the panel first, then whoever had them before.
    auto& queue = engine.getQueueManager();
    previousJobStarted = queue.onJobStarted;
    previousJobComplete = queue.onJobComplete;
    previousQueueEmpty = queue.onQueueEmpty;
    juce::Component::SafePointer<GeneratePanel> safe (this);
    queue.onJobStarted = [safe, previous = previousJobStarted] (const juce::String& jobId)
    {
        if (safe != nullptr)
            safe->jobStarted (jobId);
        if (previous)
            previous (jobId);
    };
    queue.onJobComplete = [safe, previous = previousJobComplete] (const generation::GenerationResult& result)
    {
        if (safe != nullptr)
            safe->jobComplete (result);
        if (previous)
            previous (result);
    };
    queue.onQueueEmpty = [safe, previous = previousQueueEmpty]
    {
        if (safe != nullptr)
            safe->queueEmpty();
        if (previous)
            previous();
    };

    updateControlVisibility();
    setSize (460, 540);
    setVisible (false);
}

GeneratePanel::~GeneratePanel()
{
    cancelWorkers();
    setLookAndFeel (nullptr);

    auto& queue = engine.getQueueManager();
    queue.onJobStarted = previousJobStarted;
    queue.onJobComplete = previousJobComplete;
    queue.onQueueEmpty = previousQueueEmpty;
}

void GeneratePanel::cancelWorkers()
{
    // The workers run on; their results find the flags set (or the panel gone) and are dropped.
    miniMaxCancelled = true;
    aceStepCancelled = true;
    if (miniMaxClient != nullptr)
        miniMaxClient->cancelInFlightRequest();
    if (aceStepClient != nullptr)
        aceStepClient->cancelInFlightRequest();
}

juce::File GeneratePanel::getOutputFolder() const
{
    return engine.getSamplesFolder();
}

//==============================================================================
GeneratePanel::Backend GeneratePanel::selectedBackend() const
{
    switch (backendCombo.getSelectedId())
    {
        case 2:  return Backend::Lyria;
        case 3:  return Backend::AceStep;
        default: return Backend::MiniMax;
    }
}

GeneratePanel::Mode GeneratePanel::selectedMode() const
{
    return modeCombo.getSelectedId() == 2 ? Mode::Cover : Mode::Music;
}

int GeneratePanel::selectedAceMode() const
{
    const int id = aceTaskCombo.getSelectedId();
    return id >= 1 && id <= 6 ? id : 1;
}

double GeneratePanel::getEffectiveBpm() const
{
    const int value = bpmEditor.getText().getIntValue();
    return value > 0 ? (double) value : 120.0;
}

double GeneratePanel::getDurationHintSeconds() const
{
    const double bpm = getEffectiveBpm();
    switch (lengthCombo.getSelectedId())
    {
        case 1: return 1440.0 / bpm;
        case 2: return 3840.0 / bpm;
        case 3: return 7680.0 / bpm;
        case 5:
        {
            const int bars = customBarsEditor.getText().getIntValue();
            if (bars <= 0)
                return 0.0;
            const double beats = beatsInBars ? beatsInBars (bars) : bars * 4.0;
            return beats * 60.0 / bpm;
        }
        default: return 0.0;
    }
}

void GeneratePanel::setStatus (const juce::String& text)
{
    statusEditor.setColour (juce::TextEditor::textColourId, col::textMuted);
    statusEditor.setText (text, juce::dontSendNotification);
    statusEditor.applyColourToAllText (col::textMuted, true);
    statusEditor.moveCaretToTop (false);
}

void GeneratePanel::showFailure (const juce::String& reason)
{
    setStatus ("Error: " + reason);
    statusEditor.setColour (juce::TextEditor::textColourId, col::error);
    statusEditor.applyColourToAllText (col::error, true);
    state = State::Failed;
    successFlash = 0.0f;
    repaint();
}

bool GeneratePanel::isStatusShownAsError() const
{
    return statusEditor.findColour (juce::TextEditor::textColourId) == col::error;
}

juce::String GeneratePanel::noMusicServiceText()
{
    return "No music generation service is set up. Enter a Google AI Studio API key under Model... in this panel "
           "for Lyria, or run Kavro's local service with a music model.";
}

void GeneratePanel::setGenerating (bool generating)
{
    generateButton.setEnabled (! generating);
    cancelButton.setEnabled (generating);
    // Every change of state passes here: a start brings the spinner, an end the flash.
    animation.update();
}

void GeneratePanel::takeProjectTempo()
{
    if (getProjectTempo)
        bpmEditor.setText (juce::String ((int) getProjectTempo()), juce::dontSendNotification);
}

//==============================================================================
void GeneratePanel::updateControlVisibility()
{
    const auto backend = selectedBackend();
    const bool miniMax = backend == Backend::MiniMax;
    const bool cover = miniMax && selectedMode() == Mode::Cover;
    const bool music = miniMax && ! cover;
    const bool lyria = backend == Backend::Lyria;
    const bool aceStep = backend == Backend::AceStep;
    const bool lyriaPro = lyria && AppSettings::getGeminiModelPresetIndex() == 1;

    modeLabel.setVisible (miniMax);
    modeCombo.setVisible (miniMax);
    surpriseButton.setVisible (miniMax);
    bpmLabel.setVisible (music || lyria || aceStep);
    bpmEditor.setVisible (music || lyria || aceStep);
    instrumentalToggle.setVisible (music || lyria);
    const bool length = music || lyriaPro;
    lengthLabel.setVisible (length);
    lengthCombo.setVisible (length);
    customBarsEditor.setVisible (length && lengthCombo.getSelectedId() == 5);
    if (cover)
        refreshCoverSourceList();
    coverSourceLabel.setVisible (cover);
    coverSourceCombo.setVisible (cover);
    lyricsLabel.setVisible (true);
    lyricsEditor.setVisible (true);
    modelSettingsButton.setVisible (lyria);

    // The panel's own palette, as everywhere in it.
    const juce::Colour hint (mutedHint);
    lyricsEditor.setTextToShowWhenEmpty (aceStep ? "Lyrics with [verse] [chorus] tags, or '[Instrumental]' for no vocals"
                                         : lyria ? "Lyrics with [Verse], [Chorus] tags (optional -- leave blank for instrumental)"
                                                 : "Lyrics (optional -- leave blank to auto-generate)",
                                         hint);

    updateAceStepVisibility (aceStep, selectedAceMode());

    if (bpmEditor.isVisible())
        takeProjectTempo();

    // In the panel's own palette too.
    promptEditor.setTextToShowWhenEmpty (cover     ? "Style for the cover: genre, mood, energy..."
                                         : aceStep ? "Describe: genre, mood, instruments, tempo, vocals..."
                                         : lyria   ? "Describe: genre, mood, instruments, tempo, key... (Lyria Pro: add timestamps for longer songs)"
                                                   : "Describe the music: genre, mood, instruments, tempo...",
                                         hint);
    resized();
    repaint();
}

namespace
{
    void fillTrackCombo (juce::ComboBox& combo, std::vector<juce::String>& ids,
                         const std::function<std::vector<std::pair<juce::String, juce::String>>()>& source)
    {
        combo.clear (juce::dontSendNotification);
        ids.clear();
        if (! source)
            return;
        for (const auto& [id, name] : source())
        {
            ids.push_back (id);
            combo.addItem (name.isNotEmpty() ? name : juce::String ("(unnamed)"), (int) ids.size());
        }
        if (! ids.empty())
            combo.setSelectedItemIndex (0, juce::dontSendNotification);
    }
} // namespace

void GeneratePanel::refreshCoverSourceList()
{
    fillTrackCombo (coverSourceCombo, coverSourceTrackIds, getAudioTracks);
}

void GeneratePanel::refreshAceSourceList()
{
    fillTrackCombo (aceSourceCombo, aceSourceTrackIds, getAudioTracks);
}

//==============================================================================
void GeneratePanel::showPanel (bool show)
{
    panelShown = show;
    setVisible (show);
    if (! show)
        return;

    if (selectedBackend() == Backend::MiniMax && selectedMode() == Mode::Cover)
        refreshCoverSourceList();
    else
        takeProjectTempo();
    if (aceSourceLabel.isVisible())
        refreshAceSourceList();
    if (isShowing())
        promptEditor.grabKeyboardFocus();
}

void GeneratePanel::openForMiniMaxCover (const juce::String& trackName)
{
    backendCombo.setSelectedId (1, juce::dontSendNotification);
    modeCombo.setSelectedId (2, juce::dontSendNotification);
    updateControlVisibility();

    const auto name = trackName.trim();
    if (name.isEmpty())
        return;
    for (int i = 0; i < coverSourceCombo.getNumItems(); ++i)
    {
        const auto text = coverSourceCombo.getItemText (i);
        if (text.equalsIgnoreCase (name) || text.containsIgnoreCase (name))
        {
            coverSourceCombo.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    }
}

void GeneratePanel::onSurpriseClicked()
{
    const auto prompt = generation::MiniMaxPromptGenerator::generate (instrumentalToggle.getToggleState());
    promptEditor.setText (prompt.text, true);
    bpmEditor.setText (juce::String (prompt.bpm), juce::dontSendNotification);
}

void GeneratePanel::onCancelClicked()
{
    cancelWorkers();
    if (selectedBackend() == Backend::Lyria)
        engine.getQueueManager().cancelRunningJob();
    setStatus ("Cancelled.");
    state = State::Idle;
    setGenerating (false);
    repaint();
}

//==============================================================================
void GeneratePanel::resized()
{
    const int w = getWidth(), h = getHeight();

    auto header = getLocalBounds().removeFromTop (juce::jmin (h, 42));
    header.removeFromLeft (26);
    header.removeFromRight (12);
    closeButton.setBounds (header.removeFromRight (32).withSizeKeepingCentre (28, 28));
    titleLabel.setBounds (26, 0, juce::jmax (0, w - 70), juce::jmin (h, 42));

    auto content = getLocalBounds();
    content.removeFromTop (46);
    content.removeFromLeft (12);
    content.removeFromRight (12);
    content.removeFromBottom (12);
    const int H = content.getHeight();

    auto status = content.removeFromBottom (juce::jmax (30, H / 6));
    content.removeFromBottom (6);
    auto buttons = content.removeFromBottom (32);
    content.removeFromBottom (6);
    status.removeFromRight (36); // the spinner's place
    statusEditor.setBounds (status);
    generateButton.setBounds (take (buttons, 130));
    take (buttons, 8);
    cancelButton.setBounds (take (buttons, 80));
    if (surpriseButton.isVisible())
    {
        take (buttons, 8);
        surpriseButton.setBounds (take (buttons, 100));
    }

    auto row1 = content.removeFromTop (26);
    backendLabel.setBounds (take (row1, 60));
    take (row1, 6);
    backendCombo.setBounds (take (row1, 140));
    take (row1, 16);
    modeLabel.setBounds (take (row1, 40));
    take (row1, 6);
    modeCombo.setBounds (take (row1, 110));
    content.removeFromTop (6);

    int rows = 0;
    for (auto* rowLabel : std::initializer_list<juce::Component*> { &bpmLabel, &coverSourceLabel, &modelSettingsButton,
                                                                    &aceTaskLabel, &aceModelLabel, &aceSourceLabel,
                                                                    &aceStrengthLabel, &aceStartLabel, &aceInstrumentLabel,
                                                                    &aceStemLabel, &lengthLabel, &aceDurationLabel })
        rows += rowLabel->isVisible() ? 1 : 0;
    const int R = content.getHeight();
    const int A = R - 20 - 32 * rows - 6;
    const int promptHeight = juce::jmax (36, A * 3 / 5);
    const int lyricsHeight = juce::jmax (28, A - promptHeight);
    promptEditor.setBounds (content.removeFromTop (promptHeight));
    content.removeFromTop (6);

    const auto nextRow = [&content]
    {
        auto row = content.removeFromTop (26);
        content.removeFromTop (6);
        return row;
    };
    if (bpmLabel.isVisible())
    {
        auto row = nextRow();
        bpmLabel.setBounds (take (row, 32));
        take (row, 4);
        bpmEditor.setBounds (take (row, 52));
        take (row, 12);
        instrumentalToggle.setBounds (take (row, 120));
    }
    if (coverSourceLabel.isVisible())
    {
        auto row = nextRow();
        coverSourceLabel.setBounds (take (row, 50));
        take (row, 4);
        coverSourceCombo.setBounds (row);
    }
    if (modelSettingsButton.isVisible())
    {
        auto row = nextRow();
        modelSettingsButton.setBounds (take (row, 100));
    }
    layoutAceStepControls (content, 26, 6);
    if (lengthLabel.isVisible())
    {
        auto row = nextRow();
        lengthLabel.setBounds (take (row, 46));
        take (row, 4);
        lengthCombo.setBounds (take (row, 160));
        take (row, 8);
        customBarsEditor.setBounds (take (row, 44));
    }
    if (aceDurationLabel.isVisible())
    {
        auto row = nextRow();
        aceDurationLabel.setBounds (take (row, 60));
        take (row, 4);
        aceDurationCombo.setBounds (take (row, 160));
    }

    lyricsLabel.setBounds (content.removeFromTop (16));
    content.removeFromTop (4);
    lyricsEditor.setBounds (content.removeFromTop (lyricsHeight));
}

void GeneratePanel::timerCallback()
{
    constexpr float twoPi = 6.2831855f;
    if (state == State::Generating)
    {
        spinnerAngle += 0.06f;
        if (spinnerAngle > twoPi)
            spinnerAngle -= twoPi;
    }
    hueShimmer += 0.003f;
    if (hueShimmer > 1.0f)
        hueShimmer -= 1.0f;

    if (successFlash > 0.0f)
    {
        successFlash -= 0.025f;
        if (successFlash < 0.001f) // forty steps of 0.025 end at zero, not at a rounding error above it
            successFlash = 0.0f;
        repaint();
    }
    else if (state == State::Generating)
    {
        repaint();
    }
}
} // namespace kavrodaw::ui
