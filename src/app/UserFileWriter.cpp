#include "app/UserFileWriter.h"

#include "app/Logger.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw
{
namespace
{
    juce::int64 bytesFreeOnVolume (const juce::File& target)
    {
        // The folder the file goes into: the file itself may not exist yet.
        const auto folder = target.getParentDirectory();
        if (! folder.isDirectory())
            return -1;
        return folder.getBytesFreeOnVolume();
    }

    std::atomic<UserFileWriter::FreeSpaceQuery> freeSpaceQuery { &bytesFreeOnVolume };

    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    /** "A file named ... already exists ..." for the files that are there. */
    juce::String questionText (const juce::Array<juce::File>& named, const juce::Array<juce::File>& replaced)
    {
        jassert (named.size() == replaced.size());
        if (replaced.size() == 1)
        {
            juce::String text ("A file named " + quoted (replaced[0].getFileName()) + " already exists in "
                               + quoted (replaced[0].getParentDirectory().getFullPathName()) + ".");
            if (named[0] != replaced[0])
                text << " " << quoted (named[0].getFullPathName()) << " is a link to it: the file it points to is the one replaced.";
            return text + "\n\nDo you want to replace it?";
        }

        bool oneFolder = true;
        for (const auto& f : replaced)
            oneFolder = oneFolder && f.getParentDirectory() == replaced[0].getParentDirectory();

        constexpr int listed = 10;
        juce::String text (juce::String (replaced.size()) + " of the files already exist"
                           + (oneFolder ? " in " + quoted (replaced[0].getParentDirectory().getFullPathName()) : juce::String()) + ":\n");
        for (int i = 0; i < juce::jmin (listed, replaced.size()); ++i)
        {
            text << "\n" << (oneFolder ? replaced[i].getFileName() : replaced[i].getFullPathName());
            if (named[i] != replaced[i])
                text << " (through the link " << quoted (named[i].getFileName()) << ")";
        }
        if (replaced.size() > listed)
            text << "\n... and " << (replaced.size() - listed) << " more";
        return text + "\n\nDo you want to replace them?";
    }

    /** Makes an empty file at a name nobody has, never opening anything that is there. */
    bool claimName (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close (fd);
        return true;
    }

    juce::File numbered (const juce::File& file, int n)
    {
        return file.getSiblingFile (file.getFileNameWithoutExtension() + " (" + juce::String (n) + ")" + file.getFileExtension());
    }
} // namespace

//==============================================================================
UserFileWriter::FileKind UserFileWriter::projectFile()
{
    return { ".kdaw", {} };
}

UserFileWriter::FileKind UserFileWriter::midiFile()
{
    return { ".mid", { ".midi" } };
}

UserFileWriter::FileKind UserFileWriter::asTyped()
{
    return {};
}

UserFileWriter::FileKind UserFileWriter::audioFile (const juce::String& format)
{
    const auto f = format.trim().toUpperCase();
    if (f == "AIFF")
        return { ".aiff", { ".aif" } };
    if (f == "FLAC")
        return { ".flac", {} };
    return { ".wav", { ".wave" } };
}

juce::File UserFileWriter::finalPath (const juce::File& typed, const FileKind& kind)
{
    if (typed == juce::File() || typed.getFileName().isEmpty())
        return {};
    if (kind.extension.isEmpty())
        return typed;

    const auto extension = typed.getFileExtension();
    if (extension.equalsIgnoreCase (kind.extension))
        return typed;
    if (kind.replaced.contains (extension, true))
        return typed.withFileExtension (kind.extension);
    // A name ending in a dot gets the extension after that dot, not a second one.
    const auto name = typed.getFileName();
    return typed.getSiblingFile ((name.endsWithChar ('.') ? name.dropLastCharacters (1) : name) + kind.extension);
}

juce::File UserFileWriter::replacedFile (const juce::File& path)
{
    return AtomicFileWriter::resolveTarget (path);
}

//==============================================================================
UserFileWriter::Consent UserFileWriter::overwriteOnlyIf (bool overwrite)
{
    return [overwrite] (const Question&) { return overwrite; };
}

juce::String UserFileWriter::overwriteRefusal (const Question& question)
{
    juce::StringArray paths;
    for (const auto& f : question.files)
        paths.add (f.getFullPathName());
    return (paths.size() == 1 ? "A file already exists at " + paths[0] : "Files already exist at " + paths.joinIntoString (", "))
           + "; pass \"overwrite\": true to replace " + (paths.size() == 1 ? "it" : "them") + ". Nothing was written.";
}

UserFileWriter::Consent UserFileWriter::documentsOwnFile()
{
    return [] (const Question&) { return true; };
}

//==============================================================================
UserFileWriter::Grant::~Grant()
{
    releaseClaims();
}

UserFileWriter::Grant::Grant (Grant&& other) noexcept
{
    *this = std::move (other);
}

UserFileWriter::Grant& UserFileWriter::Grant::operator= (Grant&& other) noexcept
{
    if (this != &other)
    {
        releaseClaims();
        outcome = other.outcome;
        reason = std::move (other.reason);
        question = std::move (other.question);
        requested = std::move (other.requested);
        files = std::move (other.files);
        written = std::move (other.written);
        claimed = std::move (other.claimed);
        other.outcome = Outcome::refused;
        other.claimed.clear();
    }
    return *this;
}

void UserFileWriter::Grant::releaseClaims()
{
    // A claimed name still empty and unwritten is the claim alone: nothing of anyone's.
    for (const auto& f : claimed)
        if (! written.contains (f) && f.existsAsFile() && f.getSize() == 0)
            (void) f.deleteFile();
    claimed.clear();
}

juce::File UserFileWriter::Grant::fileFor (const juce::File& named) const
{
    if (! isGranted())
        return {};
    if (const auto index = requested.indexOf (named); index >= 0)
        return files[index];
    return files.contains (named) ? named : juce::File();
}

juce::Result UserFileWriter::Grant::write (const juce::File& named, const AtomicFileWriter::ContentWriter& content)
{
    const auto file = fileFor (named);
    if (file == juce::File())
        return juce::Result::fail ("Could not write " + quoted (named.getFullPathName()) + ": it was not let be written"
                                   + (isGranted() ? juce::String() : " (" + reason + ")") + ".");
    if (const auto result = AtomicFileWriter::write (file, content); result.failed())
    {
        Logger::warning ("Writing " + quoted (file.getFullPathName()) + " failed: " + result.getErrorMessage());
        return juce::Result::fail ("Could not write " + quoted (file.getFullPathName()) + ": " + result.getErrorMessage() + ".");
    }
    written.addIfNotAlreadyThere (file);
    return juce::Result::ok();
}

juce::Result UserFileWriter::Grant::writeText (const juce::File& named, const juce::String& text)
{
    return write (named, [&text] (juce::OutputStream& stream)
    {
        const auto* utf8 = text.toRawUTF8();
        return stream.write (utf8, std::strlen (utf8));
    });
}

juce::Result UserFileWriter::Grant::begin (const juce::File& named, AtomicFileWriter::Pending& pending)
{
    const auto file = fileFor (named);
    if (file == juce::File())
        return juce::Result::fail ("Could not write " + quoted (named.getFullPathName()) + ": it was not let be written.");
    if (const auto opened = pending.open (file); opened.failed())
        return juce::Result::fail ("Could not write " + quoted (file.getFullPathName()) + ": " + opened.getErrorMessage() + ".");
    return juce::Result::ok();
}

juce::Result UserFileWriter::Grant::finish (AtomicFileWriter::Pending& pending)
{
    const auto file = pending.getTarget();
    if (! pending.isOpen() || ! files.contains (file))
        return juce::Result::fail ("Could not write " + quoted (file.getFullPathName()) + ": it was not begun here.");
    if (const auto committed = pending.commit(); committed.failed())
        return juce::Result::fail ("Could not write " + quoted (file.getFullPathName()) + ": " + committed.getErrorMessage() + ".");
    written.addIfNotAlreadyThere (file);
    return juce::Result::ok();
}

void UserFileWriter::Grant::noteWritten (const juce::File& named)
{
    if (const auto file = fileFor (named); file != juce::File())
        written.addIfNotAlreadyThere (file);
}

juce::Array<juce::File> UserFileWriter::Grant::getUnwritten() const
{
    juce::Array<juce::File> left;
    for (const auto& f : files)
        if (! written.contains (f))
            left.add (f);
    return left;
}

//==============================================================================
UserFileWriter::Grant UserFileWriter::open (const Request& request, const Consent& consent)
{
    Grant grant;
    grant.requested = request.files;
    const auto refuse = [&grant] (const juce::String& why)
    {
        grant.outcome = Outcome::refused;
        grant.reason = why;
        grant.files.clear();
        Logger::warning ("Write refused: " + why);
        return std::move (grant);
    };

    if (request.files.isEmpty())
        return refuse ("No file was named. Nothing was written.");

    juce::Array<juce::File> named, there;
    for (const auto& file : request.files)
    {
        if (file == juce::File() || file.getFileName().isEmpty())
            return refuse ("A file to write has no name. Nothing was written.");
        const auto target = replacedFile (file);
        if (const auto usable = AtomicFileWriter::checkTarget (target); usable.failed())
            return refuse (usable.getErrorMessage() + ". Nothing was written.");
        if (const auto index = grant.files.indexOf (target); index >= 0)
            return refuse (quoted (request.files[index].getFullPathName()) + " and " + quoted (file.getFullPathName())
                           + " would both write " + quoted (target.getFullPathName()) + ". Nothing was written.");
        grant.files.add (target);
        if (target.existsAsFile())
        {
            named.add (file);
            there.add (target);
        }
    }

    // Room for everything the write holds at its fullest, on every folder's volume, before its first byte.
    if (request.peakBytes > 0)
    {
        juce::Array<juce::File> folders;
        for (const auto& f : grant.files)
            folders.addIfNotAlreadyThere (f.getParentDirectory());
        for (const auto& folder : folders)
        {
            const auto free = bytesFreeFor (folder.getChildFile ("x"));
            if (free >= 0 && free < request.peakBytes)
                return refuse ("Not enough free disk space to write " + describe (grant.files) + ": it needs about "
                               + megabytes (request.peakBytes) + " and the disk has " + megabytes (free) + " free. Nothing was written.");
        }
    }

    if (! there.isEmpty())
    {
        grant.question.files = there;
        grant.question.text = questionText (named, there);
        const bool one = there.size() == 1;
        Logger::info ("Write: " + describe (there) + (one ? " is there; asking before replacing it" : " are there; asking before replacing them"));
        const bool replace = consent != nullptr && consent (grant.question);
        Logger::info ("Write: " + describe (there) + (replace ? " to be replaced" : (one ? " kept as it is" : " kept as they are")));
        if (! replace)
        {
            grant.outcome = Outcome::declined;
            grant.reason = grant.question.text;
            grant.files.clear();
            return grant;
        }
    }

    grant.outcome = Outcome::granted;
    grant.reason.clear();
    return grant;
}

UserFileWriter::Grant UserFileWriter::write (const juce::File& path, const Consent& consent, const AtomicFileWriter::ContentWriter& content)
{
    auto grant = open ({ { path } }, consent);
    if (grant.isGranted())
        if (const auto result = grant.write (path, content); result.failed())
        {
            grant.outcome = Outcome::refused;
            grant.reason = result.getErrorMessage();
        }
    return grant;
}

UserFileWriter::Grant UserFileWriter::claimNew (const juce::Array<juce::File>& wanted)
{
    Grant grant;
    grant.requested = wanted;
    if (wanted.isEmpty())
    {
        grant.reason = "No file was named. Nothing was written.";
        return grant;
    }

    constexpr int maxNumber = 10000;
    for (int n = 1; n <= maxNumber; ++n)
    {
        juce::Array<juce::File> names;
        for (const auto& f : wanted)
            names.add (n == 1 ? f : numbered (f, n));

        bool taken = false;
        for (const auto& f : names)
            taken = taken || f.exists() || f.isSymbolicLink();
        if (taken)
            continue;

        juce::Array<juce::File> made;
        for (const auto& f : names)
        {
            if (! claimName (f))
            {
                const auto error = errno;
                for (const auto& m : made)
                    (void) m.deleteFile();
                if (error == EEXIST)
                {
                    made.clear();
                    break;
                }
                grant.reason = "Could not make a file in " + quoted (f.getParentDirectory().getFullPathName()) + ": "
                               + juce::String (std::strerror (error)) + ". Nothing was written.";
                Logger::warning ("Write refused: " + grant.reason);
                return grant;
            }
            made.add (f);
        }
        if (made.size() != names.size())
            continue; // another writer took one of them meanwhile: the next number

        grant.files = made;
        grant.requested = names;
        grant.claimed = made;
        grant.outcome = Outcome::granted;
        grant.reason.clear();
        return grant;
    }
    grant.reason = "No free name for " + describe (wanted) + ". Nothing was written.";
    return grant;
}

juce::File UserFileWriter::claimNewFile (const juce::File& wanted, const std::function<juce::File (int n)>& numbered)
{
    constexpr int maxNumber = 10000;
    for (int n = 1; n <= maxNumber; ++n)
    {
        const auto candidate = n == 1 || numbered == nullptr ? wanted : numbered (n);
        if (claimName (candidate))
            return candidate;
        if (errno != EEXIST || numbered == nullptr)
            return {};
    }
    return {};
}

namespace
{
    /** A claim still waiting for its content: a regular file of no bytes, not a link. */
    bool isEmptyClaim (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && info.st_size == 0;
    }
} // namespace

juce::Result UserFileWriter::writeClaimed (const juce::File& claimed, const AtomicFileWriter::ContentWriter& content)
{
    if (! isEmptyClaim (claimed))
        return juce::Result::fail ("Could not write " + quoted (claimed.getFullPathName()) + ": it is not a new file of this program's.");
    return AtomicFileWriter::write (claimed, content);
}

bool UserFileWriter::moveToClaimed (const juce::File& written, const juce::File& claimed)
{
    if (! isEmptyClaim (claimed) || ! written.existsAsFile())
        return false;
    return std::rename (written.getFullPathName().toRawUTF8(), claimed.getFullPathName().toRawUTF8()) == 0;
}

//==============================================================================
juce::String UserFileWriter::describe (const juce::Array<juce::File>& files)
{
    if (files.isEmpty())
        return "no file";
    if (files.size() == 1)
        return quoted (files[0].getFullPathName());

    bool oneFolder = true;
    for (const auto& f : files)
        oneFolder = oneFolder && f.getParentDirectory() == files[0].getParentDirectory();
    juce::StringArray names;
    for (const auto& f : files)
        names.add (oneFolder ? f.getFileName() : quoted (f.getFullPathName()));
    return names.joinIntoString (", ") + (oneFolder ? " in " + quoted (files[0].getParentDirectory().getFullPathName()) : juce::String());
}

juce::int64 UserFileWriter::bytesFreeFor (const juce::File& target)
{
    return freeSpaceQuery.load() (target);
}

void UserFileWriter::setFreeSpaceQuery (FreeSpaceQuery query) noexcept
{
    freeSpaceQuery.store (query != nullptr ? query : &bytesFreeOnVolume);
}

juce::String UserFileWriter::megabytes (juce::int64 bytes)
{
    return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB";
}
} // namespace kavrodaw
