#pragma once

#include "ui/onboarding/ChatBridge.h"
#include "ui/onboarding/OnboardingStep.h"

#include <deque>

namespace kavrodaw::onboarding::fakes
{
/** A chat bridge that writes down what the steps say. Spoken lines finish when the
    test says so (finishLine), or at once with autoFinish; the pending choice is
    answered by the test. */
class FakeChatBridge final : public IChatBridge
{
public:
    void speakAndType (const juce::String& text, std::function<void()> onDone) override
    {
        lines.add ("say: " + text);
        if (autoFinish)
        {
            if (onDone)
                onDone();
            return;
        }
        pendingLines.push_back (std::move (onDone));
    }
    void awaitUserMessage (std::function<void (const juce::String&)> callback) override { messageWait = std::move (callback); }
    void awaitUserChoice (const juce::StringArray& options, std::function<void (int)> callback) override
    {
        chips = options;
        choiceWait = std::move (callback);
    }
    void pushSystemContext (const juce::String& text) override { contexts.add (text); }
    void popSystemContext() override
    {
        ++pops;
        if (! contexts.isEmpty())
            contexts.remove (contexts.size() - 1);
    }
    void setOnCancelled (std::function<void()>) override {}
    void typeOnly (const juce::String& text) override { lines.add ("type: " + text); }
    void cancelPendingWait() override
    {
        chips.clear();
        choiceWait = nullptr;
        messageWait = nullptr;
        ++cancels;
    }

    /** Finishes the oldest spoken line; false when none is pending. */
    bool finishLine()
    {
        if (pendingLines.empty())
            return false;
        auto done = std::move (pendingLines.front());
        pendingLines.pop_front();
        if (done)
            done();
        return true;
    }
    void finishAllLines()
    {
        while (finishLine()) {}
    }
    /** Picks a chip (or -1); the wait is used up as the real bridge's is. */
    void choose (int index)
    {
        auto wait = std::exchange (choiceWait, nullptr);
        chips.clear();
        if (wait)
            wait (index);
    }

    bool autoFinish = true;
    juce::StringArray lines, contexts, chips;
    std::deque<std::function<void()>> pendingLines;
    std::function<void (int)> choiceWait;
    std::function<void (const juce::String&)> messageWait;
    int pops = 0, cancels = 0;
};

/** A voice assistant's switches and wake phrase. */
class FakeVoice final : public IVoiceAssistantControl
{
public:
    void setSpeechOutputEnabled (bool e) override { calls.add ("speech " + juce::String (e ? 1 : 0)); }
    void setMicEnabled (bool e) override { calls.add ("mic " + juce::String (e ? 1 : 0)); }
    void setEnabled (bool e) override { calls.add ("enabled " + juce::String (e ? 1 : 0)); }
    juce::String getWakeWord() const override { return wakeWord; }

    juce::String wakeWord = "Hey Kavro";
    juce::StringArray calls;
};

/** Counts a step's advance and skip calls. */
struct StepCalls
{
    int advances = 0, skips = 0;

    void attach (OnboardingStep& step)
    {
        step.onAdvance = [this] { ++advances; };
        step.onSkip = [this] { ++skips; };
    }
};
} // namespace kavrodaw::onboarding::fakes
