#pragma once

#include "stock_plugins/ProgramChooser.h"
#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace kavrodaw::stock::ui
{
/** The notes of an octave from C that are black keys. */
inline constexpr bool kIsBlackKey[12] = { false, true, false, true, false, false, true, false, true, false, true, false };

/** The layer sampler's dark look with one accent colour. */
class ZodLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    explicit ZodLookAndFeel (juce::Colour accent);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;

    juce::Colour accent;
};

/** One layer's waveform with draggable start and end markers and the play position. */
class ZodWaveformDisplay final : public juce::Component
{
public:
    ZodWaveformDisplay (stock::RirUdedovoPlugin& processor, int layerIndex);

    /** Reads numPoints (min, max) pairs of the layer's sample from the processor. */
    void refreshPeaks (int numPoints);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    stock::RirUdedovoPlugin& processor;
    int layerIndex = 0;
    juce::Array<float> peaks;
    juce::Colour waveColour { 0xff00e5ff };
    int dragTarget = 0;

private:
    juce::RangedAudioParameter* windowParam (const char* name) const;
};

/** The shape of an amplitude envelope. */
class ZodAdsrDisplay final : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    float attackMs = 5.0f, decayMs = 100.0f, sustainPct = 80.0f, releaseMs = 200.0f;
    juce::Colour colour { 0xff00e5ff };
};

/** Three octaves (notes 36 to 73) that play through the processor's keyboard state. */
class ZodKeyboardDisplay final : public juce::Component
{
public:
    explicit ZodKeyboardDisplay (stock::RirUdedovoPlugin& processor);

    int noteFromPoint (juce::Point<int>) const;
    void triggerNoteOn (int note);
    void triggerNoteOff (int note);

    /** Lets go of the key held by the mouse, if any. */
    void releasePressedNote();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    stock::RirUdedovoPlugin& processor;
    int markerNote = 60, hoverNote = -1, pressedNote = -1;
};

/** Two bars with peak hold. */
class ZodLevelMeter final : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    float levelL = 0.0f, levelR = 0.0f, peakL = 0.0f, peakR = 0.0f;
    int holdL = 0, holdR = 0;
};

namespace detail
{
void styleCaption (juce::Label&);
}

/** The 1200 × 760 editor of the layer sampler. */
class RirUdedovoEditor final : public juce::AudioProcessorEditor,
                               private juce::Timer,
                               public juce::FileDragAndDropTarget
{
public:
    explicit RirUdedovoEditor (stock::RirUdedovoPlugin& processor);
    ~RirUdedovoEditor() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    static const std::array<juce::Colour, 8> kLayerColors;
    static juce::String layerParamId (int layer, const juce::String& name);

    juce::AudioParameterFloat* findFloat (const juce::String& id) const;
    juce::AudioParameterInt* findInt (const juce::String& id) const;
    juce::AudioParameterBool* findBool (const juce::String& id) const;
    juce::AudioParameterChoice* findChoice (const juce::String& id) const;

    void selectLayer (int layer);
    void refreshLayerUI();
    void randomizeCurrentLayer();
    void browseLoadSampleForLayer (int layer);
    void openPresetBrowser();

    /** Runs the 30 Hz tick now (tests). */
    void tickForTesting() { timerCallback(); }

    /** A text that paint writes itself, with its box. */
    struct PaintedText
    {
        juce::String text;
        juce::Rectangle<int> bounds;
    };

    /** The section names of the effects strip, the routing header and the captions under
        the effect knobs that have no label of their own, where paint writes them.
    */
    static std::vector<PaintedText> getPaintedTexts();

    // Children, public for tests and the host's accessibility walk.
    stock::RirUdedovoPlugin& processor;
    ZodLookAndFeel editorLookAndFeel { juce::Colour (0xff00e5ff) };
    std::array<std::unique_ptr<ZodLookAndFeel>, 8> layerLookAndFeels;
    int selectedLayer = 0;

    juce::Label titleLabel;
    juce::ComboBox presetBox;
    juce::TextButton randomButton { "RND" }, clearButton { "CLR" };
    std::array<juce::TextButton, 8> layerButtons;

    std::unique_ptr<ZodWaveformDisplay> waveformDisplay;
    std::unique_ptr<ZodAdsrDisplay> adsrDisplay;
    juce::Label sampleNameLabel;
    juce::TextButton loadButton { "Load..." };
    juce::Slider volumeSlider, panSlider, coarseSlider, fineSlider;
    juce::Label volumeCaption { {}, "Vol" }, panCaption { {}, "Pan" }, coarseCaption { {}, "Semi" }, fineCaption { {}, "Fine" };
    juce::ComboBox rootNoteBox;
    juce::Label rootCaption { {}, "Root" };
    juce::ToggleButton reverseButton { "Rev" };
    juce::ComboBox loopModeBox;
    juce::Label loopCaption { {}, "Loop" };
    juce::ToggleButton enabledButton { "On" }, muteButton { "M" }, soloButton { "S" };
    juce::ComboBox midiChannelBox;
    juce::TextButton busButton { "BUS" };
    juce::Slider attackSlider, decaySlider, sustainSlider, releaseSlider;
    juce::Label attackCaption { {}, "A" }, decayCaption { {}, "D" }, sustainCaption { {}, "S" }, releaseCaption { {}, "R" };
    juce::Slider pitchAmountSlider, pitchAttackSlider, pitchDecaySlider, pitchReleaseSlider;
    juce::Label pitchAmountCaption { {}, "Amt" }, pitchAttackCaption { {}, "Atk" }, pitchDecayCaption { {}, "Dec" },
        pitchReleaseCaption { {}, "Rel" };
    juce::ComboBox lfoShapeBox;
    juce::Slider lfoRateSlider, lfoAmountSlider;
    juce::ComboBox lfoTargetBox;
    juce::Label lfoRateCaption { {}, "Rate" }, lfoAmountCaption { {}, "Amt" };
    juce::ComboBox filterTypeBox;
    juce::Slider cutoffSlider, resonanceSlider, keyTrackSlider;
    juce::Label cutoffCaption { {}, "Cut" }, resonanceCaption { {}, "Res" }, keyTrackCaption { {}, "KT" };

    juce::Slider eqLowSlider, eqMidSlider, eqHighSlider;
    juce::ToggleButton eqButton { "EQ" };
    juce::Label eqLowCaption { {}, "Lo" }, eqMidCaption { {}, "Mid" }, eqHighCaption { {}, "Hi" };
    juce::Slider compThresholdSlider, compRatioSlider, compAttackSlider, compReleaseSlider, compMakeupSlider;
    juce::ToggleButton compButton { "Cmp" };
    juce::Slider chorusRateSlider, chorusDepthSlider, chorusMixSlider;
    juce::ToggleButton chorusButton { "Chr" };
    juce::Slider reverbRoomSlider, reverbDampingSlider, reverbMixSlider;
    juce::ToggleButton reverbButton { "Rev" };
    juce::Slider delayTimeSlider, delayFeedbackSlider, delayMixSlider;
    juce::ToggleButton delayButton { "Dly" };
    juce::Slider phaserRateSlider, phaserDepthSlider, phaserMixSlider;
    juce::ToggleButton phaserButton { "Phs" };
    juce::Slider widthSlider;
    juce::Label widthCaption { {}, "Width" };

    juce::ToggleButton arpButton { "ARP" };
    juce::ComboBox arpPatternBox;
    juce::Slider arpRateSlider;
    juce::ToggleButton arpSyncButton { "Sync" };
    juce::ComboBox arpDivisionBox, arpOctavesBox;
    juce::Slider arpGateSlider, arpSwingSlider;
    juce::Label arpRateCaption { {}, "Rate" }, arpGateCaption { {}, "Gate" }, arpSwingCaption { {}, "Swing" };

    std::unique_ptr<ZodKeyboardDisplay> keyboardDisplay;
    std::unique_ptr<ZodLevelMeter> levelMeter;
    std::unique_ptr<ui::ProgramChooser> sampleBrowser;
    juce::TextButton browseButton { "Browse" };
    bool fileDragActive = false;
    juce::File pendingDropFile;
    int pendingDropLayer = 0;
    juce::TooltipWindow tooltipWindow { this, 700 };
    juce::Slider masterSlider;
    juce::Label masterCaption { {}, "Master" };

private:
    void timerCallback() override;

    void buildHeader();
    void buildLayerPanel();
    void buildFxStrip();
    void buildArpStrip();
    void wireLayerAttachments (int layer);
    void wireGlobalFxAndArp();
    void setupTooltips();

    void syncSliderToParam (juce::Slider&, juce::AudioParameterFloat*);
    void syncComboToParam (juce::ComboBox&, juce::AudioParameterChoice*);
    void syncToggleToParam (juce::ToggleButton&, juce::AudioParameterBool*);

    void bindKnob (juce::Slider&, const juce::String& id);
    void bindSwitch (juce::Button&, const juce::String& id, bool inverted);
    void bindChoice (juce::ComboBox&, const juce::String& id);
    void bindIntBox (juce::ComboBox&, const juce::String& id, int idOffset);

    void addKnob (juce::Slider&, juce::Label* caption, bool withTextBox, juce::LookAndFeel* look);
    void togglePreviewOrParameter (const juce::String& name);
    void previewRootNote();
    void refreshAfterLoad();
    /** The envelope drawing follows the amplitude envelope knobs. */
    void syncAdsrDisplay();

    std::vector<juce::Component*> lookAndFeelUsers;
    juce::int64 pendingDropLastSize = -1;
    int pendingDropStableTicks = 0;
    int previewNote = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RirUdedovoEditor)
};
} // namespace kavrodaw::stock::ui
