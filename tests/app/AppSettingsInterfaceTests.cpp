#include <gtest/gtest.h>

#include "SettingsTestHelpers.h"
#include "app/AppSettings.h"
#include "support/TempAppData.h"

using namespace kavrodaw;
using kavrodaw::test::readSettingsText;
using kavrodaw::test::writeSettingsText;

TEST (AppSettingsInterface, UiScaleIsClampedOnReadAndOnWrite)
{
    struct Case { const char* label; const char* stored; float expected; };
    const Case cases[] = {
        { "missing", nullptr, 1.0f },
        { "below range", "0.5", 0.75f },
        { "at lower bound", "0.75", 0.75f },
        { "inside range", "1.25", 1.25f },
        { "above range", "3", 2.0f },
        { "numeric text", "\"1.5\"", 1.5f },
        { "negative", "-2", 0.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        test::TempAppData appData;
        if (c.stored != nullptr)
            writeSettingsText (juce::String ("{\"uiScale\":") + c.stored + "}");
        EXPECT_FLOAT_EQ (AppSettings::getUiScale(), c.expected);
    }

    test::TempAppData appData;
    const std::pair<float, double> writes[] = { { 5.0f, 2.0 }, { 0.1f, 0.75 }, { 1.5f, 1.5 } };
    for (auto [given, stored] : writes)
    {
        AppSettings::setUiScale (given);
        EXPECT_DOUBLE_EQ ((double) AppSettings::getValue ("uiScale"), stored);
    }
}

TEST (AppSettingsInterface, ThemeNameDefaultsToDarkOnlyWhenMissing)
{
    test::TempAppData appData;
    EXPECT_EQ (AppSettings::getThemeName(), "dark");

    AppSettings::setThemeName ("");
    EXPECT_EQ (AppSettings::getThemeName(), "");

    AppSettings::setThemeName ("light");
    EXPECT_EQ (AppSettings::getThemeName(), "light");
    EXPECT_FALSE (AppSettings::hasAcceptedYouTubeImportLegal());
    AppSettings::setAcceptedYouTubeImportLegal (true);
    EXPECT_TRUE (AppSettings::hasAcceptedYouTubeImportLegal());
}

TEST (AppSettingsInterface, FavouritesAreCaseSensitiveAndOffRemovesEveryCopy)
{
    test::TempAppData appData;
    writeSettingsText (R"({"pluginFavorites":["VST3:a","VST3:A","VST3:a",7,"  "]})");

    EXPECT_EQ (AppSettings::getPluginFavorites(), juce::StringArray ({ "VST3:a", "VST3:A", "  " }));
    EXPECT_TRUE (AppSettings::isPluginFavorite ("VST3:A"));
    EXPECT_FALSE (AppSettings::isPluginFavorite ("vst3:a"));

    AppSettings::setPluginFavorite ("VST3:a", false);
    EXPECT_EQ (AppSettings::getPluginFavorites(), juce::StringArray ({ "VST3:A" })); // blank entry dropped on write

    AppSettings::setPluginFavorite ("VST3:A", true);
    AppSettings::setPluginFavorite ("VST3:b", true);
    EXPECT_EQ (AppSettings::getPluginFavorites(), juce::StringArray ({ "VST3:A", "VST3:b" }));
}

TEST (AppSettingsInterface, PinsIgnoreBlankKeysAndKeepKeysAsGiven)
{
    test::TempAppData appData;
    AppSettings::setPluginPinned ("   ", true);
    EXPECT_FALSE (AppSettings::getSettingsFile().exists()); // nothing written for a blank key
    EXPECT_FALSE (AppSettings::isPluginPinned ("   "));

    AppSettings::setPluginPinned (" padded ", true);
    EXPECT_TRUE (AppSettings::isPluginPinned (" padded "));
    EXPECT_FALSE (AppSettings::isPluginPinned ("padded"));

    AppSettings::setPluginPinned (" padded ", false);
    EXPECT_TRUE (AppSettings::getPluginPinnedKeys().isEmpty());
}

TEST (AppSettingsInterface, SerumFavouritesAreTrimmedStoredOnceAndKeepForeignElements)
{
    test::TempAppData appData;
    writeSettingsText (R"({"serumPresetFavorites":[42]})");

    AppSettings::addSerumPresetFavorite ("/p/a.fxp");
    AppSettings::addSerumPresetFavorite ("  /p/a.fxp  ");
    AppSettings::addSerumPresetFavorite ("   ");
    EXPECT_EQ (AppSettings::getSerumPresetFavorites(), juce::StringArray ({ "/p/a.fxp" }));
    EXPECT_TRUE (AppSettings::isSerumPresetFavorite (" /p/a.fxp "));

    auto stored = AppSettings::getValue ("serumPresetFavorites");
    ASSERT_TRUE (stored.isArray());
    EXPECT_EQ (stored.size(), 2); // the number stays
    EXPECT_EQ ((int) stored[0], 42);

    AppSettings::removeSerumPresetFavorite ("/p/missing.fxp");
    EXPECT_EQ (AppSettings::getValue ("serumPresetFavorites").size(), 2);
    AppSettings::removeSerumPresetFavorite (" /p/a.fxp");
    EXPECT_TRUE (AppSettings::getSerumPresetFavorites().isEmpty());
}

TEST (AppSettingsInterface, RolesPerPluginKeepOthersAndReplaceANonObject)
{
    test::TempAppData appData;
    writeSettingsText (R"({"pluginRoles":"broken"})");
    EXPECT_TRUE (AppSettings::getPluginRoles().isObject());
    EXPECT_TRUE (AppSettings::getPluginRolesForKey ("a").isEmpty());

    AppSettings::setPluginRolesForKey ("a", { "bass", " ", "bass", " lead" });
    AppSettings::setPluginRolesForKey ("b", { "pad" });
    EXPECT_EQ (AppSettings::getPluginRolesForKey ("a"), juce::StringArray ({ "bass", "bass", " lead" }));

    AppSettings::setPluginRolesForKey ("a", { "", "  " });
    auto roles = AppSettings::getPluginRoles();
    EXPECT_FALSE (roles.getDynamicObject()->hasProperty ("a"));
    EXPECT_EQ (AppSettings::getPluginRolesForKey ("b"), juce::StringArray ({ "pad" }));
    EXPECT_EQ (test::storedJson ("pluginRoles"), test::normalisedJson (R"({"b":["pad"]})"));
}
