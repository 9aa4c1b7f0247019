#include "app/CrashReporter.h"

#include <deque>
#include <mutex>

namespace kavrodaw
{
namespace
{
    struct CrashReporterState
    {
        std::mutex mutex;
        std::deque<CrashReporter::Breadcrumb> ring;
        bool started = false;
        CrashReporter::Options options;
    };

    CrashReporterState& crashReporterState()
    {
        static CrashReporterState s;
        return s;
    }
} // namespace

bool CrashReporter::init (const Options& options)
{
    auto& s = crashReporterState();
    std::lock_guard<std::mutex> lock (s.mutex);
    if (s.started)
        return false;
    s.options = options;
    s.started = true;
    return true;
}

void CrashReporter::close()
{
    auto& s = crashReporterState();
    std::lock_guard<std::mutex> lock (s.mutex);
    s.started = false;
    s.options = {};
}

bool CrashReporter::isStarted()
{
    auto& s = crashReporterState();
    std::lock_guard<std::mutex> lock (s.mutex);
    return s.started;
}

CrashReporter::Breadcrumb CrashReporter::newBreadcrumb (const juce::String& type, const juce::String& message)
{
    Breadcrumb b;
    b.type = type;
    b.message = message;
    return b;
}

void CrashReporter::addBreadcrumb (Breadcrumb breadcrumb)
{
    auto& s = crashReporterState();
    std::lock_guard<std::mutex> lock (s.mutex);
    s.ring.push_back (std::move (breadcrumb));
    while ((int) s.ring.size() > kCapacity)
        s.ring.pop_front();
}

std::vector<CrashReporter::Breadcrumb> CrashReporter::getBreadcrumbs()
{
    auto& s = crashReporterState();
    std::lock_guard<std::mutex> lock (s.mutex);
    return { s.ring.begin(), s.ring.end() };
}

void CrashReporter::clearBreadcrumbs()
{
    auto& s = crashReporterState();
    std::lock_guard<std::mutex> lock (s.mutex);
    s.ring.clear();
}
} // namespace kavrodaw
