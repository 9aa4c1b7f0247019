#include "ui/editor/VoiceAssistantAdapter.h"

#include "app/Logger.h"
#include "onboarding/OnboardingTelemetry.h"
#include "voice/VoiceAssistant.h"
#include "voice/VoiceAssistantListener.h"

#include <mutex>

namespace kavrodaw::ui
{
namespace
{
    /** The port over the editor's voice assistant. */
    class AssistantPort final : public VoiceAssistantAdapter::SpeechPort
    {
    public:
        explicit AssistantPort (voice::VoiceAssistant& a) : assistant (a) {}

        void addListener (voice::VoiceAssistantListener* l) override { assistant.addListener (l); }
        void removeListener (voice::VoiceAssistantListener* l) override { assistant.removeListener (l); }
        bool canSpeak() const override { return assistant.isEnabled() && assistant.isSpeechOutputEnabled(); }
        void speakText (const juce::String& text) override { assistant.speakText (text); }

        bool isBusyWithSpeech() const override
        {
            return assistant.getState() == voice::VoiceAssistantState::Speaking || assistant.isSpeechPending()
                   || assistant.isSpeaking();
        }

    private:
        voice::VoiceAssistant& assistant;
    };
} // namespace

class VoiceAssistantAdapter::Impl final : public voice::VoiceAssistantListener,
                                          public std::enable_shared_from_this<VoiceAssistantAdapter::Impl>
{
public:
    Impl (std::unique_ptr<SpeechPort> p, Scheduler s) : assistant (std::move (p)), schedule (std::move (s))
    {
        if (! schedule)
            schedule = [] (int delayMs, std::function<void()> fn) { juce::Timer::callAfterDelay (delayMs, std::move (fn)); };
    }

    /** Registered once the adapter holds it (timers and posted calls hold it weakly). */
    void listen()
    {
        if (assistant != nullptr)
            assistant->addListener (this);
    }

    ~Impl() override
    {
        if (assistant != nullptr)
            assistant->removeListener (this);
    }

    bool isAvailable() const { return assistant != nullptr && assistant->canSpeak(); }

    void speak (const juce::String& text, std::function<void()> done)
    {
        if (! isAvailable() || text.trim().isEmpty())
        {
            postLater (std::move (done));
            return;
        }

        std::uint64_t utterance = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);
            onDone = std::move (done); // an unfinished earlier line's onDone is dropped
            pending = true;
            sawSpeaking = false;
            utterance = ++sequence;
        }
        assistant->speakText (text);
        after (startupGraceMs, utterance, &Impl::onStartupGrace);
    }

    void voiceAssistantStateChanged (voice::VoiceAssistantState state) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! pending)
            return;
        if (state == voice::VoiceAssistantState::Speaking)
            sawSpeaking = true;
        else if (sawSpeaking && (state == voice::VoiceAssistantState::Idle || state == voice::VoiceAssistantState::Disabled))
            finish();
    }

private:
    using Check = void (Impl::*) (std::uint64_t);

    /** Runs the check for this utterance after the delay, unless the adapter has gone. */
    void after (int delayMs, std::uint64_t utterance, Check check)
    {
        schedule (delayMs, [weak = weak_from_this(), utterance, check]
        {
            if (auto self = weak.lock())
                ((*self).*check) (utterance);
        });
    }

    void onStartupGrace (std::uint64_t utterance)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! pending || sawSpeaking || utterance != sequence)
            return;

        if (assistant->isBusyWithSpeech())
        {
            // Speaking already when the line was handed over (no new notification comes),
            // or its audio still on its way: the next return to Idle ends it.
            sawSpeaking = true;
            after (busySpeechLimitMs, utterance, &Impl::onBusySpeechLimit);
            return;
        }

        Logger::warning ("ChatBridge: TTS did not reach Speaking within grace window, resolving speech path as no-op.");
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("reason", "startup_grace_expired");
        onboarding::OnboardingTelemetry::recordEvent ("onboarding.tts.failure", juce::var (payload));
        finish();
    }

    void onBusySpeechLimit (std::uint64_t utterance)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! pending || utterance != sequence)
            return;
        Logger::warning ("ChatBridge: the voice assistant stayed busy with speech for 60 s -- going on without waiting");
        finish();
    }

    /** Under the lock: the utterance is over; its onDone runs on a later turn. */
    void finish()
    {
        auto done = std::exchange (onDone, nullptr);
        pending = false;
        sawSpeaking = false;
        postLater (std::move (done));
    }

    void postLater (std::function<void()> done)
    {
        if (! done)
            return;
        juce::MessageManager::callAsync ([weak = weak_from_this(), done = std::move (done)]
        {
            if (! weak.expired())
                done();
        });
    }

    const std::unique_ptr<SpeechPort> assistant;
    Scheduler schedule;
    std::mutex lock;
    bool pending = false;
    bool sawSpeaking = false;
    std::function<void()> onDone;
    std::uint64_t sequence = 0;
};

VoiceAssistantAdapter::VoiceAssistantAdapter (voice::VoiceAssistant* assistant, Scheduler scheduler)
    : VoiceAssistantAdapter (assistant != nullptr ? std::make_unique<AssistantPort> (*assistant) : nullptr,
                             std::move (scheduler))
{
}

VoiceAssistantAdapter::VoiceAssistantAdapter (std::unique_ptr<SpeechPort> port, Scheduler scheduler)
    : impl (std::make_shared<Impl> (std::move (port), std::move (scheduler)))
{
    impl->listen();
}

VoiceAssistantAdapter::~VoiceAssistantAdapter() = default;

bool VoiceAssistantAdapter::isAvailable() const
{
    return impl->isAvailable();
}

void VoiceAssistantAdapter::speak (const juce::String& text, std::function<void()> onDone)
{
    impl->speak (text, std::move (onDone));
}

//==============================================================================
void VoiceAssistantSwitches::setSpeechOutputEnabled (bool enabled)
{
    assistant.setSpeechOutputEnabled (enabled);
}

void VoiceAssistantSwitches::setMicEnabled (bool enabled)
{
    assistant.setMicEnabled (enabled);
}

void VoiceAssistantSwitches::setEnabled (bool enabled)
{
    assistant.setEnabled (enabled);
}

juce::String VoiceAssistantSwitches::getWakeWord() const
{
    return assistant.getWakeWord();
}
} // namespace kavrodaw::ui
