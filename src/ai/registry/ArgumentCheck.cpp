#include "ai/registry/ArgumentCheck.h"

#include "ai/registry/NameResolver.h"
#include "ai/registry/ToolSupport.h"
#include "app/OutsideText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace kavrodaw::ai::tools
{
// Named, not anonymous: the folder's sources are compiled together.
namespace argumentcheck
{
    bool isNumber (const juce::var& v)
    {
        return v.isInt() || v.isInt64() || v.isDouble();
    }

    bool isObject (const juce::var& v)
    {
        return v.getDynamicObject() != nullptr && ! v.isArray();
    }

    bool isNull (const juce::var& v)
    {
        return v.isVoid() || v.isUndefined();
    }

    /** A number as a person writes it: whole numbers without a point. */
    juce::String numberText (double d)
    {
        if (std::isfinite (d) && d == std::trunc (d) && std::abs (d) < 1.0e15)
            return juce::String ((juce::int64) d);
        return juce::var (d).toString().replace (".0e", "e");
    }

    /** The given value as the refusal quotes it, cut short. */
    juce::String shown (const juce::var& v)
    {
        if (isNumber (v))
            return numberText ((double) v);
        if (v.isBool())
            return (bool) v ? "true" : "false";
        if (isNull (v))
            return "null";
        if (v.isArray())
            return "a list";
        if (isObject (v))
            return "an object";
        const auto text = v.toString();
        return "\"" + (text.length() > 40 ? text.substring (0, 40) + "..." : text) + "\"";
    }

    /** Text that is a plain decimal number, read whole (no "inf", "nan" or hex). */
    bool readsAsNumber (const juce::String& text, double& result)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || trimmed.length() > 64 || ! trimmed.containsOnly ("0123456789+-.eE"))
            return false;
        const auto utf8 = trimmed.toStdString();
        char* end = nullptr;
        result = std::strtod (utf8.c_str(), &end);
        return end == utf8.c_str() + utf8.size();
    }

    juce::String typeWords (const juce::String& type)
    {
        if (type == "number") return "a number";
        if (type == "integer") return "a whole number";
        if (type == "string") return "a text";
        if (type == "boolean") return "true or false";
        if (type == "array") return "a list";
        if (type == "object") return "an object";
        return "a " + type;
    }

    juce::String choicesText (const juce::Array<juce::var>& choices)
    {
        juce::StringArray words;
        for (const auto& c : choices)
            words.add (isNumber (c) ? numberText ((double) c) : c.toString());
        return words.joinIntoString (", ");
    }

    struct Checker
    {
        const juce::String& toolName;
        const juce::StringArray& alsoReads;

        /** The first misfit of the value (empty when it fits); out gets the value as read. */
        juce::String check (const juce::String& path, const juce::var& value, const juce::var& schema, bool withRequired,
                            juce::var& out) const
        {
            out = value;
            if (! isObject (schema))
                return {};

            if (const auto* alternatives = schema["anyOf"].getArray(); alternatives != nullptr && ! alternatives->isEmpty())
                return checkAlternatives (path, value, *alternatives, out);

            const auto type = schema["type"].toString();
            juce::String why;
            if (type == "number" || type == "integer")
                why = checkNumber (path, value, schema, type == "integer", out);
            else if (type == "string")
                why = checkText (path, value, schema, out);
            else if (type == "boolean")
                why = checkTruth (path, value, out);
            else if (type == "array")
                why = checkList (path, value, schema, out);
            else if (type == "object")
                why = checkObject (path, value, schema, withRequired, out);
            else if (const auto* choices = schema["enum"].getArray(); choices != nullptr && ! choices->contains (value))
                why = path + " is one of " + choicesText (*choices) + " (got " + shown (value) + ")";
            return why;
        }

        juce::String checkAlternatives (const juce::String& path, const juce::var& value, const juce::Array<juce::var>& alternatives,
                                        juce::var& out) const
        {
            juce::String sameKindWhy;
            juce::StringArray kinds;
            for (const auto& alternative : alternatives)
            {
                juce::var read;
                const auto why = check (path, value, alternative, true, read);
                if (why.isEmpty())
                {
                    out = read;
                    return {};
                }
                const auto type = alternative["type"].toString();
                kinds.addIfNotAlreadyThere (typeWords (type));
                // The alternative of the value's own kind says best what is wrong with it.
                const bool sameKind = (type == "object" && isObject (value)) || (type == "array" && value.isArray())
                                      || (type == "string" && value.isString())
                                      || ((type == "number" || type == "integer") && isNumber (value));
                if (sameKind && sameKindWhy.isEmpty())
                    sameKindWhy = why;
            }
            return sameKindWhy.isNotEmpty() ? sameKindWhy : path + " is " + kinds.joinIntoString (" or ");
        }

        static juce::String checkNumber (const juce::String& path, const juce::var& value, const juce::var& schema, bool whole,
                                         juce::var& out)
        {
            double number = 0.0;
            if (isNumber (value))
                number = (double) value;
            else if (! (value.isString() && readsAsNumber (value.toString(), number)))
                return path + " is a number";
            if (! std::isfinite (number))
                return path + " is a finite number";
            if (whole && number != std::trunc (number))
                return path + " is a whole number (got " + shown (value) + ")";

            const auto lo = schema["minimum"], hi = schema["maximum"];
            const auto loOpen = schema["exclusiveMinimum"], hiOpen = schema["exclusiveMaximum"];
            // No field holds a whole number past 64 bits: such a one is out of bounds whatever
            // bounds the schema gives (or none), never a small number wrapped round.
            constexpr double past64Bits = 9223372036854775808.0;
            const bool pastAnyField = whole && (number >= past64Bits || number < -past64Bits);
            const bool below = (isNumber (lo) && number < (double) lo) || (isNumber (loOpen) && number <= (double) loOpen);
            const bool above = (isNumber (hi) && number > (double) hi) || (isNumber (hiOpen) && number >= (double) hiOpen);
            if (below || above || pastAnyField)
            {
                // A bound that is only the int's (see completeSchema) goes unsaid beside the other.
                const bool lowIsTheInts = isNumber (lo) && (double) lo == (double) std::numeric_limits<int>::min();
                const bool highIsTheInts = isNumber (hi) && (double) hi == (double) std::numeric_limits<int>::max();
                auto low = isNumber (lo) ? numberText ((double) lo) : isNumber (loOpen) ? "above " + numberText ((double) loOpen) : juce::String();
                auto high = isNumber (hi) ? numberText ((double) hi) : isNumber (hiOpen) ? "below " + numberText ((double) hiOpen) : juce::String();
                if (low.isNotEmpty() && high.isNotEmpty() && (lowIsTheInts != highIsTheInts))
                    (below ? high : low) = {};
                const auto got = " (got " + shown (value) + ")";
                if (low.isNotEmpty() && high.isNotEmpty())
                    return path + " is from " + low + " to " + high + got;
                if (low.isEmpty() && high.isEmpty())
                    return path + " is a whole number of at most 64 bits" + got;
                return path + (low.isNotEmpty() ? " is at least " + low : " is at most " + high) + got;
            }

            if (const auto* choices = schema["enum"].getArray())
            {
                bool listed = false;
                for (const auto& c : *choices)
                    listed = listed || (isNumber (c) && (double) c == number);
                if (! listed)
                    return path + " is one of " + choicesText (*choices) + " (got " + shown (value) + ")";
            }

            if (! whole)
                out = isNumber (value) ? value : juce::var (number);
            else if (value.isInt() || value.isInt64())
                out = value.isInt64() && (juce::int64) value >= std::numeric_limits<int>::min() && (juce::int64) value <= std::numeric_limits<int>::max()
                          ? juce::var ((int) (juce::int64) value)
                          : value; // as read, every digit kept
            else if (number >= (double) std::numeric_limits<int>::min() && number <= (double) std::numeric_limits<int>::max())
                out = (int) number;
            else
                out = (juce::int64) number;
            return {};
        }

        static juce::String checkText (const juce::String& path, const juce::var& value, const juce::var& schema, juce::var& out)
        {
            juce::String text;
            if (value.isString())
                text = value.toString();
            else if (isNumber (value) && std::isfinite ((double) value))
                text = numberText ((double) value);
            else
                return path + " is a text";

            const auto minLength = schema["minLength"], maxLength = schema["maxLength"];
            if (isNumber (maxLength) && text.length() > (int) maxLength)
                return path + " is at most " + numberText ((double) maxLength) + " characters long (got " + juce::String (text.length())
                       + ")";
            if (isNumber (minLength) && text.length() < (int) minLength)
                return path + " is at least " + numberText ((double) minLength) + " characters long";

            if (const auto* choices = schema["enum"].getArray())
            {
                // Tools read their choices trimmed and in any case; the text goes to them as given.
                const auto wanted = text.trim();
                bool listed = false;
                for (const auto& c : *choices)
                    listed = listed || (c.isString() && c.toString().equalsIgnoreCase (wanted));
                if (! listed)
                    return path + " is one of " + choicesText (*choices) + " (got " + shown (value) + ")";
            }

            out = value.isString() ? value : juce::var (text);
            return {};
        }

        static juce::String checkTruth (const juce::String& path, const juce::var& value, juce::var& out)
        {
            if (value.isBool())
                return {};
            if (isNumber (value) && ((double) value == 0.0 || (double) value == 1.0))
            {
                out = (double) value == 1.0;
                return {};
            }
            if (value.isString() && (value.toString().trim().equalsIgnoreCase ("true") || value.toString().trim().equalsIgnoreCase ("false")))
            {
                out = value.toString().trim().equalsIgnoreCase ("true");
                return {};
            }
            return path + " is true or false";
        }

        juce::String checkList (const juce::String& path, const juce::var& value, const juce::var& schema, juce::var& out) const
        {
            const auto items = schema["items"];
            if (! value.isArray())
                return path + " is a list";
            auto list = *value.getArray();

            const auto minItems = schema["minItems"], maxItems = schema["maxItems"];
            const bool tooFew = isNumber (minItems) && list.size() < (int) minItems;
            const bool tooMany = isNumber (maxItems) && list.size() > (int) maxItems;
            if (tooFew || tooMany)
            {
                const auto got = " (got " + juce::String (list.size()) + ")";
                if (isNumber (minItems) && isNumber (maxItems))
                    return path + " holds " + numberText ((double) minItems) + " to " + numberText ((double) maxItems) + " entries" + got;
                return path + " holds " + (tooFew ? "at least " + numberText ((double) minItems) : "at most " + numberText ((double) maxItems))
                       + " entries" + got;
            }

            bool changed = false;
            for (int i = 0; i < list.size(); ++i)
            {
                juce::var read;
                if (const auto why = check (path + "[" + juce::String (i) + "]", list.getReference (i), items, true, read); why.isNotEmpty())
                    return why;
                if (! sameValue (read, list.getReference (i)))
                {
                    list.set (i, read);
                    changed = true;
                }
            }
            out = changed ? juce::var (list) : value;
            return {};
        }

        juce::String checkObject (const juce::String& path, const juce::var& value, const juce::var& schema, bool withRequired,
                                  juce::var& out) const
        {
            if (! isObject (value))
                return path.isEmpty() ? toolName + " takes an object of arguments" : path + " is an object";

            auto* given = value.getDynamicObject();
            const auto* requiredMembers = schema["required"].getArray();
            const auto isRequired = [requiredMembers] (const juce::String& key) { return requiredMembers != nullptr && requiredMembers->contains (key); };

            if (withRequired && requiredMembers != nullptr)
                for (const auto& r : *requiredMembers)
                    if (const auto key = r.toString(); key.isNotEmpty() && (! given->hasProperty (key) || isNull (given->getProperty (key))))
                    {
                        // A required member given under a misspelt name is named as given.
                        if (const auto misspelt = misspellingOf (path, key, *given, schema); misspelt.isNotEmpty())
                            return unknownMember (path, misspelt, schema["properties"]);
                        return (path.isEmpty() ? toolName : path) + " needs " + key;
                    }

            // The members read otherwise than given (a void var: left out), applied to a fresh copy.
            std::vector<std::pair<juce::Identifier, juce::var>> readOtherwise;
            if (auto* properties = schema["properties"].getDynamicObject())
            {
                for (const auto& p : properties->getProperties())
                {
                    const auto key = p.name.toString();
                    if (! given->hasProperty (p.name))
                        continue;
                    const auto member = given->getProperty (p.name);
                    if (isNull (member) && (! isRequired (key) || ! withRequired))
                    {
                        // A null member is a member not given (a required one may still be
                        // filled in by the tool's completion, checked after it).
                        readOtherwise.emplace_back (p.name, juce::var());
                        continue;
                    }

                    juce::var memberRead;
                    if (const auto why = check (path.isEmpty() ? key : path + "." + key, member, p.value, true, memberRead); why.isNotEmpty())
                        return why;
                    if (! sameValue (memberRead, member))
                        readOtherwise.emplace_back (p.name, memberRead);
                }
            }

            // A schema that holds its members to its own list refuses a member it does not
            // have, naming the nearest it has: a misspelt name is never dropped unheard.
            if (holdsToItsList (schema))
                for (const auto& member : given->getProperties())
                    if (! schema["properties"].hasProperty (member.name) && ! readsAsWell (path, member.name.toString()))
                        return unknownMember (path, member.name.toString(), schema["properties"]);

            if (! readOtherwise.empty())
            {
                auto* copy = new juce::DynamicObject(); // owned by out
                out = juce::var (copy);
                for (const auto& member : given->getProperties())
                {
                    const auto it = std::find_if (readOtherwise.begin(), readOtherwise.end(),
                                                  [&] (const auto& r) { return r.first == member.name; });
                    if (it == readOtherwise.end())
                        copy->setProperty (member.name, member.value);
                    else if (! isNull (it->second))
                        copy->setProperty (member.name, it->second);
                }
            }
            return {};
        }

        static bool holdsToItsList (const juce::var& schema)
        {
            const auto extra = schema["additionalProperties"];
            return extra.isBool() && ! (bool) extra;
        }

        /** The member given that the schema does not list and whose nearest listed member is
            the key; empty for none. */
        juce::String misspellingOf (const juce::String& path, const juce::String& key, juce::DynamicObject& given,
                                    const juce::var& schema) const
        {
            if (! holdsToItsList (schema))
                return {};
            juce::StringArray known;
            if (auto* properties = schema["properties"].getDynamicObject())
                for (const auto& p : properties->getProperties())
                    known.add (p.name.toString());
            for (const auto& member : given.getProperties())
                if (! schema["properties"].hasProperty (member.name) && ! readsAsWell (path, member.name.toString())
                    && NameResolver::nearestSpelling (known, member.name.toString()) == key)
                    return member.name.toString();
            return {};
        }

        /** True when the tool reads the member of the object at the path under a name its
            schema leaves out (see checkArguments' alsoReads). */
        bool readsAsWell (const juce::String& path, const juce::String& member) const
        {
            if (path.isEmpty())
                return alsoReads.contains (member);
            // "instruments[2]" is "instruments[]": the list positions are left out.
            juce::String generic;
            for (int i = 0; i < path.length(); ++i)
            {
                generic << path[i];
                if (path[i] == '[')
                    while (i + 1 < path.length() && path[i + 1] != ']')
                        ++i;
            }
            return alsoReads.contains (generic + "." + member);
        }

        /** Why a member the schema does not have is refused: its name, and the member of the
            schema nearest to it (by letters, a misspelling's one) when one is near. */
        juce::String unknownMember (const juce::String& path, const juce::String& member, const juce::var& properties) const
        {
            juce::StringArray known;
            if (auto* object = properties.getDynamicObject())
                for (const auto& p : object->getProperties())
                    known.add (p.name.toString());
            const auto where = path.isEmpty() ? toolName : path;
            auto text = "\"" + member.substring (0, 64) + "\" is no argument of " + where;
            if (known.isEmpty())
                return text + ", which takes none";
            const auto nearest = NameResolver::nearestSpelling (known, member);
            text << (nearest.isNotEmpty() ? "; the nearest is \"" + nearest + "\"" : juce::String())
                 << " (" << where << " takes " << known.joinIntoString (", ") << ")";
            return text;
        }

        /** The same value of the same kind (a list or an object: the same one). */
        static bool sameValue (const juce::var& a, const juce::var& b)
        {
            if (a.isArray() || b.isArray() || isObject (a) || isObject (b))
                return a.getArray() == b.getArray() && a.getDynamicObject() == b.getDynamicObject();
            return a.hasSameTypeAs (b) && a == b;
        }
    };
} // namespace argumentcheck

namespace argumentcheck
{
    void complete (const juce::var& schema, bool isArguments)
    {
        auto* object = schema.getDynamicObject();
        if (object == nullptr || schema.isArray())
            return;
        const auto type = object->getProperty ("type").toString();
        auto* properties = object->getProperty ("properties").getDynamicObject();

        // The arguments object takes what it lists, whether it lists any; an object inside
        // it that lists none is a map of any names (plug-in parameters by name, say).
        if (type == "object" && (isArguments || properties != nullptr) && ! object->hasProperty ("additionalProperties"))
            object->setProperty ("additionalProperties", false);

        // The tools read an integer into an int: a bound the schema leaves out is the int's.
        if (type == "integer" && ! object->hasProperty ("enum"))
        {
            if (! object->hasProperty ("minimum") && ! object->hasProperty ("exclusiveMinimum"))
                object->setProperty ("minimum", std::numeric_limits<int>::min());
            if (! object->hasProperty ("maximum") && ! object->hasProperty ("exclusiveMaximum"))
                object->setProperty ("maximum", std::numeric_limits<int>::max());
        }

        if (properties != nullptr)
            for (const auto& member : properties->getProperties())
                complete (member.value, false);
        complete (object->getProperty ("items"), false);
        if (const auto* alternatives = object->getProperty ("anyOf").getArray())
            for (const auto& alternative : *alternatives)
                complete (alternative, false);
    }
} // namespace argumentcheck

void completeSchema (juce::var& schema)
{
    argumentcheck::complete (schema, true);
}

juce::var schemaFromText (const juce::String& schemaJson)
{
    juce::var schema;
    const auto read = OutsideText::parseJson (schemaJson, OutsideText::JsonType::object, schema);
    jassert (read.wasOk()); // a tool's own schema text that is not JSON
    (void) read;            // without assertions: a tool that publishes no schema
    completeSchema (schema);
    return schema;
}

CheckedArguments checkArguments (const juce::String& toolName, const juce::var& schema, const juce::var& args, bool withRequired,
                                 const juce::StringArray& alsoReads)
{
    const argumentcheck::Checker checker { toolName, alsoReads };
    CheckedArguments result;
    // A tool that publishes no schema reads what it is given.
    if (! argumentcheck::isObject (schema))
    {
        result.args = args;
        return result;
    }
    juce::var read;
    // The arguments are an object whatever the schema says.
    const auto why = argumentcheck::isObject (args) ? checker.check ({}, args, schema, withRequired, read) : toolName + " takes an object of arguments";
    if (why.isNotEmpty())
        result.refusal = why;
    else
        result.args = read;
    return result;
}
} // namespace kavrodaw::ai::tools
