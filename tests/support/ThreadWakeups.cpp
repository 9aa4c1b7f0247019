#include "support/ThreadWakeups.h"

#include "support/MessagePump.h"

#include <fstream>
#include <sstream>

namespace kavrodaw::test
{
namespace
{
    juce::String readProcFile (const juce::File& file)
    {
        std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool matches (const juce::String& name, const juce::StringArray& prefixes)
    {
        for (const auto& p : prefixes)
            if (name.startsWith (p))
                return true;
        return false;
    }
} // namespace

std::map<int, ThreadWakeups> threadWakeupsNow()
{
    std::map<int, ThreadWakeups> threads;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        ThreadWakeups use;
        use.name = readProcFile (folder.getChildFile ("comm")).trim();
        for (const auto& line : juce::StringArray::fromLines (readProcFile (folder.getChildFile ("status"))))
            if (line.startsWith ("voluntary_ctxt_switches") || line.startsWith ("nonvoluntary_ctxt_switches"))
                use.switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        if (use.name.isNotEmpty())
            threads[folder.getFileName().getIntValue()] = use;
    }
    return threads;
}

juce::String threadsThatKeepWaking (const juce::StringArray& namePrefixes, int quietMs)
{
    juce::String woke;
    const auto quiet = [&]
    {
        const auto before = threadWakeupsNow();
        pumpFor (quietMs);
        const auto after = threadWakeupsNow();
        woke.clear();
        juce::StringArray seen;
        for (const auto& [tid, now] : after)
        {
            if (! matches (now.name, namePrefixes))
                continue;
            seen.add (now.name);
            const auto then = before.find (tid);
            const auto wakeups = then == before.end() ? now.switches : now.switches - then->second.switches;
            if (wakeups > 0)
                woke << now.name << " woke " << wakeups << " times in " << quietMs << " ms; ";
        }
        for (const auto& p : namePrefixes)
        {
            bool found = false;
            for (const auto& name : seen)
                found = found || name.startsWith (p);
            if (! found)
                woke << "no thread is named " << p.quoted() << "...; ";
        }
        return woke.isEmpty();
    };
    return pumpUntil (quiet) ? juce::String() : woke;
}
} // namespace kavrodaw::test
