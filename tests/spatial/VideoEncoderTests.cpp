#include "spatial/VideoEncoder.h"

#include <gtest/gtest.h>

namespace kavrodaw::spatial
{
namespace
{
    juce::Image gradientImage (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkblue, 0.0f, 0.0f, juce::Colours::orange,
                                                 (float) width, (float) height, false));
        g.fillAll();
        g.setColour (juce::Colours::white);
        g.drawText ("Kavro", 10, 10, juce::jmax (1, width - 20), juce::jmax (1, height - 20), juce::Justification::centred);
        return image;
    }

    juce::Image decodeJpeg (const EncodedFrame& frame)
    {
        return juce::ImageFileFormat::loadFrom (frame.data.data(), frame.data.size());
    }
} // namespace

TEST (VideoEncoder, OnThisPlatformH264CannotOpenAndMjpegIsChosen)
{
    auto h264 = createVideoEncoder (EncoderType::VideoToolboxH264);
    ASSERT_NE (h264, nullptr);
    EXPECT_TRUE (h264->isH264());
    EXPECT_EQ (h264->getName(), "VideoToolbox H.264");
    EXPECT_FALSE (h264->open (EncoderConfig()));
    EncodedFrame frame;
    EXPECT_FALSE (h264->encode (gradientImage (32, 32), frame));
    EXPECT_FALSE (isH264EncoderAvailable());

    auto best = createBestAvailableEncoder();
    ASSERT_NE (best, nullptr);
    EXPECT_FALSE (best->isH264());
    EXPECT_EQ (best->getName(), "MJPEG Fallback");

    EXPECT_EQ (createVideoEncoder (static_cast<EncoderType> (2)), nullptr);
}

TEST (VideoEncoder, MjpegFrameRoundTripsToTheImageSize)
{
    auto encoder = createMjpegEncoder();
    EncoderConfig config;
    config.width = 1440;
    config.height = 900;
    ASSERT_TRUE (encoder->open (config));

    EncodedFrame frame;
    const auto source = gradientImage (1440, 900);
    ASSERT_TRUE (encoder->encode (source, frame));
    ASSERT_GE (frame.data.size(), 2u);
    EXPECT_EQ (frame.data[0], 0xFF);
    EXPECT_EQ (frame.data[1], 0xD8);
    EXPECT_TRUE (frame.isKeyframe);
    EXPECT_EQ (frame.frameNumber, 0u);

    const auto decoded = decodeJpeg (frame);
    ASSERT_TRUE (decoded.isValid());
    EXPECT_EQ (decoded.getWidth(), 1440);
    EXPECT_EQ (decoded.getHeight(), 900);
    // Colours survive the trip within JPEG's loss.
    const auto before = source.getPixelAt (720, 850);
    const auto after = decoded.getPixelAt (720, 850);
    EXPECT_NEAR (before.getRed(), after.getRed(), 24);
    EXPECT_NEAR (before.getBlue(), after.getBlue(), 24);
}

TEST (VideoEncoder, MjpegNumbersFramesFromEveryOpenAndTakesAnySize)
{
    auto encoder = createMjpegEncoder();
    ASSERT_TRUE (encoder->open (EncoderConfig()));
    EncodedFrame frame;
    ASSERT_TRUE (encoder->encode (gradientImage (640, 480), frame));
    const auto largeBytes = frame.data.size();
    ASSERT_TRUE (encoder->encode (gradientImage (16, 8), frame));
    EXPECT_EQ (frame.frameNumber, 1u);
    EXPECT_LT (frame.data.size(), largeBytes); // only the small image, nothing of the large one
    const auto small = decodeJpeg (frame);
    EXPECT_EQ (small.getWidth(), 16);
    EXPECT_EQ (small.getHeight(), 8);
    ASSERT_TRUE (encoder->encode (gradientImage (16, 8), frame));
    EXPECT_EQ (frame.frameNumber, 2u);

    encoder->close();
    ASSERT_TRUE (encoder->open (EncoderConfig()));
    ASSERT_TRUE (encoder->encode (gradientImage (16, 8), frame));
    EXPECT_EQ (frame.frameNumber, 0u);

    EXPECT_FALSE (encoder->encode (juce::Image(), frame));
}

TEST (VideoEncoder, MjpegEncodesTheSameFrameSmallerUnderTheSameNumber)
{
    auto encoder = createMjpegEncoder();
    ASSERT_TRUE (encoder->open (EncoderConfig()));
    juce::Image noise (juce::Image::ARGB, 400, 300, true, juce::SoftwareImageType());
    juce::Random random (7);
    for (int y = 0; y < noise.getHeight(); ++y)
        for (int x = 0; x < noise.getWidth(); ++x)
            noise.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xFF000000u));

    EncodedFrame frame;
    ASSERT_TRUE (encoder->encode (noise, frame));
    ASSERT_TRUE (encoder->encode (noise, frame));
    const auto fullBytes = frame.data.size();
    ASSERT_TRUE (encoder->encodeSmaller (noise, frame));
    EXPECT_LT (frame.data.size(), fullBytes);
    EXPECT_EQ (frame.frameNumber, 1u);
    EXPECT_TRUE (decodeJpeg (frame).isValid());

    ASSERT_TRUE (encoder->encode (noise, frame));
    EXPECT_EQ (frame.frameNumber, 2u);
    EXPECT_EQ (frame.data.size(), fullBytes); // the usual quality again

    VideoToolboxEncoder h264;
    EXPECT_FALSE (h264.encodeSmaller (noise, frame));
}
} // namespace kavrodaw::spatial
