#pragma once

// Resident-memory readings for the benchmarks. Run one benchmark per process
// (--benchmark_filter) where a case reads its own peak.

namespace kavrodaw::bench
{
/** The process's peak resident memory so far (getrusage's high-water mark), in KiB. */
long peakResidentKiB();

/** The same in MiB. */
double peakResidentMiB();

/** A line of /proc/self/status ("VmRSS", "VmHWM") in MiB, or -1 when it is missing. */
double statusMiB (const char* field);

/** Starts the kernel's high-water mark ("VmHWM") again from the present size, so that
    a peak reached while setting up is not taken for the measured code's. */
void resetPeakResident();
} // namespace kavrodaw::bench
