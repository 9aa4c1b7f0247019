#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::ui
{
/** One built-in help article: what the navigator lists and the hero header shows, and
    the names of its markdown text and hero picture among the embedded resources. */
struct HelpArticle
{
    juce::String id;       // lower-case words joined by "-"
    juce::String title;
    juce::String section;  // the navigator group
    juce::String summary;  // one sentence under the title
    const char* markdownResource = nullptr;
    const char* heroImageResource = nullptr;
};

/** The fixed table of the eight articles, in navigator order; the first is the default. */
struct HelpArticleRegistry
{
    /** Built on first use (thread-safe) and kept until the process ends. */
    static const std::vector<HelpArticle>& getArticles();

    /** The first article whose id equals the text exactly, or null. */
    static const HelpArticle* findById (const juce::String& id);
};

/** The bytes of an embedded help resource as text (UTF-8); empty when there is none. */
juce::String loadHelpText (const char* resourceName);
} // namespace kavrodaw::ui
