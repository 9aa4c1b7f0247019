#include "cloud/LoopPlanParser.h"

#include "app/Logger.h"
#include "app/OutsideText.h"

namespace kavrodaw::cloud
{
namespace
{
    const juce::StringArray& roles()
    {
        static const juce::StringArray list { "arp", "atmosphere", "bass", "brass", "choir", "chords", "drums",
                                              "ethnic_lead", "foley", "fx", "guitar", "hihat", "impact", "kick", "lead",
                                              "lead_synth", "melody", "organ", "pad", "percussion", "piano", "plucked",
                                              "riser", "snare", "strings", "sub_bass", "vocal" };
        return list;
    }

    const juce::StringArray& registers()
    {
        static const juce::StringArray list { "high", "low", "mid", "sub", "very_high" };
        return list;
    }

    const juce::StringArray& rhythmRoles()
    {
        static const juce::StringArray list { "call", "foundation", "ornamental", "response", "sustained", "syncopated" };
        return list;
    }

    bool isPresent (const juce::var& object, const juce::Identifier& name)
    {
        auto* o = object.isArray() ? nullptr : object.getDynamicObject();
        if (o == nullptr || ! o->hasProperty (name))
            return false;
        const auto& value = o->getProperty (name);
        return ! value.isVoid() && ! value.isUndefined();
    }

    int integerOf (const juce::var& object, const juce::Identifier& name)
    {
        if (! isPresent (object, name))
            return 0;
        const auto& value = object[name];
        if (value.isString())
            return value.toString().getIntValue();
        return (int) juce::jlimit (-2.0e9, 2.0e9, (double) value);
    }
} // namespace

bool fieldStr (const juce::var& object, const juce::Identifier& name, juce::String& out)
{
    if (! isPresent (object, name))
        return false;
    const auto text = object[name].toString();
    if (text.isEmpty())
        return false;
    out = text;
    return true;
}

bool LoopPlanParser::isKnownRole (const juce::String& role)
{
    return roles().contains (role.toLowerCase());
}

bool LoopPlanParser::validateTrack (const juce::var& track, const juce::String& planKey, const juce::String& planScale, int index)
{
    const auto prefix = "LoopPlanParser track[" + juce::String (index) + "]";

    juce::String role, key, scale;
    if (! fieldStr (track, "role", role))
    {
        Logger::warning (prefix + ": missing role field");
        return false;
    }
    if (! isKnownRole (role))
    {
        Logger::warning (prefix + ": unknown role \"" + role + "\" -- plan rejected (update client to latest version)");
        return false;
    }
    if (! fieldStr (track, "key", key))
    {
        Logger::warning (prefix + ": missing key field");
        return false;
    }
    if (! fieldStr (track, "scale", scale))
    {
        Logger::warning (prefix + ": missing scale field");
        return false;
    }
    if (key != planKey || scale.toLowerCase() != planScale.toLowerCase())
    {
        Logger::warning (prefix + ": key/scale mismatch: track has " + key + "/" + scale + " but plan has " + planKey + "/" + planScale);
        return false;
    }

    if (isPresent (track, "register"))
        if (const auto value = track["register"].toString(); ! registers().contains (value.toLowerCase()))
            Logger::warning (prefix + ": unknown register \"" + value + "\" (ignored)");

    if (isPresent (track, "rhythm_role"))
        if (const auto value = track["rhythm_role"].toString(); ! rhythmRoles().contains (value.toLowerCase()))
            Logger::warning (prefix + ": unknown rhythm_role \"" + value + "\" (ignored)");

    return true;
}

std::optional<juce::var> LoopPlanParser::parse (const juce::String& text)
{
    if (text.isEmpty())
    {
        Logger::warning ("LoopPlanParser: empty input");
        return std::nullopt;
    }

    juce::var plan;
    const auto parsed = OutsideText::parseJson (text, OutsideText::JsonType::any, plan, maxPlanBytes);
    if (parsed.failed() || plan.isArray() || plan.getDynamicObject() == nullptr)
    {
        Logger::warning ("LoopPlanParser: invalid JSON -- " + (parsed.failed() ? parsed.getErrorMessage() : juce::String()));
        return std::nullopt;
    }

    if (const auto version = integerOf (plan, "version"); version != 1)
    {
        Logger::warning ("LoopPlanParser: unsupported version " + juce::String (version));
        return std::nullopt;
    }

    const auto bars = integerOf (plan, "bars");
    if (bars != 8 && bars != 16)
    {
        Logger::warning ("LoopPlanParser: invalid bars=" + juce::String (bars) + " (expected 8 or 16)");
        return std::nullopt;
    }

    juce::String key, scale, genre;
    if (! fieldStr (plan, "key", key))
    {
        Logger::warning ("LoopPlanParser: missing key field");
        return std::nullopt;
    }
    if (! fieldStr (plan, "scale", scale))
    {
        Logger::warning ("LoopPlanParser: missing scale field");
        return std::nullopt;
    }
    if (! fieldStr (plan, "genre", genre))
    {
        Logger::warning ("LoopPlanParser: missing genre field");
        return std::nullopt;
    }

    const auto* tracks = plan["tracks"].getArray();
    if (tracks == nullptr || tracks->isEmpty())
    {
        Logger::warning ("LoopPlanParser: tracks array missing or empty");
        return std::nullopt;
    }

    for (int i = 0; i < tracks->size(); ++i)
        if (! validateTrack (tracks->getReference (i), key, scale, i))
            return std::nullopt;

    Logger::info ("LoopPlanParser: valid plan -- genre=\"" + genre + "\" bars=" + juce::String (bars)
                  + " tracks=" + juce::String (tracks->size()));
    return plan;
}
} // namespace kavrodaw::cloud
