#include "app/AppSettings.h"

namespace kavrodaw
{
namespace
{
    const juce::Identifier runpodApiKeyKey ("runpodApiKey");
    const juce::String serverlessApiBase ("https://api.runpod.ai/v2/");

    juce::Identifier endpointKeyFor (const juce::String& service)
    {
        return juce::Identifier ("runpodEndpoint_" + service.toLowerCase().trim());
    }
} // namespace

juce::String AppSettings::getRunPodApiKey()              { return getSecret (runpodApiKeyKey).trim(); }
void AppSettings::setRunPodApiKey (const juce::String& key) { setSecret (runpodApiKeyKey, key.trim()); }

juce::String AppSettings::reduceRunPodEndpointId (const juce::String& stored)
{
    auto value = stored.trim();

    // A pasted endpoint URL becomes the id that follows the API base, or the last path segment.
    if (value.startsWith (serverlessApiBase))
        value = value.fromFirstOccurrenceOf (serverlessApiBase, false, false);
    else if (value.startsWith ("http") && value.containsChar ('/'))
        value = value.fromLastOccurrenceOf ("/", false, false);

    if (value.endsWith ("/runsync"))
        value = value.dropLastCharacters (8);
    else if (value.endsWith ("/run"))
        value = value.dropLastCharacters (4);

    return value.trim();
}

juce::String AppSettings::getRunPodEndpointId (const juce::String& service)
{
    return reduceRunPodEndpointId (getText (endpointKeyFor (service)));
}

void AppSettings::setRunPodEndpointId (const juce::String& service, const juce::String& id)
{
    setValue (endpointKeyFor (service), id.trim());
}
} // namespace kavrodaw
