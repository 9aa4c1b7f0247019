#pragma once

#include "ui/mixer/MeterRefresh.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace kavrodaw::analysis
{
class MasterAnalyzer;
}

namespace kavrodaw::ui
{
/** The master loudness bar (-60 to 0 LUFS) with its target band and a column of
    read-outs: momentary, short-term, integrated, loudness range, true peak and,
    when there is room and an integrated value, the peak-to-loudness ratio.

    It computes no loudness itself: every figure is the analyser's; only the true
    peak in dB and the ratio are derived here. Looks at the readings 20 times a second and
    repaints when they changed, resting while they do not (see MeterRefresh); while it is
    showing, it asks the analyser for the true peak, which is measured only while someone shows it.
    Message thread only.
*/
class LoudnessMeterComponent : public juce::Component
{
public:
    explicit LoudnessMeterComponent (analysis::MasterAnalyzer& analyzer);
    ~LoudnessMeterComponent() override;

    /** One plain read of every figure the meter shows. */
    struct Readings
    {
        float momentary = -120.0f, shortTerm = -120.0f, integrated = -120.0f, range = 0.0f;
        float truePeakDb = -120.0f, heldTruePeakDb = -120.0f;

        bool operator== (const Readings&) const = default;
    };

    /** One read-out row: its label, value text and colour. */
    struct Row
    {
        juce::String label, text;
        juce::Colour colour;
    };

    Readings read() const;

    /** The five fixed rows (M, S, I, LRA, TP) for the readings against a target. */
    static std::array<Row, 5> rowsFor (const Readings& r, float targetLufs);

    /** The "PLR" row, when the integrated value is a reading. */
    static std::optional<Row> plrRowFor (const Readings& r);

    /** "-inf" at or below -90, else one decimal and " LUFS". */
    static juce::String formatLufs (float lufs);

    /** A loudness value's colour against the target's ±2 LU band. */
    static juce::Colour colourForTarget (float lufs, float targetLufs);

    /** 20·log10 of a linear peak, -120 at or below 0.000001. */
    static float linearToDb (float linear);

    /** The bar's level-to-y mapping and the read-out area for the current bounds. */
    struct Geometry
    {
        juce::Rectangle<float> bar;
        juce::Rectangle<float> readouts;
        float levelToY (float lufs) const;
        bool plrFits (float componentBottom) const { return componentBottom >= readouts.getY() + 104.0f; }
    };
    Geometry geometry() const;

    void paint (juce::Graphics&) override;

    //==============================================================================
    analysis::MasterAnalyzer& analyzer;
    float targetLufs = -14.0f;

private:
    bool refresh();
    void askForTruePeak (bool shown);

    bool truePeakAsked = false;
    std::optional<Readings> shownReadings;
    MeterRefresh refresher { 20, [this] { return refresh(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessMeterComponent)
};
} // namespace kavrodaw::ui
