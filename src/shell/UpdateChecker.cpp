#include "shell/UpdateChecker.h"

#include "app/Logger.h"
#include "app/OutsideText.h"
#include "shell/UpdateEndpoint.h"

namespace kavrodaw
{
UpdateChecker::UpdateChecker()
    : juce::Thread ("UpdateChecker")
{
}

UpdateChecker::~UpdateChecker()
{
    // Cancelling the request ends a blocked connect or read within a moment, so
    // the join below never depends on the network.
    signalThreadShouldExit();
    request.cancel();
    stopThread (-1);

    onUpdateAvailable = nullptr;
    onUpToDate = nullptr;
    onCheckFailed = nullptr;
}

void UpdateChecker::checkNow()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isThreadRunning())
        return;

    stopThread (-1); // joins a run that has just reported and is returning
    runCallbacks = { onUpdateAvailable, onUpToDate, onCheckFailed };
    request.reset();
    startThread (juce::Thread::Priority::low);
}

bool UpdateChecker::isNewer (const juce::String& candidate, const juce::String& current)
{
    juce::StringArray a, b;
    if (candidate.isNotEmpty())
        a.addTokens (candidate, ".", "");
    if (current.isNotEmpty())
        b.addTokens (current, ".", "");

    const int n = juce::jmax (a.size(), b.size());

    for (int i = 0; i < n; ++i)
    {
        const int x = i < a.size() ? a[i].getIntValue() : 0;
        const int y = i < b.size() ? b[i].getIntValue() : 0;

        if (x != y)
            return x > y;
    }

    return false;
}

juce::String UpdateChecker::capReleaseNotes (const juce::String& notes)
{
    if (notes.length() <= maxReleaseNotesCharacters)
        return notes;

    return notes.substring (0, maxReleaseNotesCharacters).trimEnd() + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

UpdateChecker::Outcome UpdateChecker::interpretManifest (const juce::String& body, UpdateInfo& info)
{
    // The reply is outside text: its nesting is checked before the parser
    // recurses, and an array never passes for the object.
    juce::var manifest;
    if (OutsideText::parseJson (body, OutsideText::JsonType::object, manifest).failed())
    {
        Logger::error ("UpdateChecker: invalid JSON response");
        return Outcome::failed;
    }

    const auto version = manifest.getProperty ("version", {}).toString();

    if (version.isEmpty())
    {
        Logger::error ("UpdateChecker: empty version in manifest");
        return Outcome::failed;
    }

    if (! isNewer (version, update::currentVersion))
        return Outcome::upToDate;

    // The version becomes part of a file name later: only plain dotted numbers pass.
    if (! update::isDottedVersion (version))
    {
        Logger::error ("UpdateChecker: refusing a manifest version that is not dotted numbers");
        return Outcome::failed;
    }

    const auto platforms = manifest.getProperty ("platforms", {});
    if (platforms.getDynamicObject() == nullptr)
        return Outcome::failed;

    const auto entry = platforms.getProperty (update::platformName, {});
    if (entry.getDynamicObject() == nullptr)
        return Outcome::failed;

    UpdateInfo offered;
    offered.version = version;
    offered.releaseDate = manifest.getProperty ("releaseDate", {}).toString();
    offered.releaseNotes = capReleaseNotes (manifest.getProperty ("releaseNotes", {}).toString());
    offered.url = entry.getProperty ("url", {}).toString();
    offered.sha256 = entry.getProperty ("sha256", {}).toString().trim();

    const auto size = entry.getProperty ("size", {});
    offered.size = (size.isInt() || size.isInt64() || size.isDouble()) ? juce::jmax ((juce::int64) 0, (juce::int64) size) : 0;

    if (offered.url.isEmpty())
        return Outcome::failed;

    // Downloaded code is never opened unchecked: an offer without a usable
    // checksum is refused.
    if (! update::isSha256Hex (offered.sha256))
    {
        Logger::error ("UpdateChecker: manifest gives no valid sha256 for the package; update refused");
        return Outcome::failed;
    }

    info = offered;
    return Outcome::available;
}

void UpdateChecker::run()
{
    const juce::String headers = juce::String ("User-Agent: Kavro/") + update::currentVersion + " (update-check)\r\n"
                               + "Accept: application/json\r\n";

    int status = 0;
    const bool opened = request.open (juce::URL (update::getManifestUrl()),
                                      { 15000, 5, headers },
                                      status);

    if (threadShouldExit() || request.isCancelled())
        return;

    if (! opened || status < 200 || status > 299)
    {
        request.close();
        Logger::info ("UpdateChecker: HTTP " + juce::String (status));
        report (Outcome::failed, {});
        return;
    }

    // A reply that never ends, or trickles, is cut off by size and by time.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + maxReplyMilliseconds;
    juce::MemoryOutputStream body;
    char buffer[8192];
    juce::String cutOff;
    for (;;)
    {
        const int n = request.read (buffer, (int) sizeof (buffer));
        if (n < 1 || threadShouldExit())
            break;

        if ((juce::int64) body.getDataSize() + n > maxReplyBytes)
        {
            cutOff = "reply larger than " + juce::String (maxReplyBytes) + " bytes";
            break;
        }
        body.write (buffer, (size_t) n);

        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            cutOff = "reply took longer than " + juce::String (maxReplyMilliseconds / 1000) + " s";
            break;
        }
    }
    request.close();

    if (threadShouldExit() || request.isCancelled())
        return;

    if (cutOff.isNotEmpty())
    {
        Logger::error ("UpdateChecker: " + cutOff + "; check failed");
        report (Outcome::failed, {});
        return;
    }

    UpdateInfo info;
    const auto outcome = interpretManifest (body.toUTF8(), info);

    if (threadShouldExit())
        return;

    report (outcome, info);
}

void UpdateChecker::report (Outcome outcome, const UpdateInfo& info)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    switch (outcome)
    {
        case Outcome::available:
            if (auto callback = runCallbacks.available)
                juce::MessageManager::callAsync ([callback, info] { callback (info); });
            break;

        case Outcome::upToDate:
            if (auto callback = runCallbacks.upToDate)
                juce::MessageManager::callAsync ([callback] { callback(); });
            break;

        case Outcome::failed:
            if (auto callback = runCallbacks.failed)
                juce::MessageManager::callAsync ([callback] { callback(); });
            break;
    }
}
} // namespace kavrodaw
