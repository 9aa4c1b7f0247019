#include "app/AppSettings.h"
#include "app/HotkeyManager.h"
#include "ui/settings/AISettingsPanel.h"
#include "ui/settings/HotkeyEditorPanel.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace kavrodaw::ui
{
namespace
{
/** A private home for the run, so the benchmarks never read or write the user's settings. */
struct PrivateAppData
{
    PrivateAppData()
    {
        ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", root.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        ::setenv ("KAVRO_SECRET_STORE", "file", 1);
        (void) root.createDirectory();
    }
    ~PrivateAppData() { (void) root.deleteRecursively(); }

    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kavro-settings-bench-" + juce::String::toHexString (juce::Random().nextInt64()));
};

/** A settings file of about 1 MB: the dialog's keys among many others. */
void fillSettingsFile()
{
    (void) AppSettings::modifyRoot ([] (juce::DynamicObject& root)
    {
        for (int i = 0; i < 8000; ++i)
            root.setProperty ("filler" + juce::String (i), juce::String::repeatedString ("x", 120));
        root.setProperty ("aiProvider", "openai");
        root.setProperty ("apiKeySource", "local");
        return true;
    });
    AppSettings::setOpenAIApiKey ("sk-bench-0123456789abcdef");
}

// Building the whole dialog: the snapshot and five sections read a 1 MB settings file.
void openAISettingsDialog (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    PrivateAppData appData;
    fillSettingsFile();
    state.counters["settingsBytes"] = (double) AppSettings::getSettingsFile().getSize();
    for (auto _ : state)
    {
        ui::AISettingsPanel panel;
        benchmark::DoNotOptimize (panel.categories.size());
    }
}
BENCHMARK (openAISettingsDialog)->Unit (benchmark::kMillisecond);

// One full repaint of the open dialog (sidebar, card and the visible section): no settings are read.
void repaintAISettingsDialog (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    PrivateAppData appData;
    fillSettingsFile();
    ui::AISettingsPanel panel;
    panel.setSize (700, 520);
    panel.selectCategory ((int) state.range (0));
    juce::Image image (juce::Image::ARGB, 700, 520, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }
}
BENCHMARK (repaintAISettingsDialog)->Arg (0)->Arg (4)->Unit (benchmark::kMicrosecond);

// One keystroke in the key editor's search box over the whole table, then the list's repaint.
void keyEditorSearchKeystroke (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    PrivateAppData appData;
    HotkeyManager manager;
    manager.registerDefaults();
    ui::HotkeyEditorPanel panel (&manager);
    juce::Image image (juce::Image::ARGB, 560, 480, true);
    const juce::String texts[] = { "z", "zo", "zoo", "zoom", "" };
    size_t i = 0;
    for (auto _ : state)
    {
        panel.searchBox.setText (texts[i++ % std::size (texts)], false);
        panel.filterRows();
        juce::Graphics g (image);
        panel.list.paintEntireComponent (g, true);
    }
}
BENCHMARK (keyEditorSearchKeystroke)->Unit (benchmark::kMicrosecond);
} // namespace
} // namespace kavrodaw::ui
