#include "BenchMemory.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kavrodaw::bench
{
long peakResidentKiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double peakResidentMiB()
{
    return (double) peakResidentKiB() / 1024.0;
}

double statusMiB (const char* field)
{
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith (juce::String (field) + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024.0;
    return -1.0;
}

void resetPeakResident()
{
    const int fd = ::open ("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0)
    {
        [[maybe_unused]] const auto written = ::write (fd, "5", 1);
        ::close (fd);
    }
}
} // namespace kavrodaw::bench
