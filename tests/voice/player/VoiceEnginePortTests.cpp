#include "voice/PlayerPort.h"

#include "engine/support/EngineFixture.h"
#include "engine/support/ThreadedFakeDevice.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kavrodaw::voice
{
using test::PlayerPort;

TEST (VoiceEnginePort, TheAnswerIsMixedAfterTheMasterVolumeAndAPortSetLateIsPreparedFirst)
{
    test::EngineFixture f (48000.0, 512);
    f.engine.setMasterVolumeDb (-60.0f);
    PlayerPort port;
    f.engine.setVoiceAssistant (&port);
    EXPECT_EQ (port.preparedRate, 48000.0) << "the device was running: the port is prepared before it is used";

    port.playConstant (0.5f, 48000);
    const auto out = f.render (4096);
    for (const auto& channel : out)
    {
        ASSERT_EQ (channel.size(), 4096u);
        EXPECT_FLOAT_EQ (channel[0], 0.85f * 0.5f) << "untouched by the master volume";
        EXPECT_FLOAT_EQ (channel[4095], 0.85f * 0.5f);
    }
    EXPECT_GT (port.micBlocks.load(), 0);

    f.engine.setVoiceAssistant (nullptr);
    const auto silent = f.render (1024);
    EXPECT_EQ (test::peakOf (silent[0], 0, 1024), 0.0f);
}

TEST (VoiceEnginePort, APortSwappedDuringPlaybackIsNeverReadAfterTheSwapReturns)
{
    test::EngineFixture f (48000.0, 256);
    test::ThreadedFakeDevice audio (f.device);
    audio.start();

    auto port = std::make_unique<PlayerPort>();
    f.engine.setVoiceAssistant (port.get());
    port->playConstant (0.25f, 480000);
    for (int i = 0; i < 40; ++i)
    {
        auto next = std::make_unique<PlayerPort>();
        next->playConstant (0.25f, 480000);
        next->player.startThinkingLoop();
        f.engine.setVoiceAssistant (next.get());
        port.reset(); // freed at once: an address sanitizer build catches any later read
        port = std::move (next);
        const int blocks = audio.getBlocks();
        ASSERT_TRUE (test::pumpUntil ([&] { return audio.getBlocks() > blocks; }));
    }
    f.engine.setVoiceAssistant (nullptr);
    port.reset();
    audio.stop();

    EXPECT_GT (audio.getSoundingBlocks(), 0);
    EXPECT_EQ (audio.getNonFiniteBlocks(), 0);
    EXPECT_EQ (audio.getBlocksThatAllocated(), 0);
}
} // namespace kavrodaw::voice
