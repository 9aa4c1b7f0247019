#include <benchmark/benchmark.h>

#include "ui/Theme.h"
#include "ui/chat/ChatMarkdown.h"
#include "ui/help/HelpHeroHeader.h"
#include "ui/help/HelpWindow.h"

#include "HelpAssets.h"

using namespace kavrodaw;

namespace
{
const ui::HelpArticle& longestArticle()
{
    const ui::HelpArticle* longest = nullptr;
    int longestSize = -1;
    for (const auto& article : ui::HelpArticleRegistry::getArticles())
    {
        int size = 0;
        HelpAssets::getNamedResource (article.markdownResource, size);
        if (size > longestSize)
        {
            longestSize = size;
            longest = &article;
        }
    }
    return *longest;
}
} // namespace

// The longest article loaded (parse, blocks, hero decode, layout) into a view of the given width.
// Target: under 30 ms each at 600, 808 and 1400.
static void BM_HelpLongestArticleLoad (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    ui::HelpArticleView view;
    view.setSize ((int) state.range (0) + 10, 720);
    const auto& article = longestArticle();
    for (auto _ : state)
        view.loadArticle (article);
    state.SetLabel (article.id.toStdString());
}
BENCHMARK (BM_HelpLongestArticleLoad)->Arg (600)->Arg (808)->Arg (1400)->Unit (benchmark::kMillisecond);

// A resize of the loaded longest article to another column width: every block lays out again.
// Target: under 16 ms.
static void BM_HelpResizeRelayout (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    ui::HelpArticleView view;
    view.setSize (1000, 720);
    view.loadArticle (longestArticle());
    bool wide = false;
    for (auto _ : state)
    {
        wide = ! wide;
        view.setSize (wide ? 720 : 700, 720);
    }
}
BENCHMARK (BM_HelpResizeRelayout)->Unit (benchmark::kMillisecond);

// Decoding one hero picture from its bytes (the largest, a PNG). Target: under 25 ms.
static void BM_HelpHeroDecode (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    for (auto _ : state)
    {
        ui::help::HeroHeaderBlock hero ("RESOURCES", "Free Resources", "Summary", juce::Colours::blue, "herofreeresources_jpg");
        benchmark::DoNotOptimize (hero.image.getWidth());
    }
}
BENCHMARK (BM_HelpHeroDecode)->Unit (benchmark::kMillisecond);

// A full repaint of a 1080 x 720 help window showing the top of the longest article
// (after the first paint, which draws the hero's backdrop once). Target: under 8 ms.
static void BM_HelpFullRepaint (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    ui::HelpContent content;
    content.setSize (1080, 720);
    content.openArticle (longestArticle().id);
    juce::Image image (juce::Image::ARGB, 1080, 720, true);
    {
        juce::Graphics g (image);
        content.paintEntireComponent (g, true);
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        content.paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_HelpFullRepaint)->Unit (benchmark::kMillisecond);

// A megabyte of article text (many sections, tables, lists, code) through the line parser.
static void BM_HelpParseOneMegabyte (benchmark::State& state)
{
    const auto big = juce::String::repeatedString (
        "## Section\nSome **bold** text with a [link](https://x.test).\n| a | b |\n|---|---|\n| 1 | 2 |\n- item\n```\ncode\n```\n\n",
        10000);
    for (auto _ : state)
        benchmark::DoNotOptimize (ui::parseMarkdownBlocks (big).size());
}
BENCHMARK (BM_HelpParseOneMegabyte)->Unit (benchmark::kMillisecond);
