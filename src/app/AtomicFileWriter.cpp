#include "app/AtomicFileWriter.h"

#include "app/Logger.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw
{
namespace
{
    constexpr size_t bufferBytes = 1 << 18;
    constexpr int maxLinkHops = 40;

    std::atomic<juce::int64> byteLimitForTesting { -1 };

    juce::String errorText (int error) { return juce::String (std::strerror (error)); }

    /** A stream onto a file descriptor that checks every write's count. The
        first failure sticks: later writes are refused and the reason kept.
    */
    class CheckedFdStream final : public juce::OutputStream
    {
    public:
        explicit CheckedFdStream (int fileDescriptor) : fd (fileDescriptor) { buffer.reserve (bufferBytes); }

        bool write (const void* data, size_t numBytes) override
        {
            if (failed())
                return false;

            const auto* bytes = static_cast<const char*> (data);
            if (buffer.size() + numBytes > bufferBytes)
            {
                if (! flushBuffer())
                    return false;
                if (numBytes >= bufferBytes)
                    return writeAll (bytes, numBytes);
            }
            buffer.insert (buffer.end(), bytes, bytes + numBytes);
            position += (juce::int64) numBytes;
            return true;
        }

        void flush() override { (void) flushBuffer(); }
        bool setPosition (juce::int64) override { return false; }
        juce::int64 getPosition() override { return position; }

        bool failed() const noexcept { return error != 0; }
        int getError() const noexcept { return error; }

        /** Writes what is buffered; false when any write fell short. */
        bool flushBuffer()
        {
            if (failed())
                return false;
            const auto ok = buffer.empty() || writeAll (buffer.data(), buffer.size(), false);
            buffer.clear();
            return ok;
        }

    private:
        bool writeAll (const char* data, size_t size, bool countPosition = true)
        {
            if (countPosition)
                position += (juce::int64) size;

            while (size > 0)
            {
                auto chunk = size;
                if (const auto limit = byteLimitForTesting.load(); limit >= 0)
                {
                    if (written >= limit)
                    {
                        error = ENOSPC;
                        return false;
                    }
                    chunk = (size_t) juce::jmin ((juce::int64) chunk, limit - written);
                }

                const auto n = ::write (fd, data, chunk);
                if (n < 0)
                {
                    if (errno == EINTR)
                        continue;
                    error = errno;
                    return false;
                }
                if (n == 0)
                {
                    error = EIO;
                    return false;
                }

                data += n;
                size -= (size_t) n;
                written += n;
            }
            return true;
        }

        int fd;
        std::vector<char> buffer;
        juce::int64 position = 0, written = 0;
        int error = 0;
    };

    juce::File makeTemporarySibling (const juce::File& target)
    {
        return target.getSiblingFile ("." + target.getFileName() + ".tmp-" + juce::Uuid().toString().substring (0, 12));
    }

    /** The checks every write makes of the file it will replace (links resolved). */
    juce::Result checkReplaceable (const juce::File& target)
    {
        const auto folder = target.getParentDirectory();
        if (! folder.isDirectory())
            return juce::Result::fail ("folder does not exist: " + folder.getFullPathName());
        if (target.isDirectory())
            return juce::Result::fail ("a folder has that name: " + target.getFullPathName());
        // Only a regular file is ever replaced: a link to a device or a FIFO must
        // not lead the rename to /dev.
        struct stat current {};
        if (::lstat (target.getFullPathName().toRawUTF8(), &current) == 0 && ! S_ISREG (current.st_mode))
            return juce::Result::fail (target.getFullPathName() + " is not a regular file");
        return juce::Result::ok();
    }
} // namespace

/** The temporary file of a Pending write: its descriptor and the first failure, shared
    by the streams onto it. Writes are buffered and go out at their own offsets, so a
    stream may move back to rewrite a header. */
struct AtomicFileWriter::Pending::State
{
    explicit State (int fileDescriptor) : fd (fileDescriptor) { buffer.reserve (bufferBytes); }
    ~State() { closeFile(); }

    bool write (const void* data, size_t numBytes)
    {
        if (error != 0)
            return false;
        if (! buffer.empty() && position != bufferStart + (juce::int64) buffer.size())
            if (! flush())
                return false;
        if (buffer.empty())
            bufferStart = position;
        const auto* bytes = static_cast<const char*> (data);
        buffer.insert (buffer.end(), bytes, bytes + numBytes);
        position += (juce::int64) numBytes;
        return buffer.size() < bufferBytes || flush();
    }

    bool setPosition (juce::int64 newPosition)
    {
        if (! flush() || newPosition < 0)
            return false;
        position = newPosition;
        return true;
    }

    bool flush()
    {
        if (error != 0)
            return false;
        auto offset = bufferStart;
        const char* data = buffer.data();
        auto size = buffer.size();
        while (size > 0)
        {
            auto chunk = size;
            if (const auto limit = byteLimitForTesting.load(); limit >= 0)
            {
                if (written >= limit)
                {
                    error = ENOSPC;
                    return false;
                }
                chunk = (size_t) juce::jmin ((juce::int64) chunk, limit - written);
            }
            const auto n = ::pwrite (fd, data, chunk, (off_t) offset);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                error = errno;
                return false;
            }
            if (n == 0)
            {
                error = EIO;
                return false;
            }
            data += n;
            size -= (size_t) n;
            offset += n;
            written += n;
        }
        buffer.clear();
        return true;
    }

    int closeFile()
    {
        if (fd < 0)
            return 0;
        const int result = ::close (fd);
        fd = -1;
        return result;
    }

    int fd;
    std::vector<char> buffer;
    juce::int64 bufferStart = 0, position = 0, written = 0;
    int error = 0;
};

/** A stream onto a Pending write's temporary file; it keeps the file's state alive. */
class AtomicFileWriter::Pending::Stream final : public juce::OutputStream
{
public:
    explicit Stream (std::shared_ptr<State> s) : state (std::move (s)) {}
    ~Stream() override { (void) state->flush(); }

    bool write (const void* data, size_t numBytes) override { return state->write (data, numBytes); }
    void flush() override { (void) state->flush(); }
    bool setPosition (juce::int64 p) override { return state->setPosition (p); }
    juce::int64 getPosition() override { return state->position; }

private:
    std::shared_ptr<State> state;
};

AtomicFileWriter::Pending::~Pending()
{
    abandon();
}

juce::Result AtomicFileWriter::Pending::open (const juce::File& requested, int newFileMode)
{
    abandon();
    const auto resolved = resolveTarget (requested);
    if (const auto usable = checkReplaceable (resolved); usable.failed())
        return usable;

    // An existing file keeps its permissions; a new one gets the mode as the umask allows.
    auto mode = (mode_t) newFileMode;
    bool setMode = false;
    struct stat existing {};
    if (::stat (resolved.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
    {
        mode = existing.st_mode & 07777;
        setMode = true;
    }

    const auto temp = makeTemporarySibling (resolved);
    const int fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return juce::Result::fail ("cannot create " + temp.getFullPathName() + ": " + errorText (errno));
    if (setMode && ::fchmod (fd, mode) != 0)
    {
        const auto reason = "cannot set the permissions of " + temp.getFullPathName() + ": " + errorText (errno);
        ::close (fd);
        ::unlink (temp.getFullPathName().toRawUTF8());
        return juce::Result::fail (reason);
    }

    state = std::make_shared<State> (fd);
    target = resolved;
    temporary = temp;
    synced = false;
    return juce::Result::ok();
}

std::unique_ptr<juce::OutputStream> AtomicFileWriter::Pending::createStream()
{
    if (state == nullptr || synced)
        return nullptr;
    auto stream = std::make_unique<Stream> (state);
    return stream;
}

bool AtomicFileWriter::Pending::hasFailed() const noexcept
{
    return state != nullptr && state->error != 0;
}

juce::Result AtomicFileWriter::Pending::sync()
{
    if (synced)
        return juce::Result::ok();
    if (state == nullptr)
        return juce::Result::fail ("nothing is being written");

    juce::String reason;
    const auto tempPath = temporary.getFullPathName();
    if (! state->flush())
        reason = "writing " + tempPath + " failed: " + errorText (state->error);
    else if (::fsync (state->fd) != 0)
        reason = "cannot sync " + tempPath + " to disk: " + errorText (errno);
    if (state->closeFile() != 0 && reason.isEmpty())
        reason = "closing " + tempPath + " failed: " + errorText (errno);
    if (reason.isNotEmpty())
    {
        abandon();
        return juce::Result::fail (reason);
    }
    synced = true;
    return juce::Result::ok();
}

juce::Result AtomicFileWriter::Pending::commit()
{
    if (const auto result = sync(); result.failed())
        return result;

    // Something other than a file that took the target's name meanwhile is left alone.
    if (const auto usable = checkTarget (target); usable.failed())
    {
        abandon();
        return usable;
    }
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const auto reason = "cannot replace " + target.getFullPathName() + ": " + errorText (errno);
        abandon();
        return juce::Result::fail (reason);
    }
    temporary = juce::File();
    state.reset();
    synced = false;
    return juce::Result::ok();
}

void AtomicFileWriter::Pending::abandon()
{
    if (state != nullptr)
        (void) state->closeFile();
    state.reset();
    if (temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
    temporary = juce::File();
    synced = false;
}

juce::Result AtomicFileWriter::checkTarget (const juce::File& target)
{
    const auto resolved = resolveTarget (target);
    struct stat info {};
    if (::lstat (resolved.getFullPathName().toRawUTF8(), &info) != 0 || S_ISREG (info.st_mode))
        return juce::Result::ok();
    if (S_ISDIR (info.st_mode))
        return juce::Result::fail (resolved.getFullPathName() + " is a folder, not a file");
    return juce::Result::fail (resolved.getFullPathName() + " is not a regular file");
}

void AtomicFileWriter::setByteLimitForTesting (juce::int64 limit)
{
    byteLimitForTesting.store (limit);
}

juce::File AtomicFileWriter::resolveTarget (const juce::File& target)
{
    auto current = target;
    for (int hop = 0; hop < maxLinkHops; ++hop)
    {
        struct stat info {};
        if (::lstat (current.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
            return current;

        char buffer[PATH_MAX];
        const auto n = ::readlink (current.getFullPathName().toRawUTF8(), buffer, sizeof (buffer) - 1);
        if (n <= 0)
            return current;
        buffer[n] = 0;

        const auto linked = juce::String::fromUTF8 (buffer, (int) n);
        current = juce::File::isAbsolutePath (linked) ? juce::File (linked) : current.getParentDirectory().getChildFile (linked);
    }
    return current;
}

juce::Result AtomicFileWriter::writeText (const juce::File& target, const juce::String& text)
{
    return writeText (target, text, Options {});
}

juce::Result AtomicFileWriter::writeText (const juce::File& target, const juce::String& text, Options options)
{
    return write (target, [&text] (juce::OutputStream& stream)
    {
        const auto* utf8 = text.toRawUTF8();
        return stream.write (utf8, std::strlen (utf8));
    }, options);
}

juce::Result AtomicFileWriter::write (const juce::File& target, const ContentWriter& writeContent)
{
    return write (target, writeContent, Options {});
}

juce::Result AtomicFileWriter::write (const juce::File& requested, const ContentWriter& writeContent, Options options)
{
    if (options.privateFile)
        return writePrivate (requested, writeContent, options);

    const auto target = resolveTarget (requested);
    if (const auto usable = checkReplaceable (target); usable.failed())
        return usable;

    // An existing file keeps its permissions unless the caller fixes them; a
    // new one gets the caller's mode as the umask allows.
    auto mode = (mode_t) options.newFileMode;
    bool setMode = options.forceMode;
    struct stat existing {};
    if (! options.forceMode && ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
    {
        mode = existing.st_mode & 07777;
        setMode = true;
    }

    return replaceWith (target, writeContent, (unsigned int) mode, setMode);
}

juce::Result AtomicFileWriter::writePrivate (const juce::File& target, const ContentWriter& writeContent, Options options)
{
    // The folder is looked at itself (lstat): a link in its place, a folder of someone
    // else or one others may write into could swap names under the rename.
    const auto folder = target.getParentDirectory();
    struct stat dir {};
    if (::lstat (folder.getFullPathName().toRawUTF8(), &dir) != 0 || ! S_ISDIR (dir.st_mode))
        return juce::Result::fail ("not a folder: " + folder.getFullPathName());
    if (dir.st_uid != ::getuid() || (dir.st_mode & 077) != 0)
        return juce::Result::fail ("not a private folder of this user: " + folder.getFullPathName());

    // Whatever else holds the name is replaced by the rename, which never opens it.
    struct stat current {};
    if (::lstat (target.getFullPathName().toRawUTF8(), &current) == 0 && S_ISDIR (current.st_mode))
        return juce::Result::fail ("a folder has that name: " + target.getFullPathName());

    return replaceWith (target, writeContent, (unsigned int) options.newFileMode, true);
}

juce::Result AtomicFileWriter::replaceWith (const juce::File& target, const ContentWriter& writeContent, unsigned int mode, bool setMode)
{
    const auto temp = makeTemporarySibling (target);
    const auto tempPath = temp.getFullPathName();
    const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return juce::Result::fail ("cannot create " + tempPath + ": " + errorText (errno));

    juce::String reason;
    {
        CheckedFdStream stream (fd);
        const bool contentOk = writeContent (stream);
        const bool flushed = stream.flushBuffer();

        if (stream.failed())
            reason = "writing " + tempPath + " failed: " + errorText (stream.getError());
        else if (! contentOk || ! flushed)
            reason = "writing " + tempPath + " failed";
        else if (setMode && ::fchmod (fd, mode) != 0)
            reason = "cannot set the permissions of " + tempPath + ": " + errorText (errno);
        else if (::fsync (fd) != 0)
            reason = "cannot sync " + tempPath + " to disk: " + errorText (errno);
    }

    if (::close (fd) != 0 && reason.isEmpty())
        reason = "closing " + tempPath + " failed: " + errorText (errno);

    if (reason.isEmpty()
        && std::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        reason = "cannot replace " + target.getFullPathName() + ": " + errorText (errno);

    if (reason.isNotEmpty())
    {
        ::unlink (tempPath.toRawUTF8());
        return juce::Result::fail (reason);
    }

    return juce::Result::ok();
}

juce::File AtomicFileWriter::keepAside (const juce::File& damaged, const juce::String& reason)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto base = damaged.getFileNameWithoutExtension() + ".corrupt-" + stamp;
    auto aside = damaged.getSiblingFile (base + damaged.getFileExtension());
    for (int n = 2; aside.exists() || aside.isSymbolicLink(); ++n)
        aside = damaged.getSiblingFile (base + "-" + juce::String (n) + damaged.getFileExtension());

    // rename() moves whatever the name is (a link, a FIFO) without opening it.
    if (std::rename (damaged.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
    {
        Logger::warning (reason + "; kept as " + aside.getFileName());
        return aside;
    }

    Logger::warning (reason + "; could not be kept aside: " + errorText (errno));
    return {};
}
} // namespace kavrodaw
