#include <benchmark/benchmark.h>

#include "app/AppSettings.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"
#include "ui/youtube/YouTubeImportPanel.h"
#include "youtube/DependencyManager.h"
#include "youtube/ImportManager.h"

using namespace kavrodaw;

namespace
{
/** Fifty results with long titles, channels, durations and view counts, each with a cached thumbnail. */
youtube::SearchResults fiftyResults()
{
    youtube::SearchResults reply;
    reply.success = true;
    juce::Image thumb (juce::Image::RGB, 320, 180, true);
    {
        juce::Graphics g (thumb);
        g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::purple, 320, 180, false));
        g.fillAll();
    }
    const auto cache = ui::YouTubeImportPanel::thumbnailCacheDir();
    (void) cache.createDirectory();
    for (int i = 0; i < 50; ++i)
    {
        youtube::VideoResult v;
        v.videoId = "video" + juce::String (i).paddedLeft ('0', 6);
        v.title = "A rather long video title number " + juce::String (i) + " that needs an ellipsis in a narrow panel";
        v.channelTitle = "Channel " + juce::String (i);
        v.durationText = "4:13";
        v.viewCount = 1234567 + i;
        juce::FileOutputStream out (cache.getChildFile (v.videoId + ".jpg"));
        out.setPosition (0);
        out.truncate();
        juce::JPEGImageFormat().writeImageToStream (thumb, out);
        reply.videos.push_back (v);
    }
    return reply;
}

/** The panel with fifty results on a 420 x 3000 canvas, all rows visible: one layout and one whole paint. */
void BM_PaintFiftyResultRows (benchmark::State& state)
{
    test::TempAppData appData;
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    AppSettings::setAcceptedYouTubeImportLegal (true);
    youtube::DependencyManager::Options options;
    options.searchPath = {};
    options.binDir = appData.getRoot().getChildFile ("bin");
    youtube::DependencyManager dependencies (options);
    youtube::ImportManager imports (dependencies);
    {
        ui::YouTubeImportPanel panel (dependencies, imports);
        panel.setBounds (0, 0, 420, 3000);
        panel.showSearchResults (fiftyResults());
        int thumbnails = 0;
        for (const auto& image : panel.getThumbnails())
            thumbnails += image.isValid() ? 1 : 0;
        if (thumbnails != 50)
            state.SkipWithError ("the thumbnails did not come from the cache");

        juce::Image canvas (juce::Image::ARGB, 420, 3000, true);
        for (auto _ : state)
        {
            panel.resized();
            juce::Graphics g (canvas);
            panel.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (canvas.getPixelAt (200, 200));
        }
    }
    ui::resetTheme();
}
BENCHMARK (BM_PaintFiftyResultRows)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
