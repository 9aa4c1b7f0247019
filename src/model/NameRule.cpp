#include "model/NameRule.h"

#include "app/NameText.h"
#include "model/MarkerTrack.h"
#include "model/ModelRanges.h"
#include "model/Project.h"

#include <algorithm>

namespace kavrodaw::model
{
namespace namerule
{
    bool isExcepted (const std::vector<juce::Uuid>& except, const juce::Uuid& id)
    {
        return std::find (except.begin(), except.end(), id) != except.end();
    }

    /** Calls visit with each stored name of the kind, but those of the excepted things. */
    template <typename Visit>
    void forEachName (const Project& project, NameRule::Kind kind, const std::vector<juce::Uuid>& except, Visit&& visit)
    {
        const auto visitAll = [&] (const auto& list)
        {
            for (const auto& item : list)
                if (item != nullptr && ! isExcepted (except, item->getId()))
                    visit (item->getName());
        };

        switch (kind)
        {
            case NameRule::Kind::track: visitAll (project.getTracks()); break;
            case NameRule::Kind::bus: visitAll (project.getBuses()); break;
            case NameRule::Kind::vcaGroup: visitAll (project.getVCAGroups()); break;
            case NameRule::Kind::marker:
                if (const auto* markers = project.getMarkerTrack())
                    visitAll (markers->getMarkers());
                break;
        }
    }
} // namespace namerule

juce::String NameRule::describe (Kind kind)
{
    switch (kind)
    {
        case Kind::track: return "track";
        case Kind::bus: return "bus";
        case Kind::vcaGroup: return "VCA group";
        case Kind::marker: return "marker";
    }
    return "thing";
}

juce::String NameRule::quoted (const juce::String& name)
{
    return "\"" + (name.length() > 64 ? name.substring (0, 64) + "..." : name) + "\"";
}

NameRule::Choice NameRule::capped (const juce::String& wanted)
{
    const auto trimmed = NameText::clean (wanted).trim();
    if (trimmed.length() <= ranges::maxNameLength)
        return { trimmed, {}, {} };
    return { trimmed.substring (0, ranges::maxNameLength).trimEnd(),
             "the name was cut to " + juce::String (ranges::maxNameLength) + " characters, the longest a name can be", {} };
}

bool NameRule::isTaken (const Project& project, Kind kind, const juce::String& name, const std::vector<juce::Uuid>& except)
{
    const auto wanted = NameText::key (name);
    if (wanted.isEmpty())
        return false;
    bool taken = false;
    namerule::forEachName (project, kind, except, [&] (const juce::String& existing) { taken = taken || NameText::key (existing) == wanted; });
    return taken;
}

NameRule::Choice NameRule::choose (const Project& project, Kind kind, const juce::String& wanted, WhenTaken whenTaken,
                                   const std::vector<juce::Uuid>& except, const juce::StringArray& taken)
{
    auto choice = capped (wanted);
    const auto what = describe (kind);
    if (choice.name.isEmpty())
        return { {}, {}, "A " + what + " needs a name that is not blank" };

    const auto masterBus = [&] (const juce::String& candidate)
    {
        const auto key = NameText::key (candidate);
        return kind == Kind::bus
               && (key == "master" || (project.getMasterBus() != nullptr && NameText::key (project.getMasterBus()->getName()) == key));
    };
    if (masterBus (choice.name))
        return { {}, {}, quoted (choice.name) + " names the master bus" };

    const auto isFree = [&] (const juce::String& candidate)
    {
        const auto key = NameText::key (candidate);
        for (const auto& name : taken)
            if (NameText::key (name) == key)
                return false;
        return ! isTaken (project, kind, candidate, except);
    };
    if (isFree (choice.name))
        return choice;

    if (whenTaken == WhenTaken::refuse)
    {
        juce::String existing = choice.name;
        namerule::forEachName (project, kind, except, [&] (const juce::String& name)
                               {
                                   if (NameText::sameName (name, choice.name))
                                       existing = name.trim();
                               });
        const auto plural = kind == Kind::bus ? juce::String ("bus names") : what + " names";
        return { {}, {}, "A " + what + " named " + quoted (existing) + " exists already (" + plural + " are matched ignoring case)" };
    }

    // The number goes after the name, which is cut further when both would be too long.
    for (int n = 2;; ++n)
    {
        const auto suffix = " " + juce::String (n);
        const auto candidate = choice.name.substring (0, ranges::maxNameLength - suffix.length()).trimEnd() + suffix;
        if (isFree (candidate) && ! masterBus (candidate))
        {
            const auto why = "a " + what + " is already named " + quoted (choice.name) + ", so this one is named " + quoted (candidate);
            return { candidate, choice.note.isNotEmpty() ? choice.note + "; " + why : why, {} };
        }
    }
}

juce::String NameRule::freeName (const Project& project, Kind kind, const juce::String& wanted, const juce::String& fallback,
                                 const std::vector<juce::Uuid>& except)
{
    auto chosen = choose (project, kind, wanted, WhenTaken::number, except);
    if (chosen.isRefused())
        chosen = choose (project, kind, fallback, WhenTaken::number, except);
    return chosen.name;
}

NameRule::Choice NameRule::forTrack (const Project& project, const juce::String& wanted, const std::vector<juce::Uuid>& except,
                                     const juce::StringArray& taken)
{
    return choose (project, Kind::track, wanted, WhenTaken::number, except, taken);
}
} // namespace kavrodaw::model
