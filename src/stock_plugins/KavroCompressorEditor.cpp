#include "stock_plugins/KavroCompressorEditor.h"

#include "stock_plugins/KavroCompressorPlugin.h"

namespace kavrodaw::stock::ui
{
namespace
{
const KavroDynamicsEditor::Design compressorDesign {
    "Kavro Compressor", "Dynamics, gain reduction",
    { "Threshold", "Ratio", "Attack", "Release", "Knee", "Makeup", "Mix", "Detector" },
    { "threshold_db", "ratio", "attack_ms", "release_ms", "knee_db", "makeup_db", "mix_pct" },
    { " dB", " :1", " ms", " ms", " dB", " dB", " %" },
    juce::Colour (0xff2ed573), "GR", 24.0f, 780, 460, 220, 88, true
};
} // namespace

KavroCompressorEditor::KavroCompressorEditor (KavroCompressorPlugin& p)
    : KavroDynamicsEditor (p, compressorDesign, p.gainReductionDb)
{
}
} // namespace kavrodaw::stock::ui
