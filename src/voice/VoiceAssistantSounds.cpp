#include "voice/VoiceAssistantSounds.h"

#include <cmath>

namespace kavrodaw::voice
{
namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    std::shared_ptr<SoundBuffer> makeSound (int length, double sampleRate)
    {
        auto sound = std::make_shared<SoundBuffer>();
        sound->buffer.setSize (1, juce::jmax (0, length));
        sound->buffer.clear();
        sound->sampleRate = sampleRate;
        return sound;
    }

    /** One note of a chime: the envelope rises linearly over `attack` of the note, falls
        linearly over the rest and is squared; `overtone` sets the upper partial. */
    void writeChimeNote (SoundBuffer& sound, int start, int length, double frequency, double attack, double level,
                         double overtone, double overtoneLevel)
    {
        auto* samples = sound.buffer.getWritePointer (0);
        const auto rate = sound.sampleRate;
        for (int i = start; i < start + length; ++i)
        {
            const double p = (double) (i - start) / (double) length;
            const double env = p < attack ? p / attack : 1.0 - (p - attack) / (1.0 - attack);
            const double t = (double) i / rate;
            samples[i] = (float) (level * env * env
                                  * (std::sin (twoPi * frequency * t) + overtoneLevel * std::sin (overtone * twoPi * frequency * t)));
        }
    }
} // namespace

void VoiceAssistantSounds::prepare (double sampleRate)
{
    if (! (sampleRate > 0.0))
        return;
    generateAcknowledgeTone (sampleRate);
    generateConfirmationTone (sampleRate);
    generateThinkingLoop (sampleRate);
}

void VoiceAssistantSounds::generateAcknowledgeTone (double sampleRate)
{
    const int n = (int) std::floor (0.06 * sampleRate);
    const int gap = (int) std::floor (0.02 * sampleRate);
    auto sound = makeSound (n + gap + n, sampleRate);
    if (n > 0)
    {
        writeChimeNote (*sound, 0, n, 523.25, 0.1, 0.55, 2.0, 0.3);
        writeChimeNote (*sound, n + gap, n, 659.25, 0.1, 0.55, 2.0, 0.3);
    }
    acknowledgeTone = std::move (sound);
}

void VoiceAssistantSounds::generateConfirmationTone (double sampleRate)
{
    const int n = (int) std::floor (0.06 * sampleRate);
    const int gap = (int) std::floor (0.015 * sampleRate);
    auto sound = makeSound (3 * n + 2 * gap, sampleRate);
    if (n > 0)
    {
        const double frequencies[] = { 523.25, 659.25, 783.99 };
        for (int k = 0; k < 3; ++k)
            writeChimeNote (*sound, k * (n + gap), n, frequencies[k], 0.08, 0.5, 3.0, 0.25);
    }
    confirmationTone = std::move (sound);
}

void VoiceAssistantSounds::generateThinkingLoop (double sampleRate)
{
    const int length = (int) std::floor (1.2 * sampleRate);
    const int n = (int) std::floor (0.08 * sampleRate);
    auto sound = makeSound (length, sampleRate);
    if (n >= 1)
    {
        auto* samples = sound->buffer.getWritePointer (0);
        const double frequencies[] = { 880.0, 660.0, 1100.0, 784.0, 950.0, 720.0 };
        for (int k = 0; k < 6; ++k)
        {
            const int start = (int) std::floor (sampleRate * ((double) k * (1.2 / 6.0)));
            const int count = juce::jmin (n, length - start);
            for (int j = 0; j < count; ++j)
            {
                const double t = (double) (start + j) / sampleRate;
                const double p = (double) j / (double) n;
                const double fall = 1.0 - (p - 0.05) / 0.95;
                const double env = p < 0.05 ? p / 0.05 : fall * fall;
                samples[start + j] = (float) (0.5 * env
                                              * (std::sin (twoPi * frequencies[k] * t) + 0.3 * std::sin (2.0 * twoPi * frequencies[k] * t)));
            }
        }
    }
    thinkingLoop = std::move (sound);
}
} // namespace kavrodaw::voice
