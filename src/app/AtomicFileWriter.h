#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kavrodaw
{
/** Replaces a file's content whole or not at all: the one way Kavro writes a file.

    The bytes go to a uniquely named temporary file beside the real target
    (a symbolic link is followed to the file it names, so the link stays a
    link; a private file replaces the link instead, see Options). Every write's byte count is checked (a short write is a failure,
    as on a full disk or past a quota), the file is synced to disk and closed,
    and only then renamed over the target. Any failure removes the temporary
    file, leaves the old file byte-identical and returns the reason.

    A file kept aside because it was damaged gets a time-stamped name through
    keepAside, so that nothing replaces it unseen.

    Called directly only for Kavro's own files (settings, caches, logs): a file the user
    chose or owns is written through UserFileWriter, which asks about it first
    (scripts/check-user-file-writes.py holds the list of the others).
*/
class AtomicFileWriter final
{
public:
    /** Writes the content into the stream; false when it gave up. A failed
        write to the stream is caught by the writer even when this returns true.
    */
    using ContentWriter = std::function<bool (juce::OutputStream& stream)>;

    struct Options
    {
        /** Permission bits for a new file (less the umask); an existing file keeps its own. */
        int newFileMode = 0644;
        /** Gives the file exactly newFileMode, even when one exists (for private files). */
        bool forceMode = false;
        /** For Kavro's own files in a private folder: the folder must be a real folder
            (not a link) of this user, closed to everyone else, or nothing is written;
            whatever stands at the file's name (a symbolic link, a file of another owner,
            a pipe) is replaced by the new file and never followed or written through;
            a folder there is refused. The file gets exactly newFileMode. */
        bool privateFile = false;
    };

    /** The options of a file in a private folder: owner-only, links replaced. */
    static Options privateFileOptions() noexcept
    {
        Options options;
        options.newFileMode = 0600;
        options.forceMode = true;
        options.privateFile = true;
        return options;
    }

    [[nodiscard]] static juce::Result writeText (const juce::File& target, const juce::String& text);
    [[nodiscard]] static juce::Result writeText (const juce::File& target, const juce::String& text, Options options);

    [[nodiscard]] static juce::Result write (const juce::File& target, const ContentWriter& writeContent);
    [[nodiscard]] static juce::Result write (const juce::File& target, const ContentWriter& writeContent, Options options);

    /** The file that a write to this path replaces: the path itself, or the
        file that its chain of symbolic links ends at.
    */
    static juce::File resolveTarget (const juce::File& target);

    /** Fails, naming the path, when something other than a regular file (a folder, a
        device, a pipe) has the name a write to target would replace, following symbolic
        links: a write never puts a file in its place. A missing file is fine. */
    [[nodiscard]] static juce::Result checkTarget (const juce::File& target);

    /** A file written a piece at a time (audio as it renders), with the same checks as
        write(): the bytes go to a temporary file beside the target (a symbolic link's
        target), every write's count is checked, and only commit() syncs it and renames
        it over the target. Destroyed or abandoned before that, the temporary file goes
        and the target stays byte-identical. One thread at a time.
    */
    class Pending final
    {
    public:
        Pending() = default;
        ~Pending();

        /** Creates the temporary file for target (not a private file: see Options). */
        [[nodiscard]] juce::Result open (const juce::File& target, int newFileMode = 0644);

        /** A stream onto the temporary file, which may move back to rewrite what it wrote
            (an audio header); whoever holds it may outlive this object. Several calls give
            streams onto the same file. Null when nothing is open. */
        std::unique_ptr<juce::OutputStream> createStream();

        /** True once any write to the file failed. */
        bool hasFailed() const noexcept;

        /** Every byte on the disk, the temporary file closed; the target is untouched.
            The streams handed out must be gone. On failure the temporary file goes. */
        [[nodiscard]] juce::Result sync();

        /** Syncs (unless done) and renames the temporary file over the target. */
        [[nodiscard]] juce::Result commit();

        /** Deletes the temporary file; the target is untouched. */
        void abandon();

        bool isOpen() const noexcept { return state != nullptr; }
        /** The file commit() replaces (links resolved). */
        const juce::File& getTarget() const noexcept { return target; }

    private:
        struct State;
        class Stream;
        std::shared_ptr<State> state;
        juce::File target, temporary;
        bool synced = false;

        JUCE_DECLARE_NON_COPYABLE (Pending)
    };

    /** Renames a damaged file to "<name>.corrupt-<time stamp><extension>" beside
        it and logs a warning: the reason (which names the file), then the new name. Returns the new name, or an empty
        file when it could not be moved (also logged).
    */
    static juce::File keepAside (const juce::File& damaged, const juce::String& reason);

    /** Makes every temporary file refuse bytes past this many, as a full disk
        would (a short write, then ENOSPC); a negative limit removes it. Tests only.
    */
    static void setByteLimitForTesting (juce::int64 limit);

private:
    AtomicFileWriter() = delete;

    static juce::Result writePrivate (const juce::File& target, const ContentWriter& writeContent, Options options);
    /** The temporary file written, synced and renamed over the target. */
    static juce::Result replaceWith (const juce::File& target, const ContentWriter& writeContent, unsigned int mode, bool setMode);
};
} // namespace kavrodaw
