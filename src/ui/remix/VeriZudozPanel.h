#pragma once

#include "app/UserFileWriter.h"
#include "app/OnDemandThreadPool.h"
#include "engine/players/VeriZudozPlayer.h"
#include "remix/IdeaGenerator.h"
#include "remix/ProgressionMidiLibrary.h"
#include "remix/RevarevEngine.h"
#include "remix/RevarevSynth.h"
#include "stems/StemResultCache.h"
#include "stems/TwoPassController.h"
#include "ui/IconButton.h"
#include "ui/SafeCallbackGuard.h"
#include "ui/TypedFileChooser.h"
#include "ui/WrappedTextBox.h"
#include "ui/remix/SCBassView.h"
#include "ui/remix/SCChordView.h"
#include "ui/remix/SCInputView.h"
#include "ui/stems/StemConfigBar.h"
#include "ui/stems/StemProgressView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw::cloud
{
class LLMClient;
} // namespace kavrodaw::cloud

namespace kavrodaw
{
class AudioEngine;
class AudioFileManager;
} // namespace kavrodaw

namespace kavrodaw::model
{
class Project;
} // namespace kavrodaw::model

namespace kavrodaw::stems
{
class SeparationEngine;
} // namespace kavrodaw::stems

namespace kavrodaw::ui
{
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
/** The twelve sharp note names the key choice lists. */
inline constexpr std::array<const char*, 12> noteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

/** The key choice's item for a key: root + 1, plus 12 for minor; any other scale shows as major. */
int keyComboIdForKey (int root, music::NoteScale scale) noexcept;
/** The root and scale of a key choice item (1..12 major, 13..24 minor). */
std::pair<int, music::NoteScale> keyForKeyComboId (int id) noexcept;
/** A sound choice's index (id − 1) as a preview preset; anything unknown is the piano. */
remix::SynthPreset presetFromIndex (int index) noexcept;
/** The width a selector needs for its widest item (or its text) plus room for the arrow. */
int veriZudozComboMinWidth_layout (juce::ComboBox& combo, int);

/** The per-user private folder the panel writes its drag and lane files into: created
    with owner-only rights; refused (an invalid file) when it is a symbolic link, is not
    a folder or belongs to someone else. */
juce::File remixPrivateFolder (const juce::File& cacheRoot);
/** A file name part made from any text: no separators, no "..", no control characters,
    at most 80 characters; "untitled" when nothing is left. */
juce::String sanitiseRemixFileName (const juce::String& name);

/** The remix workbench the editor docks in its lower area: a source song analysed for
    key and tempo, six input lanes, a generated chord progression and bass line with
    their previews, the chord picker, drags and exports, and ideas from the language
    model. Message thread only; the preview player plays on the audio thread through
    the audio engine's pointer, which the panel sets when built and clears first when
    destroyed.
*/
class VeriZudozPanel final : public juce::Component,
                             private juce::Timer
{
public:
    static constexpr int chordPreviewLane = 6;
    static constexpr int bassPreviewLane = 7;
    /** The least heights of the chord and bass views: a ruler and a readable row of chords
        or notes. Below them the input lanes (which scroll) and the ideas box give way first. */
    static constexpr int minChordViewHeight = 56, minBassViewHeight = 44, minInputViewHeight = 48;
    /** The ideas box shows at least two lines or is left out until the panel is taller. */
    static constexpr int minIdeasHeight = 36;
    /** The least height at which every row keeps its height and the views their least:
        header 44, the four rows 146, the bottom row 44 and the views with their margins. */
    static constexpr int minimumHeight = 44 + 146 + 44 + minChordViewHeight + minBassViewHeight + minInputViewHeight + 4;
    /** A docked height at which every row, the ideas box and the three views have room. */
    static constexpr int comfortableHeight = 440;

    VeriZudozPanel (model::Project& project, AudioFileManager& fileManager, stems::SeparationEngine& separationEngine,
                    AudioEngine& audioEngine, cloud::LLMClient* llmClient);
    ~VeriZudozPanel() override;

    void setSource (const juce::File& file);
    void reset();
    void refreshPlayTransportChrome();
    void loadAudioIntoInputLane (int lane, const juce::File& file);
    void refreshStemConfigBarModels();

    /** "Separate Stems": the source split on the shared separation engine with the bar's
        mode, model, device and quality; the stems reach the lanes through the engine. */
    void startStemSeparationFromBar();
    void launchStemJob (const juce::File& source, const juce::String& modelId);
    void onStemSeparationJobFinished (stems::SeparationResult result);
    void finishStemSeparationPipeline (bool success, const juce::String& message);
    bool isSeparating() const noexcept { return stemJobRunning; }
    /** The key of the chosen "based on" lane, when the file manager holds its audio. */
    void takeKeyFromBasedOnLane();

    void updateFromAnalysis (const remix::AnalysisResult& result);
    void regenerateChords();
    void regenerateBass();
    void renderAndLoadPreview();
    void cycleProgressionSlot (int delta);
    void syncProgressionControls();
    int currentPresetIndex() const;
    void repopulateMidiLibraryCombo();
    void openChordPicker (int chordIndex, juce::Point<int> screenPosition);

    /** The drag files: written into the private folder on each request; an invalid file
        (and an error status) when nothing is there to write or the write fails. */
    juce::File ensureChordMidiExportFile();
    juce::File ensureBassMidiExportFile();
    juce::File ensureChordWavExportFile();
    juce::File ensureBassWavExportFile();

    /** Writes chords and bass as one MIDI file into the grant's file (UserFileWriter, which
        asked about a file there); the status names the file written or says why not. */
    bool exportMidiTo (UserFileWriter::Grant& grant);
    /** Renders the chords to a stereo WAV at the analysed tempo into the grant's file; the
        status names the file written or says why not. */
    bool exportWavTo (UserFileWriter::Grant& grant);
    /** The same into a file never replaced: one there stays, and the status says so. */
    bool exportMidiTo (const juce::File& file);
    bool exportWavTo (const juce::File& file);

    /** The context every ideas request carries. */
    static constexpr const char* ideasContext = "Veri Zudoz remix assistant";

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;

    std::function<void()> onClose, onToggleExpanded, onAddToArrangement;
    /** The folder the drag files go in; the per-user cache folder by default (tests change it). */
    juce::File cacheRoot;

    remix::RevarevEngine& getEngine() noexcept { return engine; }
    revarev::VeriZudozPlayer& getPlayer() noexcept { return player; }
    SCInputView& getInputView() noexcept { return inputView; }
    SCChordView& getChordView() noexcept { return chordView; }
    SCBassView& getBassView() noexcept { return bassView; }
    juce::ComboBox& getKeyCombo() noexcept { return keyCombo; }
    juce::ComboBox& getBarsCombo() noexcept { return barsCombo; }
    juce::ComboBox& getStyleCombo() noexcept { return styleCombo; }
    juce::ComboBox& getProgressionSourceCombo() noexcept { return progressionSourceCombo; }
    juce::ComboBox& getMidiLibraryCombo() noexcept { return midiLibraryCombo; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::Label& getTempoLabel() noexcept { return tempoLabel; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getProgressionLabel() noexcept { return progressionLabel; }
    IconButton& getPlayButton() noexcept { return playButton; }
    juce::TextButton& getSeparateButton() noexcept { return separateButton; }
    StemConfigBar& getStemConfigBar() noexcept { return stemConfigBar; }
    StemProgressView& getStemProgressView() noexcept { return stemProgressView; }
    juce::ComboBox& getBasedOnCombo() noexcept { return basedOnCombo; }
    juce::TextButton& getChordMuteButton() noexcept { return chordMuteButton; }
    int getProgressionSlot() const noexcept { return progressionSlot; }
    void setProgressionSlot (int slot) noexcept { progressionSlot = slot; }
    bool hasIdeas() const noexcept { return ideaGenerator != nullptr; }
    /** True while an export's save dialog is asking for a file. */
    bool isExportDialogOpen() const noexcept { return exportAsking; }

    /** Where "Export MIDI" and "Export WAV" ask for their file: the chooser's title, where it
        opens, its pattern and the rule of the file the export writes; done gets the grant to
        write through (UserFileWriter asked about a file there), or null when the user
        cancelled. The program's own chooser and question by default; the editor runs it
        through its dialogs. */
    using ExportFileChooser = std::function<void (const juce::String& title, const juce::File& start, const juce::String& patterns,
                                                  WrittenFileRule writtenFor, std::function<void (UserFileWriter::Grant* grant)> done)>;
    ExportFileChooser chooseExportFile;
    juce::Component* findChild (const juce::String& what) noexcept;

private:
    void timerCallback() override;
    void setStatus (const juce::String& text, juce::Colour Theme::* colour);
    void showStateStatus();
    void onLaneFileLoaded (int lane, const juce::File& file);
    /** Decodes a regular file into the player's lane; false (and an error status) otherwise. */
    bool loadLaneAudio (int lane, const juce::File& file);
    void convertLaneToMidi (int lane, stems::StemType type, const juce::File& file);
    void requestIdeas();
    void play();
    void stop();
    double previewTempo() const;
    juce::File writeDragMidi (const char* stem, const model::MidiClipData& notes);
    juce::File writeDragWav (const char* stem, const model::MidiClipData& notes, int soundId);
    void launchExportChooser (bool midi);

    model::Project& project;
    AudioFileManager& fileManager;
    stems::SeparationEngine& separationEngine;
    AudioEngine& audioEngine;
    cloud::LLMClient* llmClient;

    remix::RevarevEngine engine;
    revarev::VeriZudozPlayer player;
    juce::AudioThumbnailCache thumbnailCache { 8 };
    SCInputView inputView { thumbnailCache };
    juce::Viewport inputViewport;
    SCChordView chordView;
    SCBassView bassView;
    IconButton closeButton, expandButton;
    juce::TextButton clearButton { "Clear" };
    IconButton playButton, stopButton;
    juce::TextButton addToArrangementButton { "+ Add to Arrangement" }, exportMidiButton { "Export MIDI" },
        exportWavButton { "Export WAV" }, separateButton { "Separate Stems" };
    IconButton prevProgressionButton, nextProgressionButton;
    juce::TextButton ideasButton { "AI ideas" };
    StemConfigBar stemConfigBar;
    StemProgressView stemProgressView;
    juce::ComboBox keyCombo, barsCombo, basedOnCombo, progressionSourceCombo, styleCombo, midiLibraryCombo, bassPatternCombo,
        chordSoundCombo, bassSoundCombo;
    juce::ImageComponent logoImage;
    juce::Label titleLabel, tempoLabel, statusLabel, progressionLabel, chordSoundLabel, bassSoundLabel, chordMixLabel,
        bassMixLabel;
    juce::TextButton chordMuteButton { "M" }, chordSoloButton { "S" };
    juce::Slider chordLevelSlider;
    juce::TextButton bassMuteButton { "M" }, bassSoloButton { "S" };
    juce::Slider bassLevelSlider;
    WrappedTextBox ideasEditor;
    int numBars = 4;
    int progressionSlot = 0;
    std::unique_ptr<remix::IdeaGenerator> ideaGenerator;
    std::vector<remix::MidiProgressionEntry> midiLibraryEntries;
    bool exportAsking = false;
    bool stemJobRunning = false;
    std::shared_ptr<stems::StemResultCache> stemCache;
    std::unique_ptr<stems::TwoPassController> twoPassController;
    // Lane conversions: at most two at a time; the pool waits for them when the panel goes,
    // after the guard below has been cleared, so their answers are dropped.
    OnDemandThreadPool conversionPool { 2 }; // its threads start with the first conversion
    SafeCallbackGuard callbackGuard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeriZudozPanel)
};
} // namespace kavrodaw::ui
