#include "app/AppSettings.h"

#include "app/Logger.h"
#include "app/RealtimeThread.h"

namespace kavrodaw
{
namespace
{
    const juce::Identifier lastSeenReleaseNotesVersionKey ("lastSeenReleaseNotesVersion");
    const juce::Identifier hotkeyOverridesKey ("hotkeyOverrides");

    juce::File getSettingsFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kavro");
    }

    enum class ReadState
    {
        missing,
        object,
        unparsable
    };

    juce::var newRoot() { return juce::var (new juce::DynamicObject()); }

    /** Reads the file; the root is always an object. */
    juce::var loadSettingsRoot (ReadState& readState)
    {
        const auto file = AppSettings::getSettingsFile();
        if (! file.existsAsFile())
        {
            readState = ReadState::missing;
            return newRoot();
        }

        const auto text = file.loadFileAsString();
        juce::var parsed;
        if (juce::JSON::parse (text, parsed).wasOk() && parsed.getDynamicObject() != nullptr && ! parsed.isArray())
        {
            readState = ReadState::object;
            return parsed;
        }

        // An empty file holds nothing worth keeping; anything else is kept aside before a write.
        readState = text.trim().isEmpty() ? ReadState::missing : ReadState::unparsable;
        return newRoot();
    }

    void keepBrokenFileAside()
    {
        const auto file = AppSettings::getSettingsFile();
        const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
        auto aside = file.getSiblingFile ("settings.corrupt-" + stamp + ".json");
        for (int n = 2; aside.exists(); ++n)
            aside = file.getSiblingFile ("settings.corrupt-" + stamp + "-" + juce::String (n) + ".json");

        if (file.moveFileTo (aside))
            Logger::warning ("AppSettings: settings.json did not hold a JSON object; kept as " + aside.getFileName());
        else
            Logger::warning ("AppSettings: settings.json did not hold a JSON object and could not be kept aside");
    }
} // namespace

std::recursive_mutex& AppSettings::getLock()
{
    static std::recursive_mutex lock;
    return lock;
}

juce::File AppSettings::getSettingsFile()             { return getSettingsFolder().getChildFile ("settings.json"); }
juce::File AppSettings::getAudioDeviceStateFile()     { return getSettingsFolder().getChildFile ("audioDeviceState.xml"); }
juce::File AppSettings::getSampleLibraryDatabaseFile() { return getSettingsFile().getSiblingFile ("sample_library.db"); }

std::unique_ptr<juce::XmlElement> AppSettings::loadAudioDeviceState()
{
    const auto file = getAudioDeviceStateFile();
    if (! file.existsAsFile())
        return nullptr;
    return juce::XmlDocument::parse (file);
}

void AppSettings::saveAudioDeviceState (const juce::XmlElement& state)
{
    const auto file = getAudioDeviceStateFile();
    (void) file.getParentDirectory().createDirectory(); // failures are not reported
    (void) file.replaceWithText (state.toString(), false, false, "\r\n");
}

juce::var AppSettings::loadRoot()
{
    jassert (! ScopedRealtimeThread::isCurrentThreadRealtime());
    std::lock_guard<std::recursive_mutex> lock (getLock());
    ReadState readState;
    return loadSettingsRoot (readState);
}

void AppSettings::saveRoot (const juce::var& root)
{
    jassert (! ScopedRealtimeThread::isCurrentThreadRealtime());
    std::lock_guard<std::recursive_mutex> lock (getLock());

    const auto file = getSettingsFile();
    if (file.existsAsFile())
    {
        ReadState readState;
        (void) loadSettingsRoot (readState);
        if (readState == ReadState::unparsable)
            keepBrokenFileAside();
    }

    (void) file.getParentDirectory().createDirectory(); // failures are not reported
    const auto text = juce::JSON::toString (root, true, 15);
    // replaceWithText writes a temporary file beside the target and renames it into place.
    (void) file.replaceWithText (text, false, false, "\r\n");
}

void AppSettings::modifyRoot (const std::function<bool (juce::DynamicObject& root)>& change)
{
    jassert (! ScopedRealtimeThread::isCurrentThreadRealtime());
    std::lock_guard<std::recursive_mutex> lock (getLock());

    ReadState readState;
    auto root = loadSettingsRoot (readState);
    if (! change (*root.getDynamicObject()))
        return;

    if (readState == ReadState::unparsable)
        keepBrokenFileAside();

    (void) getSettingsFile().getParentDirectory().createDirectory();
    (void) getSettingsFile().replaceWithText (juce::JSON::toString (root, true, 15), false, false, "\r\n");
}

//==============================================================================
juce::var AppSettings::getValue (const juce::Identifier& key)
{
    auto root = loadRoot();
    auto* obj = root.getDynamicObject();
    return obj->hasProperty (key) ? obj->getProperty (key) : juce::var();
}

void AppSettings::setValue (const juce::Identifier& key, const juce::var& value)
{
    modifyRoot ([&] (juce::DynamicObject& root)
    {
        // NamedValueSet::set skips a value that compares loosely equal (the number 42 and the
        // text "42"), which would keep the old type; replace in place so the key keeps its position.
        if (auto* existing = root.getProperties().getVarPointer (key))
            *existing = value;
        else
            root.setProperty (key, value);
        return true;
    });
}

juce::String AppSettings::getText (const juce::Identifier& key)
{
    return getValue (key).toString();
}

bool AppSettings::getBool (const juce::Identifier& key, bool defaultValue)
{
    const auto v = getValue (key);
    return v.isVoid() ? defaultValue : (bool) v;
}

juce::StringArray AppSettings::toUniqueStrings (const juce::var& value)
{
    juce::StringArray result;
    if (auto* array = value.getArray())
        for (const auto& item : *array)
            if (item.isString() && ! result.contains (item.toString()))
                result.add (item.toString());
    return result;
}

juce::StringArray AppSettings::toStrings (const juce::var& value)
{
    juce::StringArray result;
    if (auto* array = value.getArray())
        for (const auto& item : *array)
            if (item.isString())
                result.add (item.toString());
    return result;
}

juce::StringArray AppSettings::toAllAsText (const juce::var& value)
{
    juce::StringArray result;
    if (auto* array = value.getArray())
        for (const auto& item : *array)
            result.add (item.toString());
    return result;
}

juce::var AppSettings::fromStrings (const juce::StringArray& list)
{
    juce::Array<juce::var> array;
    for (const auto& s : list)
        array.add (s);
    return array;
}

juce::var AppSettings::fromNonBlankStrings (const juce::StringArray& list)
{
    juce::Array<juce::var> array;
    for (const auto& s : list)
        if (s.trim().isNotEmpty())
            array.add (s);
    return array;
}

//==============================================================================
juce::String AppSettings::getLastSeenReleaseNotesVersion()
{
    return getText (lastSeenReleaseNotesVersionKey);
}

void AppSettings::setLastSeenReleaseNotesVersion (const juce::String& version)
{
    setValue (lastSeenReleaseNotesVersionKey, version);
}

juce::var AppSettings::getHotkeyOverrides()
{
    auto v = getValue (hotkeyOverridesKey);
    if (v.isVoid())
        return juce::var (new juce::DynamicObject());
    return v;
}

void AppSettings::setHotkeyOverrides (const juce::var& overrides)
{
    setValue (hotkeyOverridesKey, overrides);
}
} // namespace kavrodaw
