#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace kavrodaw::model
{
/** One send of a track or bus, identified by its destination bus. */
struct SendConfig
{
    juce::Uuid destinationBusId;
    float gainDb = 0.0f;
    float gainLinear = 1.0f;
    bool preFader = false;
    bool enabled = true;

    /** Sets gainDb and the cached linear gain together. */
    void setGainDb (float db) noexcept;

    bool operator== (const SendConfig&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;

    /** Reads a "SendConfig" element; the linear gain is computed from "gainDb". */
    [[nodiscard]] static SendConfig fromValueTree (const juce::ValueTree& tree);
};

/** Where a track's or bus's output goes and which buses it feeds through sends.

    Message thread only; the audio thread works from copies published with the
    processing graph. addSend keeps at most one send per destination.
*/
class RoutingConfig final
{
public:
    RoutingConfig() = default;

    [[nodiscard]] juce::Uuid getOutputBusId() const noexcept { return outputBusId; }
    void setOutputBusId (const juce::Uuid& busId) noexcept { outputBusId = busId; }
    [[nodiscard]] int getInputChannel() const noexcept { return inputChannel; }
    void setInputChannel (int channel) noexcept { inputChannel = channel; }

    int addSend (const SendConfig& send);
    void removeSend (int index);
    void removeSend (const juce::Uuid& destination);
    [[nodiscard]] SendConfig* getSend (int index) noexcept;
    [[nodiscard]] const SendConfig* getSend (int index) const noexcept;
    [[nodiscard]] SendConfig* getSend (const juce::Uuid& destination) noexcept;
    [[nodiscard]] const SendConfig* getSend (const juce::Uuid& destination) const noexcept;
    [[nodiscard]] int getNumSends() const noexcept { return (int) sends.size(); }
    [[nodiscard]] const std::vector<SendConfig>& getAllSends() const noexcept { return sends; }
    void clearAllSends() { sends.clear(); }
    [[nodiscard]] bool hasSendTo (const juce::Uuid& destination) const noexcept { return getSend (destination) != nullptr; }

    bool operator== (const RoutingConfig&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static RoutingConfig fromValueTree (const juce::ValueTree& tree);

private:
    juce::Uuid outputBusId = juce::Uuid::null();
    int inputChannel = -1;
    std::vector<SendConfig> sends;
};
} // namespace kavrodaw::model
