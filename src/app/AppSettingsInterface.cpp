#include "app/AppSettings.h"

#include <cmath>

namespace kavrodaw
{
namespace
{
    const juce::Identifier pluginFavoritesKey ("pluginFavorites");
    const juce::Identifier pluginPinnedKey ("pluginPinned");
    const juce::Identifier serumPresetFavoritesKey ("serumPresetFavorites");
    const juce::Identifier pluginRolesKey ("pluginRoles");
    const juce::Identifier uiScaleKey ("uiScale");
    const juce::Identifier themeNameKey ("themeName");
    const juce::Identifier youtubeImportLegalAcceptedKey ("youtubeImportLegalAccepted");
    const juce::Identifier pluginScanSkippedFoldersKey ("pluginScanSkippedFolders");
    const juce::Identifier mainWindowWidthKey ("mainWindowWidth");
    const juce::Identifier mainWindowHeightKey ("mainWindowHeight");
    const juce::Identifier mainWindowXKey ("mainWindowX");
    const juce::Identifier mainWindowYKey ("mainWindowY");

    /** A stored whole number, 0 when it is missing or not a finite number within an int. */
    int storedInt (const juce::var& value)
    {
        if (! (value.isInt() || value.isInt64() || value.isDouble()))
            return 0;
        const auto d = (double) value;
        return std::isfinite (d) && std::abs (d) < 2.0e9 ? (int) d : 0;
    }

    juce::StringArray withMembership (juce::StringArray list, const juce::String& key, bool on)
    {
        if (on)
            list.addIfNotAlreadyThere (key);
        else
            list.removeString (key); // removes every equal entry
        return list;
    }

    float clampUiScale (double value)
    {
        // A non-number (not representable in JSON, but reachable through the setter) means the default.
        if (! std::isfinite (value))
            return 1.0f;
        const auto scale = (float) value;
        if (scale < AppSettings::minUiScale)
            return AppSettings::minUiScale;
        return juce::jmin (scale, AppSettings::maxUiScale);
    }
} // namespace

//==============================================================================
juce::StringArray AppSettings::getPluginFavorites()
{
    return toUniqueStrings (getValue (pluginFavoritesKey));
}

void AppSettings::setPluginFavorites (const juce::StringArray& keys)
{
    setValue (pluginFavoritesKey, fromNonBlankStrings (keys));
}

bool AppSettings::isPluginFavorite (const juce::String& key)
{
    return getPluginFavorites().contains (key);
}

void AppSettings::setPluginFavorite (const juce::String& key, bool on)
{
    std::lock_guard<std::recursive_mutex> lock (getLock());
    setPluginFavorites (withMembership (getPluginFavorites(), key, on));
}

juce::StringArray AppSettings::getPluginPinnedKeys()
{
    return toUniqueStrings (getValue (pluginPinnedKey));
}

bool AppSettings::isPluginPinned (const juce::String& key)
{
    if (key.trim().isEmpty())
        return false;
    return getPluginPinnedKeys().contains (key);
}

void AppSettings::setPluginPinned (const juce::String& key, bool on)
{
    if (key.trim().isEmpty())
        return;
    std::lock_guard<std::recursive_mutex> lock (getLock());
    setValue (pluginPinnedKey, fromNonBlankStrings (withMembership (getPluginPinnedKeys(), key, on)));
}

//==============================================================================
juce::StringArray AppSettings::getSerumPresetFavorites()
{
    return toUniqueStrings (getValue (serumPresetFavoritesKey));
}

void AppSettings::addSerumPresetFavorite (const juce::String& path)
{
    const auto trimmed = path.trim();
    if (trimmed.isEmpty())
        return;

    modifyRoot ([&] (juce::DynamicObject& root)
    {
        juce::Array<juce::var> list;
        if (auto* stored = root.getProperty (serumPresetFavoritesKey).getArray())
            list = *stored;

        for (const auto& item : list)
            if (item.toString() == trimmed)
                return false;

        list.add (trimmed);
        root.setProperty (serumPresetFavoritesKey, list);
        return true;
    });
}

void AppSettings::removeSerumPresetFavorite (const juce::String& path)
{
    const auto trimmed = path.trim();
    modifyRoot ([&] (juce::DynamicObject& root)
    {
        auto* stored = root.getProperty (serumPresetFavoritesKey).getArray();
        if (stored == nullptr)
            return false;

        juce::Array<juce::var> kept;
        for (const auto& item : *stored)
            if (item.toString() != trimmed)
                kept.add (item);

        root.setProperty (serumPresetFavoritesKey, kept);
        return true;
    });
}

bool AppSettings::isSerumPresetFavorite (const juce::String& path)
{
    return getSerumPresetFavorites().contains (path.trim());
}

//==============================================================================
juce::var AppSettings::getPluginRoles()
{
    auto stored = getValue (pluginRolesKey);
    if (stored.isObject())
        return stored;
    return juce::var (new juce::DynamicObject());
}

void AppSettings::setPluginRoles (const juce::var& roles)
{
    setValue (pluginRolesKey, roles);
}

juce::StringArray AppSettings::getPluginRolesForKey (const juce::String& key)
{
    const auto roles = getPluginRoles();
    if (auto* obj = roles.getDynamicObject())
        return toAllAsText (obj->getProperty (key));
    return {};
}

void AppSettings::setPluginRolesForKey (const juce::String& key, const juce::StringArray& roles)
{
    std::lock_guard<std::recursive_mutex> lock (getLock());

    auto all = getPluginRoles();
    if (all.getDynamicObject() == nullptr)
        all = juce::var (new juce::DynamicObject());

    const auto kept = fromNonBlankStrings (roles);
    if (kept.size() > 0)
        all.getDynamicObject()->setProperty (key, kept);
    else
        all.getDynamicObject()->removeProperty (key);

    setPluginRoles (all);
}

//==============================================================================
float AppSettings::getUiScale()
{
    const auto stored = getValue (uiScaleKey);
    if (stored.isVoid())
        return 1.0f;
    return clampUiScale ((double) stored);
}

void AppSettings::setUiScale (float scale)
{
    setValue (uiScaleKey, (double) clampUiScale ((double) scale));
}

juce::String AppSettings::getThemeName()
{
    const auto stored = getValue (themeNameKey);
    return stored.isVoid() ? juce::String ("dark") : stored.toString();
}

void AppSettings::setThemeName (const juce::String& name)
{
    setValue (themeNameKey, name);
}

bool AppSettings::hasAcceptedYouTubeImportLegal()
{
    return getBool (youtubeImportLegalAcceptedKey, false);
}

void AppSettings::setAcceptedYouTubeImportLegal (bool accepted)
{
    setValue (youtubeImportLegalAcceptedKey, accepted);
}

std::pair<int, int> AppSettings::getMainWindowSize()
{
    return { storedInt (getValue (mainWindowWidthKey)), storedInt (getValue (mainWindowHeightKey)) };
}

void AppSettings::setMainWindowSize (int width, int height)
{
    std::lock_guard<std::recursive_mutex> lock (getLock());
    setValue (mainWindowWidthKey, width);
    setValue (mainWindowHeightKey, height);
}

std::optional<std::pair<int, int>> AppSettings::getMainWindowPosition()
{
    std::lock_guard<std::recursive_mutex> lock (getLock());
    const auto x = getValue (mainWindowXKey), y = getValue (mainWindowYKey);
    const auto isNumber = [] (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); };
    if (! isNumber (x) || ! isNumber (y))
        return std::nullopt;
    return std::make_pair (storedInt (x), storedInt (y));
}

void AppSettings::setMainWindowPosition (int x, int y)
{
    std::lock_guard<std::recursive_mutex> lock (getLock());
    setValue (mainWindowXKey, x);
    setValue (mainWindowYKey, y);
}

juce::String AppSettings::getPluginScanSkippedFolders()
{
    const auto stored = getValue (pluginScanSkippedFoldersKey);
    return stored.isString() ? stored.toString() : juce::String();
}

void AppSettings::setPluginScanSkippedFolders (const juce::String& folders)
{
    setValue (pluginScanSkippedFoldersKey, folders);
}
} // namespace kavrodaw
