// Window video figures (run on a display with a window manager, e.g. openbox under xvfb-run):
//   mjpegFullHd            one 1920 x 1080 frame of an editor-like picture through the MJPEG
//                          encoder; "jpegBytes" is the frame's size. The target is below 25 ms.
//   h264Stream             ten seconds of 30 fps frames through the H.264 encoder, one frame an
//                          iteration, on three pictures: the editor-like one with its playhead and
//                          one lane moving, noise, and a textured scene panning (a video); at
//                          640 x 360 with 1000 and 3000 kbps and at 1920 x 1080 with 8000 kbps.
//                          "kbps" is the stream's bit rate (configured: "targetKbps"), "worst3sKbps"
//                          the highest over any three seconds, "sentFps" the frames that came out
//                          a second. The target: kbps near targetKbps and worst3sKbps within 1.5
//                          times it on every picture. Beside mjpegFullHd, its 1920 x 1080
//                          editor-like row gives the cost per frame ("jpegBytes" x 30 x 8 / 1000 is
//                          the MJPEG stream's bit rate).
//   captureOnMessageThread one 1440 x 900 window painted into its capture buffer on the message
//                          thread, the time the capture takes from that thread. The target is
//                          below 15 ms.

#include "spatial/NativeWindowCapture.h"
#include "spatial/VideoEncoder.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace kavrodaw;

/** Something like an editor: panels, lanes of clips, text and a gradient. */
void paintEditorLike (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (0xff1d1f24));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2b2f38), 0, 0, juce::Colour (0xff14161a), 0, 80, false));
    g.fillRect (0, 0, width, 80);
    juce::Random random (3);
    for (int lane = 0; 100 + lane * 40 < height; ++lane)
    {
        const int y = 100 + lane * 40;
        g.setColour (juce::Colour (0xff262a31));
        g.fillRect (0, y, width, 38);
        for (int clip = 0; clip < 8; ++clip)
        {
            g.setColour (juce::Colour::fromHSV (random.nextFloat(), 0.6f, 0.8f, 1.0f));
            const int x = 220 + clip * (width / 9);
            g.fillRoundedRectangle ((float) x, (float) y + 2, (float) (width / 10), 34.0f, 4.0f);
            g.setColour (juce::Colours::white);
            g.drawText ("Clip " + juce::String (lane) + "." + juce::String (clip), x + 6, y + 4, 120, 14, juce::Justification::left);
        }
        g.setColour (juce::Colours::lightgrey);
        g.drawText ("Track " + juce::String (lane + 1), 10, y + 10, 180, 16, juce::Justification::left);
    }
}

void mjpegFullHd (benchmark::State& state)
{
    juce::Image frame (juce::Image::ARGB, 1920, 1080, true);
    {
        juce::Graphics g (frame);
        paintEditorLike (g, 1920, 1080);
    }
    auto encoder = spatial::createMjpegEncoder();
    (void) encoder->open (spatial::EncoderConfig());
    spatial::EncodedFrame encoded;
    for (auto _ : state)
    {
        if (! encoder->encode (frame, encoded))
            state.SkipWithError ("encode failed");
        benchmark::DoNotOptimize (encoded.data.data());
    }
    state.counters["jpegBytes"] = (double) encoded.data.size();
}
BENCHMARK (mjpegFullHd)->Unit (benchmark::kMillisecond);

/** The pictures the H.264 stream is measured on. */
enum Picture
{
    editorLike = 0, // the editor with its playhead and one clip moving
    noisy = 1,      // new noise in every pixel of every frame
    moving = 2      // a textured scene panning under a moving box, like a video
};

const char* pictureName (int picture)
{
    return picture == noisy ? "noisy" : picture == moving ? "moving" : "editor-like";
}

/** A second of frames of the picture, drawn before the clock runs. */
std::vector<juce::Image> makeFrames (int picture, int width, int height, int count)
{
    std::vector<juce::Image> frames;
    juce::Random random (7);
    for (int i = 0; i < count; ++i)
    {
        juce::Image frame (juce::Image::ARGB, width, height, true);
        if (picture == noisy)
        {
            const juce::Image::BitmapData pixels (frame, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < height; ++y)
            {
                auto* row = pixels.getLinePointer (y);
                for (int x = 0; x < width * pixels.pixelStride; ++x)
                    row[x] = (juce::uint8) random.nextInt (256);
                for (int x = 0; x < width; ++x)
                    row[x * pixels.pixelStride + 3] = 255;
            }
        }
        else if (picture == moving)
        {
            juce::Graphics g (frame);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff203a43), 0, 0, juce::Colour (0xffd4a373), (float) width,
                                                     (float) height, false));
            g.fillAll();
            // Textured blobs panning left, as a camera moving past a scene.
            juce::Random scene (11);
            for (int b = 0; b < 400; ++b)
            {
                const float x = (float) std::fmod (scene.nextFloat() * (float) width * 2.0f - (float) i * 6.0f + (float) width * 4.0f,
                                                   (float) width * 2.0f) - (float) width * 0.5f;
                const float y = scene.nextFloat() * (float) height;
                const float r = 4.0f + scene.nextFloat() * (float) height * 0.08f;
                g.setColour (juce::Colour::fromHSV (scene.nextFloat(), 0.5f, 0.4f + 0.6f * scene.nextFloat(), 0.8f));
                g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
            }
            g.setColour (juce::Colours::white);
            g.fillRect ((float) ((i * 11) % width), (float) height * 0.4f, (float) width * 0.12f, (float) height * 0.2f);
        }
        else
        {
            juce::Graphics g (frame);
            paintEditorLike (g, width, height);
            g.setColour (juce::Colours::orange);
            g.fillRect ((300 + i * 40) % width, 80, 2, height - 80);
            g.setColour (juce::Colour::fromHSV ((float) i / (float) count, 0.7f, 0.9f, 1.0f));
            g.fillRoundedRectangle ((float) ((220 + i * 20) % width), 142.0f, 200.0f, 34.0f, 4.0f);
        }
        frames.push_back (frame);
    }
    return frames;
}

/** Args: picture, width, height, configured kbps. Each iteration is one frame offered at
    30 fps. Counters: "targetKbps" as configured; "kbps" the stream's rate over all the
    frames; "worst3sKbps" the highest rate over any 3 s of it; "sentFps" the frames that
    came out per second of stream (the rest were left out for the rate); "keyBytes" the
    last key frame's size. The rate is the target: kbps near targetKbps, worst3sKbps
    within 1.5 times it, on every picture. */
void h264Stream (benchmark::State& state)
{
    const int picture = (int) state.range (0);
    spatial::EncoderConfig config;
    config.width = (int) state.range (1);
    config.height = (int) state.range (2);
    config.bitrateKbps = (int) state.range (3);
    state.SetLabel (juce::String (pictureName (picture)).toStdString() + " " + std::to_string (config.width) + "x"
                    + std::to_string (config.height));
    auto encoder = spatial::createVideoEncoder (spatial::EncoderType::VideoToolboxH264);
    if (! encoder->open (config))
    {
        state.SkipWithError ("no H.264 encoder here (libopenh264 missing)");
        return;
    }
    const auto frames = makeFrames (picture, config.width, config.height, config.fps);
    spatial::EncodedFrame encoded;
    std::vector<double> sizes;
    double keyBytes = 0;
    int sent = 0;
    size_t next = 0;
    for (auto _ : state)
    {
        const bool out = encoder->encode (frames[next], encoded);
        next = (next + 1) % frames.size();
        sizes.push_back (out ? (double) encoded.data.size() : 0.0);
        if (out)
        {
            ++sent;
            if (encoded.isKeyframe)
                keyBytes = (double) encoded.data.size();
        }
        benchmark::DoNotOptimize (encoded.data.data());
    }
    const auto window = (size_t) (3 * config.fps);
    double total = 0, worst = 0, inWindow = 0;
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        total += sizes[i];
        inWindow += sizes[i];
        if (i >= window)
            inWindow -= sizes[i - window];
        if (i + 1 >= window)
            worst = std::max (worst, inWindow * 8.0 / 3.0 / 1000.0);
    }
    const auto seconds = (double) sizes.size() / config.fps;
    state.counters["targetKbps"] = config.bitrateKbps;
    state.counters["kbps"] = seconds > 0 ? total * 8.0 / seconds / 1000.0 : 0.0;
    state.counters["worst3sKbps"] = worst;
    state.counters["sentFps"] = seconds > 0 ? sent / seconds : 0.0;
    state.counters["keyBytes"] = keyBytes;
}
BENCHMARK (h264Stream)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (300)
    ->ArgNames ({ "picture", "w", "h", "kbps" })
    ->Args ({ editorLike, 1920, 1080, 8000 })
    ->Args ({ editorLike, 640, 360, 1000 })
    ->Args ({ editorLike, 640, 360, 3000 })
    ->Args ({ noisy, 640, 360, 1000 })
    ->Args ({ noisy, 640, 360, 3000 })
    ->Args ({ noisy, 1920, 1080, 8000 })
    ->Args ({ moving, 640, 360, 1000 })
    ->Args ({ moving, 640, 360, 3000 })
    ->Args ({ moving, 1920, 1080, 8000 });

class EditorLikeWindow final : public juce::TopLevelWindow
{
public:
    EditorLikeWindow() : juce::TopLevelWindow ("Kavro bench", false)
    {
        setOpaque (true);
        setSize (1440, 900);
        addToDesktop (0);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override { paintEditorLike (g, getWidth(), getHeight()); }
};

void captureOnMessageThread (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        state.SkipWithError ("no display");
        return;
    }
    EditorLikeWindow window;
    const auto id = spatial::getNativeWindowId (window.getPeer());
    juce::Image target (juce::Image::ARGB, 1440, 900, true);
    for (auto _ : state)
        if (! spatial::captureWindowToImage (id, target))
            state.SkipWithError ("capture failed");
}
BENCHMARK (captureOnMessageThread)->Unit (benchmark::kMillisecond);
} // namespace
