#include "DesktopApp.h"
#include "DesktopDriver.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

// How the desktop tests answer a question: the click goes where the question's window is when
// it is given, and to that window. A question that moves in its first moments (the program puts
// a dialog back where it placed it when the window manager took it elsewhere, later on a busy
// machine), or that another window covers, took clicks that went nowhere or to the other
// window, the same point each time.
namespace kavrodaw::test
{
namespace
{
    using namespace desktop;

    bool questionToolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool", "xwininfo", "xmessage" })
            if (! juce::File ("/usr/bin").getChildFile (tool).existsAsFile())
                return false;
        return true;
    }

    /** A question on its own display: a window named "Unsaved changes" whose one button ends it with
        status 4; what is left of the screen is the display's empty root. */
    struct QuestionDesk
    {
        ~QuestionDesk()
        {
            if (mover.joinable())
                mover.join();
        }

        Child show (const juce::String& title, const juce::String& geometry, const juce::String& button)
        {
            return Child (spawnWith ({ "xmessage", "-title", title.toStdString(), "-geometry", geometry.toStdString(), "-buttons",
                                       button.toStdString(), "Save the changes?" },
                                     { ("DISPLAY=" + display.name).toStdString() }, folder.getChildFile (title + ".out"),
                                     folder.getChildFile (title + ".err")));
        }

        /** Its one button: at the left of its foot (xmessage lays its buttons out from the left, under the text). */
        static juce::Point<int> button (juce::Rectangle<int> box) { return box.getBottomLeft() + juce::Point<int> (20, -18); }

        TempAppData appData;
        const juce::File folder = appData.getRoot();
        PrivateDisplay display { folder };
        DesktopDriver driver { display, folder };
        Child other;       // a window over the question
        std::thread mover; // what moves the question
    };
} // namespace

TEST (DesktopDriver, AQuestionIsAnsweredWhereItsWindowIsAndOnTopOfWhatCoveredIt)
{
    if (! questionToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox, xdotool, xwininfo and xmessage are needed";

    struct Case
    {
        const char* name;
        std::function<void (QuestionDesk&, const juce::String& question)> meanwhile;
    };
    const Case cases[] = {
        { "moved in its first moments",
          // Shown at one place and moved, a step every tenth of a second for two seconds, to another:
          // answered while it moves, and its place read once, the click went where it had been.
          [] (QuestionDesk& desk, const juce::String& question)
          {
              const auto moverFolder = desk.folder.getChildFile ("mover");
              ASSERT_TRUE (moverFolder.createDirectory().wasOk());
              desk.mover = std::thread ([driver = DesktopDriver (desk.display, moverFolder), question]
              {
                  for (int step = 1; step <= 20; ++step)
                  {
                      (void) driver.run ({ "windowmove", question, juce::String (100 + step * 40), juce::String (100 + step * 25) });
                      std::this_thread::sleep_for (std::chrono::milliseconds (100));
                  }
              });
          } },
        { "covered by another window",
          // A window shown after it, over it (as a plug-in's window raised over a question): the
          // still picture where the question was is that window's, and so was the click.
          [] (QuestionDesk& desk, const juce::String&)
          {
              desk.other = desk.show ("Cover", "600x400+50+50", "Other:9");
              const auto coverId = desk.driver.waitForWindow ("^Cover$", 30000);
              ASSERT_TRUE (coverId.isNotEmpty());
              ASSERT_TRUE (askUntil (30000, [&] { return desk.driver.windowAt ({ 160, 160 }) == desk.driver.frameOf (coverId); }));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuestionDesk desk;
        ASSERT_TRUE (desk.display.isUp());
        auto question = desk.show ("Unsaved changes", "+100+100", "Answer:4");
        const auto id = desk.driver.waitForWindow ("^Unsaved changes$", 30000);
        ASSERT_TRUE (id.isNotEmpty());
        c.meanwhile (desk, id);
        EXPECT_TRUE (desk.driver.answerQuestion ("^Unsaved changes$", QuestionDesk::button))
            << desk.display.describeWindows (desk.folder);
        EXPECT_EQ (question.waitForExit (30000) ? question.status : -1, 4) << "the click missed its answer (-1: nothing answered it)";
    }
}
} // namespace kavrodaw::test
