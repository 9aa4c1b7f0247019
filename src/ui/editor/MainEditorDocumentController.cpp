#include "ui/editor/MainEditorDocumentController.h"

#include "app/Logger.h"

namespace kavrodaw::ui
{
//==============================================================================
// Helpers
namespace detail
{
juce::String documentName (const model::Project* project)
{
    juce::String name;
    if (project != nullptr)
    {
        const auto path = project->getMetadata().filePath;
        name = path.isNotEmpty() ? juce::File (path).getFileNameWithoutExtension() : project->getName();
    }
    return name.isNotEmpty() ? name : juce::String ("Untitled");
}

juce::File withProjectExtension (const juce::File& chosen)
{
    return withWrittenExtension (chosen, ".kdaw");
}

bool browseSaveKdaw (ui::EditorDialogs& dialogs, UserFileWriter::Grant& grant, juce::Component* parent, const juce::File& initial)
{
    return dialogs.chooseFileToWrite ("Save project as...", initial, "*.kdaw", &withProjectExtension, grant, parent);
}

double findLeadingSilenceSeconds (juce::AudioFormatReader* reader)
{
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels <= 0)
        return 0.0;

    const auto window = juce::jmin (reader->lengthInSamples, (juce::int64) (reader->sampleRate * 0.2));
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> block ((int) reader->numChannels, blockSize);
    for (juce::int64 start = 0; start < window; start += blockSize)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockSize, window - start);
        block.clear();
        if (! reader->read (&block, 0, count, start, true, true))
            return 0.0;
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                if (std::abs (block.getSample (ch, i)) > 0.003f)
                    return (double) (start + i) / reader->sampleRate;
    }
    return 0.0;
}
} // namespace detail
} // namespace kavrodaw::ui
