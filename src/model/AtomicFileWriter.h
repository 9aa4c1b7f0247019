#pragma once

// The checked temp-and-rename writer lives with the application services, so
// that settings, plug-in lists and projects all write through the same one.
#include "app/AtomicFileWriter.h"

namespace kavrodaw::model
{
using AtomicFileWriter = kavrodaw::AtomicFileWriter;
} // namespace kavrodaw::model
