#include "ai/registry/NameResolver.h"

#include "ai/registry/ToolSupport.h"
#include "app/AppSettings.h"
#include "app/NameText.h"
#include "model/Bus.h"
#include "model/MarkerTrack.h"
#include "model/ModelRanges.h"
#include "model/NameRule.h"
#include "model/Project.h"
#include "model/VCAGroup.h"
#include "plugins/PluginManager.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace kavrodaw::ai
{
namespace nameresolver
{
    const NameKind trackKind { "track", "tracks", {}, {} };

    bool isOneOf (const juce::String& text, std::initializer_list<const char*> phrases)
    {
        for (const auto* phrase : phrases)
            if (text == phrase)
                return true;
        return false;
    }

    /** The text an entry holds, or none for one that is not plain text. */
    std::optional<juce::String> textOf (const juce::var& given)
    {
        if (given.isArray() || given.isObject() || given.isVoid() || given.isUndefined() || given.isBinaryData() || given.isMethod())
            return std::nullopt;
        return given.toString();
    }

    /** The id a text writes out whole (32 hex digits, or 36 with the dashes), else null. */
    juce::Uuid idWrittenOut (const juce::String& text)
    {
        const auto trimmed = text.trim().toLowerCase();
        if (trimmed.length() != 32 && trimmed.length() != 36)
            return juce::Uuid::null();
        const juce::Uuid id (trimmed);
        if (id.isNull() || (id.toString() != trimmed && id.toDashedString() != trimmed))
            return juce::Uuid::null();
        return id;
    }

    juce::String candidateKey (const NameCandidate& candidate)
    {
        return candidate.key.isNotEmpty() ? candidate.key : NameText::key (candidate.name);
    }

    juce::String shownOf (const NameCandidate& candidate)
    {
        return candidate.shown.isNotEmpty() ? candidate.shown : model::NameRule::quoted (candidate.name);
    }

    juce::StringArray namesOf (const std::vector<NameCandidate>& candidates)
    {
        juce::StringArray names;
        for (const auto& c : candidates)
            if (c.name.trim().isNotEmpty())
                names.addIfNotAlreadyThere (c.name);
        return names;
    }

    /** True when the part stands in the text as whole words ("Bass" in "bass 2"), not as letters
        inside a word ("r" in "every track"). */
    bool holdsAsWords (const juce::String& text, const juce::String& part)
    {
        const auto isWordCharacter = [] (juce::juce_wchar c) { return juce::CharacterFunctions::isLetterOrDigit (c); };
        for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        {
            const int end = at + part.length();
            if ((at == 0 || ! isWordCharacter (text[at - 1])) && (end >= text.length() || ! isWordCharacter (text[end])))
                return true;
        }
        return false;
    }

    /** The hint a refusal of a word for every track carries: it is read as a name only. */
    juce::String everyTrackHint (const juce::String& given)
    {
        return " (" + model::NameRule::quoted (given.trim()) + " is read as a name, never as every track: name each track meant)";
    }

} // namespace nameresolver

NameCandidate NameCandidate::of (const juce::String& name, const juce::String& id, const juce::String& shown)
{
    return { name, id, shown, NameResolver::isTooLong (name) ? juce::String() : NameText::key (name) };
}

bool NameResolver::isTooLong (const juce::String& given) noexcept
{
    return given.length() > model::ranges::maxNameLength;
}

bool NameResolver::saysEveryTrack (const juce::String& given)
{
    if (isTooLong (given))
        return false;
    auto words = juce::StringArray::fromTokens (given.trim().toLowerCase(), " \t\r\n", "");
    words.removeEmptyStrings();
    return nameresolver::isOneOf (words.joinIntoString (" "), { "*", "all", "all tracks", "all the tracks", "every track", "everything" });
}

std::vector<int> NameResolver::keyEqual (const juce::String& given, const std::vector<NameCandidate>& candidates)
{
    std::vector<int> fits;
    if (isTooLong (given))
        return fits;
    const auto key = NameText::key (given);
    if (key.isEmpty())
        return fits;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (nameresolver::candidateKey (candidates[i]) == key)
            fits.push_back ((int) i);
    return fits;
}

NameFound NameResolver::find (const juce::var& given, const std::vector<NameCandidate>& candidates, const NameKind& kind, NameReach reach)
{
    return findWithAnswer (given, candidates, kind, reach, true);
}

NameFound NameResolver::findWithAnswer (const juce::var& given, const std::vector<NameCandidate>& candidates, const NameKind& kind,
                                        NameReach reach, bool answered)
{
    using namespace nameresolver;
    NameFound result;
    const auto what = kind.what.isNotEmpty() ? kind.what : kind.one + " name";
    const auto text = textOf (given);
    if (! text)
    {
        result.refusal = "A " + what + " is a text";
        return result;
    }
    // By its length before anything reads it: a longer text is no name of anything.
    if (isTooLong (*text))
    {
        result.refusal = "No " + kind.one + " is named so: a " + what + " is at most " + juce::String (model::ranges::maxNameLength)
                         + " characters long (got " + juce::String (text->length()) + ")";
        return result;
    }
    if (NameText::key (*text).isEmpty())
    {
        result.refusal = "A blank " + what + " names no " + kind.one;
        return result;
    }

    result.fits = keyEqual (*text, candidates);

    if (result.fits.empty())
        if (const auto id = idWrittenOut (*text); ! id.isNull())
            for (size_t i = 0; i < candidates.size(); ++i)
                if (candidates[i].id.isNotEmpty() && candidates[i].id == id.toString())
                    result.fits.push_back ((int) i);

    if (result.fits.empty() && reach == NameReach::oneHolder)
    {
        const auto key = NameText::key (*text);
        for (size_t i = 0; i < candidates.size(); ++i)
            if (candidateKey (candidates[i]).contains (key))
                result.fits.push_back ((int) i);
    }

    if (result.fits.size() == 1)
        return result;

    if (! answered)
    {
        // Only whether one fits is asked: the words of a refusal (the nearest names) are not worked out.
        if (result.fits.size() != 1)
            result.refusal = "-";
        return result;
    }

    if (result.fits.empty())
    {
        result.refusal = noneNamed (kind, *text, namesOf (candidates));
        if (saysEveryTrack (*text))
            result.refusal << everyTrackHint (*text);
        return result;
    }

    juce::StringArray shown;
    for (const auto index : result.fits)
        shown.add (shownOf (candidates[(size_t) index]));
    result.refusal = severalNamed (kind, *text, shown);
    return result;
}

juce::StringArray NameResolver::nearestNames (const juce::StringArray& names, const juce::String& wanted, int most)
{
    // Near: one holds the other (a numbered sibling holds its base; a name held in the text
    // given, as whole words), or they differ in at most a third of their letters (a typing
    // slip). For answers: nothing is reached by it.
    if (isTooLong (wanted))
        return {};
    const auto key = NameText::key (wanted);
    std::vector<std::pair<int, int>> near; // distance, index
    for (int i = 0; i < names.size(); ++i)
    {
        const auto other = NameText::key (names[i]);
        if (other.isEmpty() || key.isEmpty())
            continue;
        // The edits are counted over the names' starts: a third of the letters compared, so that
        // a name of a thousand letters is not near every short one.
        const int d = tools::editDistance (key, other);
        if (other.contains (key) || nameresolver::holdsAsWords (key, other)
            || d * 3 <= std::max (tools::comparedLength (key), tools::comparedLength (other)))
            near.emplace_back (d, i);
    }
    std::stable_sort (near.begin(), near.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    if ((int) near.size() > most)
        near.resize ((size_t) most);
    std::sort (near.begin(), near.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });

    juce::StringArray result;
    for (const auto& [d, index] : near)
        result.add (names[index]);
    return result;
}

juce::String NameResolver::nearestSpelling (const juce::StringArray& names, const juce::String& wanted)
{
    const auto lower = wanted.toLowerCase().substring (0, 64);
    juce::String best;
    int bestDistance = std::numeric_limits<int>::max();
    for (const auto& name : names)
    {
        const auto other = name.toLowerCase();
        const int d = tools::editDistance (lower, other);
        const bool near = d * 2 <= std::max (tools::comparedLength (lower), tools::comparedLength (other)) || other.contains (lower)
                          || lower.contains (other);
        if (near && d < bestDistance)
        {
            best = name;
            bestDistance = d;
        }
    }
    return best;
}

juce::String NameResolver::noneNamed (const NameKind& kind, const juce::String& wanted, const juce::StringArray& names)
{
    auto text = "No " + kind.one + " named " + model::NameRule::quoted (wanted.trim());
    if (names.isEmpty())
        return text + "; there are no " + kind.many;
    juce::StringArray quoted;
    const auto quoteAll = [] (const juce::StringArray& list)
    {
        juce::StringArray shown;
        for (int i = 0; i < list.size() && i < 8; ++i)
            shown.add (model::NameRule::quoted (list[i]));
        auto joined = shown.joinIntoString (", ");
        if (list.size() > 8)
            joined << " and " << juce::String (list.size() - 8) << " more";
        return joined;
    };
    const auto near = nearestNames (names, wanted);
    if (! near.isEmpty())
        return text + (near.size() == 1 ? "; there is " : "; there are ") + quoteAll (near);
    return text + "; the " + kind.many + " are " + quoteAll (names);
}

juce::String NameResolver::severalNamed (const NameKind& kind, const juce::String& wanted, const juce::StringArray& shown)
{
    return juce::String (shown.size()) + " " + kind.many + " are named " + model::NameRule::quoted (wanted.trim()) + ": "
           + shown.joinIntoString (", ") + ". Name the one meant " + (kind.chooseBy.isNotEmpty() ? kind.chooseBy : juce::String ("by its whole name"))
           + "; nothing was changed";
}

namespace nameresolver
{
    template <typename List>
    std::vector<NameCandidate> candidatesOf (const List& list)
    {
        std::vector<NameCandidate> candidates;
        candidates.reserve (list.size());
        for (const auto& item : list)
            if (item != nullptr)
                candidates.push_back (NameCandidate::of (item->getName(), item->getId().toString()));
        return candidates;
    }
} // namespace nameresolver

namespace nameresolver
{
    /** The tracks as candidates, kept from the lookup before (for each thread its own) while every
        track is the one it was, with the same name and id: a call's lookups read the tracks
        again and again, and a song's tracks change far less often than they are named. Telling
        that costs a comparison of addresses and ids per track; their names' keys are worked out
        only when the tracks changed. A name the track no longer shares with the one kept (each
        rename makes a text of its own, since the one kept is still held here) is a change. */
    std::shared_ptr<const std::vector<NameCandidate>> trackCandidates (const model::Project& project)
    {
        struct Seen
        {
            const model::Track* track;
            juce::String name;
            juce::Uuid id;
        };
        struct Kept
        {
            const model::Project* project = nullptr;
            std::vector<Seen> seen;
            std::shared_ptr<const std::vector<NameCandidate>> candidates;
        };
        thread_local Kept kept;

        const auto& tracks = project.getTracks();
        bool same = kept.project == &project && kept.candidates != nullptr;
        size_t at = 0;
        for (const auto& track : tracks)
        {
            if (! same)
                break;
            if (track == nullptr)
                continue;
            const auto& seen = kept.seen;
            same = at < seen.size() && seen[at].track == track.get()
                   && seen[at].name.getCharPointer().getAddress() == track->getName().getCharPointer().getAddress()
                   && seen[at].id == track->getId();
            ++at;
        }
        if (same && at == kept.seen.size())
            return kept.candidates;

        kept = {};
        kept.project = &project;
        for (const auto& track : tracks)
            if (track != nullptr)
                kept.seen.push_back ({ track.get(), track->getName(), track->getId() });
        kept.candidates = std::make_shared<const std::vector<NameCandidate>> (candidatesOf (tracks));
        return kept.candidates;
    }
} // namespace nameresolver

std::vector<NameCandidate> NameResolver::tracksOf (const model::Project& project)
{
    return *nameresolver::trackCandidates (project);
}

std::vector<NameCandidate> NameResolver::foldersOf (const model::Project& project)
{
    std::vector<NameCandidate> candidates;
    for (const auto& track : project.getTracks())
        if (track != nullptr && track->isFolderTrack())
            candidates.push_back (NameCandidate::of (track->getName(), track->getId().toString()));
    return candidates;
}

std::vector<NameCandidate> NameResolver::busesOf (const model::Project& project, bool masterToo)
{
    std::vector<NameCandidate> candidates;
    if (const auto* master = project.getMasterBus(); masterToo && master != nullptr)
        candidates.push_back (NameCandidate::of ("Master", master->getId().toString()));
    for (auto& bus : nameresolver::candidatesOf (project.getBuses()))
        candidates.push_back (std::move (bus));
    return candidates;
}

std::vector<NameCandidate> NameResolver::vcaGroupsOf (const model::Project& project)
{
    return nameresolver::candidatesOf (project.getVCAGroups());
}

std::vector<NameCandidate> NameResolver::markersOf (const model::Project& project)
{
    if (const auto* markers = project.getMarkerTrack())
        return nameresolver::candidatesOf (markers->getMarkers());
    return {};
}

NameFound NameResolver::findChoice (const juce::String& given, const juce::StringArray& choices, const juce::String& parameter)
{
    NameFound result;
    const auto listed = [&choices]
    {
        juce::StringArray shown;
        for (int i = 0; i < choices.size(); ++i)
            shown.add (juce::String (i) + " (" + choices[i] + ")");
        return shown.joinIntoString (", ");
    };
    if (isTooLong (given))
    {
        result.refusal = parameter + " has no such choice: a choice is at most " + juce::String (model::ranges::maxNameLength) + " characters long";
        return result;
    }
    std::vector<NameCandidate> candidates;
    for (const auto& choice : choices)
        candidates.push_back (NameCandidate::of (choice));
    result.fits = keyEqual (given, candidates);
    // A whole number is the choice at that index, counted from 0; one past the last is none,
    // never the choice whose words hold its digits.
    const auto trimmed = given.trim();
    if (result.fits.empty() && trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789") && trimmed.length() <= 9)
    {
        if (const int index = trimmed.getIntValue(); index < choices.size())
            result.fits.push_back (index);
        else
            result.refusal = parameter + " has " + juce::String (choices.size()) + " choices, indexed 0 to " + juce::String (choices.size() - 1)
                             + " (got " + trimmed + "): " + listed();
    }
    if (result.fits.size() == 1 || result.refusal.isNotEmpty())
        return result;
    if (result.fits.empty())
        result.refusal = parameter + " has no choice " + model::NameRule::quoted (trimmed) + "; its choices are " + listed();
    else
        result.refusal = parameter + " has " + juce::String ((int) result.fits.size()) + " choices named " + model::NameRule::quoted (trimmed)
                         + "; name one by its index: " + listed();
    return result;
}

namespace nameresolver
{
    /** One plug-in as the catalogue lists it, for answers: its name, maker and plugin_key. */
    juce::String describePlugin (const plugins::PluginDescription& d)
    {
        auto text = model::NameRule::quoted (d.name);
        if (d.manufacturerName.isNotEmpty())
            text << " by " << d.manufacturerName;
        return text + " (plugin_key \"" + plugins::PluginManager::makePluginKey (d) + "\")";
    }

    /** The maker of a plug-in for telling two plug-ins of one name apart: one maker's plug-in
        in two formats is one plug-in. */
    juce::String makerOf (const plugins::PluginDescription& d)
    {
        return d.manufacturerName.isNotEmpty() ? d.manufacturerName : d.pluginFormatName + " " + d.fileOrIdentifier;
    }

    /** Of candidates that are one maker's plug-in in several formats, the favourite, else the first. */
    int preferredFormat (const std::vector<plugins::PluginDescription>& catalogue, const std::vector<int>& fits)
    {
        const auto favourites = AppSettings::getPluginFavorites();
        for (const auto index : fits)
            if (favourites.contains (plugins::PluginManager::makePluginKey (catalogue[(size_t) index])))
                return index;
        return fits.front();
    }

    /** The plug-ins of one maker among the fits: true when they are all one maker's. */
    bool oneMaker (const std::vector<plugins::PluginDescription>& catalogue, const std::vector<int>& fits)
    {
        for (const auto index : fits)
            if (makerOf (catalogue[(size_t) index]) != makerOf (catalogue[(size_t) fits.front()]))
                return false;
        return true;
    }
} // namespace nameresolver

NameFound NameResolver::findInstalledPlugin (plugins::PluginManager* manager, const juce::String& given,
                                             std::vector<plugins::PluginDescription>& catalogue)
{
    using namespace nameresolver;
    NameFound result;
    catalogue.clear();
    if (manager == nullptr)
    {
        result.refusal = "The plug-in catalogue is not available";
        return result;
    }
    if (isTooLong (given))
    {
        result.refusal = "No installed plug-in is named so: a plug-in name is at most " + juce::String (model::ranges::maxNameLength)
                         + " characters long (got " + juce::String (given.length()) + ")";
        return result;
    }
    const auto wanted = given.trim();
    if (NameText::key (wanted).isEmpty())
    {
        result.refusal = "A blank plug-in name names no plug-in";
        return result;
    }
    for (const auto& d : manager->getAllPlugins())
        catalogue.push_back (d);

    std::vector<NameCandidate> candidates;
    for (const auto& d : catalogue)
        candidates.push_back (NameCandidate::of (d.name, {}, describePlugin (d)));

    // A whole name first: one maker's plug-in (in its favourite format); two makers' are refused.
    auto fits = keyEqual (wanted, candidates);
    const auto refuseSeveral = [&] (const std::vector<int>& several, const juce::String& how)
    {
        juce::StringArray shown, seen;
        for (const auto index : several)
        {
            const auto& d = catalogue[(size_t) index];
            if (seen.contains (makerOf (d) + "|" + d.name))
                continue;
            seen.add (makerOf (d) + "|" + d.name);
            shown.add (describePlugin (d));
        }
        result.fits = several;
        result.refusal = juce::String (shown.size()) + " installed plug-ins " + how + ": " + shown.joinIntoString (", ")
                         + ". Name the one meant by plugin_key or by its whole name; nothing was changed";
    };
    // Two makers' plug-ins of one name: each maker with the keys of its plug-ins of that name.
    const auto refuseMakers = [&] (const std::vector<int>& several)
    {
        std::vector<std::pair<juce::String, juce::StringArray>> makers;
        for (const auto index : several)
        {
            const auto& d = catalogue[(size_t) index];
            auto it = std::find_if (makers.begin(), makers.end(), [&] (const auto& m) { return m.first == makerOf (d); });
            if (it == makers.end())
                it = makers.insert (makers.end(), { makerOf (d), {} });
            it->second.addIfNotAlreadyThere (plugins::PluginManager::makePluginKey (d));
        }
        juce::StringArray listed;
        for (const auto& [maker, keys] : makers)
            listed.add (maker + " (plugin_key \"" + keys.joinIntoString ("\", \"") + "\")");
        result.fits = several;
        result.refusal = juce::String ((int) makers.size()) + " installed plug-ins are named \"" + catalogue[(size_t) several.front()].name + "\", by "
                         + listed.joinIntoString (", ") + ". Name the one meant by plugin_key; nothing was changed.";
    };
    if (! fits.empty())
    {
        if (oneMaker (catalogue, fits))
        {
            result.fits = { preferredFormat (catalogue, fits) };
            return result;
        }
        refuseMakers (fits);
        return result;
    }

    // Else a part of a name, a maker or a kind ("compressor"); a role tag given as a name
    // ("master compressor") only when the words fit a plug-in at all.
    const auto matches = manager->searchPlugins (wanted);
    std::vector<int> holders;
    for (const auto& match : matches)
        for (size_t i = 0; i < catalogue.size(); ++i)
            if (plugins::PluginManager::makePluginKey (catalogue[i]) == plugins::PluginManager::makePluginKey (match)
                && std::find (holders.begin(), holders.end(), (int) i) == holders.end())
                holders.push_back ((int) i);
    std::vector<int> tagged;
    if (! holders.empty())
    {
        const auto role = wanted.toLowerCase().replace (" ", "_");
        for (size_t i = 0; i < catalogue.size(); ++i)
            if (const auto roles = AppSettings::getPluginRolesForKey (plugins::PluginManager::makePluginKey (catalogue[i])); roles.contains (role))
                tagged.push_back ((int) i);
        if (! tagged.empty())
            holders = tagged;
    }
    if (holders.empty())
    {
        result.refusal = "No installed plug-in is named " + model::NameRule::quoted (wanted);
        return result;
    }
    if (oneMaker (catalogue, holders) && std::all_of (holders.begin(), holders.end(), [&] (int i) { return catalogue[(size_t) i].name == catalogue[(size_t) holders.front()].name; }))
    {
        result.fits = { preferredFormat (catalogue, holders) };
        return result;
    }
    // Several fit: the one the user marked a favourite, when one alone is.
    const auto favourites = AppSettings::getPluginFavorites();
    std::vector<int> favoured;
    for (const auto index : holders)
        if (favourites.contains (plugins::PluginManager::makePluginKey (catalogue[(size_t) index])))
            favoured.push_back (index);
    if (! favoured.empty() && oneMaker (catalogue, favoured)
        && std::all_of (favoured.begin(), favoured.end(), [&] (int i) { return catalogue[(size_t) i].name == catalogue[(size_t) favoured.front()].name; }))
    {
        result.fits = { favoured.front() };
        return result;
    }
    refuseSeveral (holders, tagged.empty() ? "fit " + model::NameRule::quoted (wanted) + " by a part of their names, makers or kinds"
                                           : "have the role " + model::NameRule::quoted (wanted.toLowerCase().replace (" ", "_")));
    return result;
}

juce::StringArray NameResolver::installedPluginsLike (plugins::PluginManager* manager, const juce::String& given, int most)
{
    constexpr int shortestWord = 3;
    juce::StringArray likeNames;
    if (manager == nullptr || isTooLong (given))
        return likeNames;
    juce::StringArray words;
    words.addTokens (given, " -_", "");
    for (const auto& word : words)
    {
        if (word.length() < shortestWord)
            continue;
        for (const auto& d : manager->searchPlugins (word))
            if (likeNames.size() < most)
                likeNames.addIfNotAlreadyThere (d.name);
    }
    return likeNames;
}

// The tracks, on every tool's road.

std::vector<juce::Uuid> resolveTrackIdsByNames (const model::Project& project, const juce::var& names)
{
    std::vector<juce::Uuid> result;
    const auto* list = names.getArray();
    if (! names.isArray() || list == nullptr || list->isEmpty())
        return result;

    const auto kept = nameresolver::trackCandidates (project);
    const auto& candidates = *kept;
    for (const auto& entry : *list)
    {
        const auto found = NameResolver::reaches (entry, candidates);
        if (! found.found())
            continue;
        const juce::Uuid id (candidates[(size_t) found.index()].id);
        if (std::find (result.begin(), result.end(), id) == result.end())
            result.push_back (id);
    }
    return result;
}

NameFound NameResolver::reaches (const juce::var& given, const std::vector<NameCandidate>& candidates, NameReach reach)
{
    return findWithAnswer (given, candidates, nameresolver::trackKind, reach, false);
}

model::Track* findTrackNamed (const model::Project& project, const juce::String& name)
{
    const auto found = NameResolver::reaches (name, *nameresolver::trackCandidates (project));
    return found.found() ? project.getTracks()[(size_t) found.index()].get() : nullptr;
}

juce::String whyNoTrackNamed (const model::Project& project, const juce::var& args, bool blanksToo)
{
    juce::Array<juce::var> entries;
    if (auto* object = args.getDynamicObject())
    {
        if (const auto names = object->getProperty ("track_names"); names.isArray())
            entries.addArray (*names.getArray());
        if (const auto name = object->getProperty ("track_name"); name.isString())
            entries.add (name);
    }

    const auto kept = nameresolver::trackCandidates (project);
    const auto& candidates = *kept;
    juce::StringArray why;
    for (const auto& entry : entries)
    {
        if (entry.isArray() || entry.isObject())
            continue;
        // A blank entry is the tool's to read ("none given") unless blanks are asked about too.
        const auto text = entry.toString();
        const bool blank = ! NameResolver::isTooLong (text) && NameText::key (text).isEmpty();
        if (blank && ! blanksToo)
            continue;
        if (const auto found = NameResolver::find (entry, candidates, nameresolver::trackKind); ! found.found())
            why.addIfNotAlreadyThere (blank ? NameResolver::noneNamed (nameresolver::trackKind, text, nameresolver::namesOf (candidates))
                                            : found.refusal);
    }
    if (why.isEmpty())
        return {};
    return why.joinIntoString (". ") + "; nothing was changed";
}

juce::StringArray nearestNames (const juce::StringArray& names, const juce::String& wanted, int most)
{
    return NameResolver::nearestNames (names, wanted, most);
}

juce::String noneNamed (const juce::String& kind, const juce::String& kinds, const juce::String& wanted, const juce::StringArray& names)
{
    return NameResolver::noneNamed ({ kind, kinds, {}, {} }, wanted, names);
}
} // namespace kavrodaw::ai
