#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw
{
/** The crash-report layer: a client that is started once, collects breadcrumbs
    and is closed at shutdown.

    Breadcrumbs go to a bounded in-memory ring (the newest kCapacity are kept);
    nothing is written to disk or uploaded. The client key is read from the
    "crashReportKey" setting or the KAVRO_CRASH_REPORT_KEY environment variable
    by the caller and passed to init; it is never logged. Thread-safe.
*/
class CrashReporter final
{
public:
    static constexpr int kCapacity = 200;

    /** One breadcrumb: its type, message and the keyed values set on it. */
    struct Breadcrumb
    {
        juce::String type;
        juce::String message;
        juce::NamedValueSet values;

        /** Sets one keyed value ("category", "level", ...). */
        void setByKey (const juce::Identifier& key, const juce::String& value) { values.set (key, value); }

        juce::String get (const juce::Identifier& key) const { return values[key].toString(); }
    };

    struct Options
    {
        juce::String clientKey;
        juce::String release;
        juce::String environment;
    };

    /** Starts the client. Returns false (and stays closed) when it is already started. */
    static bool init (const Options& options);

    /** Closes the client; breadcrumbs recorded so far stay readable. */
    static void close();

    static bool isStarted();

    /** Makes a breadcrumb of the given type and message. */
    static Breadcrumb newBreadcrumb (const juce::String& type, const juce::String& message);

    /** Records a breadcrumb into the ring, whether or not the client is started. */
    static void addBreadcrumb (Breadcrumb breadcrumb);

    /** The breadcrumbs in the ring, oldest first. */
    static std::vector<Breadcrumb> getBreadcrumbs();

    /** Empties the ring. */
    static void clearBreadcrumbs();

    //==============================================================================
    // The crash record: what ran on the thread that took the process down.

    /** A short text naming code that runs on a thread (a hosted plug-in's call), made
        ready before the code runs so that a fatal signal only has to write it out. */
    struct RunningCode
    {
        static constexpr int capacity = 2048;

        /** The text as UTF-8, cut at the capacity. Not for the audio thread. */
        explicit RunningCode (const juce::String& text);

        char text[capacity] {};
        int length = 0;
    };

    /** Names the code the calling thread runs until the scope ends (null names none);
        scopes nest. Two thread-local stores: fit for the audio thread. */
    class ScopedRunningCode final
    {
    public:
        explicit ScopedRunningCode (const RunningCode* code) noexcept;
        ~ScopedRunningCode() noexcept;

    private:
        const RunningCode* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedRunningCode)
    };

    /** Catches the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT): a thread that
        dies while it runs named code writes that code's text to the file (with calls that
        are safe in a signal handler, the path fixed here), then the signal goes on to the
        handler that was there before, which ends the process as it would have. A thread
        that runs no named code writes nothing. Calling again only changes the file.
        Message thread; POSIX only (a no-op elsewhere). */
    static void installCrashRecord (const juce::File& recordFile);

    /** The code the calling thread runs now, or null; for tests. */
    static const RunningCode* getRunningCodeOnThisThread() noexcept;
};
} // namespace kavrodaw
