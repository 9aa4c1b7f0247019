#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::youtube
{
/** True for exactly eleven characters of [A-Za-z0-9_-], the form of a YouTube video id. */
bool isValidVideoId (const juce::String& id);

/** The video id of a YouTube link in the text ("youtu.be/ID", "watch?v=ID", "/shorts/ID",
    "/embed/ID", "/live/ID" on youtube.com or youtu.be); empty when the text holds none.
    Only ids that pass isValidVideoId are returned, so the result is safe to put in a link. */
juce::String extractVideoId (const juce::String& text);
} // namespace kavrodaw::youtube
