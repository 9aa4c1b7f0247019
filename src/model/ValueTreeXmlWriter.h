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
    written as the shortest text that reads back exactly), but no XmlElement copy and no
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
        when the stream refused any of them. */
    [[nodiscard]] bool finish();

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
    void appendNewLine();
    void appendSpaces (int count);
    void flushIfFull();

    juce::OutputStream& output;
    juce::XmlElement::TextFormat format;
    std::vector<OpenElement> openElements;
    std::string buffer;
    bool streamOk = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeXmlWriter)
};
} // namespace kavrodaw::model
