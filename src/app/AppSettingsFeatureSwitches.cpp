#include "app/AppSettings.h"

#include "app/FeatureFlags.h"

#include <atomic>

#ifndef KAVRO_PRODUCTION_BUILD
 #define KAVRO_PRODUCTION_BUILD 0
#endif

namespace kavrodaw
{
namespace
{
    std::atomic<bool> pretendProduction { false };
}

bool AppSettings::isProductionBuild()
{
    return KAVRO_PRODUCTION_BUILD != 0 || pretendProduction.load();
}

void AppSettings::pretendProductionBuildForTests (bool on)
{
    pretendProduction = on;
}

bool AppSettings::getShowAiSuggestions()            { return FeatureFlags::instance().isEnabled ("ai_suggestions"); }
void AppSettings::setShowAiSuggestions (bool on)    { FeatureFlags::instance().setOverride ("ai_suggestions", on); }
bool AppSettings::getVoiceAssistantEnabled()        { return FeatureFlags::instance().isEnabled ("voice_assistant"); }
void AppSettings::setVoiceAssistantEnabled (bool on) { FeatureFlags::instance().setOverride ("voice_assistant", on); }
bool AppSettings::getSampleLibraryEnabled()         { return FeatureFlags::instance().isEnabled ("sample_library"); }
void AppSettings::setSampleLibraryEnabled (bool on) { FeatureFlags::instance().setOverride ("sample_library", on); }

bool AppSettings::getSpatialVisualizationEnabled()
{
    return FeatureFlags::instance().isEnabled ("spatial_visualization");
}

void AppSettings::setSpatialVisualizationEnabled (bool on)
{
    FeatureFlags::instance().setOverride ("spatial_visualization", on);
}

bool AppSettings::getSpatialWindowCaptureEnabled()
{
    return FeatureFlags::instance().isEnabled ("spatial_window_capture");
}

void AppSettings::setSpatialWindowCaptureEnabled (bool on)
{
    FeatureFlags::instance().setOverride ("spatial_window_capture", on);
}
} // namespace kavrodaw
