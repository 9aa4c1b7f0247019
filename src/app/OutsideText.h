#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace kavrodaw
{
/** The one way in for text that Kavro did not just write itself: settings and
    secrets files, plug-in lists, project files, replies from servers.

    Files are read only when they are regular files (a FIFO, a device or a
    folder is refused without being opened for blocking reads) and no larger
    than a limit. JSON is read by a strict reader of its own (parseJson), never
    by juce's lenient one. XML is checked before juce's recursive parser sees
    it: nesting deeper than maxNesting is refused, and XML that juce's parser
    would loop on or expand (processing instructions inside elements, document
    type declarations) is refused too. Each refusal carries a reason fit for
    the log.

    Uses nothing but juce_core, so that any layer and the fuzz targets can use it.
*/
class OutsideText final
{
public:
    /** Deeper than any file or reply of ours ever nests. */
    static constexpr int maxNesting = 256;

    /** The default size limit for settings-sized files and replies. */
    static constexpr juce::int64 defaultMaxBytes = 16 * 1024 * 1024;

    enum class JsonType
    {
        object,
        array,
        any
    };

    /** Reads a regular file (symbolic links followed) of at most maxBytes as UTF-8 text. */
    [[nodiscard]] static juce::Result readFile (const juce::File& file, juce::String& text,
                                                juce::int64 maxBytes = defaultMaxBytes);

    /** Bytes as text, as juce::String::createStringFromData reads them (a byte-order
        mark chooses UTF-16 or is dropped; bytes that are not UTF-8 are read as
        Windows-1252). A zero byte is appended to the block first: juce's decoder
        reads one byte past data that holds only a UTF-8 byte-order mark.
    */
    static juce::String decodeText (juce::MemoryBlock& bytes);

    /** True when the bytes are well-formed UTF-8: no overlong forms, no surrogate
        halves, nothing past U+10FFFF, no sequence cut short. */
    static bool isUtf8 (const void* data, size_t numBytes);

    /** Bytes as text when they are well-formed UTF-8 without a NUL (a leading
        byte-order mark is dropped); anything else is refused, where decodeText
        would read it as another encoding. */
    [[nodiscard]] static juce::Result decodeUtf8 (const void* data, size_t numBytes, juce::String& text);

    /** The same, as raw bytes. */
    [[nodiscard]] static juce::Result readFileBytes (const juce::File& file, juce::MemoryBlock& bytes,
                                                     juce::int64 maxBytes = defaultMaxBytes);

    /** True when the path names a regular file (after links). */
    static bool isRegularFile (const juce::File& file);

    /** Refuses JSON text that nests deeper than maxNesting; linear, never recursive. A first
        look only: what is read still goes through parseJson. */
    [[nodiscard]] static juce::Result checkJson (const juce::String& text);

    /** Refuses what parseJson refuses, a lone value (a number, a string) taken too. */
    [[nodiscard]] static juce::Result checkStrictJson (const juce::String& text);

    /** The one reader of JSON that comes from outside (and of the JSON Kavro writes itself).

        Text of more than maxBytes UTF-8 bytes is refused before any of it is read. The rest
        is read as the standard writes JSON, and anything else is refused with a reason that
        names what was wrong and where (a character offset): a comma before a closing
        bracket, strings in single quotes, a control character inside a string, an escape
        JSON does not have ("\a" among them), a number with a leading zero,
        plus sign or bare point, a number past the range of a double, words other than true,
        false and null, anything after the value, nesting deeper than maxNesting, a member
        with an empty name, and a member named twice in one object, the names compared as
        their escapes read ("a" and "\u0061" are one name): readers differ on which of the
        two holds, so what one checked another would run. More than maxNames different
        member names are refused too, and so are objects whose building would take juce
        more than maxNames squared looks through their members: either would take minutes.

        Numbers are never wrapped: an integer that fits 64 bits is read exactly (an int when
        it fits 32), any other number as the nearest double, so that a field's bounds see the
        number that was sent (wholeNumber reads one); -0 is the double -0.0. A surrogate pair
        written as two escapes is its one character; a lone half, and U+0000, which no
        juce::String holds, are U+FFFD. The value is of the expected type (any: an object or
        an array; an array never passes for an object). Linear in the text, never recursive;
        any thread.
    */
    [[nodiscard]] static juce::Result parseJson (const juce::String& text, JsonType expected, juce::var& result,
                                                 juce::int64 maxBytes = defaultMaxBytes, int maxNames = defaultMaxJsonNames);

    /** decodeUtf8, then parseJson: for messages whose bytes must be UTF-8 (requests,
        replies), so that a bad byte is a parse error and not text in another encoding. */
    [[nodiscard]] static juce::Result parseJsonBytes (const void* data, size_t numBytes, JsonType expected,
                                                      juce::var& result, juce::int64 maxBytes = defaultMaxBytes,
                                                      int maxNames = defaultMaxJsonNames);

    /** The whole number a value read by parseJson holds, when it is one from min to max: an
        integer, or a number written with a point or an exponent whose value is whole. Text,
        a fraction, a truth value or a number past either bound (however far) gives nothing:
        a field reads only what it can hold. */
    [[nodiscard]] static std::optional<juce::int64> wholeNumber (const juce::var& value, juce::int64 min, juce::int64 max);

    /** Most different member names one JSON text holds unless its reader says otherwise:
        each name new to the process costs a place in a table juce shares across it, whose
        cost grows with its size. Far more than any message or settings file of ours holds. */
    static constexpr int defaultMaxJsonNames = 16384;

    /** readFile, then parseJson. */
    [[nodiscard]] static juce::Result readJsonFile (const juce::File& file, JsonType expected, juce::var& result,
                                                    juce::int64 maxBytes = defaultMaxBytes, int maxNames = defaultMaxJsonNames);

    /** Refuses XML that nests deeper than maxNesting, holds a processing
        instruction after the root element has begun or one without a target
        name, a document type declaration, an entity reference other than the
        five predefined ones and character references, bytes that are not
        UTF-8, or anything else juce's parser would read differently from a
        strict reading. Linear, never recursive. rootEnd receives the offset
        just past the root element.
    */
    [[nodiscard]] static juce::Result checkXml (const char* utf8, size_t numBytes);
    [[nodiscard]] static juce::Result checkXml (const char* utf8, size_t numBytes, size_t& rootEnd);
    [[nodiscard]] static juce::Result checkXml (const juce::String& text);

    /** Parses checked XML, handing juce's parser only the text up to the end of
        the root element; with an expected tag, a root of another name is refused. */
    [[nodiscard]] static juce::Result parseXml (const juce::String& text, std::unique_ptr<juce::XmlElement>& result,
                                                const juce::String& expectedRootTag = {});

    /** What parseXmlBytes does with a character reference that XML refuses. */
    enum class BadReferences
    {
        repaired, ///< a pair of surrogate halves joined, any other replaced, as parseXml does
        refused   ///< the text is refused, as checkXml refuses it
    };

    /** parseXml for UTF-8 bytes that are not in a String yet (NULs and bytes that are not
        UTF-8 are refused), checked once and copied once, for the part the parser reads. */
    [[nodiscard]] static juce::Result parseXmlBytes (const char* utf8, size_t numBytes, std::unique_ptr<juce::XmlElement>& result,
                                                     const juce::String& expectedRootTag = {},
                                                     BadReferences badReferences = BadReferences::repaired);

    /** readFile, then parseXml. */
    [[nodiscard]] static juce::Result readXmlFile (const juce::File& file, std::unique_ptr<juce::XmlElement>& result,
                                                   const juce::String& expectedRootTag = {},
                                                   juce::int64 maxBytes = defaultMaxBytes);

private:
    OutsideText() = delete;
};
} // namespace kavrodaw
