#include "ui/editor/ReleaseNotes.h"

#include "ReleaseNotesAssets.h"

namespace kavrodaw::ui
{
juce::String ReleaseNotes::getFullText()
{
    int size = 0;
    const auto* data = ReleaseNotesAssets::getNamedResource ("release_notes_txt", size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::String::fromUTF8 (data, size);
}

juce::String ReleaseNotes::latestSectionOf (const juce::String& fullText)
{
    if (fullText.isEmpty())
        return {};

    const auto lines = juce::StringArray::fromLines (fullText);
    if (lines.isEmpty())
        return fullText;

    int start = -1, end = lines.size() - 1;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (! lines[i].startsWith ("## v"))
            continue;
        if (start < 0)
        {
            start = i;
        }
        else
        {
            end = i - 1;
            break;
        }
    }
    if (start < 0)
        return fullText;

    juce::StringArray section;
    for (int i = start; i <= end; ++i)
        section.add (lines[i]);
    return section.joinIntoString ("\n").trim();
}

juce::String ReleaseNotes::latestVersionOf (const juce::String& fullText)
{
    const auto section = latestSectionOf (fullText);
    if (section.isEmpty())
        return {};
    const auto firstLine = section.upToFirstOccurrenceOf ("\n", false, false);
    if (! firstLine.startsWith ("## v"))
        return {};
    return firstLine.substring (4).trim().upToFirstOccurrenceOf (" ", false, false).trim();
}

juce::String ReleaseNotes::getLatestSection()
{
    return latestSectionOf (getFullText());
}

juce::String ReleaseNotes::getLatestVersion()
{
    return latestVersionOf (getFullText());
}
} // namespace kavrodaw::ui
