#include "app/OutsideText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavrodaw;

namespace
{
juce::String nestedText (const juce::String& open, const juce::String& close, int depth, const juce::String& inner = {})
{
    return juce::String::repeatedString (open, depth) + inner + juce::String::repeatedString (close, depth);
}

struct OutsideTextFolder
{
    juce::File folder = juce::File::createTempFile ("outside-text");
    OutsideTextFolder() { folder.createDirectory(); }
    ~OutsideTextFolder() { folder.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
};
} // namespace

TEST (OutsideText, JsonOfTheWrongTypeOrTooDeepIsRefusedBeforeParsing)
{
    using Type = OutsideText::JsonType;
    struct Case { const char* label; juce::String text; Type type; bool ok; const char* reason; };
    const Case cases[] = {
        { "object",                 "{\"a\": [1, {\"b\": 2}]}",               Type::object, true,  "" },
        { "array for an object",    "[]",                                     Type::object, false, "not an object" },
        { "object for an array",    "{}",                                     Type::array,  false, "not an array" },
        { "null for an object",     "null",                                   Type::object, false, "" },
        { "truncated",              "{\"a\": [1, 2",                          Type::object, false, "not JSON" },
        { "binary",                 juce::String::fromUTF8 ("\x01\x02\xff"),  Type::any,    false, "" },
        { "at the limit",           nestedText ("[", "]", 256),                   Type::array,  true,  "" },
        { "one past the limit",     nestedText ("[", "]", 257),                   Type::array,  false, "nested more than 256" },
        { "very deep arrays",       nestedText ("[", "]", 200000),                Type::array,  false, "nested more than 256" },
        { "very deep objects",      nestedText ("{\"a\":", "}", 100000, "1"),     Type::object, false, "nested more than 256" },
        { "brackets inside text",   "{\"a\": \"" + nestedText ("[", "", 5000) + "\\\"[\"}", Type::object, true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::var result;
        const auto parsed = OutsideText::parseJson (c.text, c.type, result);
        EXPECT_EQ (parsed.wasOk(), c.ok) << parsed.getErrorMessage();
        if (c.ok)
        {
            EXPECT_FALSE (result.isVoid());
        }
        else
        {
            EXPECT_TRUE (parsed.getErrorMessage().contains (c.reason)) << parsed.getErrorMessage();
        }
    }
}

TEST (OutsideText, XmlThatJuceWouldLoopOnOrRecurseIntoIsRefused)
{
    struct Case { const char* label; juce::String text; bool ok; const char* reason; };
    const Case cases[] = {
        { "plain",                       "<?xml version=\"1.0\"?><a x=\"1\"><b/></a>",             true,  "" },
        { "comment and > in attribute",  "<a><!-- <a><a><a> --><b t=\"x>y/\"/></a>",              true,  "" },
        { "CDATA holding tags",          "<a><![CDATA[<b><b><b>]]></a>",                          true,  "" },
        { "empty instruction in element","<x><?\?>text",                                           false, "processing instruction" },
        { "instruction then text",       "<x><?pi data?>text</x>",                                false, "processing instruction" },
        { "empty instruction up front",  "<?\?><x/>",                                              false, "without a name" },
        { "unterminated instruction",    "<?xml version='1.0'",                                   false, "unterminated" },
        { "document type",               "<!DOCTYPE x [<!ENTITY e \"<x>\">]><x>&e;</x>",          false, "document type" },
        { "at the limit",                nestedText ("<a>", "</a>", 256),                             true,  "" },
        { "one past the limit",          nestedText ("<a>", "</a>", 257),                             false, "nested more than 256" },
        { "deep without closing tags",   nestedText ("<a>", "", 100000),                              false, "nested more than 256" },
        { "self-closing siblings",       "<a>" + juce::String::repeatedString ("<b/>", 5000) + "</a>", true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        std::unique_ptr<juce::XmlElement> xml;
        const auto parsed = OutsideText::parseXml (c.text, xml);
        EXPECT_EQ (parsed.wasOk(), c.ok) << parsed.getErrorMessage();
        if (! c.ok)
        {
            EXPECT_TRUE (parsed.getErrorMessage().contains (c.reason)) << parsed.getErrorMessage();
        }
    }

    std::unique_ptr<juce::XmlElement> xml;
    EXPECT_TRUE (OutsideText::parseXml ("<Other/>", xml, "Blacklist").getErrorMessage().contains ("not Blacklist"));
}

TEST (OutsideText, OnlyRegularFilesWithinTheLimitAreRead)
{
    OutsideTextFolder temp;
    const auto plain = temp.file ("plain.json");
    ASSERT_TRUE (plain.replaceWithText ("{\"a\": 1}"));

    const auto fifo = temp.file ("fifo.json");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto toZero = temp.file ("zero.json");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (toZero, true));

    const auto big = temp.file ("big.json");
    ASSERT_TRUE (big.replaceWithText (juce::String::repeatedString ("x", 2000)));

    // Nothing here may block: a FIFO without a writer or an endless device would.
    auto reads = std::async (std::launch::async, [&]
    {
        juce::String text;
        juce::StringArray outcome;
        outcome.add (OutsideText::readFile (plain, text).wasOk() && text == "{\"a\": 1}" ? "ok" : "plain failed");
        outcome.add (OutsideText::readFile (fifo, text).getErrorMessage());
        outcome.add (OutsideText::readFile (toZero, text).getErrorMessage());
        outcome.add (OutsideText::readFile (big, text, 1000).getErrorMessage());
        outcome.add (OutsideText::readFile (temp.folder, text).getErrorMessage());
        outcome.add (OutsideText::readFile (temp.file ("missing"), text).getErrorMessage());
        return outcome;
    });
    ASSERT_EQ (reads.wait_for (std::chrono::seconds (20)), std::future_status::ready) << "a read blocked";

    const auto outcome = reads.get();
    EXPECT_EQ (outcome[0], "ok");
    EXPECT_TRUE (outcome[1].endsWith ("is not a regular file")) << outcome[1];
    EXPECT_TRUE (outcome[2].endsWith ("is not a regular file")) << outcome[2];
    EXPECT_TRUE (outcome[3].endsWith ("is larger than 1000 bytes")) << outcome[3];
    EXPECT_TRUE (outcome[4].endsWith ("is not a regular file")) << outcome[4];
    EXPECT_TRUE (outcome[5].startsWith ("cannot open")) << outcome[5];
}
