#include "ui/remix/VeriZudozPanel.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "remix/BassEngine.h"
#include "app/OutsideAudio.h"
#include "remix/ChordEngine.h"
#include "remix/DrumTranscriber.h"
#include "remix/MelodicTranscriber.h"
#include "key_detection/KeyDetector.h"
#include "stems/SeparationEngine.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/remix/RemixClipFiles.h"
#include "ui/stems/StemSeparationPanel.h"

#include <VeriZudozAssets.h>

#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw::ui
{
namespace
{
    constexpr double beatsPerChord = 4.0;
    constexpr double previewRate = 44100.0;
    constexpr int previewPeaks = 64;

    juce::Font sansFont (float size, int style = juce::Font::plain)
    {
        const auto& theme = getTheme();
        return juce::Font (theme.typography.sansFamily, size * theme.uiScale, style);
    }

    void styleLabel (juce::Label& label, const juce::String& text, juce::Font font, juce::Colour Theme::* colour,
                     juce::Justification justification, const juce::String& tooltip)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        setThemeColour (label, juce::Label::textColourId, colour);
        label.setJustificationType (justification);
        label.setTooltip (tooltip);
    }

    juce::String chordName (const remix::RevarevChord& chord)
    {
        return music::chordSymbol (((chord.root % 12) + 12) % 12, chord.quality, false);
    }

    /** The chord symbols in order, as the chord view shows them. */
    juce::String describeProgression (const std::vector<remix::RevarevChord>& progression)
    {
        juce::StringArray names;
        for (const auto& chord : progression)
            names.add (chordName (chord));
        return names.isEmpty() ? juce::String ("(none)") : names.joinIntoString (" - ");
    }

    /** A button's width: the given one, or more where a larger UI scale's text would not
        fit in it. */
    int fittedWidth (juce::TextButton& button, int width, int height)
    {
        const auto font = button.getLookAndFeel().getTextButtonFont (button, height);
        const int indent = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + juce::jmin (width, height) / 4);
        return juce::jmax (width, (int) std::ceil (font.getStringWidthFloat (button.getButtonText())) + 2 * indent + 2);
    }

    model::MidiClipData mergedClip (const model::MidiClipData& a, const model::MidiClipData& b)
    {
        auto merged = a;
        merged.notes.insert (merged.notes.end(), b.notes.begin(), b.notes.end());
        return merged;
    }
} // namespace

int keyComboIdForKey (int root, music::NoteScale scale) noexcept
{
    const int pc = ((root % 12) + 12) % 12;
    return pc + (scale == music::NoteScale::minor ? 13 : 1);
}

std::pair<int, music::NoteScale> keyForKeyComboId (int id) noexcept
{
    const int n = juce::jlimit (1, 24, id);
    return { (n - 1) % 12, n > 12 ? music::NoteScale::minor : music::NoteScale::major };
}

remix::SynthPreset presetFromIndex (int index) noexcept
{
    return index >= 1 && index <= 3 ? static_cast<remix::SynthPreset> (index) : remix::SynthPreset::Piano;
}

int veriZudozComboMinWidth_layout (juce::ComboBox& combo, int)
{
    const auto font = combo.getLookAndFeel().getComboBoxFont (combo);
    float widest = 0.0f;
    for (int i = 0; i < combo.getNumItems(); ++i)
        if (const auto text = combo.getItemText (i); text.isNotEmpty())
            widest = juce::jmax (widest, font.getStringWidthFloat (text));
    if (widest > 0.0f)
        return (int) std::ceil (widest) + 50;
    const auto text = combo.getText();
    return text.isEmpty() ? 50 : (int) std::ceil (font.getStringWidthFloat (text)) + 50;
}

juce::File remixPrivateFolder (const juce::File& cacheRoot)
{
    const auto folder = cacheRoot.getChildFile ("Kavro").getChildFile ("remix");
    if (! folder.isDirectory() && ! folder.createDirectory())
        return {};
    struct stat info {};
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0 || S_ISLNK (info.st_mode) || ! S_ISDIR (info.st_mode)
        || info.st_uid != ::getuid())
        return {};
    if ((info.st_mode & 0777) != 0700 && ::chmod (folder.getFullPathName().toRawUTF8(), 0700) != 0)
        return {};
    return folder;
}

juce::String sanitiseRemixFileName (const juce::String& name)
{
    juce::String out;
    for (auto c : name)
        out << (juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == '_' || c == ' ' ? c : (juce::juce_wchar) '_');
    out = out.trim().replace ("..", "_").substring (0, 80).trim();
    return out.isEmpty() ? juce::String ("untitled") : out;
}

//==============================================================================
VeriZudozPanel::VeriZudozPanel (model::Project& p, AudioFileManager& files, stems::SeparationEngine& separation,
                                AudioEngine& audio, cloud::LLMClient* client)
    : project (p),
      fileManager (files),
      separationEngine (separation),
      audioEngine (audio),
      llmClient (client),
      engine (files),
      closeButton (Icons::windowClose(), false),
      expandButton (Icons::windowExpand(), false),
      playButton (Icons::play(), false),
      stopButton (Icons::stop(), false),
      prevProgressionButton (Icons::chevronLeft(), false),
      nextProgressionButton (Icons::chevronRight(), false),
      stemCache (stems::StemResultCache::forDirectory (stems::StemResultCache::getDefaultDirectory())),
      twoPassController (std::make_unique<stems::TwoPassController> (separation, *stemCache))
{
    juce::ignoreUnused (project);
    audioEngine.setVeriZudozPlayer (&player);
    cacheRoot = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    if (const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {}); juce::File::isAbsolutePath (xdg))
        cacheRoot = juce::File (xdg);

    addChildComponent (stemProgressView);
    stemProgressView.onCancel = [this]
    {
        twoPassController->cancel();
        finishStemSeparationPipeline (false, "Cancelled");
    };
    setWantsKeyboardFocus (true);

    const auto& theme = getTheme();
    if (auto logo = juce::ImageFileFormat::loadFrom (VeriZudozAssets::veri_zudoz_lips_png,
                                                     (size_t) VeriZudozAssets::veri_zudoz_lips_pngSize);
        logo.isValid())
    {
        logoImage.setImage (logo, juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid
                                      | juce::RectanglePlacement::onlyReduceInSize);
        logoImage.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (logoImage);
    }

    const auto left = juce::Justification::centredLeft, right = juce::Justification::centredRight;
    styleLabel (titleLabel, "VERI ZUDOZ", juce::Font (theme.typography.displayFamily, 16.0f * theme.uiScale, juce::Font::bold),
                &Theme::textPrimary, left, "Stem-aware chord, bass, and preview tools");
    styleLabel (statusLabel, {}, sansFont (11.0f), &Theme::textSecondary, left, {});
    styleLabel (tempoLabel, {}, sansFont (12.0f), &Theme::textSecondary, left, {});
    styleLabel (progressionLabel, {}, sansFont (10.0f), &Theme::textSecondary, left, {});
    progressionLabel.setMinimumHorizontalScale (0.65f);
    styleLabel (chordSoundLabel, "Chords", sansFont (10.0f), &Theme::textMuted, right, "Preview sound for harmony lane");
    styleLabel (bassSoundLabel, "Bass", sansFont (10.0f), &Theme::textMuted, right, "Preview sound for bass lane");
    styleLabel (chordMixLabel, "Chord", sansFont (10.0f), &Theme::textSecondary, left, "Mixer for synthesized chord preview (below)");
    styleLabel (bassMixLabel, "Bass", sansFont (10.0f), &Theme::textSecondary, left, "Mixer for synthesized bass preview (below)");
    for (auto* label : { &titleLabel, &tempoLabel, &statusLabel, &progressionLabel, &chordSoundLabel, &bassSoundLabel,
                         &chordMixLabel, &bassMixLabel })
        addAndMakeVisible (*label);

    for (int i = 0; i < 12; ++i)
        keyCombo.addItem (juce::String (noteNames[(size_t) i]) + " Major", i + 1);
    for (int i = 0; i < 12; ++i)
        keyCombo.addItem (juce::String (noteNames[(size_t) i]) + " Minor", i + 13);
    keyCombo.setSelectedId (1, juce::dontSendNotification);
    keyCombo.setComponentID ("veriZudoz.key");
    keyCombo.setTooltip ("Key and scale used for chord and bass generation");
    keyCombo.onChange = [this]
    {
        const auto [root, scale] = keyForKeyComboId (keyCombo.getSelectedId());
        engine.overrideKey (root, scale);
        chordView.setKey (root, scale);
        regenerateChords();
    };

    barsCombo.addItem ("4 bars", 4);
    barsCombo.addItem ("8 bars", 8);
    barsCombo.addItem ("16 bars", 16);
    barsCombo.setSelectedId (4, juce::dontSendNotification);
    barsCombo.setComponentID ("veriZudoz.bars");
    barsCombo.setTooltip ("Length of the chord and bass regions in bars");
    barsCombo.onChange = [this]
    {
        numBars = juce::jmax (1, barsCombo.getSelectedId());
        chordView.setNumBars (numBars);
        bassView.setNumBars (numBars);
        regenerateChords();
    };

    basedOnCombo.addItemList ({ "Vocals", "Instruments", "Bass", "Drums", "Guitar", "Piano" }, 1);
    basedOnCombo.setSelectedId (1, juce::dontSendNotification);
    basedOnCombo.onChange = [this] { takeKeyFromBasedOnLane(); };

    progressionSourceCombo.addItem ("Built-in presets", 1);
    progressionSourceCombo.addItem ("MIDI library", 2);
    progressionSourceCombo.setSelectedId (1, juce::dontSendNotification);
    progressionSourceCombo.setTooltip ("Use built-in progressions or MIDI files from the library");
    progressionSourceCombo.onChange = [this]
    {
        const bool library = progressionSourceCombo.getSelectedId() == 2;
        styleCombo.setVisible (! library);
        prevProgressionButton.setVisible (! library);
        nextProgressionButton.setVisible (! library);
        midiLibraryCombo.setVisible (library);
        if (library)
        {
            (void) remix::ProgressionMidiLibrary::getUserProgressionsRoot().createDirectory();
            repopulateMidiLibraryCombo();
        }
        resized();
        regenerateChords();
    };

    midiLibraryCombo.setTooltip ("Progression MIDI (see tooltip after load for folder path)");
    midiLibraryCombo.onChange = [this] { regenerateChords(); };

    styleCombo.addItemList ({ "All", "Pop", "EDM/Trance", "Minor", "Jazz", "Trap/808", "Rock" }, 1);
    styleCombo.setSelectedId (1, juce::dontSendNotification);
    styleCombo.setComponentID ("veriZudoz.style");
    styleCombo.setTooltip ("Filter built-in progressions by style");
    styleCombo.onChange = [this]
    {
        progressionSlot = 0;
        regenerateChords();
    };

    bassPatternCombo.addItemList ({ "Root", "Walking", "Octave", "Arpeggio", "Syncopated", "Rolling", "Off-beat" }, 1);
    bassPatternCombo.setSelectedId (1, juce::dontSendNotification);
    bassPatternCombo.setTooltip ("Rhythmic pattern for generated bass MIDI");
    bassPatternCombo.onChange = [this] { regenerateBass(); };

    for (auto* combo : { &chordSoundCombo, &bassSoundCombo })
    {
        combo->addItemList ({ "Piano", "Pad", "Sub Bass", "Pluck" }, 1);
        combo->onChange = [this] { renderAndLoadPreview(); };
    }
    chordSoundCombo.setSelectedId (1, juce::dontSendNotification);
    chordSoundCombo.setTooltip ("Internal synth timbre for chord preview");
    bassSoundCombo.setSelectedId (3, juce::dontSendNotification);
    bassSoundCombo.setTooltip ("Internal synth timbre for bass preview");

    for (auto* combo : { &keyCombo, &barsCombo, &basedOnCombo, &progressionSourceCombo, &styleCombo, &midiLibraryCombo,
                         &bassPatternCombo, &chordSoundCombo, &bassSoundCombo })
        addAndMakeVisible (*combo);

    prevProgressionButton.setTooltip ("Previous progression in this family");
    nextProgressionButton.setTooltip ("Next progression in this family");
    prevProgressionButton.onClick = [this] { cycleProgressionSlot (-1); };
    nextProgressionButton.onClick = [this] { cycleProgressionSlot (+1); };
    addAndMakeVisible (prevProgressionButton);
    addAndMakeVisible (nextProgressionButton);

    if (llmClient != nullptr)
    {
        ideaGenerator = std::make_unique<remix::IdeaGenerator> (*llmClient);
        ideasButton.setName ("sc_primary");
        ideasButton.setTooltip ("Ask the configured LLM for remix and arrangement ideas");
        ideasButton.onClick = [this] { requestIdeas(); };
        addAndMakeVisible (ideasButton);
        ideasEditor.setReadOnly (true);
        ideasEditor.setScrollbarsShown (true);
        ideasEditor.setFont (sansFont (11.0f));
        ideasEditor.setText ("AI suggestions appear here. Configure API keys in AI settings.", false);
        ideasEditor.setTooltip ("Read-only suggestions from the AI ideas action");
        addAndMakeVisible (ideasEditor);
    }

    const std::pair<juce::TextButton*, const char*> mixerButtons[] = { { &chordMuteButton, "Mute chord preview audio" },
                                                                       { &chordSoloButton, "Solo chord preview audio" },
                                                                       { &bassMuteButton, "Mute bass preview audio" },
                                                                       { &bassSoloButton, "Solo bass preview audio" } };
    for (const auto& [button, tip] : mixerButtons)
    {
        button->setClickingTogglesState (true);
        button->setTooltip (tip);
        addAndMakeVisible (*button);
    }
    chordMuteButton.onClick = [this] { player.setMute (chordPreviewLane, chordMuteButton.getToggleState()); };
    chordSoloButton.onClick = [this] { player.setSolo (chordPreviewLane, chordSoloButton.getToggleState()); };
    bassMuteButton.onClick = [this] { player.setMute (bassPreviewLane, bassMuteButton.getToggleState()); };
    bassSoloButton.onClick = [this] { player.setSolo (bassPreviewLane, bassSoloButton.getToggleState()); };
    for (auto [slider, lane, tip] : { std::tuple { &chordLevelSlider, chordPreviewLane, "Chord preview level" },
                                      std::tuple { &bassLevelSlider, bassPreviewLane, "Bass preview level" } })
    {
        slider->setRange (0.0, 1.0, 0.01);
        slider->setValue (1.0, juce::dontSendNotification);
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider->setTooltip (tip);
        slider->onValueChange = [this, slider = slider, lane = lane] { player.setVolume (lane, (float) slider->getValue()); };
        addAndMakeVisible (*slider);
    }

    closeButton.setTooltip ("Close Veri Zudoz");
    closeButton.onClick = [this] { if (onClose) onClose(); };
    expandButton.setTooltip ("Toggle expanded Veri Zudoz layout");
    expandButton.onClick = [this] { if (onToggleExpanded) onToggleExpanded(); };
    clearButton.setTooltip ("Clear all stems, MIDI, and generated parts");
    clearButton.onClick = [this] { reset(); };
    playButton.onClick = [this] { play(); };
    stopButton.setTooltip ("Stop preview and clear playhead");
    stopButton.onClick = [this] { stop(); };
    addToArrangementButton.setTooltip ("Create tracks on the timeline with current chords and bass");
    addToArrangementButton.setName ("sc_primary");
    addToArrangementButton.onClick = [this] { if (onAddToArrangement) onAddToArrangement(); };
    exportMidiButton.setTooltip ("Save chords + bass as a single MIDI file");
    exportMidiButton.onClick = [this] { launchExportChooser (true); };
    // The program's save chooser, run once the button's click has finished.
    chooseExportFile = [] (const juce::String& title, const juce::File& start, const juce::String& patterns, WrittenFileRule writtenFor,
                           std::function<void (UserFileWriter::Grant*)> done)
    {
        juce::MessageManager::callAsync ([title, start, patterns, writtenFor = std::move (writtenFor), done = std::move (done)]
        {
            UserFileWriter::Grant grant;
            done (chooseFileToWrite (title, start, patterns, writtenFor, grant) ? &grant : nullptr);
        });
    };
    exportWavButton.setTooltip ("Render chords to a stereo WAV at project tempo");
    exportWavButton.onClick = [this] { launchExportChooser (false); };
    for (juce::Component* c : { (juce::Component*) &closeButton, (juce::Component*) &expandButton, (juce::Component*) &clearButton,
                                (juce::Component*) &playButton, (juce::Component*) &stopButton,
                                (juce::Component*) &addToArrangementButton, (juce::Component*) &exportMidiButton,
                                (juce::Component*) &exportWavButton })
        addAndMakeVisible (*c);

    refreshStemConfigBarModels();
    addAndMakeVisible (stemConfigBar);
    separateButton.setTooltip ("Run stem separation with the settings above. AI separation does not remove room reverb; use a "
                               "de-reverb on the vocal stem if needed.");
    separateButton.setName ("sc_primary");
    separateButton.onClick = [this] { startStemSeparationFromBar(); };
    addAndMakeVisible (separateButton);

    inputViewport.setViewedComponent (&inputView, false);
    inputViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (inputViewport);
    addAndMakeVisible (chordView);
    addAndMakeVisible (bassView);

    inputView.onLaneSoloChanged = [this] (int lane, bool on) { player.setSolo (lane, on); };
    inputView.onLaneMuteChanged = [this] (int lane, bool on) { player.setMute (lane, on); };
    inputView.onLaneVolumeChanged = [this] (int lane, float gain) { player.setVolume (lane, gain); };
    const auto seek = [this] (double fraction) { player.setPosition (fraction * player.getLengthSeconds()); };
    inputView.onSeek = seek;
    chordView.onSeek = seek;
    bassView.onSeek = seek;
    inputView.onFileDroppedOnLane = [this] (int lane, const juce::File& file) { onLaneFileLoaded (lane, file); };
    inputView.onConvertLaneToMidi = [this] (int lane, stems::StemType type, const juce::File& file)
    {
        convertLaneToMidi (lane, type, file);
    };
    chordView.onChordClicked = [this] (int index, juce::Point<int> where) { openChordPicker (index, where); };
    chordView.getWavExportFile = [this] { return ensureChordWavExportFile(); };
    chordView.getMidiExportFile = [this] { return ensureChordMidiExportFile(); };
    bassView.getWavExportFile = [this] { return ensureBassWavExportFile(); };
    bassView.getMidiExportFile = [this] { return ensureBassMidiExportFile(); };

    // The engine posts its callbacks; each hop back checks that the panel still exists.
    engine.onStateChanged = callbackGuard.guard ([this] { juce::MessageManager::callAsync (callbackGuard.guard ([this] { showStateStatus(); })); });
    engine.onAnalysisComplete = callbackGuard.guard ([this] (const remix::AnalysisResult& result)
    {
        juce::MessageManager::callAsync (callbackGuard.guard ([this, result] { updateFromAnalysis (result); }));
    });
    engine.onError = callbackGuard.guard ([this] (const juce::String& message)
    {
        juce::MessageManager::callAsync (callbackGuard.guard ([this, message] { setStatus (message, &Theme::error); }));
    });
    engine.onStemsReady = callbackGuard.guard ([this]
    {
        juce::MessageManager::callAsync (callbackGuard.guard ([this]
        {
            const auto result = engine.getAnalysisResult();
            if (! result.stems.empty())
                inputView.setStemFiles (result.stems);
            for (int lane = 0; lane < SCInputView::numLanes; ++lane)
                player.clearLane (lane);
            for (const auto& stem : result.stems)
                if (const int lane = SCInputView::laneIndexForStemType (stem.type); lane >= 0)
                    player.loadStemFile (lane, stem.file);
            setStatus ("Stems ready - generating chords...", &Theme::textSecondary);
            regenerateChords();
        }));
    });

    syncProgressionControls();
    midiLibraryCombo.setVisible (false);
    refreshPlayTransportChrome();
}

VeriZudozPanel::~VeriZudozPanel()
{
    // No callback of a separation in flight is delivered once the controller is cancelled.
    twoPassController->cancel();
    setLookAndFeel (nullptr);
    // Clearing the pointer waits for the audio block in flight, so the player is no longer read.
    audioEngine.setVeriZudozPlayer (nullptr);
    stopTimer();
    player.stop();
    engine.onStateChanged = nullptr;
    engine.onAnalysisComplete = nullptr;
    engine.onError = nullptr;
    engine.onStemsReady = nullptr;
}

juce::Component* VeriZudozPanel::findChild (const juce::String& what) noexcept
{
    if (what == "ideasButton")
        return ideasButton.getParentComponent() == this ? &ideasButton : nullptr;
    if (what == "ideasEditor")
        return ideasEditor.getParentComponent() == this ? &ideasEditor : nullptr;
    if (what == "exportMidiButton")
        return &exportMidiButton;
    if (what == "exportWavButton")
        return &exportWavButton;
    if (what == "addToArrangementButton")
        return &addToArrangementButton;
    if (what == "logo")
        return logoImage.getParentComponent() == this ? &logoImage : nullptr;
    return nullptr;
}

//==============================================================================
void VeriZudozPanel::setStatus (const juce::String& text, juce::Colour Theme::* colour)
{
    statusLabel.setText (text, juce::dontSendNotification);
    setThemeColour (statusLabel, juce::Label::textColourId, colour);
    repaint();
}

void VeriZudozPanel::showStateStatus()
{
    switch (engine.getState())
    {
        case remix::RevarevState::Idle: statusLabel.setText ({}, juce::dontSendNotification); break;
        case remix::RevarevState::Capturing: setStatus ("Capturing audio...", &Theme::textSecondary); break;
        case remix::RevarevState::Analyzing: setStatus ("Analyzing key & tempo...", &Theme::accent); break;
        case remix::RevarevState::StemsReady:
        case remix::RevarevState::Ready: setStatus ("Ready", &Theme::success); break;
        case remix::RevarevState::Separating:
        default: break;
    }
    repaint();
}

void VeriZudozPanel::setSource (const juce::File& file)
{
    reset();
    titleLabel.setText ("VERI ZUDOZ - " + file.getFileNameWithoutExtension(), juce::dontSendNotification);
    refreshStemConfigBarModels();
    (void) remix::ProgressionMidiLibrary::getUserProgressionsRoot().createDirectory();
    repopulateMidiLibraryCombo();
    Logger::info ("Veri Zudoz: source " + file.getFileName());
    engine.setSource (file);
}

void VeriZudozPanel::reset()
{
    // A separation of the previous source must not hand its stems to the next one.
    twoPassController->cancel();
    stemJobRunning = false;
    stemProgressView.reset();
    stemProgressView.setVisible (false);
    separateButton.setEnabled (true);
    player.stop();
    player.clearAll();
    stopTimer();
    engine.reset();
    inputView.clearAll();
    chordView.setProgression ({});
    chordView.setWaveformPeaks ({});
    bassView.setBassNotes ({});
    bassView.setWaveformPeaks ({});
    progressionSlot = 0;
    tempoLabel.setText ({}, juce::dontSendNotification);
    statusLabel.setText ({}, juce::dontSendNotification);
    titleLabel.setText ("VERI ZUDOZ", juce::dontSendNotification);
    refreshPlayTransportChrome();
    inputView.setPlayheadPosition (-1.0f);
    chordView.setPlayheadPosition (-1.0f);
    bassView.setPlayheadPosition (-1.0f);
    for (auto* button : { &chordMuteButton, &chordSoloButton, &bassMuteButton, &bassSoloButton })
        button->setToggleState (false, juce::dontSendNotification);
    chordLevelSlider.setValue (1.0, juce::dontSendNotification);
    bassLevelSlider.setValue (1.0, juce::dontSendNotification);
    resized();
    repaint();
}

void VeriZudozPanel::refreshPlayTransportChrome()
{
    playButton.setIcon (Icons::play());
    if (player.isPlaying())
    {
        playButton.setIconColour ([] (const Theme& t) { return t.accent.brighter (0.15f); });
        playButton.setTooltip ("Preview is playing - Stop resets transport");
    }
    else
    {
        playButton.setIconColour (themeColour (&Theme::textSecondary));
        playButton.setTooltip ("Play rendered preview (Space)");
    }
}

void VeriZudozPanel::play()
{
    if (player.isPlaying())
        return;
    renderAndLoadPreview();
    player.play();
    startTimerHz (30);
    refreshPlayTransportChrome();
}

void VeriZudozPanel::stop()
{
    player.stop();
    stopTimer();
    inputView.setPlayheadPosition (-1.0f);
    chordView.setPlayheadPosition (-1.0f);
    bassView.setPlayheadPosition (-1.0f);
    refreshPlayTransportChrome();
}

void VeriZudozPanel::loadAudioIntoInputLane (int lane, const juce::File& file)
{
    static constexpr const char* laneNames[] = { "vocals", "other", "bass", "drums", "guitar", "piano" };
    if (lane < 0 || lane >= SCInputView::numLanes)
        return;
    if (! loadLaneAudio (lane, file))
        return;
    inputView.setFileForLane (lane, file);
    setStatus ("Loaded clip into " + juce::String (laneNames[lane]) + " lane", &Theme::textSecondary);
}

bool VeriZudozPanel::loadLaneAudio (int lane, const juce::File& file)
{
    // Regular files only: a link to a device or a pipe would block or never end.
    const auto name = file.getFileName().substring (0, 60);
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
    {
        setStatus ("Not a regular audio file: " + name, &Theme::error);
        return false;
    }
    if (info.st_size == 0 || ! player.loadStemFile (lane, file))
    {
        setStatus ("Could not read " + name + " as audio", &Theme::error);
        return false;
    }
    return true;
}

void VeriZudozPanel::onLaneFileLoaded (int lane, const juce::File& file)
{
    if (loadLaneAudio (lane, file))
        setStatus ("Loaded audio into lane " + juce::String (lane + 1), &Theme::textSecondary);
}

void VeriZudozPanel::convertLaneToMidi (int lane, stems::StemType type, const juce::File& file)
{
    auto* row = inputView.getRow (lane);
    if (row == nullptr)
        return;
    setStatus ("Converting to MIDI...", &Theme::accent);
    row->setMidiConverting (true);

    auto beat = engine.getAnalysisResult().beatInfo;
    if (! beat.isValid)
        beat.bpm = 120.0f;
    const auto target = remixPrivateFolder (cacheRoot).getChildFile ("sc_lane_" + juce::String (lane) + "_"
                                                                    + sanitiseRemixFileName (file.getFileNameWithoutExtension()) + ".mid");
    conversionPool.get().addJob ([flag = callbackGuard.flag(), this, lane, type, file, beat, target]
    {
        juce::String error;
        std::optional<model::MidiClipData> midi;
        if (auto reader = OutsideAudio::open (file, error); reader != nullptr && reader->sampleRate > 0.0
                                                             && reader->lengthInSamples > 0
                                                             && reader->lengthInSamples < std::numeric_limits<int>::max())
        {
            juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
            if (reader->read (&audio, 0, audio.getNumSamples(), 0, true, false))
                midi = type == stems::StemType::Drums ? remix::DrumTranscriber::transcribe (audio, reader->sampleRate, beat)
                                                      : remix::MelodicTranscriber::transcribe (audio, reader->sampleRate, beat);
        }
        juce::MessageManager::callAsync ([flag, this, lane, type, target, midi = std::move (midi)]
        {
            if (! *flag)
                return;
            auto* laneRow = inputView.getRow (lane);
            if (laneRow != nullptr)
                laneRow->setMidiConverting (false);
            if (! midi.has_value())
            {
                setStatus ("Could not read audio for conversion", &Theme::error);
                return;
            }
            if (target == juce::File() || target.getParentDirectory() == juce::File() || ! writeMidiClipDataToFile (*midi, target, previewTempo(), AtomicFileWriter::privateFileOptions()))
            {
                setStatus ("Failed to write MIDI file", &Theme::error);
                return;
            }
            engine.setStemMidi (type, *midi);
            if (laneRow != nullptr)
                laneRow->setMidiDragExportFile (target);
            setStatus ("MIDI ready - drag the MIDI button to the arrangement", &Theme::success);
        });
    });
}

void VeriZudozPanel::refreshStemConfigBarModels()
{
    if (const auto devices = separationEngine.getDeviceManager())
        stemConfigBar.setDevices (devices->getDevices());
    stemConfigBar.setCloudModels (StemSeparationPanel::getCloudModelList());
    std::vector<stems::ModelConfig> installed;
    if (const auto registry = separationEngine.getRegistry())
        for (const auto& config : registry->getModels())
            if (config.modelFile.existsAsFile())
                installed.push_back (config);
    stemConfigBar.setModels (installed);
}

void VeriZudozPanel::startStemSeparationFromBar()
{
    twoPassController->cancel();
    separationEngine.setMode (stemConfigBar.getMode());
    if (stemConfigBar.getMode() == stems::SeparationMode::Cloud)
        separationEngine.configureCloud (AppSettings::getRunPodApiKey(), AppSettings::getRunPodEndpointId ("stemsplit"));

    const auto source = engine.getSourceFile();
    if (! source.existsAsFile())
    {
        statusLabel.setText ("Load a source file first", juce::dontSendNotification);
        return;
    }
    const auto modelId = stemConfigBar.getSelectedModelId();
    if (modelId.isEmpty())
    {
        setStatus ("No stem model selected. Install models in Settings.", &Theme::warning);
        return;
    }

    // A separation asked for here always runs anew; the cache serves the stem panel later.
    stemCache->evict (stems::StemResultCache::hashSourceFile (source));

    stemJobRunning = true;
    stemProgressView.reset();
    stemProgressView.setVisible (true);
    stemProgressView.setShowRefining (false);
    stemProgressView.setStatusText (separationEngine.getMode() == stems::SeparationMode::Cloud ? "Uploading audio..."
                                                                                               : "Separating stems...");
    separateButton.setEnabled (false);
    resized();
    launchStemJob (source, modelId);
}

void VeriZudozPanel::launchStemJob (const juce::File& source, const juce::String& modelId)
{
    stems::SeparationRequest request;
    request.sourceFile = source;
    request.modelId = modelId;
    request.device = stemConfigBar.getSelectedDevice();
    request.quality = stemConfigBar.getSelectedQuality();
    request.outputDirectory = source.getParentDirectory().getChildFile (source.getFileNameWithoutExtension() + "_stems");

    stems::TwoPassController::Callbacks callbacks;
    callbacks.onRefinedComplete = callbackGuard.guard ([this] (stems::SeparationResult result)
    {
        onStemSeparationJobFinished (std::move (result));
    });
    callbacks.onProgress = callbackGuard.guard ([this] (stems::JobHandle, float fraction) { stemProgressView.setProgress (fraction); });
    twoPassController->start (request, stemConfigBar.getSelectedQuality(), std::move (callbacks));
}

void VeriZudozPanel::onStemSeparationJobFinished (stems::SeparationResult result)
{
    if (result.status == stems::JobStatus::Completed)
    {
        engine.applyStemSeparationResult (result);
        finishStemSeparationPipeline (true, {});
        return;
    }
    finishStemSeparationPipeline (false, result.errorMessage.isNotEmpty() ? result.errorMessage
                                                                          : juce::String ("Stem separation failed"));
}

void VeriZudozPanel::finishStemSeparationPipeline (bool success, const juce::String& message)
{
    stemJobRunning = false;
    stemProgressView.setShowRefining (false);
    stemProgressView.setVisible (false);
    separateButton.setEnabled (true);
    resized();
    if (success)
        setStatus ("Stems ready", &Theme::success);
    else if (message.isNotEmpty())
        setStatus (message, &Theme::error);
}

void VeriZudozPanel::takeKeyFromBasedOnLane()
{
    static constexpr stems::StemType laneToStem[] = { stems::StemType::Vocals, stems::StemType::Other, stems::StemType::Bass,
                                                      stems::StemType::Drums,  stems::StemType::Guitar, stems::StemType::Piano };
    const int lane = basedOnCombo.getSelectedId() - 1;
    if (lane < 0 || lane >= SCInputView::numLanes)
        return;
    engine.setBasedOn (laneToStem[lane]);

    const auto* row = inputView.getRow (lane);
    const auto file = row != nullptr ? row->getStemFile() : juce::File();
    if (! file.existsAsFile())
        return;
    // Only audio the file manager holds (the source, clips) is at hand here; a lane the
    // player alone decoded keeps the key as it is.
    const auto* buffer = fileManager.getCachedBuffer (file.getFullPathName());
    const auto* info = fileManager.getFileInfo (file.getFullPathName());
    if (buffer == nullptr || info == nullptr || ! (info->sampleRate > 0.0))
        return;
    const auto key = music::KeyDetector::detect (*buffer, info->sampleRate);
    if (! (key.confidence > 0.0f))
        return;

    engine.overrideKey (key.root, key.scale);
    keyCombo.setSelectedId (keyComboIdForKey (key.root, key.scale), juce::dontSendNotification);
    chordView.setKey (key.root, key.scale);
    regenerateChords(); // and the bass line under the new chords
}

//==============================================================================
void VeriZudozPanel::updateFromAnalysis (const remix::AnalysisResult& result)
{
    if (result.beatInfo.isValid)
        tempoLabel.setText (juce::String (result.beatInfo.bpm, 1) + " BPM", juce::dontSendNotification);
    keyCombo.setSelectedId (keyComboIdForKey (result.key.root, result.key.scale), juce::dontSendNotification);
    chordView.setKey (result.key.root, result.key.scale);
    setStatus ("Analysis complete", &Theme::success);
    Logger::info ("Veri Zudoz: analysis complete, key " + keyCombo.getText() + ", " + juce::String (result.beatInfo.bpm, 1) + " BPM");
    regenerateChords();
    regenerateBass();
}

void VeriZudozPanel::regenerateChords()
{
    const auto result = engine.getAnalysisResult();
    std::vector<remix::RevarevChord> progression;
    if (progressionSourceCombo.getSelectedId() == 2)
    {
        const int index = midiLibraryCombo.getSelectedId() - 2;
        if (index < 0 || index >= (int) midiLibraryEntries.size())
        {
            setStatus ("Select a MIDI progression from the library", &Theme::textSecondary);
            return;
        }
        progression = remix::MidiProgressionReader::loadProgression (midiLibraryEntries[(size_t) index].file, numBars,
                                                                       result.key.root, result.key.scale, beatsPerChord);
        if (progression.empty())
        {
            setStatus ("Could not read MIDI progression", &Theme::error);
            return;
        }
        remix::ChordEngine::applyVoiceLeading (progression);
    }
    else
    {
        const auto family = static_cast<remix::ProgressionFamily> (juce::jmax (0, styleCombo.getSelectedId() - 1));
        const auto indices = remix::ChordEngine::getPresetIndicesForFamily (family);
        if (indices.empty())
            return;
        progressionSlot = juce::jlimit (0, (int) indices.size() - 1, progressionSlot);
        progression = remix::ChordEngine::getPreset (indices[(size_t) progressionSlot], result.key.root, result.key.scale,
                                                       numBars, beatsPerChord);
        remix::ChordEngine::applyVoiceLeading (progression);
    }
    engine.setChordProgression (progression);
    chordView.setProgression (progression);
    syncProgressionControls();
    Logger::info ("Veri Zudoz: chords " + describeProgression (progression) + " (" + juce::String (numBars) + " bars, "
                  + keyCombo.getText() + ")");
    regenerateBass();
}

void VeriZudozPanel::regenerateBass()
{
    const auto result = engine.getAnalysisResult();
    const int id = bassPatternCombo.getSelectedId();
    const auto pattern = static_cast<remix::BassPattern> (id >= 1 && id <= 7 ? id - 1 : 0);
    auto bass = remix::BassEngine::generateBassline (engine.getChordProgression(), result.beatInfo, pattern, beatsPerChord);
    engine.setBassMidi (bass);
    bassView.setBassNotes (bass);
    renderAndLoadPreview();
}

double VeriZudozPanel::previewTempo() const
{
    const auto bpm = (double) engine.getAnalysisResult().beatInfo.bpm;
    return bpm > 0.0 && std::isfinite (bpm) ? bpm : 120.0;
}

void VeriZudozPanel::renderAndLoadPreview()
{
    const auto tempo = previewTempo();
    const auto load = [this, tempo] (const model::MidiClipData& notes, int soundId, int lane, RemixTimelineView& view)
    {
        auto render = notes.notes.empty() ? juce::AudioBuffer<float>()
                                          : remix::RevarevSynth::renderToBuffer (notes, tempo, previewRate, 2, presetFromIndex (soundId - 1));
        if (render.getNumSamples() < 1)
        {
            player.clearLane (lane);
            view.setWaveformPeaks ({});
            return;
        }
        view.setWaveformPeaks (peaksFromAudioBuffer (render, previewPeaks));
        player.loadBuffer (lane, std::move (render), previewRate);
    };
    load (remix::ChordEngine::toMidiClipData (engine.getChordProgression()), chordSoundCombo.getSelectedId(), chordPreviewLane, chordView);
    load (engine.getBassMidi(), bassSoundCombo.getSelectedId(), bassPreviewLane, bassView);
    statusLabel.setText ("Preview ready", juce::dontSendNotification);
}

void VeriZudozPanel::cycleProgressionSlot (int delta)
{
    if (progressionSourceCombo.getSelectedId() == 2)
        return;
    const auto family = static_cast<remix::ProgressionFamily> (juce::jmax (0, styleCombo.getSelectedId() - 1));
    const int count = (int) remix::ChordEngine::getPresetIndicesForFamily (family).size();
    if (count == 0)
        return;
    progressionSlot = (count + (progressionSlot + delta) % count) % count;
    regenerateChords();
}

int VeriZudozPanel::currentPresetIndex() const
{
    if (progressionSourceCombo.getSelectedId() == 2)
        return 0;
    const auto family = static_cast<remix::ProgressionFamily> (juce::jmax (0, styleCombo.getSelectedId() - 1));
    const auto indices = remix::ChordEngine::getPresetIndicesForFamily (family);
    return indices.empty() ? 0 : indices[(size_t) juce::jlimit (0, (int) indices.size() - 1, progressionSlot)];
}

void VeriZudozPanel::syncProgressionControls()
{
    if (progressionSourceCombo.getSelectedId() == 2)
    {
        const int index = midiLibraryCombo.getSelectedId() - 2;
        progressionLabel.setText (index >= 0 && index < (int) midiLibraryEntries.size() ? midiLibraryEntries[(size_t) index].displayName
                                                                                        : juce::String(),
                                  juce::dontSendNotification);
        return;
    }
    progressionLabel.setText (remix::ChordEngine::getPresetName (currentPresetIndex()), juce::dontSendNotification);
}

void VeriZudozPanel::repopulateMidiLibraryCombo()
{
    midiLibraryEntries = remix::ProgressionMidiLibrary::scanAll();
    midiLibraryCombo.clear (juce::dontSendNotification);
    midiLibraryCombo.addItem ("(select progression MIDI...)", 1);
    for (size_t k = 0; k < midiLibraryEntries.size(); ++k)
    {
        const auto& name = midiLibraryEntries[k].displayName;
        midiLibraryCombo.addItem (name.length() > 90 ? name.substring (0, 87) + "..." : name, (int) k + 2);
    }
    midiLibraryCombo.setSelectedId (1, juce::dontSendNotification);
    midiLibraryCombo.setTooltip ("Pick a chord progression (.mid). Files are transposed so the first chord root matches the key "
                                 "above. Bundled + user folder:\n"
                                 + remix::ProgressionMidiLibrary::getUserProgressionsRoot().getFullPathName());
}

void VeriZudozPanel::openChordPicker (int chordIndex, juce::Point<int> screenPosition)
{
    const auto progression = engine.getChordProgression();
    if (chordIndex < 0 || chordIndex >= (int) progression.size())
        return;
    const auto key = engine.getAnalysisResult().key;
    auto alternatives = remix::ChordEngine::getAlternatives (progression[(size_t) chordIndex], key.root, key.scale);
    if (alternatives.empty())
        return;

    std::vector<juce::String> labels;
    std::vector<bool> inKey;
    for (const auto& alternative : alternatives)
    {
        labels.emplace_back (music::chordSymbol (((alternative.root % 12) + 12) % 12, alternative.quality, false));
        inKey.push_back (remix::ChordEngine::isChordInDiatonicOrBorrowed (alternative, key.root, key.scale));
    }
    const int count = (int) alternatives.size();
    auto content = std::make_unique<SCChordPickerContent> (
        std::move (labels), std::move (inKey),
        callbackGuard.guard ([this, chordIndex, alternatives = std::move (alternatives)] (int choice)
        {
            if (choice < 0 || choice >= (int) alternatives.size())
                return;
            auto current = engine.getChordProgression();
            // The progression may have changed while the picker was open: a stale pick is dropped.
            if (chordIndex >= (int) current.size())
                return;
            auto& chord = current[(size_t) chordIndex];
            const auto& pick = alternatives[(size_t) choice];
            chord.root = pick.root;
            chord.quality = pick.quality;
            chord.inversion = pick.inversion;
            chord.octave = pick.octave;
            engine.setChordProgression (current);
            chordView.setProgression (current);
            Logger::info ("Veri Zudoz: chord " + juce::String (chordIndex + 1) + " is now " + chordName (chord));
            regenerateBass();
        }));
    Logger::info ("Veri Zudoz: chord picker on chord " + juce::String (chordIndex + 1) + " ("
                  + chordName (progression[(size_t) chordIndex]) + "), " + juce::String (count) + " choices");
    content->setSize (232, juce::jmin (16 + SCChordPickerContent::rowHeight * count, 320));
    // Inside the panel's window: a window of its own is drawn on a black square where the
    // desktop has no compositor, and when it closed the window system handed the keys back
    // to whatever held them before the panel, so R went to the editor.
    auto* window = getTopLevelComponent();
    auto* parent = window != nullptr && window != this && window->isOnDesktop() ? window : nullptr;
    const auto target = parent != nullptr ? parent->getLocalPoint (nullptr, screenPosition) : screenPosition;
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), juce::Rectangle<int> (target.x, target.y, 1, 1), parent);
    juce::ModalComponentManager::getInstance()->attachCallback (&box, juce::ModalCallbackFunction::create (callbackGuard.guard ([this] (int)
    {
        if (isShowing())
            grabKeyboardFocus();
    })));
}

void VeriZudozPanel::timerCallback()
{
    if (player.isPlaying())
    {
        const auto length = player.getLengthSeconds();
        const auto fraction = length > 0.0 ? (float) (player.getPositionSeconds() / length) : 0.0f;
        inputView.setPlayheadPosition (fraction);
        chordView.setPlayheadPosition (fraction);
        bassView.setPlayheadPosition (fraction);
        return;
    }
    stopTimer();
    inputView.setPlayheadPosition (-1.0f);
    chordView.setPlayheadPosition (-1.0f);
    bassView.setPlayheadPosition (-1.0f);
    refreshPlayTransportChrome();
}

//==============================================================================
juce::File VeriZudozPanel::writeDragMidi (const char* stem, const model::MidiClipData& notes)
{
    if (notes.notes.empty())
    {
        setStatus ("Nothing to drag yet: generate chords and bass first", &Theme::textSecondary);
        return {};
    }
    const auto folder = remixPrivateFolder (cacheRoot);
    const auto file = folder.getChildFile (juce::String ("sc_drag_") + stem + ".mid");
    if (folder == juce::File() || ! writeMidiClipDataToFile (notes, file, previewTempo(), AtomicFileWriter::privateFileOptions()))
    {
        // A file left from an earlier drag must not go out in place of the one that failed.
        if (folder != juce::File())
            (void) file.deleteFile();
        setStatus ("Could not write the drag file", &Theme::error);
        return {};
    }
    return file;
}

juce::File VeriZudozPanel::writeDragWav (const char* stem, const model::MidiClipData& notes, int soundId)
{
    if (notes.notes.empty())
    {
        setStatus ("Nothing to drag yet: generate chords and bass first", &Theme::textSecondary);
        return {};
    }
    const auto folder = remixPrivateFolder (cacheRoot);
    const auto file = folder.getChildFile (juce::String ("sc_drag_") + stem + ".wav");
    if (folder == juce::File()
        || ! writeWavFile (remix::RevarevSynth::renderToBuffer (notes, previewTempo(), previewRate, 2, presetFromIndex (soundId - 1)),
                           previewRate, file, AtomicFileWriter::privateFileOptions()))
    {
        if (folder != juce::File())
            (void) file.deleteFile();
        setStatus ("Could not write the drag file", &Theme::error);
        return {};
    }
    return file;
}

juce::File VeriZudozPanel::ensureChordMidiExportFile()
{
    return writeDragMidi ("chords", remix::ChordEngine::toMidiClipData (engine.getChordProgression()));
}

juce::File VeriZudozPanel::ensureBassMidiExportFile() { return writeDragMidi ("bass", engine.getBassMidi()); }

juce::File VeriZudozPanel::ensureChordWavExportFile()
{
    return writeDragWav ("chords", remix::ChordEngine::toMidiClipData (engine.getChordProgression()), chordSoundCombo.getSelectedId());
}

juce::File VeriZudozPanel::ensureBassWavExportFile()
{
    return writeDragWav ("bass", engine.getBassMidi(), bassSoundCombo.getSelectedId());
}

bool VeriZudozPanel::exportMidiTo (UserFileWriter::Grant& grant)
{
    const auto notes = mergedClip (remix::ChordEngine::toMidiClipData (engine.getChordProgression()), engine.getBassMidi());
    if (notes.notes.empty())
    {
        setStatus ("Nothing to export yet: generate chords and bass first", &Theme::error);
        return false;
    }
    if (! grant.isGranted())
    {
        setStatus (grant.getReason(), &Theme::error);
        return false;
    }
    const auto file = grant.getFiles().getFirst();
    const auto bytes = midiClipDataFileBytes (notes, previewTempo());
    if (const auto written = grant.write (file, [&bytes] (juce::OutputStream& out) { return out.write (bytes.getData(), bytes.getSize()); });
        bytes.isEmpty() || written.failed())
    {
        setStatus ("Could not write " + file.getFileName(), &Theme::error);
        return false;
    }
    setStatus ("Exported: " + file.getFileName(), &Theme::success);
    return true;
}

bool VeriZudozPanel::exportWavTo (UserFileWriter::Grant& grant)
{
    const auto notes = remix::ChordEngine::toMidiClipData (engine.getChordProgression());
    if (notes.notes.empty())
    {
        setStatus ("Nothing to export yet: generate chords first", &Theme::error);
        return false;
    }
    if (! grant.isGranted())
    {
        setStatus (grant.getReason(), &Theme::error);
        return false;
    }
    const auto file = grant.getFiles().getFirst();
    if (! remix::RevarevSynth::renderToWav (notes, previewTempo(), previewRate, grant, file, presetFromIndex (chordSoundCombo.getSelectedId() - 1)))
    {
        setStatus ("Could not render or write " + file.getFileName(), &Theme::error);
        return false;
    }
    setStatus ("Exported: " + file.getFileName(), &Theme::success);
    return true;
}

bool VeriZudozPanel::exportMidiTo (const juce::File& file)
{
    auto grant = UserFileWriter::open ({ { file } }, nullptr);
    return exportMidiTo (grant);
}

bool VeriZudozPanel::exportWavTo (const juce::File& file)
{
    auto grant = UserFileWriter::open ({ { file } }, nullptr);
    return exportWavTo (grant);
}

void VeriZudozPanel::launchExportChooser (bool midi)
{
    // Nothing to save yet: say so instead of asking where to save it.
    if (engine.getChordProgression().empty())
    {
        statusLabel.setText ("Generate chords first", juce::dontSendNotification);
        repaint();
        return;
    }
    if (exportAsking)
        return;
    const auto start = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                           .getChildFile (midi ? "veri_zudoz.mid" : "veri_zudoz_chords.wav");
    // The export writes a ".mid" or ".wav" file whatever the name typed: that file is the one asked about.
    const auto extension = juce::String (midi ? ".mid" : ".wav");
    exportAsking = true;
    chooseExportFile (midi ? "Export MIDI" : "Export WAV", start, "*" + extension,
                      [extension] (const juce::File& chosen) { return withWrittenExtension (chosen, extension); },
                      callbackGuard.guard ([this, midi] (UserFileWriter::Grant* grant)
                      {
                          exportAsking = false;
                          if (grant == nullptr)
                              return;
                          if (midi)
                              (void) exportMidiTo (*grant);
                          else
                              (void) exportWavTo (*grant);
                      }));
}

void VeriZudozPanel::requestIdeas()
{
    if (ideaGenerator == nullptr)
        return;
    const auto result = engine.getAnalysisResult();
    std::vector<juce::String> stemNames;
    for (const auto& stem : result.stems)
        stemNames.push_back (stems::stemTypeWord (stem.type));
    if (stemNames.empty())
        stemNames.push_back ("full mix");
    setStatus ("Requesting AI ideas...", &Theme::accent);
    ideasButton.setEnabled (false);
    ideaGenerator->generateIdeas (result.key, result.beatInfo, stemNames, ideasContext,
                                  [flag = callbackGuard.flag(), this] (remix::IdeasOutcome outcome)
                                  {
                                      juce::MessageManager::callAsync ([flag, this, outcome = std::move (outcome)]
                                      {
                                          if (! *flag)
                                              return;
                                          ideasButton.setEnabled (true);
                                          // A failure keeps whatever the box held and says why in the status.
                                          if (outcome.ideas.empty())
                                          {
                                              const auto reason = outcome.error.isNotEmpty() ? outcome.error : juce::String ("no suggestion came back");
                                              Logger::warning ("Veri Zudoz: AI ideas failed: " + reason);
                                              setStatus ("AI ideas failed: " + reason, &Theme::error);
                                              return;
                                          }
                                          juce::String text;
                                          for (const auto& idea : outcome.ideas)
                                              text << idea.title << "\n" << idea.description << "\n\n";
                                          ideasEditor.setText (text, false);
                                          const auto ready = ideasEditor.getHeight() > 0 ? juce::String ("AI ideas ready")
                                                                                         : juce::String ("AI ideas ready: make the panel taller to read them");
                                          setStatus (ready, &Theme::success);
                                      });
                                  });
}

//==============================================================================
void VeriZudozPanel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const float w = (float) getWidth();
    g.fillAll (theme.windowBackground);
    g.setGradientFill (juce::ColourGradient::horizontal (theme.accent, 0.0f, theme.accent.withAlpha (0.2f), w));
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), 2));
    g.setColour (theme.controlBackground.withAlpha (0.6f));
    g.fillRect (0, 2, getWidth(), juce::jmax (0, juce::jmin (getHeight(), 44) - 2));
    g.setColour (theme.borderStrong.withAlpha (0.3f));
    for (float y : { 44.0f, 76.0f, 112.0f })
        g.drawLine (0.0f, y, w, y, 0.5f);
    g.setColour (theme.borderStrong.withAlpha (0.2f));
    g.drawLine (0.0f, (float) getHeight() - 44.0f, w, (float) getHeight() - 44.0f, 0.5f);
}

void VeriZudozPanel::resized()
{
    auto area = getLocalBounds();
    const int s = juce::roundToInt (getTheme().uiScale * 6.0f);
    const int x0 = area.getX() + s;
    const int W = juce::jmax (area.getWidth() - 2 * s, 0);

    auto header = area.removeFromTop (44);
    header.removeFromTop (2);
    auto buttons = header.removeFromRight (78);
    closeButton.setBounds (buttons.removeFromRight (36).reduced (4, 8));
    expandButton.setBounds (buttons.removeFromRight (36).reduced (4, 8));
    tempoLabel.setBounds (header.removeFromRight (90).reduced (2, 8));
    keyCombo.setBounds (header.removeFromRight (120).reduced (4, 8));
    if (logoImage.getImage().isValid())
        logoImage.setBounds (header.removeFromLeft (38).reduced (2, 10));
    titleLabel.setBounds (header.reduced (s + 4, 0));

    {
        auto row = area.removeFromTop (32);
        juce::Rectangle<int> r (x0, row.getY() + 2, W, juce::jmax (0, row.getHeight() - 4));
        basedOnCombo.setBounds (r.removeFromLeft (110));
        r.removeFromLeft (6);
        const int rest = r.getWidth();
        const int t = veriZudozComboMinWidth_layout (barsCombo, 0);
        barsCombo.setBounds (r.removeFromLeft (juce::jmin (rest, juce::jmin (rest < 233 ? 88 : rest - 144, juce::jmax (t, 94)))));
        r.removeFromLeft (6);
        clearButton.setBounds (r.removeFromLeft (60));
        r.removeFromLeft (6);
        statusLabel.setBounds (r);
    }
    {
        auto row = area.removeFromTop (36);
        separateButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), fittedWidth (separateButton, 112, 28) + 8)).reduced (4));
        stemConfigBar.setBounds (row);
    }
    if (stemProgressView.isVisible())
    {
        const int B = area.getHeight();
        const int h = juce::jmin (74, B, juce::jmax (52, B / 5));
        auto row = area.removeFromTop (h);
        stemProgressView.setBounds (x0, row.getY() + 2, W, juce::jmax (0, row.getHeight() - 4));
    }
    {
        auto row = area.removeFromTop (juce::jmin (area.getHeight(), 50));
        const int i = juce::jmax (row.getHeight() - 4, 0);
        const int ch = juce::jmin (i, 26);
        juce::Rectangle<int> r (x0, row.getY() + 2, W, ch);
        const int tSource = veriZudozComboMinWidth_layout (progressionSourceCombo, 0);
        progressionSourceCombo.setBounds (r.removeFromLeft (juce::jmin (W, juce::jmin (juce::jmax (2 * W / 5, 156), juce::jmax (tSource, 156)))));
        r.removeFromLeft (4);
        const int H = r.getWidth();
        if (midiLibraryCombo.isVisible())
        {
            const int b = juce::jmin (juce::jmax (H / 4, 100), juce::jmax (veriZudozComboMinWidth_layout (bassPatternCombo, 0), 100));
            midiLibraryCombo.setBounds (r.removeFromLeft (juce::jmin (H, juce::jmax (H - b - 6, 100))));
            r.removeFromLeft (6);
            bassPatternCombo.setBounds (r.removeFromLeft (b));
        }
        else
        {
            if (styleCombo.isVisible())
            {
                const int t = veriZudozComboMinWidth_layout (styleCombo, 0);
                styleCombo.setBounds (r.removeFromLeft (juce::jmin (H, juce::jmin (juce::jmax (H / 3, 120), juce::jmax (t, 128)))));
                r.removeFromLeft (4);
                prevProgressionButton.setBounds (r.removeFromLeft (28));
                r.removeFromLeft (4);
                nextProgressionButton.setBounds (r.removeFromLeft (28));
                r.removeFromLeft (8);
            }
            const int rest = r.getWidth();
            const int t = veriZudozComboMinWidth_layout (bassPatternCombo, 0);
            bassPatternCombo.setBounds (r.removeFromLeft (juce::jmin (rest, juce::jmax (juce::jmin (rest, juce::jmax (t, 100)), 88))));
        }
        progressionLabel.setBounds (x0, row.getY() + 2 + ch, W, i - ch);
    }
    {
        auto row = area.removeFromTop (juce::jmin (area.getHeight(), 28));
        const int k = juce::jmax (row.getHeight() - 4, 0);
        const int h2 = juce::jmin (W, (W - 8) / 2);
        const int m = juce::jmax ((k - 18) / 2, 0);
        const auto mixer = [&] (juce::Rectangle<int> half, juce::Label& label, juce::Button& mute, juce::Button& solo, juce::Slider& slider)
        {
            const int top = row.getY();
            label.setBounds (half.removeFromLeft (40).withY (top + 2).withHeight (k));
            half.removeFromLeft (4);
            mute.setBounds (half.removeFromLeft (26).withY (top + k / 2 - 10).withHeight (24));
            half.removeFromLeft (3);
            solo.setBounds (half.removeFromLeft (26).withY (top + k / 2 - 10).withHeight (24));
            half.removeFromLeft (6);
            slider.setBounds (half.withY (top + 2 + m).withHeight (juce::jmax (0, k - 2 * m)));
        };
        juce::Rectangle<int> all (x0, row.getY(), W, row.getHeight());
        mixer (all.removeFromLeft (h2), chordMixLabel, chordMuteButton, chordSoloButton, chordLevelSlider);
        all.removeFromLeft (juce::jmin (W - h2, 8));
        mixer (all, bassMixLabel, bassMuteButton, bassSoloButton, bassLevelSlider);
    }
    {
        auto row = area.removeFromBottom (juce::jmin (area.getHeight(), 44));
        juce::Rectangle<int> r (x0, row.getY() + 4, W, juce::jmax (0, row.getHeight() - 8));
        playButton.setBounds (r.removeFromLeft (46));
        r.removeFromLeft (4);
        stopButton.setBounds (r.removeFromLeft (46));
        r.removeFromLeft (8);
        const int h = r.getHeight();
        addToArrangementButton.setBounds (r.removeFromLeft (fittedWidth (addToArrangementButton, 160, h)));
        r.removeFromLeft (4);
        exportMidiButton.setBounds (r.removeFromLeft (fittedWidth (exportMidiButton, 90, h)));
        r.removeFromLeft (4);
        exportWavButton.setBounds (r.removeFromLeft (fittedWidth (exportWavButton, 90, h)));
        r.removeFromLeft (12);
        if (ideasButton.isVisible())
        {
            ideasButton.setBounds (r.removeFromLeft (fittedWidth (ideasButton, 72, h)));
            r.removeFromLeft (6);
        }
        // Where the sounds' labels would be cut short, the choices (with their tips) stand alone.
        const bool labelled = r.getWidth() >= 96 + 4 + 68 + 8 + 96 + 4 + 68;
        bassSoundCombo.setBounds (r.removeFromRight (96));
        r.removeFromRight (4);
        bassSoundLabel.setBounds (r.removeFromRight (labelled ? 68 : 0));
        r.removeFromRight (8);
        chordSoundCombo.setBounds (r.removeFromRight (96));
        r.removeFromRight (4);
        chordSoundLabel.setBounds (r.removeFromRight (labelled ? 68 : 0));
    }
    if (ideasEditor.isVisible())
    {
        // The ideas box takes only what the views can spare, and nothing when that would
        // not hold two lines.
        const int spare = area.getHeight() - (minChordViewHeight + minBassViewHeight + minInputViewHeight + 4);
        const int height = juce::jlimit (0, 80, spare);
        auto slice = area.removeFromBottom (height >= minIdeasHeight ? height : 0);
        ideasEditor.setBounds (x0, slice.getY() + 2, W, juce::jmax (0, slice.getHeight() - 4));
    }
    {
        const int R = area.getHeight();
        const int v = R >= 5 ? R - 4 : 0;
        int y = area.getY() + 2;
        // Lanes 55 %, chords 30 %, bass the rest; in a low panel the chords and the bass keep
        // their least heights and the lanes (which scroll) give way.
        const int c = juce::jmin (v, juce::jmax ((int) (0.3 * v), minChordViewHeight));
        const int b = juce::jmin (v - c, juce::jmax (v - juce::jmin (v, (int) (0.55 * v)) - (int) (0.3 * v), minBassViewHeight));
        const int a = v - c - b;
        inputViewport.setBounds (x0, y, W, a);
        inputView.setSize (juce::jmax (0, W - 14), juce::jmax (a, 288));
        y += a;
        chordView.setBounds (x0, y, W, c);
        y += c;
        bassView.setBounds (x0, y, W, b);
    }
    for (auto* c : std::initializer_list<juce::Component*> { &progressionSourceCombo, &midiLibraryCombo, &styleCombo, &prevProgressionButton,
                                                              &nextProgressionButton, &bassPatternCombo, &progressionLabel, &chordMuteButton,
                                                              &chordSoloButton, &bassMuteButton, &bassSoloButton })
        c->toFront (false);
}

bool VeriZudozPanel::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        if (player.isPlaying())
            stop();
        else
            play();
        return true;
    }
    if (const auto c = key.getTextCharacter(); c == 'r' || c == 'R')
    {
        regenerateChords();
        return true;
    }
    return false;
}

void VeriZudozPanel::visibilityChanged()
{
    if (! isShowing())
        return;
    refreshStemConfigBarModels();
    grabKeyboardFocus();
    Logger::info (hasKeyboardFocus (true) ? "Veri Zudoz: shown, with the keys" : "Veri Zudoz: shown without the keys");
}
} // namespace kavrodaw::ui
