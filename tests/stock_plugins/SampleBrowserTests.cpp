#include "support/MessagePump.h"

#include "stock_plugins/SampleBrowser.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
using kavrodaw::ui::SampleBrowser;

namespace
{
SampleBrowser::Entry entry (const char* name, const char* folder, const char* category, const char* detail, int id,
                            const char* path = "")
{
    SampleBrowser::Entry e;
    e.name = name;
    e.folder = folder;
    e.category = category;
    e.detail = detail;
    e.id = id;
    e.filePath = path;
    return e;
}

std::vector<SampleBrowser::Entry> someRows()
{
    return { entry ("Kick Hard", "Drums", "Kick", "128 bpm", 0), entry ("Snare Tight", "Drums", "Snare", "Dense", 1),
             entry ("Pad Warm", "Synths", "Pad", "C minor", 2, "/tmp/pad.wav"), entry ("Untagged", "", "", "", 3) };
}

juce::StringArray itemsOf (juce::ComboBox& box)
{
    juce::StringArray items;

    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));

    return items;
}

juce::StringArray namesOf (const SampleBrowser& browser)
{
    juce::StringArray names;

    for (const auto& e : browser.getVisibleEntries())
        names.add (e.name);

    return names;
}

juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> p, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, clicks, false);
}

juce::Component* rowComponent (SampleBrowser& browser, int row)
{
    auto& list = browser.getRowList();
    return list.getViewport()->getViewedComponent()->getComponentAt (10, row * list.getRowHeight() + 4);
}
} // namespace

TEST (SampleBrowser, AnEntryStartsWithItsDefaults)
{
    const SampleBrowser::Entry e;
    EXPECT_EQ (e.id, -1);
    EXPECT_TRUE (e.filePath.isEmpty());
    EXPECT_FALSE (e.isFavourite);
    EXPECT_EQ (e.bpm, 0.0);
    EXPECT_FALSE (e.musicalKey.has_value());
}

TEST (SampleBrowser, FiltersComeFromTheRowsAndSearchMatchesAllFourTexts)
{
    SampleBrowser browser;
    browser.setBounds (0, 0, 800, 500);
    browser.setEntries (someRows());
    EXPECT_EQ (itemsOf (browser.getCategoryFilter()), juce::StringArray ({ "All", "Drums", "Synths" }));
    EXPECT_EQ (itemsOf (browser.getTypeFilter()), juce::StringArray ({ "All", "Kick", "Pad", "Snare" }));
    EXPECT_EQ (browser.getVisibleEntries().size(), 4u);

    struct Case { const char* search; juce::StringArray expected; };
    const Case cases[] = {
        { "dense", { "Snare Tight" } },                 // detail
        { "SYNTHS", { "Pad Warm" } },                   // folder, any case
        { "drums kick", { "Kick Hard" } },              // every word must match some text
        { "snare", { "Snare Tight" } },                 // category and name
        { "nothing here", {} },
        { "", { "Kick Hard", "Snare Tight", "Pad Warm", "Untagged" } },
    };

    for (const auto& c : cases)
    {
        browser.getSearchField().setText (c.search, true);
        kavrodaw::test::pumpUntil ([&] { return namesOf (browser) == c.expected; }, 500);
        EXPECT_EQ (namesOf (browser), c.expected) << c.search;
    }

    browser.getCategoryFilter().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (namesOf (browser), juce::StringArray ({ "Kick Hard", "Snare Tight" }));
    browser.getTypeFilter().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (namesOf (browser), juce::StringArray ({ "Snare Tight" }));

    // New rows keep a filter whose text still exists.
    browser.setEntries (someRows());
    EXPECT_EQ (browser.getTypeFilter().getText(), "Snare");
}

TEST (SampleBrowser, RowsAreChosenByDoubleClickOrReturnAndPreviewedOnlyWithAFile)
{
    SampleBrowser browser;
    browser.setBounds (0, 0, 800, 500);
    browser.setEntries (someRows());
    std::vector<std::pair<int, bool>> chosen;
    browser.onEntryChosen = [&chosen] (const SampleBrowser::Entry& e, bool load) { chosen.push_back ({ e.id, load }); };
    browser.show();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return browser.getSlideProgress() >= 1.0f; }, 2000));

    auto* kick = rowComponent (browser, 0);
    auto* pad = rowComponent (browser, 2);
    ASSERT_NE (kick, nullptr);
    ASSERT_NE (pad, nullptr);

    kick->mouseDown (pressAt (*kick, { 10.0f, 5.0f }));
    kick->mouseUp (pressAt (*kick, { 10.0f, 5.0f }));
    EXPECT_TRUE (chosen.empty()); // no file: a single click only selects

    pad->mouseDown (pressAt (*pad, { 10.0f, 5.0f }));
    pad->mouseUp (pressAt (*pad, { 10.0f, 5.0f }));
    ASSERT_EQ (chosen.size(), 1u);
    EXPECT_EQ (chosen.back(), std::make_pair (2, false));

    browser.getRowList().selectRow (1);
    browser.getRowList().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (chosen.back(), std::make_pair (1, true));
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! browser.isVisible(); }, 2000));

    browser.show();
    kick->mouseDoubleClick (pressAt (*kick, { 10.0f, 5.0f }, 2));
    EXPECT_EQ (chosen.back(), std::make_pair (0, true));
}

TEST (SampleBrowser, APressOutsideThePanelDismissesIt)
{
    juce::Component owner;
    owner.setBounds (0, 0, 800, 500);
    SampleBrowser browser;
    owner.addChildComponent (browser);
    browser.setBounds (owner.getLocalBounds());
    browser.setEntries (someRows());
    browser.show();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return browser.getSlideProgress() >= 1.0f; }, 2000));
    EXPECT_TRUE (browser.getPanelBounds().contains (400, 250));
    EXPECT_FALSE (browser.getPanelBounds().contains (5, 5));

    // Unset callback: the browser hides itself, sliding out 0.08 a tick.
    browser.mouseDown (pressAt (browser, { 5.0f, 5.0f }));
    EXPECT_TRUE (browser.isVisible());
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! browser.isVisible(); }, 2000));
    EXPECT_EQ (browser.getParentComponent(), &owner);

    int dismissed = 0;
    browser.onOutsideClick = [&dismissed] { ++dismissed; };
    browser.show();
    browser.mouseDown (pressAt (browser, { 5.0f, 5.0f }));
    browser.mouseDown (pressAt (browser, browser.getPanelBounds().getCentre().toFloat()));
    browser.getCloseButton().triggerClick();
    kavrodaw::test::pumpUntil ([&] { return dismissed == 2; }, 500);
    EXPECT_EQ (dismissed, 2);
}
} // namespace kavrodaw::test
