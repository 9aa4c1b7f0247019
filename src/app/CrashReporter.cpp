#include "app/CrashReporter.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
 #define KAVRO_CRASH_RECORD_POSIX 1
#endif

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

    // Initial-exec: reading it inside a signal handler never allocates.
    thread_local const CrashReporter::RunningCode* runningOnThisThread __attribute__ ((tls_model ("initial-exec"))) = nullptr;

#if KAVRO_CRASH_RECORD_POSIX
    constexpr int maxRecordPath = 4096;
    constexpr int fatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
    constexpr int numFatalSignals = (int) (sizeof (fatalSignals) / sizeof (fatalSignals[0]));

    // Two path buffers: a new path goes into the one not in use, then the index moves,
    // so the handler never reads a path being written.
    char recordPaths[2][maxRecordPath] {};
    std::atomic<int> recordPathIndex { -1 };
    struct sigaction previousActions[numFatalSignals] {};
    std::atomic<bool> handlersInstalled { false };
    static_assert (std::atomic<int>::is_always_lock_free);

    void writeWhatRan() noexcept
    {
        const auto* code = runningOnThisThread;
        const int index = recordPathIndex.load();
        if (code == nullptr || code->length <= 0 || index < 0)
            return;

        const int fd = ::open (recordPaths[index], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        for (int done = 0; done < code->length;)
        {
            const auto n = ::write (fd, code->text + done, (size_t) (code->length - done));
            if (n <= 0)
                break;
            done += (int) n;
        }
        (void) ::close (fd);
    }

    void onFatalSignal (int signalNumber, siginfo_t* info, void*)
    {
        writeWhatRan();

        // The handler from before takes the signal over: a fault meets it when the faulting
        // instruction runs again on return; a sent signal (abort's too) is raised again and
        // arrives once this handler has returned.
        for (int i = 0; i < numFatalSignals; ++i)
            if (fatalSignals[i] == signalNumber)
                (void) ::sigaction (signalNumber, &previousActions[i], nullptr);
        if (info == nullptr || info->si_code <= 0 || signalNumber == SIGABRT)
            (void) ::raise (signalNumber);
    }
#endif
} // namespace

CrashReporter::RunningCode::RunningCode (const juce::String& text)
{
    const auto bytes = juce::jmin ((int) text.getNumBytesAsUTF8(), capacity);
    std::memcpy (this->text, text.toRawUTF8(), (size_t) bytes);
    length = bytes;
}

CrashReporter::ScopedRunningCode::ScopedRunningCode (const RunningCode* code) noexcept : previous (runningOnThisThread)
{
    runningOnThisThread = code;
}

CrashReporter::ScopedRunningCode::~ScopedRunningCode() noexcept
{
    runningOnThisThread = previous;
}

const CrashReporter::RunningCode* CrashReporter::getRunningCodeOnThisThread() noexcept
{
    return runningOnThisThread;
}

void CrashReporter::installCrashRecord (const juce::File& recordFile)
{
#if KAVRO_CRASH_RECORD_POSIX
    const auto path = recordFile.getFullPathName();
    if (path.isEmpty() || (int) path.getNumBytesAsUTF8() >= maxRecordPath)
        return;

    const int next = recordPathIndex.load() == 0 ? 1 : 0;
    std::memset (recordPaths[next], 0, sizeof (recordPaths[next]));
    std::memcpy (recordPaths[next], path.toRawUTF8(), path.getNumBytesAsUTF8());
    recordPathIndex.store (next);

    if (handlersInstalled.exchange (true))
        return;

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int i = 0; i < numFatalSignals; ++i)
        (void) ::sigaction (fatalSignals[i], &action, &previousActions[i]);
#else
    juce::ignoreUnused (recordFile);
#endif
}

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
