#pragma once

#include "stock_plugins/KavroDynamicsEditor.h"

namespace kavrodaw::stock
{
class KavroGatePlugin;
}

namespace kavrodaw::stock::ui
{
/** The gate's editor (820 x 460): threshold, ratio, attack, hold, release, range and mix
    knobs, the detector, and the attenuation meter (full scale 96 dB, "Atten").
*/
class KavroGateEditor final : public KavroDynamicsEditor
{
public:
    explicit KavroGateEditor (KavroGatePlugin&);
};
} // namespace kavrodaw::stock::ui
