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
    // A long name is shown by its start and its end: two names cut to one length differ at
    // their end (the number a taken name gets), and an answer must tell them apart.
    constexpr int start = 48, end = 12;
    return "\"" + (name.length() > start + end + 4 ? name.substring (0, start) + "..." + name.getLastCharacters (end) : name) + "\"";
}

NameRule::Choice NameRule::capped (const juce::String& wanted)
{
    // Cut before anything reads it character by character: a text of megabytes is read as far
    // as a name can reach, and costs no more than that.
    const bool overLong = wanted.length() > ranges::longestNameRead;
    const auto trimmed = NameText::clean (overLong ? wanted.substring (0, ranges::longestNameRead) : wanted).trim();
    if (NameText::isBlank (trimmed))
        return {}; // nothing that shows is no name
    if (trimmed.length() <= ranges::maxNameLength)
        return { trimmed,
                 overLong ? "the name was cut: no more than its first " + juce::String (ranges::longestNameRead) + " characters are read"
                          : juce::String(),
                 {} };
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

namespace namerule
{
    /** What, in words, has the id that a name writes out whole (32 hex digits, or 36 with
        the dashes, in any case or form that reads as them): a track, bus, VCA group or marker
        of the project, any kind. Empty when the name writes out no id there. Such a name is
        taken: a call that gives that text would reach the thing by its name, not by its id. */
    juce::String holderOfIdNamed (const Project& project, const juce::String& candidate)
    {
        const auto key = NameText::key (candidate);
        if (key.length() != 32 && key.length() != 36)
            return {};
        juce::String holder;
        const auto visit = [&] (const auto* item, const char* what)
        {
            if (item == nullptr || holder.isNotEmpty())
                return;
            const auto id = item->getId();
            if (NameText::key (id.toString()) == key || NameText::key (id.toDashedString()) == key)
                holder = juce::String (what) + " " + NameRule::quoted (item->getName());
        };
        for (const auto& track : project.getTracks())
            visit (track.get(), "the track");
        for (const auto& bus : project.getBuses())
            visit (bus.get(), "the bus");
        visit (project.getMasterBus(), "the bus");
        for (const auto& group : project.getVCAGroups())
            visit (group.get(), "the VCA group");
        if (const auto* markers = project.getMarkerTrack())
            for (const auto& marker : markers->getMarkers())
                visit (marker.get(), "the marker");
        return holder;
    }

    /** What the rule makes of candidate names of one kind in one project. */
    struct Candidates
    {
        const Project& project;
        NameRule::Kind kind;
        const std::vector<juce::Uuid>& except;
        const juce::StringArray& taken;

        /** True when the candidate is (or reads as) the master bus's name, for a bus. */
        bool namesMasterBus (const juce::String& candidate) const
        {
            if (kind != NameRule::Kind::bus)
                return false;
            const auto* master = project.getMasterBus();
            return NameText::readsAs (candidate, "Master") || (master != nullptr && NameText::readsAs (candidate, master->getName()));
        }

        bool isFree (const juce::String& candidate) const
        {
            const auto key = NameText::key (candidate);
            for (const auto& name : taken)
                if (NameText::key (name) == key)
                    return false;
            return ! NameRule::isTaken (project, kind, candidate, except) && holderOfIdNamed (project, candidate).isEmpty();
        }

        /** Why a name that is not free is taken, for a note or a refusal. */
        juce::String whyTaken (const juce::String& candidate) const
        {
            const auto what = NameRule::describe (kind);
            if (const auto idOf = holderOfIdNamed (project, candidate); idOf.isNotEmpty())
                return NameRule::quoted (candidate) + " is the id of " + idOf + ", which a name would stand in for";
            return "a " + what + " is already named " + NameRule::quoted (holderOf (candidate));
        }

        /** The name with the first number after it that makes it free; the number goes after
            the name, which is cut further when both would be too long. */
        juce::String numbered (const juce::String& name) const
        {
            for (int n = 2;; ++n)
            {
                const auto suffix = " " + juce::String (n);
                const auto candidate = name.substring (0, ranges::maxNameLength - suffix.length()).trimEnd() + suffix;
                if (isFree (candidate) && ! namesMasterBus (candidate))
                    return candidate;
            }
        }

        /** The name, as it is written, of what already holds the candidate's name: a name given
            earlier (an earlier one in a file being opened, in a call), else another thing's of the
            kind. A note then names what is there ("Keys"), not the spelling that met it ("KEYS"). */
        juce::String holderOf (const juce::String& candidate) const
        {
            for (const auto& name : taken)
                if (NameText::sameName (name, candidate))
                    return name.trim();
            juce::String existing = candidate;
            forEachName (project, kind, except, [&] (const juce::String& name)
                         {
                             if (NameText::sameName (name, candidate))
                                 existing = name.trim();
                         });
            return existing;
        }
    };

    /** True when the text holds a character past ASCII and its controls (a name that held only
        those and shows nothing was sent something a reader could take for a name). */
    bool hasCharactersBeyondAscii (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            if (p.getAndAdvance() > 0x9f)
                return true;
        return false;
    }

    juce::String joined (const juce::String& first, const juce::String& second)
    {
        return first.isEmpty() ? second : second.isEmpty() ? first : first + "; " + second;
    }
} // namespace namerule

NameRule::Choice NameRule::choose (const Project& project, Kind kind, const juce::String& wanted, WhenTaken whenTaken,
                                   const std::vector<juce::Uuid>& except, const juce::StringArray& taken)
{
    auto choice = capped (wanted);
    const auto what = describe (kind);
    if (choice.name.isEmpty())
        return { {}, {},
                 "A " + what + " needs a name that is not blank"
                     + (namerule::hasCharactersBeyondAscii (wanted) ? juce::String (": spaces, invisible characters and lone accent marks show nothing")
                                                                    : juce::String()) };

    const namerule::Candidates candidates { project, kind, except, taken };
    if (candidates.namesMasterBus (choice.name))
    {
        if (NameText::sameName (choice.name, "Master")
            || (project.getMasterBus() != nullptr && NameText::sameName (choice.name, project.getMasterBus()->getName())))
            return { {}, {}, quoted (choice.name) + " names the master bus" };
        return { {}, {}, quoted (choice.name) + " reads as \"Master\", the master bus's name: it has Cyrillic or Greek letters drawn like Latin ones" };
    }

    if (candidates.isFree (choice.name))
        return choice;

    if (whenTaken == WhenTaken::refuse)
    {
        if (const auto idOf = namerule::holderOfIdNamed (project, choice.name); idOf.isNotEmpty())
            return { {}, {}, "A " + what + " may not be named " + quoted (choice.name) + ": it is the id of " + idOf
                                 + ", which a name would stand in for" };
        const auto plural = kind == Kind::bus ? juce::String ("bus names") : what + " names";
        return { {}, {}, "A " + what + " named " + quoted (candidates.holderOf (choice.name)) + " exists already (" + plural
                             + " are matched ignoring case)" };
    }

    const auto candidate = candidates.numbered (choice.name);
    const auto why = candidates.whyTaken (choice.name) + ", so this one is named " + quoted (candidate);
    return { candidate, namerule::joined (choice.note, why), {} };
}

NameRule::Choice NameRule::settled (const Project& project, Kind kind, const juce::String& name, const juce::String& fallback,
                                    const std::vector<juce::Uuid>& except, const juce::StringArray& taken)
{
    auto choice = capped (name);
    const auto what = describe (kind);
    const namerule::Candidates candidates { project, kind, except, taken };
    if (choice.name.isEmpty())
    {
        if (capped (fallback).name.isEmpty())
            return { name, {}, {} }; // kept as it was: there is nothing to give it
        auto named = settled (project, kind, fallback, {}, except, taken);
        named.note = namerule::joined (choice.note, "a " + what + " had no name that shows, so it is named " + quoted (named.name));
        return named;
    }

    if (candidates.namesMasterBus (choice.name))
    {
        const auto candidate = candidates.numbered (choice.name);
        return { candidate,
                 namerule::joined (choice.note, "a bus named " + quoted (choice.name) + " would read as the master bus, so it is named "
                                                    + quoted (candidate)),
                 {} };
    }

    if (candidates.isFree (choice.name))
        return choice;

    const auto candidate = candidates.numbered (choice.name);
    return { candidate, namerule::joined (choice.note, candidates.whyTaken (choice.name) + ", so " + quoted (choice.name) + " is named " + quoted (candidate)),
             {} };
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
