#include "ui/Theme.h"

#include "app/AppSettings.h"

#include <memory>

namespace kavrodaw::ui
{
namespace
{
// The one heap instance; its address never changes while it lives, so references from
// getTheme() stay valid across theme and scale changes.
std::unique_ptr<Theme>& getThemePtr()
{
    static std::unique_ptr<Theme> holder;
    return holder;
}
} // namespace

const Theme& getTheme()
{
    auto& holder = getThemePtr();

    if (holder == nullptr)
        holder = std::make_unique<Theme> (Theme::createThemeByName (AppSettings::getThemeName(),
                                                                    AppSettings::getUiScale()));

    return *holder;
}

void setTheme (const Theme& theme)
{
    auto& holder = getThemePtr();

    if (holder == nullptr)
        holder = std::make_unique<Theme> (theme);
    else
        *holder = theme; // member-wise copy into the same object
}

void resetTheme()
{
    getThemePtr().reset();
}

void applyUiScale (float scale)
{
    const auto clamped = Theme::clampUiScale (scale);
    AppSettings::setUiScale (clamped);
    setTheme (Theme::createThemeByName (AppSettings::getThemeName(), clamped));
}

void applyThemeName (const juce::String& name)
{
    AppSettings::setThemeName (name);
    setTheme (Theme::createThemeByName (name, AppSettings::getUiScale()));
}

juce::String getThemeName()
{
    return AppSettings::getThemeName();
}

float getUiScale()
{
    return getTheme().uiScale;
}
} // namespace kavrodaw::ui
