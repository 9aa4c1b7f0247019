#include "ai/tools/ToolGroups.h"

namespace kavrodaw::ai
{
void registerBuiltInTools (ActionRegistry& registry)
{
    registerTransportActions (registry);
    registerTransportControlActions (registry);
    registerAgentActions (registry);
    registerProjectActions (registry);
    registerArrangementActions (registry);
    registerTrackActions (registry);
    registerMidiActions (registry);
    registerMixerActions (registry);
    registerPluginActions (registry);
    registerStockPresetActions (registry);
    registerSoundCharacterActions (registry);
    registerVstPresetActions (registry);
    registerSynthDesignActions (registry);
    registerSynthTweakActions (registry);
    registerSessionActions (registry);
    registerSpatialActions (registry);
    registerFlagActions (registry);
    registerFolderActions (registry);
    registerVCAActions (registry);
    registerExternalInstrumentActions (registry);
    registerMidiAdvancedActions (registry);
    registerSampleLibraryActions (registry);
    registerMusicLangActions (registry);
    registerAllegroActions (registry);
    registerSamplerKitActions (registry);
    registerFreesoundActions (registry);
    registerAceStepActions (registry);
    registerLoopGenerateAction (registry);
    registerDrumForSamplerActions (registry); // last of all
}
} // namespace kavrodaw::ai
