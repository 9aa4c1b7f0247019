#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>

namespace kavrodaw
{
/** The process-wide store of the user's preferences: static functions over one
    JSON object in "settings.json" in the "Kavro" application-data folder.

    Nothing is cached: every getter reads and parses the file, every setter reads
    it, changes its keys and writes the whole object back (keys keep their first
    order; unknown keys survive). Every operation runs under one process-wide lock,
    so writers on several threads never lose each other's keys. The file is
    replaced through a temporary file, so a reader never sees half a file. A file
    that exists but does not hold a JSON object is kept aside under a time-stamped
    name and logged before the next write replaces it.

    Callable from any thread except the audio thread.
*/
class AppSettings final
{
public:
    //==============================================================================
    // Files
    static juce::File getSettingsFile();
    static juce::File getAudioDeviceStateFile();
    static juce::File getSampleLibraryDatabaseFile();

    /** The saved audio device state, or null when the file is missing or not well-formed XML. */
    static std::unique_ptr<juce::XmlElement> loadAudioDeviceState();
    static void saveAudioDeviceState (const juce::XmlElement& state);

    //==============================================================================
    // Whole-file access, for the owners of whole sub-objects (feature flags,
    // control-surface mappings, video-import history).

    /** The root object as read now: a new empty object when the file is missing or broken. */
    static juce::var loadRoot();

    /** Writes the root object through a temporary file. */
    static void saveRoot (const juce::var& root);

    /** One locked load-change-save. The change returns false to skip the save. */
    static void modifyRoot (const std::function<bool (juce::DynamicObject& root)>& change);

    /** The process-wide settings lock; recursive, so a locked operation may call another. */
    static std::recursive_mutex& getLock();

    //==============================================================================
    // Release notes and the tables owned by other services
    static juce::String getLastSeenReleaseNotesVersion();
    static void setLastSeenReleaseNotesVersion (const juce::String& version);

    /** The stored "hotkeyOverrides" value as it is; a new empty object when absent. */
    static juce::var getHotkeyOverrides();
    static void setHotkeyOverrides (const juce::var& overrides);

    //==============================================================================
    // Plug-in marks, interface preferences and the video-import legal notice

    static juce::StringArray getPluginFavorites();
    static void setPluginFavorites (const juce::StringArray& keys);
    static bool isPluginFavorite (const juce::String& key);
    static void setPluginFavorite (const juce::String& key, bool on);

    static juce::StringArray getPluginPinnedKeys();
    /** False for a key that is blank after trimming; otherwise exact membership. */
    static bool isPluginPinned (const juce::String& key);
    /** Ignores a key that is blank after trimming. */
    static void setPluginPinned (const juce::String& key, bool on);

    static juce::StringArray getSerumPresetFavorites();
    static void addSerumPresetFavorite (const juce::String& path);
    static void removeSerumPresetFavorite (const juce::String& path);
    static bool isSerumPresetFavorite (const juce::String& path);

    /** The stored roles object (catalogue key -> array of roles), or a new empty object. */
    static juce::var getPluginRoles();
    static void setPluginRoles (const juce::var& roles);
    static juce::StringArray getPluginRolesForKey (const juce::String& key);
    /** Keeps the non-blank roles as given; no roles left removes the key's entry. */
    static void setPluginRolesForKey (const juce::String& key, const juce::StringArray& roles);

    static constexpr float minUiScale = 0.75f;
    static constexpr float maxUiScale = 2.0f;
    /** The interface scale, 1.0 when unset, always within [minUiScale, maxUiScale]. */
    static float getUiScale();
    static void setUiScale (float scale);

    /** The colour theme's name; "dark" only when the key is missing. */
    static juce::String getThemeName();
    static void setThemeName (const juce::String& name);

    static bool hasAcceptedYouTubeImportLegal();
    static void setAcceptedYouTubeImportLegal (bool accepted);

    //==============================================================================
    // Switches kept in the feature-flag table (reading and writing go through FeatureFlags)

    static bool getShowAiSuggestions();
    static void setShowAiSuggestions (bool on);
    static bool getVoiceAssistantEnabled();
    static void setVoiceAssistantEnabled (bool on);
    static bool getSampleLibraryEnabled();
    static void setSampleLibraryEnabled (bool on);
    static bool getSpatialVisualizationEnabled();
    static void setSpatialVisualizationEnabled (bool on);
    static bool getSpatialWindowCaptureEnabled();
    static void setSpatialWindowCaptureEnabled (bool on);

    //==============================================================================
    // Conversions shared by every group of keys

    /** The value of a key, or void when the key is absent. */
    static juce::var getValue (const juce::Identifier& key);

    /** Sets one key and saves. */
    static void setValue (const juce::Identifier& key, const juce::var& value);

    static juce::String getText (const juce::Identifier& key);
    static bool getBool (const juce::Identifier& key, bool defaultValue = false);

    static juce::StringArray toUniqueStrings (const juce::var& value);
    static juce::StringArray toStrings (const juce::var& value);
    static juce::StringArray toAllAsText (const juce::var& value);
    static juce::var fromStrings (const juce::StringArray& list);
    static juce::var fromNonBlankStrings (const juce::StringArray& list);

private:
    AppSettings() = delete;
};
} // namespace kavrodaw
