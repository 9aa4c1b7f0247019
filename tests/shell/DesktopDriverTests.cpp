#include "DesktopApp.h"
#include "DesktopDriver.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

// How the desktop tests look at the windows: xdotool's search reads every window, and ends on an
// error of the X server, with the status of "none found", when one goes away meanwhile (as a menu
// does after its Return). A look that met that error is made again, so that a window shown is
// never taken for gone.
namespace kavrodaw::test
{
TEST (DesktopDriverOnItsOwnDisplay, AWindowShownIsSeenAtEveryLookWhileOthersComeAndGo)
{
    for (auto* tool : { "Xvfb", "openbox", "xdotool", "xmessage", "xwininfo" })
        if (! juce::File ("/usr/bin").getChildFile (tool).existsAsFile())
            GTEST_SKIP() << "Xvfb, openbox, xdotool, xmessage and xwininfo are needed";
    using namespace desktop;
    TempAppData appData;
    const auto folder = appData.getRoot();
    PrivateDisplay display (folder, 800, 600);
    ASSERT_TRUE (display.isUp());
    const DesktopDriver driver (display, folder);
    const std::vector<std::string> onTheDisplay { ("DISPLAY=" + display.name).toStdString() };

    Child stays (spawnWith ({ "xmessage", "-title", "stays", "stays" }, onTheDisplay, folder.getChildFile ("stays.out"),
                            folder.getChildFile ("stays.err")));
    const auto shown = driver.waitForWindow ("^stays$", 30000);
    ASSERT_TRUE (shown.isNotEmpty()) << folder.getChildFile ("stays.err").loadFileAsString();

    // Windows that come and go beside it, two at a time, each gone as its program is killed.
    std::atomic<bool> done { false };
    std::vector<std::thread> churn;
    for (int i = 0; i < 2; ++i)
        churn.emplace_back ([&, i]
        {
            const auto name = "going" + juce::String (i);
            while (! done)
            {
                Child going (spawnWith ({ "xmessage", "-title", name.toStdString(), "going" }, onTheDisplay, folder.getChildFile (name + ".out"),
                                        folder.getChildFile (name + ".err")));
                std::this_thread::sleep_for (std::chrono::milliseconds (150));
                going.kill (SIGKILL);
            }
        });
    int missed = 0, takenForGone = 0;
    for (int look = 0; look < 100; ++look)
    {
        missed += driver.shownWindows ("^stays$").contains (shown) ? 0 : 1;
        takenForGone += display.waitUntilNoWindow ("^stays$", folder, 0) ? 1 : 0;
    }
    done = true;
    for (auto& thread : churn)
        thread.join();
    EXPECT_EQ (missed, 0) << "looks that did not see the window shown";
    EXPECT_EQ (takenForGone, 0) << "looks that took the window shown for gone";
    EXPECT_FALSE (stays.poll());
}
} // namespace kavrodaw::test
