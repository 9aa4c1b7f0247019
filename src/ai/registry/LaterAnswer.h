#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kavrodaw::ai
{
/** The answer of a tool call whose effect goes on after its perform, over later turns of the
    message loop (a song opened in steps has its plug-ins made then): the action hands it out
    unanswered when it performs, the message thread gives it once the effect is done, and the
    caller's thread waits for it (ToolCall::awaitLaterAnswers) without holding the message thread.

    Shared by the action, what gives the answer and the waiting call; give and the reads take a
    lock of their own, so any thread may read. An answer that will never come (what it waited
    for was dropped) says so through whenDropped; a call that gives up waiting hears givenUpText.
*/
class LaterAnswer final
{
public:
    /** An action whose answer may come after its perform: the answer it handed out, or null
        when it answered in its perform. */
    struct Giver
    {
        virtual ~Giver() = default;
        virtual std::shared_ptr<LaterAnswer> getLaterAnswer() const = 0;
    };

    /** What the waiting call is told. */
    struct Words
    {
        juce::String text;
        bool isError = false;
    };

    /** givenUp: what a call that stops waiting first is told. dropped: read on the waiting
        thread, words when the answer will never come. */
    LaterAnswer (juce::String givenUp, std::function<std::optional<juce::String>()> dropped)
        : givenUpText (std::move (givenUp)), whenDropped (std::move (dropped))
    {
    }

    /** Message thread: the answer; only the first counts. */
    void give (Words words)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! given.has_value())
            given = std::move (words);
    }

    /** Any thread: the answer once it is given. */
    std::optional<Words> getGiven() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return given;
    }

    /** Any thread: the words that tell that the answer will not come, once that is so. */
    std::optional<juce::String> getDropped() const { return whenDropped != nullptr ? whenDropped() : std::nullopt; }

    /** Message thread: what a call that stops waiting from now on is told, once more is known
        of the effect (the song read, before its plug-ins are made). */
    void setGivenUpText (juce::String words)
    {
        const std::lock_guard<std::mutex> guard (lock);
        givenUpText = std::move (words);
    }

    /** Any thread. */
    juce::String getGivenUpText() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return givenUpText;
    }

private:
    mutable std::mutex lock;
    std::optional<Words> given;
    juce::String givenUpText;
    const std::function<std::optional<juce::String>()> whenDropped;

    JUCE_DECLARE_NON_COPYABLE (LaterAnswer)
};
} // namespace kavrodaw::ai
