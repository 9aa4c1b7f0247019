#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kavrodaw
{
/** The one way in for text that Kavro did not just write itself: settings and
    secrets files, plug-in lists, project files, replies from servers.

    Files are read only when they are regular files (a FIFO, a device or a
    folder is refused without being opened for blocking reads) and no larger
    than a limit. JSON and XML are checked before any recursive parser sees
    them: nesting deeper than maxNesting is refused, and XML that juce's
    parser would loop on or expand (processing instructions inside elements,
    document type declarations) is refused too. Each refusal carries a reason
    fit for the log.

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

    /** Refuses JSON text that nests deeper than maxNesting; linear, never recursive. */
    [[nodiscard]] static juce::Result checkJson (const juce::String& text);

    /** Refuses text that is not JSON as the standard writes it, where juce's reader is
        lenient: a comma before a closing bracket, strings in single quotes, a control
        character inside a string, an unknown escape, a number with a leading zero,
        plus sign or bare point, words other than true, false and null, or anything
        after the value. Linear, never recursive; deeper than maxNesting is refused.
        The reason names what was wrong and where (a character offset). */
    [[nodiscard]] static juce::Result checkStrictJson (const juce::String& text);

    /** Parses JSON text of the expected type (an array never passes for an object).
        Text of more than maxBytes UTF-8 bytes is refused before it is read, and so
        is text with anything but white space after the JSON value (a second
        message, a stray word): nothing is half read. */
    [[nodiscard]] static juce::Result parseJson (const juce::String& text, JsonType expected, juce::var& result,
                                                 juce::int64 maxBytes = defaultMaxBytes);

    /** decodeUtf8, then parseJson: for messages whose bytes must be UTF-8 (requests,
        replies), so that a bad byte is a parse error and not text in another encoding. */
    [[nodiscard]] static juce::Result parseJsonBytes (const void* data, size_t numBytes, JsonType expected,
                                                      juce::var& result, juce::int64 maxBytes = defaultMaxBytes);

    /** readFile, then parseJson. */
    [[nodiscard]] static juce::Result readJsonFile (const juce::File& file, JsonType expected, juce::var& result,
                                                    juce::int64 maxBytes = defaultMaxBytes);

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

    /** readFile, then parseXml. */
    [[nodiscard]] static juce::Result readXmlFile (const juce::File& file, std::unique_ptr<juce::XmlElement>& result,
                                                   const juce::String& expectedRootTag = {},
                                                   juce::int64 maxBytes = defaultMaxBytes);

private:
    OutsideText() = delete;
};
} // namespace kavrodaw
