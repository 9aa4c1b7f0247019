#pragma once

#include "ai/registry/ToolSupport.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::model
{
class Project;
}

namespace kavrodaw::ai
{
class ActionRegistry;

/** Registers every built-in tool on the registry, group by group: the table the chat, agents and the game call. */
void registerBuiltInTools (ActionRegistry& registry);

/** The tool groups: each registers its tools, in its own order, on the registry. */
void registerTransportActions (ActionRegistry& registry);
void registerTransportControlActions (ActionRegistry& registry);
/** The daw/... tools offered to agents only: the session context, the transport, the spatial switch. */
void registerAgentActions (ActionRegistry& registry);
void registerProjectActions (ActionRegistry& registry);
void registerArrangementActions (ActionRegistry& registry);
void registerTrackActions (ActionRegistry& registry);
void registerTrackPropertyActions (ActionRegistry& registry);
/** The MIDI tools: the pattern tool, then the MIDI edit tools. */
void registerMidiActions (ActionRegistry& registry);
void registerGenerateMidiPattern (ActionRegistry& registry);
void registerMidiEditActions (ActionRegistry& registry);
/** The four MIDI transforms (arpeggio, probability, ratchet, strum); called last by registerMidiEditActions. */
void registerMidiEditAdvActions (ActionRegistry& registry);
/** The backend's MIDI generation: prompt to MIDI, chords, melodies. */
void registerMidiAdvancedActions (ActionRegistry& registry);
void registerMusicLangActions (ActionRegistry& registry);
void registerAllegroActions (ActionRegistry& registry);
/** The sample library's queries, then the sampler kit tools (text search, kit load, describe). */
void registerSampleLibraryActions (ActionRegistry& registry);
void registerSamplerKitActions (ActionRegistry& registry);
void registerLoadSamplesIntoSamplerAction (ActionRegistry& registry);
void registerDescribeSamplerTrackAction (ActionRegistry& registry);
/** The drum pattern on a pad sampler's own trigger notes. */
void registerDrumForSamplerActions (ActionRegistry& registry);
/** The multi-track song loop from a prompt or a loop plan. */
void registerLoopGenerateAction (ActionRegistry& registry);
/** Audio generation (ACE-Step): text to music, then the five edits of existing audio. */
void registerAceStepActions (ActionRegistry& registry);
void registerAceStepEditActions (ActionRegistry& registry);
/** Freesound: search, preview download, similar sounds, stem-based search. */
void registerFreesoundActions (ActionRegistry& registry);
/** How long a Freesound tool waits for the service: 30 s, or a shorter time for tests (0 restores 30 s). */
void setFreesoundToolTimeoutMsForTesting (int milliseconds);
void registerMixerActions (ActionRegistry& registry);
/** The plug-in tools: add, parameters, remove, bypass, the catalogue and session listings. */
void registerPluginActions (ActionRegistry& registry);
void registerSetPluginParameters (ActionRegistry& registry);
void registerStockPresetActions (ActionRegistry& registry);
void registerSoundCharacterActions (ActionRegistry& registry);
void registerVstPresetActions (ActionRegistry& registry);
void registerSynthDesignActions (ActionRegistry& registry);
void registerSynthTweakActions (ActionRegistry& registry);

/** The semantic parameters (physical units) that apply_sound_character makes of its character object. */
juce::var soundCharacterParameters (const juce::var& character);

/** The preset and sample mapping tools. */
void registerSessionActions (ActionRegistry& registry);
void registerSpatialActions (ActionRegistry& registry);
void registerFlagActions (ActionRegistry& registry);
void registerFolderActions (ActionRegistry& registry);
void registerVCAActions (ActionRegistry& registry);
void registerExternalInstrumentActions (ActionRegistry& registry);

} // namespace kavrodaw::ai
