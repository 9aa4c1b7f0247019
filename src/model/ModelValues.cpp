#include "model/ModelValues.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kavrodaw::model::values
{
namespace
{
/** Parses the whole trimmed text as a double; nullopt when it is not a number. */
std::optional<double> parseDouble (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;

    const char* begin = utf8.data();
    if (*begin == '+')
        ++begin;

    double result = 0.0;
    const auto [end, ec] = std::from_chars (begin, utf8.data() + utf8.size(), result);
    if (ec != std::errc() || end != utf8.data() + utf8.size())
        return std::nullopt;
    return result;
}

/** The property as a finite double, or nullopt when missing, malformed or not finite. */
std::optional<double> finiteNumber (const juce::ValueTree& tree, const juce::Identifier& name)
{
    const auto* v = tree.getPropertyPointer (name);
    if (v == nullptr || v->isVoid())
        return std::nullopt;

    std::optional<double> number;
    if (v->isString())
        number = parseDouble (v->toString());
    else if (v->isBool() || v->isInt() || v->isInt64() || v->isDouble())
        number = static_cast<double> (*v);

    if (! number.has_value() || ! std::isfinite (*number))
        return std::nullopt;
    return number;
}

/** Integers: parsed exactly when the text is an integer (64-bit values survive), else through double. */
std::optional<juce::int64> integerNumber (const juce::ValueTree& tree, const juce::Identifier& name)
{
    const auto* v = tree.getPropertyPointer (name);
    if (v == nullptr || v->isVoid())
        return std::nullopt;

    if (v->isInt() || v->isInt64() || v->isBool())
        return static_cast<juce::int64> (*v);

    if (v->isString())
    {
        const auto utf8 = v->toString().trim().toStdString();
        const char* begin = utf8.data();
        if (! utf8.empty() && *begin == '+')
            ++begin;
        juce::int64 result = 0;
        const auto [end, ec] = std::from_chars (begin, utf8.data() + utf8.size(), result);
        if (ec == std::errc() && end == utf8.data() + utf8.size())
            return result;
    }

    if (const auto d = finiteNumber (tree, name))
    {
        constexpr auto lo = (double) std::numeric_limits<juce::int64>::min();
        constexpr auto hi = (double) std::numeric_limits<juce::int64>::max();
        if (*d <= lo)
            return std::numeric_limits<juce::int64>::min();
        if (*d >= hi)
            return std::numeric_limits<juce::int64>::max();
        return static_cast<juce::int64> (*d);
    }
    return std::nullopt;
}
} // namespace

double readDouble (const juce::ValueTree& tree, const juce::Identifier& name, double fallback)
{
    return finiteNumber (tree, name).value_or (fallback);
}

float readFloat (const juce::ValueTree& tree, const juce::Identifier& name, float fallback)
{
    const auto d = finiteNumber (tree, name);
    if (! d.has_value())
        return fallback;
    const auto f = static_cast<float> (*d);
    return std::isfinite (f) ? f : fallback;
}

int readInt (const juce::ValueTree& tree, const juce::Identifier& name, int fallback)
{
    const auto i = integerNumber (tree, name);
    if (! i.has_value())
        return fallback;
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(), *i);
}

juce::int64 readInt64 (const juce::ValueTree& tree, const juce::Identifier& name, juce::int64 fallback)
{
    return integerNumber (tree, name).value_or (fallback);
}

bool readBool (const juce::ValueTree& tree, const juce::Identifier& name, bool fallback)
{
    const auto* v = tree.getPropertyPointer (name);
    if (v == nullptr || v->isVoid())
        return fallback;
    return static_cast<bool> (*v);
}

juce::String readString (const juce::ValueTree& tree, const juce::Identifier& name, const juce::String& fallback)
{
    const auto* v = tree.getPropertyPointer (name);
    if (v == nullptr || v->isVoid())
        return fallback;
    return v->toString();
}

juce::Uuid readUuid (const juce::ValueTree& tree, const juce::Identifier& name)
{
    const auto* v = tree.getPropertyPointer (name);
    if (v == nullptr || v->isVoid())
        return juce::Uuid::null();
    return juce::Uuid (v->toString());
}

juce::Colour readColour (const juce::ValueTree& tree, const juce::Identifier& name, juce::Colour fallback)
{
    const auto* v = tree.getPropertyPointer (name);
    if (v == nullptr || v->isVoid())
        return fallback;
    return juce::Colour::fromString (v->toString());
}
} // namespace kavrodaw::model::values

namespace kavrodaw::model
{
juce::Uuid IdRegistry::claim (const juce::Uuid& candidate)
{
    if (! candidate.isNull() && taken.insert (candidate).second)
        return candidate;

    ++numReplaced;
    for (;;)
    {
        juce::Uuid fresh;
        if (taken.insert (fresh).second)
            return fresh;
    }
}
} // namespace kavrodaw::model
