#include "spatial/VideoStreamBroadcaster.h"

#include "app/Logger.h"
#include "app/WebSocketFrame.h"
#include "spatial/BroadcastWriterThread.h"
#include "spatial/VisualizationEventServer.h"
#include "spatial/WindowCaptureServer.h"

#include <algorithm>

namespace kavrodaw::spatial
{
//==============================================================================
class VideoStreamBroadcaster::EncodeThread final : public juce::Thread
{
public:
    explicit EncodeThread (VideoStreamBroadcaster& b)
        : juce::Thread ("VideoEncode"),
          broadcaster (b),
          pool (poolSizeFor (juce::SystemStats::getNumCpus()))
    {
    }

    ~EncodeThread() override
    {
        stopThread (3000);
    }

    void run() override
    {
        const int periodMs = 2 * (1000 / juce::jmax (1, broadcaster.config.fps));
        double lastSyncMs = -1.0;

        while (! threadShouldExit())
        {
            auto* events = broadcaster.eventServer;
            // With no client nothing is captured or sent: sleep until the server accepts one.
            wait (events != nullptr && events->getConnectionCount() == 0 ? -1 : periodMs);
            if (threadShouldExit())
                break;
            if (events != nullptr && events->getConnectionCount() == 0)
                continue;

            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (lastSyncMs < 0 || now - lastSyncMs >= 1000.0)
            {
                broadcaster.synchroniseStreams();
                lastSyncMs = now;
            }
            encodePass();
        }
        pool.removeAllJobs (true, 2000);
    }

private:
    void encodePass()
    {
        auto* events = broadcaster.eventServer;
        if (events == nullptr || broadcaster.captureServer == nullptr || events->getConnectionCount() == 0)
            return;

        passStreams.clear();
        {
            const std::lock_guard<std::mutex> guard (broadcaster.lock);
            for (auto& stream : broadcaster.streams)
                passStreams.push_back (stream.get());
        }

        if (passStreams.size() < 2)
        {
            for (auto* stream : passStreams)
                broadcaster.encodeStream (*stream);
            return;
        }

        pending.store ((int) passStreams.size());
        for (auto* stream : passStreams)
        {
            pool.addJob ([this, stream]
            {
                broadcaster.encodeStream (*stream);
                if (pending.fetch_sub (1) == 1)
                    notify();
            });
        }
        while (pending.load() > 0)
        {
            if (threadShouldExit())
            {
                // Running jobs end by themselves; the pool waits for them when the loop ends.
                pool.removeAllJobs (false, 0);
                return;
            }
            wait (1);
        }
    }

    VideoStreamBroadcaster& broadcaster;
    juce::ThreadPool pool;
    std::vector<StreamEncoder*> passStreams;
    std::atomic<int> pending { 0 };
};

//==============================================================================
VideoStreamBroadcaster::VideoStreamBroadcaster() = default;

VideoStreamBroadcaster::~VideoStreamBroadcaster()
{
    stop();
}

int VideoStreamBroadcaster::poolSizeFor (int cpus) noexcept
{
    int n = cpus < 4 ? 3 : cpus;
    n = juce::jmin (n, 10);
    return n - 2;
}

juce::Thread* VideoStreamBroadcaster::getEncodeThread() const noexcept
{
    return encodeThread.get();
}

void VideoStreamBroadcaster::start (WindowCaptureServer* capture, VisualizationEventServer* events, const EncoderConfig& newConfig)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (running.load())
        return;
    if (capture == nullptr)
    {
        Logger::warning ("VSB: null capture server, not starting");
        return;
    }
    captureServer = capture;
    eventServer = events;
    config = newConfig;

    encodeThread.reset();
    encodeThread = std::make_unique<EncodeThread> (*this);
    if (eventServer != nullptr)
        eventServer->addClientWaiter (encodeThread.get());
    encodeThread->startThread (juce::Thread::Priority::low);

    running.store (true);
    Logger::info ("VSB: started (" + juce::String (config.bitrateKbps) + " kbps, " + juce::String (config.fps) + " fps)");
}

void VideoStreamBroadcaster::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! running.load())
        return;
    if (encodeThread != nullptr)
    {
        if (eventServer != nullptr)
            eventServer->removeClientWaiter (encodeThread.get());
        encodeThread->signalThreadShouldExit();
        encodeThread->notify();
        encodeThread->stopThread (3000);
        encodeThread.reset();
    }
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (auto& stream : streams)
            stream->encoder->close();
        streams.clear();
        streamIndexByWindow.clear();
        nextStreamIndex = 1;
    }
    captureServer = nullptr;
    eventServer = nullptr;
    activeEncoderCount.store (0);
    running.store (false);
    Logger::info ("VSB: stopped (frames: " + juce::String (framesEncoded.load()) + ")");
}

juce::uint16 VideoStreamBroadcaster::getStreamIndex (const juce::String& windowId) const
{
    const std::lock_guard<std::mutex> guard (lock);
    for (const auto& stream : streams)
        if (stream->windowId == windowId)
            return stream->streamIndex;
    return 0;
}

bool VideoStreamBroadcaster::isStreamMjpeg (const juce::String& windowId) const
{
    const std::lock_guard<std::mutex> guard (lock);
    for (const auto& stream : streams)
        if (stream->windowId == windowId)
            return stream->isMjpeg;
    return true;
}

void VideoStreamBroadcaster::writeFrameHeader (juce::uint8* out, juce::uint16 streamIndex, juce::uint64 frameNumber,
                                               juce::uint32 payloadSize, bool keyFrame, juce::uint8 codec) noexcept
{
    for (int i = 0; i < 2; ++i)
        out[i] = (juce::uint8) (streamIndex >> (8 * i));
    for (int i = 0; i < 8; ++i)
        out[2 + i] = (juce::uint8) (frameNumber >> (8 * i));
    for (int i = 0; i < 4; ++i)
        out[10 + i] = (juce::uint8) (payloadSize >> (8 * i));
    out[14] = keyFrame ? 1 : 0;
    out[15] = codec;
}

void VideoStreamBroadcaster::readFrameHeader (const juce::uint8* in, juce::uint16& streamIndex, juce::uint64& frameNumber,
                                              juce::uint32& payloadSize, bool& keyFrame, juce::uint8& codec) noexcept
{
    streamIndex = (juce::uint16) (in[0] | (in[1] << 8));
    frameNumber = 0;
    for (int i = 7; i >= 0; --i)
        frameNumber = (frameNumber << 8) | in[2 + i];
    payloadSize = 0;
    for (int i = 3; i >= 0; --i)
        payloadSize = (payloadSize << 8) | in[10 + i];
    keyFrame = in[14] != 0;
    codec = in[15];
}

juce::Rectangle<int> VideoStreamBroadcaster::encodeSizeFor (int width, int height, int maxDimension) noexcept
{
    const int sw = juce::jmax (width, 1);
    const int sh = juce::jmax (height, 1);
    if (maxDimension <= 0 || (width <= maxDimension && height <= maxDimension))
        return { sw, sh };
    const float scale = (float) maxDimension / (float) juce::jmax (sw, sh);
    return { juce::jmax ((int) ((float) sw * scale), 1), juce::jmax ((int) ((float) sh * scale), 1) };
}

void VideoStreamBroadcaster::synchroniseStreams()
{
    if (captureServer == nullptr)
        return;
    const auto windows = captureServer->getActiveWindows();

    std::vector<std::unique_ptr<StreamEncoder>> removed;
    std::vector<const WindowInfo*> added;
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (auto it = streams.begin(); it != streams.end();)
        {
            const bool listed = std::any_of (windows.begin(), windows.end(),
                                             [&] (const WindowInfo& w) { return w.windowId == (*it)->windowId; });
            if (listed)
            {
                ++it;
                continue;
            }
            removed.push_back (std::move (*it));
            it = streams.erase (it);
        }
        for (const auto& window : windows)
            if (std::none_of (streams.begin(), streams.end(), [&] (const auto& s) { return s->windowId == window.windowId; }))
                added.push_back (&window);
    }

    for (auto& stream : removed)
    {
        stream->encoder->close();
        Logger::info ("VSB: removed encoder for " + stream->windowId);
    }
    removed.clear();

    for (const auto* window : added)
        if (auto stream = createStream (window->windowId, window->width, window->height))
        {
            const std::lock_guard<std::mutex> guard (lock);
            streams.push_back (std::move (stream));
        }

    const std::lock_guard<std::mutex> guard (lock);
    activeEncoderCount.store ((int) streams.size());
}

std::unique_ptr<VideoStreamBroadcaster::StreamEncoder> VideoStreamBroadcaster::createStream (const juce::String& windowId,
                                                                                             int width, int height)
{
    juce::uint16 index = 0;
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = streamIndexByWindow.find (windowId);
        if (found != streamIndexByWindow.end())
        {
            index = found->second;
        }
        else
        {
            index = nextStreamIndex;
            nextStreamIndex = index == 65535 ? (juce::uint16) 1 : (juce::uint16) (index + 1);
            streamIndexByWindow[windowId] = index;
        }
    }

    auto encoder = config.forceMjpeg ? createMjpegEncoder() : createBestAvailableEncoder();
    if (encoder == nullptr)
        return nullptr;

    const int sw = juce::jmax (width, 1);
    const int sh = juce::jmax (height, 1);
    const auto size = encodeSizeFor (width, height, config.maxDimension);
    auto streamConfig = config;
    streamConfig.width = size.getWidth();
    streamConfig.height = size.getHeight();
    if (! encoder->open (streamConfig))
    {
        Logger::warning ("VSB: encoder open failed for " + windowId);
        return nullptr;
    }

    auto stream = std::make_unique<StreamEncoder>();
    stream->windowId = windowId;
    stream->streamIndex = index;
    stream->isMjpeg = ! encoder->isH264();
    stream->sourceWidth = sw;
    stream->sourceHeight = sh;
    stream->encodeWidth = size.getWidth();
    stream->encodeHeight = size.getHeight();
    if (size.getWidth() != sw || size.getHeight() != sh)
        stream->scaledImage = juce::Image (juce::Image::ARGB, size.getWidth(), size.getHeight(), false, juce::SoftwareImageType());

    const auto averageFrameBytes = (size_t) config.bitrateKbps * 1000 / 8 / (size_t) juce::jmax (config.fps, 1);
    stream->frame.data.reserve (4 * averageFrameBytes);
    stream->packet.reserve (4 * averageFrameBytes + headerBytes);
    stream->wsFrame.reserve (4 * averageFrameBytes + headerBytes + wsHeaderBytes);

    Logger::info ("VSB: encoder '" + encoder->getName() + "' " + windowId + " idx=" + juce::String (index)
                  + " src=" + juce::String (sw) + "x" + juce::String (sh) + " enc=" + juce::String (size.getWidth()) + "x"
                  + juce::String (size.getHeight()));
    stream->encoder = std::move (encoder);
    return stream;
}

const juce::Image& VideoStreamBroadcaster::prepareFrame (StreamEncoder& stream)
{
    auto& source = stream.sourceImage;
    if (source.getWidth() != stream.sourceWidth || source.getHeight() != stream.sourceHeight)
    {
        // The window changed size: the largest side still holds, and an encoder that keeps
        // a fixed size (H.264) starts again at the new one.
        stream.sourceWidth = source.getWidth();
        stream.sourceHeight = source.getHeight();
        const auto size = encodeSizeFor (source.getWidth(), source.getHeight(), config.maxDimension);
        stream.encodeWidth = size.getWidth();
        stream.encodeHeight = size.getHeight();
        stream.scaledImage = size.getWidth() == source.getWidth() && size.getHeight() == source.getHeight()
                                 ? juce::Image()
                                 : juce::Image (juce::Image::ARGB, size.getWidth(), size.getHeight(), false, juce::SoftwareImageType());
    }
    if (! stream.scaledImage.isValid()
        || (source.getWidth() == stream.encodeWidth && source.getHeight() == stream.encodeHeight))
        return source;

    juce::Graphics g (stream.scaledImage);
    g.drawImage (source, 0, 0, stream.encodeWidth, stream.encodeHeight, 0, 0, source.getWidth(), source.getHeight());
    return stream.scaledImage;
}

size_t VideoStreamBroadcaster::frameMessage (StreamEncoder& stream)
{
    const size_t n = stream.frame.data.size();
    const size_t payload = n + headerBytes;
    const size_t wsHeader = payload < 126 ? 2 : (payload <= 65535 ? 4 : (size_t) wsHeaderBytes);
    if (payload + wsHeader > (size_t) BroadcastWriterThread::maxRecordBytes)
        return 0;

    stream.packet.resize (n + headerBytes);
    writeFrameHeader (stream.packet.data(), stream.streamIndex, stream.frame.frameNumber, (juce::uint32) n,
                      stream.frame.isKeyframe, stream.isMjpeg ? 0 : 1);
    std::copy (stream.frame.data.begin(), stream.frame.data.end(), stream.packet.begin() + headerBytes);

    stream.wsFrame.resize (n + headerBytes + wsHeaderBytes);
    return kavrodaw::encodeBinaryFrameRaw (stream.packet.data(), stream.packet.size(), stream.wsFrame.data(), stream.wsFrame.size());
}

void VideoStreamBroadcaster::encodeStream (StreamEncoder& stream)
{
    {
        const WindowCaptureServer::ScopedFrameAccess access (*captureServer, stream.windowId);
        const auto* image = access.getImage();
        if (image == nullptr)
            return;
        // A published frame is never written again, so holding it keeps its pixels whole.
        stream.sourceImage = *image;
    }

    const auto& input = prepareFrame (stream);
    size_t size = 0;
    const bool encoded = stream.encoder->encode (input, stream.frame) && ! stream.frame.data.empty();
    if (encoded)
    {
        size = frameMessage (stream);
        if (size == 0 && stream.encoder->encodeSmaller (input, stream.frame) && ! stream.frame.data.empty())
            size = frameMessage (stream);
    }
    // Let go of the frame, so the capture thread can paint into its buffer again.
    stream.sourceImage = {};
    if (! encoded)
        return;
    if (size == 0)
    {
        framesDropped.fetch_add (1);
        Logger::throttled ("vsb-frame-too-large", 5000,
                           "VSB: a frame of " + stream.windowId + " is too large to send (" + juce::String ((int) stream.frame.data.size())
                               + " bytes), dropped");
        return;
    }

    eventServer->broadcastVideoRaw (stream.wsFrame.data(), (int) size);
    framesEncoded.fetch_add (1);
}
} // namespace kavrodaw::spatial
