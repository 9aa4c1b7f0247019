#include "UiTestHelpers.h"

#include "ui/Icons.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
struct IconCase
{
    const char* name;
    juce::Path (*factory)();
};

#define KAVRO_ICON(name) { #name, &Icons::name }

const IconCase allIcons[] = {
    KAVRO_ICON (play), KAVRO_ICON (pause), KAVRO_ICON (stop), KAVRO_ICON (record), KAVRO_ICON (rewind),
    KAVRO_ICON (loop), KAVRO_ICON (metronome), KAVRO_ICON (quantize), KAVRO_ICON (settings),
    KAVRO_ICON (veriZudozLips), KAVRO_ICON (waveform), KAVRO_ICON (mixer), KAVRO_ICON (externalLink),
    KAVRO_ICON (chat), KAVRO_ICON (instrument), KAVRO_ICON (muteIcon), KAVRO_ICON (soloIcon),
    KAVRO_ICON (panIcon), KAVRO_ICON (fxChain), KAVRO_ICON (colorDot), KAVRO_ICON (midiNote),
    KAVRO_ICON (gamepad), KAVRO_ICON (sectionFlag), KAVRO_ICON (trackList), KAVRO_ICON (download),
    KAVRO_ICON (autoScroll), KAVRO_ICON (scissors), KAVRO_ICON (pointer), KAVRO_ICON (windowClose),
    KAVRO_ICON (windowExpand), KAVRO_ICON (chevronLeft), KAVRO_ICON (chevronRight), KAVRO_ICON (chevronDown),
    KAVRO_ICON (folder), KAVRO_ICON (shuffle), KAVRO_ICON (refresh), KAVRO_ICON (star), KAVRO_ICON (import),
    KAVRO_ICON (vrHeadset),
};

#undef KAVRO_ICON

/** An icon filled into a size × size image, white on black. */
juce::Image fill (const juce::Path& icon, int size)
{
    auto image = test::makeCanvas (size, size);
    juce::Graphics g (image);
    Icons::drawIcon (g, icon, { 0.0f, 0.0f, (float) size, (float) size }, juce::Colours::white, true, 1.5f);
    return image;
}

bool isLit (const juce::Image& image, float x, float y)
{
    const auto size = (float) image.getWidth();
    return image.getPixelAt ((int) (x * size), (int) (y * size)).getBrightness() > 0.9f;
}

void expectBounds (const juce::Rectangle<float>& actual, const juce::Rectangle<float>& expected)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1.0e-4f);
    EXPECT_NEAR (actual.getY(), expected.getY(), 1.0e-4f);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1.0e-4f);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1.0e-4f);
}
} // namespace

TEST (Icons, EveryIconLiesInTheUnitSquareAndDrawsSomething)
{
    for (const auto& icon : allIcons)
    {
        SCOPED_TRACE (icon.name);
        const auto path = icon.factory();
        const auto bounds = path.getBounds();

        EXPECT_FALSE (path.isEmpty());
        EXPECT_GE (bounds.getX(), -1.0e-4f);
        EXPECT_GE (bounds.getY(), -1.0e-4f);
        EXPECT_LE (bounds.getRight(), 1.0f + 1.0e-4f);
        EXPECT_LE (bounds.getBottom(), 1.0f + 1.0e-4f);

        const auto image = fill (path, 64);
        int lit = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                lit += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;

        EXPECT_GT (lit, 40);
    }
}

TEST (Icons, ShapesSitWhereTheirPrimitivesPutThem)
{
    struct Case { const char* name; juce::Path path; juce::Rectangle<float> bounds; };

    const Case cases[] = {
        { "play", Icons::play(), { 0.15f, 0.1f, 0.7f, 0.8f } },
        { "pause", Icons::pause(), { 0.15f, 0.12f, 0.7f, 0.76f } },
        { "stop", Icons::stop(), { 0.18f, 0.18f, 0.64f, 0.64f } },
        { "record", Icons::record(), { 0.18f, 0.18f, 0.64f, 0.64f } },
        { "rewind", Icons::rewind(), { 0.1f, 0.2f, 0.75f, 0.6f } },
        { "trackList", Icons::trackList(), { 0.15f, 0.18f, 0.7f, 0.64f } },
        { "download", Icons::download(), { 0.18f, 0.15f, 0.64f, 0.73f } },
        { "pointer", Icons::pointer(), { 0.25f, 0.1f, 0.43f, 0.8f } },
        { "chevronDown", Icons::chevronDown(), { 0.18f, 0.38f, 0.64f, 0.4f } },
        { "folder", Icons::folder(), { 0.08f, 0.22f, 0.84f, 0.6f } },
        { "windowExpand", Icons::windowExpand(), { 0.1f, 0.1f, 0.8f, 0.8f } },
        { "colorDot", Icons::colorDot(), { 0.25f, 0.25f, 0.5f, 0.5f } },
        // The star's top point and the tips of its side points, at radius 0.38.
        { "star", Icons::star(), { 0.5f - 0.38f * std::sin (0.4f * juce::MathConstants<float>::pi), 0.12f,
                                   0.76f * std::sin (0.4f * juce::MathConstants<float>::pi),
                                   0.38f + 0.38f * std::cos (0.2f * juce::MathConstants<float>::pi) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectBounds (c.path.getBounds(), c.bounds);
    }
}

TEST (Icons, TheRefreshArrowheadFollowsTheArcEnd)
{
    const auto path = Icons::refresh();
    juce::Path::Iterator it (path);
    std::vector<juce::Point<float>> lastSubPath;

    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            lastSubPath.clear();

        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            lastSubPath.push_back ({ it.x1, it.y1 });
    }

    ASSERT_EQ (lastSubPath.size(), 3u);
    const juce::Point<float> expected[] = { { 0.839938f, 0.506514f }, { 0.856483f, 0.318562f }, { 0.678241f, 0.409281f } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (lastSubPath[i].x, expected[i].x, 1.0e-4f);
        EXPECT_NEAR (lastSubPath[i].y, expected[i].y, 2.0e-4f);
    }
}

TEST (Icons, DrawIconStretchesTheIconToTheArea)
{
    auto image = test::makeCanvas (60, 50);
    {
        juce::Graphics g (image);
        Icons::drawIcon (g, Icons::play(), { 10.0f, 20.0f, 40.0f, 20.0f }, juce::Colours::white, true, 1.5f);
    }

    // The triangle (16, 22), (16, 38), (44, 30).
    EXPECT_TRUE (test::pixelIs (image, 18, 29, juce::Colours::white));
    EXPECT_TRUE (test::pixelIs (image, 36, 29, juce::Colours::white));
    EXPECT_TRUE (test::pixelIs (image, 14, 29, juce::Colours::black));
    EXPECT_TRUE (test::pixelIs (image, 46, 29, juce::Colours::black));
    EXPECT_TRUE (test::pixelIs (image, 40, 23, juce::Colours::black));
    EXPECT_TRUE (test::pixelIs (image, 17, 20, juce::Colours::black));
}

TEST (Icons, FilledIconsCutNoHolesAndSingleLinesAddNothing)
{
    struct Probe { const char* name; juce::Path path; float x, y; bool lit; };
    const Probe probes[] = {
        { "chat text line lies inside the bubble", Icons::chat(), 0.4f, 0.36f, true },
        { "chat between the lines", Icons::chat(), 0.4f, 0.43f, true },
        { "vrHeadset lens", Icons::vrHeadset(), 0.3f, 0.5f, true },
        { "vrHeadset bridge", Icons::vrHeadset(), 0.5f, 0.5f, true },
        { "metronome arm", Icons::metronome(), 0.5f, 0.4f, true },
        { "muteIcon cross", Icons::muteIcon(), 0.7f, 0.5f, false },
        { "externalLink diagonal", Icons::externalLink(), 0.735f, 0.265f, false },
        { "externalLink corner fills as a triangle", Icons::externalLink(), 0.81f, 0.19f, true },
        { "import tray fills closed", Icons::import(), 0.5f, 0.8f, true },
        { "outside the play triangle", Icons::play(), 0.8f, 0.2f, false },
    };

    for (const auto& p : probes)
    {
        SCOPED_TRACE (p.name);
        EXPECT_EQ (isLit (fill (p.path, 200), p.x, p.y), p.lit);
    }
}

TEST (Icons, IconAreaShrinksEverySideByTheSameMargin)
{
    struct Case { juce::Rectangle<int> bounds; float fraction; juce::Rectangle<float> expected; };
    const Case cases[] = {
        { { 0, 0, 40, 20 }, 0.22f, { 4.4f, 4.4f, 31.2f, 11.2f } },
        { { 0, 0, 10, 10 }, 0.6f, { 6.0f, 6.0f, 0.0f, 0.0f } },
        { { 5, 7, 30, 30 }, 0.0f, { 5.0f, 7.0f, 30.0f, 30.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bounds.toString());
        expectBounds (Icons::iconArea (c.bounds, c.fraction), c.expected);
    }
}
} // namespace kavrodaw::ui
