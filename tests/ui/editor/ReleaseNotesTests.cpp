#include "EditorTestSupport.h"

#include "app/AppSettings.h"
#include "ui/editor/ReleaseNotes.h"
#include "ui/editor/ReleaseNotesWindow.h"
#include "ui/Theme.h"

#include "ReleaseNotesAssets.h"

namespace kavrodaw::test
{
using ui::ReleaseNotes;

TEST (ReleaseNotes, LatestSectionAndVersion)
{
    struct Case
    {
        const char* label;
        juce::String text;
        juce::String section;
        juce::String version;
    };
    const Case cases[] = {
        { "two sections", "# Kavro Release Notes\nabout\n---\n## v0.2.15 - 2026-05-12\nChanges:\n  - a\n---\n## v0.2.14 - 2026-04-01\n  - b\n",
          "## v0.2.15 - 2026-05-12\nChanges:\n  - a\n---", "0.2.15" },
        { "one section runs to the end", "# Notes\n\n## v1.0.0 - 2027-01-01\n  - only\n",
          "## v1.0.0 - 2027-01-01\n  - only", "1.0.0" },
        { "no heading: the whole text, no version", "just some text\nno headings\n", "just some text\nno headings\n", "" },
        { "empty", "", "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (ReleaseNotes::latestSectionOf (c.text), c.section);
        EXPECT_EQ (ReleaseNotes::latestVersionOf (c.text), c.version);
    }
}

TEST (ReleaseNotes, TheBuiltInNotesStartWithTheRunningVersion)
{
    int size = 0;
    EXPECT_NE (ReleaseNotesAssets::getNamedResource ("release_notes_txt", size), nullptr);
    EXPECT_GT (size, 0);
    EXPECT_EQ (ReleaseNotesAssets::getNamedResource ("release_notes.txt", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_STREQ (ReleaseNotesAssets::getNamedResourceOriginalFilename ("release_notes_txt"), "release_notes.txt");

    EXPECT_EQ (ReleaseNotes::getLatestVersion(), "0.3.0");
    EXPECT_TRUE (ReleaseNotes::getLatestSection().startsWith ("## v0.3.0 - "));
    EXPECT_TRUE (ReleaseNotes::getFullText().startsWith ("# Kavro Release Notes"));
    EXPECT_TRUE (ReleaseNotes::getFullText().containsOnly (
        " \n\t!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"));
}

TEST (ReleaseNotesWindow, ShowsTheLatestSectionAndTogglesToAllVersions)
{
    TempAppData appData;
    ui::ReleaseNotesWindow window (false);
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (0, 0, 640, 480));
    EXPECT_EQ (window.getNotesText(), ReleaseNotes::getLatestSection());
    EXPECT_EQ (window.showAllButton.getButtonText(), "Show All Versions");
    EXPECT_EQ (window.titleLabel.getText(), "What's New in Kavro v0.3.0");

    // Rendered, not shown as written: "## v0.3.0 - ..." is a heading without its hashes, list items lose their dashes.
    ASSERT_EQ (window.notesList.getNumMessages(), 1);
    const auto& blocks = window.notesList.getMessage (0).blocks;
    ASSERT_FALSE (blocks.empty());
    EXPECT_EQ (blocks.front().kind, ui::ChatMarkdown::BlockKind::heading2);
    EXPECT_TRUE (blocks.front().getPlainText().startsWith ("v0.3.0")) << blocks.front().getPlainText();
    bool anyItem = false;
    for (const auto& b : blocks)
    {
        EXPECT_FALSE (b.getPlainText().startsWith ("#")) << b.getPlainText();
        anyItem = anyItem || b.kind == ui::ChatMarkdown::BlockKind::bulletItem;
    }
    EXPECT_TRUE (anyItem);

    window.showAllButton.triggerClick();
    pumpFor (20);
    EXPECT_EQ (window.showAllButton.getButtonText(), "Show Latest Only");
    EXPECT_EQ (window.getNotesText(), ReleaseNotes::getFullText());
    EXPECT_EQ (window.notesList.getMessage (0).blocks.front().kind, ui::ChatMarkdown::BlockKind::heading1);
    EXPECT_GT (window.notesList.getHeight(), window.notesView.getHeight()) << "all versions scroll";

    window.showAllButton.triggerClick();
    pumpFor (20);
    EXPECT_EQ (window.showAllButton.getButtonText(), "Show All Versions");
    EXPECT_EQ (window.getNotesText(), ReleaseNotes::getLatestSection());

    EXPECT_EQ (window.closeButton.getBounds(), juce::Rectangle<int> (524, 432, 100, 32));
    EXPECT_EQ (window.showAllButton.getBounds(), juce::Rectangle<int> (356, 432, 160, 32));
    EXPECT_EQ (window.notesView.getBounds(), juce::Rectangle<int> (16, 52, 608, 372));
    EXPECT_EQ (window.notesList.getWidth(), window.notesView.getMaximumVisibleWidth());
}

// At UI scale 150 % the box, its margins and its buttons grow with their texts.
TEST (ReleaseNotesWindow, GrowsWithTheUiScale)
{
    TempAppData appData;
    ui::applyUiScale (1.5f);
    {
        ui::ReleaseNotesWindow window (false);
        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (0, 0, 960, 720));
        EXPECT_EQ (window.closeButton.getBounds(), juce::Rectangle<int> (786, 648, 150, 48));
        EXPECT_EQ (window.showAllButton.getBounds(), juce::Rectangle<int> (534, 648, 240, 48));
        EXPECT_EQ (window.notesView.getBounds(), juce::Rectangle<int> (24, 78, 912, 558));
    }
    ui::applyUiScale (1.0f);
}

TEST (ReleaseNotesWindow, EmptyNotesReadAsNoneAvailableInBothViews)
{
    EXPECT_EQ (ui::ReleaseNotesWindow::notesTextFor (false, "", ""), "(no release notes available)");
    EXPECT_EQ (ui::ReleaseNotesWindow::notesTextFor (true, "", ""), "(no release notes available)");
    EXPECT_EQ (ui::ReleaseNotesWindow::notesTextFor (true, "all", "latest"), "all");
    EXPECT_EQ (ui::ReleaseNotesWindow::notesTextFor (false, "all", "latest"), "latest");
}

TEST (ReleaseNotesWindow, OpeningRecordsTheVersionAndCloseEndsTheDialog)
{
    TempAppData appData;
    LogCapture log;
    AppSettings::setLastSeenReleaseNotesVersion ("0.2.15");
    juce::Component::SafePointer<juce::DialogWindow> dialog (ui::ReleaseNotesWindow::launchAsync (false));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "What's New");
    EXPECT_FALSE (dialog->isAlwaysOnTop());
    // Stored when it opens (no application object here: the notes' own version).
    EXPECT_EQ (AppSettings::getLastSeenReleaseNotesVersion(), "0.3.0");
    EXPECT_TRUE (log.contains ("[INFO] ReleaseNotesWindow: shown for v0.3.0"));

    auto* content = dynamic_cast<ui::ReleaseNotesWindow*> (dialog->getContentComponent());
    ASSERT_NE (content, nullptr);
    content->closeButton.triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; }));
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
TEST (ReleaseNotesWindow, EscapeAndReturnEachCloseTheNotes)
{
    for (const int key : { juce::KeyPress::escapeKey, juce::KeyPress::returnKey })
    {
        SCOPED_TRACE (key == juce::KeyPress::returnKey ? "Return" : "Escape");
        TempAppData appData;
        juce::Component::SafePointer<juce::DialogWindow> dialog (ui::ReleaseNotesWindow::launchAsync (false));
        ASSERT_NE (dialog, nullptr);
        auto* peer = dialog->getPeer();
        ASSERT_NE (peer, nullptr);
        dialog->grabKeyboardFocus();
        peer->handleKeyPress (juce::KeyPress (key));
        EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; }));
        if (dialog != nullptr)
            dialog->exitModalState (0);
        pumpFor (20);
    }
}
} // namespace kavrodaw::test
