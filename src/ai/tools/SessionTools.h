#pragma once

#include "ai/registry/ActionRegistry.h"

/** The factories of the tools that reach the session beyond the document: the
    transport, the reports and listings, the project file, the audio export and the
    whole-session build. Each reads the engine and the session through the
    registry's services; a tool whose service is missing refuses with the reason. */
namespace kavrodaw::ai::sessiontools
{
/** transport_play, transport_stop, transport_pause, transport_record, transport_panic, set_playhead_position. */
ActionRegistry::Factory transport (const ActionRegistry& registry, const juce::String& name);

/** get_transport_state, get_project_info, list_tracks, list_clips, list_available_plugins,
    list_serum_parameters, list_preset_mappings, list_sample_mappings: answers with no undo step. */
ActionRegistry::Factory report (const ActionRegistry& registry, const juce::String& name);

/** Saves the project to its own file (refused for a project without one). */
ActionRegistry::Factory projectSave (const ActionRegistry& registry);

/** Ends a take still recording (or counting in) as a stop does, so that its clips go into
    the open project, as their own undo step, before a call replaces that project or its
    tracks: through the session's documents where the registry has a session, else through
    the engine. True when a take (or a count-in) was running. Message thread only. */
bool endRecording (const ActionRegistry& registry);

/** Opens a project file in place of the open project; refused while that has unsaved changes. */
ActionRegistry::Factory projectLoad (const ActionRegistry& registry);

/** Bounces the project to a WAV or AIFF file while the call is prepared, off the message thread. */
ActionRegistry::Factory projectExportAudio (const ActionRegistry& registry);

/** create_session_from_prompt: builds a whole session into the project as one undo step (or, in
    preview mode, only words its plug-in plan), after the user agreed where a user is asked; the
    request the call answers stands in for a missing "prompt"; the engine is rebuilt afterwards.
    Registers the tool with its definition. */
void addSessionBuild (ActionRegistry& registry, const juce::String& description, const juce::String& schemaJson);

/** daw/getSessionContext (asObject false: the context as indented JSON text) and
    daw/getProjectState (asObject true: the context as a JSON object), for agents. */
ActionRegistry::Factory sessionContext (const ActionRegistry& registry, bool asObject);

/** daw/transport: play, stop, pause, record, toggle, or only seek, optionally to a beat
    first; answers the transport's state as a JSON object. */
ActionRegistry::Factory agentTransport (const ActionRegistry& registry);

/** daw/setSpatialEnabled: switches the spatial visualisation; answers {"spatialEnabled"}. */
ActionRegistry::Factory spatialSwitch (const ActionRegistry& registry);

/** A reserved name: refuses, naming the tool to use instead. */
ActionRegistry::Factory reserved (const juce::String& name, const juce::String& instead);
} // namespace kavrodaw::ai::sessiontools
