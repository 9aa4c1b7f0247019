#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

namespace kavrodaw::test
{
/** Runs a player's processBlock over fresh (cleared) blocks until total samples have
    been rendered and returns each channel's samples joined. */
template <typename Player>
std::vector<std::vector<float>> renderPlayer (Player& player, int total, int block, int channels = 2)
{
    std::vector<std::vector<float>> out ((size_t) channels);
    juce::AudioBuffer<float> buffer (channels, block);
    for (int done = 0; done < total; done += block)
    {
        buffer.clear();
        const int n = std::min (block, total - done);
        player.processBlock (buffer, n);
        for (int c = 0; c < channels; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
    }
    return out;
}
} // namespace kavrodaw::test
