#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

namespace kavrodaw::model
{
/** Writes ValueTrees to a stream as XML text.

    The text is exactly what juce::ValueTree::createXml() followed by
    juce::XmlElement::writeTo() gives for the same format (header, indents,
    attribute wrapping, escapes and number forms, except that a double is
    written as the shortest text that reads back exactly and a character no
    XML text can hold is written as U+FFFD), but no XmlElement copy and no
    whole-document string is built: bytes go out through a small buffer as they
    are made. An element can be written whole, or opened, given its children one
    at a time, and closed, so that a caller can drop each child after writing it.
*/
class ValueTreeXmlWriter final
{
public:
    ValueTreeXmlWriter (juce::OutputStream& output, const juce::XmlElement::TextFormat& format);

    /** Writes the document header; call once, before the root element. */
    void writeHeader();

    /** Writes the tree, its properties and all its children. */
    void writeElement (const juce::ValueTree& tree);

    /** Writes the tree's type and properties but not its children; what is
        written until the matching closeElement() goes inside it. */
    void openElement (const juce::ValueTree& tree);
    void closeElement();

    /** Ends the document and hands every buffered byte to the stream; false
        when the stream refused any of them, or when a tag or attribute name
        could not be written as XML (see getProblem). */
    [[nodiscard]] bool finish();

    /** Why the text cannot be read back, when it cannot; empty otherwise. */
    [[nodiscard]] const juce::String& getProblem() const noexcept { return problem; }

    /** How many characters in values were written as U+FFFD because no XML
        text can hold them (control characters, surrogate halves). */
    [[nodiscard]] int getNumReplacedCharacters() const noexcept { return numReplaced; }

private:
    struct OpenElement
    {
        juce::String tagName;
        int indent = 0;
        bool hasChildren = false;
    };

    void beginChild();
    void writeAttribute (const juce::String& name, const juce::var& value);
    void appendValueText (const juce::var& value);
    void appendEscaped (const juce::String& text);
    void appendCharacterReference (juce::uint32 character);
    void checkName (const juce::String& name, const char* what);
    void appendNewLine();
    void appendSpaces (int count);
    void flushIfFull();

    juce::OutputStream& output;
    juce::XmlElement::TextFormat format;
    std::vector<OpenElement> openElements;
    std::string buffer;
    bool streamOk = true;
    juce::String problem;
    int numReplaced = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeXmlWriter)
};
} // namespace kavrodaw::model
