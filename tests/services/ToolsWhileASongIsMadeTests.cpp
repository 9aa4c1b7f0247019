// While a song opened from the window still has its tracks made in steps, an agent's read of
// the song's records answers at once and leaves the steps going; a call that changes the song
// has it made whole first.

#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolCall.h"
#include "ai/tools/ToolGroups.h"
#include "app/MessageThreadHop.h"
#include "engine/AudioEngine.h"
#include "engine/support/FakeAudioIODevice.h"
#include "model/Project.h"
#include "model/Track.h"
#include "session/Session.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrodaw::test
{
namespace toolswhilemade
{
    constexpr int songTracks = 8;


    struct Bench
    {
        Bench() : device (48000.0, 512, 0, 2)
        {
            session.startEngine (false);
            device.startWith (session.getAudioEngine());
            ai::registerBuiltInTools (registry);
        }

        ~Bench() { session.getAudioEngine().audioDeviceStopped(); }

        juce::File writeSong()
        {
            model::Project song ("Eight");
            for (int t = 0; t < songTracks; ++t)
                (void) song.addTrack ("Track " + juce::String (t + 1), model::TrackType::audio);
            const auto file = appData.getRoot().getChildFile ("eight.kdaw");
            return song.save (file) ? file : juce::File();
        }

        std::unique_ptr<ai::ToolCall> call (const juce::String& tool, const juce::String& json)
        {
            auto c = std::make_unique<ai::ToolCall> (registry, tool, juce::JSON::parse (json));
            EXPECT_TRUE (c->prepare (hop, session.getProject(), &session.getPluginManager(), nullptr)) << c->getText();
            ai::ToolCall::performAll ({ c.get() }, session.getActionExecutor(), tool);
            return c;
        }

        TempAppData appData;
        Session session;
        FakeAudioIODevice device;
        ai::ActionRegistry registry { ai::ToolServices { &session.getAudioEngine(), &session } };
        MessageThreadHop hop { 30000 };
    };
} // namespace toolswhilemade

TEST (ToolsWhileASongIsMade, AReadOfTheSongsRecordsAnswersAtOnceAndAChangeHasTheSongMadeFirst)
{
    toolswhilemade::Bench b;
    const auto song = b.writeSong();
    ASSERT_TRUE (song.existsAsFile());
    auto& engine = b.session.getAudioEngine();
    ASSERT_EQ (b.session.getDocuments().open (song, false, [] {}), DocumentService::OpenResult::opened);
    ASSERT_TRUE (engine.isBuildingInSteps());

    for (const auto* read : { "get_transport_state", "list_tracks" })
    {
        SCOPED_TRACE (read);
        const auto c = b.call (read, "{}");
        EXPECT_TRUE (c->succeeded()) << c->getText();
        EXPECT_TRUE (engine.isBuildingInSteps()) << "a read made the song's plug-ins";
    }
    EXPECT_TRUE (b.call ("list_tracks", "{}")->getText().contains ("Track " + juce::String (toolswhilemade::songTracks)));

    const auto set = b.call ("set_volume", R"({"track_names":["Track 3"],"volume_db":-6})");
    EXPECT_TRUE (set->succeeded()) << set->getText();
    EXPECT_FALSE (engine.isBuildingInSteps());
    EXPECT_EQ ((int) engine.getProcessors().size(), toolswhilemade::songTracks);
    EXPECT_FLOAT_EQ (b.session.getProject().getTrackByIndex (2)->getVolumeDb(), -6.0f);
}
} // namespace kavrodaw::test
