#include "UiTestHelpers.h"

#include "app/Logger.h"
#include "support/TempAppData.h"
#include "ui/ComponentCapture.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
struct Filled : juce::Component
{
    explicit Filled (juce::Colour c) : colour (c) {}
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    juce::Colour colour;
};

juce::Image readPng (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace

TEST (ComponentCapture, ScalesDownToFitButNeverUp)
{
    kavrodaw::test::TempAppData appData;
    Filled component (juce::Colours::orange);

    struct Case { int w, h, maxW, maxH, expectedW, expectedH; };
    const Case cases[] = {
        { 1000, 500, 400, 0, 400, 200 },
        { 1000, 500, 2000, 0, 1000, 500 },
        { 1000, 500, 0, 0, 1000, 500 },
        { 3, 1000, 0, 100, 1, 100 },
        { 1000, 500, 400, 100, 200, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " max " + juce::String (c.maxW) + "x" + juce::String (c.maxH));
        component.setSize (c.w, c.h);
        const auto file = appData.getRoot().getChildFile ("shots/out.png");

        const auto result = captureToPngEx (&component, file, false, c.maxW, c.maxH, CaptureStrategy::backbuffer);
        ASSERT_TRUE (result.result.wasOk()) << result.result.getErrorMessage();
        EXPECT_EQ (result.width, c.expectedW);
        EXPECT_EQ (result.height, c.expectedH);

        const auto written = readPng (file);
        EXPECT_EQ (written.getWidth(), c.expectedW);
        EXPECT_EQ (written.getHeight(), c.expectedH);
        EXPECT_EQ ((juce::int64) result.pngData.getSize(), file.getSize());
        EXPECT_TRUE (test::pixelIs (written, c.expectedW / 2, c.expectedH / 2, juce::Colours::orange, 3));
    }
}

TEST (ComponentCapture, FailuresAreReportedAndLeaveNoBytes)
{
    kavrodaw::test::TempAppData appData;
    const auto file = appData.getRoot().getChildFile ("out.png");

    const auto nullResult = captureToPngEx (nullptr, file, false, 0, 0, CaptureStrategy::screen);
    EXPECT_EQ (nullResult.result.getErrorMessage(), "captureToPng: component is null");

    Filled empty (juce::Colours::red);
    const auto emptyResult = captureToPngEx (&empty, file, false, 0, 0, CaptureStrategy::backbuffer);
    EXPECT_EQ (emptyResult.result.getErrorMessage(), "captureToPng: produced invalid image");
    EXPECT_EQ (emptyResult.pngData.getSize(), 0u);
    EXPECT_FALSE (emptyResult.image.isValid());
    EXPECT_FALSE (file.exists());

    // A parent that is a file cannot become a folder.
    const auto blocker = appData.getRoot().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    Filled component (juce::Colours::red);
    component.setSize (10, 10);
    const auto dirResult = captureToPngEx (&component, blocker.getChildFile ("a.png"), false, 0, 0, CaptureStrategy::backbuffer);
    EXPECT_EQ (dirResult.result.getErrorMessage(), "captureToPng: cannot create directory " + blocker.getFullPathName());
    EXPECT_EQ (dirResult.pngData.getSize(), 0u);
    EXPECT_EQ (dirResult.width, 0);
}

TEST (ComponentCapture, AnExistingTargetSurvivesAFailedWriteAndIsReplacedByASuccessfulOne)
{
    kavrodaw::test::TempAppData appData;
    Filled component (juce::Colours::green);
    component.setSize (20, 10);

    // A folder in the way cannot be replaced: it stays as it was.
    const auto occupied = appData.getRoot().getChildFile ("occupied.png");
    ASSERT_TRUE (occupied.createDirectory().wasOk());
    ASSERT_TRUE (occupied.getChildFile ("keep.txt").replaceWithText ("kept"));

    const auto failed = captureToPng (&component, occupied, false);
    EXPECT_TRUE (failed.getErrorMessage().startsWith ("captureToPng: cannot write " + occupied.getFullPathName() + ": "))
        << failed.getErrorMessage();
    EXPECT_EQ (occupied.getChildFile ("keep.txt").loadFileAsString(), "kept");

    // An old file is replaced whole, and no temporary file is left beside it.
    const auto target = appData.getRoot().getChildFile ("shot.png");
    ASSERT_TRUE (target.replaceWithText ("old contents"));
    EXPECT_TRUE (captureToPng (&component, target, false).wasOk());
    EXPECT_EQ (readPng (target).getWidth(), 20);
    EXPECT_EQ (appData.getRoot().findChildFiles (juce::File::findFiles, false, "shot*").size(), 1);
}

TEST (ComponentCapture, TheDisplaysPictureOfAShownComponentIncludesWhatIsDrawnInsideIt)
{
    // A window on the display, a component inside it and a child over part of that: the
    // picture is of the inner component's area only, as the display shows it.
    Filled window (juce::Colours::red);
    Filled inner (juce::Colours::blue);
    Filled patch (juce::Colours::yellow);
    window.setBounds (100, 100, 120, 90);
    inner.setBounds (20, 10, 60, 50);
    patch.setBounds (30, 0, 30, 50);
    inner.addAndMakeVisible (patch);
    window.addAndMakeVisible (inner);
    window.addToDesktop (0);
    window.setVisible (true);
    const auto until = juce::Time::getMillisecondCounter() + 5000;
    juce::Image image;
    while (juce::Time::getMillisecondCounter() < until
           && ! ((image = captureComponentOnScreen (&inner)).isValid() && image.getPixelAt (45, 25) == juce::Colours::yellow))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 60, 50));
    EXPECT_EQ (image.getPixelAt (5, 25), juce::Colours::blue);
    EXPECT_EQ (image.getPixelAt (45, 25), juce::Colours::yellow);

    window.setVisible (false);
    EXPECT_FALSE (captureComponentOnScreen (&inner).isValid()) << "a hidden component has no picture";
    window.removeFromDesktop();
}

TEST (ComponentCapture, NativeCaptureIsAbsentHereAndFallsBackWithAWarning)
{
    kavrodaw::test::TempAppData appData;
    juce::StringArray warnings;
    Logger::setSink ([&] (const juce::String& line) { if (line.startsWith ("[WARN]")) warnings.add (line); });

    Filled component (juce::Colours::blue);
    component.setSize (16, 16);
    EXPECT_FALSE (captureComponentOnScreen (&component).isValid());

    const auto result = captureToPngEx (&component, appData.getRoot().getChildFile ("n.png"), true, 0, 0, CaptureStrategy::screen);
    Logger::setSink ({});

    EXPECT_TRUE (result.result.wasOk());
    EXPECT_EQ (result.width, 16);
    EXPECT_EQ (warnings, (juce::StringArray { "[WARN] UIScreenshotTool: native capture returned invalid image, falling back to createComponentSnapshot" }));
}

TEST (ComponentCapture, FileNamesAreSanitisedAndTimestamped)
{
    struct Case { juce::String input; juce::String expected; };
    const Case cases[] = {
        { "Mix Bus.final", "Mix_Bus_final" },
        { "main-window_2", "main-window_2" },
        { "", "screenshot" },
        { juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9/\xe2\x99\xaa")), "caf___" },
        { "../../etc", "______etc" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sanitiseFilenamePart (c.input), c.expected) << c.input;

    const auto name = makeTimestampedFilename ("Main Window");
    EXPECT_TRUE (name.startsWith ("Main_Window-"));
    EXPECT_TRUE (name.endsWith (".png"));

    const auto stamp = name.fromFirstOccurrenceOf ("Main_Window-", false, false).upToLastOccurrenceOf (".png", false, false);
    ASSERT_EQ (stamp.length(), 19); // YYYYMMDD-HHMMSS-mmm
    EXPECT_EQ (stamp[8], '-');
    EXPECT_EQ (stamp[15], '-');
    EXPECT_TRUE (stamp.removeCharacters ("-").containsOnly ("0123456789"));
}

TEST (ComponentCapture, ScreenshotsGoToTheKavroDawFolder)
{
    kavrodaw::test::TempAppData appData;
    const auto folder = makeScreenshotsDir();

    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getFileName(), "screenshots");
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "KavroDAW");
    EXPECT_TRUE (folder.isAChildOf (appData.getRoot()));
}
} // namespace kavrodaw::ui
