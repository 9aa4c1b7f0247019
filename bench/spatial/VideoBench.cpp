// Window video figures (run on a display with a window manager, e.g. openbox under xvfb-run):
//   mjpegFullHd            one 1920 x 1080 frame of an editor-like picture through the MJPEG
//                          encoder; "jpegBytes" is the frame's size. The target is below 25 ms.
//   h264FullHd             one 1920 x 1080 frame of the same picture, its playhead and one lane
//                          moving from frame to frame, through the H.264 encoder at 8000 kbps and
//                          30 fps; "kbps" is the stream's bit rate over the frames encoded (the
//                          configured one is "targetKbps"), "keyBytes" the last key frame's size.
//                          Beside mjpegFullHd: its cost per frame, and "jpegBytes" x 30 x 8 / 1000
//                          is the MJPEG stream's bit rate.
//   captureOnMessageThread one 1440 x 900 window painted into its capture buffer on the message
//                          thread, the time the capture takes from that thread. The target is
//                          below 15 ms.

#include "spatial/NativeWindowCapture.h"
#include "spatial/VideoEncoder.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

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

void h264FullHd (benchmark::State& state)
{
    auto encoder = spatial::createVideoEncoder (spatial::EncoderType::VideoToolboxH264);
    spatial::EncoderConfig config; // 1920 x 1080, 30 fps, 8000 kbps, a key frame every second
    if (! encoder->open (config))
    {
        state.SkipWithError ("no H.264 encoder here (libopenh264 missing)");
        return;
    }
    // A second of moving pictures, drawn before the clock runs.
    std::vector<juce::Image> frames;
    for (int i = 0; i < config.fps; ++i)
    {
        juce::Image frame (juce::Image::ARGB, 1920, 1080, true);
        juce::Graphics g (frame);
        paintEditorLike (g, 1920, 1080);
        g.setColour (juce::Colours::orange);
        g.fillRect (300 + i * 40, 80, 2, 1000);
        g.setColour (juce::Colour::fromHSV ((float) i / (float) config.fps, 0.7f, 0.9f, 1.0f));
        g.fillRoundedRectangle ((float) (220 + i * 20), 142.0f, 200.0f, 34.0f, 4.0f);
        frames.push_back (frame);
    }
    spatial::EncodedFrame encoded;
    double bytes = 0, keyBytes = 0;
    size_t next = 0;
    for (auto _ : state)
    {
        if (! encoder->encode (frames[next], encoded))
            state.SkipWithError ("encode failed");
        next = (next + 1) % frames.size();
        bytes += (double) encoded.data.size();
        if (encoded.isKeyframe)
            keyBytes = (double) encoded.data.size();
        benchmark::DoNotOptimize (encoded.data.data());
    }
    const auto seconds = (double) state.iterations() / config.fps;
    state.counters["kbps"] = seconds > 0 ? bytes * 8.0 / seconds / 1000.0 : 0.0;
    state.counters["targetKbps"] = config.bitrateKbps;
    state.counters["keyBytes"] = keyBytes;
}
BENCHMARK (h264FullHd)->Unit (benchmark::kMillisecond)->Iterations (150);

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
