#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <memory>
#include <mutex>
#include <optional>

namespace kavrodaw
{
/** The process-wide store of the user's preferences: static functions over one
    JSON object in "settings.json" in the "Kavro" application-data folder.

    One parsed copy is kept, parsed again when the file's stamp (inode, size, times)
    moves, so an edit by another process is seen; every setter rewrites the whole object
    (key order and unknown keys kept). Every operation runs under one process-wide lock,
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
    /** False (logged, the old file unchanged) when the write failed. */
    static bool saveAudioDeviceState (const juce::XmlElement& state);

    //==============================================================================
    // Whole-file access, for the owners of whole sub-objects (feature flags,
    // control-surface mappings, video-import history).

    /** The root object as read now: a new empty object when the file is missing or broken. */
    static juce::var loadRoot();

    /** Writes the root object through a temporary file. False when the write
        failed: the old file is unchanged and a warning with the reason is logged.
    */
    static bool saveRoot (const juce::var& root);

    /** One locked load-change-save. The change returns false to skip the save.
        False when the save failed (see saveRoot).
    */
    static bool modifyRoot (const std::function<bool (juce::DynamicObject& root)>& change);

    /** The result of the last write of the settings file, for callers of the
        setters that return nothing: failed, with the reason, when it did not land.
    */
    static juce::Result getLastWriteResult();

    /** Keeps a settings file that cannot be read (not a JSON object, too deep,
        too large, not a regular file) aside under a time-stamped name and logs
        why; true when one was moved. Start-up calls this once.
    */
    static bool keepDamagedSettingsFileAside();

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
    // Recent files and the MIDI browser's folders

    static constexpr int maxRecentProjects = 10;
    static constexpr int maxRecentMidiFiles = 20;

    /** Newest first. */
    static juce::StringArray loadRecentProjectPaths();
    /** Keeps the first maxRecentProjects entries. */
    static void saveRecentProjectPaths (const juce::StringArray& paths);
    /** Moves the file's path to the front; a file without a path changes nothing. */
    static void addRecentProjectPath (const juce::File& file);

    static juce::StringArray loadRecentMidiPaths();
    static void saveRecentMidiPaths (const juce::StringArray& paths);
    static void addRecentMidiPath (const juce::File& file);

    static juce::StringArray loadMidiBrowserFolders();
    /** Writes the non-blank entries, untrimmed. */
    static void saveMidiBrowserFolders (const juce::StringArray& folders);

    //==============================================================================
    // AI services, transcription endpoints, voice assistant and key source.
    // Keys and tokens are kept in the SecretStore, never in the settings file.

    static juce::String getAnthropicApiKey();
    static void setAnthropicApiKey (const juce::String& key);
    static juce::String getOpenAIApiKey();
    static void setOpenAIApiKey (const juce::String& key);

    /** "openai" or "anthropic" (anything else reads and writes as "anthropic"). */
    static juce::String getPreferredAIProvider();
    static void setPreferredAIProvider (const juce::String& provider);

    /** "best" or "standard". */
    static juce::String getAIModelTier();
    static void setAIModelTier (const juce::String& tier);

    /** The model id to request from a provider ("openai", case-sensitive, or any other for Anthropic) at the stored tier. */
    static juce::String resolveAIModelName (const juce::String& provider);

    static constexpr int maxPromptHistory = 10;
    /** Newest first. */
    static juce::StringArray getAIPromptHistory();
    /** Puts the trimmed prompt at the front; a blank prompt changes nothing. */
    static void addAIPromptHistory (const juce::String& prompt);

    static juce::String getGoogleGeminiApiKey();
    static void setGoogleGeminiApiKey (const juce::String& key);
    /** 0 or 1. */
    static int getGeminiModelPresetIndex();
    static void setGeminiModelPresetIndex (int index);
    static juce::String getGeminiCustomGenerateUrl();
    static void setGeminiCustomGenerateUrl (const juce::String& url);
    static juce::String getSampleGenerationApiUrl();
    static void setSampleGenerationApiUrl (const juce::String& url);
    static juce::String getSampleGenerationApiKey();
    static void setSampleGenerationApiKey (const juce::String& key);

    static juce::String getTranscriptionServerUrl();
    static void setTranscriptionServerUrl (const juce::String& url);
    static juce::String getTranscriptionServerApiKey();
    static void setTranscriptionServerApiKey (const juce::String& key);
    static juce::String getBasicPitchServerUrl();
    static void setBasicPitchServerUrl (const juce::String& url);
    static juce::String getCustomTranscriptionEndpoint();
    static void setCustomTranscriptionEndpoint (const juce::String& url);
    static juce::String getCustomTranscriptionApiKey();
    static void setCustomTranscriptionApiKey (const juce::String& key);
    /** "transcription_server" when unset or empty. */
    static juce::String getPreferredTranscriptionProvider();
    static void setPreferredTranscriptionProvider (const juce::String& provider);

    static bool getVoiceAssistantMicEnabled();
    static void setVoiceAssistantMicEnabled (bool enabled);
    static bool getVoiceAssistantSpeechOutputEnabled();
    static void setVoiceAssistantSpeechOutputEnabled (bool enabled);
    /** A known voice id; "af_heart" when the stored text is empty or unknown. */
    static juce::String getVoiceAssistantVoice();
    static void setVoiceAssistantVoice (const juce::String& voice);
    static bool getVoiceAssistantRandomVoice();
    static void setVoiceAssistantRandomVoice (bool random);
    /** "Kavro" when unset or empty. */
    static juce::String getVoiceAssistantWakeWord();
    static void setVoiceAssistantWakeWord (const juce::String& wakeWord);
    /** Why speech output could not work the last time it was asked, and the set-up (the
        service and sign-in) that answer was for; both empty when nothing stands in its way.
        Keys "voiceSpeechSetupProblem" and "voiceSpeechSetupProblemFor". */
    static juce::String getVoiceSpeechSetupProblem();
    static juce::String getVoiceSpeechSetupProblemFor();
    static void setVoiceSpeechSetupProblem (const juce::String& reason, const juce::String& setup);
    static bool getVoiceOverlayVisible();
    static void setVoiceOverlayVisible (bool visible);

    /** "gateway" or "local". */
    static juce::String getApiKeySource();
    static void setApiKeySource (const juce::String& source);
    static juce::String getGatewayBaseUrl();
    static void setGatewayBaseUrl (const juce::String& url);

    /** The outside services' base addresses as stored ("" when unset); the clients
        prefer the environment's KAVRO_<SERVICE>_BASE_URL and fall back on the
        services' public HTTPS addresses. */
    static juce::String getRunPodBaseUrl();
    static void setRunPodBaseUrl (const juce::String& url);
    static juce::String getOpenAIBaseUrl();
    static void setOpenAIBaseUrl (const juce::String& url);
    static juce::String getAnthropicBaseUrl();
    static void setAnthropicBaseUrl (const juce::String& url);
    static juce::String getFreesoundBaseUrl();
    static void setFreesoundBaseUrl (const juce::String& url);

    /** The build switch that hides the developer AI settings and always routes through the
        backend: true in a build configured with KAVRO_PRODUCTION_BUILD, false otherwise.
    */
    static bool isProductionBuild();

    /** Makes isProductionBuild() answer true while on, so that tests of a development build
        can check the production behaviour. It can only add the switch, never lift it.
    */
    static void pretendProductionBuildForTests (bool on);

    //==============================================================================
    // Serverless inference: the user's key and one endpoint id per service

    static juce::String getRunPodApiKey();
    static void setRunPodApiKey (const juce::String& key);

    /** The service's endpoint id; a pasted endpoint URL or job path is reduced to the bare id. */
    static juce::String getRunPodEndpointId (const juce::String& service);
    /** Stores the id trimmed under the service's key (service names ignore case and surrounding blanks). */
    static void setRunPodEndpointId (const juce::String& service, const juce::String& id);

    /** The reduction applied by getRunPodEndpointId to a stored value. */
    static juce::String reduceRunPodEndpointId (const juce::String& stored);

    //==============================================================================
    // Account session (tokens in the SecretStore; expiry and identity in the settings file)

    static juce::String getBackendAccessToken();
    static void setBackendAccessToken (const juce::String& token);
    static juce::String getBackendRefreshToken();
    static void setBackendRefreshToken (const juce::String& token);
    /** Milliseconds since the epoch; 0 when unset or not stored as a number. */
    static juce::int64 getBackendAccessTokenExpiresAt();
    static void setBackendAccessTokenExpiresAt (juce::int64 expiresAtMs);
    static juce::String getBackendUserId();
    static void setBackendUserId (const juce::String& userId);
    static juce::String getBackendUserEmail();
    static void setBackendUserEmail (const juce::String& email);

    /** Stores both tokens and the expiry together; the user id and e-mail stay. */
    static void setBackendAuth (const juce::String& accessToken, const juce::String& refreshToken, juce::int64 expiresAtMs);
    /** Removes the tokens, the expiry, the user id and the e-mail. */
    static void clearBackendAuth();
    /** Both tokens present and the expiry strictly later than now. */
    static bool hasValidBackendSession();

    //==============================================================================
    // Global preset and sample mappings (objects identified by "id", read with a "weight")

    static juce::Array<juce::var> getGlobalPresetMappings();
    static void setGlobalPresetMappings (const juce::Array<juce::var>& mappings);
    /** Inserts or replaces by id; returns the id, or "" when the mapping is not an object. */
    static juce::String upsertGlobalPresetMapping (const juce::var& mapping);
    /** Removes every mapping with this id; true when one was removed. */
    static bool removeGlobalPresetMapping (const juce::String& id);

    static juce::Array<juce::var> getGlobalSampleMappings();
    static void setGlobalSampleMappings (const juce::Array<juce::var>& mappings);
    static juce::String upsertGlobalSampleMapping (const juce::var& mapping);
    static bool removeGlobalSampleMapping (const juce::String& id);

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

    /** What the plug-in folders looked like when the first-scan question was answered
        "Skip" (a text that changes whenever they do); empty when it never was, or a
        scan was chosen since.
    */
    /** The main window's content size when it last closed, as stored (not checked: the
        window fits whatever it reads to the screen); (0, 0) when none is stored. */
    static std::pair<int, int> getMainWindowSize();
    static void setMainWindowSize (int width, int height);
    /** Where the main window's content was on the screen when it last closed (its own place,
        inside any frame the window manager adds), as stored; none when no whole place is stored. */
    static std::optional<std::pair<int, int>> getMainWindowPosition();
    static void setMainWindowPosition (int x, int y);

    static juce::String getPluginScanSkippedFolders();
    static void setPluginScanSkippedFolders (const juce::String& folders);

    //==============================================================================
    // Sample library

    /** The folders to scan, in stored order, not trimmed or filtered. */
    static juce::StringArray getSampleLibraryRoots();
    static void setSampleLibraryRoots (const juce::StringArray& roots);
    static void addSampleLibraryRoot (const juce::String& path);
    /** Removes the first equal entry; false (and nothing written) when there is none. */
    static bool removeSampleLibraryRoot (const juce::String& path);
    static bool hasDismissedSpliceAutoDetect();
    static void setDismissedSpliceAutoDetect (bool dismissed);
    static juce::String getFreesoundApiKey();
    static void setFreesoundApiKey (const juce::String& key);

    //==============================================================================
    // MIDI devices (identifiers as the MIDI device service names them)

    static juce::StringArray getEnabledMidiInputs();
    static void setEnabledMidiInputs (const juce::StringArray& identifiers);
    static juce::StringArray getEnabledMidiOutputs();
    static void setEnabledMidiOutputs (const juce::StringArray& identifiers);
    static juce::StringArray getClockEnabledMidiOutputs();
    static void setClockEnabledMidiOutputs (const juce::StringArray& identifiers);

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
    // Secrets: settings keys whose values live in the SecretStore

    /** The names of every key kept as a secret. */
    static juce::StringArray getSecretKeyNames();

    /** A secret's value. A value still held in the settings file (written by an older
        version) is moved into the SecretStore and removed from the file on this read.
    */
    static juce::String getSecret (const juce::Identifier& key);

    /** Stores a secret (an empty value removes it) and removes any copy from the settings file. */
    static void setSecret (const juce::Identifier& key, const juce::String& value);

    /** Moves every secret still held in the settings file into the SecretStore at once.
        Start-up calls this first; a damaged settings file is kept aside here (see keepDamagedSettingsFileAside).
    */
    static void moveSecretsOutOfSettingsFile();

    //==============================================================================
    // Conversions shared by every group of keys

    /** The value of a key, or void when the key is absent. */
    static juce::var getValue (const juce::Identifier& key);

    /** Sets one key and saves; false when the save failed (logged). */
    static bool setValue (const juce::Identifier& key, const juce::var& value);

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
