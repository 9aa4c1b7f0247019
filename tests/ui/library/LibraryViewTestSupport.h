#pragma once

#include "library/catalogue/SampleLibraryDatabase.h"
#include "support/MessagePump.h"
#include "support/ShotFiles.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"
#include "ui/library/SampleBrowser.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrodaw::test
{
inline library::SampleRecord sampleRecord (const juce::String& path, std::optional<double> bpm = {}, std::optional<juce::String> key = {},
                                         std::optional<juce::String> tags = {}, juce::int64 durationMs = 1000)
{
    library::SampleRecord r;
    r.path = path;
    r.name = juce::File (path).getFileNameWithoutExtension();
    r.bpm = bpm;
    r.key = key;
    r.tags = tags;
    r.durationMs = durationMs;
    return r;
}

/** A catalogue in a private folder, with the theme and settings of that folder. */
struct TempCatalogue
{
    TempCatalogue()
    {
        ui::resetTheme();
        EXPECT_TRUE (db.open (appData.getRoot().getChildFile ("sample_library.db")));
    }

    ~TempCatalogue()
    {
        db.close();
        ui::resetTheme();
    }

    TempAppData appData;
    library::SampleLibraryDatabase db;
};

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 int clicks = 1, juce::Point<float> down = { -1.0f, -1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             down.x < 0.0f ? p : down, now, clicks, false);
}

inline juce::StringArray visibleNames (ui::SampleBrowser& browser)
{
    juce::StringArray names;

    for (int i = 0; i < browser.getNumRows(); ++i)
        names.add (browser.entryForRow (i)->name);

    return names;
}

inline juce::File shotsFolder()
{
    return shotsFolderFrom ("KAVRO_SHOTS_DIR_UI_LIBRARY", "kavro-ui-library-shots");
}
} // namespace kavrodaw::test
