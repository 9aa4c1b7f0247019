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

// One reply of 1 MB of markdown (headings, paragraphs, lists, code, and one paragraph and
// one code block of 100,000 characters each) added to the panel and shown at its end, as
// the message thread sees it: each of its steps is one slice (the append, the parsed
// reply put in place, the scroll to its end, the paint of what shows). Target: no slice
// over a frame (16.7 ms).
static void BM_ChatOneMegabyteOfMarkdown (benchmark::State& state)
{
    ui::setTheme (ui::Theme::createDarkTheme (1.0f));
    juce::MemoryOutputStream out;
    out << oneMegabyteReply() << "\n\n" << juce::String::repeatedString ("One paragraph that goes on and on. ", 2900) << "\n\n```\n";
    for (int i = 0; i < 4000; ++i)
        out << "kick: x...x...x...x... bar " << i << "\n";
    out << "```\n";
    const auto text = out.toString();
    using Clock = std::chrono::steady_clock;
    auto msSince = [] (Clock::time_point start) { return std::chrono::duration<double, std::milli> (Clock::now() - start).count(); };
    double append = 0.0, install = 0.0, scroll = 0.0, paint = 0.0, wall = 0.0, destroy = 0.0;
    for (auto _ : state)
    {
        const auto begin = Clock::now();
        juce::Viewport viewport;
        auto owned = std::make_unique<ui::ChatMessageList>();
        auto& list = *owned;
        viewport.setViewedComponent (&list, false);
        viewport.setBounds (0, 0, 420, 800);
        list.setSize (420, 10);
        auto start = Clock::now();
        list.append (Role::assistant, text);
        append = msSince (start);
        list.onMessageReady = [&] (int) { install = msSince (start); };
        while (list.isParsing())
        {
            // The slice that puts the parsed reply in place is timed from just before the
            // message loop runs it; a loop that runs nothing does not count.
            start = Clock::now();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        start = Clock::now();
        viewport.setViewPosition (0, list.getHeight());
        scroll = msSince (start);
        juce::Image image (juce::Image::ARGB, 420, 800, true);
        start = Clock::now();
        paintVisibleEnd (list, image);
        paint = msSince (start);
        wall = msSince (begin);
        benchmark::DoNotOptimize (list.getContentHeight());
        start = Clock::now();
        viewport.setViewedComponent (nullptr, false);
        owned.reset();
        destroy = msSince (start);
    }
    state.counters["destroy_ms"] = destroy;
    state.counters["append_ms"] = append;
    state.counters["install_ms"] = install;
    state.counters["scroll_to_end_ms"] = scroll;
    state.counters["paint_ms"] = paint;
    state.counters["longest_slice_ms"] = std::max ({ append, install, scroll, paint, destroy });
    state.counters["wall_ms"] = wall;
    state.counters["bytes"] = (double) text.getNumBytesAsUTF8();
}
BENCHMARK (BM_ChatOneMegabyteOfMarkdown)->Unit (benchmark::kMillisecond)->Iterations (3);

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
