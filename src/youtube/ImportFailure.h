#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::youtube
{
/** Why an import failed, in plain words for the chat ("YouTube could not be
    reached: check the network connection"), from the downloader's or the
    converter's own error text, which stays for the details; Kavro's own
    plain words (tools to install) come back as they are. Never empty, and
    never ending in a full stop. */
juce::String plainImportFailure (const juce::String& rawError);
} // namespace kavrodaw::youtube
