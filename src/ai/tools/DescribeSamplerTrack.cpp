#include "ai/actions/ResultOnlyAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/SamplerKit.h"
#include "ai/tools/ToolGroups.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "model/Project.h"

namespace kavrodaw::ai
{
juce::String guessRole (const juce::String& name, const juce::String& tags)
{
    return roleName (guessRoleFromText (name, tags));
}

namespace describesampler
{
namespace
{
constexpr const char* toolName = "describe_sampler_track";

std::unique_ptr<juce::UndoableAction> describe (const ActionRegistry& registry, model::Project& project, const juce::var& args)
{
    const auto trackName = tools::text (args, "track_name").trim();
    const bool includeEmpty = tools::boolean (args, "include_empty_pads");

    model::Track* track = nullptr;
    std::optional<SamplerPads> pads;
    if (trackName.isNotEmpty())
    {
        track = findTrackNamed (project, trackName);
        if (track == nullptr)
            return ResultOnlyAction::error (toolName, "Track '" + trackName + "' not found");
        pads = readSamplerPads (*track);
    }
    else
    {
        for (const auto& candidate : project.getTracks())
            if (candidate != nullptr && (pads = readSamplerPads (*candidate)).has_value())
            {
                track = candidate.get();
                break;
            }
        if (track == nullptr)
            return ResultOnlyAction::error (toolName, "No Kavro Sampler found in project");
    }

    if (! pads.has_value())
        return ResultOnlyAction::error (toolName, "Track '" + track->getName()
                                                      + "' does not host a Kavro Sampler or sampler is not instantiated");

    // The pads are a copy, taken first; the library is asked afterwards.
    const auto* library = registry.getSampleLibraryDatabase();
    juce::var list;
    int loadedCount = 0;
    for (int pad = 0; pad < (int) pads->size(); ++pad)
    {
        const auto& info = (*pads)[(size_t) pad];
        auto* object = new juce::DynamicObject();
        const juce::var item (object);
        object->setProperty ("pad_index", pad);
        object->setProperty ("trigger_note", info.triggerNote);

        if (info.path.isEmpty())
        {
            if (! includeEmpty)
                continue;
            object->setProperty ("loaded", false);
            list.append (item);
            continue;
        }

        const auto sampleName = juce::File (info.path).getFileNameWithoutExtension();
        juce::String tags;
        if (library != nullptr && library->isOpen())
            if (const auto row = library->getByPath (info.path); row.has_value() && row->tags.has_value())
                tags = *row->tags;

        object->setProperty ("sample_name", sampleName);
        object->setProperty ("sample_path", info.path);
        object->setProperty ("tags", tags);
        object->setProperty ("role_guess", guessRole (sampleName, tags));
        list.append (item);
        ++loadedCount;
    }

    int trackIndex = -1;
    const auto& tracks = project.getTracks();
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].get() == track)
            trackIndex = (int) i;

    auto* answer = new juce::DynamicObject();
    const juce::var answerVar (answer);
    answer->setProperty ("track_index", trackIndex);
    answer->setProperty ("track_name", track->getName());
    answer->setProperty ("num_pads", 16);
    answer->setProperty ("loaded_pad_count", loadedCount);
    answer->setProperty ("pads", list);

    Logger::info ("describe_sampler_track: '" + track->getName() + "' loaded_pads=" + juce::String (loadedCount));
    return std::make_unique<ResultOnlyAction> (toolName, JsonWriter::toString (answerVar, true));
}
} // namespace
} // namespace describesampler

void registerDescribeSamplerTrackAction (ActionRegistry& registry)
{
    tools::addTool (registry, "describe_sampler_track", ToolLevel::read,
                    "Returns the current Kavro Sampler pad mapping for a track: per-pad sample name, file path, tags, MIDI "
                    "trigger note, and a best-guess role label (kick / snare / closed_hat / open_hat / clap / perc / 808 / "
                    "fx / unknown). Use this BEFORE generating drum MIDI so the generator targets the right pads. The "
                    "role_guess is a substring match against the sample name and tags; it is a hint, not ground truth -- "
                    "prefer to override via gm_role on load_samples_into_sampler.",
                    R"j({"type":"object","properties":{
"track_name":{"type":"string","description":"Optional. Target instrument track. If absent, the first track that hosts a Kavro Sampler is used. If no Kavro Sampler exists in the project, the action returns an error JSON."},
"include_empty_pads":{"type":"boolean","default":false,"description":"If true, include pads with no loaded sample. Default false (only loaded pads are returned)."}},"required":[]})j",
                    [&registry] (model::Project& project, plugins::PluginManager*, const juce::var& args)
                    { return describesampler::describe (registry, project, args); });
    // The pads are read from the sampler that plays.
    registry.setReadsPlayingPlugins ("describe_sampler_track");
}
} // namespace kavrodaw::ai
