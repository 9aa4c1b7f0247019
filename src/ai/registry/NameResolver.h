#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::model
{
class Project;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
struct PluginDescription;
} // namespace kavrodaw::plugins

/** The one road by which a name, key or role that an agent or the chat gives reaches what it
    names: tracks, buses, VCA groups, folders, markers, inserts, installed plug-ins, presets,
    samples and the choices of a parameter. Tool and chat code finds things through it and
    never compares a given name with a thing's by containment or prefix itself
    (scripts/check-name-lookups.py holds that).

    The rule, for every kind:
    - A given text longer than a name can be (model::ranges::maxNameLength) names nothing, and
      is refused by its length before anything reads it character by character.
    - A thing whose name is key-equal to the text (NameText::key: cleaned, any case, every run
      of spaces one space) is the one meant; when several are, nothing is taken and the answer
      names each of them (and how to name one alone).
    - A thing whose id the text writes out whole is the one meant (ids of that kind only).
    - Nothing else reaches a thing of the project: a part of a name, a longer name, a word for
      "every track" ("all", "*") are no names, so a retried call whose thing went reaches none.
    - A catalogue's entry (an installed plug-in, a preset, a sample) may also be found by a part
      of its name when no name is the text: the one entry that holds it; several that hold it
      are refused, naming them.
    - A text that reaches nothing is refused naming the nearest names there are.
    Message thread for the project's things, like the project they read; the rest any thread.
*/
namespace kavrodaw::ai
{
/** One thing a name may reach. */
struct NameCandidate
{
    /** The thing's name (or key, or role tag) as it is stored. */
    juce::String name;
    /** Its id as text, reached when a call writes it out whole; empty for a kind with no ids. */
    juce::String id;
    /** How an answer lists it among several ("slot 0 (Kavro Delay)"); empty: its name in quotes. */
    juce::String shown;
    /** The name's key (NameText::key), worked out once; empty: worked out where it is needed. */
    juce::String key;

    /** A candidate with its key worked out. */
    [[nodiscard]] static NameCandidate of (const juce::String& name, const juce::String& id = {}, const juce::String& shown = {});
};

/** How far a given text reaches. */
enum class NameReach
{
    /** Only a key-equal name or the whole id: the things of the project, and everything a tool
        removes, renames, replaces or routes. */
    wholeName,
    /** A key-equal name, else the one candidate whose name holds the text (a catalogue's entry). */
    oneHolder
};

/** A kind of thing in words, for the answers. */
struct NameKind
{
    juce::String one, many;
    /** How to name one alone when several fit ("by slot_index or unplaced_index"); empty: by its whole name. */
    juce::String chooseBy;
    /** What the given text is to the call ("plugin_key", "track name"), for answers; empty: the kind. */
    juce::String what;
};

/** What a given text reached. */
struct NameFound
{
    /** The candidates (their indices) that fit: exactly one when found. */
    std::vector<int> fits;
    /** Why nothing was reached: empty when found. */
    juce::String refusal;

    [[nodiscard]] bool found() const noexcept { return refusal.isEmpty() && fits.size() == 1; }
    [[nodiscard]] int index() const noexcept { return found() ? fits.front() : -1; }
};

class NameResolver final
{
public:
    /** What the given text (a JSON value as a call holds it) reaches among the candidates, by
        the rule above. A value that is not text, a blank text and one longer than a name can be
        reach nothing. */
    [[nodiscard]] static NameFound find (const juce::var& given, const std::vector<NameCandidate>& candidates, const NameKind& kind,
                                         NameReach reach = NameReach::wholeName);

    /** find without the words of a refusal (the nearest names are not looked for): for a road
        that only asks what a text reaches. A refusal, when nothing or several fit, is not empty
        but says nothing. */
    [[nodiscard]] static NameFound reaches (const juce::var& given, const std::vector<NameCandidate>& candidates,
                                            NameReach reach = NameReach::wholeName);

    /** The candidates whose names are key-equal to the text, in their order; none for a text
        longer than a name can be. */
    [[nodiscard]] static std::vector<int> keyEqual (const juce::String& given, const std::vector<NameCandidate>& candidates);

    /** True when the text is longer than any name can be (it names nothing); counts characters only. */
    [[nodiscard]] static bool isTooLong (const juce::String& given) noexcept;

    /** True for a text that says "every track" and nothing else ("*", "all", "all tracks",
        "every track", "everything", any case, runs of spaces as one). It is no name: it reaches
        only a thing of that very name, and an answer that refuses it says so. */
    [[nodiscard]] static bool saysEveryTrack (const juce::String& given);

    /** The names among names nearest to a name none of them is (by their keys): those that hold
        it or are held in it, and those within a third of their letters of it, at most most of
        them, the nearest first chosen and then given in their own order. For answers only. */
    [[nodiscard]] static juce::StringArray nearestNames (const juce::StringArray& names, const juce::String& wanted, int most = 3);

    /** The one name among names nearest to a misspelt one, for an answer: the fewest edits away
        when those are at most half its letters, or one that holds it or is held in it (any
        case); empty for none. */
    [[nodiscard]] static juce::String nearestSpelling (const juce::StringArray& names, const juce::String& wanted);

    /** What to answer for a name no thing of a kind has: `No track named "Bass 2"; there are
        "Bass", "Bass 3"` (the nearest names), `...; the tracks are "A", "B"` when none is near,
        `...; there are no tracks` when there are none. */
    [[nodiscard]] static juce::String noneNamed (const NameKind& kind, const juce::String& wanted, const juce::StringArray& names);

    /** What to answer when several things fit one name: `2 inserts are named "Delay": slot 0
        (Delay), slot 3 (Delay). Name the one meant by slot_index; nothing was changed`. */
    [[nodiscard]] static juce::String severalNamed (const NameKind& kind, const juce::String& wanted, const juce::StringArray& shown);

    // The project's things, each by the rule above.

    /** The tracks, by name or id. */
    [[nodiscard]] static std::vector<NameCandidate> tracksOf (const model::Project& project);
    /** The folder tracks, by name or id. */
    [[nodiscard]] static std::vector<NameCandidate> foldersOf (const model::Project& project);
    /** The buses (the master bus first as "Master" when masterToo), by name or id. */
    [[nodiscard]] static std::vector<NameCandidate> busesOf (const model::Project& project, bool masterToo);
    /** The VCA groups, by name or id. */
    [[nodiscard]] static std::vector<NameCandidate> vcaGroupsOf (const model::Project& project);
    /** The markers, by name or id. */
    [[nodiscard]] static std::vector<NameCandidate> markersOf (const model::Project& project);

    /** The choices of a parameter (as the plug-in names them) by their words, any case; a
        number that is not the index of a choice is no choice. */
    [[nodiscard]] static NameFound findChoice (const juce::String& given, const juce::StringArray& choices, const juce::String& parameter);

    /** The installed plug-in a name means (blacklisted and disabled ones are not installed): a
        plug-in of that whole name (several makers' of that name refused, naming their keys),
        else the one whose name, maker or kind holds the text (several refused, naming them);
        favourites count only to break a tie between a maker's formats of one plug-in. */
    [[nodiscard]] static NameFound findInstalledPlugin (plugins::PluginManager* manager, const juce::String& given,
                                                        std::vector<plugins::PluginDescription>& catalogue);

    /** The names of installed plug-ins that share a word of three letters or more with the
        name (at most most of them), for an answer that found none: nothing is reached by it. */
    [[nodiscard]] static juce::StringArray installedPluginsLike (plugins::PluginManager* manager, const juce::String& given, int most);

private:
    static NameFound findWithAnswer (const juce::var& given, const std::vector<NameCandidate>& candidates, const NameKind& kind,
                                     NameReach reach, bool answered);

    NameResolver() = delete;
};

/** The tracks a JSON array of names selects, each id once, in the order of the entries that
    first reached them: each entry by NameResolver::find among the tracks (a key-equal name, or
    the id written out whole). A word for every track is no name; anything but a non-empty array
    selects nothing. Reads the project only. */
std::vector<juce::Uuid> resolveTrackIdsByNames (const model::Project& project, const juce::var& names);

/** The track one name selects; null for a blank name or when none is called so. */
model::Track* findTrackNamed (const model::Project& project, const juce::String& name);

/** Why the arguments' "track_names" entries or "track_name" name no track, one clause per
    name that fits none, each naming the nearest tracks, ending "; nothing was changed"; empty
    when every entry names a track or is blank (a blank one counts as naming none with blanksToo). */
juce::String whyNoTrackNamed (const model::Project& project, const juce::var& args, bool blanksToo = false);

/** The names among names nearest to a name none of them is (NameResolver::nearestNames). */
juce::StringArray nearestNames (const juce::StringArray& names, const juce::String& wanted, int most = 3);

/** What to answer for a name no thing of a kind has (NameResolver::noneNamed); kind and
    kinds: the kind in words, one and many ("track", "tracks"). */
juce::String noneNamed (const juce::String& kind, const juce::String& kinds, const juce::String& wanted, const juce::StringArray& names);
} // namespace kavrodaw::ai
