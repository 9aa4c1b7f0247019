#include "ui/StartupQuestions.h"

#include "app/Logger.h"

namespace kavrodaw::ui
{
namespace
{
    /** Deletes itself, and calls its function, when the watched component goes. */
    class DeletionWatch final : private juce::ComponentListener
    {
    public:
        DeletionWatch (juce::Component& c, StartupQuestions::Done d) : component (&c), done (std::move (d))
        {
            component->addComponentListener (this);
        }

    private:
        void componentBeingDeleted (juce::Component& c) override
        {
            c.removeComponentListener (this);
            auto call = std::move (done);
            delete this;
            if (call != nullptr)
                call();
        }

        juce::Component* component;
        StartupQuestions::Done done;
    };
} // namespace

StartupQuestions& StartupQuestions::instance()
{
    static StartupQuestions queue;
    return queue;
}

void StartupQuestions::post (const juce::String& name, Question question)
{
    if (question == nullptr)
        return;
    waiting_.push_back ({ name, std::move (question) });
    showNext();
}

void StartupQuestions::hold()
{
    ++held_;
}

void StartupQuestions::release()
{
    if (held_ > 0 && --held_ == 0)
    {
        showNext();
        if (showing_.isEmpty() && waiting_.empty())
            Logger::info ("Startup: questions answered (none were asked)");
    }
}

void StartupQuestions::clear()
{
    waiting_.clear();
    showing_.clear();
    held_ = 0;
    ++serial_; // a late done of a question that was showing changes nothing
    whenAllAnswered_ = nullptr;
}

void StartupQuestions::showNext()
{
    if (held_ > 0 || showing_.isNotEmpty() || waiting_.empty())
        return;

    auto entry = std::move (waiting_.front());
    waiting_.pop_front();
    showing_ = entry.name.isNotEmpty() ? entry.name : juce::String ("question");
    const auto mine = ++serial_;
    Logger::info ("Startup question: " + showing_);
    entry.question ([this, mine]
    {
        if (serial_ != mine)
            return; // called before, or the queue was cleared meanwhile
        ++serial_;
        showing_.clear();
        showNext();
        if (showing_.isEmpty() && waiting_.empty() && whenAllAnswered_ != nullptr)
        {
            auto fn = whenAllAnswered_; // it may set another
            fn();
        }
    });
}

void StartupQuestions::callWhenDeleted (juce::Component& component, Done done)
{
    new DeletionWatch (component, std::move (done)); // deletes itself with the component
}
} // namespace kavrodaw::ui
