#include "model/ValueTreeXmlWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kavrodaw::model;

namespace
{
juce::String writeWithWriter (const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format)
{
    juce::MemoryOutputStream out;
    ValueTreeXmlWriter writer (out, format);
    writer.writeHeader();
    writer.writeElement (tree);
    EXPECT_TRUE (writer.finish());
    return out.toUTF8();
}

juce::String writeWithJuce (const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format)
{
    return tree.createXml()->toString (format);
}

/** A tree with what attribute text can hold: escapes, characters beyond
    ASCII, numbers of every kind, binary data, long attribute lists and
    empty and nested children. */
juce::ValueTree makeAwkwardTree()
{
    juce::ValueTree root ("Root");
    root.setProperty ("text", "a&b<c>d\"e'f\\g\th\ri\nj", nullptr);
    root.setProperty ("unicode", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb9")), nullptr);
    root.setProperty ("empty", juce::String(), nullptr);
    root.setProperty ("flag", true, nullptr);
    root.setProperty ("off", false, nullptr);
    root.setProperty ("int", -42, nullptr);
    root.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("blob", juce::var (juce::MemoryBlock ("\x01\x02\xff", 3)), nullptr);

    juce::ValueTree wide ("Wide");
    for (int i = 0; i < 12; ++i)
        wide.setProperty ("attribute" + juce::String (i), juce::String::repeatedString ("v", i * 3), nullptr);
    root.appendChild (wide, nullptr);

    juce::ValueTree nested ("Nested");
    nested.appendChild (juce::ValueTree ("Leaf"), nullptr);
    juce::ValueTree deeper ("Deeper");
    deeper.setProperty ("beat", 3.03125, nullptr);
    deeper.appendChild (juce::ValueTree ("Leaf"), nullptr);
    nested.appendChild (deeper, nullptr);
    root.appendChild (nested, nullptr);
    root.appendChild (juce::ValueTree ("EmptyList"), nullptr);
    return root;
}
} // namespace

TEST (ValueTreeXmlWriter, WritesTheSameTextAsJuceInEveryFormat)
{
    juce::XmlElement::TextFormat lineFeeds;
    lineFeeds.newLineChars = "\n";
    juce::XmlElement::TextFormat withDtd;
    withDtd.dtd = "<!DOCTYPE Root>";
    juce::XmlElement::TextFormat customHeader;
    customHeader.customHeader = "<?xml version=\"1.0\"?>";
    juce::XmlElement::TextFormat narrow;
    narrow.lineWrapLength = 10;

    const struct
    {
        const char* label;
        juce::XmlElement::TextFormat format;
    } formats[] = {
        { "default", {} },
        { "line feeds", lineFeeds },
        { "single line", juce::XmlElement::TextFormat().singleLine() },
        { "no header", juce::XmlElement::TextFormat().withoutHeader() },
        { "dtd", withDtd },
        { "custom header", customHeader },
        { "narrow wrap", narrow },
    };

    const auto tree = makeAwkwardTree();
    for (const auto& f : formats)
    {
        SCOPED_TRACE (f.label);
        EXPECT_EQ (writeWithWriter (tree, f.format), writeWithJuce (tree, f.format));
        EXPECT_EQ (writeWithWriter (juce::ValueTree ("Bare"), f.format), writeWithJuce (juce::ValueTree ("Bare"), f.format));
    }
}

TEST (ValueTreeXmlWriter, DoublesReadBackExactly)
{
    std::vector<double> values = { 0.0, -0.0, 1.0, -1.0, 0.5, 0.25, 0.1, 0.2, 0.3, 1.0 / 3.0, 2.0 / 3.0, 97.5,
                                   120.0, -6.0, 0.03125, 3.03125, 44100.0, 1.0e-5, -1.0e-5, 1.00001e-5, 9.99999e-6,
                                   1.0e6, 999999.999, 999999.9999999, 123456.789, 2147483647.0, 2147483648.0,
                                   -2147483649.5, 1.0e300, 5.0e-324, std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), 0.1 + 0.2, 1.0 - 1.0e-16, 9.9999999999999995,
                                   0.099999999999999999, 0.00099999999999999999 };

    // Exact binary fractions whose decimal form ends one place past the
    // digits written: the rounding of ties must match.
    // (k / 2^17 has 17 decimals and gets 16 when at least 0.1; k / 2^18 has 18
    // and gets 17 when at least 0.01; 100 + k / 2^14 has 14 and gets 13.)
    for (int k = 1; k < 4000; k += 2)
    {
        values.push_back ((13108 + k) / 131072.0);
        values.push_back ((2622 + k) / 262144.0);
        values.push_back (100.0 + k / 16384.0);
    }

    juce::Random random (7);
    for (int i = 0; i < 20000; ++i)
    {
        const auto magnitude = std::pow (10.0, random.nextDouble() * 14.0 - 7.0);
        values.push_back ((random.nextBool() ? -1.0 : 1.0) * magnitude * random.nextDouble());
        values.push_back ((double) random.nextFloat());
    }

    // juce's own text keeps 15 to 16 digits (1.2000000000000002 would come back
    // as 1.2); the writer's text reads back as the very same double.
    values.push_back (1.2000000000000002);
    values.push_back (0.1 + 0.7);

    const auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    for (const auto v : values)
    {
        juce::ValueTree tree ("N");
        tree.setProperty ("v", v, nullptr);
        const auto xml = juce::parseXML (writeWithWriter (tree, format));
        ASSERT_NE (xml, nullptr);
        const auto back = xml->getStringAttribute ("v").getDoubleValue();
        if (std::isnan (v))
            EXPECT_TRUE (std::isnan (back));
        else if (std::fpclassify (v) == FP_SUBNORMAL)
            EXPECT_EQ (back, 0.0); // juce's reader flushes subnormal numbers to zero, whatever the text
        else
            ASSERT_TRUE (back == v) << juce::String::formatted ("%.17g came back as %.17g", v, back);
    }

    // Whole numbers keep juce's form, so files stay as readable as before.
    for (const auto v : { 1.0, -6.0, 120.0, 44100.0 })
    {
        juce::ValueTree tree ("N");
        tree.setProperty ("v", v, nullptr);
        EXPECT_EQ (writeWithWriter (tree, format), writeWithJuce (tree, format));
    }
}

TEST (ValueTreeXmlWriter, ChildrenWrittenOneAtATimeGiveTheWholeTreesText)
{
    auto tree = makeAwkwardTree();
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";

    for (const bool withChildren : { true, false })
    {
        SCOPED_TRACE (withChildren ? "with children" : "without children");
        if (! withChildren)
            tree.removeAllChildren (nullptr);

        juce::MemoryOutputStream out;
        ValueTreeXmlWriter writer (out, format);
        writer.writeHeader();
        auto shell = tree.createCopy();
        shell.removeAllChildren (nullptr);
        writer.openElement (shell);
        for (const auto& child : tree)
            writer.writeElement (child);
        writer.closeElement();
        ASSERT_TRUE (writer.finish());
        EXPECT_EQ (out.toUTF8(), writeWithJuce (tree, format));
    }
}

TEST (ValueTreeXmlWriter, AStreamThatRefusesBytesIsReported)
{
    struct RefusingStream final : juce::OutputStream
    {
        bool write (const void*, size_t) override { return false; }
        void flush() override {}
        bool setPosition (juce::int64) override { return false; }
        juce::int64 getPosition() override { return 0; }
    };

    RefusingStream out;
    ValueTreeXmlWriter writer (out, {});
    writer.writeHeader();
    writer.writeElement (makeAwkwardTree());
    EXPECT_FALSE (writer.finish());
}

TEST (ValueTreeXmlWriter, WritesOnlyTextTheReadersTake)
{
    // Characters no XML text can hold go as U+FFFD; tabs and line breaks as themselves.
    juce::ValueTree tree ("Project");
    tree.setProperty ("name", "A" + juce::String::charToString (0xd83c) + juce::String::charToString (1) + "\t\n"
                                  + juce::String::charToString (0xfffe) + juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9"),
                      nullptr);
    juce::MemoryOutputStream out;
    ValueTreeXmlWriter writer (out, juce::XmlElement::TextFormat().singleLine().withoutHeader());
    writer.writeElement (tree);
    ASSERT_TRUE (writer.finish());
    EXPECT_EQ (out.toString(), "<Project name=\"A&#65533;&#65533;&#9;&#10;&#65533;&#127929;\"/>");
    EXPECT_EQ (writer.getNumReplacedCharacters(), 3);

    // A name the readers cannot take fails the whole text, with the reason.
    juce::ValueTree badTag ("Bad Tag");
    juce::ValueTree spacedAttribute ("Tag");
    spacedAttribute.setProperty ("bad name", 1, nullptr);
    juce::ValueTree markupAttribute ("Tag");
    markupAttribute.setProperty ("a<b", 1, nullptr);
    for (const auto& element : { badTag, spacedAttribute, markupAttribute })
    {
        SCOPED_TRACE (element.getType().toString());
        juce::MemoryOutputStream sink;
        ValueTreeXmlWriter badWriter (sink, {});
        badWriter.writeHeader();
        badWriter.writeElement (element);
        EXPECT_FALSE (badWriter.finish());
        EXPECT_TRUE (badWriter.getProblem().contains ("cannot be written in XML")) << badWriter.getProblem();
    }
}
