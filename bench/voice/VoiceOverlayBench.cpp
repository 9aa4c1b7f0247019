#include <benchmark/benchmark.h>

#include "ui/voice/VoiceAssistantOverlay.h"
#include "voice/VoiceAssistant.h"

using namespace kavrodaw;

namespace
{
/** Speech that is never answered: the assistant's state moves, nothing leaves the process. */
struct QuietTts final : voice::VoiceAssistant::TextToSpeech
{
    void speak (const juce::String&, const juce::String&, std::function<void (const voice::BackendTtsClient::Result&)>) override {}
    void cancel() override {}
};

/** From a state change in the assistant to the pill showing it: the change is posted to
    the message thread and delivered to the pill's listener call. Two changes per pass
    (Idle to Speaking and back); the figure is per change. */
void BM_VoiceStateChangeReachesThePill (benchmark::State& state)
{
    voice::VoiceAssistant::Options options;
    options.textToSpeech = std::make_unique<QuietTts>();
    voice::VoiceAssistant assistant (std::move (options));
    ui::VoiceAssistantOverlay pill (assistant);
    auto* messages = juce::MessageManager::getInstance();

    const auto deliverUntil = [&] (voice::VoiceAssistantState wanted)
    {
        while (pill.getShownState() != wanted)
            messages->runDispatchLoopUntil (0);
    };

    assistant.setEnabled (true); // Idle, then the greeting: Speaking
    deliverUntil (voice::VoiceAssistantState::Speaking);
    assistant.stopSpeaking();
    deliverUntil (voice::VoiceAssistantState::Idle);

    for (auto _ : state)
    {
        assistant.speakText ("x");
        deliverUntil (voice::VoiceAssistantState::Speaking);
        assistant.stopSpeaking();
        deliverUntil (voice::VoiceAssistantState::Idle);
    }
    state.counters["per_change"] = benchmark::Counter ((double) state.iterations() * 2.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel ("target < 50 us per change");
    assistant.setEnabled (false);
}
BENCHMARK (BM_VoiceStateChangeReachesThePill)->Unit (benchmark::kMicrosecond);
} // namespace
