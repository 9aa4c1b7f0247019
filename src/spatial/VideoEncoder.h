#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace kavrodaw::spatial
{
/** What a video encoder is opened with; the broadcaster reads forceMjpeg and maxDimension. */
struct EncoderConfig
{
    int width = 1920;
    int height = 1080;
    int fps = 30;
    int bitrateKbps = 8000;
    int keyframeIntervalSeconds = 1;
    /** Use the MJPEG encoder without trying H.264. */
    bool forceMjpeg = false;
    /** Largest encoded side; 0 or less for no limit. */
    int maxDimension = 1920;
};

/** One encoded frame, filled by VideoEncoder::encode and reused from frame to frame. */
struct EncodedFrame
{
    std::vector<juce::uint8> data;
    bool isKeyframe = false;
    /** The encoder's frame counter when the frame was submitted: 0 for the first after open. */
    juce::uint64 frameNumber = 0;
};

enum class EncoderType
{
    VideoToolboxH264 = 0,
    MjpegFallback = 1
};

/** A video encoder for one stream, used by one thread at a time. */
class VideoEncoder
{
public:
    virtual ~VideoEncoder() = default;

    /** Prepares for frames of the config's size; may be called again on an open encoder. */
    [[nodiscard]] virtual bool open (const EncoderConfig& config) = 0;
    /** Encodes one ARGB frame; true when frame.data holds it. */
    [[nodiscard]] virtual bool encode (const juce::Image& image, EncodedFrame& frame) = 0;
    /** Emits frames still held inside the encoder. */
    virtual void flush() = 0;
    /** Releases the session; the encoder can be opened again. */
    virtual void close() = 0;
    virtual juce::String getName() const = 0;
    virtual bool isH264() const = 0;

    /** Encodes the frame just encoded once more into fewer bytes, with the same frame
        number, for a sender whose limit the first result passed. False when this
        encoder cannot make a smaller frame (the default). */
    [[nodiscard]] virtual bool encodeSmaller (const juce::Image& image, EncodedFrame& frame);
};

/** The H.264 encoder. The compression session is OpenH264's, loaded at run time, so a
    machine without the library still runs: open fails and the MJPEG encoder takes over.
    Frames are converted from BGRA into planes kept from open to open; a frame of another
    size than the session's reopens the session at that size, starting with a key frame.

    The stream keeps to the configured bit rate on any picture: a frame the rate has no
    room for yet is left out (encode answers false and its frame number is skipped). Key
    frames come every key-frame interval of encoded frames, so on a picture too busy for
    the rate they come less often in time. */
class VideoToolboxEncoder final : public VideoEncoder
{
public:
    /** The largest side, and the largest frame in 16 x 16 macroblocks, that open accepts
        (the top H.264 level's frame). */
    static constexpr int maxSide = 4096;
    static constexpr int maxMacroblocks = 36864;

    VideoToolboxEncoder();
    ~VideoToolboxEncoder() override;

    bool open (const EncoderConfig& config) override;
    bool encode (const juce::Image& image, EncodedFrame& frame) override;
    void flush() override {}
    void close() override;
    juce::String getName() const override { return "VideoToolbox H.264"; }
    bool isH264() const override { return true; }

    /** Why a config cannot be opened (size, rate or bit rate out of range); empty when it can. */
    static juce::String checkConfig (const EncoderConfig& config);

private:
    struct Session;
    bool openSession();
    void closeSession();
    void convertToPlanes (const juce::Image& image);

    std::unique_ptr<Session> session;
    EncoderConfig config;
    juce::uint64 frameCount = 0;
    /** The bits the stream may still spend (negative: owed by the last frame). */
    double budgetBits = 0.0;
    /** The most the budget holds: a second at the configured rate. */
    double budgetCapacityBits() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoToolboxEncoder)
};

/** Every frame one baseline JPEG of the image's own size (JUCE's JPEG writer), each a key frame. */
class MjpegFallbackEncoder final : public VideoEncoder
{
public:
    static constexpr float quality = 0.75f;
    /** The quality of encodeSmaller. */
    static constexpr float reducedQuality = 0.5f;

    MjpegFallbackEncoder();
    ~MjpegFallbackEncoder() override = default;

    bool open (const EncoderConfig& config) override;
    bool encode (const juce::Image& image, EncodedFrame& frame) override;
    void flush() override {}
    void close() override { frameCount = 0; }
    juce::String getName() const override { return "MJPEG Fallback"; }
    bool isH264() const override { return false; }
    bool encodeSmaller (const juce::Image& image, EncodedFrame& frame) override;

private:
    bool writeJpeg (const juce::Image& image, float jpegQuality, EncodedFrame& frame);
    /** The image as RGB in a buffer kept from frame to frame: the JPEG writer's fast path. */
    const juce::Image& asRgb (const juce::Image& image);

    juce::uint64 frameCount = 0;
    juce::JPEGImageFormat jpegFormat;
    juce::MemoryOutputStream jpegStream;
    juce::Image rgbFrame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MjpegFallbackEncoder)
};

/** A new, unopened encoder of that type; null for any other value. */
std::unique_ptr<VideoEncoder> createVideoEncoder (EncoderType type);
/** Tries an H.264 session of 320 x 240; on failure warns and gives the MJPEG encoder. Closed either way. */
std::unique_ptr<VideoEncoder> createBestAvailableEncoder();
std::unique_ptr<VideoEncoder> createMjpegEncoder();
/** Whether an H.264 session can be opened here (the trial of createBestAvailableEncoder, without its warning). */
bool isH264EncoderAvailable();
} // namespace kavrodaw::spatial
