#include "stock_plugins/KavroGateEditor.h"

#include "stock_plugins/KavroGatePlugin.h"

namespace kavrodaw::stock::ui
{
namespace
{
const KavroDynamicsEditor::Design gateDesign {
    "Kavro Gate", "Dynamics, noise gate",
    { "Threshold", "Ratio", "Attack", "Hold", "Release", "Range", "Mix", "Detector" },
    { "threshold_db", "ratio", "attack_ms", "hold_ms", "release_ms", "range_db", "mix_pct" },
    { " dB", " :1", " ms", " ms", " ms", " dB", " %" },
    juce::Colour (0xffff2d78), "Atten", 96.0f, 820, 460, 200, 82, false
};
} // namespace

KavroGateEditor::KavroGateEditor (KavroGatePlugin& p) : KavroDynamicsEditor (p, gateDesign, p.attenuationDb) {}
} // namespace kavrodaw::stock::ui
