#include "ui/StartupQuestions.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    using ui::StartupQuestions;

    /** A question that records when it shows and keeps its done for the test to call. */
    struct Recorder
    {
        StartupQuestions::Question question (const juce::String& name)
        {
            return [this, name] (StartupQuestions::Done done)
            {
                shown.add (name);
                dones.push_back (std::move (done));
            };
        }
        juce::StringArray shown;
        std::vector<StartupQuestions::Done> dones;
    };
} // namespace

TEST (StartupQuestions, OneShowsAtATimeAndNoneWhileHeld)
{
    StartupQuestions queue;
    Recorder r;

    queue.hold(); // the splash is up
    queue.post ("What's New", r.question ("What's New"));
    queue.post ("Plugin Scan", r.question ("Plugin Scan"));
    EXPECT_TRUE (r.shown.isEmpty());
    EXPECT_EQ (queue.getNumWaiting(), 2);

    queue.release();
    EXPECT_EQ (r.shown, juce::StringArray ({ "What's New" }));
    EXPECT_EQ (queue.getShowing(), "What's New");

    queue.post ("Recover", r.question ("Recover"));
    queue.hold(); // holding does not take away the question that shows
    EXPECT_EQ (r.shown.size(), 1);

    r.dones[0]();
    EXPECT_EQ (r.shown.size(), 1) << "nothing new while held";
    queue.release();
    EXPECT_EQ (r.shown, juce::StringArray ({ "What's New", "Plugin Scan" }));

    r.dones[0](); // a second call of an old done changes nothing
    EXPECT_EQ (r.shown.size(), 2);
    r.dones[1]();
    EXPECT_EQ (r.shown, juce::StringArray ({ "What's New", "Plugin Scan", "Recover" }));
    r.dones[2]();
    EXPECT_TRUE (queue.getShowing().isEmpty());
    EXPECT_EQ (queue.getNumWaiting(), 0);
}

TEST (StartupQuestions, AnAnswerGivenAtOnceLetsTheNextShowAndClearForgetsTheRest)
{
    StartupQuestions queue;
    juce::StringArray shown;
    queue.post ("a", [&] (StartupQuestions::Done done) { shown.add ("a"); done(); });
    queue.post ("b", [&] (StartupQuestions::Done done) { shown.add ("b"); done(); });
    EXPECT_EQ (shown, juce::StringArray ({ "a", "b" }));

    Recorder r;
    queue.post ("c", r.question ("c"));
    queue.post ("d", r.question ("d"));
    queue.clear(); // the window that asked is gone
    r.dones[0]();
    EXPECT_EQ (r.shown, juce::StringArray ({ "c" }));
    EXPECT_FALSE (queue.isHeld());

    queue.post ("e", r.question ("e"));
    EXPECT_EQ (r.shown, juce::StringArray ({ "c", "e" }));
}

TEST (StartupQuestions, TheMainWindowHearsWhenTheLastQuestionHasClosed)
{
    StartupQuestions queue;
    Recorder r;
    r.dones.reserve (8); // a done shows the next question, which adds its own done
    int heard = 0;
    queue.setWhenAllAnswered ([&] { ++heard; });

    queue.hold();
    queue.post ("What's New", r.question ("What's New"));
    queue.release();
    queue.post ("Plugin Scan", r.question ("Plugin Scan"));
    r.dones[0]();
    EXPECT_EQ (heard, 0) << "another question shows now";

    queue.hold();
    queue.post ("Recover", r.question ("Recover"));
    r.dones[1]();
    EXPECT_EQ (heard, 0) << "one waits while the queue is held";
    queue.release();
    r.dones[2]();
    EXPECT_EQ (heard, 1);
    r.dones[2]();
    EXPECT_EQ (heard, 1) << "an answer counts once";

    queue.post ("later", [] (StartupQuestions::Done done) { done(); });
    EXPECT_EQ (heard, 2) << "each time the last one closes";

    queue.clear(); // the main window is gone: nobody is told any more
    queue.post ("after", [] (StartupQuestions::Done done) { done(); });
    EXPECT_EQ (heard, 2);
}

TEST (StartupQuestions, ADialogThatDeletesItselfCountsAsAnswered)
{
    bool done = false;
    auto* dialog = new juce::Component();
    StartupQuestions::callWhenDeleted (*dialog, [&] { done = true; });
    EXPECT_FALSE (done);
    delete dialog;
    EXPECT_TRUE (done);
}
} // namespace kavrodaw::test
