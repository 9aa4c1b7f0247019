#include "ui/help/HelpArticles.h"

#include "HelpAssets.h"

namespace kavrodaw::ui
{
const std::vector<HelpArticle>& HelpArticleRegistry::getArticles()
{
    static const std::vector<HelpArticle> articles {
        { "getting-started", "Getting Started", "Introduction",
          "Your first session in Kavro -- the core workflow, end to end.", "gettingstarted_md", "herogettingstarted_jpg" },
        { "arrangement", "Arrangement", "Making Music",
          "Tracks, clips, and the timeline -- where your song takes shape.", "arrangement_md", "heroarrangement_jpg" },
        { "transport-recording", "Transport & Recording", "Making Music",
          "Playback, recording, tempo, and time -- the heartbeat of your project.", "transportrecording_md", "herotransport_jpg" },
        { "mixer", "Mixer", "Making Music",
          "Levels, sends, dynamics, and bus routing for every channel.", "mixer_md", "heromixer_jpg" },
        { "plugins", "Plugins", "Making Music",
          "Instruments and effects -- VST3, LV2, and the Kavro stock library.", "plugins_md", "heroplugins_jpg" },
        { "ai-assistant", "AI Assistant", "AI",
          "Your AI co-producer -- generate, arrange, and refine in natural language.", "aiassistant_md", "heroai_jpg" },
        { "settings-hotkeys", "Settings & Hotkeys", "Configuration",
          "Tune Kavro to your studio -- audio devices, themes, and keyboard shortcuts.", "settingshotkeys_md", "herosettings_jpg" },
        { "free-resources", "Free Resources", "Resources",
          "Curated free plugins, sample packs, and tools to round out your setup.", "freeresources_md", "herofreeresources_jpg" },
    };
    return articles;
}

const HelpArticle* HelpArticleRegistry::findById (const juce::String& id)
{
    for (const auto& article : getArticles())
        if (article.id == id)
            return &article;
    return nullptr;
}

juce::String loadHelpText (const char* resourceName)
{
    int size = 0;
    const auto* data = HelpAssets::getNamedResource (resourceName, size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::String::fromUTF8 (data, size);
}
} // namespace kavrodaw::ui
