#pragma once

#include <juce_core/juce_core.h>

/** Every tool call's arguments are held to the tool's published schema before the tool
    sees them, on every road a call takes (the chat, an agent, the chat's own commands). */
namespace kavrodaw::ai::tools
{
/** The arguments as the tool reads them, or why they do not fit its schema. */
struct CheckedArguments
{
    /** The arguments read as meant (see checkArguments); unset when refused. */
    juce::var args;
    /** Empty when the arguments fit: otherwise the first misfit, naming the argument and
        what it allows ("count is a whole number (got 3.5)", "style is one of drum, bass, ..."). */
    juce::String refusal;

    bool fits() const noexcept { return refusal.isEmpty(); }
};

/** Holds the arguments to the schema's subset that tools publish: type (number, integer,
    string, boolean, array, object), enum, minimum and maximum (with their exclusive forms),
    minLength and maxLength, minItems and maxItems, items, properties, required, anyOf and
    additionalProperties false (a member the schema does not list is refused, naming the
    nearest member it lists). Keywords outside it are not read.

    What an agent plainly means is read as meant, in a copy (the given value is never
    changed): a number written as text is the number, true or false written as text (or
    1 and 0) is the truth value, a number where a text belongs is its text, and a JSON
    null for a member that is not required is a member not given. A text names a choice
    in any case and with outer spaces, as the tools read their choices. A whole number
    written with a point (3.0) is an integer; 3.5 is not.

    An integer is held to its bounds as the number it is: one past 64 bits (read as the
    nearest double) is refused whatever the schema says, never wrapped into a small one.

    withRequired false leaves the required members out of the check: arguments that a
    completion still fills in are checked for what they hold before it runs. alsoReads:
    the other names of members the tool reads (left out of the schema it publishes), which
    additionalProperties false lets through: a top-level member by its name, one of a
    nested object by its path with list positions left out ("instruments[].trackName"). */
CheckedArguments checkArguments (const juce::String& toolName, const juce::var& schema, const juce::var& args,
                                 bool withRequired = true, const juce::StringArray& alsoReads = {});

/** The schema as a tool publishes it, completed in place so that it says all the checks
    hold a call to: the arguments object takes no members it does not list, nor does any
    object inside it that lists its members (additionalProperties false, unless the schema
    says otherwise; an object that lists none is a map of any names), and an integer
    without bounds of its own gets those of the int the tools read it into. */
void completeSchema (juce::var& schema);

/** Schema text of Kavro's own as a value, completed (completeSchema). */
juce::var schemaFromText (const juce::String& schemaJson);
} // namespace kavrodaw::ai::tools
