#pragma once

#include "shell/CancellableGet.h"
#include "app/UpdateInfo.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace kavrodaw
{
/** Asks the update server once per checkNow whether a newer version exists, on
    a thread of its own, and reports one outcome on the message thread: an
    update is available, the running version is current, or the check failed.

    An offer is made only for a version of dotted numbers with a download
    address and a SHA-256 checksum for this platform; anything less is a failed
    check. The owner sets the callbacks on the message thread before checkNow;
    each check uses the callbacks that were set when it started. Destroying the
    checker cancels the request and joins the thread; an outcome already posted
    still reaches the callback it holds.
*/
class UpdateChecker final : public juce::Thread
{
public:
    UpdateChecker();
    ~UpdateChecker() override;

    std::function<void (UpdateInfo)> onUpdateAvailable;
    std::function<void()> onUpToDate;
    std::function<void()> onCheckFailed;

    /** Starts one check, unless one is running already. Message thread. */
    void checkNow();

    /** Numeric comparison of dotted versions; missing parts count as 0 and each
        part's value is its leading digits.
    */
    static bool isNewer (const juce::String& candidate, const juce::String& current);

    enum class Outcome
    {
        available,
        upToDate,
        failed
    };

    /** A manifest is a few kilobytes; a reply past this size fails the check. */
    static constexpr juce::int64 maxReplyBytes = 1024 * 1024;
    /** A reply still arriving after this long fails the check. */
    static constexpr int maxReplyMilliseconds = 30000;
    /** Release notes longer than this are cut and end in an ellipsis. */
    static constexpr int maxReleaseNotesCharacters = 20000;

    static juce::String capReleaseNotes (const juce::String& notes);

    /** Reads a manifest body; fills info when the outcome is available. Logs as a check does. */
    static Outcome interpretManifest (const juce::String& body, UpdateInfo& info);

private:
    void run() override;
    void report (Outcome outcome, const UpdateInfo& info);

    struct Callbacks
    {
        std::function<void (UpdateInfo)> available;
        std::function<void()> upToDate, failed;
    };

    Callbacks runCallbacks; // written by checkNow only while the thread is idle
    CancellableGet request;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};
} // namespace kavrodaw
