#include "app/PortSetting.h"

#include "app/AppSettings.h"
#include "app/Logger.h"

#include <cmath>

namespace kavrodaw
{
int getPortSetting (const juce::Identifier& key, int fallback)
{
    const auto value = AppSettings::getValue (key);
    if (value.isVoid() || value.isUndefined())
        return fallback;
    const double port = value.isInt() || value.isInt64() || value.isDouble() ? (double) value : std::nan ("");
    if (! std::isfinite (port) || port != std::floor (port) || port > 65535.0)
    {
        Logger::warning ("Settings: \"" + key.toString() + "\" is not a port number; using " + juce::String (fallback));
        return fallback;
    }
    return (int) juce::jmax (-1.0, port);
}
} // namespace kavrodaw
