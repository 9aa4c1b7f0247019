#pragma once

#include "app/Logger.h"

namespace kavrodaw
{
/** The logger's current sink (empty when none), so that a new sink can pass every
    line on to the one it replaces and give it back later. */
Logger::Sink currentLogSink();
} // namespace kavrodaw
