#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::youtube
{
/** True for exactly eleven characters of [A-Za-z0-9_-], the form of a YouTube video id. */
bool isValidVideoId (const juce::String& id);

/** The video id of a pasted YouTube link, read from three link forms tried in turn: a watch page
    ("youtube.com/watch", the text after "v=" up to "&" or "#"), a short link ("youtu.be/", up to
    "?", "&" or "#") and an embedded player ("youtube.com/embed/", up to "?" or "/"). A form wins
    when its id is at least eleven characters long; the id is not checked further, so text pasted
    after it comes along ("dQw4w9WgXcQ!"). Empty when no form wins: bare ids, "shorts" pages and
    other sites give nothing. */
juce::String extractVideoId (const juce::String& text);

/** The id extractVideoId finds when it is a well-formed id (isValidVideoId), otherwise empty:
    what may go into a link, a file name or a download. */
juce::String usableVideoId (const juce::String& text);
} // namespace kavrodaw::youtube
