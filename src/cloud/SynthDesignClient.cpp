#include "cloud/SynthDesignClient.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/InferenceGatewayClient.h"
#include "cloud/ServiceAddresses.h"

#include <optional>

namespace kavrodaw::cloud
{
namespace
{
    constexpr const char* synthServiceName = "synthdesign";
    constexpr juce::int64 synthMaxAnswerBytes = 64 * 1024 * 1024;

    SynthDesignClient::Result synthFailure (const juce::String& error)
    {
        SynthDesignClient::Result result;
        result.error = error;
        return result;
    }

    juce::String modelUsedText()
    {
        return juce::String (SynthDesignClient::modelLabel) + " (RunPod)";
    }

    /** A number, or a text that reads as one; nothing for other values (a dropped text is logged). */
    std::optional<double> numberOf (const juce::var& value, const juce::String& fullName)
    {
        if (value.isDouble() || value.isInt() || value.isInt64())
            return (double) value;

        if (! value.isString())
            return std::nullopt;

        const auto text = value.toString().trim();
        const auto number = text.getDoubleValue();
        const bool readsAsZero = number == 0.0;
        if ((readsAsZero && text != "0" && text != "0.0" && ! text.startsWith ("0.")) || ! std::isfinite (number))
        {
            Logger::warning ("SynthDesign: dropped non-numeric param \"" + fullName + "\" = \"" + text + "\"");
            return std::nullopt;
        }
        return number;
    }
} // namespace

bool SynthDesignClient::isAvailable()
{
    return AppSettings::getRunPodApiKey().isNotEmpty() && AppSettings::getRunPodEndpointId (synthServiceName).isNotEmpty();
}

juce::String SynthDesignClient::getStatusString()
{
    if (isAvailable())
        return "Ready (" + juce::String (modelLabel) + " via RunPod)";
    if (AppSettings::getRunPodApiKey().isNotEmpty())
        return "Unavailable: RunPod 'synthdesign' endpoint ID not configured";
    return "Unavailable: RunPod API key not configured";
}

juce::String SynthDesignClient::getEndpointUrl()
{
    const auto id = AppSettings::getRunPodEndpointId (synthServiceName);
    if (id.isEmpty())
        return {};
    return cloud::serviceBaseUrl (cloud::OutsideService::runPod) + "/v2/" + id;
}

juce::var SynthDesignClient::buildInput (const Request& request)
{
    const bool isModification = request.modification.trim().isNotEmpty();

    auto* input = new juce::DynamicObject();
    input->setProperty ("description", request.description);
    input->setProperty ("temperature", 0.7);
    input->setProperty ("max_tokens", 4096);
    if (isModification)
    {
        input->setProperty ("modification", request.modification);
        if (! request.currentParameters.empty())
        {
            juce::Array<juce::var> current;
            for (const auto& [index, value] : request.currentParameters)
            {
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("parameter_index", index);
                entry->setProperty ("current_value", (double) value);
                current.add (juce::var (entry));
            }
            input->setProperty ("current_parameters", current);
        }
    }
    return juce::var (input);
}

SynthDesignClient::Result SynthDesignClient::generate (const Request& request, int timeoutMs)
{
    const bool isModification = request.modification.trim().isNotEmpty();
    const auto requestText = isModification ? request.modification : request.description;
    if (requestText.trim().isEmpty())
        return synthFailure ("SynthDesignClient: empty description/modification");

    if (! isAvailable())
        return synthFailure ("SynthDesignClient: not configured -- " + getStatusString());

    Logger::info ("SynthDesignClient: generating for \"" + requestText.substring (0, 60) + "...\"");

    const auto baseUrl = cloud::serviceBaseUrl (cloud::OutsideService::runPod);
    if (! cloud::mayCarryKeyTo (baseUrl, "SynthDesignClient"))
        return synthFailure ("SynthDesignClient: Could not connect to RunPod endpoint: " + getEndpointUrl());

    cloud::InferenceGatewayClient gateway;
    gateway.configure (AppSettings::getRunPodApiKey());
    gateway.setBaseUrl (baseUrl);
    gateway.setEndpointId (synthServiceName, AppSettings::getRunPodEndpointId (synthServiceName));

    const auto invoked = gateway.invoke (synthServiceName, buildInput (request), timeoutMs);
    if (! invoked.success)
    {
        Logger::error ("SynthDesignClient: RunPod failed -- " + invoked.error);
        return synthFailure ("SynthDesignClient: " + invoked.error);
    }
    return parseResponse (invoked.output);
}

SynthDesignClient::Result SynthDesignClient::parseResponse (const juce::var& answer)
{
    auto object = answer;
    if (answer.isString())
    {
        juce::var parsed;
        if (OutsideText::parseJson (answer.toString(), OutsideText::JsonType::object, parsed, synthMaxAnswerBytes).failed())
            return synthFailure ("SynthDesignClient: invalid response format");
        object = parsed;
    }

    if (! object.isObject() || object.isArray())
        return synthFailure ("SynthDesignClient: invalid response format");
    if (object.getDynamicObject() == nullptr)
        return synthFailure ("SynthDesignClient: response not an object");

    if (object.hasProperty ("error"))
        return synthFailure ("SynthDesignClient: worker error: " + object["error"].toString());

    juce::var payload;
    if (object.hasProperty ("parameter_changes"))
        payload = object["parameter_changes"];
    else if (object.hasProperty ("parameters"))
        payload = object["parameters"];

    if (const auto* elements = payload.getArray())
    {
        Result result;
        for (const auto& element : *elements)
        {
            if (! element.isObject() || element.getDynamicObject() == nullptr)
                continue;

            if (element.hasProperty ("parameter_index") && element.hasProperty ("new_value"))
            {
                const auto index = (int) element["parameter_index"];
                const auto value = (double) element["new_value"];
                if (index < 0 || ! std::isfinite (value))
                    continue;
                result.indexedSettings.push_back ({ index, juce::jlimit (0.0f, 1.0f, (float) value) });
            }
            else
            {
                flattenObject (element, {}, result.namedSettings);
            }
        }

        if (result.indexedSettings.empty() && result.namedSettings.empty())
            return synthFailure ("SynthDesignClient: model returned no parameters");

        result.success = true;
        result.modelUsed = modelUsedText();
        return result;
    }

    if (payload.isObject())
        return parseNamedParameters (payload);
    return parseNamedParameters (object);
}

SynthDesignClient::Result SynthDesignClient::parseNamedParameters (const juce::var& payload)
{
    if (payload.getDynamicObject() == nullptr)
        return synthFailure ("SynthDesignClient: parameter_changes is not an object");

    Result result;
    flattenObject (payload, {}, result.namedSettings);
    if (result.namedSettings.empty())
        return synthFailure ("SynthDesignClient: model returned no named parameters");

    result.success = true;
    result.modelUsed = modelUsedText();
    return result;
}

void SynthDesignClient::flattenObject (const juce::var& object, const juce::String& prefix,
                                       std::vector<NamedParamSetting>& out)
{
    auto* dynamic = object.getDynamicObject();
    if (dynamic == nullptr)
        return;

    for (const auto& property : dynamic->getProperties())
    {
        const auto name = property.name.toString();
        if (name == "latency_ms" || name == "error")
            continue;

        const auto fullName = prefix.isEmpty() ? name : prefix + " " + name;
        const auto& value = property.value;

        if (value.getDynamicObject() != nullptr)
        {
            flattenObject (value, fullName, out);
            continue;
        }
        if (const auto* elements = value.getArray())
        {
            for (const auto& element : *elements)
                if (element.getDynamicObject() != nullptr)
                    flattenObject (element, fullName, out);
            continue;
        }

        const auto number = numberOf (value, fullName);
        if (! number.has_value())
            continue;

        auto asFloat = (float) *number;
        if (asFloat < 0.0f || asFloat > 1.0f)
        {
            Logger::warning ("SynthDesign: clamping param \"" + fullName + "\" from " + juce::String (asFloat, 3)
                             + " to 0-1 range");
            asFloat = juce::jlimit (0.0f, 1.0f, asFloat);
        }
        out.push_back ({ fullName, asFloat });
    }
}
} // namespace kavrodaw::cloud
