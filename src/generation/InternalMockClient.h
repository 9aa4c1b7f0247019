#pragma once

#include "generation/ACEStepClient.h"

#include <atomic>

namespace kavrodaw::generation
{
/** The backend of last resort: always connects, and answers every request
    with an empty "<id>_mock.wav" in its folder (an existing file stays as it is).
*/
class InternalMockClient final : public ACEStepClient
{
public:
    explicit InternalMockClient (const juce::File& outputFolder);

    ModelInfo getModelInfo() const override;
    GenerationResult generate (const GenerationRequest& request) override;
    bool connect() override;
    void disconnect() override;
    bool isConnected() const override;

private:
    juce::File outputFolder;
    std::atomic<bool> connected { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalMockClient)
};
} // namespace kavrodaw::generation
