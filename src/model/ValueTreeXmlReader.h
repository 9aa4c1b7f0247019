#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace kavrodaw::model
{
/** Reads XML text from a stream straight into a juce::ValueTree.

    The tree is what juce::ValueTree::fromXml() makes of juce::XmlDocument's
    parse of the same text, but it is built as the bytes arrive, without the
    whole text or an XmlElement copy in memory, and parents get their children
    before the children get theirs (so that no subtree is walked again on
    every level it is added to).

    It reads the plain form that ValueTreeXmlWriter writes: a header, comments
    and processing instructions before the root, elements with quoted
    attributes, the five named character entities and numeric ones, and
    whitespace between elements. Anything else (a DTD, CDATA, text, an
    unknown entity, a mismatched or unterminated tag, text that is not valid
    UTF-8, a repeated attribute) gives an invalid tree, and the caller falls
    back on juce::XmlDocument, which reads every form and words the errors.
    What follows the root element is not read, as XmlDocument ignores it.
    Elements nested deeper than any project would be are an error of their
    own: neither parser should recurse into them.
*/
class ValueTreeXmlReader final
{
public:
    struct Result
    {
        /** Invalid when the text was not read. */
        juce::ValueTree tree;
        /** Failed only when the text must not be read any other way either. */
        juce::Result status = juce::Result::ok();
    };

    /** Called with each element once it has been read whole, and its parent;
        returning true takes the element, which is then not kept in the tree
        (so that a large document can be turned into objects part by part). */
    using ElementHandler = std::function<bool (const juce::ValueTree& parent, const juce::ValueTree& element)>;

    [[nodiscard]] static Result read (juce::InputStream& input, const ElementHandler& handler = {});

private:
    ValueTreeXmlReader() = delete;
};
} // namespace kavrodaw::model
