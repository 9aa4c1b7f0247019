#include "WindowTestSupport.h"

#include "app/AtomicFileWriter.h"
#include "app/CrashReporter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLoadMarker.h"
#include "support/XWindowState.h"
#include "ui/plugin_windows/PluginEditorWindow.h"

#include <atomic>
#include <thread>

namespace kavrodaw::test
{
namespace
{
using ui::PluginEditorWindow;
using Wrapper = ui::PluginEditorWindow::PluginContentWrapper;

/** A host loaded with a fake plug-in whose editor behaves as told. */
struct EditorFixture : ::testing::Test
{
    WindowTestContext ctx;
    std::unique_ptr<plugins::PluginHost> host;

    void load (const juce::String& id, int width, int height, bool resizable = false, bool throws = false, bool flat = false)
    {
        FakeBehaviour b;
        b.editorWidth = width;
        b.editorHeight = height;
        b.editorResizable = resizable;
        b.editorThrows = throws;
        b.editorPaintsFlat = flat;
        FakePluginFormat::setBehaviour (id, b);
        host = std::make_unique<plugins::PluginHost>();
        ASSERT_TRUE (host->loadPlugin (ctx.manager(), FakePluginFormat::describe (id, id + " Synth"), 44100.0, 256));
    }

    juce::String key() const { return plugins::PluginManager::makePluginKey (host->getPluginDescription()); }
    juce::File thumbnail() const { return ui::PluginThumbnails::getThumbnailFile (key()); }
    juce::String diag() const { return thumbnail().withFileExtension ("diag.txt").loadFileAsString(); }

    void TearDown() override
    {
        ui::PluginThumbnails::waitForWrites(); // nothing of this test's is written into the next one's folder
        pumpFor (20); // deliver posted deletions before the host goes
        host.reset();
        pumpFor (20);
    }
};

juce::Point<int> centreOf (juce::Rectangle<int> r) { return r.getCentre(); }

TEST_F (EditorFixture, OpensTheEditorBelowTheHeaderAndTheTitleFollowsBypassAndCrash)
{
    load ("gain", 300, 200);
    juce::Array<bool> bypassReports;
    juce::Component::SafePointer<PluginEditorWindow> window (PluginEditorWindow::showFor (*host, {}, [&] (bool b) { bypassReports.add (b); }));

    auto* wrapper = window->getWrapper();
    ASSERT_NE (wrapper, nullptr);
    EXPECT_EQ (wrapper->getWidth(), 300);
    EXPECT_EQ (wrapper->getHeight(), 226);
    EXPECT_EQ (wrapper->getEditor()->getBounds(), juce::Rectangle<int> (0, 26, 300, 200));
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (window->getName(), "gain Synth");
    EXPECT_TRUE (window->isEditorValid());

    click (*wrapper, centreOf (wrapper->getBypassBounds()));
    EXPECT_TRUE (host->isBypassed());
    EXPECT_EQ (window->getName(), "gain Synth (Bypassed)");
    click (*wrapper, centreOf (wrapper->getBypassBounds()));
    EXPECT_FALSE (host->isBypassed());
    EXPECT_EQ (window->getName(), "gain Synth");
    EXPECT_EQ (bypassReports, juce::Array<bool> ({ true, false }));

    // Pressing a control and letting go elsewhere does nothing but clear the pressed look.
    click (*wrapper, centreOf (wrapper->getBypassBounds()), juce::Point<int> (20, 100));
    EXPECT_FALSE (host->isBypassed());
    EXPECT_FALSE (wrapper->isAnyControlPressed());

    // A second opener gets the same window.
    EXPECT_EQ (PluginEditorWindow::showFor (*host), window.getComponent());

    host->markPluginAsCrashed();
    host->setBypass (true);
    window->updateWindowTitle();
    EXPECT_EQ (window->getName(), "gain Synth (Crashed)");
    EXPECT_FALSE (window->isEditorValid());

    window->closeButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
}

TEST_F (EditorFixture, AWindowGivenASizeFromOutsideGoesBackToItsFixedSizeEditorAndAResizableOneFollowsIt)
{
    // The window manager's first report of a new window may carry a size from before its
    // content: the framework raises it to its smallest, 128 square.
    load ("gain", 300, 200);
    juce::Component::SafePointer<PluginEditorWindow> window (PluginEditorWindow::showFor (*host));
    auto* wrapper = window->getWrapper();
    ASSERT_NE (wrapper, nullptr);
    window->setSize (128, 128);
    EXPECT_TRUE (pumpUntil ([&] { return wrapper->getWidth() == 300 && wrapper->getHeight() == 226; }))
        << wrapper->getBounds().toString();
    EXPECT_EQ (wrapper->getEditor()->getBounds(), juce::Rectangle<int> (0, 26, 300, 200));
    window->closeButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
    pumpFor (20);
    host.reset();

    // A resizable editor takes the size the user gives its window.
    load ("wide", 300, 200, true);
    window = PluginEditorWindow::showFor (*host);
    wrapper = window->getWrapper();
    ASSERT_NE (wrapper, nullptr);
    window->setSize (400, 300);
    pumpFor (50);
    EXPECT_EQ (wrapper->getEditor()->getWidth(), wrapper->getWidth());
    EXPECT_EQ (wrapper->getEditor()->getHeight(), wrapper->getHeight() - 26);
    EXPECT_GT (wrapper->getEditor()->getWidth(), 300);
    window->closeButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
}

TEST_F (EditorFixture, TooltipsNameTheControlUnderTheMouse)
{
    load ("tips", 320, 180);
    juce::Component::SafePointer<PluginEditorWindow> window (new PluginEditorWindow (*host));
    auto* wrapper = window->getWrapper();
    ASSERT_NE (wrapper, nullptr);

    struct Case { juce::Rectangle<int> area; const char* tip; };
    for (const auto& c : { Case { wrapper->getBypassBounds(), "Bypass plugin" }, Case { wrapper->getPinBounds(), "Pin window on top" },
                           Case { wrapper->getFavoriteBounds(), "Favorite plugin" },
                           Case { wrapper->getCaptureBounds(), "Capture plugin thumbnail" }, Case { { 5, 60, 4, 4 }, "" } })
    {
        wrapper->mouseMove (mouseAt (*wrapper, c.area.getCentre()));
        EXPECT_EQ (wrapper->getTooltip(), c.tip);
    }
    wrapper->mouseExit (mouseAt (*wrapper, { -5, -5 }));
    EXPECT_EQ (wrapper->getTooltip(), "");
    delete window.getComponent();
}

TEST_F (EditorFixture, APluginWithoutAnEditorOrWhoseEditorTakesNoSizeShowsItsParameters)
{
    const auto isGeneric = [] (const PluginEditorWindow& w)
    {
        auto* wrapper = w.getWrapper();
        return wrapper != nullptr && dynamic_cast<juce::GenericAudioProcessorEditor*> (wrapper->getEditor()) != nullptr;
    };

    // No editor of its own: the parameters at once.
    load ("none", 0, 0);
    {
        std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
        EXPECT_TRUE (isGeneric (*window));
        EXPECT_TRUE (window->showsEditor());
        auto* wrapper = window->getWrapper();
        EXPECT_EQ (wrapper->getEditor()->getBounds(), juce::Rectangle<int> (0, 26, wrapper->getWidth(), wrapper->getHeight() - 26));
        EXPECT_GT (wrapper->getEditor()->getHeight(), 0);
        EXPECT_TRUE (ctx.context.log.contains ("Showing the parameters of none Synth"));
    }
    EXPECT_TRUE (host->isLoaded()) << "the parameter editor went before its plug-in, which stays";
    host.reset();

    // An editor without a size is kept and not sized by the window until it sizes itself.
    load ("late", 200, 0);
    {
        std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
        auto* wrapper = window->getWrapper();
        ASSERT_NE (wrapper, nullptr);
        EXPECT_TRUE (wrapper->isWaitingForEditorSize());
        EXPECT_EQ (wrapper->getEditor()->getHeight(), 0);
        EXPECT_FALSE (ctx.context.log.contains ("Plugin editor has invalid bounds"));

        wrapper->getEditor()->setSize (320, 180);
        EXPECT_FALSE (wrapper->isWaitingForEditorSize());
        EXPECT_EQ (wrapper->getBounds().getWidth(), 320);
        EXPECT_EQ (wrapper->getHeight(), 206);
        EXPECT_EQ (wrapper->getEditor()->getBounds(), juce::Rectangle<int> (0, 26, 320, 180));
        EXPECT_EQ (window->getWidth() - window->getBorderThickness().getLeftAndRight(), 320) << "the window fits its editor";

        // A plug-in that resizes its editor later: the window follows again.
        wrapper->getEditor()->setSize (500, 240);
        EXPECT_EQ (wrapper->getWidth(), 500);
        EXPECT_EQ (wrapper->getHeight(), 266);
        window->giveUpWaitingForEditor();
        EXPECT_FALSE (isGeneric (*window)) << "an editor with a size stays";
    }
    host.reset();

    // One that never sizes itself gives way to the parameters.
    load ("zero", 200, 0);
    {
        std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
        ASSERT_NE (window->getWrapper(), nullptr);
        EXPECT_TRUE (window->getWrapper()->isWaitingForEditorSize());
        window->giveUpWaitingForEditor();
        EXPECT_TRUE (isGeneric (*window));
        EXPECT_FALSE (window->getWrapper()->isWaitingForEditorSize());
        EXPECT_FALSE (host->hasActiveEditor()) << "the plug-in's own editor was deleted";
        EXPECT_TRUE (ctx.context.log.contains ("Plugin editor of zero Synth took no size; showing its parameters instead"));
    }
    host.reset();

    // An editor that throws takes the plug-in down: the plain window, saying so in its title.
    load ("throws", 100, 100, false, true);
    {
        std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
        EXPECT_EQ (window->getWrapper(), nullptr);
        EXPECT_FALSE (window->showsEditor());
        EXPECT_EQ (window->getWidth() - window->getBorderThickness().getLeftAndRight(), 400);
        EXPECT_TRUE (window->getName().startsWith ("throws Synth"));
    }
}

// A plug-in with no editor that opens here and no parameters (x42's EBU R128 meter where its
// interface does not open) showed an empty window of parameters.
TEST_F (EditorFixture, APluginWithNeitherAnEditorNorParametersSaysItHasNothingToShow)
{
    for (const auto width : { 0, 200 }) // no editor; an editor that never takes a size
    {
        SCOPED_TRACE (width == 0 ? "no editor" : "an editor without a size");
        FakeBehaviour b;
        b.noParameters = true;
        b.editorWidth = width;
        FakePluginFormat::setBehaviour ("meter", b);
        host = std::make_unique<plugins::PluginHost>();
        ASSERT_TRUE (host->loadPlugin (ctx.manager(), FakePluginFormat::describe ("meter", "Loudness Meter"), 44100.0, 256));
        ASSERT_EQ (host->getNumParameters(), 0);
        {
            std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
            if (width > 0)
                window->giveUpWaitingForEditor();
            EXPECT_FALSE (window->showsEditor());
            EXPECT_TRUE (window->getNothingToShowText().startsWith ("Loudness Meter has nothing to show here")) << window->getNothingToShowText();
            EXPECT_EQ (window->getName(), "Loudness Meter");
            auto* note = window->getContentComponent();
            ASSERT_NE (note, nullptr);
            EXPECT_GT (note->getHeight(), 0);
            saveShot (*window, "editor-window-nothing-to-show");
        }
        EXPECT_TRUE (host->isLoaded()) << "the plug-in stays in its slot";
        host.reset();
    }
}

TEST_F (EditorFixture, AParameterEditorGoesWithItsPluginWhenTheHostUnloads)
{
    load ("unload", 0, 0);
    juce::Component::SafePointer<PluginEditorWindow> window (new PluginEditorWindow (*host));
    ASSERT_NE (window->getWrapper(), nullptr);
    juce::Component::SafePointer<juce::Component> editor (window->getWrapper()->getEditor());
    ASSERT_NE (editor, nullptr);
    host->unloadPlugin();
    EXPECT_EQ (editor, nullptr);
    EXPECT_EQ (window->getWrapper()->getEditor(), nullptr);
    delete window.getComponent();
}

TEST_F (EditorFixture, ASecondWindowOnTheSameHostIsRefusedAndTheFirstKeepsWorking)
{
    load ("dup", 240, 160);
    std::unique_ptr<PluginEditorWindow> first (new PluginEditorWindow (*host));
    std::unique_ptr<PluginEditorWindow> second (new PluginEditorWindow (*host));

    EXPECT_TRUE (ctx.context.log.contains ("PluginEditorWindow: duplicate window prevented for dup Synth"));
    EXPECT_EQ (second->getHost(), nullptr);
    EXPECT_EQ (second->getWrapper(), nullptr);
    EXPECT_EQ (second->getName(), "dup Synth (Not Loaded)");

    ASSERT_NE (first->getWrapper(), nullptr);
    click (*first->getWrapper(), first->getWrapper()->getBypassBounds().getCentre());
    EXPECT_EQ (first->getName(), "dup Synth (Bypassed)");
}

TEST_F (EditorFixture, PinAndFavouriteAreStoredPerPluginKey)
{
    load ("pin", 260, 140);
    {
        std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
        auto* wrapper = window->getWrapper();
        click (*wrapper, wrapper->getPinBounds().getCentre());
        EXPECT_TRUE (window->isPinned());
        EXPECT_TRUE (window->isAlwaysOnTop());
        EXPECT_TRUE (AppSettings::isPluginPinned (key()));

        click (*wrapper, wrapper->getFavoriteBounds().getCentre());
        EXPECT_TRUE (AppSettings::isPluginFavorite (key()));
        EXPECT_TRUE (settingsText().contains ("pluginFavorites"));
        wrapper->mouseMove (mouseAt (*wrapper, wrapper->getFavoriteBounds().getCentre()));
        EXPECT_EQ (wrapper->getTooltip(), "Unfavorite plugin");
    }

    // The next window for the same plug-in opens pinned.
    std::unique_ptr<PluginEditorWindow> again (new PluginEditorWindow (*host));
    EXPECT_TRUE (again->isPinned());
    EXPECT_TRUE (again->isAlwaysOnTop());
    EXPECT_TRUE (ctx.context.log.contains ("PluginEditorWindow: restored pinned state for pin Synth"));

    again->setPinned (false);
    EXPECT_FALSE (AppSettings::isPluginPinned (key()));
}

TEST (PluginThumbnailNames, UnsafeCharactersBecomeUnderscoresAndLongKeysAreCut)
{
    TempAppData appData;
    struct Case { juce::String key; juce::String expected; };
    const juce::String longKey = juce::String::repeatedString ("k", 200);
    for (const auto& c : { Case { "VST3-Comp/Pro:2-1a2b", "VST3-Comp_Pro_2-1a2b" },
                           Case { "a\\b|c*d?e\"f<g>h", "a_b_c_d_e_f_g_h" },
                           Case { longKey, juce::String::repeatedString ("k", 128) } })
    {
        EXPECT_EQ (ui::PluginThumbnails::sanitiseKey (c.key), c.expected);
        EXPECT_EQ (ui::PluginThumbnails::getThumbnailFile (c.key).getFileName(), c.expected + ".png");
    }

    // Keys that differ only in those characters, or only after 128 characters, share a file.
    EXPECT_EQ (ui::PluginThumbnails::getThumbnailFile ("x/y"), ui::PluginThumbnails::getThumbnailFile ("x:y"));
    EXPECT_EQ (ui::PluginThumbnails::getThumbnailFile (longKey + "A"), ui::PluginThumbnails::getThumbnailFile (longKey + "B"));
    EXPECT_TRUE (ui::PluginThumbnails::getThumbnailDir().getFullPathName().endsWith ("Kavro/plugin_thumbnails"));
}

TEST (PluginThumbnailSize, LargeCapturesShrinkToFit400By300AndSmallOnesKeepTheirSize)
{
    struct Case { int w, h, expectedW, expectedH; };
    for (const auto& c : { Case { 1200, 800, 400, 267 }, Case { 300, 200, 300, 200 }, Case { 400, 300, 400, 300 },
                           Case { 500, 1000, 150, 300 } })
    {
        juce::Image capture (juce::Image::ARGB, c.w, c.h, true);
        const auto result = ui::PluginThumbnails::makeFinalThumbnail (capture);
        EXPECT_EQ (result.getWidth(), c.expectedW);
        EXPECT_EQ (result.getHeight(), c.expectedH);
        EXPECT_FALSE (result.hasAlphaChannel());
    }
}

TEST_F (EditorFixture, AnEditorOfOneFlatColourLeavesNoThumbnail)
{
    // A capture showing nothing of the plug-in (one colour) writes no grey picture: the
    // browser keeps showing that there is none.
    load ("flatCapture", 360, 240, false, false, true);
    std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
    window->getWrapper()->takeScreenshot();
    ui::PluginThumbnails::waitForWrites();
    EXPECT_FALSE (thumbnail().exists());
    EXPECT_FALSE (thumbnail().withFileExtension ("raw.png").exists());
    EXPECT_TRUE (diag().contains ("ABORT capture is one flat colour"));
}

TEST_F (EditorFixture, TheAutomaticSnapshotComesAfter1200MsOnlyWithoutAThumbnail)
{
    load ("snap", 360, 240);

    // Timed from the window's opening (the window schedules its snapshot while it is made,
    // so the clock starts before): on a busy machine the pump may return well after the
    // time asked, so the check is when the file first appears, not whether it is there yet.
    const auto openedMs = juce::Time::getMillisecondCounterHiRes();
    std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
    ASSERT_TRUE (pumpUntil ([&] { return thumbnail().existsAsFile(); }));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - openedMs, 1200.0);
    // The writer puts the capture's notes in place after the thumbnail.
    ui::PluginThumbnails::waitForWrites();
    EXPECT_TRUE (diag().contains ("DONE rawBrightness="));
    EXPECT_TRUE (diag().contains ("finalSize=360x240 writeOk=true"));
    EXPECT_TRUE (thumbnail().withFileExtension ("raw.png").existsAsFile());

    juce::Image written = juce::ImageFileFormat::loadFrom (thumbnail());
    ASSERT_TRUE (written.isValid());
    EXPECT_FALSE (ui::PluginThumbnails::isBlankImage (written));
    window.reset();

    // With a thumbnail present the next opening takes none; the capture control always does.
    ASSERT_TRUE (thumbnail().replaceWithText ("marker"));
    window.reset (new PluginEditorWindow (*host));
    ui::PluginThumbnails::waitForWrites();
    EXPECT_TRUE (diag().contains ("SKIP scheduleAutoSnapshot (thumb already exists)"));
    pumpFor (1400);
    EXPECT_EQ (thumbnail().loadFileAsString(), "marker");

    auto* wrapper = window->getWrapper();
    click (*wrapper, wrapper->getCaptureBounds().getCentre());
    ui::PluginThumbnails::waitForWrites();
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (thumbnail()).isValid());
    EXPECT_TRUE (diag().contains ("writeOk=true"));
}

/** Holds the thumbnails' writer in a job of its own while it lives. */
struct HeldWriter
{
    juce::WaitableEvent holding, release, left;

    HeldWriter()
    {
        ui::PluginThumbnails::afterWrites ([this] { holding.signal(); release.wait(); left.signal(); });
        holding.wait();
    }

    ~HeldWriter()
    {
        release.signal();
        left.wait();
    }
};

/** A thumbnail of one colour and a few pixels of another, so that it is not blank. */
juce::Image markedImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    image.clear (image.getBounds(), colour);
    image.setPixelAt (1, 1, juce::Colours::white);
    return image;
}

/** The width of the PNG that a reader finds at the file, read as the plug-in browser reads
    it (one open file to its end), or 0 when it finds none whole. */
int widthOfWhatIsThere (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (OutsideText::readFileBytes (file, bytes, ui::PluginThumbnails::maxFileBytes).failed())
        return 0;
    return ui::PluginThumbnails::decodePng (bytes).getWidth();
}

TEST_F (EditorFixture, AnOpeningTakesAgainAThumbnailOfOneColourAndKeepsAGoodOne)
{
    // Older builds wrote one flat colour for a plug-in drawing its own window: that shows
    // nothing of it, so the next opening captures it anew. Any other thumbnail is kept.
    struct Case { const char* id; bool flat; };
    for (const auto& c : { Case { "oldFlat", true }, Case { "oldGood", false } })
    {
        SCOPED_TRACE (c.id);
        load (c.id, 360, 240);
        juce::Image old (juce::Image::RGB, 50, 40, true);
        old.clear (old.getBounds(), juce::Colours::grey);
        if (! c.flat)
            old = markedImage (50, 40, juce::Colours::grey);
        ASSERT_TRUE (ui::PluginThumbnails::writePng (thumbnail(), old).wasOk());
        juce::MemoryBlock before;
        ASSERT_TRUE (thumbnail().loadFileAsData (before));

        // The opening asks the writer whether a thumbnail is there; once it is done, the
        // answer is in the notes.
        std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
        ui::PluginThumbnails::waitForWrites();
        if (c.flat)
        {
            ASSERT_TRUE (diag().contains ("thumbExists=false")) << diag();
            ASSERT_TRUE (pumpUntil ([&] { return widthOfWhatIsThere (thumbnail()) == 360; }));
            ui::PluginThumbnails::waitForWrites();
            juce::Image written = juce::ImageFileFormat::loadFrom (thumbnail());
            EXPECT_FALSE (ui::PluginThumbnails::isBlankImage (written));
            EXPECT_TRUE (diag().contains ("finalSize=360x240 writeOk=true"));
        }
        else
        {
            EXPECT_TRUE (diag().contains ("SKIP scheduleAutoSnapshot (thumb already exists)")) << diag();
            // No capture is scheduled; one taken without overwrite (as the scheduled one is)
            // finds the thumbnail there when the writer looks again, and keeps it.
            window->getWrapper()->takeScreenshot (false);
            ui::PluginThumbnails::waitForWrites();
            juce::MemoryBlock after;
            ASSERT_TRUE (thumbnail().loadFileAsData (after));
            EXPECT_EQ (after, before);
            EXPECT_TRUE (diag().contains ("SKIP capture: thumb appeared since scheduling")) << diag();
            EXPECT_FALSE (thumbnail().withFileExtension ("raw.png").exists());
        }
        window.reset();
    }
}

TEST_F (EditorFixture, TheThumbnailIsEncodedAndWrittenOffTheMessageThreadAndReadersFindItWhole)
{
    load ("offthread", 360, 240);
    ASSERT_TRUE (ui::PluginThumbnails::writePng (thumbnail(), markedImage (50, 40, juce::Colours::red)).wasOk());
    std::unique_ptr<PluginEditorWindow> window;
    {
        // Opening the editor writes nothing on the message thread: its notes are the writer's too.
        HeldWriter held;
        window.reset (new PluginEditorWindow (*host));
        EXPECT_FALSE (thumbnail().withFileExtension ("diag.txt").exists());
    }
    auto* wrapper = window->getWrapper();
    ui::PluginThumbnails::waitForWrites();
    EXPECT_TRUE (diag().contains ("SKIP scheduleAutoSnapshot (thumb already exists)"));

    // A reader beside the writing finds the old file or the new one whole, never a part of one.
    std::atomic<bool> reading { true }, sawNew { false };
    juce::Array<int> foundWidths;
    std::thread reader ([&]
    {
        while (reading)
        {
            const int width = widthOfWhatIsThere (thumbnail());
            if (width != 50)
                foundWidths.addIfNotAlreadyThere (width);
            sawNew = sawNew || width == 360;
        }
    });

    {
        // The capture is taken and handed over: the message thread writes nothing of it.
        HeldWriter held;
        wrapper->takeScreenshot();
        EXPECT_EQ (widthOfWhatIsThere (thumbnail()), 50);
        EXPECT_FALSE (thumbnail().withFileExtension ("raw.png").exists());
    }

    // Released, the writer replaces the file while the message thread only waits (nothing
    // posted to it runs), and the files it writes are the capture's.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (! sawNew && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (2);
    reading = false;
    reader.join();
    EXPECT_TRUE (sawNew);
    EXPECT_EQ (foundWidths, juce::Array<int> ({ 360 }));

    ui::PluginThumbnails::waitForWrites();
    EXPECT_EQ (widthOfWhatIsThere (thumbnail().withFileExtension ("raw.png")), 360);
    EXPECT_TRUE (diag().contains ("finalSize=360x240 writeOk=true"));
}

TEST_F (EditorFixture, AThumbnailWriteThatFailsKeepsTheOldFileAndLogsWhy)
{
    load ("fullDisk", 360, 240);
    ASSERT_TRUE (ui::PluginThumbnails::writePng (thumbnail(), markedImage (50, 40, juce::Colours::red)).wasOk());
    juce::MemoryBlock before;
    ASSERT_TRUE (thumbnail().loadFileAsData (before));
    std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
    ui::PluginThumbnails::waitForWrites();

    juce::StringArray logged;
    Logger::setSink ([&logged] (const juce::String& line) { logged.add (line); });
    const juce::ScopeGuard restore { [] { Logger::setSink ({}); AtomicFileWriter::setByteLimitForTesting (-1); } };

    // A disk that takes a diagnostics line but not a picture.
    AtomicFileWriter::setByteLimitForTesting (1024);
    window->getWrapper()->takeScreenshot();
    ui::PluginThumbnails::waitForWrites();
    AtomicFileWriter::setByteLimitForTesting (-1);

    juce::MemoryBlock after;
    ASSERT_TRUE (thumbnail().loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_FALSE (thumbnail().withFileExtension ("raw.png").exists());
    EXPECT_TRUE (diag().contains ("writeOk=false"));
    EXPECT_TRUE (pumpUntil ([&]
    {
        for (const auto& line : logged)
            if (line.contains ("thumbnail " + thumbnail().getFullPathName() + " not written, the one before is kept: ")
                && ! line.fromLastOccurrenceOf ("kept: ", false, false).trim().isEmpty())
                return true;
        return false;
    })) << logged.joinIntoString ("\n");
}

TEST_F (EditorFixture, ClosingOrDestroyingTheHostBeforeTheSnapshotWritesNone)
{
    for (const bool destroyHost : { false, true })
    {
        SCOPED_TRACE (destroyHost ? "host destroyed" : "window closed");
        load (destroyHost ? "early2" : "early1", 200, 120);
        int closedCalls = 0;
        juce::Component::SafePointer<PluginEditorWindow> window (PluginEditorWindow::showFor (*host, [&] { ++closedCalls; }));

        if (destroyHost)
            host.reset(); // the window discards the editor before the plug-in goes
        else
            window->closeButtonPressed();

        EXPECT_EQ (closedCalls, 1);
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
        const auto file = ui::PluginThumbnails::getThumbnailFile (
            plugins::PluginManager::makePluginKey (FakePluginFormat::describe (destroyHost ? "early2" : "early1",
                                                                             destroyHost ? "early2 Synth" : "early1 Synth")));
        // The snapshot's timer fires after the window went, however late, and writes nothing.
        EXPECT_TRUE (pumpUntil ([&] { return file.withFileExtension ("diag.txt").loadFileAsString().contains ("Timer fired but wrapper destroyed"); }));
        pumpFor (100);
        EXPECT_FALSE (file.existsAsFile());
    }
}

TEST_F (EditorFixture, AnEditorTheHostDeletedAfterACrashIsNeverTouchedAgain)
{
    load ("crashy", 220, 140);
    std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
    auto* wrapper = window->getWrapper();
    ASSERT_NE (wrapper->getEditor(), nullptr);
    const auto thumb = ui::PluginThumbnails::getThumbnailFile (wrapper->getKey());

    host->handlePluginCrash(); // unloads the instance, deleting its open editor
    EXPECT_EQ (wrapper->getEditor(), nullptr);
    EXPECT_EQ (wrapper->getNumChildComponents(), 0);

    wrapper->takeScreenshot();
    ui::PluginThumbnails::waitForWrites();
    EXPECT_TRUE (thumb.withFileExtension ("diag.txt").loadFileAsString().contains ("ABORT editor_ is null"));
    EXPECT_FALSE (thumb.existsAsFile());

    (void) wrapper->createComponentSnapshot (wrapper->getLocalBounds()); // paints without the editor
    window->updateWindowTitle();
    EXPECT_EQ (window->getName(), "crashy Synth (Not Loaded)");
    window.reset(); // deletes nothing twice
}

// A plug-in that plays and may not take a state beside its processing takes it in a fresh
// instance: the window's editor is made anew on that one before the replaced one's goes.
TEST_F (EditorFixture, AFullStateRestoreRebuildsTheEditorAndKeepsThePin)
{
    for (const bool playing : { false, true })
    {
        SCOPED_TRACE (playing ? "a playing plug-in" : "a plug-in no block has reached");
        load ("restore", 200, 100, true);
        juce::StringArray events;
        FakePluginFormat::behaviourFor ("restore").onEditorEvent = [&events] (const juce::String& e) { events.add (e); };
        host = std::make_unique<plugins::PluginHost>(); // an instance that tells of its editor
        ASSERT_TRUE (host->loadPlugin (ctx.manager(), FakePluginFormat::describe ("restore", "restore Synth"), 44100.0, 256));
        if (playing)
            host->markAsPlaying();
        std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
        EXPECT_TRUE (window->isResizable());
        window->setPinned (true);
        const auto editorsMade = [&] { return ctx.context.log.count ("Creating editor for plugin: restore Synth"); };
        const int before = editorsMade();

        // The rebuilt editor stays in the same native window where the user put it: a new
        // window would be placed and raised anew by the window manager.
        window->setTopLeftPosition (window->getX() + 37, window->getY() + 23);
        const auto placed = window->getBounds();
        const auto* nativeWindow = window->getPeer();
        ASSERT_NE (nativeWindow, nullptr);
        const auto* instanceBefore = host->getInstanceForOwner();

        host->setState (host->getState());
        ASSERT_TRUE (pumpUntil ([&] { return editorsMade() == before + 1; }));
        ASSERT_NE (window->getWrapper(), nullptr);
        ASSERT_NE (window->getWrapper()->getEditor(), nullptr);
        EXPECT_EQ (window->getWrapper()->getEditor()->getAudioProcessor(), host->getInstanceForOwner()) << "the editor is the playing instance's";
        EXPECT_EQ (host->getInstanceForOwner() != instanceBefore, playing) << "only a playing plug-in takes it in a fresh instance";
        EXPECT_EQ (events.joinIntoString (","), "made,shown,deleted,made,shown") << "the first editor went before its instance";
        EXPECT_TRUE (window->isPinned());
        EXPECT_EQ (window->getName(), "restore Synth");
        EXPECT_EQ (window->getPeer(), nativeWindow);
        EXPECT_EQ (window->getPosition(), placed.getPosition());
        window->setPinned (false);
        window.reset();
        FakePluginFormat::behaviourFor ("restore").onEditorEvent = nullptr;
        pumpFor (20);
        host.reset();
    }
}

// The state its owner stores is written back only when it differs from what the plug-in was
// last given from that store or read for it: an unchanged one neither suspends the plug-in
// nor rebuilds its open editor, and a change made in the editor since is kept.
TEST_F (EditorFixture, AStoredStateIsRestoredOnlyWhenItChanged)
{
    load ("stored", 200, 100);
    std::unique_ptr<PluginEditorWindow> window (new PluginEditorWindow (*host));
    const auto editorsMade = [&] { return ctx.context.log.count ("Creating editor for plugin: stored Synth"); };
    ASSERT_EQ (editorsMade(), 1);
    auto* gain = host->getParameter (0);
    ASSERT_NE (gain, nullptr);

    gain->setValue (0.25f);
    const auto stored = host->getStateForStore();
    EXPECT_FALSE (host->restoreStoredState (stored));
    gain->setValue (0.75f); // turned in the editor afterwards
    EXPECT_FALSE (host->restoreStoredState (stored));
    pumpFor (50);
    EXPECT_EQ (editorsMade(), 1);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.75f);

    // A store that changed (an undo, a preset, a reopened file) is written, and once only.
    gain->setValue (0.5f);
    const auto changed = host->getState();
    gain->setValue (0.75f);
    EXPECT_TRUE (host->restoreStoredState (changed));
    EXPECT_FLOAT_EQ (gain->getValue(), 0.5f);
    EXPECT_FALSE (host->restoreStoredState (changed));
    ASSERT_TRUE (pumpUntil ([&] { return editorsMade() == 2; }));
    pumpFor (50);
    EXPECT_EQ (editorsMade(), 2);
}

// A plug-in that takes the process down while its editor is made, shown or deleted is named in
// the crash record, as one that does so while it processes audio: the window and the host run
// the editor's code under the plug-in's name, whether the window is closed or its plug-in goes.
TEST_F (EditorFixture, TheEditorIsMadeShownAndDeletedUnderThePluginsNameForTheCrashRecord)
{
    for (const bool pluginGoes : { false, true })
    {
        SCOPED_TRACE (pluginGoes ? "the plug-in goes" : "the window is closed");
        juce::StringArray seen;
        FakeBehaviour b;
        b.editorWidth = 200;
        b.editorHeight = 120;
        b.onEditorEvent = [&seen] (const juce::String& event)
        {
            const auto* code = CrashReporter::getRunningCodeOnThisThread();
            seen.add (event + ": " + (code != nullptr ? juce::String::fromUTF8 (code->text, code->length) : juce::String ("nothing")));
        };
        FakePluginFormat::setBehaviour ("named", b);
        host = std::make_unique<plugins::PluginHost>();
        ASSERT_TRUE (host->loadPlugin (ctx.manager(), FakePluginFormat::describe ("named", "Named Synth"), 44100.0, 256));

        juce::Component::SafePointer<PluginEditorWindow> window (PluginEditorWindow::showFor (*host));
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (CrashReporter::getRunningCodeOnThisThread(), nullptr) << "named only while the editor's code runs";
        if (pluginGoes)
            host.reset();
        else
            window->closeButtonPressed();
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));

        const auto named = ": " + plugins::PluginLoadMarker::makeMarkerText ("named", "Named Synth", plugins::PluginLoadMarker::editorActivity);
        EXPECT_EQ (seen.joinIntoString ("|"), "made" + named + "|shown" + named + "|deleted" + named);
        EXPECT_EQ (CrashReporter::getRunningCodeOnThisThread(), nullptr);
        host.reset();
    }
}
TEST_F (EditorFixture, AClosingWindowThatHoldsTheKeyboardGivesItBackWhereItCameFrom)
{
    enum class Holder { none, opener, main, other };
    enum class Road { closeButton, pluginGoes, deletedByOpener };
    struct Case
    {
        const char* what;
        bool openerShown, editorHoldsKeyboard;
        Road road;
        Holder expected;
    };
    const Case cases[] = {
        { "closed by its close button", true, true, Road::closeButton, Holder::opener },
        { "closed by its close button once its opener was hidden", false, true, Road::closeButton, Holder::main },
        { "its plug-in gone while it held the keyboard", true, true, Road::pluginGoes, Holder::opener },
        { "deleted by its opener (its plug-in replaced) while it held the keyboard", true, true, Road::deletedByOpener, Holder::opener },
        { "closed while another window held the keyboard", true, false, Road::closeButton, Holder::other },
    };
    const auto holds = [] (juce::Component& window) { return window.getPeer() != nullptr && window.getPeer()->isFocused(); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The display is shared with other tests' windows: when one of them took the keyboard
        // meanwhile, the case is set up anew.
        int takenByAnotherProgram = 0;
        const auto giveUp = [&] { return ++takenByAnotherProgram >= 20; };
        for (bool judged = false; ! judged;)
        {
            load ("keys", 240, 160);
            const auto makeWindow = [] (const juce::String& name, int x)
            {
                auto window = std::make_unique<juce::DocumentWindow> (name, juce::Colours::black, juce::DocumentWindow::closeButton, true);
                window->setBounds (x, 60, 300, 200);
                window->setVisible (true);
                return window;
            };
            auto mainWindow = makeWindow ("Main", 20), mixer = makeWindow ("Mixer", 340), other = makeWindow ("Other", 660);
            juce::Component mainContent;
            mainContent.setSize (300, 180);
            mainWindow->setContentNonOwned (&mainContent, false);
            PluginEditorWindow::setMainWindowKeys (mainContent, {});
            const auto cleanUp = [&] (juce::Component::SafePointer<PluginEditorWindow> editor)
            {
                pumpFor (20);
                delete editor.getComponent();
                PluginEditorWindow::clearMainWindowKeys (mainContent);
                mainWindow->clearContentComponent();
            };

            mixer->toFront (true);
            pumpFor (20);
            juce::Component::SafePointer<PluginEditorWindow> editor (new PluginEditorWindow (*host));
            pumpFor (20);
            if (! holds (*editor) && ! giveUp())
            {
                cleanUp (editor);
                continue;
            }
            ASSERT_TRUE (holds (*editor));
            if (! c.openerShown)
                mixer->setVisible (false);
            if (! c.editorHoldsKeyboard)
            {
                other->toFront (true);
                pumpFor (20);
                ASSERT_FALSE (holds (*editor));
            }

            if (c.road == Road::pluginGoes)
                host.reset();
            else if (c.road == Road::deletedByOpener)
            {
                editor->detachFromPluginHost();
                delete editor.getComponent();
            }
            else
                editor->closeButtonPressed();
            pumpFor (50); // the window's posted deletion
            EXPECT_EQ (editor, nullptr);

            const auto holder = holds (*mixer) ? Holder::opener : holds (*mainWindow) ? Holder::main : holds (*other) ? Holder::other : Holder::none;
            const bool another = holder == Holder::none && ! keyboardIsWithThisProgram();
            cleanUp (editor);
            if (another && ! giveUp())
                continue;
            judged = true;
            EXPECT_EQ ((int) holder, (int) c.expected) << "(" << takenByAnotherProgram << " earlier tries lost the keyboard to another program)";
        }
    }
}
} // namespace
} // namespace kavrodaw::test
