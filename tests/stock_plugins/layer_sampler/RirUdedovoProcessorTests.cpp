#include "LayerSamplerTestSupport.h"

#include "stock_plugins/InternalStockPlugins.h"

namespace kavrodaw::test::layer
{
namespace
{
TEST (RirUdedovoProcessor, RegistryCreatesTheLayerSamplerWithItsDescription)
{
    auto instance = model::InternalStockPlugins::createInstance ("rirudedovo_internal");
    ASSERT_NE (instance, nullptr);
    EXPECT_NE (dynamic_cast<RirUdedovoPlugin*> (instance.get()), nullptr);
    EXPECT_EQ (instance->getName(), "RIR Udedovo");

    juce::PluginDescription d;
    instance->fillInPluginDescription (d);
    EXPECT_EQ (d.fileOrIdentifier, "rirudedovo_internal");
    EXPECT_EQ (d.category, "Synth|Sampler");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.uniqueId, (int) (('K' << 24) | ('C' << 16) | ('M' << 8) | 8));
    EXPECT_EQ (instance->getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}
} // namespace
} // namespace kavrodaw::test::layer
