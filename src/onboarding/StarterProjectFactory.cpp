#include "onboarding/StarterProjectFactory.h"

#include "app/Logger.h"
#include "model/Bus.h"
#include "model/Track.h"
#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::onboarding::starter
{
namespace
{
constexpr int starterTrackHeight = 64;

struct InstrumentRow
{
    const char* name;
    juce::uint8 red, green, blue;
    const char* pluginId;
    const char* pluginName;
    void (*program) (model::Track&);
};

void logInitPatch (const char* role, const model::Track& track)
{
    Logger::warning (juce::String ("StarterPresets: ") + role + " '" + track.getName()
                     + "' has no programmed preset and plays the plug-in's initial patch");
}
} // namespace

void StarterPresets::programKickTrack (model::Track& track) { logInitPatch ("KickTrack", track); }
void StarterPresets::programHatsTrack (model::Track& track) { logInitPatch ("HatsTrack", track); }
void StarterPresets::programReeseBassTrack (model::Track& track) { logInitPatch ("ReeseBassTrack", track); }
void StarterPresets::programLeadTrack (model::Track& track) { logInitPatch ("LeadTrack", track); }
void StarterPresets::programPadTrack (model::Track& track) { logInitPatch ("PadTrack", track); }

std::unique_ptr<model::PluginState> StarterProjectFactory::makeStockPluginState (const juce::String& identifier,
                                                                                 const juce::String& displayName)
{
    const auto key = plugins::InternalStockPlugins::pluginKeyForFileOrId (identifier);
    if (key.isEmpty())
    {
        Logger::error ("StarterProjectFactory: unknown stock plugin id '" + identifier + "'");
        return nullptr;
    }
    return std::make_unique<model::PluginState> (key, displayName, "KavroInternal");
}

std::unique_ptr<model::Project> StarterProjectFactory::createStarterProject()
{
    Logger::info ("StarterProjectFactory: building first-launch starter project");

    auto project = std::make_unique<model::Project>();
    project->setName ("Starter");
    project->setTempo (150.0);
    project->getTempoMap().setTimeSignature (4, 4);
    project->setMusicalKey ("E", "minor");

    auto& transport = project->getTransportState();
    transport.setLoopStartBeat (4.0);
    transport.setLoopEndBeat (20.0);
    transport.setLooping (false);
    transport.setLoopMode (model::LoopMode::normal);

    static const InstrumentRow rows[] = {
        { "Kick", 229, 62, 62, "rirudedovo_internal", "RIR Udedovo", &StarterPresets::programKickTrack },
        { "Hats / Perc", 242, 194, 75, "rirudedovo_internal", "RIR Udedovo", &StarterPresets::programHatsTrack },
        { "Reese Bass", 107, 77, 255, "kavro.stock.synth", "ZOVad", &StarterPresets::programReeseBassTrack },
        { "Lead", 62, 200, 255, "kavro.stock.synth", "ZOVad", &StarterPresets::programLeadTrack },
        { "Pad", 157, 107, 200, "kavro.stock.synth", "ZOVad", &StarterPresets::programPadTrack },
    };

    for (const auto& row : rows)
    {
        auto* track = project->addTrack (row.name, model::TrackType::instrument);
        if (track == nullptr)
            continue;
        track->setColor (juce::Colour (row.red, row.green, row.blue));
        track->setHeight (starterTrackHeight);
        if (auto state = makeStockPluginState (row.pluginId, row.pluginName))
            track->setInstrumentPlugin (std::move (state));
        row.program (*track);
    }

    if (auto* vocal = project->addTrack ("Vocal / FX", model::TrackType::audio))
    {
        vocal->setColor (juce::Colour (200, 255, 0));
        vocal->setHeight (starterTrackHeight);
    }

    if (auto* master = project->getMasterBus())
    {
        if (auto compressor = makeStockPluginState ("kavro.stock.compressor", "Kavro Compressor"))
            master->addPlugin (std::move (compressor));
        if (auto reverb = makeStockPluginState ("kavro.stock.reverb", "Kavro Reverb"))
            master->addPlugin (std::move (reverb));
    }

    project->markClean();
    Logger::warning ("StarterProjectFactory: shipped without programmed presets -- instruments will play their init "
                     "patches. See docs/feature-rollout/starter-project/PROGRESS.md.");
    return project;
}
} // namespace kavrodaw::onboarding::starter
