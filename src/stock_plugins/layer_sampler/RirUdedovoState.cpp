#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"

#include "stock_plugins/StockStateReader.h"

#include <cmath>

namespace kavrodaw::stock
{
void RirUdedovoPlugin::getStateInformation (juce::MemoryBlock& dest)
{
    juce::XmlElement root ("RirUdedovoState");
    root.setAttribute ("version", 1);
    root.setAttribute ("program", currentProgram.load());

    for (auto* p : getParameters())
    {
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
        {
            auto* child = root.createNewChildElement ("param");
            child->setAttribute ("id", withId->getParameterID());
            child->setAttribute ("val", (double) p->getValue());
        }
    }

    for (int k = 0; k < numLayers; ++k)
    {
        const juce::ScopedLock lock (sampleLock);
        const auto& sample = layerSamples[(size_t) k].getShared();
        // A file that could not be read when the state was restored is written again until the
        // layer gets another sample, so that a missing drive does not lose the reference.
        const auto path = sample != nullptr ? sample->path : unreadablePaths[(size_t) k];

        if (path.isNotEmpty())
        {
            auto* child = root.createNewChildElement ("sample");
            child->setAttribute ("layer", k);
            child->setAttribute ("path", path);
        }
    }

    const auto text = root.toString();
    dest.setSize (0);
    dest.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void RirUdedovoPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    std::unique_ptr<juce::XmlElement> root;

    if (const auto read = StockStateReader::readXmlText (data, sizeInBytes, root, "RirUdedovoState"); read.failed())
    {
        lastStateError = "RIR Udedovo: " + read.getErrorMessage();
        return;
    }

    lastStateError.clear();

    const auto program = root->getIntAttribute ("program", 0);
    currentProgram.store (juce::jlimit (0, (int) factoryPresets.size(), program));

    for (auto* child : root->getChildIterator())
    {
        if (child->hasTagName ("param"))
        {
            const auto id = child->getStringAttribute ("id");
            const auto val = child->getDoubleAttribute ("val", 0.0);

            if (! std::isfinite (val))
                continue;

            for (auto* p : getParameters())
            {
                if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); withId != nullptr && withId->getParameterID() == id)
                {
                    p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (float) val));
                    break;
                }
            }
        }
        else if (child->hasTagName ("sample"))
        {
            const auto layer = child->getIntAttribute ("layer", -1);
            const auto path = child->getStringAttribute ("path");

            if (! juce::isPositiveAndBelow (layer, numLayers) || path.isEmpty() || ! juce::File::isAbsolutePath (path))
                continue;

            loadSampleForLayer (layer, juce::File (path));

            juce::String loadedPath;
            int frames = 0;
            peekSampleInfoForUi (layer, loadedPath, frames);

            if (frames <= 0)
            {
                const juce::ScopedLock lock (sampleLock);
                unreadablePaths[(size_t) layer] = path;
            }
        }
    }
}
} // namespace kavrodaw::stock
