#include "generation/InternalMockClient.h"

#include "app/OutsideText.h"
#include "app/UserFileWriter.h"
#include "generation/GenerationFiles.h"
#include "generation/GenerationRouter.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kavrodaw::generation
{
InternalMockClient::InternalMockClient (const juce::File& folder) : outputFolder (folder) {}

ModelInfo InternalMockClient::getModelInfo() const
{
    ModelInfo info;
    info.name = "MockModel";
    info.modelId = "mock";
    info.isAvailable = isConnected();
    info.maxDurationSeconds = 30.0;
    info.supportedFormats.add ("wav");
    return info;
}

GenerationResult InternalMockClient::generate (const GenerationRequest& request)
{
    auto result = GenerationRouter::failure (request, {});
    result.originalPrompt = request.prompt;
    if (! isConnected())
    {
        result.errorMessage = "Mock not connected";
        return result;
    }

    const auto file = outputFolder.getChildFile (GenerationFiles::baseNameFor (request.requestId) + "_mock.wav");
    if (! outputFolder.isDirectory())
        (void) outputFolder.createDirectory(); // a failure shows below
    // Created exclusively and never through a link; a regular file already there is kept as it is.
    if (UserFileWriter::claimNewFile (file, nullptr) == juce::File() && ! OutsideText::isRegularFile (file))
    {
        result.errorMessage = "Mock could not create " + file.getFileName();
        return result;
    }

    result.success = true;
    result.audioFile = file;
    result.sampleRate = 44100.0;
    result.numChannels = 1;
    result.lengthInSeconds = request.durationSeconds;
    return result;
}

bool InternalMockClient::connect()
{
    connected = true;
    return true;
}

void InternalMockClient::disconnect()
{
    connected = false;
}

bool InternalMockClient::isConnected() const
{
    return connected;
}
} // namespace kavrodaw::generation
