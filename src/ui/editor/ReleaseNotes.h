#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::ui
{
/** The release notes built into the program: one text of version sections,
    newest first, each headed "## v" + version + " - " + date.
*/
struct ReleaseNotes
{
    /** The whole text; empty when the resource is missing or empty. */
    static juce::String getFullText();

    /** The topmost version section, trimmed; the whole text when it has no heading. */
    static juce::String getLatestSection();

    /** The topmost section's version ("0.3.0"); empty without a heading. */
    static juce::String getLatestVersion();

    /** The same three on a given text, for the resource and for tests. */
    static juce::String latestSectionOf (const juce::String& fullText);
    static juce::String latestVersionOf (const juce::String& fullText);
};
} // namespace kavrodaw::ui
