#include "app/FeatureFlags.h"

#include "app/AppSettings.h"

namespace kavrodaw
{
namespace
{
    const juce::Identifier featureFlagsKey ("featureFlags");
}

FeatureFlags& FeatureFlags::instance()
{
    static FeatureFlags flags;
    return flags;
}

FeatureFlags::FeatureFlags()
    : flags (getBuiltInFlags())
{
    loadOverrides();
}

std::vector<FlagDef> FeatureFlags::getBuiltInFlags()
{
    return {
        { "sample_library", "Sample Library",
          "SQLite sample browser, scanner, embedding index, and preview player",
          FlagStage::experimental, true },
        { "spatial_visualization", "Spatial / VR Visualization",
          "WebSocket data feed and VR bridge for spatial audio visualization",
          FlagStage::experimental, false },
        { "spatial_window_capture", "Spatial Window Capture",
          "Window capture and video streaming within the spatial subsystem",
          FlagStage::experimental, true },
        { "voice_assistant", "Voice Assistant",
          "Hey Kavro wake-word, STT, and TTS voice control",
          FlagStage::experimental, true },
        { "ai_suggestions", "AI Follow-up Suggestions",
          "Extra LLM call to suggest follow-up commands after AI responses",
          FlagStage::experimental, true },
        { "onboarding", "First-Run Onboarding",
          "Guided welcome flow (welcome dialog, profile questions, transport/timeline/track tutorials, creative prompt "
          "handoff). Auto-start is disabled; toggle this on for development -- the flow is started from the command "
          "line with --onboarding-step audio-device (or the name of a later step).",
          FlagStage::experimental, false },
    };
}

juce::String FeatureFlags::getStageName (int stage)
{
    switch (stage)
    {
        case FlagStage::experimental: return "experimental";
        case FlagStage::stable:       return "stable";
        case FlagStage::internal:     return "internal";
        default:                      return "unknown";
    }
}

void FeatureFlags::registerFlag (const FlagDef& def)
{
    const juce::ScopedLock sl (lock);
    for (auto& existing : flags)
    {
        if (existing.key == def.key)
        {
            existing = def;
            return;
        }
    }
    flags.push_back (def);
}

const FlagDef* FeatureFlags::findFlag (const juce::String& key) const
{
    const juce::ScopedLock sl (lock);
    for (auto& def : flags)
        if (def.key == key)
            return &def;
    return nullptr;
}

std::vector<FlagDef> FeatureFlags::getFlags() const
{
    const juce::ScopedLock sl (lock);
    return flags;
}

bool FeatureFlags::getDefault (const juce::String& key) const
{
    const juce::ScopedLock sl (lock);
    for (auto& def : flags)
        if (def.key == key)
            return def.defaultValue;
    return false;
}

bool FeatureFlags::isEnabled (const juce::String& key) const
{
    const juce::ScopedLock sl (lock);
    if (auto it = overrides.find (key); it != overrides.end())
        return it->second;
    return getDefault (key);
}

bool FeatureFlags::hasOverride (const juce::String& key) const
{
    const juce::ScopedLock sl (lock);
    return overrides.find (key) != overrides.end();
}

void FeatureFlags::setOverride (const juce::String& key, bool value)
{
    {
        const juce::ScopedLock sl (lock);
        overrides[key] = value;
    }
    saveOverrides();
    notify (key);
}

void FeatureFlags::clearOverride (const juce::String& key)
{
    {
        const juce::ScopedLock sl (lock);
        if (overrides.erase (key) == 0)
            return;
    }
    saveOverrides();
    notify (key);
}

void FeatureFlags::clearAllOverrides()
{
    juce::StringArray removed;
    {
        const juce::ScopedLock sl (lock);
        if (overrides.empty())
            return;
        for (auto& [key, value] : overrides)
            removed.add (key);
        overrides.clear();
    }
    saveOverrides();
    for (auto& key : removed)
        notify (key);
}

void FeatureFlags::loadOverrides()
{
    const auto stored = AppSettings::getValue (featureFlagsKey);

    const juce::ScopedLock sl (lock);
    overrides.clear();
    if (auto* obj = stored.getDynamicObject(); obj != nullptr && stored.isObject())
        for (auto& property : obj->getProperties())
            overrides[property.name.toString()] = (bool) property.value;
}

void FeatureFlags::saveOverrides() const
{
    // The object is built under the table's lock and written outside it, so a settings
    // operation that queries a flag can never wait on a save that waits on it.
    auto* object = new juce::DynamicObject(); // owned by the var below
    const juce::var flagsObject (object);
    {
        const juce::ScopedLock sl (lock);
        for (auto& [key, value] : overrides)
            object->setProperty (key, value);
    }

    AppSettings::modifyRoot ([&] (juce::DynamicObject& root)
    {
        root.setProperty (featureFlagsKey, flagsObject);
        return true;
    });
}

void FeatureFlags::notify (const juce::String& key)
{
    // GCC 12 misreads ListenerList's stack iterator as dangling; the list unregisters it before returning.
   #if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 12
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wdangling-pointer"
   #endif
    listeners.call ([&key] (Listener& l) { l.featureFlagChanged (key); });
   #if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 12
    #pragma GCC diagnostic pop
   #endif
}

void FeatureFlags::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener); // ListenerList ignores a listener already present
}

void FeatureFlags::removeListener (Listener* listener)
{
    listeners.remove (listener);
}
} // namespace kavrodaw
