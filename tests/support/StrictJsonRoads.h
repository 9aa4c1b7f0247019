#pragma once

#include "app/JsonWriter.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::test
{
/** Where a member sits in a message: names of object members and positions in lists. */
using JsonPath = std::vector<juce::var>;

/** A well-formed message that one road takes, and the members of it that the faults of the
    table go into: a text member, and a whole-number member that is the last of its object.
    object: an object inside tool arguments that a schema lists the members of (empty where
    the road reads no such object). */
struct JsonRoadMessage
{
    juce::var message;
    JsonPath text;
    JsonPath number;
    JsonPath object;
};

/** One row of the table every road where JSON comes in from outside is held to. */
struct StrictJsonCase
{
    enum class Kind
    {
        /** Not JSON to a strict reader: the road refuses the message whole, with the reason. */
        notJson,
        /** The whole number plus 2^64 (which juce's reader wrapped round to the number itself):
            the road reads it as the number sent, which no field of the message holds. */
        past64Bits,
        /** A member that the object's schema does not list, named like one it does: refused
            naming the nearest (roads without such an object skip the row). */
        unknownNestedMember
    };

    const char* label;
    Kind kind;
    /** What the reader says, for notJson rows. */
    const char* reason = "";
};

inline std::vector<StrictJsonCase> strictJsonCases()
{
    using Kind = StrictJsonCase::Kind;
    return {
        { "a member named twice", Kind::notJson, "given twice in one object" },
        { "a member named twice, once with an escaped spelling", Kind::notJson, "given twice in one object" },
        { "a trailing comma in an object", Kind::notJson, "a comma before a closing bracket" },
        { "a raw tab in a string", Kind::notJson, "a control character inside a string" },
        { "a raw U+0001 in a string", Kind::notJson, "a control character inside a string" },
        { "\\a in a string (juce read it as BEL)", Kind::notJson, "an escape that JSON does not have" },
        { "an integer past 2^64", Kind::past64Bits },
        { "an unknown member in a nested object", Kind::unknownNestedMember },
    };
}

namespace strictjsonroads
{
    inline juce::var* memberAt (juce::var& root, const JsonPath& path)
    {
        auto* here = &root;
        for (const auto& step : path)
        {
            if (step.isString())
            {
                auto* object = here->getDynamicObject();
                if (object == nullptr)
                    return nullptr;
                here = object->getProperties().getVarPointer (juce::Identifier (step.toString()));
            }
            else
            {
                auto* list = here->getArray();
                if (list == nullptr || ! juce::isPositiveAndBelow ((int) step, list->size()))
                    return nullptr;
                here = &list->getReference ((int) step);
            }
            if (here == nullptr)
                return nullptr;
        }
        return here;
    }

    /** The message as text with the member at the path written as the raw text given. */
    inline juce::String withRawMember (const juce::var& message, const JsonPath& path, const juce::String& raw)
    {
        const juce::String marker ("@@strict-json-fault@@");
        auto copy = message.clone();
        auto* member = memberAt (copy, path);
        jassert (member != nullptr); // the road's path names no member of its message
        if (member == nullptr)
            return {};
        *member = marker;
        return JsonWriter::toString (copy, true).replace (JsonWriter::quoted (marker), raw);
    }

    /** 2^64 plus the whole number, in decimal. */
    inline juce::String past64Bits (juce::int64 number)
    {
        jassert (number >= 0);
        const auto sum = (unsigned __int128) 1 << 64 | (unsigned __int128) (juce::uint64) number;
        juce::String digits;
        for (auto rest = sum; rest > 0; rest /= 10)
            digits = juce::String::charToString ((juce::juce_wchar) ('0' + (int) (rest % 10))) + digits;
        return digits;
    }
} // namespace strictjsonroads

/** The name the unknownNestedMember row gives its member: the name of the object's first
    member with its last letter left out, a misspelling whose nearest is that member. */
inline juce::String misspeltMemberOf (const JsonRoadMessage& road)
{
    auto copy = road.message.clone();
    const auto* object = strictjsonroads::memberAt (copy, road.object);
    if (object == nullptr || object->getDynamicObject() == nullptr || object->getDynamicObject()->getProperties().isEmpty())
        return {};
    const auto first = object->getDynamicObject()->getProperties().getName (0).toString();
    return first.dropLastCharacters (1);
}

/** The first member of the road's nested object (what misspeltMemberOf misspells). */
inline juce::String firstMemberOf (const JsonRoadMessage& road)
{
    auto copy = road.message.clone();
    const auto* object = strictjsonroads::memberAt (copy, road.object);
    return object != nullptr && object->getDynamicObject() != nullptr ? object->getDynamicObject()->getProperties().getName (0).toString()
                                                                       : juce::String();
}

/** The road's message as text with the row's fault put in; empty for a row the road skips. */
inline juce::String withFault (const JsonRoadMessage& road, const StrictJsonCase& c)
{
    using namespace strictjsonroads;
    const juce::String label (c.label);
    auto copy = road.message.clone();
    if (c.kind == StrictJsonCase::Kind::unknownNestedMember)
    {
        auto* object = road.object.empty() ? nullptr : memberAt (copy, road.object);
        if (object == nullptr || object->getDynamicObject() == nullptr)
            return {};
        object->getDynamicObject()->setProperty (juce::Identifier (misspeltMemberOf (road)), 1);
        return JsonWriter::toString (copy, true);
    }

    const auto* number = memberAt (copy, road.number);
    const auto* text = memberAt (copy, road.text);
    jassert (number != nullptr && text != nullptr && (number->isInt() || number->isInt64()));
    if (number == nullptr || text == nullptr)
        return {};
    const auto numberText = JsonWriter::toString (*number, true);
    const auto name = road.number.back().toString();

    if (c.kind == StrictJsonCase::Kind::past64Bits)
        return withRawMember (road.message, road.number, past64Bits ((juce::int64) *number));

    if (label.startsWith ("a member named twice, once"))
    {
        // The first letter as a \u escape: one name to every reader, other text to a lenient one's check.
        const auto escaped = "\\u" + juce::String::toHexString ((int) name[0]).paddedLeft ('0', 4) + name.substring (1);
        return withRawMember (road.message, road.number, numberText + ", \"" + escaped + "\": " + numberText);
    }
    if (label.startsWith ("a member named twice"))
        return withRawMember (road.message, road.number, numberText + ", " + JsonWriter::quoted (name) + ": " + numberText);
    if (label.startsWith ("a trailing comma"))
    {
        const auto faulty = withRawMember (road.message, road.number, numberText + ",");
        jassert (faulty.contains (numberText + ",}")); // the number is the last member of its object
        return faulty;
    }

    const auto quoted = JsonWriter::quoted (text->toString());
    const auto inside = quoted.dropLastCharacters (1);
    if (label.startsWith ("a raw tab"))
        return withRawMember (road.message, road.text, inside + "\t\"");
    if (label.startsWith ("a raw U+0001"))
        return withRawMember (road.message, road.text, inside + juce::String::charToString (1) + "\"");
    if (label.startsWith ("\\a"))
        return withRawMember (road.message, road.text, inside + "\\a\"");
    jassertfalse; // a row this helper does not know
    return {};
}
} // namespace kavrodaw::test
