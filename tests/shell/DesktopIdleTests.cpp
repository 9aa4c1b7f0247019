#include "DesktopDriver.h"

#include "engine/support/JackDummy.h"

#include "app/AppSettings.h"
#include "onboarding/UserProfileStore.h"
#include "support/DemoProject.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

// The real program left alone with the demo song: once it has started, nothing may draw
// or wake without need. Each thread's wake-ups (context switches) and CPU time come from
// /proc, the X server's CPU time says whether anything was drawn. KAVRO_IDLE_SECONDS sets
// how long it is watched (20 s by default; a sweep of five minutes sets 300).
namespace kavrodaw::test
{
namespace
{
    using namespace desktop;

    struct ThreadUse
    {
        juce::String name;
        long long ticks = 0, switches = 0;
    };

    juce::String readProcFile (const juce::String& path)
    {
        std::ifstream in (path.toStdString(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /** CPU ticks (user + system) from a /proc stat line. */
    long long ticksOf (const juce::String& stat)
    {
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true);
        return fields[12].getLargeIntValue() + fields[13].getLargeIntValue();
    }

    /** Every thread of a process by its id: name, CPU ticks and context switches so far. */
    std::map<int, ThreadUse> threadsOf (pid_t pid)
    {
        std::map<int, ThreadUse> threads;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/" + juce::String ((int) pid) + "/task"), false, "*",
                                                                juce::File::findDirectories))
        {
            const auto folder = entry.getFile().getFullPathName();
            ThreadUse use;
            use.name = readProcFile (folder + "/comm").trim();
            use.ticks = ticksOf (readProcFile (folder + "/stat"));
            // A wake-up is a sleep the thread ended: its voluntary switches. Being pushed off
            // the processor by other programs (a loaded machine) is not counted.
            for (const auto& line : juce::StringArray::fromLines (readProcFile (folder + "/status")))
                if (line.startsWith ("voluntary_ctxt_switches"))
                    use.switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            if (use.name.isNotEmpty())
                threads[entry.getFile().getFileName().getIntValue()] = use;
        }
        return threads;
    }

    /** What each thread did between two looks, per second. */
    struct IdleFigures
    {
        struct Row
        {
            juce::String name;
            int tid = 0;
            double wakeupsPerSecond = 0, cpuPercent = 0;
        };
        std::vector<Row> rows; // the busiest first
        juce::StringArray threadNames; // every thread that ran through the watch, idle or not
        double wakeupsPerSecond = 0, cpuPercent = 0;
        int threadsStarted = 0;

        const Row* find (const juce::String& name) const
        {
            for (const auto& row : rows)
                if (row.name == name)
                    return &row;
            return nullptr;
        }

        double wakeupsOf (int tid) const
        {
            for (const auto& row : rows)
                if (row.tid == tid)
                    return row.wakeupsPerSecond;
            return 0.0;
        }

        juce::String describe() const
        {
            juce::String text;
            text << juce::String (wakeupsPerSecond, 1) << " wake-ups/s, CPU " << juce::String (cpuPercent, 2) << " %, "
                 << threadsStarted << " threads started\n";
            for (const auto& row : rows)
                text << "  " << row.name.paddedRight (' ', 16) << " " << juce::String (row.tid).paddedLeft (' ', 8) << " "
                     << juce::String (row.wakeupsPerSecond, 2).paddedLeft (' ', 8) << "/s  CPU "
                     << juce::String (row.cpuPercent, 3) << " %\n";
            return text;
        }
    };

    IdleFigures compare (const std::map<int, ThreadUse>& before, const std::map<int, ThreadUse>& after, double seconds)
    {
        const auto ticksPerSecond = (double) ::sysconf (_SC_CLK_TCK);
        IdleFigures figures;
        for (const auto& [tid, now] : after)
        {
            const auto then = before.find (tid);
            if (then == before.end())
            {
                ++figures.threadsStarted;
                continue;
            }
            figures.threadNames.add (now.name);
            const auto wakeups = (double) (now.switches - then->second.switches) / seconds;
            const auto cpu = 100.0 * (double) (now.ticks - then->second.ticks) / ticksPerSecond / seconds;
            figures.wakeupsPerSecond += wakeups;
            figures.cpuPercent += cpu;
            if (wakeups > 0 || cpu > 0)
                figures.rows.push_back ({ now.name, tid, wakeups, cpu });
        }
        std::sort (figures.rows.begin(), figures.rows.end(),
                   [] (const auto& a, const auto& b) { return a.wakeupsPerSecond > b.wakeupsPerSecond; });
        return figures;
    }

    /** The X server's process, from the lock file of its display. */
    pid_t xServerOf (const PrivateDisplay& display)
    {
        return (pid_t) juce::File ("/tmp/.X" + display.name.substring (1) + "-lock").loadFileAsString().trim().getIntValue();
    }

    bool idleDeskToolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool" })
            if (! juce::File ("/usr/bin").getChildFile (tool).existsAsFile())
                return false;
        return true;
    }
} // namespace

namespace
{
    /** Kavro left alone on its own display with a project open, then watched: the
        program's and the X server's figures, and the process for the checks. */
    struct IdleWatch
    {
        TempAppData appData;
        ScriptedHttpServer server;
        std::unique_ptr<PrivateDisplay> display;
        std::unique_ptr<DesktopDriver> driver;
        juce::String mainWindow;
        Child kavro;
        juce::File err;
        IdleFigures program, xServer;
        juce::String report;
    };

    enum class IdleProject
    {
        demoSong,
        starter
    };

    /** How the windows are drawn: in software (what the other desktop tests use), or through
        OpenGL, asked for (Xvfb offers it through Mesa, drawn in software, where the program
        otherwise paints without it). */
    enum class Renderer
    {
        software,
        openGL
    };

    /** Starts Kavro with the demo song, or as on its first launch (the Starter project),
        lets start-up settle and watches it; the failures are reported as test failures. On
        OpenGL the windows must be drawn through it. */
    void watchIdle (IdleWatch& w, IdleProject project, const juce::String& tag, Renderer renderer = Renderer::software)
    {
        const auto seconds = juce::jlimit (5, 3600, juce::SystemStats::getEnvironmentVariable ("KAVRO_IDLE_SECONDS", "20").getIntValue());

        std::vector<std::string> argv { KAVRO_APP_BINARY, "--no-sentry" };
        if (project == IdleProject::demoSong)
        {
            const auto song = w.appData.getRoot().getChildFile ("Demo Song.kdaw");
            ASSERT_TRUE (makeDemoProject (nullptr, w.appData.getRoot().getChildFile ("demo"))->save (song));
            argv.push_back (song.getFullPathName().toStdString());
        }
        w.display = std::make_unique<PrivateDisplay> (w.appData.getRoot());
        ASSERT_TRUE (w.display->isUp());
        AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 24 * 3600000);
        onboarding::UserProfileStore::setStarterProjectLoaded (project != IdleProject::starter);

        w.err = w.appData.getRoot().getChildFile ("kavro-" + tag + ".err");
        w.kavro = Child (spawnWith (argv,
                                    { ("DISPLAY=" + w.display->name).toStdString(),
                                      renderer == Renderer::software ? "KAVRO_OPENGL=0" : "KAVRO_OPENGL=1",
                                      ("KAVRO_UPDATE_BASE_URL=" + w.server.getBaseUrl()).toStdString(),
                                      ("KAVRODAW_BACKEND_URL=" + w.server.getBaseUrl()).toStdString() },
                                    w.appData.getRoot().getChildFile ("kavro-" + tag + ".out"), w.err));
        ASSERT_TRUE (w.kavro.started());
        ASSERT_TRUE (answerStartupQuestions (*w.display, w.err, w.appData.getRoot(), w.kavro)) << w.err.loadFileAsString();
        w.driver = std::make_unique<DesktopDriver> (*w.display, w.appData.getRoot());
        if (project == IdleProject::demoSong)
        {
            (void) DesktopDriver::waitUntil (60000, [&w] { return w.err.loadFileAsString().contains ("Project open OK") || w.kavro.poll(); });
            ASSERT_TRUE (w.err.loadFileAsString().contains ("Project open OK")) << w.err.loadFileAsString();
        }
        else
        {
            ASSERT_TRUE (w.driver->waitForWindow ("Kavro \\[BETA\\] - Starter", 60000).isNotEmpty()) << w.err.loadFileAsString();
        }
        w.mainWindow = w.driver->mainWindow();
        ASSERT_TRUE (w.mainWindow.isNotEmpty()) << w.display->describeWindows (w.appData.getRoot());
        if (renderer == Renderer::openGL)
        {
            const auto drawnThroughOpenGL = [&w]
            {
                const auto log = w.err.loadFileAsString();
                return log.contains ("OpenGLContextManager: constructed (enabled=true)") && log.contains ("OpenGLContextManager: attached");
            };
            (void) DesktopDriver::waitUntil (10000, [&] { return drawnThroughOpenGL() || w.kavro.poll(); });
            ASSERT_TRUE (drawnThroughOpenGL()) << "the main window is not drawn through OpenGL\n" << w.err.loadFileAsString();
        }
        // The pointer rests off the window, as a hand that left the mouse; what start-up set
        // going (scans, checks, the first paints) has its time to end: ten seconds at least, the
        // program running all through them, and then until the program has used no more than two
        // ticks of CPU time in three seconds (idle, it uses a fraction of one). On two cores busy
        // with other work ten seconds were once not enough: two threads of start-up work still ran
        // through the whole watch. A program that never goes quiet is watched after a minute, and
        // the figures say so.
        ASSERT_TRUE (w.driver->movePointer ({ 1599, 999 }));
        ASSERT_TRUE (keepsFor (10000, [&w] { return ! w.kavro.poll(); })) << w.err.loadFileAsString();
        const auto ticksNow = [&w]
        {
            long long ticks = 0;
            for (const auto& [tid, use] : threadsOf (w.kavro.pid))
                ticks += use.ticks;
            return ticks;
        };
        for (const auto giveUp = juce::Time::getMillisecondCounter() + 60000u; juce::Time::getMillisecondCounter() < giveUp && ! w.kavro.poll();)
        {
            const auto before = ticksNow();
            if (keepsFor (3000, [&] { return ticksNow() - before <= 2; }))
                break;
        }

        const auto x = xServerOf (*w.display);
        const auto kavroBefore = threadsOf (w.kavro.pid);
        const auto xBefore = threadsOf (x);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // The watch itself: the figures are counted over the whole time, the program running all through it.
        ASSERT_TRUE (keepsFor (seconds * 1000, [&w] { return ! w.kavro.poll(); })) << w.err.loadFileAsString();
        const auto watched = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        w.program = compare (kavroBefore, threadsOf (w.kavro.pid), watched);
        w.xServer = compare (xBefore, threadsOf (x), watched);

        w.report = "Kavro (" + tag + ") over " + juce::String (watched, 1) + " s: " + w.program.describe() + "X server: " + w.xServer.describe();
        std::cout << w.report;
        (void) juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("idle-figures-" + tag + ".txt").replaceWithText (w.report);
    }
} // namespace

namespace
{
    /** The box round every pixel that differs between two pictures of the same size (empty when
        none does). */
    juce::Rectangle<int> changedArea (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
            return a.getBounds().getUnion (b.getBounds());
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        juce::Rectangle<int> area;
        for (int y = 0; y < a.getHeight(); ++y)
        {
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) == 0)
                continue;
            for (int x = 0; x < a.getWidth(); ++x)
                if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), (size_t) da.pixelStride) != 0)
                    area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
        }
        return area;
    }

    /** For a failure's message, what the display and the program show while they wake too often:
        where the screen changes over two seconds (its last picture is kept beside the tests), the
        windows, and the end of the program's log: the changing box names the part that draws. */
    juce::String describeDrawing (IdleWatch& w, const juce::String& tag)
    {
        const juce::Rectangle<int> screen { 0, 0, 1600, 1000 };
        auto last = w.display->grab (screen);
        juce::Rectangle<int> changed;
        for (int look = 0; look < 8; ++look)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (250));
            const auto now = w.display->grab (screen);
            const auto area = changedArea (last, now);
            changed = changed.isEmpty() ? area : (area.isEmpty() ? changed : changed.getUnion (area));
            last = now;
        }
        const juce::File folder (KAVRO_TEST_OUTPUT_DIR);
        (void) w.display->savePicture (screen, folder.getChildFile ("idle-drawing-" + tag + ".png"));
        const auto lines = juce::StringArray::fromLines (w.err.loadFileAsString());
        juce::StringArray tail;
        for (int i = juce::jmax (0, lines.size() - 40); i < lines.size(); ++i)
            tail.add (lines[i]);
        return "what changed on the screen over two seconds: " + (changed.isEmpty() ? juce::String ("nothing") : changed.toString())
               + "\nwindows: " + w.display->describeWindows (w.appData.getRoot()) + "\nthe end of the program's log:\n"
               + tail.joinIntoString ("\n") + "\n";
    }

    /** Whether GLX is there for OpenGL to use. */
    bool displayOffersOpenGl()
    {
        return juce::File ("/usr/bin/glxinfo").existsAsFile() || juce::File ("/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0").existsAsFile();
    }

    /** The demo song left alone on the renderer: the figures are reported as test failures. */
    void expectTheDemoSongIdle (Renderer renderer, const juce::String& tag)
    {
        IdleWatch w;
        watchIdle (w, IdleProject::demoSong, tag, renderer);
        if (::testing::Test::HasFatalFailure())
            return;
        const auto& program = w.program;
        const auto& report = w.report;
        auto& kavro = w.kavro;

        // No thread comes and goes while nothing happens, and nothing draws: what the X server
        // still hears is JUCE asking where the pointer is ten times a second (a text field's
        // global mouse listener keeps the desktop's pointer poll going); a view redrawn by a
        // 30 Hz timer would more than double it.
        EXPECT_EQ (program.threadsStarted, 0) << report;
        EXPECT_LT (w.xServer.wakeupsPerSecond, 20.0) << report << describeDrawing (w, tag);
        // The message thread and JUCE's timer thread wake only for what must run while idle: the
        // desktop's pointer poll, the editor's 500 ms timer, the transport bar's and track
        // headers' slow polls and the engine's upkeep. A window's frame clock sleeps while the
        // window has nothing to draw. About 27 and 90 wake-ups a second: one window's frame clock
        // left running (100 Hz on a display that names no rate) adds some 100 to each, an
        // always-on 20 ms timer (the voice player's end check did that) some 30 to the message
        // thread's.
        EXPECT_LT (program.wakeupsOf ((int) kavro.pid), 50.0) << "the message thread\n" << report;
        const auto* timers = program.find ("JUCE Timer");
        ASSERT_NE (timers, nullptr) << report;
        EXPECT_LT (timers->wakeupsPerSecond, 160.0) << report;
        ASSERT_NE (program.find ("Kavro"), nullptr) << report;
        // The background threads sleep until they have work: none of them wakes to look. A
        // juce::ThreadPool's idle thread looks twice a second, so no pool runs threads before
        // its first job. OpenGL's render thread sleeps until a window has something to draw:
        // drawn through OpenGL it is there, and it sleeps too.
        if (renderer == Renderer::openGL)
        {
            EXPECT_TRUE (program.threadNames.contains ("OpenGL Renderer")) << "no OpenGL render thread\n" << report;
        }
        for (const auto& row : program.rows)
        {
            for (const auto* sleeper : { "VoiceAssistant", "MCP-Accept", "MCP-Worker-", "HTTP-Watch", "MIDI output", "RecordingWriter",
                                         "Pool", "Sample library", "GenerationQueue", "thumb cache", "OpenGL Renderer" })
            {
                if (row.name.startsWith (sleeper))
                {
                    EXPECT_LT (row.wakeupsPerSecond, 0.5) << row.name << " polls\n" << report;
                }
            }
        }

        kavro.kill (SIGTERM);
        EXPECT_TRUE (kavro.waitForExit (30000));
    }
} // namespace

TEST (KavroIdleOnItsOwnDisplay, TheDemoSongLeftAloneNeitherDrawsNorWakesWithoutNeed)
{
    if (! idleDeskToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox and xdotool are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    expectTheDemoSongIdle (Renderer::software, "demo");
}

// The windows drawn through OpenGL, whose contexts draw their components themselves and have a
// render thread of their own: as users with a graphics driver get it (asked for here, where the
// display's OpenGL is drawn in software and the windows otherwise paint without it).
TEST (KavroIdleOnItsOwnDisplay, TheDemoSongLeftAloneDrawnThroughOpenGLNeitherDrawsNorWakesWithoutNeed)
{
    if (! idleDeskToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox and xdotool are needed";
    if (! displayOffersOpenGl())
        GTEST_SKIP() << "Mesa's GLX is needed for OpenGL on Xvfb";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    expectTheDemoSongIdle (Renderer::openGL, "demo-opengl");
}

TEST (KavroIdleOnItsOwnDisplay, TheStarterProjectLeftAloneNeitherDrawsNorWakesWithoutNeed)
{
    if (! idleDeskToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox and xdotool are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    IdleWatch w;
    watchIdle (w, IdleProject::starter, "starter");
    if (HasFatalFailure())
        return;
    // The first launch's project, stopped: no thread comes and goes, nothing draws, and the
    // message thread wakes no more than with the demo song (the figures are written beside
    // the tests, as the demo song's are).
    EXPECT_EQ (w.program.threadsStarted, 0) << w.report;
    EXPECT_LT (w.xServer.wakeupsPerSecond, 20.0) << w.report << describeDrawing (w, "starter");
    EXPECT_LT (w.program.wakeupsOf ((int) w.kavro.pid), 50.0) << "the message thread\n" << w.report;
    const auto* timers = w.program.find ("JUCE Timer");
    ASSERT_NE (timers, nullptr) << w.report;
    EXPECT_LT (timers->wakeupsPerSecond, 160.0) << w.report;
    w.kavro.kill (SIGTERM);
    EXPECT_TRUE (w.kavro.waitForExit (30000));
}

namespace
{
    /** Play pressed in the quiet demo song: the playhead crosses the arrangement picture after
        picture. A window whose frame clock slept for good would keep showing one. */
    void expectPlayToMoveThePlayhead (Renderer renderer, const juce::String& tag)
    {
        const auto serverName = "kavro-idle-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
        JackServer jack (juce::File ("/usr/bin/jackd"), serverName);
        ASSERT_TRUE (jack.isRunning());
        ASSERT_TRUE (jack.waitUntilItTakesClients()) << "the JACK server " << serverName << " took no client; it said:\n" << jack.whatItSaid();
        // The test program's own server name comes back after: the machine's server stays none of its.
        static juce::String serverBefore;
        serverBefore = juce::String (std::getenv ("JACK_DEFAULT_SERVER"));
        ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);
        const std::unique_ptr<void, void (*) (void*)> jackEnvironment (&jack, [] (void*)
        {
            if (serverBefore.isEmpty())
                ::unsetenv ("JACK_DEFAULT_SERVER");
            else
                ::setenv ("JACK_DEFAULT_SERVER", serverBefore.toRawUTF8(), 1);
        });

        IdleWatch w;
        ASSERT_TRUE (w.appData.getKavroFolder().createDirectory().wasOk());
        ASSERT_TRUE (w.appData.getKavroFolder().getChildFile ("audioDeviceState.xml").replaceWithText (
            R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000" audioDeviceBufferSize="512" audioDeviceInChans="11" audioDeviceOutChans="11"/>)"));
        watchIdle (w, IdleProject::demoSong, tag, renderer);
        if (::testing::Test::HasFatalFailure())
            return;

        // The arrangement's lanes, right of the track headers and below the transport bar.
        const juce::Rectangle<int> lanes { 210, 140, 1370, 800 };
        const auto nextPicture = [&] (const juce::Image& last)
        {
            juce::Image now;
            return DesktopDriver::waitUntil (10000, [&] { return ! looksTheSame (last, now = w.display->grab (lanes)); }) ? now : juce::Image();
        };
        const auto quiet = w.display->grab (lanes);
        ASSERT_TRUE (quiet.isValid());
        // Space once the main window holds the keyboard: sent before, it went to whatever had it.
        ASSERT_TRUE (w.driver->keysTo (w.mainWindow, "space")) << w.display->describeWindows (w.appData.getRoot());
        const auto moved = nextPicture (quiet);
        (void) w.display->savePicture ({ 0, 0, 1600, 1000 }, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("idle-then-playing-" + tag + ".png"));
        ASSERT_TRUE (moved.isValid()) << "the playhead did not move after play was pressed\n" << w.err.loadFileAsString();
        EXPECT_TRUE (nextPicture (moved).isValid()) << "the playhead stopped while playing\n" << w.err.loadFileAsString();

        w.kavro.kill (SIGTERM);
        EXPECT_TRUE (w.kavro.waitForExit (30000));
    }
} // namespace

// A window that has gone quiet lets its frame clock sleep; pressing play must wake it. With a
// device that runs (a JACK server of the test's own), the playhead moves.
TEST (KavroIdleOnItsOwnDisplay, PlayPressedInAQuietWindowMovesThePlayhead)
{
    if (! idleDeskToolsPresent() || ! juce::File ("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "Xvfb, openbox, xdotool and jackd are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    expectPlayToMoveThePlayhead (Renderer::software, "jack");
}

// The same drawn through OpenGL: an OpenGL context draws the window's components itself, so
// their repaints never reach the window's own frame clock, which the arrangement's playhead
// follows.
TEST (KavroIdleOnItsOwnDisplay, PlayPressedInAQuietWindowDrawnThroughOpenGLMovesThePlayhead)
{
    if (! idleDeskToolsPresent() || ! juce::File ("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "Xvfb, openbox, xdotool and jackd are needed";
    if (! displayOffersOpenGl())
        GTEST_SKIP() << "Mesa's GLX is needed for OpenGL on Xvfb";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    expectPlayToMoveThePlayhead (Renderer::openGL, "jack-opengl");
}
} // namespace kavrodaw::test
