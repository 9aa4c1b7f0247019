#include "app/HotkeyManager.h"
#include "support/MessagePump.h"
#include "support/ShotFiles.h"
#include "ui/UiTestHelpers.h"
#include "ui/chat/ChatMarkdown.h"
#include "ui/help/HelpBlocks.h"
#include "ui/help/HelpHeroHeader.h"
#include "ui/help/HelpReadAloud.h"
#include "ui/help/HelpTableBlock.h"
#include "ui/help/HelpWindow.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace kavrodaw::ui
{
namespace
{
class QuietSpeaker final : public help::Speaker
{
public:
    juce::Result speak (const juce::String&) override { return juce::Result::ok(); }
    juce::String getFailureReason() const override { return {}; }
    void stop() override {}
    bool isSpeaking() const override { return false; }
    bool isSpeechPending() const override { return false; }
    void addListener (Listener*) override {}
    void removeListener (Listener*) override {}
};

class HelpView : public ::testing::Test
{
protected:
    test::ScopedTheme theme { "dark", 1.0f };

    template <typename T>
    static std::vector<T*> blocksOf (HelpArticleView& view)
    {
        std::vector<T*> found;
        for (auto& b : view.getCanvas().getBlocks())
            if (auto* t = dynamic_cast<T*> (b.get()))
                found.push_back (t);
        return found;
    }
};

TEST_F (HelpView, ColumnPlacementAtWideAndNarrowWidths)
{
    EXPECT_EQ (HelpArticleCanvas::columnAt (808), juce::Range<int> (24, 784));
    EXPECT_EQ (HelpArticleCanvas::columnAt (1000), juce::Range<int> (120, 880));
    EXPECT_EQ (HelpArticleCanvas::columnAt (600), juce::Range<int> (24, 576));
    EXPECT_EQ (HelpArticleCanvas::columnAt (807), juce::Range<int> (24, 783));

    HelpArticleView view;
    view.setSize (1000 + 10, 700);
    view.loadArticle (*HelpArticleRegistry::findById ("getting-started"));
    const auto& blocks = view.getCanvas().getBlocks();
    ASSERT_GE (blocks.size(), 3u);
    ASSERT_NE (dynamic_cast<help::HeroHeaderBlock*> (blocks[0].get()), nullptr);
    EXPECT_EQ (blocks[0]->getWidth(), view.getViewport().getMaximumVisibleWidth());
    const int visible = view.getViewport().getMaximumVisibleWidth();
    EXPECT_EQ (blocks[1]->getY(), 312);
    EXPECT_EQ (blocks[1]->getWidth(), 760);
    EXPECT_EQ (blocks[1]->getX(), (visible - 760) / 2);
    for (auto* heading : blocksOf<help::HeadingBlock> (view))
        EXPECT_NE (heading->level, 1) << "the title is shown by the hero";

    view.setSize (600 + 10, 700);
    const int narrow = view.getViewport().getMaximumVisibleWidth();
    EXPECT_EQ (blocks[1]->getX(), 24);
    EXPECT_EQ (blocks[1]->getWidth(), juce::jmin (narrow, 808) - 48);
}

TEST_F (HelpView, SpeakButtonsOnlyOnSectionsAndOnlyWithASpeaker)
{
    QuietSpeaker speaker;
    HelpArticleView view;
    view.setSize (900, 700);
    view.speaker = &speaker;
    view.loadArticle (*HelpArticleRegistry::findById ("mixer"));
    int withButton = 0, level3 = 0;
    for (auto* heading : blocksOf<help::HeadingBlock> (view))
    {
        withButton += heading->getSpeakButton() != nullptr ? 1 : 0;
        if (heading->level == 3)
        {
            ++level3;
            EXPECT_EQ (heading->getSpeakButton(), nullptr);
        }
    }
    EXPECT_EQ (withButton, 6);
    EXPECT_GT (level3, 0);
    EXPECT_NE (blocksOf<help::HeroHeaderBlock> (view)[0]->getSpeakButton(), nullptr);

    view.speaker = nullptr;
    view.loadArticle (*HelpArticleRegistry::findById ("mixer"));
    for (auto* heading : blocksOf<help::HeadingBlock> (view))
        EXPECT_EQ (heading->getSpeakButton(), nullptr);
    EXPECT_EQ (blocksOf<help::HeroHeaderBlock> (view)[0]->getSpeakButton(), nullptr);
}

TEST_F (HelpView, AMissingResourceLeavesAnEmptyCanvasAndLoadsScrollToTheTop)
{
    HelpArticleView view;
    view.setSize (900, 500);
    view.loadArticle (*HelpArticleRegistry::findById ("settings-hotkeys"));
    EXPECT_GT (view.getCanvas().getHeight(), 2000);
    EXPECT_FALSE (blocksOf<help::TableBlock> (view).empty());
    view.getViewport().setViewPosition (0, 900);
    view.setSize (901, 500);
    EXPECT_EQ (view.getViewport().getViewPositionY(), 900) << "a resize keeps the scroll position";

    view.loadArticle (*HelpArticleRegistry::findById ("arrangement"));
    EXPECT_EQ (view.getViewport().getViewPositionY(), 0);

    HelpArticle missing { "x", "X", "S", "", "nothing_md", "nothing_jpg" };
    view.loadArticle (missing);
    EXPECT_TRUE (view.getCanvas().getBlocks().empty());
    EXPECT_EQ (view.getCanvas().getHeight(), 100);
}

TEST_F (HelpView, EveryArticleLaysOutAtEveryWidthAndScale)
{
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        test::ScopedTheme scaled ("dark", scale);
        HelpArticleView view;
        for (const int width : { 0, 1, 600, 1400 })
        {
            view.setSize (width, 400);
            for (const auto& article : HelpArticleRegistry::getArticles())
            {
                view.loadArticle (article);
                for (auto& block : view.getCanvas().getBlocks())
                    EXPECT_LE (block->getRight(), juce::jmax (view.getCanvas().getWidth(), 64)) << article.id << " at " << width;
            }
        }
    }
}

TEST_F (HelpView, EveryHeadingOfAnArticleShowsAsAHeading)
{
    for (const auto& article : HelpArticleRegistry::getArticles())
    {
        SCOPED_TRACE (article.id);
        // The heading lines of the source, code blocks aside; the first, the title, is the hero's.
        juce::StringArray headings;
        bool inCode = false;
        for (const auto& line : juce::StringArray::fromLines (loadHelpText (article.markdownResource)))
        {
            const auto trimmed = line.trim();
            if (trimmed.startsWith ("```"))
                inCode = ! inCode;
            const int hashes = trimmed.length() - trimmed.trimCharactersAtStart ("#").length();
            if (! inCode && hashes >= 1 && hashes <= 6 && trimmed[hashes] == ' ')
                headings.add (trimmed.substring (hashes + 1).trim());
        }
        ASSERT_FALSE (headings.isEmpty());
        headings.remove (0);

        HelpArticleView view;
        view.setSize (900, 700);
        view.loadArticle (article);
        juce::StringArray shown;
        for (auto* heading : blocksOf<help::HeadingBlock> (view))
            shown.add (heading->text);
        EXPECT_EQ (shown, headings);
        for (auto* paragraph : blocksOf<help::ParagraphBlock> (view))
            EXPECT_FALSE (paragraph->text.startsWithChar ('#')) << "shown as text: " << paragraph->text;
    }
}

TEST_F (HelpView, EveryKeyTheHotkeysArticleTablesNameIsTheShortcutTablesKey)
{
    // The factory keys as the key bindings editor shows them, by command name (a name two
    // commands share, as "Undo" in the piano roll, has both keys).
    std::multimap<juce::String, juce::String> keyOf;
    for (const auto& def : HotkeyManager::getDefaultCommands())
        keyOf.emplace (def.name, HotkeyManager::keyToDisplayText (def.defaultKey));
    // The key markdown cannot show on its own in a cell: the article spells it.
    const std::map<juce::String, juce::String> spelled { { "Backtick", "`" } };

    int checked = 0;
    for (const auto& block : parseMarkdownBlocks (loadHelpText (HelpArticleRegistry::findById ("settings-hotkeys")->markdownResource)))
    {
        if (block.type != MarkdownBlock::table || block.rows.empty())
            continue;
        const auto& header = block.rows[0];
        const auto column = [&header] (const char* name) { return (int) (std::find (header.begin(), header.end(), name) - header.begin()); };
        const int keyColumn = column ("Key"), commandColumn = column ("Command");
        if (keyColumn >= (int) header.size() || commandColumn >= (int) header.size())
            continue;
        for (size_t r = 1; r < block.rows.size(); ++r)
        {
            const auto& row = block.rows[r];
            ASSERT_GT (row.size(), (size_t) juce::jmax (keyColumn, commandColumn));
            const auto command = row[(size_t) commandColumn];
            auto key = row[(size_t) keyColumn];
            if (const auto it = spelled.find (key); it != spelled.end())
                key = it->second;
            const auto [first, last] = keyOf.equal_range (command);
            ASSERT_NE (first, last) << "no command \"" << command << "\" in the shortcut table";
            juce::StringArray defaults;
            for (auto it = first; it != last; ++it)
                defaults.add (it->second);
            EXPECT_TRUE (defaults.contains (key)) << command << ": the article says " << key << ", the table "
                                                  << defaults.joinIntoString (" / ");
            ++checked;
        }
    }
    EXPECT_GE (checked, 20) << "the article's key tables were not found";
}

TEST_F (HelpView, NavigatorRowsRoutingAndSelectionPaint)
{
    HelpContent content;
    content.setSize (1080, 720);
    const auto& rows = content.navigator.getRows();
    ASSERT_EQ (rows.size(), 13u);
    EXPECT_EQ (rows[0].label, "INTRODUCTION");
    EXPECT_TRUE (rows[0].isFirstSection);
    EXPECT_EQ (rows.back().articleId, "free-resources");
    EXPECT_EQ (rows.back().y + rows.back().height, 520);

    content.openDefaultArticle();
    EXPECT_EQ (content.navigator.getSelectedRow(), 1);

    // A click on the "Making Music" header opens its first article.
    content.navigator.mouseDown (test::mouseAt (content.navigator, { 50.0f, (float) rows[2].y + 5.0f }));
    EXPECT_EQ (content.navigator.getSelectedRow(), 3);
    const auto& heroes = content.articleView.getCanvas().getBlocks();
    ASSERT_FALSE (heroes.empty());
    EXPECT_EQ (dynamic_cast<help::HeroHeaderBlock&> (*heroes[0]).title, "Arrangement");

    content.openArticle ("no-such-article");
    EXPECT_EQ (content.navigator.getSelectedRow(), 3);

    const auto image = test::paintComponent (content.navigator);
    const auto& t = getTheme();
    const int midY = rows[3].y + rows[3].height / 2;
    EXPECT_TRUE (test::pixelIs (image, 1, midY, t.accent)) << "the selection bar";
    EXPECT_TRUE (test::pixelIs (image, 200, midY, t.insetBackground.overlaidWith (t.accent.withAlpha (0.18f))));
    EXPECT_TRUE (test::pixelIs (image, 200, rows[4].y + rows[4].height / 2, t.insetBackground));

    content.setSize (200, 400);
    EXPECT_EQ (content.navigator.getWidth(), 200);
    EXPECT_EQ (content.articleView.getWidth(), 0);
}

TEST_F (HelpView, ALinkToAnotherArticleOpensItInTheWindow)
{
    HelpContent content;
    content.setSize (1080, 720);
    content.openArticle ("getting-started");

    help::HelpBlockBase* linking = nullptr;
    juce::Rectangle<float> linkRect;
    for (auto& block : content.articleView.getCanvas().getBlocks())
        for (const auto& rect : block->getLinkRects())
            if (rect.url == "arrangement")
            {
                linking = block.get();
                linkRect = rect.bounds;
            }
    ASSERT_NE (linking, nullptr) << "the article links to the arrangement page";

    linking->mouseDown (test::mouseAt (*linking, linkRect.getCentre()));
    ASSERT_TRUE (::kavrodaw::test::pumpUntil ([&content]
    {
        const auto& blocks = content.articleView.getCanvas().getBlocks();
        return ! blocks.empty() && dynamic_cast<help::HeroHeaderBlock&> (*blocks[0]).title == "Arrangement";
    }));
    const auto& rows = content.navigator.getRows();
    EXPECT_EQ (rows[(size_t) content.navigator.getSelectedRow()].articleId, "arrangement");
}

/** This process's children that have ended but were not waited for, among those that ran
    the browser programs the test names. (The toolkit itself may leave one behind that asked
    the desktop for its theme and answered too late: that one is not the link's.) */
int defunctChildren()
{
    const juce::StringArray browserNames { "xdg-open", "false", "true" };
    int count = 0;
    const auto self = juce::String ((int) getpid());
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        juce::StringArray fields;
        fields.addTokens (afterName, " ", {});
        if (fields.size() > 2 && fields[0] == "Z" && fields[1] == self && browserNames.contains (name))
            ++count;
    }
    return count;
}

TEST_F (HelpView, ALinkWithNoBrowserSaysSoWithTheAddressAndLeavesNoChildBehind)
{
    const juce::String address ("https://kavro.app/guide");
    struct Case
    {
        const char* name;
        juce::StringArray programs;
    };
    const Case cases[] = {
        { "no browser program at all", { "/nonexistent/xdg-open" } },
        { "a browser program that finds nothing to open with", { "/bin/false" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        help::setBrowserProgramsForTesting (c.programs);
        help::ParagraphBlock paragraph ("Read [the guide](" + address + ").");
        paragraph.layoutAtWidth (400);
        ASSERT_FALSE (paragraph.getLinkRects().empty());
        paragraph.mouseDown (test::mouseAt (paragraph, paragraph.getLinkRects().front().bounds.getCentre()));

        ASSERT_TRUE (::kavrodaw::test::pumpUntil ([] { return help::getNoBrowserNotice() != nullptr; }));
        auto* notice = help::getNoBrowserNotice();
        EXPECT_EQ (notice->getName(), "No web browser was found");
        ASSERT_NE (notice->getTextEditor ("address"), nullptr);
        EXPECT_EQ (notice->getTextEditor ("address")->getText(), address);
        EXPECT_EQ (defunctChildren(), 0);
        notice->exitModalState (0);
        ASSERT_TRUE (::kavrodaw::test::pumpUntil ([] { return help::getNoBrowserNotice() == nullptr; }));
    }

    // A browser that opens the address: no note.
    help::setBrowserProgramsForTesting ({ "/bin/true" });
    bool opened = false, reported = false;
    help::launchInBrowser (address, [&] (bool ok) { opened = ok; reported = true; });
    ASSERT_TRUE (::kavrodaw::test::pumpUntil ([&] { return reported; }));
    EXPECT_TRUE (opened);
    EXPECT_EQ (help::getNoBrowserNotice(), nullptr);
    EXPECT_EQ (defunctChildren(), 0);
    help::setBrowserProgramsForTesting ({});
}

TEST_F (HelpView, EachOpenMakesItsOwnWindow)
{
    auto countHelpWindows = []
    {
        int n = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                n += dialog->getName() == "Kavro Help" ? 1 : 0;
        return n;
    };
    QuietSpeaker speaker, other;
    HelpWindow::open (&speaker);
    HelpWindow::open (&other);
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return countHelpWindows() == 2; }));

    // The speaker's owner lets go of it: the windows over it lose their buttons, the others keep theirs.
    const auto windows = HelpWindow::getOpenWindows();
    ASSERT_EQ (windows.size(), 2);
    auto buttonsIn = [] (HelpWindow& window)
    {
        int n = 0;
        for (auto* heading : blocksOf<help::HeadingBlock> (window.content.articleView))
            n += heading->getSpeakButton() != nullptr ? 1 : 0;
        for (auto* hero : blocksOf<help::HeroHeaderBlock> (window.content.articleView))
            n += hero->getSpeakButton() != nullptr ? 1 : 0;
        return n;
    };
    EXPECT_GT (buttonsIn (*windows[0]), 1);
    HelpWindow::forgetSpeaker (&speaker);
    EXPECT_EQ (buttonsIn (*windows[0]), 0);
    EXPECT_EQ (windows[0]->content.articleView.speaker, nullptr);
    EXPECT_GT (buttonsIn (*windows[1]), 1);
    windows[0]->content.openArticle ("mixer");
    EXPECT_EQ (buttonsIn (*windows[0]), 0) << "later articles come without buttons too";
    juce::Array<juce::Component::SafePointer<juce::DialogWindow>> dialogs;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (dialog->getName() == "Kavro Help")
                dialogs.add (dialog);
    for (auto& dialog : dialogs)
        if (dialog != nullptr)
            static_cast<juce::Component*> (dialog.getComponent())->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); // Escape closes it
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return countHelpWindows() == 0; }));
}
} // namespace
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
namespace
{
// Pictures of the window's content: every article at 1080 x 720, one scrolled to a table
// and code, one 600 wide, and the window at UI scale 1.5 (KAVRO_HELP_SHOTS names the folder).
TEST (HelpShots, ArticlesAtTheirSizes)
{
    const auto folder = kavrodaw::test::shotsFolderFrom ("KAVRO_HELP_SHOTS", "kavro_help_shots");
    auto shoot = [&] (HelpContent& content, const juce::String& name)
    {
        const auto image = test::paintComponent (content, getTheme().windowBackground);
        EXPECT_TRUE (kavrodaw::test::writePng (image, folder.getChildFile (name + ".png")));
    };
    {
        test::ScopedTheme theme ("dark", 1.0f);
        HelpContent content;
        content.setSize (1080, 720);
        for (const auto& article : HelpArticleRegistry::getArticles())
        {
            content.openArticle (article.id);
            shoot (content, "help-" + article.id);
        }
        content.openArticle ("ai-assistant");
        auto& view = content.articleView;
        for (auto& block : view.getCanvas().getBlocks())
            if (dynamic_cast<help::CodeBlock*> (block.get()) != nullptr)
            {
                view.getViewport().setViewPosition (0, block->getY() - 200);
                break;
            }
        shoot (content, "help-scrolled-code");
        content.openArticle ("settings-hotkeys");
        for (auto& block : view.getCanvas().getBlocks())
            if (dynamic_cast<help::TableBlock*> (block.get()) != nullptr)
            {
                view.getViewport().setViewPosition (0, block->getY() - 100);
                break;
            }
        shoot (content, "help-scrolled-table");
        content.setSize (600 + 240, 720);
        content.openArticle ("getting-started");
        shoot (content, "help-600-wide");
    }
    test::ScopedTheme large ("dark", 1.5f);
    HelpContent content;
    content.setSize (1080, 720);
    content.openArticle ("free-resources");
    shoot (content, "help-scale-150");
}
} // namespace
} // namespace kavrodaw::ui
