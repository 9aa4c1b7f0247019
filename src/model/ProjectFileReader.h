#pragma once

#include "model/ValueTreeXmlReader.h"

namespace kavrodaw::model
{
/** Turns the bytes of a project file into its tree, whatever the bytes are:
    the tree, or a clear error, never a crash, a hang or a tree that the file
    does not hold as its last document.

    Several documents in one file (saves appended to each other) give the last
    one. Documents start at a "Project" element at the top level, or right
    after an XML declaration; a "<Project" inside a comment, a processing
    instruction, a CDATA section or an attribute value is text, not a start.

    The text is read by the streamed ValueTreeXmlReader; text in a form it does
    not read, up to maxFallbackBytes, goes through OutsideText::parseXml: it is
    checked first (nesting, processing instructions, document types, entity
    references, UTF-8) and juce::XmlDocument sees only the checked root element.
*/
class ProjectFileReader final
{
public:
    struct Result
    {
        /** Invalid when nothing was read; the reason is in error then. */
        juce::ValueTree tree;
        juce::String error;
        /** True when the input held several documents and the last was read. */
        bool concatenated = false;
        /** True when the streamed reader made the tree (and so the handler saw its elements). */
        bool streamed = false;
    };

    static constexpr juce::int64 maxFallbackBytes = 512 * 1024 * 1024;

    /** Reads from the stream, which must be able to go back to its start. */
    [[nodiscard]] static Result read (juce::InputStream& input, const ValueTreeXmlReader::ElementHandler& handler = {});

    /** Where the last document starts (0 when there is only one); concatenated
        tells whether there were several. The stream is read to its end.
    */
    static juce::int64 findNewestDocument (juce::InputStream& input, bool& concatenated);

private:
    ProjectFileReader() = delete;
};
} // namespace kavrodaw::model
