#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kavrodaw::test
{
/** A 16-bit PCM WAV's bytes, written by hand so that a test can make its header lie:
    interleaved samples, and optionally other sizes in the RIFF and data headers. */
inline juce::MemoryBlock makeWav (int sampleRate, int channels, const std::vector<std::int16_t>& interleaved,
                                  std::optional<std::uint32_t> riffSize = {}, std::optional<std::uint32_t> dataSize = {})
{
    juce::MemoryOutputStream out;
    const auto bytes = (std::uint32_t) (interleaved.size() * 2);
    out.write ("RIFF", 4);
    out.writeInt ((int) riffSize.value_or (36 + bytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * channels * 2);
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataSize.value_or (bytes));
    for (auto s : interleaved)
        out.writeShort (s);
    return out.getMemoryBlock();
}

/** Reads the little-endian 32-bit value at a byte offset. */
inline std::uint32_t read32 (const juce::MemoryBlock& block, size_t at)
{
    const auto* b = static_cast<const std::uint8_t*> (block.getData()) + at;
    return (std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8) | ((std::uint32_t) b[2] << 16) | ((std::uint32_t) b[3] << 24);
}
} // namespace kavrodaw::test
