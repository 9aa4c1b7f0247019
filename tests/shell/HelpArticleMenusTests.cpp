#include "ShellTestSupport.h"

#include "app/AppSettings.h"
#include "app/FeatureFlags.h"
#include "services/AssistantServices.h"
#include "shell/MainWindow.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "ui/editor/MainEditor.h"
#include "ui/help/HelpArticles.h"

#include <gtest/gtest.h>

#include <set>

// The help articles and the feature switches' descriptions send the user to menus: each
// "A > B" they name is a path of the real window's menu bar, and each link between
// articles names an article that exists.
namespace kavrodaw::test
{
namespace
{
    /** Every path of a menu, "Parent > Item", submenus included; a submenu whose title
        carries a current value in brackets ("UI Scale (100%)") also by its plain name. */
    void collectPaths (const juce::PopupMenu& menu, const juce::String& prefix, std::set<juce::String>& paths)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator || item.text.isEmpty())
                continue;
            juce::StringArray names { item.text };
            if (item.text.endsWithChar (')') && item.text.contains (" ("))
                names.add (item.text.upToLastOccurrenceOf (" (", false, false));
            for (const auto& name : names)
            {
                const auto path = prefix + " > " + name;
                paths.insert (path);
                if (item.subMenu != nullptr)
                    collectPaths (*item.subMenu, path, paths);
            }
        }
    }

    struct Named
    {
        juce::String where;
        juce::String path;
    };

    /** The "A > B" paths a text names in bold, and any " > " left outside bold (a path
        written without its markup), outside code blocks and quote markers. */
    void pathsIn (const juce::String& where, const juce::String& text, std::vector<Named>& paths, juce::StringArray& loose)
    {
        juce::StringArray lines;
        lines.addLines (text);
        bool inCode = false;
        for (auto line : lines)
        {
            if (line.trimStart().startsWith ("```"))
            {
                inCode = ! inCode;
                continue;
            }
            if (inCode)
                continue;
            if (line.startsWith ("> "))
                line = line.substring (2);
            juce::String outside;
            for (int at = 0;;)
            {
                const auto open = line.indexOf (at, "**");
                const auto close = open < 0 ? -1 : line.indexOf (open + 2, "**");
                if (close < 0)
                {
                    outside << line.substring (at);
                    break;
                }
                outside << line.substring (at, open);
                const auto bold = line.substring (open + 2, close);
                if (bold.contains (" > "))
                    paths.push_back ({ where, bold });
                at = close + 2;
            }
            if (outside.contains (" > "))
                loose.add (where + ": " + line);
        }
    }

    /** The targets of [label](target) links in a text. */
    juce::StringArray linkTargets (const juce::String& text)
    {
        juce::StringArray targets;
        for (int at = text.indexOf ("]("); at >= 0; at = text.indexOf (at + 2, "]("))
        {
            const auto end = text.indexOfChar (at + 2, ')');
            if (end > at)
                targets.add (text.substring (at + 2, end));
        }
        return targets;
    }
} // namespace

TEST (HelpArticleMenus, EveryMenuPathAndArticleLinkTheHelpNamesExists)
{
    TempAppData appData;
    LogCapture log;
    AppSettings::setVoiceAssistantEnabled (false);
    FakeNeighbours fakes;
    auto neighbours = fakes.make();
    neighbours.createEditor = []
    {
        ui::MainEditor::Services services;
        kavrodaw::services::AssistantServices::Options assistant;
        assistant.mcpWebSocketPort = 0;
        assistant.mcpHttpPort = 0;
        services.createAssistant = kavrodaw::services::AssistantServices::maker (assistant);
        return std::make_unique<ui::MainEditor> (std::move (services));
    };

    std::set<juce::String> menuPaths;
    {
        MainWindow window ("Kavro", neighbours);
        ASSERT_NE (dynamic_cast<ui::MainEditor*> (window.getEditor()), nullptr);
        const auto names = window.getMenuBarNames();
        for (int index = 0; index < names.size(); ++index)
            collectPaths (window.getMenuForIndex (index, names[index]), names[index], menuPaths);
    }
    pumpFor (20);
    ASSERT_TRUE (menuPaths.count ("File > Save") == 1) << "the menus were read";

    std::vector<Named> named;
    juce::StringArray loose, badLinks;
    for (const auto& article : ui::HelpArticleRegistry::getArticles())
    {
        const auto text = ui::loadHelpText (article.markdownResource);
        ASSERT_TRUE (text.isNotEmpty()) << article.id;
        pathsIn (article.id, text, named, loose);
        for (const auto& target : linkTargets (text))
        {
            const auto external = target.startsWithIgnoreCase ("https://") || target.startsWithIgnoreCase ("http://")
                               || target.startsWithIgnoreCase ("mailto:");
            if (! external && ui::HelpArticleRegistry::findById (target) == nullptr)
                badLinks.add (article.id + ": " + target);
        }
    }
    for (const auto& flag : FeatureFlags::instance().getFlags())
        if (flag.description.contains (" > "))
            named.push_back ({ "flag " + flag.key, flag.description.fromFirstOccurrenceOf ("from ", false, false).upToLastOccurrenceOf (".", false, false) });

    juce::StringArray missing;
    for (const auto& n : named)
        if (menuPaths.count (n.path) == 0)
            missing.add (n.where + ": " + n.path);
    EXPECT_GT (named.size(), 10u) << "the articles name menu paths";
    EXPECT_TRUE (missing.isEmpty()) << missing.joinIntoString ("\n");
    EXPECT_TRUE (loose.isEmpty()) << "paths written outside bold:\n" << loose.joinIntoString ("\n");
    EXPECT_TRUE (badLinks.isEmpty()) << badLinks.joinIntoString ("\n");
}
} // namespace kavrodaw::test
