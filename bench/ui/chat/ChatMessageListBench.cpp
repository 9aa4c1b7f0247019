#include <benchmark/benchmark.h>

#include "ui/Theme.h"
#include "ui/chat/ChatMarkdown.h"
#include "ui/chat/ChatMessageList.h"

#include <algorithm>
#include <chrono>
#include <malloc.h>

using namespace kavrodaw;
using Role = ui::ChatMessageList::Role;

namespace
{
/** The kinds of message a long conversation holds, in turn. */
juce::String mixedMessage (int i, Role& role)
{
    switch (i % 5)
    {
        case 0: role = Role::user; return "Make the chorus bigger, add a pad on bar " + juce::String (i);
        case 1: role = Role::assistant; return "## Chorus\nAdded a **pad** on *Keys* with `Reverb` at 30 %.\n\n- Pad: Warm Strings\n  - Attack 120 ms\n- Level -6 dB\n1. Bar 17\n2. Bar 25";
        case 2: role = Role::assistant; return "Here is the pattern:\n```\nkick: x...x...x...x...\nsnare: ....x.......x...\nhats: x.x.x.x.x.x.x.x.\n```\n> Tip: nudge the hats late.";
        case 3: role = Role::error; return "Could not find a track named **Lead**.";
        default: role = Role::assistant; return juce::String::repeatedString ("The arrangement now has a fuller chorus. ", 6);
    }
}

void fill (ui::ChatMessageList& list, int count)
{
    for (int i = 0; i < count; ++i)
    {
        Role role = Role::assistant;
        const auto text = mixedMessage (i, role);
        list.append (role, text);
    }
}

/** One reply of 1 MB made of the mixed messages, one after the other. */
juce::String oneMegabyteReply()
{
    juce::String text;
    for (int i = 0; text.length() < 1024 * 1024; ++i)
    {
        Role role = Role::assistant;
        text << mixedMessage (i, role) << "\n\n";
    }
    return text;
}

/** Paints what a 420 x 800 viewport scrolled to the end shows. */
void paintVisibleEnd (ui::ChatMessageList& list, juce::Image& image)
{
    juce::Graphics g (image);
    const int top = std::max (0, list.getContentHeight() - image.getHeight());
    g.setOrigin (0, -top);
    g.reduceClipRegion (0, top, image.getWidth(), image.getHeight());
    list.paint (g);
}
} // namespace

// With 1,000 mixed messages present: append one and repaint the visible end, 200 times.
// Target: p99 under 16.7 ms (a frame).
static void BM_ChatAppendAndRepaintWithThousandMessages (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    for (auto _ : state)
    {
        ui::ChatMessageList list;
        list.setSize (420, 10);
        fill (list, 1000);
        juce::Image image (juce::Image::ARGB, 420, 800, true);
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i)
        {
            Role role = Role::assistant;
            const auto text = mixedMessage (i, role);
            const auto start = std::chrono::steady_clock::now();
            list.append (role, text);
            paintVisibleEnd (list, image);
            ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        }
        std::sort (ms.begin(), ms.end());
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[(ms.size() * 99) / 100];
        state.counters["max_ms"] = ms.back();
    }
}
BENCHMARK (BM_ChatAppendAndRepaintWithThousandMessages)->Unit (benchmark::kMillisecond)->Iterations (3);

// The panel widened from 420 to 600 px and back with 1,000 messages, the list in its
// viewport scrolled to the end as the panel keeps it. Target: under 16 ms a change.
static void BM_ChatResizeWithThousandMessages (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    juce::Viewport viewport;
    ui::ChatMessageList list;
    viewport.setViewedComponent (&list, false);
    viewport.setBounds (0, 0, 420, 800);
    list.setSize (420, 10);
    fill (list, 1000);
    viewport.setViewPosition (0, list.getHeight());
    int width = 420;
    for (auto _ : state)
    {
        width = width == 420 ? 600 : 420;
        list.setSize (width, list.getHeight());
        viewport.setViewPosition (0, list.getHeight());
        benchmark::DoNotOptimize (list.getContentHeight());
    }
    state.counters["exact_blocks_per_change"] = (double) list.takeExactLayoutCount() / (double) state.iterations();
}
BENCHMARK (BM_ChatResizeWithThousandMessages)->Unit (benchmark::kMillisecond);

// One reply of 1 MB of markdown (headings, paragraphs, lists, code) added to the panel
// and shown at its end. Target: under 200 ms.
static void BM_ChatOneMegabyteOfMarkdown (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    const auto text = oneMegabyteReply();
    for (auto _ : state)
    {
        juce::Viewport viewport;
        ui::ChatMessageList list;
        viewport.setViewedComponent (&list, false);
        viewport.setBounds (0, 0, 420, 800);
        list.setSize (420, 10);
        list.append (Role::assistant, text);
        viewport.setViewPosition (0, list.getHeight());
        juce::Image image (juce::Image::ARGB, 420, 800, true);
        paintVisibleEnd (list, image);
        benchmark::DoNotOptimize (list.getContentHeight());
    }
    state.counters["bytes"] = (double) text.getNumBytesAsUTF8();
}
BENCHMARK (BM_ChatOneMegabyteOfMarkdown)->Unit (benchmark::kMillisecond);

// The parse alone of that 1 MB reply: the help window's block types share this parser,
// and the chat's parse must not grow slower with them.
static void BM_ChatParseOneMegabyte (benchmark::State& state)
{
    const auto text = oneMegabyteReply();
    for (auto _ : state)
        benchmark::DoNotOptimize (ui::ChatMarkdown::parse (text).size());
    state.counters["bytes"] = (double) text.getNumBytesAsUTF8();
}
BENCHMARK (BM_ChatParseOneMegabyte)->Unit (benchmark::kMillisecond);

// Heap held per message (parsed blocks and the cached layout), over 1,000 mixed messages.
static void BM_ChatMemoryPerMessage (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    for (auto _ : state)
    {
        const auto before = mallinfo2().uordblks;
        auto list = std::make_unique<ui::ChatMessageList>();
        list->setSize (420, 10);
        fill (*list, 1000);
        const auto after = mallinfo2().uordblks;
        state.counters["bytes_per_message"] = (double) (after - before) / 1000.0;
        list.reset();
    }
}
BENCHMARK (BM_ChatMemoryPerMessage)->Unit (benchmark::kMillisecond)->Iterations (1);
