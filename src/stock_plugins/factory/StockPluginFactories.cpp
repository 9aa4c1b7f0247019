#include "stock_plugins/factory/StockPluginFactories.h"

#include "plugins/internal/InternalStockPlugins.h"
#include "stock_plugins/KavroCompressorPlugin.h"
#include "stock_plugins/KavroDelayPlugin.h"
#include "stock_plugins/KavroEQPlugin.h"
#include "stock_plugins/KavroGatePlugin.h"
#include "stock_plugins/KavroReverbPlugin.h"
#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"
#include "stock_plugins/synth/KavroSynthPlugin.h"

namespace kavrodaw::stock
{
namespace
{
template <typename Plugin>
void install (const char* identifier)
{
    (void) plugins::InternalStockPlugins::setFactory (identifier, [] { return std::make_unique<Plugin>(); });
}
} // namespace

void installStockPluginFactories()
{
    using S = plugins::InternalStockPlugins;
    install<KavroCompressorPlugin> (S::compressorId);
    install<KavroEQPlugin> (S::eqId);
    install<KavroDelayPlugin> (S::delayId);
    install<KavroReverbPlugin> (S::reverbId);
    install<KavroSamplerPlugin> (S::samplerId);
    install<KavroGatePlugin> (S::gateId);
    install<KavroSynthPlugin> (S::synthId);
    install<RirUdedovoPlugin> (S::rirUdedovoId);
}
} // namespace kavrodaw::stock
