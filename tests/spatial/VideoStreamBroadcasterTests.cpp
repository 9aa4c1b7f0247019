#include "spatial/BroadcastWriterThread.h"
#include "spatial/VideoStreamBroadcaster.h"
#include "spatial/VisualizationEventServer.h"
#include "spatial/WindowCaptureServer.h"

#include "app/WebSocketFrame.h"

#include "CompanionClient.h"
#include "TestWindows.h"
#include "support/MessagePump.h"
#include "support/ThreadWakeups.h"

#include <gtest/gtest.h>

#include <set>

namespace kavrodaw::spatial
{
namespace
{
    using test::TestWindow;

    struct VideoFrame
    {
        juce::uint16 streamIndex = 0;
        juce::uint64 frameNumber = 0;
        bool keyFrame = false;
        juce::uint8 codec = 9;
        juce::MemoryBlock payload;
    };

    /** Capture, video and one companion client over loopback. */
    struct VideoRig
    {
        VideoRig()
        {
            events.start (0);
            connected = events.isRunning() && client.upgrade (events.getPort());
            capture.setEventServer (&events);
        }

        void start (bool forceMjpeg = true)
        {
            capture.start (30);
            EncoderConfig config;
            config.fps = capture.getFps();
            config.forceMjpeg = forceMjpeg;
            video.start (&capture, &events, config);
            capture.setVideoBroadcaster (&video);
            capture.setFrameReadyListener (video.getEncodeThread());
        }

        ~VideoRig()
        {
            capture.stop();
            capture.setFrameReadyListener (nullptr);
            capture.setVideoBroadcaster (nullptr);
            video.stop();
            client.close();
            events.stop();
        }

        /** Reads frames (pumping the message loop) until one satisfies the predicate. */
        bool waitForFrame (const std::function<bool (const kavrodaw::WebSocketFrame&)>& accept)
        {
            return test::pumpUntil ([&]
            {
                auto frame = client.readFrame (10);
                return frame && accept (*frame);
            });
        }

        bool nextVideoFrame (VideoFrame& out)
        {
            return waitForFrame ([&] (const kavrodaw::WebSocketFrame& frame)
            {
                if (frame.opcode != kavrodaw::WebSocketFrame::binary || frame.payload.getSize() <= 16)
                    return false; // the beacon, or not video
                juce::uint32 size = 0;
                VideoStreamBroadcaster::readFrameHeader (static_cast<const juce::uint8*> (frame.payload.getData()), out.streamIndex,
                                                         out.frameNumber, size, out.keyFrame, out.codec);
                out.payload = juce::MemoryBlock (static_cast<const char*> (frame.payload.getData()) + 16, frame.payload.getSize() - 16);
                return size == out.payload.getSize();
            });
        }

        VisualizationEventServer events;
        test::CompanionClient client;
        WindowCaptureServer capture;
        VideoStreamBroadcaster video;
        bool connected = false;
    };

    juce::Image noiseImage (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        juce::Random random (11);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xFF000000u));
        return image;
    }

    size_t messageBytesFor (size_t jpegBytes)
    {
        const auto payload = jpegBytes + 16;
        return payload + (payload < 126 ? 2 : payload <= 65535 ? 4 : 10);
    }
} // namespace

TEST (VideoFrameHeader, WritesAndReadsTheSixteenLittleEndianBytes)
{
    juce::uint8 header[16] = {};
    VideoStreamBroadcaster::writeFrameHeader (header, 3, 5, 1000, true, 1);
    const juce::uint8 expected[16] = { 0x03, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x01, 0x01 };
    EXPECT_EQ (0, std::memcmp (header, expected, 16));

    juce::uint16 index = 0;
    juce::uint64 number = 0;
    juce::uint32 size = 0;
    bool key = false;
    juce::uint8 codec = 0;
    VideoStreamBroadcaster::writeFrameHeader (header, 65535, 0x0102030405060708ull, 0xA0B0C0D0u, false, 0);
    header[14] = 7; // any non-zero byte reads as a key frame
    VideoStreamBroadcaster::readFrameHeader (header, index, number, size, key, codec);
    EXPECT_EQ (index, 65535);
    EXPECT_EQ (number, 0x0102030405060708ull);
    EXPECT_EQ (size, 0xA0B0C0D0u);
    EXPECT_TRUE (key);
    EXPECT_EQ (codec, 0);

    // The header and a 1000-byte frame in one binary message: 1016 bytes in the 16-bit length form.
    std::vector<juce::uint8> packet (1016, 0);
    VideoStreamBroadcaster::writeFrameHeader (packet.data(), 3, 5, 1000, true, 1);
    std::vector<juce::uint8> message (1016 + 10);
    ASSERT_EQ (kavrodaw::encodeBinaryFrameRaw (packet.data(), packet.size(), message.data(), message.size()), 1020u);
    EXPECT_EQ (message[0], 0x82);
    EXPECT_EQ (message[1], 0x7E);
    EXPECT_EQ (message[2], 0x03);
    EXPECT_EQ (message[3], 0xF8);
}

TEST (VideoStreamBroadcaster, EncodeSizesAndPoolSizes)
{
    const struct { int w, h, max, ew, eh; } sizes[] = {
        { 2560, 1440, 1920, 1920, 1080 },
        { 1000, 3000, 1920, 640, 1920 },
        { 1920, 1080, 1920, 1920, 1080 },
        { 7680, 4320, 1920, 1920, 1080 },
        { 1, 10000, 1920, 1, 1920 },
        { 0, 0, 1920, 1, 1 },
        { 5000, 100, 0, 5000, 100 },
    };
    for (const auto& s : sizes)
    {
        SCOPED_TRACE (juce::String (s.w) + "x" + juce::String (s.h));
        const auto size = VideoStreamBroadcaster::encodeSizeFor (s.w, s.h, s.max);
        EXPECT_EQ (size.getWidth(), s.ew);
        EXPECT_EQ (size.getHeight(), s.eh);
    }

    const std::pair<int, int> pools[] = { { 1, 1 }, { 3, 1 }, { 4, 2 }, { 8, 6 }, { 10, 8 }, { 64, 8 } };
    for (const auto& [cpus, threads] : pools)
        EXPECT_EQ (VideoStreamBroadcaster::poolSizeFor (cpus), threads) << cpus << " CPUs";
}

TEST (VideoStreamBroadcaster, StreamsEveryWindowAsMjpegThatDecodesToItsSize)
{
    TestWindow main ("Kavro", 640, 400, juce::Colours::teal);
    TestWindow mixer ("Mixer", 200, 150, juce::Colours::gold);
    VideoRig rig;
    ASSERT_TRUE (rig.connected);
    EXPECT_EQ (rig.video.getStreamIndex (main.windowId()), 0);
    EXPECT_TRUE (rig.video.isStreamMjpeg (main.windowId()));
    rig.start();
    ASSERT_TRUE (rig.video.isRunning());

    // The window list names each window's stream.
    std::set<int> indexes;
    ASSERT_TRUE (rig.waitForFrame ([&] (const kavrodaw::WebSocketFrame& frame)
    {
        if (frame.opcode != kavrodaw::WebSocketFrame::text)
            return false;
        const auto message = juce::JSON::parse (frame.textPayload());
        indexes.clear();
        if (auto* items = message.getProperty ("data", {}).getArray())
            for (auto& item : *items)
                if (item.getProperty ("codec", {}).toString() == "mjpeg")
                    indexes.insert ((int) item.getProperty ("streamIndex", {}));
        return indexes.size() == 2 && ! indexes.count (0);
    }));
    EXPECT_EQ (indexes, (std::set<int> { 1, 2 }));
    const int mainIndex = rig.video.getStreamIndex (main.windowId());

    VideoFrame frame;
    juce::Image decoded;
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        if (! rig.nextVideoFrame (frame) || frame.streamIndex != mainIndex)
            return false;
        decoded = juce::ImageFileFormat::loadFrom (frame.payload.getData(), frame.payload.getSize());
        return decoded.isValid() && decoded.getPixelAt (320, 200).getGreen() > 100; // the window painted, not the cleared buffer
    }));
    EXPECT_EQ (frame.codec, 0);
    EXPECT_TRUE (frame.keyFrame);
    EXPECT_EQ (decoded.getWidth(), 640);
    EXPECT_EQ (decoded.getHeight(), 400);

    const auto firstNumber = frame.frameNumber;
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.nextVideoFrame (frame) && frame.streamIndex == mainIndex && frame.frameNumber > firstNumber; }));
    EXPECT_GT (rig.video.getFramesEncoded(), 0u);
    EXPECT_EQ (rig.video.getFramesDropped(), 0u);
    EXPECT_EQ (rig.video.getActiveEncoderCount(), 2);
}

TEST (VideoStreamBroadcaster, AFrameTooLargeIsEncodedSmallerElseDroppedAndCountedApart)
{
    const auto limit = (size_t) BroadcastWriterThread::maxRecordBytes;

    // Noise rows over a plain window: just enough that the usual quality passes the
    // writer's limit and the smaller encode fits under it.
    MjpegFallbackEncoder probe;
    ASSERT_TRUE (probe.open (EncoderConfig()));
    const int width = 1024;
    int rows = 16;
    EncodedFrame encoded;
    for (; rows <= 1024; rows += 16)
    {
        juce::Image image (juce::Image::ARGB, width, 1024, true);
        juce::Graphics (image).drawImageAt (noiseImage (width, rows), 0, 0);
        ASSERT_TRUE (probe.encode (image, encoded));
        if (messageBytesFor (encoded.data.size()) > limit)
            break;
    }
    {
        juce::Image image (juce::Image::ARGB, width, 1024, true);
        juce::Graphics (image).drawImageAt (noiseImage (width, rows), 0, 0);
        ASSERT_TRUE (probe.encodeSmaller (image, encoded));
        ASSERT_LT (messageBytesFor (encoded.data.size()), limit) << "no row count fits the smaller encode";
    }

    const auto noise = noiseImage (width, rows);
    TestWindow window ("Kavro noisy", width, 1024);
    window.painter = [&] (juce::Graphics& g, juce::Component&)
    {
        g.fillAll (juce::Colours::black);
        g.drawImageAt (noise, 0, 0);
    };
    {
        VideoRig rig;
        ASSERT_TRUE (rig.connected);
        rig.start();
        VideoFrame frame;
        ASSERT_TRUE (test::pumpUntil ([&] { return rig.nextVideoFrame (frame) && frame.payload.getSize() > limit / 2; }));
        EXPECT_LT (messageBytesFor (frame.payload.getSize()), limit);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (frame.payload.getData(), frame.payload.getSize()).isValid());
        EXPECT_EQ (rig.video.getFramesDropped(), 0u);
    }

    // All noise: even the smaller encode is too large; frames are dropped, not counted as sent.
    const auto allNoise = noiseImage (1600, 1000);
    window.painter = [&] (juce::Graphics& g, juce::Component&) { g.drawImageAt (allNoise, 0, 0); };
    window.setSize (1600, 1000);
    VideoRig rig;
    ASSERT_TRUE (rig.connected);
    rig.start();
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.video.getFramesDropped() >= 1; }));
    // Only the cleared buffer of the new window went out before the first capture.
    const auto sent = rig.video.getFramesEncoded();
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.video.getFramesDropped() >= 4; }));
    EXPECT_EQ (rig.video.getFramesEncoded(), sent);
}

TEST (VideoStreamBroadcaster, AClosedWindowEndsItsStreamAndStopStartsNumberingAgain)
{
    auto first = std::make_unique<TestWindow> ("Kavro one", 120, 80);
    TestWindow second ("Kavro two", 120, 80);
    VideoRig rig;
    ASSERT_TRUE (rig.connected);
    rig.start();
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.video.getActiveEncoderCount() == 2; }));
    const auto firstId = first->windowId();
    const int firstIndex = rig.video.getStreamIndex (firstId);
    EXPECT_GE (firstIndex, 1);

    // Closed while frames are captured and encoded.
    first.reset();
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.video.getActiveEncoderCount() == 1; }));
    EXPECT_EQ (rig.video.getStreamIndex (firstId), 0);
    EXPECT_NE (rig.video.getStreamIndex (second.windowId()), 0);

    rig.capture.stop();
    rig.capture.setFrameReadyListener (nullptr);
    rig.capture.setVideoBroadcaster (nullptr);
    rig.video.stop();
    EXPECT_EQ (rig.video.getActiveEncoderCount(), 0);
    EXPECT_EQ (rig.video.getEncodeThread(), nullptr);

    rig.start();
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.video.getActiveEncoderCount() == 1; }));
    EXPECT_EQ (rig.video.getStreamIndex (second.windowId()), 1);
}

TEST (VideoStreamBroadcaster, RefusesToStartWithoutACaptureServer)
{
    VideoStreamBroadcaster video;
    video.start (nullptr, nullptr, EncoderConfig());
    EXPECT_FALSE (video.isRunning());
    EXPECT_EQ (video.getEncodeThread(), nullptr);
}
TEST (VideoStreamBroadcaster, AClientReceivesAWindowAsH264ThatFfmpegDecodesAcrossAResize)
{
    if (! juce::File ("/usr/bin/ffprobe").existsAsFile())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/bootstrap.sh installs it)";
    ASSERT_TRUE (isH264EncoderAvailable()) << "libopenh264 is missing (scripts/bootstrap.sh installs it)";

    TestWindow main ("Kavro", 640, 400, juce::Colours::teal);
    VideoRig rig;
    ASSERT_TRUE (rig.connected);
    rig.start (false);

    // The window list names the stream's codec as H.264.
    int index = 0;
    ASSERT_TRUE (rig.waitForFrame ([&] (const kavrodaw::WebSocketFrame& frame)
    {
        if (frame.opcode != kavrodaw::WebSocketFrame::text)
            return false;
        const auto message = juce::JSON::parse (frame.textPayload());
        if (auto* items = message.getProperty ("data", {}).getArray())
            for (auto& item : *items)
                if (item.getProperty ("windowId", {}).toString() == main.windowId() && item.getProperty ("codec", {}).toString() == "h264")
                    index = (int) item.getProperty ("streamIndex", {});
        return index != 0;
    }));
    EXPECT_FALSE (rig.video.isStreamMjpeg (main.windowId()));

    // The frames as the client got them, in one Annex-B file: first at 640 x 400, then,
    // after the window grew, at its new size from a key frame on.
    const juce::TemporaryFile streamFile (".h264");
    juce::FileOutputStream out (streamFile.getFile());
    ASSERT_TRUE (out.openedOk());
    int before = 0, after = 0;
    bool resized = false, sawKeyAfterResize = false;
    // The new size reaches the encoder once the capture lists it. A periodic key frame may come
    // before that, still at the old size, so only one sent after every frame sent by then (and the
    // one being encoded meanwhile) counts. Frames the test reads are counted; fewer may reach it
    // than were sent, which only delays the count.
    juce::uint64 framesRead = 0, countFrom = 0;
    const auto listedAtTheNewSize = [&]
    {
        for (const auto& window : rig.capture.getActiveWindows())
            if (window.windowId == main.windowId())
                return window.width == 800 && window.height == 500;
        return false;
    };
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        if (resized && countFrom == 0 && listedAtTheNewSize())
            countFrom = rig.video.getFramesEncoded() + 1;
        VideoFrame frame;
        if (! rig.nextVideoFrame (frame) || frame.streamIndex != index)
            return false;
        ++framesRead;
        EXPECT_EQ (frame.codec, 1);
        if (before == 0 && ! frame.keyFrame)
            return false; // a client that joins mid-stream starts decoding at the next key frame
        out.write (frame.payload.getData(), frame.payload.getSize());
        if (! resized)
        {
            if (++before == 5)
            {
                main.setSize (800, 500);
                resized = true;
            }
            return false;
        }
        if (frame.keyFrame && countFrom != 0 && framesRead > countFrom)
            sawKeyAfterResize = true;
        return sawKeyAfterResize && ++after >= 5;
    }));
    out.flush();

    juce::ChildProcess probe;
    ASSERT_TRUE (probe.start (juce::StringArray { "/usr/bin/ffprobe", "-v", "error", "-f", "h264", "-show_entries", "frame=width,height",
                                                  "-of", "csv=p=0", streamFile.getFile().getFullPathName() },
                             juce::ChildProcess::wantStdOut));
    const auto lines = juce::StringArray::fromLines (probe.readAllProcessOutput().trim());
    ASSERT_TRUE (probe.waitForProcessToFinish (60000));
    EXPECT_EQ (probe.getExitCode(), 0u);
    ASSERT_GE (lines.size(), before + after);
    EXPECT_EQ (lines[0], "640,400");
    EXPECT_EQ (lines[lines.size() - 1], "800,500");
}

TEST (VideoStreamBroadcaster, NothingIsCapturedOrEncodedWhileNoClientIsConnected)
{
    TestWindow main ("Kavro", 320, 200, juce::Colours::teal);
    const juce::StringArray streamingThreads { "WindowCapture", "VideoEncode", "VizWS-Writer" };
    {
        VideoRig rig;
        ASSERT_TRUE (rig.connected);
        rig.start();
        VideoFrame frame;
        ASSERT_TRUE (rig.nextVideoFrame (frame)); // captured and sent while a client watches

        // The last client leaves: capture and encoding stop, and their threads sleep.
        rig.client.close();
        ASSERT_TRUE (test::pumpUntil ([&] { return rig.events.getConnectionCount() == 0; }));
        EXPECT_EQ (test::threadsThatKeepWaking (streamingThreads), "");
        const auto encoded = rig.video.getFramesEncoded();

        // A client coming back wakes them at once.
        test::CompanionClient again;
        ASSERT_TRUE (again.upgrade (rig.events.getPort()));
        ASSERT_TRUE (test::pumpUntil ([&] { return rig.video.getFramesEncoded() > encoded; }));
        again.close();
    }
}

} // namespace kavrodaw::spatial
