#include <benchmark/benchmark.h>

#include "app/AppSettings.h"
#include "plugins/PluginManager.h"
#include "ui/plugin_windows/PluginBrowserPanel.h"
#include "ui/EmbeddedFonts.h"
#include "ui/Theme.h"

#include <cstdlib>

using namespace kavrodaw;

namespace
{
/** A private configuration folder for the run, removed afterwards. */
struct PrivateConfig
{
    PrivateConfig()
    {
        folder = juce::File::createTempFile ("kavro-bench");
        folder.createDirectory();
        ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~PrivateConfig() { folder.deleteRecursively(); }
    juce::File folder;
};

/** 5 000 catalogue entries across the categories, and a settings file of about 200 KB
    (favourites and roles for a fifth of them, plus unrelated keys).
*/
struct BrowserBed
{
    PrivateConfig config;
    kavrodaw::plugins::PluginManager manager;
    std::unique_ptr<ui::PluginBrowserPanel> panel;

    BrowserBed()
    {
        ui::registerEmbeddedFonts();
        juce::StringArray favourites;
        auto roles = juce::var (new juce::DynamicObject());
        juce::Random random (42);

        for (int i = 0; i < 5000; ++i)
        {
            juce::PluginDescription d;
            d.name = "Plugin " + juce::String (i) + (i % 7 == 0 ? " Reverb" : " Tool");
            d.manufacturerName = "Maker " + juce::String (i % 97);
            d.pluginFormatName = i % 3 == 0 ? "LV2" : "VST3";
            d.fileOrIdentifier = "/plugins/bench/" + d.name + ".vst3";
            d.isInstrument = i % 5 == 0;
            kavrodaw::plugins::PluginDescription entry (d, static_cast<kavrodaw::plugins::PluginCategory> (random.nextInt (19)));
            manager.addManualPlugin (entry);

            if (i % 5 == 1)
            {
                const auto key = kavrodaw::plugins::PluginManager::makePluginKey (entry);
                favourites.add (key);
                roles.getDynamicObject()->setProperty (key, juce::StringArray ({ "compressor", "bus_compressor" }));
            }
        }

        AppSettings::modifyRoot ([&] (juce::DynamicObject& root)
        {
            juce::Array<juce::var> list;
            for (const auto& f : favourites)
                list.add (f);
            root.setProperty ("pluginFavorites", list);
            root.setProperty ("pluginRoles", roles);
            root.setProperty ("padding", juce::String::repeatedString ("x", 100000));
            return true;
        });

        panel = std::make_unique<ui::PluginBrowserPanel> (manager, false);
        panel->setSize (680, 500);
    }
};

BrowserBed& bed()
{
    static BrowserBed instance;
    return instance;
}

// One search keystroke: the list is rebuilt for the new text, then the visible rows of
// the plug-in list and the footer are painted (the thumbnails stay "no preview").
void searchKeystroke (benchmark::State& state)
{
    auto& b = bed();
    state.counters["settingsKB"] = (double) AppSettings::getSettingsFile().getSize() / 1024.0;
    auto& list = b.panel->getPluginList();
    juce::Image canvas (juce::Image::ARGB, 680, 500, true);
    const juce::StringArray queries { "p", "pl", "plu", "plug", "plugin 1", "reverb", "maker 4", "tool" };
    int n = 0;

    for (auto _ : state)
    {
        b.panel->getSearchBox().setText (queries[n++ % queries.size()], false);
        b.panel->textEditorTextChanged (b.panel->getSearchBox());
        juce::Graphics g (canvas);
        list.paintEntireComponent (g, true);
        b.panel->paint (g); // the footer and headings
        benchmark::DoNotOptimize (b.panel->getFilteredPlugins().size());
    }
}
BENCHMARK (searchKeystroke)->Unit (benchmark::kMillisecond);

// One repaint of the category column (each row asks the manager for its count).
void categoryListRepaint (benchmark::State& state)
{
    auto& b = bed();
    auto& list = b.panel->getCategoryList();
    juce::Image canvas (juce::Image::ARGB, list.getWidth(), list.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        list.paintEntireComponent (g, true);
    }
}
BENCHMARK (categoryListRepaint)->Unit (benchmark::kMillisecond);
} // namespace
