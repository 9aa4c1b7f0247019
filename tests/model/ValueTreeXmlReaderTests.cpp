#include "model/ValueTreeXmlReader.h"
#include "model/ValueTreeXmlWriter.h"

#include <gtest/gtest.h>

using namespace kavrodaw::model;

namespace
{
ValueTreeXmlReader::Result readText (const juce::String& text, const ValueTreeXmlReader::ElementHandler& handler = {})
{
    juce::MemoryInputStream input (text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
    return ValueTreeXmlReader::read (input, handler);
}

/** What loading the text's bytes from a file and parsing them with juce gives. */
juce::ValueTree readWithJuce (const juce::String& text)
{
    juce::XmlDocument document (juce::String::createStringFromData (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
    auto xml = document.getDocumentElement();
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

juce::ValueTree makeTree()
{
    juce::ValueTree root ("Project");
    root.setProperty ("text", "a&b<c>d\"e'f\\g\th\ri\nj", nullptr);
    root.setProperty ("unicode", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xf0\x9f\x8e\xb9")), nullptr);
    root.setProperty ("number", 0.5634312033653259, nullptr);
    root.setProperty ("blob", juce::var (juce::MemoryBlock ("\x01\x02\xff", 3)), nullptr);

    juce::ValueTree list ("Notes");
    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree note ("MidiNote");
        note.setProperty ("noteNumber", 60 + i, nullptr);
        note.setProperty ("startBeat", i * 0.25, nullptr);
        list.appendChild (note, nullptr);
    }
    root.appendChild (list, nullptr);
    root.appendChild (juce::ValueTree ("Empty"), nullptr);
    return root;
}
} // namespace

TEST (ValueTreeXmlReader, ReadsWhatJuceReadsFromThePlainForm)
{
    const auto tree = makeTree();
    const juce::String written[] = {
        tree.toXmlString(),
        tree.toXmlString (juce::XmlElement::TextFormat().singleLine()),
        tree.toXmlString (juce::XmlElement::TextFormat().withoutHeader()),
    };

    const juce::String blob = juce::MemoryBlock ("\x01\x02\xff", 3).toBase64Encoding();
    const juce::String handWritten[] = {
        juce::String::fromUTF8 ("\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- saved --->\n<?app x?><Project a='single &apos;quoted&apos;' "
        "b = \"&#65;&#x42;&#233;&#x1F3B9;\">\n  <!-- a - comment -->\n  <Child/>\n  <?pi?>\n</Project >"),
        "<Project base64:data=\"" + blob + "\" base64:notBase64=\"AQ==\"/> trailing text that XmlDocument ignores <",
        "<Project\n  name=\"wrapped\"\n  other=\"line\r\nbreaks\"><A><B><C x=\"1\"/></B></A></Project>",
    };

    for (const auto& text : written)
    {
        SCOPED_TRACE (text);
        const auto result = readText (text);
        ASSERT_TRUE (result.status.wasOk());
        EXPECT_TRUE (result.tree.isEquivalentTo (tree)) << result.tree.toXmlString();
    }

    for (const auto& text : handWritten)
    {
        SCOPED_TRACE (text);
        const auto expected = readWithJuce (text);
        ASSERT_TRUE (expected.isValid());
        const auto result = readText (text);
        ASSERT_TRUE (result.status.wasOk());
        EXPECT_TRUE (result.tree.isEquivalentTo (expected)) << result.tree.toXmlString() << "\n" << expected.toXmlString();
    }
}

TEST (ValueTreeXmlReader, LeavesOtherFormsAndBrokenTextToXmlDocument)
{
    const juce::String blob = juce::MemoryBlock ("\x01\x02\xff", 3).toBase64Encoding();
    const juce::String cases[] = {
        "",
        "   ",
        "{\"project\": true}",
        "<!DOCTYPE Project><Project/>",
        "<Project><![CDATA[text]]></Project>",
        "<Project>text</Project>",
        "<Project a=\"&nbsp;\"/>",
        "<Project a=\"&#0;\"/>",
        "<Project a=\"&AMP;\"/>",
        "<Project a=\"1\" a=\"2\"/>",
        "<Project base64:a=\"" + blob + "\" a=\"2\"/>",
        "<Project a=\"1\"b=\"2\"/>",
        "<Project><Child></Other></Project>",
        "<Project><Child>",
        "<Project a=\"unterminated/>",
        "<Project a=1/>",
        "< Project/>",
        juce::String (juce::CharPointer_UTF8 ("<Pr\xc3\xa9ject/>")),
        "<!-- never closed <Project/>",
    };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text);
        const auto result = readText (text);
        EXPECT_TRUE (result.status.wasOk());
        EXPECT_FALSE (result.tree.isValid());
    }

    // Bytes that are not UTF-8.
    const char invalidUtf8[] = "<Project a=\"\xff\xfe\"/>";
    juce::MemoryInputStream input (invalidUtf8, sizeof (invalidUtf8) - 1, false);
    EXPECT_FALSE (ValueTreeXmlReader::read (input).tree.isValid());
}

TEST (ValueTreeXmlReader, RefusesNestingDeeperThanAnyProject)
{
    const auto result = readText (juce::String::repeatedString ("<A>", 100000));
    EXPECT_TRUE (result.status.failed());
    EXPECT_FALSE (result.tree.isValid());
}

TEST (ValueTreeXmlReader, AHandlerTakesWholeElementsOutOfTheTree)
{
    const auto tree = makeTree();
    std::vector<juce::ValueTree> taken;
    const auto result = readText (tree.toXmlString(), [&taken] (const juce::ValueTree& parent, const juce::ValueTree& element)
    {
        if (! parent.hasType ("Notes") || element.getProperty ("noteNumber").toString() == "61")
            return false;

        taken.push_back (element.createCopy());
        return true;
    });

    ASSERT_TRUE (result.status.wasOk());
    ASSERT_EQ (taken.size(), 2u);
    EXPECT_TRUE (taken[0].isEquivalentTo (readWithJuce (tree.toXmlString()).getChild (0).getChild (0)));
    EXPECT_EQ (taken[1].getProperty ("noteNumber").toString(), "62");

    const auto notes = result.tree.getChildWithName ("Notes");
    ASSERT_EQ (notes.getNumChildren(), 1);
    EXPECT_EQ (notes.getChild (0).getProperty ("noteNumber").toString(), "61");
    EXPECT_TRUE (result.tree.getChildWithName ("Empty").isValid());
}

TEST (ValueTreeXmlReader, SurrogateHalvesWrittenAsTwoReferencesAreJoinedAndALoneOneReplaced)
{
    const auto emoji = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9");
    const auto fffd = juce::String::fromUTF8 ("\xef\xbf\xbd");
    const auto result = readText ("<Project pair=\"Keys &#55356;&#57273;\" hex=\"&#xD83C;&#xDFB9;\" high=\"&#55356;x\" "
                                  "low=\"&#57273;\" reversed=\"&#57273;&#55356;\" apart=\"&#55356;&amp;&#57273;\" "
                                  "highs=\"&#55356;&#55356;&#57273;\" end=\"&#55356;\" next=\"&#57273;\"/>");
    ASSERT_TRUE (result.tree.isValid());
    EXPECT_EQ (result.tree["pair"].toString(), "Keys " + emoji);
    EXPECT_EQ (result.tree["hex"].toString(), emoji);
    EXPECT_EQ (result.tree["high"].toString(), fffd + "x");
    EXPECT_EQ (result.tree["low"].toString(), fffd);
    EXPECT_EQ (result.tree["reversed"].toString(), fffd + fffd);
    EXPECT_EQ (result.tree["apart"].toString(), fffd + "&" + fffd);
    EXPECT_EQ (result.tree["highs"].toString(), fffd + emoji);
    // A half ending one value is never joined with one starting the next.
    EXPECT_EQ (result.tree["end"].toString(), fffd);
    EXPECT_EQ (result.tree["next"].toString(), fffd);
}
