#include "model/Project.h"

#include <benchmark/benchmark.h>

using namespace kavrodaw::model;

namespace
{
/** A project whose folder tracks form one chain, each inside the one before. */
juce::File writeFolderChain (int depth)
{
    Project p ("Chain");
    Track* parent = nullptr;
    for (int i = 0; i < depth; ++i)
    {
        auto* t = p.addTrack ("Folder " + juce::String (i), TrackType::folder);
        if (parent != nullptr)
        {
            t->setParentTrackId (parent->getId());
            parent->addChildTrackId (t->getId());
        }
        parent = t;
    }

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kavro-bench-chain-" + juce::String (depth) + ".kdaw");
    if (! p.save (file))
        return {};
    return file;
}
} // namespace

/** Loading, with the folder repair, of a chain 1,000 to 4,000 folders deep: linear in the tracks. */
static void BM_LoadFolderChain (benchmark::State& state)
{
    const auto file = writeFolderChain ((int) state.range (0));
    if (file == juce::File())
    {
        state.SkipWithError ("could not write the project");
        return;
    }

    for (auto _ : state)
    {
        Project p;
        benchmark::DoNotOptimize (p.load (file));
    }
    state.SetComplexityN (state.range (0));
    file.deleteFile();
}
BENCHMARK (BM_LoadFolderChain)->Arg (1000)->Arg (2000)->Arg (4000)->Unit (benchmark::kMillisecond)->Complexity();
