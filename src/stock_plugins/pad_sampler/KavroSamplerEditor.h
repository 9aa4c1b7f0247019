#pragma once

#include "stock_plugins/KavroPluginLookAndFeel.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace kavrodaw::ui::stock_plugins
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

class KavroSamplerEditor;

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
    void tickAnimations (float pulse);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { hovered = true; repaint(); }
    void mouseExit (const juce::MouseEvent&) override { hovered = false; repaint(); }

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int, int) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    int getPadIndex() const noexcept { return pad; }
    const juce::String& getNoteName() const noexcept { return note; }
    bool isSelectedCell() const noexcept { return isSelected; }

    /** Where the pad menu's choices go; replaced by tests to pick an item without a popup. */
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> showMenu;

private:
    void openMenu();

    KavroSamplerEditor& owner;
    int pad;
    juce::String note, sampleLabel;
    bool sample = false, isSelected = false, learn = false, hovered = false;
    float flashLevel = 0.0f, pulseLevel = 1.0f;
    int voiceCount = 0, choke = 0;
    juce::Array<float> miniPeaks;
};

/** The selected pad's waveform: zoom and scroll, four marker parameters dragged with a 0.004 gap,
    the playhead and an info bar. */
class SamplerWaveformStrip final : public juce::Component
{
public:
    explicit SamplerWaveformStrip (KavroSamplerEditor& editor);

    void resetView();
    void setZoom (float zoom);
    float getZoom() const noexcept { return zoomFactor; }
    float getViewStart() const noexcept { return viewStart; }
    float getViewEnd() const noexcept { return viewStart + 1.0f / zoomFactor; }
    juce::String getInfoText() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** Marker being dragged: 0 start, 1 end, 2 loop start, 3 loop end, -1 none. */
    int getDraggedMarker() const noexcept { return dragged; }

private:
    juce::Rectangle<int> waveArea() const;
    float xToNorm (float x) const;
    float normToX (float norm) const;
    float markerValue (int marker) const;
    void setMarker (int marker, float value, bool snap);
    float snapToZeroCrossing (float norm) const;

    KavroSamplerEditor& owner;
    float zoomFactor = 1.0f, viewStart = 0.0f;
    int dragged = -1;
};

/** The selected pad's velocity layers over 0..127: click selects a layer, dragging a boundary
    moves it, the right button adds or removes layers and variations; accepts file drops. */
class SamplerVelocityMap final : public juce::Component,
                                 public juce::FileDragAndDropTarget
{
public:
    explicit SamplerVelocityMap (KavroSamplerEditor& editor);

    void refresh() { repaint(); }
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override { dragLayer = -1; }

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    std::function<void (juce::PopupMenu&, std::function<void (int)>)> showMenu;

private:
    float velocityToX (int v) const;
    int xToVelocity (float x) const;
    int layerAtX (float x) const;
    int boundaryNear (float x) const;

    KavroSamplerEditor& owner;
    int dragLayer = -1;
};

/** Drive (amount, mix, type), EQ (low, mid, high) and the two sends of one pad. */
class KavroSamplerFXStrip final : public juce::Component
{
public:
    enum class Mode
    {
        Embedded,
        Accordion
    };

    KavroSamplerFXStrip (model::KavroSamplerPlugin& plugin, model::ui::KavroPluginLookAndFeel& lookAndFeel, Mode mode);
    ~KavroSamplerFXStrip() override;

    void wireToPad (int pad);
    void syncToPad (int pad);
    int getCurrentPad() const noexcept { return currentPad; }

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider& getKnob (int index) { return knobs[(size_t) index]; }
    juce::ComboBox& getDriveTypeBox() { return driveType; }

private:
    model::KavroSamplerPlugin& processor;
    int currentPad = 0;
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
    explicit KavroSamplerEditor (model::KavroSamplerPlugin& processor);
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

    /** The file chooser seam: tests replace it to answer without a dialog. */
    std::function<void (const juce::String& title, std::function<void (const juce::File&)>)> chooseFile;

    model::KavroSamplerPlugin& plugin;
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
    void layoutSampleTab (juce::Rectangle<int>);
    void layoutMixerTab (juce::Rectangle<int>);

    model::ui::KavroPluginLookAndFeel pluginLookAndFeel;
    int selectedPad = 0;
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
} // namespace kavrodaw::ui::stock_plugins
