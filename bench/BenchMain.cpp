#include "app/ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // The same heap policy as the application, so that figures show what it does.
    kavrodaw::keepFreedMemoryForReuse();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::benchmark::Initialize (&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
