#include "model/Marker.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"
#include "ui/game/AlbumArtCarousel.h"
#include "ui/game/GamePanel.h"
#include "ui/game/TutorialRenderer.h"
#include "youtube/VideoId.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
    /** The dark theme at one UI scale for the life of the object. */
    struct ScaleScope
    {
        explicit ScaleScope (float scale) { setTheme (Theme::createDarkTheme (scale)); }
        ~ScaleScope() { resetTheme(); }
        test::TempAppData appData;
    };

    game::SongEntry song (const juce::String& title, const juce::String& artist)
    {
        game::SongEntry e;
        e.title = title;
        e.artist = artist;
        return e;
    }
} // namespace

TEST (GameHelpers, ScoresGradesAndTimes)
{
    ScaleScope theme (1.0f);
    const auto& t = getTheme();
    const std::vector<std::tuple<int, const char*, juce::Colour>> grades {
        { 100, "S", t.success }, { 90, "S", t.success }, { 89, "A", t.success }, { 80, "A", t.success }, { 79, "B", t.accent },
        { 60, "C", t.accent },   { 59, "D", t.warning }, { 40, "D", t.warning }, { 39, "D", t.error },    { 0, "D", t.error },
    };
    for (const auto& [score, letter, colour] : grades)
    {
        EXPECT_EQ (GamePanel::letterGrade (score), letter) << score;
        EXPECT_EQ (GamePanel::scoreColor (score), colour) << score;
    }
    const std::vector<std::pair<int, const char*>> times { { 0, "0:00" }, { 59, "0:59" }, { 185, "3:05" }, { 600, "10:00" }, { 1200, "20:00" } };
    for (const auto& [seconds, text] : times)
        EXPECT_EQ (GamePanel::formatTime (seconds), text);
}

TEST (GameHelpers, TimestampsAndLinks)
{
    using namespace TutorialRenderer;
    const std::vector<std::tuple<const char*, int, bool>> stamps {
        { "1:02:03", 3723, true }, { "1:05", 65, true }, { "90", 0, false }, { "1::5", 3605, false }, { "99:99:99", 362439, false },
        { "-3", 0, false },        { "abc", 0, false },  { "", 0, false },    { "0:59", 59, true },    { "2:60", 180, false },
    };
    for (const auto& [text, seconds, linkable] : stamps)
    {
        EXPECT_EQ (timestampToSeconds (text), seconds) << text;
        EXPECT_EQ (isLinkableTimestamp (text), linkable) << text;
    }
    EXPECT_EQ (buildYouTubeTimestampURL ("dQw4w9WgXcQ", "1:05"), "https://youtu.be/dQw4w9WgXcQ?t=65");
    for (const auto* badId : { "", "short", "dQw4w9WgXcQQ", "dQw4w9WgX/Q", "dQw4w9WgX\xc3\xa9", "../../etc/x" })
        EXPECT_TRUE (buildYouTubeTimestampURL (juce::String::fromUTF8 (badId), "1:05").isEmpty()) << badId;

    const std::vector<ClickTarget> targets { { { 10, 10, 18, 14 }, "first" }, { { 10, 10, 40, 40 }, "second" } };
    EXPECT_EQ (findClickTarget (targets, { 10, 10 }), "first");
    EXPECT_EQ (findClickTarget (targets, { 28, 10 }), "second") << "the right edge lies outside";
    EXPECT_EQ (findClickTarget (targets, { 60, 60 }), "");
}

TEST (GameHelpers, VideoIdsFromLinks)
{
    // The reference download takes the id of the shared link reader when it is well formed:
    // the three link forms give it; shorts and live pages, bare ids and ids with more after them do not.
    const std::vector<std::pair<const char*, const char*>> links {
        { "https://youtu.be/dQw4w9WgXcQ", "dQw4w9WgXcQ" },
        { "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=10", "dQw4w9WgXcQ" },
        { "https://www.youtube.com/embed/dQw4w9WgXcQ?x", "dQw4w9WgXcQ" },
        { "youtube.com/shorts/abc-_123XYZ", "" },
        { "https://www.youtube.com/live/dQw4w9WgXcQ", "" },
        { "dQw4w9WgXcQ", "" },
        { "https://youtu.be/dQw4w9WgXc", "" },        // ten characters
        { "https://youtu.be/dQw4w9WgXcQQ", "" },      // twelve
        { "https://example.com/watch?v=dQw4w9WgXcQ", "" },
        { "https://youtu.be/dQw4w9Wg\xc3\xa9XcQ", "" }, // a letter outside ASCII
        { "", "" },
    };
    for (const auto& [link, id] : links)
        EXPECT_EQ (youtube::usableVideoId (juce::String::fromUTF8 (link)), id) << link;
}

TEST (GameHelpers, WhoSampledSlugs)
{
    const std::vector<std::pair<const char*, const char*>> slugs {
        { "It's Only Me", "It's-Only-Me" }, { "Rock/Pop", "Rock-Pop" }, { "  --Hello__World--  ", "Hello-World" },
        { "Caf\xc3\xa9", "Caf%C3%A9" },      { "\xe2\x80\x98Hi\xe2\x80\x99", "'Hi'" }, { "a?b=c&d#e", "a-b-c-d-e" },
        { "", "" },
    };
    for (const auto& [text, slug] : slugs)
        EXPECT_EQ (GamePanel::whoSampledSlug (juce::String::fromUTF8 (text)), slug) << text;
    EXPECT_EQ (GamePanel::buildWhoSampledUrl ("Daft Punk", "One More Time"), "https://www.whosampled.com/Daft-Punk/One-More-Time/");
}

TEST (GameHelpers, SectionMarkersFollowBarsAndPresets)
{
    const auto accent = juce::Colours::hotpink;
    const std::vector<game::SongSection> sections {
        { "Intro", 4, {}, "low", {} }, { "Pre-Chorus", 8, {}, "building", {} }, { "Nothing", 0, {}, "", {} },
        { "Backwards", -4, {}, "", {} }, { "Chorus 2", 8, {}, "peak", {} }, { "Refrain", 2, {}, "", {} },
    };
    const auto markers = GamePanel::sectionMarkersFor (sections, 3, accent);
    ASSERT_EQ (markers.size(), 4u) << "sections of 0 or fewer bars make no marker";
    const auto& presets = model::Marker::getDefaultSectionPresets();
    const auto preset = [&] (const char* name)
    {
        for (const auto& p : presets)
            if (p.name == name)
                return p.colour;
        return juce::Colour();
    };
    const std::vector<std::tuple<const char*, double, double, juce::Colour>> expected {
        { "Intro", 0.0, 12.0, preset ("Intro") }, { "Pre-Chorus", 12.0, 24.0, preset ("Pre-Chorus") },
        { "Chorus 2", 36.0, 24.0, preset ("Chorus") }, { "Refrain", 60.0, 6.0, accent },
    };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (std::get<0> (markers[i]), std::get<0> (expected[i]));
        EXPECT_DOUBLE_EQ (std::get<1> (markers[i]), std::get<1> (expected[i]));
        EXPECT_DOUBLE_EQ (std::get<2> (markers[i]), std::get<2> (expected[i]));
        EXPECT_EQ (std::get<3> (markers[i]), std::get<3> (expected[i])) << std::get<0> (expected[i]);
    }
    // A tempo map without a time signature counts 4 beats a bar.
    EXPECT_DOUBLE_EQ (std::get<2> (GamePanel::sectionMarkersFor ({ { "Verse", 2, {}, "", {} } }, 0, accent)[0]), 8.0);
}

TEST (GameHelpers, CarouselGeometrySpinAndLanding)
{
    ScaleScope theme (1.0f);
    AlbumArtCarousel carousel;
    carousel.setSize (600, 200);
    EXPECT_FLOAT_EQ (carousel.tileSize(), 100.0f);
    EXPECT_FLOAT_EQ (carousel.tileStride(), 108.0f);
    carousel.setSize (120, 30);
    EXPECT_FLOAT_EQ (carousel.tileSize(), 40.0f);
    carousel.setSize (600, 200);

    EXPECT_EQ (carousel.entryAt (3).title, "") << "no entries: an empty entry";
    carousel.spin();
    EXPECT_FALSE (carousel.isSpinning());

    std::vector<game::SongEntry> list;
    for (int i = 0; i < 20; ++i)
        list.push_back (song ("Song " + juce::String (i), "Artist"));
    carousel.setEntries (list);
    EXPECT_EQ (carousel.entryAt (-1).title, "Song 19");
    EXPECT_DOUBLE_EQ (AlbumArtCarousel::computeLandingScrollX (7, 20, 108.0, 4), 9396.0);

    std::vector<juce::String> landed;
    carousel.onLanded = [&] (const game::SongEntry& e) { landed.push_back (e.title); };
    carousel.spinTo (7);
    EXPECT_DOUBLE_EQ (carousel.getLandingTarget(), 9396.0);
    carousel.spinTo (3);
    EXPECT_DOUBLE_EQ (carousel.getLandingTarget(), 9396.0) << "a spin while spinning is ignored";
    for (int i = 0; i < 5000 && carousel.isSpinning(); ++i)
        carousel.tick();
    ASSERT_FALSE (carousel.isSpinning());
    EXPECT_DOUBLE_EQ (carousel.getScrollPosition(), 9396.0);
    EXPECT_EQ (landed, std::vector<juce::String> { "Song 7" });
    for (int i = 0; i < 200; ++i)
        carousel.tick();
    EXPECT_EQ (landed.size(), 1u) << "the glow fades without a second landing";
    EXPECT_FLOAT_EQ (carousel.getLandingGlow(), 0.0f);

    // A second spin without a new list goes forwards from where the strip stands.
    carousel.spinTo (2);
    EXPECT_GT (carousel.getLandingTarget(), carousel.getScrollPosition());
    EXPECT_EQ (std::fmod (carousel.getLandingTarget() / 108.0, 20.0), 2.0);

    // A list replaced during a spin ends it without a landing.
    carousel.setEntries ({ song ("Only", "One") });
    for (int i = 0; i < 100; ++i)
        carousel.tick();
    EXPECT_EQ (landed.size(), 1u);

    // One entry: the acceleration overshoots a short target and the spin lands on the next tick.
    carousel.setSize (100, 40);
    carousel.spinTo (0);
    int ticks = 0;
    while (carousel.isSpinning() && ticks < 100)
        carousel.tick(), ++ticks;
    EXPECT_EQ (ticks, 15);
    EXPECT_EQ (landed.back(), "Only");

    EXPECT_EQ (AlbumArtCarousel::placeholderInitials (song ("", "")), "?");
    EXPECT_EQ (AlbumArtCarousel::placeholderInitials (song ("title", "artist")), "AT");
    EXPECT_EQ (AlbumArtCarousel::placeholderColourIndex (song ("x", "y")), AlbumArtCarousel::placeholderColourIndex (song ("x", "y")));
}

TEST (GameHelpers, TutorialViewHeightEstimate)
{
    ScaleScope theme (1.0f);
    game::TutorialAnalysis record;
    EXPECT_EQ (TutorialRenderer::measureTutorialViewHeight (600, record, getTheme()), 200) << "the head alone is 143";

    record.validationError = "x";
    EXPECT_EQ (TutorialRenderer::measureTutorialViewHeight (600, record, getTheme()), 100);
    record.validationError.clear();

    // Ten tools at width 300 give two chip rows more: an estimate of 72 against 24 without tools.
    record.keyTakeaways = juce::StringArray { "One", "Two", "Three", "Four" };
    const int without = TutorialRenderer::measureTutorialViewHeight (300, record, getTheme());
    for (int i = 0; i < 10; ++i)
        record.meta.softwareTools.add ("Tool " + juce::String (i));
    EXPECT_GT (without, 200);
    EXPECT_EQ (TutorialRenderer::measureTutorialViewHeight (300, record, getTheme()) - without, 72 - 24);

    // A very narrow panel still measures every block.
    EXPECT_GE (TutorialRenderer::measureTutorialViewHeight (0, record, getTheme()), 200);
}
} // namespace kavrodaw::ui
