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
};
} // namespace kavrodaw
