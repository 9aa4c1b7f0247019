#include "onboarding/UserProfileStore.h"

#include "app/AtomicFileWriter.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/UserFolders.h"

#include <cmath>

namespace kavrodaw::onboarding
{
namespace
{
const juce::Identifier schemaVersionKey ("schemaVersion");
const juce::Identifier musicGenresKey ("musicGenres");
const juce::Identifier experienceLevelKey ("experienceLevel");
const juce::Identifier onboardingCompletedKey ("onboardingCompleted");
const juce::Identifier onboardingStepIndexKey ("onboardingStepIndex");
const juce::Identifier preferredFirstPathKey ("preferredFirstPath");
const juce::Identifier starterProjectLoadedKey ("starterProjectLoaded");

/** What lies at the profile's path. */
enum class OnDisk
{
    missing,
    profile,  // a regular file holding a profile object
    damaged,  // a regular file that is no profile (too large, not JSON, not an object, bad version)
    notAFile  // a folder, a FIFO, a device: never opened
};

juce::DynamicObject::Ptr freshRoot()
{
    juce::DynamicObject::Ptr root = new juce::DynamicObject();
    root->setProperty (schemaVersionKey, UserProfileStore::currentSchemaVersion);
    return root;
}

OnDisk readProfile (const juce::File& file, juce::DynamicObject::Ptr& root, juce::String& reason)
{
    if (! file.exists())
        return OnDisk::missing;
    if (! OutsideText::isRegularFile (file))
    {
        reason = "not a regular file";
        return OnDisk::notAFile;
    }

    juce::var parsed;
    const auto result = OutsideText::readJsonFile (file, OutsideText::JsonType::object, parsed,
                                                   UserProfileStore::maxFileBytes);
    if (result.failed())
    {
        reason = result.getErrorMessage();
        return OnDisk::damaged;
    }

    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
    {
        reason = "not a JSON object";
        return OnDisk::damaged;
    }

    const auto& version = object->getProperty (schemaVersionKey);
    if (! version.isVoid() && ! (version.isInt() || version.isInt64() || version.isDouble()))
    {
        reason = "\"schemaVersion\" is not a number";
        return OnDisk::damaged;
    }

    root = object;
    return OnDisk::profile;
}

juce::DynamicObject::Ptr loadFrom (const juce::File& file)
{
    juce::DynamicObject::Ptr root;
    juce::String reason;
    if (readProfile (file, root, reason) != OnDisk::profile)
        return freshRoot();

    const auto& version = root->getProperty (schemaVersionKey);
    const int number = version.isVoid() ? 0 : (int) juce::jlimit (-1.0e9, 1.0e9, (double) version);
    if (number != UserProfileStore::currentSchemaVersion)
        return UserProfileStore::migrate (root, number);
    return root;
}

juce::var readKey (const juce::Identifier& key)
{
    return UserProfileStore::loadRoot()->getProperty (key);
}

void writeKey (const juce::Identifier& key, const juce::var& value)
{
    auto root = UserProfileStore::loadRoot();
    root->setProperty (key, value);
    UserProfileStore::saveRoot (root);
}

juce::var genresToVar (const juce::StringArray& genres)
{
    juce::Array<juce::var> items;
    for (const auto& genre : genres)
        items.add (genre);
    return items;
}

constexpr const char* levelTexts[] = { "unknown", "beginner", "intermediate", "advanced", "professional" };
constexpr const char* pathTexts[] = { "unknown", "remix_from_youtube", "gamification_mode", "freeform_tell_the_agent" };

template <size_t N>
juce::String textFor (const char* const (&texts)[N], juce::int32 value)
{
    return juce::String (value > 0 && value < (juce::int32) N ? texts[value] : texts[0]);
}

template <size_t N>
juce::int32 valueFor (const char* const (&texts)[N], const juce::String& text)
{
    for (size_t i = 1; i < N; ++i)
        if (text.equalsIgnoreCase (texts[i]))
            return (juce::int32) i;
    return 0;
}
} // namespace

//==============================================================================
void UserProfileStore::Updater::set (const juce::Identifier& key, const juce::var& value)
{
    if (root != nullptr)
        root->setProperty (key, value);
}

void UserProfileStore::Updater::setMusicGenres (const juce::StringArray& genres) { set (musicGenresKey, genresToVar (genres)); }
void UserProfileStore::Updater::setExperienceLevel (ExperienceLevel level) { set (experienceLevelKey, experienceLevelToString (level)); }
void UserProfileStore::Updater::setOnboardingCompleted (bool completed) { set (onboardingCompletedKey, completed); }
void UserProfileStore::Updater::setOnboardingStepIndex (int index) { set (onboardingStepIndexKey, index); }
void UserProfileStore::Updater::setPreferredFirstPath (PreferredFirstPath path) { set (preferredFirstPathKey, preferredFirstPathToString (path)); }
void UserProfileStore::Updater::setStarterProjectLoaded (bool loaded) { set (starterProjectLoadedKey, loaded); }

//==============================================================================
juce::File UserProfileStore::getProfileFile()
{
    return kavroConfigFolder().getChildFile ("user_profile.json");
}

juce::DynamicObject::Ptr UserProfileStore::loadRoot()
{
    return loadFrom (getProfileFile());
}

juce::DynamicObject::Ptr UserProfileStore::migrate (juce::DynamicObject::Ptr root, int)
{
    if (root == nullptr)
        root = new juce::DynamicObject();
    root->setProperty (schemaVersionKey, currentSchemaVersion);
    return root;
}

void UserProfileStore::saveRoot (juce::DynamicObject::Ptr root)
{
    if (root == nullptr)
        return;
    root->setProperty (schemaVersionKey, currentSchemaVersion);

    const auto file = getProfileFile();
    juce::DynamicObject::Ptr existing;
    juce::String reason;
    switch (readProfile (file, existing, reason))
    {
        case OnDisk::notAFile:
            Logger::warning ("UserProfileStore: " + file.getFullPathName() + " is " + reason + "; the profile is not saved");
            return;
        case OnDisk::damaged:
            if (AtomicFileWriter::keepAside (file, "UserProfileStore: " + file.getFullPathName() + " is unreadable ("
                                                      + reason + ")") == juce::File())
                return;  // logged; replacing it now would lose it
            break;
        case OnDisk::missing:
        case OnDisk::profile:
            break;
    }

    if (! file.getParentDirectory().createDirectory())
        Logger::warning ("UserProfileStore: cannot create " + file.getParentDirectory().getFullPathName());

    const auto text = JsonWriter::toString (juce::var (root.get()), true, 15);
    const auto result = AtomicFileWriter::writeText (file, text);
    if (result.failed())
        Logger::warning ("UserProfileStore: the profile is not saved: " + result.getErrorMessage());
}

//==============================================================================
juce::StringArray UserProfileStore::getMusicGenres()
{
    juce::StringArray genres;
    const auto value = readKey (musicGenresKey);
    if (const auto* items = value.getArray())
        for (const auto& item : *items)
            if (! (item.isObject() || item.isArray() || item.isVoid() || item.isUndefined()))
                genres.add (item.toString());
    return genres;
}

void UserProfileStore::setMusicGenres (const juce::StringArray& genres) { writeKey (musicGenresKey, genresToVar (genres)); }

ExperienceLevel UserProfileStore::getExperienceLevel() { return experienceLevelFromString (readKey (experienceLevelKey).toString()); }
void UserProfileStore::setExperienceLevel (ExperienceLevel level) { writeKey (experienceLevelKey, experienceLevelToString (level)); }

bool UserProfileStore::isOnboardingCompleted() { return (bool) readKey (onboardingCompletedKey); }
void UserProfileStore::setOnboardingCompleted (bool completed) { writeKey (onboardingCompletedKey, completed); }

int UserProfileStore::getOnboardingStepIndex()
{
    const auto value = readKey (onboardingStepIndexKey);
    if (value.isVoid())
        return -1;
    const auto number = (double) value;
    if (std::isnan (number))
        return -1;
    // A value outside the script is no step of it: the run starts again from the first step.
    const auto index = std::trunc (number);
    return index >= -1.0 && index <= (double) lastStepIndex ? (int) index : -1;
}

void UserProfileStore::setOnboardingStepIndex (int index) { writeKey (onboardingStepIndexKey, index); }

PreferredFirstPath UserProfileStore::getPreferredFirstPath() { return preferredFirstPathFromString (readKey (preferredFirstPathKey).toString()); }
void UserProfileStore::setPreferredFirstPath (PreferredFirstPath path) { writeKey (preferredFirstPathKey, preferredFirstPathToString (path)); }

bool UserProfileStore::isStarterProjectLoaded() { return (bool) readKey (starterProjectLoadedKey); }
void UserProfileStore::setStarterProjectLoaded (bool loaded) { writeKey (starterProjectLoadedKey, loaded); }

juce::String UserProfileStore::experienceLevelToString (ExperienceLevel level) { return textFor (levelTexts, (juce::int32) level); }
ExperienceLevel UserProfileStore::experienceLevelFromString (const juce::String& text) { return (ExperienceLevel) valueFor (levelTexts, text); }
juce::String UserProfileStore::preferredFirstPathToString (PreferredFirstPath path) { return textFor (pathTexts, (juce::int32) path); }
PreferredFirstPath UserProfileStore::preferredFirstPathFromString (const juce::String& text) { return (PreferredFirstPath) valueFor (pathTexts, text); }

void UserProfileStore::updateProfile (const std::function<void (Updater&)>& change)
{
    if (! change)
        return;
    auto root = loadRoot();
    Updater updater (root);
    change (updater);
    saveRoot (root);
}

void UserProfileStore::resetForTesting()
{
    const auto file = getProfileFile();
    if (file.existsAsFile())
        file.deleteFile();
}
} // namespace kavrodaw::onboarding
