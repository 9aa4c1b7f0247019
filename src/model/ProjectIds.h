#pragma once

#include "model/ModelIds.h"

/** Element types and property names of the project file's own elements. */
namespace kavrodaw::model::ids
{
#define KAVRO_PROJECT_ID(name) inline const juce::Identifier name { #name };
KAVRO_PROJECT_ID (Project)
KAVRO_PROJECT_ID (formatVersion)
KAVRO_PROJECT_ID (Metadata)
KAVRO_PROJECT_ID (author)
KAVRO_PROJECT_ID (description)
KAVRO_PROJECT_ID (createdAt)
KAVRO_PROJECT_ID (modifiedAt)
KAVRO_PROJECT_ID (createdAtMs)
KAVRO_PROJECT_ID (modifiedAtMs)
KAVRO_PROJECT_ID (sampleRate)
KAVRO_PROJECT_ID (bufferSize)
KAVRO_PROJECT_ID (filePath)
KAVRO_PROJECT_ID (version)
KAVRO_PROJECT_ID (tempoBpm)
KAVRO_PROJECT_ID (timeSigNumerator)
KAVRO_PROJECT_ID (timeSigDenominator)
KAVRO_PROJECT_ID (keyRoot)
KAVRO_PROJECT_ID (keyScale)
KAVRO_PROJECT_ID (monitorMeterOffered)
KAVRO_PROJECT_ID (Tracks)
KAVRO_PROJECT_ID (Buses)
KAVRO_PROJECT_ID (MasterBus)
KAVRO_PROJECT_ID (PresetMappings)
KAVRO_PROJECT_ID (PresetMapping)
KAVRO_PROJECT_ID (SampleMappings)
KAVRO_PROJECT_ID (SampleMapping)
KAVRO_PROJECT_ID (VCAGroups)
#undef KAVRO_PROJECT_ID
} // namespace kavrodaw::model::ids
