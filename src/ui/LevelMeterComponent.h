#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw::ui
{
/** The mixer's stereo meter: two bars on a -60 to +6 dB scale, each with a
    smoothed RMS body, the smoothed peak above it, a peak-hold line, a latched clip
    indicator and, when tall enough, a dB readout of the highest peak.

    The owner pushes raw linear levels on its UI tick with setLevels; the meter's
    ballistics count updates, so at 30 updates a second the hold lasts about one
    second. An update repaints when it changes what the meter shows (a bar's or a
    hold line's pixel height, a clip light, the readout's text or colour), and not
    otherwise: a silent meter that has settled costs nothing. Colours come from the
    current theme at paint time.

    Message thread only.
*/
class LevelMeterComponent : public juce::Component
{
public:
    LevelMeterComponent();
    ~LevelMeterComponent() override;

    /** Called after a plain click has cleared the peak hold. */
    std::function<void()> onClick;

    /** Called on a pop-up click with the mouse position in the meter's coordinates. */
    std::function<void (juce::Point<int>)> onContextMenu;

    /** One metering update from linear peak and RMS levels (1.0 is 0 dBFS). */
    void setLevels (float newPeakL, float newPeakR, float newRmsL, float newRmsR);

    /** The latched maximum peaks and clip flags of the source; repaints only on a change. */
    void setSticky (float maxPeakL, float maxPeakR, bool clippedL, bool clippedR);

    void clearVisualPeakHold();

    void setShowReadout (bool shouldShow);
    void setShowClipIndicators (bool shouldShow);

    /** The readout text: "-inf", one decimal above -10 dB, JUCE's general form below. */
    static juce::String formatDb (float linear);

    /** The bar height in pixels of a level within a bar area heightPx high. */
    int levelToPixels (float level, int heightPx) const;

    /** The bar colour at a fraction of the bar area's height. */
    juce::Colour meterColorAt (float fraction) const;

    float getPeakL() const noexcept { return peakL; }
    float getPeakR() const noexcept { return peakR; }
    float getRmsL() const noexcept { return rmsL; }
    float getRmsR() const noexcept { return rmsR; }
    float getHoldL() const noexcept { return holdL; }
    float getHoldR() const noexcept { return holdR; }

    //==============================================================================
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static constexpr int holdUpdates = 30;

private:
    void paintBar (juce::Graphics&, int barX, int barWidth, int top, int areaHeight, float rms, float peak, float hold) const;

    /** What the meter shows at its size, in pixel heights and text: paint draws this. */
    struct Shown
    {
        std::array<int, 2> rmsPx {}, peakPx {}, holdPx {};
        std::array<bool, 2> clip {};
        juce::String readout;
        int readoutShade = 0;

        bool operator== (const Shown&) const = default;
    };
    [[nodiscard]] Shown getShown() const;

    /** Repaints when what the meter would show differs from what it last drew or asked to draw. */
    void repaintIfChanged();

    /** What does not change between updates, drawn once per size and theme: the
        background with its grid and outline, and one full-height bar of each
        kind in the colour of each height (a level then shows its lower part). */
    struct Layers
    {
        juce::Image background, rmsBar, peakBar;
        int width = 0, height = 0;
        std::array<juce::uint32, 5> themeKey {};
    };
    /** The layers of the sizes and themes in use, shared by the meters that show them (a
        mixer's track meters are all of one size): they live while any meter does.
        Message thread only. */
    struct LayerCache
    {
        std::vector<std::shared_ptr<const Layers>> entries;
    };
    void updateLayers();
    std::shared_ptr<const Layers> layers = std::make_shared<const Layers>();
    juce::SharedResourcePointer<LayerCache> layerCache;

    float peakL = 0.0f, peakR = 0.0f;
    float rmsL = 0.0f, rmsR = 0.0f;
    float holdL = 0.0f, holdR = 0.0f;
    int holdCountL = 0, holdCountR = 0;
    float stickyPeakL = 0.0f, stickyPeakR = 0.0f;
    bool clipL = false, clipR = false;
    bool showReadout = true;
    bool showClipIndicators = true;
    Shown painted; // what the last paint drew, or the last repaint asked for

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeterComponent)
};
} // namespace kavrodaw::ui
