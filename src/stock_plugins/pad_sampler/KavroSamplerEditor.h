#pragma once

#include "stock_plugins/KavroPluginLookAndFeel.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace kavrodaw::stock::ui
{
/** Writes a plain value into an integer parameter (nothing for a null one), without a change gesture. */
void setParamInt (juce::AudioParameterInt* parameter, int value);
} // namespace kavrodaw::stock::ui

namespace kavrodaw::stock::ui
{
enum class SamplerTab
{
    Sample = 0,
    Envelope = 1,
    Filter = 2,
    Lfo = 3,
    Mixer = 4,
    Fx = 5
};

juce::StringArray samplerTabNames();
juce::Array<juce::Colour> samplerTabAccents();
/** A tab's index in the tab bar (its value). */
constexpr int samplerTabIndex (SamplerTab tab) noexcept { return (int) tab; }

namespace detail
{
/** Tab index of count within the bar: whole pixels that tile the bar without gaps; empty for an
    empty bar or an index outside 0..count-1. Painting, the underline and tab clicks all use it. */
juce::Rectangle<int> samplerTabRect (juce::Rectangle<int> bar, int index, int count);
void paintSamplerTabBar (juce::Graphics&, juce::Rectangle<int> bar, int activeIndex, const juce::StringArray& titles,
                         const juce::Array<juce::Colour>& accents, juce::Rectangle<float> underline);
void paintSamplerStatusBar (juce::Graphics&, juce::Rectangle<int> area, int activeVoices, int maxVoices, const juce::String& padInfo);
void paintSamplerCard (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title, juce::Colour accent);
void paintSamplerSectionDivider (juce::Graphics&, juce::Rectangle<int> area, bool vertical);
void paintSamplerHeaderGlow (juce::Graphics&, juce::Rectangle<int> area, juce::Colour accent);
void paintSamplerAdsrCurve (juce::Graphics&, juce::Rectangle<float> area, float attackMs, float decayMs, float sustainPct, float releaseMs,
                            juce::Colour colour);
void paintSamplerFilterCurve (juce::Graphics&, juce::Rectangle<float> area, int filterType, float cutoffPosition, float resonance, juce::Colour colour);
/** One LFO value (-1..1) of a shape at t in 0..1 of a two-cycle picture. */
float samplerLfoSample (int shape, float t);
void paintSamplerLfoShape (juce::Graphics&, juce::Rectangle<float> area, int shape, juce::Colour colour);
} // namespace detail

class KavroSamplerEditor;

/** A pad's settings held by one editor for copy, paste, duplicate and swap: plain values of the
    sixteen float parameters, the two switches, the four choices, the choke group and the RR mode. */
struct PadClipboard
{
    static const std::array<const char*, 16> floatIds;

    bool hasData = false;
    std::array<float, 16> floats {};
    bool loopEnabled = false, reverse = false;
    int playbackMode = 0, filterType = 0, lfoShape = 0, lfoTarget = 0, chokeGroup = 0, rrMode = 0;
};

/** One tile of the 4 x 4 pad matrix: note name, mini waveform, flash, voice dot and choke badge.
    Click selects, double-click previews, the right button opens the pad menu; accepts file drops
    and in-app sample drags. */
class PadMatrixCell final : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            public juce::DragAndDropTarget
{
public:
    PadMatrixCell (KavroSamplerEditor& editor, int padIndex);

    void refreshVisual (const juce::String& noteName, bool hasSample, bool selected, float flash, const juce::String& label,
                        int voices, bool learning, int chokeGroup);
    /** Fetches the mini waveform again when the pad's sample changed since the last fetch; true when it did. */
    bool refreshMiniWaveformIfNeeded (bool hasSample, const juce::String& key);
    void tickAnimations (float pulse);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override { pressed = false; repaint(); }
    void mouseEnter (const juce::MouseEvent&) override { hovered = true; repaint(); }
    void mouseExit (const juce::MouseEvent&) override { hovered = pressed = dragOver = false; repaint(); }

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int, int) override;
    void fileDragEnter (const juce::StringArray&, int, int) override { dragOver = true; repaint(); }
    void fileDragExit (const juce::StringArray&) override { dragOver = false; repaint(); }
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override { dragOver = true; repaint(); }
    void itemDragExit (const SourceDetails&) override { dragOver = false; repaint(); }
    void itemDropped (const SourceDetails&) override;

    float getHoverAmount() const noexcept { return hoverAmount; }

    int getPadIndex() const noexcept { return pad; }
    const juce::String& getNoteName() const noexcept { return note; }
    bool isSelectedCell() const noexcept { return isSelected; }
    const juce::Array<float>& getMiniPeaks() const noexcept { return miniPeaks; }
    bool isDragOver() const noexcept { return dragOver; }

    /** Where the pad menu's choices go; replaced by tests to pick an item without a popup. */
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> showMenu;

private:
    void openMenu();

    KavroSamplerEditor& owner;
    int pad;
    juce::String note, sampleLabel;
    bool sample = false, isSelected = false, learn = false, hovered = false, pressed = false, dragOver = false;
    float flashLevel = 0.0f, pulseLevel = 1.0f, hoverAmount = 0.0f;
    int voiceCount = 0, choke = 0;
    juce::String miniWaveKey;
    juce::Array<float> miniPeaks;
};

/** The selected pad's waveform: zoom and scroll, four marker parameters dragged with a 0.004 gap,
    a range selection that becomes the loop or the trim region, the playhead and an info bar. */
class SamplerWaveformStrip final : public juce::Component
{
public:
    explicit SamplerWaveformStrip (KavroSamplerEditor& editor);

    void resetView();
    /** Sets the view span to 1 / zoom around the view's centre (1x..100x). */
    void setZoom (float zoom);
    void zoomAround (float px, float factor);
    float getZoom() const noexcept { return 1.0f / juce::jmax (viewEnd - viewStart, 0.000001f); }
    float getViewStart() const noexcept { return viewStart; }
    float getViewEnd() const noexcept { return viewEnd; }
    juce::String getInfoText() const;

    juce::Rectangle<int> innerWave() const;
    float xToNorm (float px) const;
    float normToX (float norm) const;
    float findZeroCrossing (int pad, float norm) const;

    bool hasSelection() const noexcept { return selectionEnd - selectionStart > 0.001f; }
    float getSelectionStart() const noexcept { return selectionStart; }
    float getSelectionEnd() const noexcept { return selectionEnd; }
    void applySelectionToLoop();
    void applySelectionToTrim();
    void showContextMenu();

    void mouseMove (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    /** Marker being dragged: 0 start, 1 end, 2 loop start, 3 loop end, -1 none. */
    int getDraggedMarker() const noexcept { return dragTarget >= 1 && dragTarget <= 4 ? dragTarget - 1 : -1; }

    /** Where the context menu's choices go; replaced by tests to pick an item without a popup. */
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> showMenu;

private:
    float markerValue (int marker) const;
    void setView (float start, float end);
    void paintInfoBar (juce::Graphics&, juce::Rectangle<int>) const;

    KavroSamplerEditor& owner;
    int dragTarget = 0; // 0 nothing, 1 start, 2 end, 3 loop start, 4 loop end, 5 range selection
    float viewStart = 0.0f, viewEnd = 1.0f;
    float selectionStart = 0.0f, selectionEnd = 0.0f, selectionAnchor = 0.0f;
};

/** The selected pad's velocity layers over 0..127: click selects a layer, dragging a boundary
    moves it, the right button adds or removes layers and variations; accepts file drops. */
class SamplerVelocityMap final : public juce::Component,
                                 public juce::FileDragAndDropTarget
{
public:
    explicit SamplerVelocityMap (KavroSamplerEditor& editor);

    /** Velocity 0 sits at x 1 and velocity 127 at x width - 1. */
    float velToX (int velocity) const;
    int xToVel (float x) const;
    /** The boundary after layer i (of n) within six pixels of x, the first found; -1 for none. */
    int hitTestBoundary (float x, int n) const;
    /** The first layer (of n) whose span holds x, both ends included; -1 for none. */
    int hitTestLayer (float x, int n) const;

    void showContextMenu (int layer);
    void addRoundRobinVariation (int pad, int layer);
    void importVelocityLayers();
    void refresh() { repaint(); }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override { dragBoundary = -1; }
    void paint (juce::Graphics&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    int getDragBoundary() const noexcept { return dragBoundary; }
    int getHoverLayer() const noexcept { return hoverLayer; }
    /** A layer's colour: one of eight, opaque when emphasised, else at alpha 0.52. */
    static juce::Colour layerColour (int layer, bool emphasised);

    /** Where the context menu's choices go; replaced by tests to pick an item without a popup. */
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> showMenu;

private:
    void layerRange (int layer, int& lo, int& hi) const;

    KavroSamplerEditor& owner;
    int dragBoundary = -1;
    int hoverLayer = -1;
};

/** Drive (amount, mix, type), EQ (low, mid, high) and the two sends of one pad; embedded in the
    editor's FX tab, or as a collapsible accordion behind an "FX" button. */
class KavroSamplerFXStrip final : public juce::Component
{
public:
    enum class Mode
    {
        Accordion = 0,
        Embedded = 1
    };

    KavroSamplerFXStrip (stock::KavroSamplerPlugin& plugin, stock::ui::KavroPluginLookAndFeel& lookAndFeel, Mode mode);
    ~KavroSamplerFXStrip() override;

    void setExpanded (bool shouldBeExpanded);
    bool isExpanded() const noexcept { return expanded; }
    void wireToPad (int pad);
    void syncToPad (int pad);
    int getCurrentPad() const noexcept { return currentPad; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** 0 drive amount, 1 drive mix, 2 EQ low, 3 EQ mid, 4 EQ high, 5 reverb send, 6 delay send. */
    juce::Slider& getKnob (int index) { return knobs[(size_t) index]; }
    juce::ComboBox& getDriveTypeBox() { return driveType; }
    juce::TextButton& getFxToggle() { return fxToggle; }
    /** 0 "Drive", 1 "EQ", 2 "Sends". */
    juce::Label& getSectionTitle (int index) { return sectionTitles[(size_t) index]; }
    /** "Amt", "Mix", "Lo", "Mid", "Hi", "Rev", "Del", then "Type". */
    juce::Label& getCaption (int index) { return captions[(size_t) index]; }

private:
    bool isEmbedded() const noexcept { return mode == Mode::Embedded; }
    void layoutEmbedded();
    void layoutAccordion();

    stock::KavroSamplerPlugin& processor;
    Mode mode;
    int currentPad = 0;
    juce::TextButton fxToggle { "FX" };
    bool expanded = false;
    std::array<juce::Label, 3> sectionTitles;
    std::array<juce::Slider, 7> knobs;
    std::array<juce::Label, 8> captions;
    juce::ComboBox driveType;
};

//==============================================================================
/** The pad sampler's editor: header, pad matrix, sample column, tab bar with six tabs, status bar. */
class KavroSamplerEditor final : public juce::AudioProcessorEditor,
                                 public juce::DragAndDropContainer,
                                 private juce::Timer
{
public:
    explicit KavroSamplerEditor (stock::KavroSamplerPlugin& processor);
    ~KavroSamplerEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    //==============================================================================
    static juce::String padParamId (int pad, const juce::String& name);
    juce::AudioParameterFloat* findFloat (const juce::String& id) const;
    juce::AudioParameterInt* findI (const juce::String& id) const;
    juce::AudioParameterChoice* findC (const juce::String& id) const;
    juce::AudioParameterBool* findB (const juce::String& id) const;

    void selectPad (int pad);
    int getSelectedPad() const noexcept { return selectedPad; }
    void refreshAllPadCells();
    void flashPad (int pad, float level);
    float getPadFlash (int pad) const { return pad >= 0 && pad < 16 ? padFlash[(size_t) pad] : 0.0f; }
    void onPadDoubleClick (int pad);
    void onPadFilesDropped (int pad, const juce::File& file);
    void browseLoadSample();
    void syncSlidersFromParams();
    static juce::String formatPadSampleLabel (const juce::String& path, int maxChars);
    juce::String makeStatusPadInfo() const;
    void refreshPath();
    void rebuildWavePeaks();
    void setActiveTab (SamplerTab tab);
    SamplerTab getActiveTab() const noexcept { return activeTab; }
    void updateTabUnderlineTarget (bool snap);
    void clearSampleForPad (int pad);
    void startMidiLearnForPad (int pad);
    void swapPadSettings (int a, int b);
    void copyPadSettings (int pad);
    void pastePadSettings (int pad);
    void duplicatePadSettings (int sourcePad);
    void resetPadToDefaults (int pad);
    void importVelocityLayersForPad (int pad);
    const PadClipboard& getPadClipboard() const noexcept { return padClipboard; }

    /** The file chooser seam: tests replace it to answer without a dialog. */
    std::function<void (const juce::String& title, std::function<void (const juce::File&)>)> chooseFile;
    /** The same seam for several files at once (an empty array when cancelled). */
    std::function<void (const juce::String& title, std::function<void (const juce::Array<juce::File>&)>)> chooseFiles;

    stock::KavroSamplerPlugin& plugin;
    juce::Array<float> wavePeaksLeft, wavePeaksRight;

    //==============================================================================
    // For tests and the layout checks.
    juce::Rectangle<int> getTabBarArea() const noexcept { return tabBarArea; }
    juce::Rectangle<int> getTabContentArea() const noexcept { return tabContentArea; }
    juce::Rectangle<int> getStatusBarArea() const noexcept { return statusBarArea; }
    juce::Rectangle<int> getWaveformArea() const noexcept { return waveformArea; }
    juce::Rectangle<int> getVelocityMapArea() const noexcept { return velocityMapArea; }
    float getUnderlineX() const noexcept { return underlineX; }
    float getUnderlineWidth() const noexcept { return underlineWidth; }
    int getWavePeakCount() const noexcept { return wavePeakCount; }
    PadMatrixCell& getPadCell (int i) { return *padCells[(size_t) i]; }
    SamplerWaveformStrip& getWaveformStrip() { return *waveformStrip; }
    SamplerVelocityMap& getVelocityMap() { return *velocityMap; }
    KavroSamplerFXStrip& getFxStrip() { return *fxStrip; }
    juce::Component* findChild (const juce::String& caption);
    void tickForTest() { timerCallback(); }

private:
    void timerCallback() override;
    void applyControlStyling();
    void wire();
    void sync();
    void layoutActiveTabContent();
    /** Repaints an area of the editor when it has a size. */
    void repaintArea (juce::Rectangle<int> area);
    void layoutSampleTab (juce::Rectangle<int>);
    void layoutEnvelopeTab (juce::Rectangle<int>);
    void layoutFilterTab (juce::Rectangle<int>);
    void layoutLfoTab (juce::Rectangle<int>);
    void layoutMixerTab (juce::Rectangle<int>);
    void layoutFxTab (juce::Rectangle<int>);

    stock::ui::KavroPluginLookAndFeel pluginLookAndFeel;
    int selectedPad = 0;
    PadClipboard padClipboard;
    juce::Label titleLabel { {}, "Kavro Sampler" };
    juce::ComboBox kitPresetCombo;
    juce::TextButton defaultsButton { "Defaults" };
    juce::TextButton loadButton { "Load..." };
    juce::Label samplePathLabel { {}, "No sample" };
    std::array<std::unique_ptr<PadMatrixCell>, 16> padCells;
    std::array<float, 16> padFlash {};
    juce::ToggleButton bypassButton { "Bypass" }, monoButton { "Mono" }, loopButton { "Loop" }, reverseButton { "Rev" };

    enum Caption
    {
        cMaster, cPad, cPan, cAtk, cDec, cSus, cRel, cCut, cRes, cNote, cFine, cStart, cEnd, cMode, cType, cVF, cShape, cRate, cAmt,
        cTgt, cChoke, cRR, numCaptions
    };
    std::array<juce::Label, numCaptions> captions;

    enum Knob
    {
        kMaster, kPadVolume, kPan, kAttack, kDecay, kSustain, kRelease, kCutoff, kResonance, kFine, kStart, kEnd, kNote, kVelToFilter,
        kLfoRate, kLfoAmount, numKnobs
    };
    std::array<juce::Slider, numKnobs> knobs;

    enum Selector
    {
        sMode, sFilterType, sLfoShape, sLfoTarget, sChoke, sRR, numSelectors
    };
    std::array<juce::ComboBox, numSelectors> selectors;

    std::unique_ptr<SamplerWaveformStrip> waveformStrip;
    std::unique_ptr<SamplerVelocityMap> velocityMap;
    std::unique_ptr<KavroSamplerFXStrip> fxStrip;
    juce::TooltipWindow tooltipWindow { this, 600 };

    juce::Rectangle<int> waveformArea, velocityMapArea, envelopeCurveArea, filterCurveArea, lfoCurveArea, tabBarArea, tabContentArea,
        statusBarArea;
    SamplerTab activeTab = SamplerTab::Envelope;
    float underlineX = 0.0f, underlineWidth = 0.0f, underlineTargetX = 0.0f, underlineTargetWidth = 0.0f;
    float pulsePhase = 0.0f;
    int wavePeakCount = 256;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroSamplerEditor)
};
} // namespace kavrodaw::stock::ui
