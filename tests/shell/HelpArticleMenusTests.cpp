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
#include <utility>
#include <vector>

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

    /** Every path of the real window's menu bar ("File > Save"), and the bar's own names. */
    std::set<juce::String> readMenuPaths (juce::StringArray& barNames)
    {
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
            EXPECT_NE (dynamic_cast<ui::MainEditor*> (window.getEditor()), nullptr);
            barNames = window.getMenuBarNames();
            for (int index = 0; index < barNames.size(); ++index)
                collectPaths (window.getMenuForIndex (index, barNames[index]), barNames[index], menuPaths);
        }
        pumpFor (20);
        return menuPaths;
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
    /** The string literals of a C++ source, adjacent ones joined as the compiler joins them;
        comments and character literals are skipped. Each with its line number. */
    std::vector<std::pair<int, juce::String>> stringLiteralsOf (const juce::String& source)
    {
        std::vector<std::pair<int, juce::String>> literals;
        const auto text = source.toStdString();
        const auto n = text.size();
        int line = 1;
        bool joinNext = false;
        for (size_t i = 0; i < n; ++i)
        {
            const char c = text[i];
            if (c == '\n')
                ++line;
            if (c == '/' && i + 1 < n && text[i + 1] == '/')
            {
                while (i < n && text[i] != '\n')
                    ++i;
                --i;
                continue;
            }
            if (c == '/' && i + 1 < n && text[i + 1] == '*')
            {
                for (i += 2; i + 1 < n && ! (text[i] == '*' && text[i + 1] == '/'); ++i)
                    line += text[i] == '\n' ? 1 : 0;
                ++i;
                continue;
            }
            if (c == '\'')
            {
                for (++i; i < n && text[i] != '\''; ++i)
                    i += text[i] == '\\' ? 1 : 0;
                joinNext = false;
                continue;
            }
            if (c == '"')
            {
                std::string value;
                const bool raw = i > 0 && text[i - 1] == 'R';
                if (raw)
                {
                    const auto open = text.find ('(', i);
                    const auto delimiter = ")" + text.substr (i + 1, open - i - 1) + "\"";
                    const auto end = text.find (delimiter, open);
                    value = text.substr (open + 1, end - open - 1);
                    for (auto k = i; k < end; ++k)
                        line += text[k] == '\n' ? 1 : 0;
                    i = end + delimiter.size() - 1;
                }
                else
                {
                    for (++i; i < n && text[i] != '"'; ++i)
                    {
                        if (text[i] == '\\' && i + 1 < n)
                        {
                            ++i;
                            value += text[i] == 'n' ? '\n' : text[i];
                        }
                        else
                        {
                            value += text[i];
                        }
                    }
                }
                if (joinNext && ! literals.empty())
                    literals.back().second << juce::String::fromUTF8 (value.c_str());
                else
                    literals.emplace_back (line, juce::String::fromUTF8 (value.c_str()));
                joinNext = true;
                continue;
            }
            if (! juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) c))
                joinNext = false;
        }
        return literals;
    }

    bool isWordCharacter (juce::juce_wchar c) { return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_'; }

    /** The menu paths a text names that the menus do not have: each place where a menu's
        name (or a name that menus commonly have) is followed by " > " must continue with the
        longest path of the menus it can, as whole words, and that path must not go on with
        another " > ". An item's trailing "..." may be left out. */
    juce::StringArray unknownMenuPathsIn (const juce::String& text, const juce::StringArray& firstNames, const std::set<juce::String>& paths)
    {
        juce::StringArray unknown;
        for (const auto& first : firstNames)
        {
            for (int at = text.indexOf (first + " > "); at >= 0; at = text.indexOf (at + 1, first + " > "))
            {
                if ((at > 0 && isWordCharacter (text[at - 1])) || text.substring (juce::jmax (0, at - 3), at) == " > ")
                    continue; // inside a word, or a later step of a path
                const auto rest = text.substring (at);
                juce::String longest;
                for (const auto& path : paths)
                {
                    for (const auto& form : { path, path.endsWith ("...") ? path.dropLastCharacters (3) : juce::String() })
                    {
                        if (form.isEmpty() || ! form.startsWith (first + " > ") || ! rest.startsWith (form) || form.length() <= longest.length())
                            continue;
                        if (rest.length() > form.length() && isWordCharacter (rest[form.length()]) && isWordCharacter (form.getLastCharacter()))
                            continue; // only the start of a longer word
                        longest = form;
                    }
                }
                if (longest.isEmpty() || rest.substring (longest.length()).startsWith (" > "))
                    unknown.add (rest.upToFirstOccurrenceOf ("\n", false, false).substring (0, 80));
            }
        }
        return unknown;
    }
} // namespace

TEST (HelpArticleMenus, EveryMenuPathAndArticleLinkTheHelpNamesExists)
{
    TempAppData appData;
    LogCapture log;
    juce::StringArray barNames;
    const auto menuPaths = readMenuPaths (barNames);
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
TEST (HelpArticleMenus, EveryMenuPathTheProgramsTextsNameExists)
{
    TempAppData appData;
    LogCapture log;
    juce::StringArray barNames;
    const auto menuPaths = readMenuPaths (barNames);
    ASSERT_TRUE (menuPaths.count ("Settings > Rescan VST plugins") == 1) << "the menus were read";

    // The bar's own menus, and names other programs give menus: a text that names one of
    // those names a menu this program does not have.
    auto firstNames = barNames;
    firstNames.addArray ({ "Edit", "View", "Window", "Preferences", "Options", "Track", "Transport", "Project", "Plugins", "AI" });
    firstNames.removeDuplicates (false);

    const auto check = [&] (const juce::String& where, const juce::String& text, juce::StringArray& wrong)
    {
        for (const auto& path : unknownMenuPathsIn (text, firstNames, menuPaths))
            wrong.add (where + ": " + path);
    };
    {
        SCOPED_TRACE ("the checker itself");
        juce::StringArray wrong;
        check ("a", "Set it in Settings > AI > Freesound API Key.", wrong);
        check ("b", "You can always scan later from Settings > Rescan Plugins.", wrong);
        check ("c", "Use Edit > Undo", wrong);
        check ("d", "Set it under Advanced in Developer > AI Settings... and save.", wrong);
        check ("e", "Save first with File > Save As.", wrong);
        check ("f", "Scan from Settings > Rescan VST plugins, then restart.", wrong);
        EXPECT_EQ (wrong, juce::StringArray ({ "a: Settings > AI > Freesound API Key.", "b: Settings > Rescan Plugins.", "c: Edit > Undo" }));
    }

    juce::StringArray wrong;
    int sources = 0;
    for (const auto& file : juce::File (KAVRO_SOURCE_DIR).findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
    {
        ++sources;
        const auto where = file.getRelativePathFrom (juce::File (KAVRO_SOURCE_DIR));
        for (const auto& [line, literal] : stringLiteralsOf (file.loadFileAsString()))
            if (literal.contains (" > "))
                check (where + ":" + juce::String (line), literal, wrong);
    }
    EXPECT_GT (sources, 100) << "the program's sources were read";
    EXPECT_TRUE (wrong.isEmpty()) << wrong.joinIntoString ("\n");
}
} // namespace kavrodaw::test
