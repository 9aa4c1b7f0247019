#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace kavrodaw::test
{
/** The wake-ups (context switches) of this process's threads so far, by thread id, with
    each thread's name, from /proc. A thread that sleeps throughout adds none. */
struct ThreadWakeups
{
    juce::String name;
    long long switches = 0;
};
std::map<int, ThreadWakeups> threadWakeupsNow();

/** Pumps the message loop until every thread whose name starts with one of the prefixes
    sleeps through one whole stretch of quietMs. Empty once they do; otherwise (after the
    generous wait) the threads that kept waking in the last stretch, and how often, or the
    prefixes that name no thread at all. */
juce::String threadsThatKeepWaking (const juce::StringArray& namePrefixes, int quietMs = 500);
} // namespace kavrodaw::test
