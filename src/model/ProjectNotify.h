#pragma once

#include "model/Project.h"

namespace kavrodaw::model
{
/** Marks the project dirty and sends its change message: what every edit of saved state does. */
inline void markDirtyAndNotify (Project& project)
{
    project.markDirty();
    project.sendChangeMessage();
}
} // namespace kavrodaw::model
