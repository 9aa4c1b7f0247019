#include "ScriptedDialogs.h"

#include "app/AppSettings.h"
#include "model/PluginState.h"
#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/editor/PresetPoolDialog.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/PluginWindowsFeature.h"
#include "ui/editor/features/MediaCommands.h"
#include "ui/plugin_windows/PluginBlacklistWindow.h"
#include "ui/plugin_windows/PluginFavoritesPanel.h"
#include "ui/plugin_windows/PluginLibraryWindow.h"
#include "support/TempAppData.h"

namespace kavrodaw::test
{
TEST (MainEditorPoolDialogs, EachPluginWindowIsMadeOnceAndReloadedWhenOpenedAgain)
{
    DocEditor d;
    auto& e = *d.editor;

    e.handleSettingsMenu (2001);
    auto* library = e.getFeatures().pluginWindows().getPluginLibraryWindow();
    ASSERT_NE (library, nullptr);
    EXPECT_TRUE (library->isVisible());
    EXPECT_EQ (library->getName(), "Plugin library");
    library->getContent()->allPlugins.clear();
    library->closeButtonPressed();
    EXPECT_FALSE (library->isVisible());
    e.getFeatures().pluginWindows().openPluginLibrary();
    EXPECT_EQ (e.getFeatures().pluginWindows().getPluginLibraryWindow(), library) << "one window";
    EXPECT_TRUE (library->isVisible());
    EXPECT_FALSE (library->getContent()->allPlugins.empty()) << "its list was read again";

    e.handleSettingsMenu (2006);
    auto* favourites = e.getFeatures().pluginWindows().getPluginFavoritesPanel();
    ASSERT_NE (favourites, nullptr);
    EXPECT_EQ (favourites->getName(), "Plugin favorites & roles");
    favourites->getContent().allPlugins.clear();
    favourites->closeButtonPressed();
    e.handleSettingsMenu (2006);
    EXPECT_EQ (e.getFeatures().pluginWindows().getPluginFavoritesPanel(), favourites);
    EXPECT_TRUE (favourites->isVisible());
    EXPECT_FALSE (favourites->getContent().allPlugins.empty());

    e.handleSettingsMenu (2002);
    auto* blacklist = e.getFeatures().pluginWindows().getPluginBlacklistWindow();
    ASSERT_NE (blacklist, nullptr);
    EXPECT_EQ (blacklist->getName(), "Plugin Blacklist Manager");
    e.handleSettingsMenu (2002);
    EXPECT_EQ (e.getFeatures().pluginWindows().getPluginBlacklistWindow(), blacklist);
    EXPECT_TRUE (d.script->notices.empty());
}

// The plug-in windows open over the middle of the program's window, not the screen's.
TEST (MainEditorPoolDialogs, PluginWindowsOpenCentredOnTheProgramWindow)
{
    DocEditor d;
    auto& e = *d.editor;
    e.setBounds (60, 50, 900, 640);
    e.addToDesktop (0);
    e.setVisible (true);
    const auto centre = e.getScreenBounds().getCentre();
    ASSERT_GT (centre.getDistanceFrom (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre()), 100);

    e.handleSettingsMenu (2001);
    e.handleSettingsMenu (2006);
    e.handleSettingsMenu (2002);
    auto& plugins = e.getFeatures().pluginWindows();
    juce::Component* windows[] = { plugins.getPluginLibraryWindow(), plugins.getPluginFavoritesPanel(), plugins.getPluginBlacklistWindow() };
    for (auto* window : windows)
    {
        ASSERT_NE (window, nullptr);
        SCOPED_TRACE (window->getName());
        EXPECT_LE (window->getScreenBounds().getCentre().getDistanceFrom (centre), 2);
    }

    // Moved by the user and opened again, a window stays where it was put.
    auto* library = e.getFeatures().pluginWindows().getPluginLibraryWindow();
    library->setTopLeftPosition (5, 5);
    library->closeButtonPressed();
    e.getFeatures().pluginWindows().openPluginLibrary();
    EXPECT_EQ (library->getScreenPosition(), juce::Point<int> (5, 5));
    e.removeFromDesktop();
}

TEST (MainEditorPoolDialogs, TheLibraryWaitsForARunningScanTheOthersDoNot)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& manager = *e.getPluginManager();
    const auto root = d.file ("root");
    ASSERT_TRUE (root.getChildFile ("Slow.vst3").createDirectory());
    auto child = d.file ("child.sh");
    ASSERT_TRUE (child.replaceWithText ("#!/bin/sh\nsleep 3\n", false, false, "\n"));
    ASSERT_TRUE (child.setExecutePermission (true));
    manager.setScannerExecutable (child);
    manager.setIncludeRegistryPlugins (false);
    manager.scanPaths ({ root.getFullPathName() });
    ASSERT_TRUE (manager.isScanning());

    e.getFeatures().pluginWindows().openPluginLibrary();
    EXPECT_EQ (e.getFeatures().pluginWindows().getPluginLibraryWindow(), nullptr);
    ASSERT_NE (d.script->lastNotice(), nullptr);
    EXPECT_EQ (d.script->lastNotice()->title, "Plugin scan");
    EXPECT_EQ (d.script->lastNotice()->message, "Wait for the current plugin scan to finish before opening the plugin library.");
    EXPECT_EQ (d.script->lastNotice()->icon, juce::MessageBoxIconType::InfoIcon);
    e.getFeatures().pluginWindows().openPluginBlacklistManager();
    e.getFeatures().pluginWindows().openPluginFavorites();
    EXPECT_NE (e.getFeatures().pluginWindows().getPluginBlacklistWindow(), nullptr);
    EXPECT_NE (e.getFeatures().pluginWindows().getPluginFavoritesPanel(), nullptr);

    manager.stopScanning();
    ASSERT_TRUE (pumpUntil ([&] { return ! manager.isScanning(); }));
    e.getFeatures().pluginWindows().openPluginLibrary();
    EXPECT_NE (e.getFeatures().pluginWindows().getPluginLibraryWindow(), nullptr);
}

namespace
{
    /** A component anywhere below c with the ID (the form sits inside a viewport). */
    juce::Component* findDeep (juce::Component& c, const juce::String& id)
    {
        for (auto* child : c.getChildren())
        {
            if (child->getComponentID() == id)
                return child;
            if (auto* found = findDeep (*child, id))
                return found;
        }
        return nullptr;
    }

    /** Fills the pool form's fields and presses a button. */
    struct PoolStep
    {
        std::map<juce::String, juce::String> fields;
        int scope = -1, track = -1;
        int button = 0;
    };

    void scriptPool (DocEditor& d, std::vector<PoolStep> steps, std::vector<juce::String>* messages = nullptr)
    {
        auto queue = std::make_shared<std::deque<PoolStep>> (steps.begin(), steps.end());
        d.script->onAlert = [queue, messages] (juce::AlertWindow& w)
        {
            EXPECT_EQ (w.getName(), "Preset Pool (Phase 1)");
            if (messages != nullptr)
                messages->push_back (w.getDescription());
            if (queue->empty())
                return 0;
            const auto step = queue->front();
            queue->pop_front();
            for (const auto& [id, text] : step.fields)
                if (auto* editor = dynamic_cast<juce::TextEditor*> (findDeep (w, id)))
                    editor->setText (text);
                else
                    ADD_FAILURE() << "no field " << id;
            if (step.scope >= 0)
                dynamic_cast<juce::ComboBox*> (findDeep (w, "scope"))->setSelectedItemIndex (step.scope);
            if (step.track >= 0)
                dynamic_cast<juce::ComboBox*> (findDeep (w, "track"))->setSelectedItemIndex (step.track);
            return step.button;
        };
    }
} // namespace

TEST (MainEditorPoolDialogs, ThePresetPoolSavesLoadsRemovesAndMatches)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& project = d.project();
    project.markClean();

    std::vector<juce::String> messages;
    scriptPool (d,
                {
                    { { { "pluginName", "" } }, -1, -1, 1 },                                                      // refused: no name
                    { { { "pluginName", "Surge" }, { "roles", "Lead, PAD ,, Bass" }, { "presetName", "Bright Lead" },
                        { "weight", "2.7" } }, -1, -1, 1 },                                                      // global, new id
                    { { { "mappingId", "proj-1" }, { "pluginName", "Vital" }, { "presetName", "bright" }, { "roles", "" },
                        { "weight", "" } }, 1, -1, 1 },                                                          // project, id typed
                    { { { "mappingId", "" } }, -1, -1, 2 },                                                      // remove without id
                    { { { "mappingId", "nope" } }, -1, -1, 2 },                                                  // remove unknown
                    { { { "mappingId", "" } }, -1, -1, 6 },                                                      // load without id
                    { { { "mappingId", "proj-1" } }, 1, -1, 6 },                                                 // load
                    { { { "roles", "lead" }, { "presetName", "bright" }, { "weight", "1" } }, -1, -1, 5 },         // preview
                    { {}, -1, 0, 3 },                                                                            // capture, (none)
                    { { { "mappingId", "proj-1" } }, 1, -1, 2 },                                                 // remove
                },
                &messages);
    e.handleSettingsMenu (2004);

    const juce::StringArray expected {
        "Plugin Name is required to save a preset mapping.",
        "Saved mapping: ", // the new id follows
        "Saved mapping: proj-1",
        "Mapping ID is required to remove.",
        "Mapping ID not found.",
        "Enter Mapping ID first.",
        "Best match:\n- id=", // the global one, 97 beats 81
        "Pick a track in 'Capture Instrument State From Track' first.",
        "Removed mapping.",
    };
    ASSERT_EQ (d.script->notices.size(), (size_t) expected.size());
    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_TRUE (d.script->notices[(size_t) i].message.startsWith (expected[i])) << d.script->notices[(size_t) i].message;
        EXPECT_EQ (d.script->notices[(size_t) i].title, "Preset pool");
    }
    const auto global = AppSettings::getGlobalPresetMappings();
    ASSERT_EQ (global.size(), 1);
    EXPECT_EQ (juce::JSON::toString (global[0]["roles"], true), "[\"lead\", \"pad\", \"bass\"]");
    const auto globalId = global[0]["id"].toString();
    EXPECT_TRUE (d.script->notices[1].message.endsWith (globalId));
    EXPECT_TRUE (d.script->notices[6].message.endsWith ("- score=97"));
    EXPECT_TRUE (d.script->notices[6].message.contains ("- id=" + globalId));
    EXPECT_TRUE (project.getProjectPresetMappings().isEmpty()) << "removed again";
    EXPECT_TRUE (project.isDirty());

    // The status line of each pass reports the last action.
    ASSERT_EQ (messages.size(), expected.size() + 2);
    EXPECT_EQ (messages[0], "Manage preset mappings for AI generation");
    EXPECT_EQ (messages[1], "Manage preset mappings for AI generation\nLast: Save failed: plugin name required.");
    EXPECT_EQ (messages[7], "Manage preset mappings for AI generation\nLast: Loaded mapping proj-1 into form.");
    EXPECT_EQ (messages.back(), "Manage preset mappings for AI generation\nLast: Removed mapping proj-1.");
}

TEST (MainEditorPoolDialogs, CaptureTakesTheChosenTracksInstrumentByIdNotByName)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& project = d.project();
    // "Bass" is contained in "Bass Lead": a search by name would find the wrong track.
    auto* lead = project.addTrack ("Bass Lead", model::TrackType::instrument);
    auto* bass = project.addTrack ("Bass", model::TrackType::instrument);
    auto state = std::make_unique<model::PluginState> ("bass.synth", "Bass Synth", "VST3");
    juce::MemoryBlock bytes ("abc", 3);
    state->setState (bytes);
    bass->setInstrumentPlugin (std::move (state));
    ASSERT_EQ (lead->getInstrumentPlugin(), nullptr);

    scriptPool (d, { { { { "mappingId", "cap" }, { "presetName", "" } }, 1, 2, 3 },  // Bass, the second track
                     { { { "mappingId", "none" } }, 1, 1, 3 } });                  // Bass Lead: no instrument
    e.getFeatures().pluginWindows().showPresetPoolDialog();
    const auto mappings = project.getProjectPresetMappings();
    ASSERT_EQ (mappings.size(), 1);
    EXPECT_EQ (mappings[0]["plugin_name"].toString(), "Bass Synth");
    EXPECT_EQ (mappings[0]["plugin_id"].toString(), "bass.synth");
    EXPECT_EQ (mappings[0]["preset_name"].toString(), "Bass Synth captured");
    EXPECT_EQ (mappings[0]["state_data_base64"].toString(), bytes.toBase64Encoding());
    EXPECT_EQ (d.script->lastNotice()->message, "Selected track has no instrument plugin loaded.");
}

TEST (MainEditorPoolDialogs, PicturesOfTheDialogs)
{
    TempAppData appData; // the UI scale is a setting: it goes to a folder of the test's own
    ui::registerEmbeddedFonts();
    ui::KavroLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const auto folder = juce::File (KAVRO_TEST_OUTPUT_DIR);
    for (const float scale : { 1.0f, 1.5f })
    {
        ui::applyUiScale (scale);
        DocEditor d;
        d.loadDemo();
        auto& e = *d.editor;
        const auto suffix = scale > 1.0f ? juce::String ("-150") : juce::String();
        const auto shoot = [&] (const juce::String& name)
        {
            d.script->onAlert = [&, name] (juce::AlertWindow& w)
            {
                w.setVisible (true);
                EXPECT_TRUE (writePng (w.createComponentSnapshot (w.getLocalBounds()), folder.getChildFile (name + suffix + ".png")));
                return 0;
            };
        };
        shoot ("dialog-bounce");
        e.getFeatures().media().performBounceExport();
        shoot ("dialog-midi-export");
        e.getFeatures().media().performExportMidiFile();
        shoot ("dialog-preset-pool");
        e.getFeatures().pluginWindows().showPresetPoolDialog();

        ui::MappingViewer viewer (ui::detail::presetMappingsText ("global", { ui::detail::buildPresetMapping ({}) }));
        EXPECT_TRUE (writePng (viewer.createComponentSnapshot (viewer.getLocalBounds()), folder.getChildFile ("dialog-mappings" + suffix + ".png")));
    }
    ui::applyUiScale (1.0f);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // The demo song beside the pictures, for a look at the dialogs in the running application.
    const auto demoFolder = folder.getChildFile ("demo-song");
    (void) demoFolder.createDirectory();
    auto demo = makeDemoProject (nullptr, demoFolder);
    EXPECT_TRUE (demo->save (demoFolder.getChildFile ("Demo Song.kdaw")));
}
// The preset pool form follows the UI scale: its labels and fields take the theme's text,
// each label shows its whole text, each field holds a line of it and no row overlaps the next.
TEST (MainEditorPoolDialogs, ThePresetPoolFormGrowsWithTheUiScale)
{
    TempAppData appData; // the UI scale is a setting: it goes to a folder of the test's own
    const char* const ids[] = { "scope", "mappingId", "track", "pluginName", "pluginId", "pluginFormat",
                                "presetName", "roles", "genres", "moods", "weight" };
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        ui::applyUiScale (scale);
        const auto body = ui::getTheme().typography.body;
        ui::PresetPoolForm form ({}, { "Bass", "Keys" });
        std::vector<juce::Label*> labels;
        for (auto* child : form.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                labels.push_back (label);
        ASSERT_EQ (labels.size(), std::size (ids));

        juce::Component* previous = nullptr;
        for (size_t row = 0; row < labels.size(); ++row)
        {
            auto* label = labels[row];
            auto* control = form.findChildWithID (ids[row]);
            ASSERT_NE (control, nullptr) << ids[row];
            SCOPED_TRACE (label->getText());
            EXPECT_FLOAT_EQ (label->getFont().getHeight(), body.getHeight());
            const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
            EXPECT_LE (label->getFont().getStringWidth (label->getText()), area.getWidth());
            EXPECT_GE ((float) area.getHeight(), label->getFont().getHeight());
            if (auto* editor = dynamic_cast<juce::TextEditor*> (control))
            {
                EXPECT_FLOAT_EQ (editor->getFont().getHeight(), body.getHeight());
            }
            EXPECT_GE ((float) control->getHeight(), body.getHeight() + 4.0f);
            EXPECT_TRUE (form.getLocalBounds().contains (control->getBounds()));
            if (previous != nullptr)
            {
                EXPECT_GE (juce::jmin (label->getY(), control->getY()), previous->getBottom());
            }
            previous = control;
        }
    }
    ui::applyUiScale (1.0f);
}

} // namespace kavrodaw::test
