#include "LibraryViewTestSupport.h"

#include "ui/OpenGLContextManager.h"
#include "ui/library/SampleBrowserWindow.h"
#include "ui/library/SampleDetailPane.h"
#include "ui/library/SimilarityMapView.h"

namespace kavrodaw::test
{
using ui::SampleBrowser;
using ui::SampleBrowserPackSidebar;

namespace
{
/** Presses the named button of the alert box on screen; false while there is none. */
bool answerAlert (const juce::String& buttonText)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            for (auto* child : alert->getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == buttonText)
                {
                    button->triggerClick();
                    return true;
                }

    return false;
}
} // namespace

TEST (PackSidebar, RowsAreFoundByTheirHeight)
{
    SampleBrowserPackSidebar sidebar;
    sidebar.packs = { { "A", "/a", { "Kicks", "Snares" }, true, -1 }, { "B", "/b", {}, false, -1 } };
    EXPECT_EQ (sidebar.getRequiredHeight(), 42 + 24 + 40 + 24);

    struct Case
    {
        int y, pack, folder;
    };

    const Case cases[] = { { 3, -1, -1 }, { 4, -2, -1 }, { 27, -2, -1 }, { 28, -1, -1 }, { 33, -1, -1 }, { 34, 0, -1 },
                           { 57, 0, -1 }, { 58, 0, 0 }, { 78, 0, 1 }, { 98, 1, -1 }, { 122, -1, -1 } };

    for (const auto& c : cases)
    {
        int folder = 99;
        EXPECT_EQ (sidebar.hitTestRow (c.y, folder), c.pack) << c.y;
        EXPECT_EQ (folder, c.folder) << c.y;
    }

    // A plain click on the selected, expanded pack only collapses it; the next one selects it again.
    juce::StringArray chosen;
    sidebar.onPackSelected = [&chosen] (const juce::String& root, const juce::String& folder) { chosen.add (root + "|" + folder); };
    sidebar.setSize (160, 300);
    sidebar.mouseDown (mouseAt (sidebar, { 20.0f, 100.0f }));
    EXPECT_EQ (chosen, juce::StringArray ({ "/b|" }));
    EXPECT_TRUE (sidebar.packs[1].expanded);
    sidebar.mouseDown (mouseAt (sidebar, { 20.0f, 100.0f }));
    EXPECT_FALSE (sidebar.packs[1].expanded);
    EXPECT_EQ (chosen.size(), 1);
    EXPECT_EQ (sidebar.selectedPack, 1);
    sidebar.mouseDown (mouseAt (sidebar, { 20.0f, 60.0f }));
    EXPECT_EQ (chosen.joinIntoString (","), "/b|,/a|Kicks");
}

TEST (PackSidebar, RemovalTargetsTheFolderUnderTheRootAndAsksFirst)
{
    TempCatalogue catalogue;
    auto& db = catalogue.db;
    std::vector<library::SampleRecord> records;

    for (const auto* path : { "C:\\Samples\\Pack\\Kicks\\808\\a.wav", "C:\\Samples\\Pack\\Kicks\\b.wav", "/Users/a/Pack/Kicks/808/c.wav",
                              "/Users/a/Pack/Kicks/8080/d.wav", "/Users/a/Pack/e.wav" })
        records.push_back (sampleRecord (path));

    ASSERT_EQ (db.upsertSamples (records), 5);
    db.upsertPack ("Win", "C:\\Samples\\Pack\\");
    db.upsertPack ("Mac", "/Users/a/Pack//");

    auto browser = std::make_unique<SampleBrowser>();
    browser->setDatabase (&db);
    browser->refreshFromDatabase();
    ASSERT_EQ (browser->packSidebar.packs.size(), 2u);

    const auto remaining = [&db]
    {
        juce::StringArray names;
        for (const auto& r : db.query ({}))
            names.add (r.name);
        return names;
    };

    // Cancel removes nothing.
    browser->removePackOrFolder ("C:\\Samples\\Pack\\", "Kicks/808", "Win / Kicks/808");
    ASSERT_TRUE (pumpUntil ([] { return answerAlert ("Cancel"); }));
    pumpFor (50);
    EXPECT_EQ (remaining().size(), 5);

    browser->removePackOrFolder ("C:\\Samples\\Pack\\", "Kicks/808", "Win / Kicks/808");
    ASSERT_TRUE (pumpUntil ([] { return answerAlert ("Remove"); }));
    EXPECT_TRUE (pumpUntil ([&] { return remaining().size() == 4; }));
    EXPECT_FALSE (remaining().contains ("a"));

    browser->packFilterRoot = "/Users/a/Pack//";
    browser->removePackOrFolder ("/Users/a/Pack//", "Kicks\\808", "Mac / Kicks\\808");
    ASSERT_TRUE (pumpUntil ([] { return answerAlert ("Remove"); }));
    EXPECT_TRUE (pumpUntil ([&] { return remaining().size() == 3; }));
    EXPECT_TRUE (remaining().contains ("d"));
    EXPECT_TRUE (browser->packFilterRoot.isEmpty()); // a folder removal under the whole-pack filter lifts it

    // A box answered after the browser has gone does nothing.
    browser->removePackOrFolder ("/Users/a/Pack//", {}, "Mac");
    browser.reset();
    ASSERT_TRUE (pumpUntil ([] { return answerAlert ("Remove"); }));
    pumpFor (50);
    EXPECT_EQ (remaining().size(), 3);
    EXPECT_EQ (db.getAllPacks().size(), 2u);
}

TEST (SampleDetailPane, PathsBadgesGenreAndDescriptions)
{
    TempAppData appData;
    ui::resetTheme();
    ui::SampleDetailPane pane;
    pane.setSize (700, 180);

    const auto path72 = "/" + juce::String::repeatedString ("a", 67) + ".wav";
    ASSERT_EQ (path72.length(), 72);
    auto record = sampleRecord (path72, 120.0, juce::String ("Am"), juce::String ("Trap, dark, , kick"), 2500);
    record.loudnessLufs = -14.24f;
    record.source = "splice";
    pane.setSample (record);
    EXPECT_EQ (pane.pathLabel.getText(), path72);
    record.path = "/b" + path72;
    record.path = record.path.substring (0, 73);
    pane.setSample (record);
    EXPECT_EQ (pane.pathLabel.getText(), "..." + record.path.getLastCharacters (69));
    EXPECT_EQ (pane.pathLabel.getTooltip(), record.path);

    EXPECT_EQ (pane.extractGenre(), "Trap");
    juce::StringArray badges;
    for (const auto& b : pane.layoutBadges())
        badges.add (b.label + "=" + b.shownValue);
    EXPECT_EQ (badges, juce::StringArray ({ "BPM=120.0", "KEY=Am", "LUFS=-14.2", "LEN=2.5s", "GENRE=Trap", "SOURCE=splice" }));

    // In a narrow pane the wide badge shrinks (never below 40) or is left out.
    record.source = "a very long source name that cannot fit";
    pane.setSample (record);
    pane.setSize (24 + 5 * 96 + 60, 180);
    const auto narrow = pane.layoutBadges();
    ASSERT_EQ (narrow.size(), 6u);
    EXPECT_GE (narrow.back().bounds.getWidth(), 40);
    EXPECT_TRUE (narrow.back().shownValue.endsWith ("..."));
    pane.setSize (24 + 5 * 96 + 30, 180);
    EXPECT_EQ (pane.layoutBadges().size(), 5u);

    // A JSON description inside prose is painted as metadata; other text goes to the editor.
    pane.setDescription ("Here it is:\n```json\n{\"mood\": \"dark\", \"compatible_keys\": [\"Am\"]}\n```\nEnjoy");
    EXPECT_EQ (pane.parseExtendedMetadata().getProperty ("mood", {}).toString(), "dark");
    EXPECT_FALSE (pane.descriptionEditor.isVisible());
    EXPECT_EQ (pane.describeButton.getButtonText(), "Clear");
    pane.setDescription ("Generating description...");
    EXPECT_TRUE (pane.descriptionEditor.isVisible());
    pane.describeButton.triggerClick();
    pumpFor (20);
    EXPECT_EQ (pane.describeButton.getButtonText(), "Describe");
    EXPECT_TRUE (pane.getDescriptionText().isEmpty());
    EXPECT_FALSE (pane.descriptionEditor.isVisible());

    // The buttons report the sample; the waveform box previews its file.
    juce::String loaded, previewed;
    pane.onLoad = [&loaded] (const juce::String& p) { loaded = p; };
    pane.onPreview = [&previewed] (const juce::String& p) { previewed = p; };
    pane.loadButton.triggerClick();
    pumpFor (20);
    EXPECT_EQ (loaded, record.path);
    pane.mouseDown (mouseAt (pane, { 40.0f, 100.0f }));
    EXPECT_EQ (previewed, record.path);
    ui::resetTheme();
}

TEST (SimilarityMap, HoverZoomAndPanKeepTheirGeometry)
{
    TempAppData appData;
    ui::resetTheme();
    ui::SimilarityMapView map;
    map.setSize (440, 440);
    map.setPoints ({ { 1, 0.0f, 0.0f, "Kick Loop", "a", {} }, { 2, 0.0f, 0.0f, "", "b", {} }, { 3, 0.5f, 0.25f, "FX vocal", "", {} } });
    EXPECT_EQ (map.getPlotArea(), juce::Rectangle<float> (20.0f, 20.0f, 400.0f, 400.0f));

    // Colours follow the first word of the table; equal points hit the earlier one.
    const auto& palette = ui::getTheme().paletteColours;
    EXPECT_EQ (map.getPoints()[0].colour, palette[0]);
    EXPECT_EQ (map.getPoints()[2].colour, palette[4].interpolatedWith (ui::getTheme().warning, 0.5f));
    EXPECT_EQ (map.findPointAt ({ 227.9f, 220.0f }, 8.0f), 0);
    EXPECT_EQ (map.findPointAt ({ 228.0f, 220.0f }, 8.0f), -1);

    // The wheel zoom stays in [0.5, 20] and the point under the pointer keeps its place.
    const auto at = map.dataToScreen (0.5f, 0.25f);
    map.mouseWheelMove (mouseAt (map, at, {}), { 0.0f, 60.0f, false, false, false });
    EXPECT_NEAR (map.getZoom(), 19.0f, 1e-3f);
    const auto after = map.dataToScreen (0.5f, 0.25f);
    EXPECT_NEAR (after.x, at.x, 1e-2f);
    EXPECT_NEAR (after.y, at.y, 1e-2f);
    map.mouseWheelMove (mouseAt (map, at, {}), { 0.0f, 1.0f, false, false, false });
    EXPECT_FLOAT_EQ (map.getZoom(), 20.0f);
    map.resetView();
    map.mouseWheelMove (mouseAt (map, at, {}), { 0.0f, -4.0f / 3.0f, false, false, false });
    EXPECT_NEAR (map.getZoom(), 0.6f, 1e-4f);
    map.mouseWheelMove (mouseAt (map, at, {}), { 0.0f, -1.0f, false, false, false });
    EXPECT_FLOAT_EQ (map.getZoom(), 0.5f);

    // Eleven duplicate groups: group 10 takes group 0's colour.
    std::vector<library::DuplicateGroup> groups (11);
    for (int g = 0; g < 11; ++g)
        groups[(size_t) g].sampleIds = { 100 + g };
    map.setDuplicateGroups (groups);
    EXPECT_TRUE (map.hasDuplicateGroups());

    // A component too small for a plot ignores the wheel, pan and lasso and stays finite.
    map.setSize (30, 30);
    map.mouseWheelMove (mouseAt (map, { 10.0f, 10.0f }, {}), { 0.0f, 1.0f, false, false, false });
    EXPECT_FLOAT_EQ (map.getZoom(), 0.5f);
    map.mouseDown (mouseAt (map, { 10.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    map.mouseDrag (mouseAt (map, { 20.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier, 1, { 10.0f, 10.0f }));
    map.mouseUp (mouseAt (map, { 20.0f, 20.0f }, {}));
    EXPECT_TRUE (std::isfinite (map.getPanOffset().x) && std::isfinite (map.getPanOffset().y));
    EXPECT_TRUE (std::isfinite (map.screenToData ({ 5.0f, 5.0f }).x));
    ui::resetTheme();
}

TEST (SimilarityMap, ClicksAndLassos)
{
    TempAppData appData;
    ui::resetTheme();
    ui::SimilarityMapView map;
    map.setSize (440, 440);
    map.setPoints ({ { 1, -0.5f, -0.5f, "", "a", {} }, { 2, 0.5f, 0.5f, "", "b", {} } });
    std::vector<std::pair<juce::int64, bool>> clicks;
    std::vector<juce::int64> lassoed;
    map.onSampleClicked = [&clicks] (juce::int64 id, bool twice) { clicks.push_back ({ id, twice }); };
    map.onLassoSelection = [&lassoed] (const std::vector<juce::int64>& ids) { lassoed = ids; };

    const auto p = map.dataToScreen (0.5f, 0.5f);
    map.mouseDown (mouseAt (map, p));
    map.mouseDoubleClick (mouseAt (map, p, juce::ModifierKeys::leftButtonModifier, 2));
    ASSERT_EQ (clicks.size(), 2u);
    EXPECT_EQ (clicks[0], std::make_pair ((juce::int64) 2, false));
    EXPECT_EQ (clicks[1], std::make_pair ((juce::int64) 2, true));

    // A lasso round the upper right quarter takes point 2 only.
    map.mouseDown (mouseAt (map, { 230.0f, 30.0f }));
    for (const auto q : { juce::Point<float> (410.0f, 30.0f), { 410.0f, 210.0f }, { 230.0f, 210.0f } })
        map.mouseDrag (mouseAt (map, q));
    map.mouseUp (mouseAt (map, { 230.0f, 210.0f }));
    EXPECT_EQ (lassoed, std::vector<juce::int64> ({ 2 }));
    ui::resetTheme();
}
TEST (SampleBrowserWindow, HoldsTheBrowserWithoutOwningIt)
{
    TempAppData appData;
    ui::resetTheme();
    ui::OpenGLContextManager::instance().setEnabled (false);
    auto browser = std::make_unique<SampleBrowser>();
    browser->detached = true;
    browser->showImmediate();
    int closes = 0;

    {
        ui::SampleBrowserWindow window ("Kavro - Sample Browser", browser.get(), nullptr);
        EXPECT_EQ (window.getContentComponent(), browser.get());
        EXPECT_TRUE (window.isVisible());

        // Resizing stops at 800 x 500 and 2400 x 1600 either way.
        auto* limits = window.getConstrainer();
        ASSERT_NE (limits, nullptr);
        EXPECT_EQ (limits->getMinimumWidth(), 800);
        EXPECT_EQ (limits->getMinimumHeight(), 500);
        EXPECT_EQ (limits->getMaximumWidth(), 2400);
        EXPECT_EQ (limits->getMaximumHeight(), 1600);

        // Without a callback the close button leaves the window open; with one it only asks.
        window.closeButtonPressed();
        EXPECT_TRUE (window.isVisible());
        window.onClose = [&closes] { ++closes; };
        window.closeButtonPressed();
        EXPECT_EQ (closes, 1);
        EXPECT_TRUE (window.isVisible());
    }

    // The browser survives the window and can go elsewhere.
    EXPECT_EQ (browser->getParentComponent(), nullptr);
    juce::Component editor;
    editor.addChildComponent (*browser);
    EXPECT_EQ (browser->getParentComponent(), &editor);
    editor.removeChildComponent (browser.get());
    ui::resetTheme();
}
} // namespace kavrodaw::test
