#include "spatial/VideoEncoder.h"

#include "app/Logger.h"
#include "support/MessagePump.h"

#include <cmath>
#include <map>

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

    /** A picture that moves every frame: a sliding gradient, a box crossing it and a band of
        colour bars, so that motion, edges and colour all reach the encoder. */
    void drawMovingPicture (juce::Image& image, int index)
    {
        const auto w = (float) image.getWidth(), h = (float) image.getHeight();
        juce::Graphics g (image);
        const float shift = (float) (index * 8 % image.getWidth());
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1a2a6c), shift, 0.0f, juce::Colour (0xfffdbb2d), shift + w, h, false));
        g.fillAll();
        g.setColour (juce::Colour (0xffb21f1f));
        g.fillRect (juce::Rectangle<float> (w * 0.1f + (float) (index * 12 % (int) (w * 0.7f)), h * 0.3f, w * 0.15f, h * 0.25f));
        const juce::Colour bars[] = { juce::Colours::white, juce::Colours::yellow, juce::Colours::cyan, juce::Colours::green,
                                      juce::Colours::magenta, juce::Colours::red, juce::Colours::blue };
        for (int i = 0; i < 7; ++i)
        {
            g.setColour (bars[i]);
            g.fillRect (juce::Rectangle<float> ((float) i * w / 7.0f, h * 0.8f, w / 7.0f, h * 0.2f));
        }
    }

    /** Runs a tool to its end; its standard output, or nothing when it failed. */
    juce::String runTool (const juce::StringArray& arguments, bool& succeeded)
    {
        juce::ChildProcess process;
        succeeded = false;
        if (! process.start (arguments, juce::ChildProcess::wantStdOut))
            return {};
        const auto output = process.readAllProcessOutput();
        succeeded = process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
        return output;
    }

    bool haveFfmpeg()
    {
        return juce::File ("/usr/bin/ffmpeg").existsAsFile() && juce::File ("/usr/bin/ffprobe").existsAsFile();
    }

    /** ffprobe's reading of every frame of an Annex-B file: "key,width,height" a line. */
    juce::StringArray probeFrames (const juce::File& stream)
    {
        bool ok = false;
        const auto output = runTool ({ "/usr/bin/ffprobe", "-v", "error", "-f", "h264", "-select_streams", "v:0", "-show_entries",
                                       "frame=key_frame,width,height", "-of", "csv=p=0", stream.getFullPathName() },
                                     ok);
        EXPECT_TRUE (ok) << output;
        return juce::StringArray::fromLines (output.trim());
    }

    /** Does the encoded frame start with the sequence and then the picture parameter set? */
    bool startsWithParameterSets (const EncodedFrame& frame)
    {
        const auto& d = frame.data;
        if (d.size() < 6 || d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 1 || (d[4] & 0x1f) != 7)
            return false;
        for (size_t i = 5; i + 4 < d.size(); ++i)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1)
                return (d[i + 4] & 0x1f) == 8;
        return false;
    }
} // namespace

TEST (VideoEncoder, H264IsChosenWhereItOpensAndRefusesSizesItCannotTake)
{
    auto h264 = createVideoEncoder (EncoderType::VideoToolboxH264);
    ASSERT_NE (h264, nullptr);
    EXPECT_TRUE (h264->isH264());
    EncodedFrame frame;
    EXPECT_FALSE (h264->encode (gradientImage (32, 32), frame)); // not open yet

    ASSERT_TRUE (isH264EncoderAvailable()) << "libopenh264 is missing (scripts/bootstrap.sh installs it)";
    auto best = createBestAvailableEncoder();
    ASSERT_NE (best, nullptr);
    EXPECT_TRUE (best->isH264());
    EXPECT_EQ (createVideoEncoder (static_cast<EncoderType> (2)), nullptr);

    juce::StringArray lines;
    Logger::setSink ([&] (const juce::String& line) { lines.add (line); });
    struct Case
    {
        int width, height, fps, bitrate, maxDimension;
    };
    const Case refused[] = { { 0, 720, 30, 8000, 1920 },    { 1280, 0, 30, 8000, 1920 }, { -4, 720, 30, 8000, 1920 },
                             { 2560, 1440, 30, 8000, 1920 }, { 5000, 100, 30, 8000, 0 },  { 4096, 4096, 30, 8000, 0 },
                             { 1280, 720, 0, 8000, 1920 },   { 1280, 720, 30, 0, 1920 } };
    for (const auto& c : refused)
    {
        EncoderConfig config;
        config.width = c.width;
        config.height = c.height;
        config.fps = c.fps;
        config.bitrateKbps = c.bitrate;
        config.maxDimension = c.maxDimension;
        lines.clear();
        EXPECT_FALSE (h264->open (config)) << c.width << "x" << c.height;
        EXPECT_FALSE (h264->encode (gradientImage (64, 64), frame));
        EXPECT_TRUE (test::pumpUntil ([&] { return lines.joinIntoString ("\n").contains ("refused to open"); })) << c.width << "x" << c.height;
    }
    Logger::setSink ({});

    // Three frames after open are 0, 1, 2; a reopen starts at 0 again with a key frame.
    EncoderConfig small;
    small.width = 64;
    small.height = 48;
    ASSERT_TRUE (h264->open (small));
    for (juce::uint64 i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (h264->encode (gradientImage (64, 48), frame));
        EXPECT_EQ (frame.frameNumber, i);
        EXPECT_EQ (frame.isKeyframe, i == 0);
    }
    h264->close();
    EXPECT_FALSE (h264->encode (gradientImage (64, 48), frame));
    ASSERT_TRUE (h264->open (small));
    ASSERT_TRUE (h264->encode (gradientImage (64, 48), frame));
    EXPECT_EQ (frame.frameNumber, 0u);
    EXPECT_TRUE (frame.isKeyframe);
    EXPECT_TRUE (startsWithParameterSets (frame));
}

TEST (VideoEncoder, H264StreamDecodesWithFfmpegWithKeyFramesEverySecondAndAbove30Db)
{
    if (! haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/bootstrap.sh installs it)";
    constexpr int width = 1280, height = 720, fps = 30, frames = 2 * fps;

    auto encoder = createBestAvailableEncoder();
    ASSERT_TRUE (encoder->isH264());
    EncoderConfig config;
    config.width = width;
    config.height = height;
    config.fps = fps;
    ASSERT_TRUE (encoder->open (config));

    const juce::TemporaryFile streamFile (".h264");
    const juce::TemporaryFile decodedFile (".rgb");
    {
        juce::FileOutputStream out (streamFile.getFile());
        ASSERT_TRUE (out.openedOk());
        juce::Image picture (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        EncodedFrame frame;
        for (int i = 0; i < frames; ++i)
        {
            drawMovingPicture (picture, i);
            ASSERT_TRUE (encoder->encode (picture, frame)) << "frame " << i;
            EXPECT_EQ (frame.frameNumber, (juce::uint64) i);
            EXPECT_EQ (frame.isKeyframe, i % fps == 0) << "frame " << i;
            if (frame.isKeyframe)
                EXPECT_TRUE (startsWithParameterSets (frame)) << "frame " << i;
            out.write (frame.data.data(), frame.data.size());
        }
    }

    // Every frame decodes, and the decoder finds the key frames where the encoder said.
    const auto probed = probeFrames (streamFile.getFile());
    ASSERT_EQ (probed.size(), frames);
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ (probed[i], juce::String (i % fps == 0 ? "1" : "0") + "," + juce::String (width) + "," + juce::String (height))
            << "frame " << i;

    bool decoded = false;
    runTool ({ "/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "h264", "-i", streamFile.getFile().getFullPathName(), "-f", "rawvideo",
               "-pix_fmt", "rgb24", decodedFile.getFile().getFullPathName() },
             decoded);
    ASSERT_TRUE (decoded);
    const auto frameBytes = (size_t) width * height * 3;
    ASSERT_EQ ((size_t) decodedFile.getFile().getSize(), frameBytes * frames);

    juce::FileInputStream in (decodedFile.getFile());
    std::vector<juce::uint8> rgb (frameBytes);
    juce::Image picture (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    double worst = 1000.0;
    for (int i = 0; i < frames; ++i)
    {
        ASSERT_EQ (in.read (rgb.data(), (int) frameBytes), (int) frameBytes);
        drawMovingPicture (picture, i);
        const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
        double squared = 0.0;
        for (int y = 0; y < height; ++y)
        {
            const auto* row = rgb.data() + (size_t) y * width * 3;
            for (int x = 0; x < width; ++x)
            {
                const auto colour = source.getPixelColour (x, y);
                const int dr = colour.getRed() - row[3 * x], dg = colour.getGreen() - row[3 * x + 1],
                          db = colour.getBlue() - row[3 * x + 2];
                squared += dr * dr + dg * dg + db * db;
            }
        }
        const double mse = squared / (3.0 * width * height);
        const double psnr = mse <= 0.0 ? 99.0 : 10.0 * std::log10 (255.0 * 255.0 / mse);
        worst = juce::jmin (worst, psnr);
    }
    EXPECT_GT (worst, 30.0);
    RecordProperty ("worst_psnr_db", juce::String (worst, 1).toStdString());
}

TEST (VideoEncoder, H264KeepsToTheConfiguredBitRateOnANoisyPicture)
{
    ASSERT_TRUE (isH264EncoderAvailable()) << "libopenh264 is missing (scripts/bootstrap.sh installs it)";
    constexpr int width = 640, height = 360, fps = 30, frames = 3 * fps;

    // New noise in every pixel of every frame: no rate is enough for every frame of it.
    juce::Random random (5);
    std::vector<juce::Image> noise;
    for (int i = 0; i < fps; ++i)
    {
        juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
            for (int x = 0; x < width; ++x)
                row[x].setARGB (255, (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                (juce::uint8) random.nextInt (256));
        }
        noise.push_back (image);
    }

    std::map<int, double> measuredKbps;
    for (const int kbps : { 1000, 3000 })
    {
        SCOPED_TRACE (juce::String (kbps) + " kbps");
        auto encoder = createVideoEncoder (EncoderType::VideoToolboxH264);
        EncoderConfig config;
        config.width = width;
        config.height = height;
        config.fps = fps;
        config.bitrateKbps = kbps;
        ASSERT_TRUE (encoder->open (config));

        EncodedFrame frame;
        double bytes = 0;
        int sent = 0;
        juce::uint64 lastNumber = 0;
        for (int i = 0; i < frames; ++i)
        {
            if (! encoder->encode (noise[(size_t) (i % fps)], frame))
                continue;
            if (sent == 0)
            {
                EXPECT_EQ (frame.frameNumber, 0u) << "the first frame always comes out";
                EXPECT_TRUE (frame.isKeyframe && startsWithParameterSets (frame));
            }
            else
            {
                EXPECT_GT (frame.frameNumber, lastNumber);
            }
            EXPECT_EQ (frame.frameNumber, (juce::uint64) i) << "a left-out frame leaves a gap in the numbers";
            lastNumber = frame.frameNumber;
            bytes += (double) frame.data.size();
            ++sent;
        }
        const double measured = bytes * 8.0 / (frames / (double) fps) / 1000.0;
        measuredKbps[kbps] = measured;
        RecordProperty (("measured_kbps_at_" + std::to_string (kbps)).c_str(), juce::String (measured, 0).toStdString());
        EXPECT_LE (measured, 1.5 * kbps) << sent << " frames sent";
        EXPECT_GE (sent, 2) << "the stream goes on, with fewer frames";
    }
    EXPECT_GT (measuredKbps[3000], 1.5 * measuredKbps[1000]) << "a higher rate gives a larger stream";
}

TEST (VideoEncoder, H264ReopensWithAKeyFrameWhenTheFrameSizeChanges)
{
    if (! haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/bootstrap.sh installs it)";
    auto encoder = createBestAvailableEncoder();
    ASSERT_TRUE (encoder->isH264());
    EncoderConfig config;
    config.width = 320;
    config.height = 240;
    ASSERT_TRUE (encoder->open (config));

    // A window that grows, shrinks to an odd size and grows past what the encoder takes.
    struct Step
    {
        int width, height;
        bool accepted;
    };
    const Step steps[] = { { 320, 240, true }, { 320, 240, true }, { 640, 360, true }, { 640, 360, true },
                           { 33, 17, true },   { 33, 17, true },   { 2400, 200, false }, { 640, 360, true } };
    const juce::TemporaryFile streamFile (".h264");
    juce::StringArray expected;
    {
        juce::FileOutputStream out (streamFile.getFile());
        ASSERT_TRUE (out.openedOk());
        EncodedFrame frame;
        int previousWidth = 0;
        juce::uint64 number = 0;
        for (const auto& step : steps)
        {
            juce::Image picture (juce::Image::ARGB, step.width, step.height, false, juce::SoftwareImageType());
            drawMovingPicture (picture, (int) number);
            ASSERT_EQ (encoder->encode (picture, frame), step.accepted) << step.width << "x" << step.height;
            if (! step.accepted)
                continue;
            EXPECT_EQ (frame.frameNumber, number++);
            const bool newSize = step.width != previousWidth;
            EXPECT_EQ (frame.isKeyframe, newSize);
            if (newSize)
                EXPECT_TRUE (startsWithParameterSets (frame));
            previousWidth = step.width;
            out.write (frame.data.data(), frame.data.size());
            // Odd sides are coded one pixel larger, the edge repeated.
            expected.add (juce::String (newSize ? "1" : "0") + "," + juce::String ((step.width + 1) & ~1) + ","
                          + juce::String ((step.height + 1) & ~1));
        }
    }
    EXPECT_EQ (probeFrames (streamFile.getFile()), expected);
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
