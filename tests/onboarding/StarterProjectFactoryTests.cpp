#include "onboarding/StarterProjectFactory.h"

#include "app/Logger.h"
#include "model/Bus.h"
#include "model/Track.h"
#include "plugins/internal/InternalStockPlugins.h"

#include <gtest/gtest.h>

namespace kavrodaw::onboarding::starter
{
namespace
{
TEST (StarterProjectFactory, BuildsTheStarterProjectCleanFromTheStockPlugins)
{
    juce::StringArray log;
    Logger::setSink ([&log] (const juce::String& line) { log.add (line); });
    const auto project = StarterProjectFactory::createStarterProject();
    Logger::setSink (nullptr);

    ASSERT_NE (project, nullptr);
    EXPECT_FALSE (project->isDirty());
    EXPECT_EQ (project->getName(), "Starter");
    EXPECT_DOUBLE_EQ (project->getTempo(), 150.0);
    EXPECT_EQ (project->getTempoMap().getTimeSignature(), std::make_pair (4, 4));
    EXPECT_EQ (project->getKeyRoot(), "E");
    EXPECT_EQ (project->getKeyScale(), "minor");
    const auto& transport = project->getTransportState();
    EXPECT_DOUBLE_EQ (transport.getLoopStartBeat(), 4.0);
    EXPECT_DOUBLE_EQ (transport.getLoopEndBeat(), 20.0);
    EXPECT_FALSE (transport.isLooping());
    EXPECT_EQ (transport.getLoopMode(), model::LoopMode::normal);

    struct Row
    {
        const char* name;
        model::TrackType type;
        juce::Colour colour;
        const char* pluginId;
        const char* pluginName;
    };
    const Row rows[] = {
        { "Kick", model::TrackType::instrument, juce::Colour (229, 62, 62), "rirudedovo_internal", "RIR Udedovo" },
        { "Hats / Perc", model::TrackType::instrument, juce::Colour (242, 194, 75), "rirudedovo_internal", "RIR Udedovo" },
        { "Reese Bass", model::TrackType::instrument, juce::Colour (107, 77, 255), "kavro.stock.synth", "ZOVad" },
        { "Lead", model::TrackType::instrument, juce::Colour (62, 200, 255), "kavro.stock.synth", "ZOVad" },
        { "Pad", model::TrackType::instrument, juce::Colour (157, 107, 200), "kavro.stock.synth", "ZOVad" },
        { "Vocal / FX", model::TrackType::audio, juce::Colour (200, 255, 0), nullptr, nullptr },
    };

    const auto& tracks = project->getTracks();
    ASSERT_EQ ((int) tracks.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto& row = rows[i];
        const auto& track = *tracks[(size_t) i];
        SCOPED_TRACE (row.name);
        EXPECT_EQ (track.getName(), row.name);
        EXPECT_EQ (track.getType(), row.type);
        EXPECT_EQ (track.getColor(), row.colour);
        EXPECT_EQ (track.getHeight(), 64);
        const auto* instrument = track.getInstrumentPlugin();
        if (row.pluginId == nullptr)
        {
            EXPECT_EQ (instrument, nullptr);
            continue;
        }
        ASSERT_NE (instrument, nullptr);
        EXPECT_FALSE (instrument->getPluginId().isEmpty());
        EXPECT_EQ (instrument->getPluginId(), plugins::InternalStockPlugins::pluginKeyForFileOrId (row.pluginId));
        EXPECT_EQ (instrument->getPluginName(), row.pluginName);
        EXPECT_EQ (instrument->getPluginFormat(), "KavroInternal");
        EXPECT_EQ (instrument->getState().getSize(), 0u);
    }

    const auto* master = project->getMasterBus();
    ASSERT_NE (master, nullptr);
    ASSERT_GE (master->getNumPlugins(), 2);
    const auto* compressor = master->getPlugin (master->getNumPlugins() - 2);
    const auto* reverb = master->getPlugin (master->getNumPlugins() - 1);
    EXPECT_EQ (compressor->getPluginName(), "Kavro Compressor");
    EXPECT_EQ (compressor->getPluginId(), plugins::InternalStockPlugins::pluginKeyForFileOrId ("kavro.stock.compressor"));
    EXPECT_EQ (reverb->getPluginName(), "Kavro Reverb");
    EXPECT_EQ (reverb->getPluginId(), plugins::InternalStockPlugins::pluginKeyForFileOrId ("kavro.stock.reverb"));

    // Five per-track warnings in track order, then the final one.
    juce::StringArray warnings;
    for (const auto& line : log)
        if (line.contains ("StarterPresets:") || line.contains ("shipped without programmed presets"))
            warnings.add (line);
    ASSERT_EQ (warnings.size(), 6);
    const char* roles[] = { "KickTrack 'Kick'", "HatsTrack 'Hats / Perc'", "ReeseBassTrack 'Reese Bass'", "LeadTrack 'Lead'",
                            "PadTrack 'Pad'" };
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (warnings[i].contains (roles[i])) << warnings[i];
    EXPECT_TRUE (warnings[5].contains ("StarterProjectFactory: shipped without programmed presets"));
}

TEST (StarterProjectFactory, AnUnknownStockIdentifierGivesNoStateAndSaysWhy)
{
    juce::StringArray log;
    Logger::setSink ([&log] (const juce::String& line) { log.add (line); });
    EXPECT_EQ (StarterProjectFactory::makeStockPluginState ("kavro.stock.nothing", "Nothing"), nullptr);
    Logger::setSink (nullptr);
    EXPECT_TRUE (log.joinIntoString ("\n").contains ("StarterProjectFactory: unknown stock plugin id 'kavro.stock.nothing'"));
}
} // namespace
} // namespace kavrodaw::onboarding::starter
