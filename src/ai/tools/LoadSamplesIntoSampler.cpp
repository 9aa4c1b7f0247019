#include "ai/actions/ResultOnlyAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/ToolSupport.h"
#include "ai/actions/RoleColours.h"
#include "ai/tools/SamplerKit.h"
#include "ai/tools/ToolGroups.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "model/NameRule.h"
#include "model/PluginState.h"
#include "model/Project.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "plugins/PluginManager.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include <algorithm>

namespace kavrodaw::ai
{
GmRole roleFromName (juce::StringRef name)
{
    const auto lower = juce::String (name).toLowerCase();
    for (const auto& row : kGmRoleTable)
        if (lower == row.name)
            return row.role;
    return GmRole::unknown;
}

namespace kitload
{
namespace
{
constexpr const char* toolName = "load_samples_into_sampler";

struct PreviousPadState
{
    int padIndex = 0;
    juce::String path;
    int triggerNote = -1;
};

bool hasStockSamplerState (const model::Track& track)
{
    const auto* state = track.getInstrumentPlugin();
    // Not a name lookup: the stock sampler's own id, held in its stored plug-in id.
    return state != nullptr
           && (state->getPluginId().contains (plugins::InternalStockPlugins::samplerId)
               || state->getPluginName().equalsIgnoreCase ("Kavro Sampler"));
}

std::optional<juce::PluginDescription> stockSamplerDescription (const plugins::PluginManager& manager)
{
    const auto key = plugins::InternalStockPlugins::pluginKeyForFileOrId (plugins::InternalStockPlugins::samplerId);
    for (const auto& description : manager.getAllPlugins())
        if (plugins::PluginManager::makePluginKey (description) == key)
            return description;
    return std::nullopt;
}

/** Why a file cannot go onto a pad, or empty when it can: it must be a regular
    file whose audio decodes (a file that only looks like audio would leave an
    empty pad that reports itself loaded). */
juce::String probeSample (const juce::File& file)
{
    if (! file.existsAsFile())
        return "file not found";

    juce::String error;
    const auto reader = OutsideAudio::open (file, error);
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels <= 0)
        return "unreadable audio";

    juce::AudioBuffer<float> probe ((int) reader->numChannels, 512);
    if (! reader->read (&probe, 0, (int) std::min<juce::int64> (512, reader->lengthInSamples), 0, true, true))
        return "unreadable audio";
    return {};
}

class LoadSamplesIntoSamplerAction final : public model::DAWAction
{
public:
    LoadSamplesIntoSamplerAction (model::Project& p, plugins::PluginManager* pm, juce::String name,
                                  std::vector<SamplerKitLoadEntry> entriesToLoad)
        : model::DAWAction ("Load samples into Sampler"), project (p), pluginManager (pm), requestedTrackName (std::move (name)),
          entries (std::move (entriesToLoad))
    {
    }

    bool perform() override
    {
        previousPads.clear();
        createdTrack = createdInstrument = false;
        previousInstrument.reset();
        resultJson.clear();
        failed = false;

        auto* track = findTarget();
        if (track == nullptr)
        {
            track = project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, requestedTrackName, "Sampler"),
                                      model::TrackType::instrument, -1);
            if (track == nullptr)
                return failWith ("Could not resolve or create target track");
            createdTrack = true;
            if (track->getColor().getARGB() == newTrackArgb)
                track->setColor (colorForRole ("drums"));
        }
        targetTrackId = track->getId();

        if (! hasStockSamplerState (*track))
        {
            const auto description = pluginManager != nullptr ? stockSamplerDescription (*pluginManager) : std::nullopt;
            if (! description.has_value())
            {
                rollBack();
                return failWith ("Track does not have a Kavro Sampler and one could not be created (PluginManager "
                                 "unavailable or stock sampler not registered)");
            }

            // The instrument as it is heard now, not as it was last saved, is what undo gives back.
            track->copyInstrumentHostStateToPluginStateIfLoaded();
            if (const auto* current = track->getInstrumentPlugin())
            {
                previousInstrument = std::make_unique<model::PluginState> (current->getPluginId(), current->getPluginName(),
                                                                           current->getPluginFormat());
                previousInstrument->setState (current->getState());
                previousInstrument->setBypassed (current->isBypassed());
            }
            previousTrackType = track->getType();

            auto state = std::make_unique<model::PluginState>();
            state->setPluginInfo (plugins::PluginManager::makeStablePluginStateId (*description), description->name,
                                  description->pluginFormatName);
            state->setBypassed (false);
            track->setInstrumentPlugin (std::move (state));
            if (! track->isInstrumentTrack())
                track->setType (model::TrackType::instrument);
            createdInstrument = true;
        }

        if (pluginManager != nullptr && ! track->isInstrumentHostLoaded() && track->getInstrumentPlugin() != nullptr)
            (void) track->loadInstrumentPlugin (*pluginManager, 44100.0, 512); // no live sampler is answered below

        // Files are opened and checked before the sampler is reached.
        std::vector<juce::String> problems;
        for (const auto& entry : entries)
            problems.push_back (entry.padIndex < 0 || entry.padIndex > 15 ? juce::String ("pad_index out of range")
                                                                          : probeSample (juce::File (entry.samplePath)));

        juce::var loaded, failed;
        int loadedCount = 0;
        withPadSampler (*track, [&] (stock::KavroSamplerPlugin& sampler)
        {
            for (size_t i = 0; i < entries.size(); ++i)
            {
                const auto& entry = entries[i];
                auto* object = new juce::DynamicObject();
                const juce::var item (object);
                object->setProperty ("pad_index", entry.padIndex);

                if (problems[i].isNotEmpty())
                {
                    object->setProperty ("path", entry.samplePath);
                    object->setProperty ("reason", problems[i]);
                    failed.append (item);
                    continue;
                }

                const juce::File file (entry.samplePath);
                PreviousPadState previous { entry.padIndex, {}, sampler.getTriggerNoteForPad (entry.padIndex) };
                int frames = 0;
                sampler.peekSampleForPadForUi (entry.padIndex, previous.path, frames);
                previousPads.push_back (previous);

                sampler.loadSampleForPad (entry.padIndex, file);
                object->setProperty ("path", file.getFullPathName());
                object->setProperty ("name", file.getFileNameWithoutExtension());

                const auto slot = (size_t) entry.role;
                if (entry.role != GmRole::unknown && slot < kGmRoleTable.size() && kGmRoleTable[slot].gmNote >= 0)
                {
                    sampler.setTriggerNoteForPad (entry.padIndex, kGmRoleTable[slot].gmNote);
                    object->setProperty ("gm_role", juce::String (kGmRoleTable[slot].name));
                    object->setProperty ("applied_trigger_note", kGmRoleTable[slot].gmNote);
                }
                loaded.append (item);
                ++loadedCount;
            }
        });

        // Every file refused: the files are the reason, whatever became of the sampler.
        if (loadedCount == 0 && std::none_of (problems.begin(), problems.end(), [] (const auto& p) { return p.isEmpty(); }))
        {
            rollBack();
            juce::StringArray reasons;
            for (size_t i = 0; i < entries.size(); ++i)
                reasons.add ("pad " + juce::String (entries[i].padIndex) + " \"" + entries[i].samplePath.substring (0, 256) + "\": " + problems[i]);
            return failWith ("No sample was loaded; nothing was changed: " + reasons.joinIntoString ("; "));
        }

        if (loadedCount == 0 && pluginManager != nullptr)
        {
            rollBack();
            return failWith ("Kavro Sampler instance not available -- could not load any samples (host may have "
                             "failed to instantiate)");
        }

        auto* answer = new juce::DynamicObject();
        const juce::var answerVar (answer);
        answer->setProperty ("track_name", track->getName());
        answer->setProperty ("track_index", indexOf (targetTrackId));
        answer->setProperty ("created_track", createdTrack);
        answer->setProperty ("created_instrument", createdInstrument);
        answer->setProperty ("loaded_count", loadedCount);
        answer->setProperty ("loaded", loaded);
        if (failed.isArray())
            answer->setProperty ("failed", failed);
        resultJson = JsonWriter::toString (answerVar, true);

        Logger::info ("load_samples_into_sampler: loaded " + juce::String (loadedCount) + " sample(s) into '"
                      + track->getName() + "'" + (createdTrack ? " (created track)" : "")
                      + (createdInstrument ? " (created sampler)" : ""));
        tools::touch (project);
        return true;
    }

    bool undo() override
    {
        rollBack();
        tools::touch (project);
        return true;
    }

    juce::String getToolResultText() const override { return resultJson; }
    /** The track order (a track made when none is found), and the target track's settings (its
        kind) and plug-ins (the sampler it gets, the pads loaded into it). */
    model::EditTargets getTargets() const override
    {
        auto targets = model::EditTargets::parts().trackList();
        if (const auto* track = findTarget())
            targets.trackSettings (track->getId()).trackPlugins (track->getId());
        return targets;
    }
    ToolResultKind getToolResultKind() const override { return failed ? ToolResultKind::error : ToolResultKind::normal; }

private:
    model::Track* findTarget() const
    {
        if (requestedTrackName.isNotEmpty())
            return findTrackNamed (project, requestedTrackName);

        for (const auto& track : project.getTracks())
            if (track != nullptr && withPadSampler (*track, {}))
                return track.get();
        return nullptr;
    }

    int indexOf (const juce::Uuid& id) const
    {
        const auto& tracks = project.getTracks();
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i] != nullptr && tracks[i]->getId() == id)
                return (int) i;
        return -1;
    }

    bool failWith (const juce::String& message)
    {
        resultJson = ResultOnlyAction::error (toolName, message)->getToolResultText();
        failed = true;
        return false;
    }

    /** Puts back the pads, the instrument and the track type, and removes a track this action made. */
    void rollBack()
    {
        if (auto* track = project.getTrack (targetTrackId))
        {
            withPadSampler (*track, [this] (stock::KavroSamplerPlugin& sampler)
            {
                for (auto it = previousPads.rbegin(); it != previousPads.rend(); ++it)
                {
                    if (it->path.isNotEmpty())
                        sampler.loadSampleForPad (it->padIndex, juce::File (it->path));
                    else
                        sampler.clearPad (it->padIndex);
                    if (it->triggerNote >= 0)
                        sampler.setTriggerNoteForPad (it->padIndex, it->triggerNote);
                }
            });
            if (createdInstrument)
            {
                track->unloadInstrumentPlugin();
                track->setInstrumentPlugin (std::move (previousInstrument));
                track->setType (previousTrackType);
            }
        }
        previousPads.clear();
        if (createdTrack)
            project.removeTrack (targetTrackId);
    }

    model::Project& project;
    plugins::PluginManager* pluginManager;
    const juce::String requestedTrackName;
    const std::vector<SamplerKitLoadEntry> entries;
    bool createdTrack = false, createdInstrument = false;
    juce::Uuid targetTrackId;
    model::TrackType previousTrackType = model::TrackType::instrument;
    std::unique_ptr<model::PluginState> previousInstrument;
    std::vector<PreviousPadState> previousPads;
    juce::String resultJson;
    bool failed = false;
};

std::unique_ptr<juce::UndoableAction> makeAction (const ActionRegistry& registry, model::Project& project,
                                                  plugins::PluginManager* pluginManager, const juce::var& args)
{
    if (! tools::isObject (args))
        return ResultOnlyAction::error (toolName, "missing arguments");

    const auto trackName = tools::text (args, "track_name").trim();
    const auto samples = tools::get (args, "samples");
    const auto* list = samples.getArray();
    if (list == nullptr || list->isEmpty())
        return ResultOnlyAction::error (toolName, "samples must be a non-empty array");

    std::vector<SamplerKitLoadEntry> entries;
    int nextPad = 0;
    for (const auto& item : *list)
    {
        SamplerKitLoadEntry entry;
        if (item.isString())
        {
            entry.padIndex = nextPad++;
            entry.samplePath = item.toString();
        }
        else if (tools::isObject (item))
        {
            if (tools::has (item, "pad_index"))
                entry.padIndex = tools::integer (item, "pad_index").value_or (-1);
            else
                entry.padIndex = nextPad++;
            entry.samplePath = tools::has (item, "sample_path") ? tools::text (item, "sample_path") : tools::text (item, "path");
            if (tools::has (item, "gm_role"))
                entry.role = roleFromName (tools::text (item, "gm_role"));
        }
        else
        {
            continue;
        }

        if (entry.padIndex >= 0 && entry.padIndex <= 15 && entry.samplePath.isNotEmpty())
            entries.push_back (entry);
        if (entries.size() >= 16)
            break;
    }

    if (entries.empty())
        return ResultOnlyAction::error (toolName, "no valid sample entries (need pad_index 0..15 and a non-empty path)");

    const auto* library = registry.getSampleLibraryDatabase();
    for (auto& entry : entries)
    {
        if (entry.role != GmRole::unknown)
            continue;
        juce::String tags;
        if (library != nullptr)
            if (const auto row = library->getByPath (entry.samplePath); row.has_value() && row->tags.has_value())
                tags = *row->tags;
        entry.role = guessRoleFromText (juce::File (entry.samplePath).getFileNameWithoutExtension(), tags);
    }

    return createLoadSamplesIntoSamplerAction (project, pluginManager, trackName, std::move (entries));
}
} // namespace
} // namespace kitload

std::unique_ptr<model::DAWAction> createLoadSamplesIntoSamplerAction (model::Project& project, plugins::PluginManager* pluginManager,
                                                               juce::String trackName,
                                                               std::vector<SamplerKitLoadEntry> entries)
{
    return std::make_unique<kitload::LoadSamplesIntoSamplerAction> (project, pluginManager, std::move (trackName),
                                                                     std::move (entries));
}

void registerLoadSamplesIntoSamplerAction (ActionRegistry& registry)
{
    tools::addTool (registry, "load_samples_into_sampler", ToolLevel::full,
                    "Loads up to 16 samples into the pads of a Kavro Sampler. Auto-creates the target track and the sampler "
                    "instance if they do not already exist. Use after clap_search_samples to assemble a drum kit -- one "
                    "entry per pad. Returns which pads were loaded and the resulting track index.",
                    R"j({"type":"object","properties":{
"track_name":{"type":"string","description":"Target instrument track. If absent, the first existing Kavro Sampler track is used; if there is none, a new track named 'Sampler' is created."},
"samples":{"type":"array","minItems":1,"maxItems":16,"items":{"anyOf":[{"type":"string"},{"type":"object","properties":{
"pad_index":{"type":"integer","minimum":0,"maximum":15},
"sample_path":{"type":"string"},
"gm_role":{"type":"string","enum":["kick","808","snare","clap","closed_hat","open_hat","pedal_hat","low_tom","mid_tom","hi_tom","crash","ride","perc","fx"],"description":"Optional. Sets the pad's MIDI trigger note to the GM-canonical value for this role. If omitted, auto-detected from sample tags/name."}}}]},
"description":"Samples to load. Each entry is either {pad_index, sample_path, gm_role?} or just '/abs/path.wav' (assigned to the next pad). If gm_role is set the pad's MIDI trigger note is changed to the GM-canonical value (kick=36, snare=38, closed_hat=42 etc.). If omitted, the loader auto-detects from the sample's tags + name; if no match, the pad keeps its default trigger note."}},"required":["samples"]})j",
                    [&registry] (model::Project& project, plugins::PluginManager* pluginManager, const juce::var& args)
                    { return kitload::makeAction (registry, project, pluginManager, args); });
    registry.setReadsTrackNamesItself ("load_samples_into_sampler");
    // An entry's sample_path goes by "path" too.
    registry.setAlsoReads ("load_samples_into_sampler", { "samples[].path" });
}
} // namespace kavrodaw::ai
