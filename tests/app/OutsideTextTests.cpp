#include "app/OutsideText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kavrodaw;

namespace
{
juce::String nestedText (const juce::String& open, const juce::String& close, int depth, const juce::String& inner = {})
{
    return juce::String::repeatedString (open, depth) + inner + juce::String::repeatedString (close, depth);
}

/** Runs the parse on a thread of its own. A parse that never returns cannot
    be stopped, so after a generous wait the test binary ends at once with a
    failure instead of hanging the suite. */
juce::Result parseXmlOrDie (const juce::String& text, const char* label)
{
    struct Shared
    {
        std::atomic<bool> done { false };
        juce::Result result = juce::Result::ok();
    };
    auto shared = std::make_shared<Shared>();
    std::thread ([shared, text]
    {
        std::unique_ptr<juce::XmlElement> xml;
        shared->result = OutsideText::parseXml (text, xml);
        shared->done = true;
    }).detach();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! shared->done)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            std::fprintf (stderr, "FAILED: OutsideText::parseXml did not return for \"%s\"\n", label);
            std::fflush (stderr);
            std::_Exit (1);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return shared->result;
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

// juce's reader takes forms that no JSON writer makes; the reader names them, and the check
// and the parse refuse the same texts.
TEST (OutsideText, StrictJsonRefusesWhatOnlyALenientReaderTakes)
{
    struct Case { const char* label; juce::String text; const char* reason; };
    const Case cases[] = {
        { "a request",                 R"({"jsonrpc":"2.0","id":1,"params":{"a":[1,-2.5e+3,true,false,null,"\u00e9\n"]}})", nullptr },
        { "white space around",        " \t\r\n[ ] \n",                                 nullptr },
        { "a lone number",             "-0.5E-2",                                      nullptr },
        { "characters past ASCII",     juce::String::fromUTF8 ("[\"B\xe2\x99\xad \xf0\x9f\x8e\xb9\"]"), nullptr },
        { "at the nesting limit",      nestedText ("[", "]", 256),                     nullptr },
        { "a raw DEL, which JSON allows", "[\"a\x7f" "b\"]",                           nullptr },
        { "one name in two objects",   R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})",      nullptr },
        { "names that differ in case", R"({"a":1,"A":2})",                             nullptr },
        { "a number nearer zero than any double", "[1e-400]",                          nullptr },
        { "a comma before ]",          "[1,2,]",                                       "a comma before a closing bracket" },
        { "a comma before }",          "{\"a\":1,}",                                   "a comma before a closing bracket" },
        { "a comma and spaces before }", "{\"a\":[1] , \n}",                           "a comma before a closing bracket" },
        { "a comma after [",           "[,1]",                                         "not a JSON value" },
        { "two commas",                "[1,,2]",                                       "not a JSON value" },
        { "a raw tab in a string",     "[\"a\tb\"]",                                   "control character" },
        { "a raw line feed in a name", "{\"a\nb\":1}",                                 "control character" },
        { "a raw U+0001 in a string",  "[\"a\x01" "b\"]",                              "control character" },
        { "a raw escape character",    "[\"\x1b[0m\"]",                                "control character" },
        { "single quotes",             "['a']",                                        "single quotes" },
        { "a name in single quotes",   "{'a':1}",                                      "single quotes" },
        { "a bare name",               "{a:1}",                                        "not in double quotes" },
        { "no colon",                  "{\"a\" 1}",                                    "no ':'" },
        { "an unknown escape",         "[\"\\q\"]",                                    "escape that JSON does not have" },
        { "\\a, which juce read as BEL", "[\"bell\\a\"]",                              "escape that JSON does not have" },
        { "an escaped single quote",   "[\"\\'\"]",                                    "escape that JSON does not have" },
        { "an escaped capital U",      "[\"\\U0041\"]",                                "escape that JSON does not have" },
        { "a short \\u escape",        "[\"\\u12\"]",                                  "four hex digits" },
        { "a string ending in a backslash", "[\"abc\\",                               "never ends" },
        { "a leading zero",            "[01]",                                         "leading zero" },
        { "a plus sign",               "[+1]",                                         "not a JSON value" },
        { "a bare point",              "[1.]",                                         "after its point" },
        { "a point first",             "[.5]",                                         "not a JSON value" },
        { "an empty exponent",         "[1e]",                                         "exponent" },
        { "a minus alone",             "[-]",                                          "without digits" },
        { "hex",                       "[0x10]",                                       "no ',' or ']'" },
        { "infinity",                  "[Infinity]",                                   "not a JSON value" },
        { "a number past a double",    "[1e400]",                                      "past the range of a double" },
        { "a negative number past a double", "[-1.5e999999999999999999]",             "past the range of a double" },
        { "an integer of 400 digits",  "[1" + juce::String::repeatedString ("0", 400) + "]", "past the range of a double" },
        { "a word",                    "[undefined]",                                  "not a JSON value" },
        { "a word that starts true",   "[truex]",                                      "not a JSON value" },
        { "a name given twice",        R"({"a":1,"a":2})",                             "the name \"a\" given twice" },
        { "a name given twice, once escaped", R"({"track":1,"tr\u0061ck":2})",         "the name \"track\" given twice" },
        { "a name escaped two ways",   R"({"\u0041":1,"\u0041":2})",                   "the name \"A\" given twice" },
        { "a name raw and escaped",    juce::String::fromUTF8 ("{\"caf\xc3\xa9\":1,\"caf\\u00e9\":2}"), "given twice" },
        { "a character and its escaped pair", juce::String::fromUTF8 ("{\"\xf0\x9f\x8e\xb9\":1,\"\\ud83c\\udfb9\":2}"), "given twice" },
        { "a name given twice deep inside", R"([{"x":{"k":1,"j":2,"k":3}}])",          "the name \"k\" given twice" },
        { "a member without a name",   R"({"":1})",                                   "without a name" },
        { "text after the value",      "{} {}",                                        "more text" },
        { "cut short",                 "{\"a\":[1",                                    "ends inside" },
        { "a string cut short",        "[\"abc",                                       "never ends" },
        { "nothing",                   "  ",                                           "no JSON value" },
        { "one past the nesting limit", nestedText ("[", "]", 257),                    "nested more than 256" },
        { "very deep",                 nestedText ("{\"a\":", "}", 100000, "1"),       "nested more than 256" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto checked = OutsideText::checkStrictJson (c.text);
        juce::var parsed ("old");
        const bool container = c.text.trimStart().startsWithChar ('[') || c.text.trimStart().startsWithChar ('{');
        const auto read = OutsideText::parseJson (c.text, OutsideText::JsonType::any, parsed);
        if (c.reason == nullptr)
        {
            EXPECT_TRUE (checked.wasOk()) << checked.getErrorMessage();
            EXPECT_EQ (read.wasOk(), container) << read.getErrorMessage();
        }
        else
        {
            ASSERT_TRUE (checked.failed());
            EXPECT_TRUE (checked.getErrorMessage().contains (c.reason)) << checked.getErrorMessage();
            EXPECT_EQ (read.getErrorMessage(), checked.getErrorMessage());
            EXPECT_TRUE (parsed.isVoid());
        }
    }

    // Where it went wrong is counted in characters.
    EXPECT_EQ (OutsideText::checkStrictJson (juce::String::fromUTF8 ("[\"\xc3\xa9\xc3\xa9\",]")).getErrorMessage(),
               "not JSON: a comma before a closing bracket at character 6");
}

// An integer is never wrapped round: one that fits 64 bits is read exactly, any other number
// as the nearest double, and a whole number is taken only within the bounds of its field.
TEST (OutsideText, JsonNumbersAreReadAsSentAndNeverWrapped)
{
    enum class Kind { int32, int64, real };
    struct Case { const char* label; const char* text; Kind kind; juce::int64 integer; double real; };
    const Case cases[] = {
        { "an int",                 "2147483647",            Kind::int32, 2147483647, 0 },
        { "the least int",          "-2147483648",           Kind::int32, -2147483647 - 1, 0 },
        { "past an int",            "2147483648",            Kind::int64, 2147483648LL, 0 },
        { "the largest int64",      "9223372036854775807",   Kind::int64, 9223372036854775807LL, 0 },
        { "the least int64",        "-9223372036854775808",  Kind::int64, -9223372036854775807LL - 1, 0 },
        { "one past int64",         "9223372036854775808",   Kind::real, 0, 9223372036854775808.0 },
        { "2^64",                   "18446744073709551616",  Kind::real, 0, 18446744073709551616.0 },
        { "2^64 + 1",               "18446744073709551617",  Kind::real, 0, 18446744073709551616.0 },
        { "2^64 + 5, negative",     "-18446744073709551621", Kind::real, 0, -18446744073709551616.0 },
        { "a point",                "3.0",                   Kind::real, 0, 3.0 },
        { "an exponent",            "1e2",                   Kind::real, 0, 100.0 },
        { "minus zero",             "-0",                    Kind::real, 0, -0.0 },
        { "nearer zero than a double", "-1e-400",            Kind::real, 0, -0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::var parsed;
        ASSERT_TRUE (OutsideText::parseJson ("[" + juce::String (c.text) + "]", OutsideText::JsonType::array, parsed).wasOk());
        const auto& n = parsed[0];
        EXPECT_EQ (n.isInt(), c.kind == Kind::int32);
        EXPECT_EQ (n.isInt64(), c.kind == Kind::int64);
        EXPECT_EQ (n.isDouble(), c.kind == Kind::real);
        if (c.kind == Kind::real)
        {
            EXPECT_EQ ((double) n, c.real);
            EXPECT_EQ (std::signbit ((double) n), std::signbit (c.real));
        }
        else
        {
            EXPECT_EQ ((juce::int64) n, c.integer);
        }
    }

    struct Bounded { const char* label; juce::var value; juce::int64 min, max; std::optional<juce::int64> whole; };
    const Bounded bounded[] = {
        { "inside",                  5,                              0, 7,   5 },
        { "the upper bound",         7,                              0, 7,   7 },
        { "past the upper bound",    8,                              0, 7,   std::nullopt },
        { "below the lower bound",   -1,                             0, 7,   std::nullopt },
        { "an int64",                (juce::int64) 1 << 40,          0, (juce::int64) 1 << 41, (juce::int64) 1 << 40 },
        { "whole, with a point",     4.0,                            0, 7,   4 },
        { "a fraction",              4.5,                            0, 7,   std::nullopt },
        { "2^64 as read",            18446744073709551616.0,         0, std::numeric_limits<juce::int64>::max(), std::nullopt },
        { "2^63 as read",            9223372036854775808.0,          0, std::numeric_limits<juce::int64>::max(), std::nullopt },
        { "-2^63 as a double",       -9223372036854775808.0,         std::numeric_limits<juce::int64>::min(), 0, std::numeric_limits<juce::int64>::min() },
        { "infinity",                std::numeric_limits<double>::infinity(), 0, 7, std::nullopt },
        { "text of digits",          "5",                            0, 7,   std::nullopt },
        { "true",                    true,                           0, 7,   std::nullopt },
        { "nothing",                 juce::var(),                    0, 7,   std::nullopt },
    };
    for (const auto& b : bounded)
    {
        SCOPED_TRACE (b.label);
        EXPECT_EQ (OutsideText::wholeNumber (b.value, b.min, b.max), b.whole);
    }
}

// Building an object costs juce a look through its members for each one put in, and each new
// name a place in a table the whole process shares: texts that would make either take minutes
// are refused, and a reader that expects a large document (a tokenizer's vocabulary) says so.
TEST (OutsideText, JsonWithTooManyNamesOrMembersIsRefusedUnlessItsReaderExpectsThem)
{
    const auto objectOf = [] (int members, const juce::String& prefix)
    {
        juce::MemoryOutputStream text;
        text << "{";
        for (int i = 0; i < members; ++i)
            text << (i > 0 ? "," : "") << "\"" << prefix << i << "\":" << i;
        text << "}";
        return text.toString();
    };
    const auto limit = OutsideText::defaultMaxJsonNames;

    juce::var parsed;
    ASSERT_TRUE (OutsideText::parseJson (objectOf (limit, "a"), OutsideText::JsonType::object, parsed).wasOk());
    EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), limit);

    // Every name seen before, but each object built anew.
    juce::StringArray objects;
    for (int i = 0; i < 3; ++i)
        objects.add (objectOf (limit - 1, "a"));
    const auto looks = OutsideText::parseJson ("[" + objects.joinIntoString (",") + "]", OutsideText::JsonType::array, parsed);
    EXPECT_TRUE (looks.getErrorMessage().contains ("objects with too many members to read")) << looks.getErrorMessage();
    EXPECT_TRUE (parsed.isVoid());

    // Small objects whose names are all new.
    juce::StringArray small;
    for (int i = 0; i <= limit; ++i)
        small.add ("{\"n" + juce::String (i) + "\":0}");
    const auto names = OutsideText::parseJson ("[" + small.joinIntoString (",") + "]", OutsideText::JsonType::array, parsed);
    EXPECT_TRUE (names.getErrorMessage().contains ("more than " + juce::String (limit) + " different member names"))
        << names.getErrorMessage();

    // A vocabulary of more names than that, where its reader expects one.
    const auto vocabulary = objectOf (3 * limit, "t");
    EXPECT_TRUE (OutsideText::parseJson (vocabulary, OutsideText::JsonType::object, parsed).failed());
    ASSERT_TRUE (OutsideText::parseJson (vocabulary, OutsideText::JsonType::object, parsed, OutsideText::defaultMaxBytes, 3 * limit).wasOk());
    EXPECT_EQ ((int) parsed[juce::Identifier ("t" + juce::String (3 * limit - 1))], 3 * limit - 1);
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

TEST (OutsideText, EntityReferencesAndBytesThatJuceWouldReadPastTheMarkupAreRefused)
{
    // juce looks for the ';' of an unknown entity as far as the text goes and
    // reads on from there: markup between is swallowed and the parser lands
    // in text that was never checked, such as a processing instruction inside
    // an element, where it loops for ever.
    struct Case { const char* label; juce::String text; bool ok; const char* reason; };
    const Case cases[] = {
        { "the five and character references", "<a t=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;\">&amp;&#x1F600;&#10;</a>", true, "" },
        { "entity swallowing the root's end", "<a>&.</a>;<?pi?>text",                               false, "entity reference" },
        { "unknown name",                     "<a>&nbsp;</a>",                                      false, "entity reference" },
        { "no semicolon",                     "<a>& b</a>",                                         false, "entity reference" },
        { "markup as entity name",            "<a>&<b>;</a>",                                       false, "entity reference" },
        { "attribute reference past quote",   "<a t=\"&x\" u=\";\"/>",                               false, "entity reference" },
        { "character reference to NUL",      "<a>&#0;</a>",                                        false, "entity reference" },
        { "character reference too large",    "<a>&#x110000;</a>",                                  false, "entity reference" },
        { "empty character reference",       "<a>&#;</a>",                                         false, "entity reference" },
        { "decimal with hex digits",          "<a>&#1F;</a>",                                       false, "entity reference" },
        { "ampersand in CDATA and comment",   "<a><![CDATA[&.]]><!-- &x --></a>",                   true,  "" },
        { "trailing text is never read",      "<a/>&.<?pi?>text",                                   true,  "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto parsed = parseXmlOrDie (c.text, c.label);
        EXPECT_EQ (parsed.wasOk(), c.ok) << parsed.getErrorMessage();
        if (! c.ok)
        {
            EXPECT_TRUE (parsed.getErrorMessage().contains (c.reason)) << parsed.getErrorMessage();
        }
    }

    std::unique_ptr<juce::XmlElement> xml;
    ASSERT_TRUE (OutsideText::parseXml ("<a t=\"&lt;&#x42;\">x&amp;&#233;</a>", xml).wasOk());
    EXPECT_EQ (xml->getStringAttribute ("t"), "<B");
    EXPECT_EQ (xml->getAllSubText(), juce::String::fromUTF8 ("x&\xc3\xa9"));

    // Raw bytes: broken UTF-8 would let juce step over a '<' or the end of the text.
    for (const auto& bytes : { std::string ("<a>\xf0<b/></a>"), std::string ("<a>\xc3</a>"), std::string ("<a>\x80</a>"),
                               std::string ("<a>x\0y</a>", 11), std::string ("<a>\xf8\x88\x80\x80\x80</a>") })
    {
        EXPECT_TRUE (OutsideText::checkXml (bytes.data(), bytes.size()).failed()) << juce::String::toHexString (bytes.data(), (int) bytes.size());
    }
    const std::string accented ("<a>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</a>");
    EXPECT_TRUE (OutsideText::checkXml (accented.data(), accented.size()).wasOk());
}

TEST (OutsideText, TwoConcatenatedProjectsWithAnUnknownEntityAreRefusedWithoutAHang)
{
    // Found by fuzzing: two project documents back to back, the first with
    // bytes that are not UTF-8 in an element's text and "&." whose ';' lies in
    // the second document, after a processing instruction followed by text.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (KAVRO_PROJECT_READER_FIXTURES).getChildFile ("entity_swallows_markup.kdaw").loadFileAsData (bytes));
    const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());

    const auto parsed = parseXmlOrDie (text, "entity_swallows_markup.kdaw");
    EXPECT_TRUE (parsed.failed());
    EXPECT_TRUE (parsed.getErrorMessage().contains ("entity reference")) << parsed.getErrorMessage();
}

TEST (OutsideText, JsonStringsInSingleQuotesAreRefusedAndNothingBehindThemIsRead)
{
    // juce's parser read '...' as a string, so that a '"' inside one could hide the brackets
    // after it; the reader refuses the quote itself, before any nesting behind it.
    struct Case { const char* label; juce::String text; };
    const Case cases[] = {
        { "deep nesting between quotes", juce::String ("['\"', ") + nestedText ("[", "]", 100000) + ", '\"']" },
        { "brackets inside single quotes", "['[[[', \"'\", {\"a\": '}'}]" },
        { "an escaped pair in single quotes", R"(['Keys \ud83c\udfb9'])" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::var result ("old");
        const auto parsed = OutsideText::parseJson (c.text, OutsideText::JsonType::array, result);
        EXPECT_TRUE (parsed.getErrorMessage().contains ("single quotes at character 1")) << parsed.getErrorMessage();
        EXPECT_TRUE (result.isVoid());
    }
}

TEST (OutsideText, BytesDecodeAsJuceReadsThemEvenWhenOnlyAByteOrderMarkIsThere)
{
    // juce's decoder read one byte past a block holding nothing but a UTF-8
    // byte-order mark (found by fuzzing, under AddressSanitizer).
    struct Case { const char* label; std::string bytes; juce::String text; };
    const Case cases[] = {
        { "empty",                std::string(),                         {} },
        { "only a UTF-8 BOM",     std::string ("\xef\xbb\xbf"),           {} },
        { "BOM then text",        std::string ("\xef\xbb\xbf{}"),         "{}" },
        { "one byte",             std::string ("x"),                     "x" },
        { "UTF-8",                std::string ("caf\xc3\xa9"),           juce::String::fromUTF8 ("caf\xc3\xa9") },
        { "not UTF-8 (1252)",     std::string ("caf\xe9"),               juce::String::fromUTF8 ("caf\xc3\xa9") },
        { "UTF-16 little-endian", std::string ("\xff\xfe" "a\0b\0", 6),   "ab" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::MemoryBlock bytes (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (OutsideText::decodeText (bytes), c.text);
        EXPECT_EQ (bytes.getSize(), c.bytes.size()) << "the block keeps its size";
    }

    OutsideTextFolder temp;
    const auto bomOnly = temp.file ("bom.json");
    ASSERT_TRUE (bomOnly.replaceWithData ("\xef\xbb\xbf", 3));
    juce::var parsed;
    EXPECT_TRUE (OutsideText::readJsonFile (bomOnly, OutsideText::JsonType::object, parsed).failed());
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

TEST (OutsideTextJsonCap, TextPastTheByteCapIsRefusedUnread)
{
    using kavrodaw::OutsideText;
    juce::var parsed ("old");
    const auto text = juce::String::fromUTF8 ("{\"k\":\"\xc3\xa9\xc3\xa9\"}"); // 10 characters, 12 bytes
    ASSERT_EQ (text.getNumBytesAsUTF8(), 12u);
    EXPECT_TRUE (OutsideText::parseJson (text, OutsideText::JsonType::object, parsed, 12).wasOk());
    EXPECT_EQ (parsed["k"].toString(), juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9"));
    EXPECT_TRUE (OutsideText::parseJson (text, OutsideText::JsonType::object, parsed, 11).failed());
    EXPECT_TRUE (parsed.isVoid());
}

TEST (OutsideText, JsonStringsHoldEveryCharacterAsItsWriterMeantIt)
{
    // Most JSON writers send a character past U+FFFF as two escaped surrogate
    // halves; a half on its own or U+0000 cannot be held by any string of ours.
    const auto keys = juce::String::fromUTF8 ("Keys \xf0\x9f\x8e\xb9");
    const auto fffd = juce::String::fromUTF8 ("\xef\xbf\xbd");
    struct Case { const char* label; juce::String json; juce::String expected; };
    const Case cases[] = {
        { "escaped pair",                 R"(["Keys \ud83c\udfb9"])",        keys },
        { "escaped pair in capitals",     R"(["Keys \uD83C\uDFB9"])",        keys },
        { "raw UTF-8",                    "[\"" + keys + "\"]",               keys },
        { "lone high half",               R"(["a\ud83cb"])",                 "a" + fffd + "b" },
        { "high half ending the string",  R"(["a\ud83c"])",                  "a" + fffd },
        { "lone low half",                R"(["\udfb9x"])",                  fffd + "x" },
        { "halves in the wrong order",    R"(["\udfb9\ud83c"])",             fffd + fffd },
        { "high half then a letter",      R"(["\ud83c\u0041"])",             fffd + "A" },
        { "two highs then a low",         R"(["\ud83c\ud83c\udfb9"])",       fffd + keys.fromFirstOccurrenceOf (" ", false, false) },
        { "escaped NUL",                  R"(["a\u0000b"])",                 "a" + fffd + "b" },
        { "escaped backslash before u",   R"(["\\ud83c"])",                  "\\ud83c" },
        { "character of the first plane", R"(["caf\u00e9"])",                juce::String::fromUTF8 ("caf\xc3\xa9") },
        { "juce's own writer",            juce::JSON::toString (juce::Array<juce::var> { keys }), keys },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::var parsed;
        const auto result = OutsideText::parseJson (c.json, OutsideText::JsonType::array, parsed);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (parsed[0].toString(), c.expected) << parsed[0].toString();
    }

    // A pair in a property name, and structure around it, come through whole.
    juce::var object;
    ASSERT_TRUE (OutsideText::parseJson (R"({"\ud83c\udfb9": {"names": ["\ud83c\udfb9", "}"]}})", OutsideText::JsonType::object, object).wasOk());
    const auto key = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9");
    EXPECT_EQ (object[juce::Identifier (key)]["names"][0].toString(), key);
    EXPECT_EQ (object[juce::Identifier (key)]["names"][1].toString(), "}");

    // A broken escape is still refused, with the parser's reason.
    juce::var broken;
    const auto refused = OutsideText::parseJson (R"(["\ud83c\uzz"])", OutsideText::JsonType::array, broken);
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().contains ("unicode escape")) << refused.getErrorMessage();
}

TEST (OutsideText, CharacterReferencesXmlCannotHoldAreReadAsTheirCharacterOrReplaced)
{
    const auto emoji = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9");
    const auto fffd = juce::String::fromUTF8 ("\xef\xbf\xbd");
    struct Case { const char* label; juce::String xml; juce::String attribute; juce::String text; };
    const Case cases[] = {
        { "pair",                  "<a t=\"Keys &#55356;&#57273;\">&#xD83C;&#xDFB9;</a>",  "Keys " + emoji,  emoji },
        { "lone high half",        "<a t=\"&#55356;x\">x&#xd83c;</a>",                    fffd + "x",       "x" + fffd },
        { "lone low half",         "<a t=\"&#57273;\">&#57273;&#57273;</a>",               fffd,             fffd + fffd },
        { "halves in wrong order", "<a t=\"&#57273;&#55356;\"/>",                          fffd + fffd,      "" },
        { "high, text, low",       "<a t=\"&#55356; &#57273;\"/>",                         fffd + " " + fffd, "" },
        { "control character",     "<a t=\"a&#1;b\">&#31;</a>",                            "a" + fffd + "b", fffd },
        { "comment and CDATA kept","<a><!-- &#55356; --><![CDATA[&#55356;]]></a>",         "",               "&#55356;" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        std::unique_ptr<juce::XmlElement> xml;
        const auto result = OutsideText::parseXml (c.xml, xml);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (xml->getStringAttribute ("t"), c.attribute);
        EXPECT_EQ (xml->getAllSubText(), c.text);
    }

    // What Kavro never wrote stays refused.
    for (const auto* text : { "<a>&#0;</a>", "<a>&#x110000;</a>", "<a>&#55356</a>" })
    {
        SCOPED_TRACE (text);
        std::unique_ptr<juce::XmlElement> xml;
        EXPECT_TRUE (OutsideText::parseXml (text, xml).failed());
    }
}

TEST (OutsideText, XmlBytesAreReadAsTheTextOfThemIsAndRefusedWhereTheyAreNotWholeUtf8)
{
    // The bytes' reading is the text's: the same element, or the same refusal, with the
    // references XML refuses repaired, unless the reader refuses them.
    struct Case { const char* label; std::string bytes; bool read; bool readWithReferencesRefused; };
    const Case cases[] = {
        { "plain",                    "<a t=\"x&amp;y\"><b>&#233;</b></a>",         true,  true },
        { "after the root",           "<a/>&.<?pi?>text",                           true,  true },
        { "pair of surrogate halves", "<a t=\"&#55356;&#57273;\"/>",                true,  false },
        { "lone half in text",        "<a>x&#xd83c;</a>",                           true,  false },
        { "unknown entity",           "<a>&nbsp;</a>",                              false, false },
        { "processing instruction",   "<a><?pi?></a>",                              false, false },
        { "NUL byte",                 std::string ("<a>x\0y</a>", 11),               false, false },
        { "broken UTF-8",             "<a>\xc3</a>",                                false, false },
        { "UTF-8 hiding a '<'",       "<a>\xf0<b/></a>",                            false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        std::unique_ptr<juce::XmlElement> fromBytes, refusing;
        const auto read = OutsideText::parseXmlBytes (c.bytes.data(), c.bytes.size(), fromBytes);
        EXPECT_EQ (read.wasOk(), c.read) << read.getErrorMessage();
        EXPECT_EQ (fromBytes != nullptr, c.read);
        const auto strict = OutsideText::parseXmlBytes (c.bytes.data(), c.bytes.size(), refusing, {},
                                                        OutsideText::BadReferences::refused);
        EXPECT_EQ (strict.wasOk(), c.readWithReferencesRefused) << strict.getErrorMessage();

        // Text that a String holds whole reads as its bytes do.
        if (c.bytes.find ('\0') == std::string::npos && juce::CharPointer_UTF8::isValidString (c.bytes.data(), (int) c.bytes.size()))
        {
            std::unique_ptr<juce::XmlElement> fromText;
            const auto parsed = OutsideText::parseXml (juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size()), fromText);
            EXPECT_EQ (parsed.wasOk(), read.wasOk());
            EXPECT_EQ (parsed.getErrorMessage(), read.getErrorMessage());
            if (fromText != nullptr && fromBytes != nullptr)
            {
                EXPECT_TRUE (fromText->isEquivalentTo (fromBytes.get(), false));
            }
        }
    }

    // A root of another name is refused, as by parseXml.
    const std::string other ("<b/>");
    std::unique_ptr<juce::XmlElement> xml;
    EXPECT_TRUE (OutsideText::parseXmlBytes (other.data(), other.size(), xml, "a").failed());
    EXPECT_EQ (xml, nullptr);
    EXPECT_TRUE (OutsideText::parseXmlBytes (other.data(), other.size(), xml, "b").wasOk());
}
