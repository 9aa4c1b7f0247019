#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::model
{
class Project;
} // namespace kavrodaw::model

/** The names an agent or the chat gives tracks and buses, held to what every later call
    can address: the tools' words over model::NameRule, which every road names things by. */
namespace kavrodaw::ai::tools
{
/** A name as it will be stored, and what was changed on the way, in words for the answer
    (empty when it is stored as given, trimmed). */
struct StoredName
{
    juce::String name;
    juce::String note;
};

/** The name as a track may keep it: cleaned, trimmed and cut to the longest name a lookup
    takes (the note says so). Blank stays blank. */
StoredName cappedName (const juce::String& wanted);

/** The name for a new or renamed track: cappedName, then, when a track other than the
    ones in except has it already (or it is among taken, the names earlier tracks of the
    same call receive), the wanted name with the first free number after it (" 2", " 3",
    ...), as a DAW numbers a second track of one name. The note names both. A name blank
    once cleaned gives a blank name. */
StoredName uniqueTrackName (const model::Project& project, const juce::String& wanted, const std::vector<juce::Uuid>& except = {},
                            const juce::StringArray& taken = {});

/** Why a new bus may not take this name (as cappedName gives it), or empty when it may: a
    blank name, the master bus's, or one a bus has already (any case), could never address
    the new bus alone. */
juce::String whyNotABusName (const model::Project& project, const juce::String& name);
} // namespace kavrodaw::ai::tools
