#pragma once

#include "app/AtomicFileWriter.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kavrodaw
{
/** The one way Kavro writes a file that the user chose or owns: a project, an export, a
    stem, a remix or generation output, a debug export, whatever an agent's tool writes.

    A write starts from the final path, the name as typed with the extension its kind of
    file needs (finalPath). open() then looks at the files a request would write as they
    are on the disk: a symbolic link is followed to the file it names, which is the file
    replaced and the one every question and answer names; something other than a file by
    one of the names, two names that reach one file, or a disk without room for everything
    the write will hold at its fullest refuse the whole write before its first byte. Files
    that are there are asked about together, once (the window asks the user; an agent's
    tool answers its "overwrite" argument); without a yes nothing is replaced. The grant it
    gives writes each file whole or not at all through AtomicFileWriter and keeps the names
    written, which the answer shows (writtenText).

    A road that must never replace anything (stems written beside a user's song) claims
    names of their own with claimNew instead.

    Any thread; one grant is used by one thread at a time.
*/
class UserFileWriter final
{
public:
    /** The extension a kind of file is written with, and its other spellings, which give
        way to it ("Take.aif" is written as "Take.aiff"). Any other text after the last dot
        belongs to the name as typed ("Mix 1.5" is written as "Mix 1.5.kdaw", "Song.txt"
        as "Song.txt.kdaw"). */
    struct FileKind
    {
        juce::String extension;    // with its dot; empty: the name is written as typed
        juce::StringArray replaced; // with their dots, compared without regard to case
    };

    static FileKind projectFile();
    static FileKind midiFile();
    /** A kind of file written whole as typed (a text export). */
    static FileKind asTyped();
    /** "WAV", "AIFF" or "FLAC" (any case); ".wave" gives way to ".wav", ".aif" to ".aiff". */
    static FileKind audioFile (const juce::String& format);

    /** The file written for a name as typed: the name kept when it ends in the kind's
        extension (in any case), that extension put in place of one of its kind's, and
        added to the name as typed otherwise. An empty file for an empty name. */
    static juce::File finalPath (const juce::File& typed, const FileKind& kind);

    /** The file a write to path replaces: path itself, or the file its links end at. */
    static juce::File replacedFile (const juce::File& path);

    //==============================================================================
    /** The question about files a write would replace. */
    struct Question
    {
        /** The files that are there, each named as the file replaced (a link's target). */
        juce::Array<juce::File> files;
        /** Names them and asks whether to replace them. */
        juce::String text;
    };

    /** Decides about files that are there: true lets the write replace every one of them. */
    using Consent = std::function<bool (const Question&)>;

    /** An agent's answer: yes only when its call said "overwrite". */
    static Consent overwriteOnlyIf (bool overwrite);

    /** The answer to an agent whose call would replace the question's files without "overwrite". */
    static juce::String overwriteRefusal (const Question& question);

    /** For the document's own file (a plain Save, the project's next save after Save As
        asked), which the user has already let Kavro write. */
    static Consent documentsOwnFile();

    /** One write's files as it names them (final paths), in order, and the bytes it holds
        on the disk at its fullest (its files and any copies beside them); 0 leaves the
        room unchecked. */
    struct Request
    {
        juce::Array<juce::File> files;
        juce::int64 peakBytes = 0;
    };

    enum class Outcome
    {
        granted,
        declined, // files were there and the consent kept them
        refused   // nothing may be written: see getReason
    };

    /** What open() decided, and what has been written under it. Move only. */
    class Grant final
    {
    public:
        Grant() = default;
        ~Grant();
        Grant (Grant&&) noexcept;
        Grant& operator= (Grant&&) noexcept;

        Outcome getOutcome() const noexcept { return outcome; }
        bool isGranted() const noexcept { return outcome == Outcome::granted; }
        bool wasDeclined() const noexcept { return outcome == Outcome::declined; }

        /** Refused: why, naming the file; declined: the question's text. */
        const juce::String& getReason() const noexcept { return reason; }
        /** What was asked (no files when nothing was there). */
        const Question& getQuestion() const noexcept { return question; }

        /** The files as the request named them (final paths, before links were followed). */
        const juce::Array<juce::File>& getNamed() const noexcept { return requested; }
        /** The files this grant writes, in the request's order, links resolved. */
        const juce::Array<juce::File>& getFiles() const noexcept { return files; }
        /** The file written for one of the request's names (or one of getFiles); none otherwise. */
        juce::File fileFor (const juce::File& named) const;

        /** Writes one of the grant's files whole (see AtomicFileWriter::write); the failure names it. */
        [[nodiscard]] juce::Result write (const juce::File& named, const AtomicFileWriter::ContentWriter& content);
        [[nodiscard]] juce::Result writeText (const juce::File& named, const juce::String& text);

        /** Starts a piece-by-piece write of one of the grant's files into pending. */
        [[nodiscard]] juce::Result begin (const juce::File& named, AtomicFileWriter::Pending& pending);
        /** Commits a write begun here, and counts the file as written. */
        [[nodiscard]] juce::Result finish (AtomicFileWriter::Pending& pending);

        /** Counts one of the grant's files as written by a writer that streamed it itself
            (the engine's audio writer, which writes through AtomicFileWriter::Pending). */
        void noteWritten (const juce::File& named);

        /** The files written so far, in the order they were. */
        const juce::Array<juce::File>& getWritten() const noexcept { return written; }
        /** The granted files not written (yet), in order. */
        juce::Array<juce::File> getUnwritten() const;

    private:
        friend class UserFileWriter;

        Outcome outcome = Outcome::refused;
        juce::String reason = "nothing was asked for";
        Question question;
        juce::Array<juce::File> requested, files, written;
        /** Names claimNew made for this grant: those not written are removed with it. */
        juce::Array<juce::File> claimed;

        void releaseClaims();

        JUCE_DECLARE_NON_COPYABLE (Grant)
    };

    /** Decides a write: see the class comment. Nothing is written here. */
    [[nodiscard]] static Grant open (const Request& request, const Consent& consent);

    /** One file through open() and Grant::write. */
    [[nodiscard]] static Grant write (const juce::File& path, const Consent& consent, const AtomicFileWriter::ContentWriter& content);

    /** Names of their own for a set of new files: each name as wanted when none of the set
        is taken, otherwise all with the first number from 2 that frees every one of them
        ("Song_vocals (2).wav"). The names are claimed (an empty file made, never opening
        anything there); the grant writes them, and removes those it did not write when it
        goes. Refused, naming the folder, when a name cannot be made there. Nothing is ever
        replaced. */
    [[nodiscard]] static Grant claimNew (const juce::Array<juce::File>& wanted);

    /** One new file claimed for a writer that keeps it itself (generated audio): wanted,
        or numbered (n) for n = 2, 3 and on when it is taken, made empty and exclusively,
        never through a link. Empty when no name could be made (the folder is not there
        or cannot be written). */
    static juce::File claimNewFile (const juce::File& wanted, const std::function<juce::File (int n)>& numbered);

    /** Writes the whole content of a file claimNewFile made (still empty); anything else
        there is refused and stays as it is. */
    [[nodiscard]] static juce::Result writeClaimed (const juce::File& claimed, const AtomicFileWriter::ContentWriter& content);

    /** Gives a file this program wrote a name claimNewFile made for it (still empty): the
        rename replaces only that claim. False, both left, otherwise. */
    [[nodiscard]] static bool moveToClaimed (const juce::File& written, const juce::File& claimed);

    //==============================================================================
    /** Names files for an answer: one by its whole path; several by name in their folder. */
    static juce::String describe (const juce::Array<juce::File>& files);

    /** The bytes free for a new file at target (on the volume of its folder), or -1 when
        that cannot be told. */
    static juce::int64 bytesFreeFor (const juce::File& target);

    /** Where bytesFreeFor asks: the volume itself unless replaced (tests fake a small or
        filling disk this way); null restores the volume. */
    using FreeSpaceQuery = juce::int64 (*) (const juce::File& target);
    static void setFreeSpaceQuery (FreeSpaceQuery query) noexcept;

    /** Megabytes with one decimal, as the room refusals give them. */
    static juce::String megabytes (juce::int64 bytes);

private:
    UserFileWriter() = delete;
};
} // namespace kavrodaw
