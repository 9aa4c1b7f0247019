#include "game/TutorialAnalysis.h"
#include "game/GameText.h"

#include "app/OutsideText.h"

#include <cmath>

namespace kavrodaw::game
{
namespace
{
    /** A string value's text; anything else reads as empty. */
    juce::String str (const juce::var& object, const char* key)
    {
        const auto& value = object[key];
        return value.isString() ? value.toString() : juce::String();
    }

    juce::StringArray varStrArray (const juce::var& value)
    {
        juce::StringArray list;
        if (const auto* array = value.getArray())
        {
            list.ensureStorageAllocated (array->size());
            for (const auto& element : *array)
                list.add (element.isString() ? element.toString() : juce::String());
        }
        return list;
    }

    template <typename Record, typename Read>
    std::vector<Record> objectList (const juce::var& value, Read read)
    {
        std::vector<Record> list;
        if (const auto* array = value.getArray())
        {
            list.reserve ((size_t) array->size());
            for (const auto& element : *array)
                if (text::isJsonObject (element))
                    read (element, list);
        }
        return list;
    }

    TutorialMeta readMeta (const juce::var& meta)
    {
        TutorialMeta result;
        if (! text::isJsonObject (meta))
            return result;
        result.title = str (meta, "title");
        result.channel = str (meta, "channel");
        result.skillLevel = str (meta, "skill_level");
        result.productionStyle = str (meta, "production_style");
        const auto& minutes = meta["estimated_duration_minutes"];
        if (minutes.isDouble())
        {
            const auto d = (double) minutes;
            result.estimatedDurationMinutes = std::isfinite (d) ? (int) juce::jlimit (-2147483648.0, 2147483647.0, std::trunc (d)) : 0;
        }
        else if (minutes.isInt64())
            result.estimatedDurationMinutes = (int) juce::jlimit ((juce::int64) -2147483647 - 1, (juce::int64) 2147483647, (juce::int64) minutes);
        else
            result.estimatedDurationMinutes = (int) minutes;
        result.softwareTools = varStrArray (meta["software_tools"]);
        return result;
    }

    ToolMapping readToolMapping (const juce::var& mapping)
    {
        ToolMapping result;
        if (! text::isJsonObject (mapping))
            return result;
        result.instruments = objectList<TutorialInstrument> (mapping["instruments"], [] (const juce::var& e, auto& list)
        { list.push_back ({ str (e, "name"), str (e, "role"), str (e, "notes") }); });
        result.effects = objectList<TutorialEffect> (mapping["effects"], [] (const juce::var& e, auto& list)
        { list.push_back ({ str (e, "name"), str (e, "plugin_or_native"), str (e, "purpose") }); });
        result.externalResources = objectList<ExternalResource> (mapping["external_resources"], [] (const juce::var& e, auto& list)
        { list.push_back ({ str (e, "name"), str (e, "type"), str (e, "url") }); });
        return result;
    }

    TutorialPhase readPhase (const juce::var& p)
    {
        TutorialPhase phase;
        phase.name = str (p, "name");
        phase.startTime = str (p, "start_time");
        phase.endTime = str (p, "end_time");
        phase.representativeTimestamp = str (p, "representative_timestamp");
        phase.pullQuotes = objectList<PullQuote> (p["pull_quotes"], [] (const juce::var& e, auto& list)
        {
            PullQuote quote { str (e, "timestamp"), str (e, "quote") };
            if (quote.quote.isNotEmpty())
                list.push_back (std::move (quote));
        });
        phase.steps = objectList<TutorialStep> (p["steps"], [] (const juce::var& e, auto& list)
        {
            list.push_back ({ str (e, "timestamp"), str (e, "what_happens"), str (e, "why_it_matters"),
                              str (e, "watch_for"), str (e, "confidence") });
        });
        return phase;
    }

    TutorialAnalysis parseFromRoot (const juce::var& root)
    {
        TutorialAnalysis result;
        const auto* analysisObject = root["analysis"].getDynamicObject();
        const auto source = analysisObject != nullptr ? root["analysis"] : root;

        if (analysisObject != nullptr)
        {
            result.videoId = str (root, "video_id");
            auto framesValue = root["frames"];
            if (auto* frames = framesValue.getDynamicObject())
                for (const auto& property : frames->getProperties())
                    result.frames[property.name.toString()] = property.value.isString() ? property.value.toString()
                                                                                        : juce::String();
        }

        result.meta = readMeta (source["tutorial_meta"]);
        result.toolMapping = readToolMapping (source["tool_mapping"]);
        result.phases = objectList<TutorialPhase> (source["phases"], [] (const juce::var& e, auto& list)
        { list.push_back (readPhase (e)); });
        result.keyTakeaways = varStrArray (source["key_takeaways"]);
        result.ambiguities = varStrArray (source["ambiguities"]);
        result.followAlongWarnings = varStrArray (source["follow_along_warnings"]);

        juce::StringArray problems;
        if (result.meta.title.trim().isEmpty())
            problems.add ("tutorial_meta.title is empty");
        if (result.meta.channel.trim().isEmpty())
            problems.add ("tutorial_meta.channel is empty");
        if (result.meta.skillLevel.trim().isEmpty())
            problems.add ("tutorial_meta.skill_level is empty");
        if (result.meta.productionStyle.trim().isEmpty())
            problems.add ("tutorial_meta.production_style is empty");
        if (result.phases.empty())
            problems.add ("phases array is empty");
        result.validationError = problems.joinIntoString ("; ");
        return result;
    }
} // namespace

TutorialAnalysis parseTutorialAnalysisFromVar (const juce::var& root)
{
    TutorialAnalysis result;
    if (root.isVoid() || root.isUndefined())
    {
        result.validationError = "Failed to parse tutorial JSON response";
        return result;
    }
    if (! text::isJsonObject (root))
    {
        result.validationError = "Tutorial JSON root is not an object";
        return result;
    }
    return parseFromRoot (root);
}

TutorialAnalysis parseTutorialAnalysis (const juce::String& json)
{
    juce::var root;
    if (OutsideText::parseJson (json, OutsideText::JsonType::any, root, maxTutorialJsonBytes).failed())
        root = juce::var();
    return parseTutorialAnalysisFromVar (root);
}
} // namespace kavrodaw::game
