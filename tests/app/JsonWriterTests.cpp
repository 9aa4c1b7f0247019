#include "app/JsonWriter.h"
#include "app/OutsideText.h"
#include "support/StrictJson.h"

#include <gtest/gtest.h>

#include <limits>

namespace kavrodaw
{
namespace
{
    juce::var objectWith (const juce::Identifier& name, const juce::var& value)
    {
        auto* o = new juce::DynamicObject(); // owned by the var
        juce::var v (o);
        o->setProperty (name, value);
        return v;
    }
} // namespace

TEST (JsonWriter, EveryControlCharacterInATextOrAMemberNameIsWrittenAsAnEscapeThatReadsBack)
{
    for (const auto& control : test::eachControlCharacter())
    {
        const auto c = (int) control[0];
        SCOPED_TRACE (c);
        const auto text = "Bell" + control + "s";
        const auto value = objectWith (juce::Identifier ("key" + control), juce::Array<juce::var> { text });

        for (const bool oneLine : { true, false })
        {
            const auto json = JsonWriter::toString (value, oneLine);
            EXPECT_EQ (test::strictJsonFault (json), "") << json;
            if (c != '\t' && c != '\n' && c != '\r')
                EXPECT_TRUE (json.contains ("\\u" + juce::String::toHexString (c).paddedLeft ('0', 4))) << json;

            juce::var back;
            ASSERT_TRUE (OutsideText::parseJson (json, OutsideText::JsonType::object, back).wasOk()) << json;
            EXPECT_EQ (back.getProperty (juce::Identifier ("key" + control), {})[0].toString(), text);
        }
        EXPECT_EQ (test::strictJsonFault (JsonWriter::quoted (text)), "");
        EXPECT_EQ ("\"" + JsonWriter::escapeString (text) + "\"", JsonWriter::quoted (text));
    }
}

TEST (JsonWriter, ValuesJsonCannotHoldAreNullAndEverythingElseIsLaidOutAsBefore)
{
    auto* o = new juce::DynamicObject(); // owned by the var
    juce::var value (o);
    o->setProperty ("undefined", juce::var::undefined());
    o->setProperty ("nan", std::numeric_limits<double>::quiet_NaN());
    o->setProperty ("inf", std::numeric_limits<double>::infinity());
    o->setProperty ("method", juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); })));
    EXPECT_EQ (JsonWriter::toString (value, true), R"({"undefined": null, "nan": null, "inf": null, "method": null})");

    // Text without control characters comes out byte for byte as juce's writer lays it out,
    // so files written before read and compare the same.
    juce::var plain;
    ASSERT_TRUE (OutsideText::parseJson (juce::String::fromUTF8 (
                     R"({"name": "Caf\u00e9 \ud83c\udfb9", "n": [1, 2.5, -3e-7, true, false, null, {}, []], "nested": {"a": {"b": "x\ty\nz\\\"/"}}})"),
                     OutsideText::JsonType::object, plain).wasOk());
    for (const bool oneLine : { true, false })
        EXPECT_EQ (JsonWriter::toString (plain, oneLine), juce::JSON::toString (plain, oneLine));
}

TEST (OutsideTextJson, TextAfterTheJsonValueIsRefusedWhiteSpaceIsNot)
{
    struct Case
    {
        const char* label;
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        { "one object", R"({"a":1})", true },
        { "white space around", " \r\n\t{\"a\":1} \n", true },
        { "a closing bracket inside a string", R"({"a":"}"} )", true },
        { "a single-quoted string with a quote", R"({"a":'"}'})", false },
        { "a word after", R"({"a":1} xyz)", false },
        { "two messages", R"({"a":1}{"b":2})", false },
        { "a stray bracket", R"([1,2]])", false },
        { "a comma and more", R"({"a":1},)", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::var parsed;
        const auto result = OutsideText::parseJson (c.text, OutsideText::JsonType::any, parsed);
        EXPECT_EQ (result.wasOk(), c.ok) << result.getErrorMessage();
        EXPECT_EQ (parsed.isVoid(), ! c.ok);
    }
}

TEST (OutsideTextJson, BytesThatAreNotUtf8AreAParseErrorAndNotAnotherEncoding)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        bool ok;
    };
    const Case cases[] = {
        { "raw emoji", "{\"n\":\"Piano \xf0\x9f\x8e\xb9\"}", true },
        { "a byte-order mark first", "\xef\xbb\xbf{\"n\":\"caf\xc3\xa9\"}", true },
        { "the last code point", "{\"n\":\"\xf4\x8f\xbf\xbf\"}", true },
        { "a lone 0xFF beside an emoji", "{\"n\":\"Piano \xf0\x9f\x8e\xb9 \xff\"}", false },
        { "an overlong slash", "{\"n\":\"\xc0\xaf\"}", false },
        { "an overlong three-byte form", "{\"n\":\"\xe0\x80\xaf\"}", false },
        { "an encoded surrogate half", "{\"n\":\"\xed\xa0\x80\"}", false },
        { "past U+10FFFF", "{\"n\":\"\xf4\x90\x80\x80\"}", false },
        { "a stray continuation byte", "{\"n\":\"\x80\"}", false },
        { "a sequence cut short at the end", "{\"n\":1}\xe2\x82", false },
        { "a NUL byte", std::string ("{\"n\":1}\0{\"m\":2}", 15), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::var parsed;
        const auto result = OutsideText::parseJsonBytes (c.bytes.data(), c.bytes.size(), OutsideText::JsonType::object, parsed);
        EXPECT_EQ (result.wasOk(), c.ok) << result.getErrorMessage();
        if (c.ok)
            EXPECT_TRUE (OutsideText::isUtf8 (c.bytes.data(), c.bytes.size()));
    }

    juce::var parsed;
    const std::string emoji = "{\"n\":\"Piano \xf0\x9f\x8e\xb9\"}";
    ASSERT_TRUE (OutsideText::parseJsonBytes (emoji.data(), emoji.size(), OutsideText::JsonType::object, parsed).wasOk());
    EXPECT_EQ (parsed["n"].toString(), juce::String::fromUTF8 ("Piano \xf0\x9f\x8e\xb9"));
}
} // namespace kavrodaw
