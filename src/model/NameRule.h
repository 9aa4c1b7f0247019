#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::model
{
class Project;

/** What a name of a track, bus, VCA group or marker may be, for every road that names one
    (tools, chat, the session builder, imports, the mixer and the arrangement).

    The rule reads the name as it will be stored (NameText::clean: controls and invisible
    format characters gone, every space one plain space, Latin letters composed) and trimmed,
    and compares names by NameText::key (any case, compatibility forms folded). A name is
    not blank (a name of spaces, invisible characters or lone marks is blank); it is at most
    ranges::maxNameLength characters (a longer one is cut, and the note says so); a bus is
    never called "Master", nor by a name that reads as it (Cyrillic or Greek letters drawn
    like its Latin ones); a name is never the id of a thing of the project written out (in
    any case), which a call naming that thing by its id would reach instead; and no two
    things of one kind share a name: a taken name either
    gets the first free number after it (" 2", " 3", ...) or is refused, as the caller asks.
    The rule holds on every road that gives a name, and on every road that brings one back
    (an undo, a redo, a file opened: see settled). Message thread, like the project it reads.
*/
struct NameRule
{
    /** The kinds of named things; each kind's names are unique among themselves. */
    enum class Kind
    {
        track,
        bus,
        vcaGroup,
        marker
    };

    /** What a taken name becomes. */
    enum class WhenTaken
    {
        number,
        refuse
    };

    /** The name to store, what changed on the way in words for the answer (empty when it is
        stored as given, cleaned and trimmed), or why it may not be used (then name is empty). */
    struct Choice
    {
        juce::String name;
        juce::String note;
        juce::String refusal;

        [[nodiscard]] bool isRefused() const noexcept { return refusal.isNotEmpty(); }
    };

    /** The name for a new or renamed thing of the kind.
        @param except   the things being renamed (their own names are free to them)
        @param taken    names given earlier in the same call, which count as taken */
    [[nodiscard]] static Choice choose (const Project& project, Kind kind, const juce::String& wanted, WhenTaken whenTaken,
                                        const std::vector<juce::Uuid>& except = {}, const juce::StringArray& taken = {});

    /** choose for a track: taken names are numbered. Blank is refused. */
    [[nodiscard]] static Choice forTrack (const Project& project, const juce::String& wanted, const std::vector<juce::Uuid>& except = {},
                                          const juce::StringArray& taken = {});

    /** The name for a new thing of the kind made on a road that answers nothing (a menu, a
        drop, an import): choose with a taken name numbered, and a name the rule refuses (blank,
        or the master bus's) replaced by the fallback, numbered in turn. */
    [[nodiscard]] static juce::String freeName (const Project& project, Kind kind, const juce::String& wanted, const juce::String& fallback,
                                                const std::vector<juce::Uuid>& except = {});

    /** The name a thing keeps when it comes back (an undo or redo brings it back or gives it
        its name again, a file is opened): its own, cleaned, when the rule allows it; the first
        free number after it when another thing of the kind has it (or it is among taken) or,
        for a bus, when it reads as the master bus's; the fallback (numbered in turn) when it
        is blank, or the name as it was when the fallback is blank too. The note says what
        changed and why, empty when nothing did. Never refused. */
    [[nodiscard]] static Choice settled (const Project& project, Kind kind, const juce::String& name, const juce::String& fallback,
                                         const std::vector<juce::Uuid>& except = {}, const juce::StringArray& taken = {});

    /** The wanted name cleaned, trimmed and cut to the longest a name can be (the note says so);
        empty when it shows nothing (NameText::isBlank). */
    [[nodiscard]] static Choice capped (const juce::String& wanted);

    /** True when a thing of the kind other than those in except is called the name (any case). */
    [[nodiscard]] static bool isTaken (const Project& project, Kind kind, const juce::String& name, const std::vector<juce::Uuid>& except = {});

    /** The kind in words ("track", "bus", "VCA group", "marker"). */
    [[nodiscard]] static juce::String describe (Kind kind);

    /** A name in quotes for an answer; one of more than 64 characters is shown by its first 48
        and its last 12, so that two long names that differ at their end read apart. */
    [[nodiscard]] static juce::String quoted (const juce::String& name);
};
} // namespace kavrodaw::model
