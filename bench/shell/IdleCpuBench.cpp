#include "DesktopApp.h"

#include "app/AppSettings.h"

#include "support/DemoProject.h"
#include "support/TempAppData.h"

#include <benchmark/benchmark.h>

#include <fstream>

// Process CPU of the real program with the demo song open on a display of its own,
// measured over 20 s of wall time, stopped and playing, without and with OpenGL
// (Mesa's software renderer where no GPU exists). Reported as "cpu_percent" of one core.
namespace kavrodaw::test
{
namespace
{
    using namespace desktop;

    /** User plus system CPU time of a process, in seconds. */
    double cpuSecondsOf (pid_t pid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind (')');
        if (close == std::string::npos)
            return 0.0;
        const auto fields = juce::StringArray::fromTokens (juce::String (text.substr (close + 2)), " ", "");
        // After the name: state is field 3, utime 14 and stime 15 (1-based, counting pid and name).
        const auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
        return (double) ticks / (double) ::sysconf (_SC_CLK_TCK);
    }

    void idleCpu (benchmark::State& state)
    {
        const bool openGL = state.range (0) != 0;
        const bool playing = state.range (1) != 0;
        for (auto _ : state)
        {
            TempAppData appData;
            const auto song = appData.getRoot().getChildFile ("Demo Song.kdaw");
            if (! makeDemoProject (nullptr, appData.getRoot().getChildFile ("demo"))->save (song))
            {
                state.SkipWithError ("could not write the demo song");
                return;
            }
            // A backend session that is still valid: the main window opens without a sign-in.
            AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
            PrivateDisplay display (appData.getRoot());
            if (! display.isUp())
            {
                state.SkipWithError ("no display (Xvfb and openbox are needed)");
                return;
            }
            const auto err = appData.getRoot().getChildFile ("kavro.err");
            Child kavro (spawnWith ({ KAVRO_APP_BINARY, "--no-sentry", song.getFullPathName().toStdString() },
                                    { ("DISPLAY=" + display.name).toStdString(), openGL ? "KAVRO_OPENGL=1" : "KAVRO_OPENGL=0",
                                      "KAVRO_UPDATE_BASE_URL=http://127.0.0.1:9", "KAVRODAW_BACKEND_URL=http://127.0.0.1:9" },
                                    appData.getRoot().getChildFile ("kavro.out"), err));
            for (int i = 0; i < 600 && ! err.loadFileAsString().contains ("Project open OK") && ! kavro.poll(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            if (! err.loadFileAsString().contains ("Project open OK"))
            {
                state.SkipWithError ("Kavro did not open the demo song (another instance running?)");
                return;
            }

            // The start-up questions are answered and the splash is gone before measuring.
            std::this_thread::sleep_for (std::chrono::milliseconds (3000));
            for (int i = 0; i < 3; ++i)
                (void) display.xdotool ({ "key", "Escape" }, appData.getRoot());
            (void) display.xdotool ({ "search", "--name", "Kavro \\[BETA\\]", "windowactivate", "--sync" }, appData.getRoot());
            if (playing)
                (void) display.xdotool ({ "key", "space" }, appData.getRoot());
            std::this_thread::sleep_for (std::chrono::milliseconds (2000));

            const auto before = cpuSecondsOf (kavro.pid);
            const auto started = juce::Time::getMillisecondCounterHiRes();
            std::this_thread::sleep_for (std::chrono::seconds (20));
            const auto used = cpuSecondsOf (kavro.pid) - before;
            const auto wall = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            state.counters["cpu_percent"] = 100.0 * used / wall;
            kavro.kill (SIGTERM);
            kavro.waitForExit (15000);
        }
    }
} // namespace

BENCHMARK (idleCpu)
    ->ArgNames ({ "opengl", "playing" })
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 0, 1 })
    ->Args ({ 1, 1 })
    ->Iterations (1)
    ->Unit (benchmark::kSecond)
    ->UseRealTime();
} // namespace kavrodaw::test
