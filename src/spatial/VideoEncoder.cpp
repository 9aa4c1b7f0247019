#include "spatial/VideoEncoder.h"

#include "app/Logger.h"

namespace kavrodaw::spatial
{
bool VideoEncoder::encodeSmaller (const juce::Image&, EncodedFrame&)
{
    return false;
}

//==============================================================================
VideoToolboxEncoder::~VideoToolboxEncoder()
{
    close();
}

bool VideoToolboxEncoder::open (const EncoderConfig& newConfig)
{
    close();
    config = newConfig;
    frameCount = 0;
    // No compression session exists on this platform: the pixel buffer pool cannot be
    // made, which fails without a log line and leaves nothing allocated.
    isOpen = false;
    return false;
}

bool VideoToolboxEncoder::encode (const juce::Image&, EncodedFrame&)
{
    return false; // never open
}

void VideoToolboxEncoder::close()
{
    isOpen = false;
    frameCount = 0;
}

//==============================================================================
MjpegFallbackEncoder::MjpegFallbackEncoder()
    : jpegStream (262144)
{
    jpegFormat.setQuality (quality);
}

bool MjpegFallbackEncoder::open (const EncoderConfig& config)
{
    frameCount = 0;
    jpegFormat.setQuality (quality);
    Logger::info ("MJPEG fallback encoder opened (" + juce::String (config.width) + "x" + juce::String (config.height) + ")");
    return true;
}

const juce::Image& MjpegFallbackEncoder::asRgb (const juce::Image& image)
{
    if (image.getFormat() == juce::Image::RGB)
        return image;
    if (rgbFrame.getWidth() != image.getWidth() || rgbFrame.getHeight() != image.getHeight())
        rgbFrame = juce::Image (juce::Image::RGB, image.getWidth(), image.getHeight(), false, juce::SoftwareImageType());

    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (rgbFrame, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < source.height; ++y)
    {
        auto* out = reinterpret_cast<juce::PixelRGB*> (target.getLinePointer (y));
        if (source.pixelFormat == juce::Image::ARGB)
        {
            const auto* in = reinterpret_cast<const juce::PixelARGB*> (source.getLinePointer (y));
            for (int x = 0; x < source.width; ++x)
            {
                auto pixel = in[x];
                if (pixel.getAlpha() != 255)
                    pixel.unpremultiply();
                out[x].setARGB (255, pixel.getRed(), pixel.getGreen(), pixel.getBlue());
            }
        }
        else
        {
            for (int x = 0; x < source.width; ++x)
            {
                const auto colour = source.getPixelColour (x, y);
                out[x].setARGB (255, colour.getRed(), colour.getGreen(), colour.getBlue());
            }
        }
    }
    return rgbFrame;
}

bool MjpegFallbackEncoder::writeJpeg (const juce::Image& image, float jpegQuality, EncodedFrame& frame)
{
    if (! image.isValid())
        return false;
    jpegStream.reset();
    jpegFormat.setQuality (jpegQuality);
    const bool written = jpegFormat.writeImageToStream (asRgb (image), jpegStream);
    jpegFormat.setQuality (quality);
    if (! written)
        return false;

    const auto size = jpegStream.getDataSize();
    const auto* bytes = static_cast<const juce::uint8*> (jpegStream.getData());
    if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;

    frame.data.assign (bytes, bytes + size);
    return true;
}

bool MjpegFallbackEncoder::encode (const juce::Image& image, EncodedFrame& frame)
{
    frame.isKeyframe = true;
    frame.frameNumber = frameCount;
    if (! writeJpeg (image, quality, frame))
        return false;
    ++frameCount;
    return true;
}

bool MjpegFallbackEncoder::encodeSmaller (const juce::Image& image, EncodedFrame& frame)
{
    // The same frame once more: its number was handed out by the encode before.
    frame.isKeyframe = true;
    frame.frameNumber = frameCount > 0 ? frameCount - 1 : 0;
    return writeJpeg (image, reducedQuality, frame);
}

//==============================================================================
std::unique_ptr<VideoEncoder> createVideoEncoder (EncoderType type)
{
    switch (type)
    {
        case EncoderType::VideoToolboxH264: return std::make_unique<VideoToolboxEncoder>();
        case EncoderType::MjpegFallback: return std::make_unique<MjpegFallbackEncoder>();
    }
    return nullptr;
}

namespace
{
    EncoderConfig trialConfig()
    {
        EncoderConfig trial;
        trial.width = 320;
        trial.height = 240;
        trial.fps = 30;
        trial.bitrateKbps = 8000;
        trial.keyframeIntervalSeconds = 1;
        trial.forceMjpeg = false;
        trial.maxDimension = 1920;
        return trial;
    }
} // namespace

bool isH264EncoderAvailable()
{
    VideoToolboxEncoder h264;
    const bool opened = h264.open (trialConfig());
    h264.close();
    return opened;
}

std::unique_ptr<VideoEncoder> createBestAvailableEncoder()
{
    auto h264 = std::make_unique<VideoToolboxEncoder>();
    if (h264->open (trialConfig()))
    {
        h264->close();
        return h264;
    }
    Logger::warning ("VideoToolbox unavailable, falling back to MJPEG");
    return createMjpegEncoder();
}

std::unique_ptr<VideoEncoder> createMjpegEncoder()
{
    return std::make_unique<MjpegFallbackEncoder>();
}
} // namespace kavrodaw::spatial
