#include "voice/PlayerPort.h"

#include "engine/files/AudioFileManager.h"
#include "engine/support/JackDummy.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

namespace kavrodaw::voice
{
TEST (VoiceEnginePort, JackSmokeTestSpeaksThroughARealServer)
{
    test::TempAppData appData;
    auto plugins = std::make_unique<plugins::PluginManager>();
    AudioFileManager files;
    model::Project project;
    AudioEngine engine;
    engine.setFileManager (&files);
    engine.setProject (&project);
    engine.setPluginManager (plugins.get());

    test::JackSetUp jack;
    if (! jack.open (engine, false))
        GTEST_SKIP() << jack.skipReason;

    test::PlayerPort port;
    engine.setVoiceAssistant (&port);
    EXPECT_EQ (port.preparedRate, 48000.0);
    std::atomic<int> ends { 0 };
    port.player.setFinishedCallback ([&ends] { ++ends; });
    port.playConstant (0.5f, 24000);
    EXPECT_TRUE (test::pumpUntil ([&] { return engine.getMasterPeakLevel (0) > 0.3f; })) << "the JACK thread mixed the answer";
    EXPECT_TRUE (test::pumpUntil ([&] { return ends.load() == 1; })) << "and its end reached the message thread";
    port.player.playConfirmationTone();
    EXPECT_TRUE (test::pumpUntil ([&] { return ends.load() == 2; }));

    engine.setVoiceAssistant (nullptr);
    auto& devices = engine.getDeviceManager();
    devices.removeAudioCallback (&engine);
    devices.closeAudioDevice();
    engine.setProject (nullptr);
}
} // namespace kavrodaw::voice
