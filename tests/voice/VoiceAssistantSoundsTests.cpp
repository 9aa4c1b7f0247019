#include "voice/VoiceAssistantSounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kavrodaw::voice
{
namespace
{
    struct ToneCase
    {
        double rate;
        int acknowledge, confirmation, loop;
        std::vector<int> noteStarts; // where each note of the sound starts
        int noteLength;
        const char* sound;
    };

    float peakOf (const SoundBuffer& s, int from, int to)
    {
        float peak = 0.0f;
        for (int i = from; i < to; ++i)
            peak = std::max (peak, std::abs (s.buffer.getSample (0, i)));
        return peak;
    }

    const SoundBuffer& soundNamed (const VoiceAssistantSounds& sounds, const std::string& name)
    {
        return name == "acknowledge" ? *sounds.acknowledgeTone : name == "confirmation" ? *sounds.confirmationTone : *sounds.thinkingLoop;
    }
} // namespace

TEST (VoiceAssistantSounds, RenderAtTheDeviceRateWithNotesThatRiseFromAndFallToSilence)
{
    const ToneCase cases[] = {
        { 48000.0, 6720, 10080, 57600, { 0, 3840 }, 2880, "acknowledge" },
        { 48000.0, 6720, 10080, 57600, { 0, 3600, 7200 }, 2880, "confirmation" },
        { 48000.0, 6720, 10080, 57600, { 0, 9600, 19200, 28800, 38400, 47999 }, 3840, "loop" },
        { 44100.0, 6174, 9260, 52920, { 0, 3528 }, 2646, "acknowledge" },
        { 44100.0, 6174, 9260, 52920, { 0, 3307, 6614 }, 2646, "confirmation" },
        { 44100.0, 6174, 9260, 52920, { 0, 8820, 17640, 26460, 35280, 44099 }, 3528, "loop" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz " + c.sound);
        VoiceAssistantSounds sounds;
        sounds.prepare (c.rate);
        ASSERT_NE (sounds.acknowledgeTone, nullptr);
        EXPECT_EQ (sounds.acknowledgeTone->buffer.getNumSamples(), c.acknowledge);
        EXPECT_EQ (sounds.confirmationTone->buffer.getNumSamples(), c.confirmation);
        EXPECT_EQ (sounds.thinkingLoop->buffer.getNumSamples(), c.loop);

        const auto& s = soundNamed (sounds, c.sound);
        EXPECT_EQ (s.sampleRate, c.rate);
        EXPECT_EQ (s.buffer.getNumChannels(), 1);
        EXPECT_EQ (s.buffer.getSample (0, 0), 0.0f);
        for (size_t k = 0; k < c.noteStarts.size(); ++k)
        {
            const int start = c.noteStarts[k];
            const int end = std::min (start + c.noteLength, s.buffer.getNumSamples());
            SCOPED_TRACE ("note " + std::to_string (k));
            EXPECT_EQ (s.buffer.getSample (0, start), 0.0f) << "each note starts from zero";
            EXPECT_LT (std::abs (s.buffer.getSample (0, end - 1)), 0.01f) << "and falls almost to zero";
            const float peak = peakOf (s, start, end);
            EXPECT_GT (peak, 0.2f);
            EXPECT_LT (peak, 0.72f);
            if (end < s.buffer.getNumSamples() && k + 1 < c.noteStarts.size() && c.noteStarts[k + 1] > end)
            {
                EXPECT_EQ (peakOf (s, end, c.noteStarts[k + 1]), 0.0f) << "the gap is silent";
            }
        }
    }
}

TEST (VoiceAssistantSounds, AZeroRateLeavesTheSoundsAndANewRateMakesNewOnes)
{
    VoiceAssistantSounds sounds;
    sounds.prepare (0.0);
    EXPECT_EQ (sounds.acknowledgeTone, nullptr);

    sounds.prepare (48000.0);
    const auto first = sounds.thinkingLoop;
    sounds.prepare (-1.0);
    EXPECT_EQ (sounds.thinkingLoop, first);

    sounds.prepare (44100.0);
    EXPECT_NE (sounds.thinkingLoop, first);
    EXPECT_EQ (first->buffer.getNumSamples(), 57600) << "a sound handed on before keeps its samples";
}
} // namespace kavrodaw::voice
