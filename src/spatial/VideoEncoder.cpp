#include "spatial/VideoEncoder.h"

#include "app/Logger.h"

#include <mutex>

#if KAVRO_HAVE_OPENH264
 #include <wels/codec_api.h>
 #include <wels/codec_ver.h>
static_assert (OPENH264_MAJOR == 2 && OPENH264_MINOR == 3, "the run-time soname below belongs to OpenH264 2.3");
#endif

namespace kavrodaw::spatial
{
bool VideoEncoder::encodeSmaller (const juce::Image&, EncodedFrame&)
{
    return false;
}

//==============================================================================
#if KAVRO_HAVE_OPENH264
namespace
{
    /** OpenH264's entry points, looked up once. The library is loaded at run time so that a
        machine without it still runs, with MJPEG streams; the soname is the one of the
        headers' ABI. */
    struct OpenH264Library
    {
        static constexpr const char* soname = "libopenh264.so.7";

        juce::DynamicLibrary library;
        int (*create) (ISVCEncoder**) = nullptr;
        void (*destroy) (ISVCEncoder*) = nullptr;

        bool isLoaded() const noexcept { return create != nullptr && destroy != nullptr; }

        static const OpenH264Library& get()
        {
            static const OpenH264Library instance;
            return instance;
        }

    private:
        OpenH264Library()
        {
            if (library.open (soname))
            {
                create = reinterpret_cast<int (*) (ISVCEncoder**)> (library.getFunction ("WelsCreateSVCEncoder"));
                destroy = reinterpret_cast<void (*) (ISVCEncoder*)> (library.getFunction ("WelsDestroySVCEncoder"));
            }
            if (isLoaded())
                Logger::info ("H.264 encoder library loaded (" + juce::String (soname) + ")");
            else
                Logger::warning ("H.264 encoder library " + juce::String (soname) + " not available; companion video uses MJPEG");
        }
    };
} // namespace

struct VideoToolboxEncoder::Session
{
    ISVCEncoder* encoder = nullptr;
    int codedWidth = 0;
    int codedHeight = 0;
    /** The I420 planes of one frame, kept from frame to frame and grown only by a larger open. */
    std::vector<juce::uint8> luma, chromaU, chromaV;
    SSourcePicture picture {};
    SFrameBSInfo output {};
};
#else
struct VideoToolboxEncoder::Session
{
};
#endif

namespace
{
    constexpr int evenUp (int n) noexcept { return (n + 1) & ~1; }
} // namespace

VideoToolboxEncoder::VideoToolboxEncoder() = default;

VideoToolboxEncoder::~VideoToolboxEncoder()
{
    close();
}

juce::String VideoToolboxEncoder::checkConfig (const EncoderConfig& c)
{
    const auto size = juce::String (c.width) + "x" + juce::String (c.height);
    if (c.width <= 0 || c.height <= 0)
        return "the size " + size + " is empty";
    const long long macroblocks = (long long) ((c.width + 15) / 16) * (long long) ((c.height + 15) / 16);
    if (c.width > maxSide || c.height > maxSide || macroblocks > maxMacroblocks)
        return "the size " + size + " is above " + juce::String (maxSide) + " a side or " + juce::String (maxMacroblocks)
             + " macroblocks";
    if (c.maxDimension > 0 && (c.width > c.maxDimension || c.height > c.maxDimension))
        return "the size " + size + " is above the largest side of " + juce::String (c.maxDimension);
    if (c.fps < 1 || c.fps > 240)
        return "the frame rate " + juce::String (c.fps) + " is outside 1 to 240";
    if (c.bitrateKbps < 1 || c.bitrateKbps > 240000)
        return "the bit rate " + juce::String (c.bitrateKbps) + " kbps is outside 1 to 240000";
    if (c.keyframeIntervalSeconds < 1 || (long long) c.keyframeIntervalSeconds * c.fps > 65535)
        return "the key-frame interval of " + juce::String (c.keyframeIntervalSeconds) + " s is out of range";
    return {};
}

bool VideoToolboxEncoder::open (const EncoderConfig& newConfig)
{
    close();
    config = newConfig;
    frameCount = 0;

    if (const auto problem = checkConfig (config); problem.isNotEmpty())
    {
        Logger::warning ("VideoToolbox: refused to open, " + problem);
        return false;
    }
    if (! openSession())
        return false;
    budgetBits = budgetCapacityBits(); // the first key frame is paid from a full budget
    Logger::info ("VideoToolbox: H.264 session opened (" + juce::String (config.width) + "x" + juce::String (config.height) + " @ "
                  + juce::String (config.bitrateKbps) + " kbps)");
    return true;
}

#if KAVRO_HAVE_OPENH264
bool VideoToolboxEncoder::openSession()
{
    const auto& h264 = OpenH264Library::get();
    if (! h264.isLoaded())
        return false; // said once when the library was looked for

    if (session == nullptr)
        session = std::make_unique<Session>();
    auto& s = *session;

    const int created = h264.create (&s.encoder);
    if (created != 0 || s.encoder == nullptr)
    {
        s.encoder = nullptr;
        Logger::error ("VideoToolbox: failed to create session, status=" + juce::String (created));
        return false;
    }

    int quiet = WELS_LOG_QUIET;
    s.encoder->SetOption (ENCODER_OPTION_TRACE_LEVEL, &quiet);

    s.codedWidth = evenUp (config.width);
    s.codedHeight = evenUp (config.height);

    SEncParamExt param {};
    s.encoder->GetDefaultParams (&param);
    // The camera mode: the screen-content mode keeps the quantiser low, so a busy picture
    // (noise, video, a fast scroll) came out at many times the bit rate whatever was asked.
    param.iUsageType = CAMERA_VIDEO_REAL_TIME;
    param.iPicWidth = s.codedWidth;
    param.iPicHeight = s.codedHeight;
    param.iTargetBitrate = config.bitrateKbps * 1000;
    param.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    param.iRCMode = RC_BITRATE_MODE;
    param.fMaxFrameRate = (float) config.fps;
    param.uiIntraPeriod = (unsigned int) (config.keyframeIntervalSeconds * config.fps);
    param.iTemporalLayerNum = 1;
    param.iSpatialLayerNum = 1;
    param.iNumRefFrame = 1;
    param.eSpsPpsIdStrategy = CONSTANT_ID;
    param.iEntropyCodingModeFlag = 1; // CABAC: the Main profile
    // Every submitted frame comes out; the frames the bit rate has no room for are not
    // submitted (encode's budget), which OpenH264's own skipping, judged on its buffer
    // alone, let through seconds too late after a large key frame.
    param.bEnableFrameSkip = false;
    param.bEnableSceneChangeDetect = false;
    param.bEnableLongTermReference = false;
    param.bEnableDenoise = false;
    param.bEnableBackgroundDetection = true;
    param.bEnableAdaptiveQuant = true;
    param.bEnableFrameCroppingFlag = true;
    param.iMultipleThreadIdc = 1; // the broadcaster spreads streams over its own pool
    auto& layer = param.sSpatialLayers[0];
    layer.iVideoWidth = s.codedWidth;
    layer.iVideoHeight = s.codedHeight;
    layer.fFrameRate = (float) config.fps;
    layer.iSpatialBitrate = param.iTargetBitrate;
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.uiProfileIdc = PRO_MAIN;
    layer.uiLevelIdc = LEVEL_UNKNOWN;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;

    const int initialised = s.encoder->InitializeExt (&param);
    if (initialised != cmResultSuccess)
    {
        Logger::error ("VideoToolbox: failed to create session, status=" + juce::String (initialised));
        closeSession();
        return false;
    }
    int format = videoFormatI420;
    s.encoder->SetOption (ENCODER_OPTION_DATAFORMAT, &format);

    const auto lumaBytes = (size_t) s.codedWidth * (size_t) s.codedHeight;
    const auto chromaBytes = lumaBytes / 4;
    s.luma.resize (lumaBytes);
    s.chromaU.resize (chromaBytes);
    s.chromaV.resize (chromaBytes);

    s.picture = {};
    s.picture.iColorFormat = videoFormatI420;
    s.picture.iPicWidth = s.codedWidth;
    s.picture.iPicHeight = s.codedHeight;
    s.picture.iStride[0] = s.codedWidth;
    s.picture.iStride[1] = s.codedWidth / 2;
    s.picture.iStride[2] = s.codedWidth / 2;
    s.picture.pData[0] = s.luma.data();
    s.picture.pData[1] = s.chromaU.data();
    s.picture.pData[2] = s.chromaV.data();
    return true;
}

void VideoToolboxEncoder::closeSession()
{
    if (session == nullptr || session->encoder == nullptr)
        return;
    session->encoder->Uninitialize();
    OpenH264Library::get().destroy (session->encoder);
    session->encoder = nullptr;
}

void VideoToolboxEncoder::convertToPlanes (const juce::Image& image)
{
    // BT.601 limited range in 8-bit fixed point, chroma averaged over each 2 x 2 block.
    // Pixels beyond the image (the odd column or row of an even-rounded frame) repeat its edge.
    auto& s = *session;
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
    const int w = bitmap.width, h = bitmap.height;
    const int ps = bitmap.pixelStride;
    const bool grey = bitmap.pixelFormat == juce::Image::SingleChannel;
    const int cw = s.codedWidth / 2;

    for (int cy = 0; cy < s.codedHeight / 2; ++cy)
    {
        const juce::uint8* rows[2] = { bitmap.getLinePointer (juce::jmin (2 * cy, h - 1)),
                                       bitmap.getLinePointer (juce::jmin (2 * cy + 1, h - 1)) };
        juce::uint8* lumaRows[2] = { s.luma.data() + (size_t) (2 * cy) * (size_t) s.codedWidth,
                                     s.luma.data() + (size_t) (2 * cy + 1) * (size_t) s.codedWidth };
        auto* u = s.chromaU.data() + (size_t) cy * (size_t) cw;
        auto* v = s.chromaV.data() + (size_t) cy * (size_t) cw;

        for (int cx = 0; cx < cw; ++cx)
        {
            int sumR = 0, sumG = 0, sumB = 0;
            for (int dy = 0; dy < 2; ++dy)
            {
                for (int dx = 0; dx < 2; ++dx)
                {
                    const int x = 2 * cx + dx;
                    const auto* p = rows[dy] + (size_t) juce::jmin (x, w - 1) * (size_t) ps;
                    const int b = p[0];
                    const int g = grey ? p[0] : p[1];
                    const int r = grey ? p[0] : p[2];
                    lumaRows[dy][x] = (juce::uint8) (((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
                    sumR += r;
                    sumG += g;
                    sumB += b;
                }
            }
            const int r = (sumR + 2) >> 2, g = (sumG + 2) >> 2, b = (sumB + 2) >> 2;
            u[cx] = (juce::uint8) (((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            v[cx] = (juce::uint8) (((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
}

bool VideoToolboxEncoder::encode (const juce::Image& image, EncodedFrame& frame)
{
    if (session == nullptr || session->encoder == nullptr || ! image.isValid())
        return false;

    if (image.getWidth() != config.width || image.getHeight() != config.height)
    {
        // A window that changed size: a new session at the new size, whose first frame is a
        // key frame with its own parameter sets. A size the encoder cannot take is refused.
        auto resized = config;
        resized.width = image.getWidth();
        resized.height = image.getHeight();
        if (const auto problem = checkConfig (resized); problem.isNotEmpty())
        {
            Logger::throttled ("h264-frame-size", 5000, "VideoToolbox: frame refused, " + problem);
            return false;
        }
        closeSession();
        config = resized;
        if (! openSession())
            return false;
        Logger::info ("VideoToolbox: H.264 session reopened (" + juce::String (config.width) + "x" + juce::String (config.height)
                      + ")");
    }

    auto& s = *session;
    frame.data.clear();
    frame.isKeyframe = false;
    frame.frameNumber = frameCount;

    // The bit-rate budget: a frame's share of the configured rate comes in with every
    // frame offered, up to a second's worth (room for a key frame); what a frame takes goes
    // out. While the budget is spent, frames are not encoded (a gap in the frame numbers),
    // so a picture too busy for the rate gets fewer frames instead of more bits.
    const double frameBits = (double) config.bitrateKbps * 1000.0 / (double) juce::jmax (config.fps, 1);
    budgetBits = juce::jmin (budgetBits + frameBits, budgetCapacityBits());
    if (budgetBits < 0.0)
    {
        ++frameCount;
        return false;
    }

    const auto reserve = (size_t) 4 * ((size_t) config.bitrateKbps * 1000 / 8 / (size_t) juce::jmax (config.fps, 1));
    if (frame.data.capacity() < reserve)
    {
        std::vector<juce::uint8> larger;
        larger.reserve (reserve);
        frame.data.swap (larger);
    }

    convertToPlanes (image);
    s.picture.uiTimeStamp = (long long) (frameCount * 1000 / (juce::uint64) juce::jmax (config.fps, 1));
    s.output = {};
    if (s.encoder->EncodeFrame (&s.picture, &s.output) != cmResultSuccess)
        return false;
    ++frameCount;

    if (s.output.eFrameType == videoFrameTypeSkip || s.output.eFrameType == videoFrameTypeInvalid)
        return false;
    frame.isKeyframe = s.output.eFrameType == videoFrameTypeIDR;

    // The layers' units come with their start codes; an IDR frame's first layer holds the
    // sequence and picture parameter sets.
    for (int l = 0; l < s.output.iLayerNum; ++l)
    {
        const auto& layerInfo = s.output.sLayerInfo[l];
        size_t bytes = 0;
        for (int n = 0; n < layerInfo.iNalCount; ++n)
            bytes += (size_t) juce::jmax (0, layerInfo.pNalLengthInByte[n]);
        frame.data.insert (frame.data.end(), layerInfo.pBsBuf, layerInfo.pBsBuf + bytes);
    }
    budgetBits -= 8.0 * (double) frame.data.size();
    return ! frame.data.empty();
}
#else
bool VideoToolboxEncoder::openSession()
{
    static std::once_flag said;
    std::call_once (said, [] { Logger::warning ("This build has no H.264 encoder library; companion video uses MJPEG"); });
    return false;
}

void VideoToolboxEncoder::closeSession() {}
void VideoToolboxEncoder::convertToPlanes (const juce::Image&) {}

bool VideoToolboxEncoder::encode (const juce::Image&, EncodedFrame&)
{
    return false;
}
#endif

void VideoToolboxEncoder::close()
{
    closeSession();
    session.reset();
    frameCount = 0;
    budgetBits = 0.0;
}

double VideoToolboxEncoder::budgetCapacityBits() const noexcept
{
    return (double) config.bitrateKbps * 1000.0;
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
    // Said once: the trial runs for every new stream and fails the same way each time.
    static std::once_flag said;
    std::call_once (said, [] { Logger::warning ("VideoToolbox unavailable, falling back to MJPEG"); });
    return createMjpegEncoder();
}

std::unique_ptr<VideoEncoder> createMjpegEncoder()
{
    return std::make_unique<MjpegFallbackEncoder>();
}
} // namespace kavrodaw::spatial
