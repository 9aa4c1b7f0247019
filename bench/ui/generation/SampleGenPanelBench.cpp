#include <benchmark/benchmark.h>

#include "cloud/InferenceGatewayClient.h"
#include "ui/generation/SampleGenModelControls.h"
#include "ui/generation/SampleGenTagBrowser.h"

using namespace kavrodaw;

namespace
{
/** The tag browser's largest model (Foundation-1, 250 chips in five bands): built and laid out. */
void sampleGenTagBrowserFoundation (benchmark::State& state)
{
    ui::SampleGenTagBrowser browser ({});
    browser.setSize (480, 200);
    for (auto _ : state)
    {
        browser.setUiModelIndex (0);
        benchmark::DoNotOptimize (browser.getContent()->getHeight());
    }
}

/** A whole panel: eight model groups, the shared controls and the first layout. */
void sampleGenPanelConstruction (benchmark::State& state)
{
    cloud::InferenceGatewayClient gateway;
    for (auto _ : state)
    {
        ui::SampleGenPanel panel (gateway);
        benchmark::DoNotOptimize (panel.getConfigContent().getHeight());
    }
}

/** One chip click on the Gluten-V1 section with the prompt preview it refreshes. */
void sampleGenPanelControlChange (benchmark::State& state)
{
    cloud::InferenceGatewayClient gateway;
    ui::SampleGenPanel panel (gateway);
    panel.getModelCombo().setSelectedId (7, juce::sendNotificationSync);
    auto& strip = *panel.getModelControls().glutenMoodStrip;
    for (auto _ : state)
    {
        strip.clickChip (3);
        benchmark::DoNotOptimize (panel.getPromptPreview().getTotalNumChars());
    }
}
} // namespace

BENCHMARK (sampleGenTagBrowserFoundation)->Unit (benchmark::kMillisecond)->Iterations (50);
BENCHMARK (sampleGenPanelConstruction)->Unit (benchmark::kMillisecond)->Iterations (30);
BENCHMARK (sampleGenPanelControlChange)->Unit (benchmark::kMicrosecond)->Iterations (2000);
