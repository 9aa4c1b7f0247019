#pragma once

#include "stock_plugins/KavroDynamicsEditor.h"

namespace kavrodaw::stock
{
class KavroCompressorPlugin;
}

namespace kavrodaw::stock::ui
{
/** The compressor's editor (780 x 460), on the gate editor's design: threshold, ratio,
    attack, release, knee, makeup and mix knobs, the detector, and the gain-reduction
    meter (full scale 24 dB, "GR"). "Defaults" loads program 0 as in the gate editor.
*/
class KavroCompressorEditor final : public KavroDynamicsEditor
{
public:
    explicit KavroCompressorEditor (KavroCompressorPlugin&);
};
} // namespace kavrodaw::stock::ui
