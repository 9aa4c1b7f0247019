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

/** Marks the project dirty and sends its settings change message for the tracks: what an edit
    of tracks' own settings alone does (Project::sendTrackSettingsChangeMessage). */
inline void markDirtyAndNotifySettingsOf (Project& project, const std::vector<juce::Uuid>& trackIds)
{
    project.markDirty();
    project.sendTrackSettingsChangeMessage (trackIds);
}

/** Marks the project dirty and sends its insert change message: what an edit of inserts,
    instruments or their settings alone does (Project::sendInsertChangeMessage). */
inline void markDirtyAndNotifyInserts (Project& project)
{
    project.markDirty();
    project.sendInsertChangeMessage();
}

/** Marks the project dirty and sends its timeline change message: what an edit of the tempo,
    the meter or the loop alone does (Project::sendTimelineChangeMessage). */
inline void markDirtyAndNotifyTimeline (Project& project)
{
    project.markDirty();
    project.sendTimelineChangeMessage();
}
} // namespace kavrodaw::model
