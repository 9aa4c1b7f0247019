#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>

namespace kavrodaw::ui
{
/** The questions and notes the program puts to the user as it starts (what is new,
    the first plug-in scan, work to recover), shown one at a time: each waits until
    the one before it is answered, and none shows while the queue is held (the splash
    holds it until it is gone). A question shows its window through its function and
    calls the done function it is given once that window has closed; done may be
    called from anywhere on the message thread, more than once calls count once.
    Message thread only.
*/
class StartupQuestions
{
public:
    using Done = std::function<void()>;
    using Question = std::function<void (Done done)>;

    /** The program's one queue. */
    static StartupQuestions& instance();

    /** Adds a question; it shows at once when the queue is free and not held. */
    void post (const juce::String& name, Question question);

    /** Nothing new shows until release; a question already showing stays. A release that
        ends the hold with nothing to show says so in the log, as the last answer does. */
    void hold();
    void release();

    bool isHeld() const noexcept { return held_ > 0; }
    /** The name of the question now showing, empty when none. */
    juce::String getShowing() const { return showing_; }
    int getNumWaiting() const noexcept { return (int) waiting_.size(); }

    /** Forgets every waiting question, any hold and the function below (the main window is gone). */
    void clear();

    /** Called each time the last question closes: nothing shows and nothing waits. The main
        window takes the keyboard back here, so that keys reach it without a click. */
    void setWhenAllAnswered (std::function<void()> fn) { whenAllAnswered_ = std::move (fn); }

    /** Calls done once the component is deleted (a dialog that deletes itself when closed). */
    static void callWhenDeleted (juce::Component& component, Done done);

private:
    void showNext();

    struct Entry
    {
        juce::String name;
        Question question;
    };
    std::deque<Entry> waiting_;
    juce::String showing_;
    int held_ = 0;
    juce::uint64 serial_ = 0; // which question a done belongs to
    std::function<void()> whenAllAnswered_;
};
} // namespace kavrodaw::ui
