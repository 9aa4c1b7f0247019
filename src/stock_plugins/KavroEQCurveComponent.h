#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kavrodaw::stock
{
class KavroEQPlugin;
}

namespace kavrodaw::stock::ui
{
/** The EQ's response drawn over the spectrum of its input, from 20 Hz to 20 kHz on a
    log scale, with boost and cut fills. It asks the plug-in for both at every entry of
    its frequency table on every paint; the table has two entries per pixel (640 to 2048)
    and is rebuilt only when the width changes. It edits nothing.
*/
class KavroEQCurveComponent final : public juce::Component
{
public:
    explicit KavroEQCurveComponent (KavroEQPlugin&);
    ~KavroEQCurveComponent() override;

    /** Resizes the three buffers to n (clamped to 512..2048) log-spaced frequencies. */
    void rebuildLogFreqTable (int n);

    int getTableSize() const noexcept { return tableSize; }
    const std::vector<float>& getFrequencies() const noexcept { return frequencies; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    KavroEQPlugin& plugin;
    int tableSize = 0;
    std::vector<float> frequencies, responseDb, spectrumDb;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroEQCurveComponent)
};
} // namespace kavrodaw::stock::ui
