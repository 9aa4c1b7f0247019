#pragma once

namespace kavrodaw::update
{
/** The running version: one text for the application, its servers and its reports. */
inline constexpr const char* currentVersion = "0.3.0";
} // namespace kavrodaw::update
