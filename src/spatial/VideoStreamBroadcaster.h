#pragma once

#include "spatial/VideoEncoder.h"
#include "spatial/WindowCaptureServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::spatial
{
class VisualizationEventServer;

/** Turns the captured windows into video streams for the companions: one stream per
    window with its own encoder, encoded on "VideoEncode" (with a worker pool when
    there are two or more streams), each frame behind a 16-byte header in one binary
    WebSocket message on the event server's video ring.

    A frame whose message would pass the writer's record limit is encoded once more
    into fewer bytes; when that is still too large it is dropped with a throttled
    warning and counted in getFramesDropped, not in getFramesEncoded.

    start and stop belong to the message thread; the owner stops the capture server
    before it stops this broadcaster.
*/
class VideoStreamBroadcaster final : public WindowStreamDirectory
{
public:
    static constexpr int headerBytes = 16;
    /** The largest WebSocket header of a binary message. */
    static constexpr int wsHeaderBytes = 10;

    VideoStreamBroadcaster();
    ~VideoStreamBroadcaster() override;

    void start (WindowCaptureServer* captureServer, VisualizationEventServer* eventServer, const EncoderConfig& config);
    /** Waits up to 3000 ms for the encoding thread, then closes and drops every stream. */
    void stop();
    bool isRunning() const noexcept { return running.load(); }

    int getActiveEncoderCount() const noexcept { return activeEncoderCount.load(); }
    /** Frames handed to the event server since construction; never reset. */
    juce::uint64 getFramesEncoded() const noexcept { return framesEncoded.load(); }
    /** Frames encoded but too large to send even after a smaller encode. */
    juce::uint64 getFramesDropped() const noexcept { return framesDropped.load(); }
    /** The encoding thread, null while stopped: the capture server's frame-ready listener. */
    juce::Thread* getEncodeThread() const noexcept;

    juce::uint16 getStreamIndex (const juce::String& windowId) const override;
    bool isStreamMjpeg (const juce::String& windowId) const override;

    /** The 16 header bytes, little-endian: stream index, frame number, payload size, key frame, codec. */
    static void writeFrameHeader (juce::uint8* out, juce::uint16 streamIndex, juce::uint64 frameNumber,
                                  juce::uint32 payloadSize, bool keyFrame, juce::uint8 codec) noexcept;
    static void readFrameHeader (const juce::uint8* in, juce::uint16& streamIndex, juce::uint64& frameNumber,
                                 juce::uint32& payloadSize, bool& keyFrame, juce::uint8& codec) noexcept;

    /** The size a window of width x height is encoded at, its longest side at most maxDimension (0 or less: no limit). */
    static juce::Rectangle<int> encodeSizeFor (int width, int height, int maxDimension) noexcept;

    /** The pool size for a machine of that many CPUs: 1 below 4, CPUs - 2 up to 10, then 8. */
    static int poolSizeFor (int cpus) noexcept;

private:
    struct StreamEncoder
    {
        std::unique_ptr<VideoEncoder> encoder;
        juce::String windowId;
        juce::uint16 streamIndex = 0;
        bool isMjpeg = true;
        int encodeWidth = 0;
        int encodeHeight = 0;
        /** The window size the encode size was worked out for. */
        int sourceWidth = 0;
        int sourceHeight = 0;
        juce::Image sourceImage;
        juce::Image scaledImage;
        EncodedFrame frame;
        std::vector<juce::uint8> packet;
        std::vector<juce::uint8> wsFrame;
    };

    class EncodeThread;

    void synchroniseStreams();
    std::unique_ptr<StreamEncoder> createStream (const juce::String& windowId, int width, int height);
    void encodeStream (StreamEncoder& stream);
    const juce::Image& prepareFrame (StreamEncoder& stream);
    /** The message's size, or 0 when it passes the writer's limit. */
    size_t frameMessage (StreamEncoder& stream);

    mutable std::mutex lock;
    std::vector<std::unique_ptr<StreamEncoder>> streams;
    juce::uint16 nextStreamIndex = 1;
    std::map<juce::String, juce::uint16> streamIndexByWindow;
    std::unique_ptr<EncodeThread> encodeThread;
    WindowCaptureServer* captureServer = nullptr;
    VisualizationEventServer* eventServer = nullptr;
    EncoderConfig config;
    std::atomic<int> activeEncoderCount { 0 };
    std::atomic<juce::uint64> framesEncoded { 0 };
    std::atomic<juce::uint64> framesDropped { 0 };
    std::atomic<bool> running { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoStreamBroadcaster)
};
} // namespace kavrodaw::spatial
