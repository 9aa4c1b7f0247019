#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
/** A listening port from the settings: 1..65535, 0 for any free port, below 0 (read
    as -1) for the service off. A missing key gives the fallback, and so does a value
    that is not a whole number up to 65535 (with a warning naming the key).
*/
int getPortSetting (const juce::Identifier& key, int fallback);
} // namespace kavrodaw
