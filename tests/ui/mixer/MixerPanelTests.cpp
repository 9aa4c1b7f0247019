#include "MixerTestSupport.h"
#include <algorithm>
#include <optional>

#include "engine/files/AudioFileManager.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "engine/support/FakeAudioIODevice.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/PluginState.h"
#include "model/TrackActions.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "support/DemoProject.h"
#include "support/DirtyAreas.h"
#include "support/FakePluginFormat.h"
#include "support/MinimisedQueryWindow.h"
#include "ui/ComponentCapture.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/plugin_windows/PluginEditorWindow.h"

using namespace kavrodaw;
using namespace kavrodaw::ui;
using namespace kavrodaw::ui::test;
using kavrodaw::test::FakePluginFormat;

namespace
{
/** A panel over a project and an engine, shown in a window so that it ticks and listens. */
struct PanelFixture : public ::testing::Test
{
    PanelFixture()
    {
        engine.setProject (&project);
        panel = std::make_unique<MixerPanel> (project, engine);
        panel->setActionExecutor (&executor);
        panel->setSize (1000, 600);
    }

    ~PanelFixture() override
    {
        hide();
        panel.reset();
        engine.setProject (nullptr);
    }

    void show()
    {
        window = std::make_unique<juce::DocumentWindow> ("mixer", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (panel.get(), true);
        window->setVisible (true);
    }

    void hide()
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
    }

    juce::String stripNames() const
    {
        juce::StringArray names;
        for (auto* list : { &panel->inputStrips, &panel->trackStrips, &panel->busStrips })
            for (const auto& s : *list)
                names.add (s->track->getName());
        for (const auto& v : panel->vcaStrips)
            names.add (v->nameLabel.getText());
        return names.joinIntoString ("|");
    }

    ScopedLook look;
    model::Project project;
    AudioEngine engine;
    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager };
    std::unique_ptr<MixerPanel> panel;
    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F (PanelFixture, CreationMenuNames)
{
    const auto menu = menuEntries (panel->buildCreationMenu());
    ASSERT_EQ (menu.size(), 4u);
    EXPECT_EQ (menu[0].text, "Create Aux/FX Bus");
    EXPECT_EQ (menu[1].text, "Create Submix Bus");
    EXPECT_TRUE (menu[2].isSeparator);
    EXPECT_EQ (menu[3].text, "Create VCA Group");

    for (int i = 0; i < 3; ++i)
        panel->handleCreationMenuResult (1);
    panel->handleCreationMenuResult (2);
    panel->handleCreationMenuResult (3);
    panel->handleCreationMenuResult (3);
    juce::StringArray names;
    for (int i = 0; i < project.getNumBuses(); ++i)
        names.add (project.getBusByIndex (i)->getName() + (project.getBusByIndex (i)->isAuxSend() ? "(aux)" : ""));
    EXPECT_EQ (names.joinIntoString ("|"), "FX(aux)|FX 2(aux)|FX 3(aux)|Bus");
    EXPECT_NE (project.getVCAGroupByName ("VCA"), nullptr);
    EXPECT_NE (project.getVCAGroupByName ("VCA 2"), nullptr);

    // Each choice is an undo step of its own: undone, the song is as it was; redone, as chosen.
    EXPECT_EQ (undoManager.getUndoDescriptions().joinIntoString (", "),
               "Create VCA Group: VCA 2, Create VCA Group: VCA, Add bus, Add bus, Add bus, Add bus");
    for (int step = 0; step < 6; ++step)
        ASSERT_TRUE (executor.undo()) << step;
    EXPECT_EQ (project.getNumBuses(), 0);
    EXPECT_EQ (project.getNumVCAGroups(), 0);
    for (int step = 0; step < 6; ++step)
        ASSERT_TRUE (executor.redo()) << step;
    EXPECT_EQ (project.getNumBuses(), 4);
    EXPECT_NE (project.getVCAGroupByName ("VCA 2"), nullptr);

    model::Project other;
    other.addBus ("fx", model::BusType::submix);
    MixerPanel second (other, engine);
    second.handleCreationMenuResult (1);
    EXPECT_NE (other.getBusByName ("FX 2"), nullptr) << "names compare ignoring case";
    second.handleCreationMenuResult (0);
    EXPECT_EQ (other.getNumBuses(), 2);
}

TEST_F (PanelFixture, CreationMenuOnlyFromEmptySpace)
{
    project.addTrack ("A", model::TrackType::audio);
    panel->rebuildStrips();
    auto& strip = *panel->trackStrips.front();
    // A right-click on a strip opens the strip's menu, never the creation menu.
    show();
    panel->mouseDown (mouseEvent (*panel, { 40, 300 }, rightButton, { 40, 300 }, 1, &strip));
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    // Right of the last strip, the container's empty space does.
    panel->mouseDown (mouseEvent (*panel, { 400, 300 }, rightButton, { 400, 300 }, 1, &panel->stripContainer));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F (PanelFixture, SelectionTable)
{
    std::vector<juce::Uuid> ids;
    for (auto* name : { "A", "B", "C" })
        ids.push_back (project.addTrack (name, model::TrackType::audio)->getId());
    panel->rebuildStrips();
    auto selectedNames = [this]
    {
        juce::String s;
        for (const auto& strip : panel->trackStrips)
            s << (strip->selected ? strip->track->getName() : "-");
        return s;
    };

    struct Step
    {
        int index;
        bool additive;
        const char* after;
    };
    const Step steps[] { { 0, false, "A--" }, { 0, false, "---" }, { 0, false, "A--" }, { 2, true, "A-C" },
                         { 0, true, "--C" }, { 1, false, "-B-" }, { 1, true, "---" } };
    for (const auto& s : steps)
    {
        auto& strip = *panel->trackStrips[(size_t) s.index];
        const auto mods = s.additive ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier) : leftButton;
        strip.mouseDown (mouseEvent (strip, { 40, 10 }, mods));
        EXPECT_EQ (selectedNames(), s.after);
    }

    // The selection survives a rebuild; the rebuilt strips start unselected.
    panel->selectStrip (ids[1], false);
    panel->rebuildStrips();
    EXPECT_EQ (panel->selectedTrackIds.count (ids[1]), 1u);
    EXPECT_EQ (selectedNames(), "---");
}

TEST_F (PanelFixture, LayoutAtWidth1000)
{
    for (int i = 0; i < 3; ++i)
        project.addTrack ("T" + juce::String (i), model::TrackType::audio);
    project.addBus ("Bus", model::BusType::submix);
    project.addVCAGroup ("VCA");
    panel->rebuildStrips();

    EXPECT_EQ (panel->masterStrip->getBounds(), juce::Rectangle<int> (900, 22, 100, 578));
    EXPECT_EQ (panel->metersButton.getBounds(), juce::Rectangle<int> (902, 1, 46, 20));
    EXPECT_EQ (panel->inlineButton.getBounds(), juce::Rectangle<int> (952, 1, 46, 20));
    EXPECT_EQ (panel->viewport.getBounds(), juce::Rectangle<int> (0, 0, 898, 600));
    // Order: inputs, tracks, VCA groups, buses.
    EXPECT_EQ (panel->trackStrips[2]->getX(), 160);
    EXPECT_EQ (panel->vcaStrips[0]->getBounds(), juce::Rectangle<int> (240, 0, 80, 600));
    EXPECT_EQ (panel->busStrips[0]->getX(), 320);
    EXPECT_EQ (panel->stripContainer.getWidth(), 898);

    for (int i = 0; i < 12; ++i)
        project.addTrack ("More", model::TrackType::audio);
    panel->rebuildStrips();
    EXPECT_EQ (panel->stripContainer.getWidth(), 80 * 17);

    panel->setSize (90, 600);
    EXPECT_EQ (panel->masterStrip->getBounds(), juce::Rectangle<int> (0, 22, 90, 578));
    EXPECT_EQ (panel->viewport.getWidth(), 0);

    // The wheel scrolls by whole strips, never before the start.
    panel->setSize (1000, 600);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -2.0f;
    panel->mouseWheelMove (mouseEvent (*panel, { 10, 10 }), wheel);
    EXPECT_EQ (panel->viewport.getViewPositionX(), 160);
    wheel.deltaY = 5.0f;
    panel->mouseWheelMove (mouseEvent (*panel, { 10, 10 }), wheel);
    EXPECT_EQ (panel->viewport.getViewPositionX(), 0);
}

// A new UI scale reaches the open mixer as it reaches the rest of the window (with the look):
// the strips, the master's column and header, and what each strip lays out grow with it, and
// shrink back.
TEST_F (PanelFixture, TheStripsGrowWithTheUiScaleAndShrinkBack)
{
    project.addTrack ("A", model::TrackType::audio);
    project.addTrack ("B", model::TrackType::audio);
    panel->rebuildStrips();

    struct Expected
    {
        float scale;
        int strip, master, header, row, button;
    };
    for (const auto& e : { Expected { 1.5f, 120, 150, 33, 27, 30 }, Expected { 1.0f, 80, 100, 22, 18, 20 } })
    {
        SCOPED_TRACE (e.scale);
        setTheme (Theme::createDarkTheme (e.scale));
        panel->sendLookAndFeelChange();

        const auto& second = *panel->trackStrips[1];
        EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (e.strip, 0, e.strip, 600));
        EXPECT_EQ (panel->masterStrip->getBounds(), juce::Rectangle<int> (1000 - e.master, e.header, e.master, 600 - e.header));
        EXPECT_EQ (second.getPluginSlotBounds (0).getHeight(), e.row);
        EXPECT_EQ (second.muteButton.getHeight(), e.button);
        EXPECT_EQ (second.getSendRowAtPosition (second.getSendRowBounds (1).getCentre()), 1);
        EXPECT_FLOAT_EQ (second.nameLabel.getFont().getHeight(), 10.0f * e.scale);
    }
}

// More strips than the view holds bring a scroll bar along the bottom, and at a low window the
// round mixer toggle lies on the panel's top left of the master: each strip's controls stay
// clear of both, at both scales.
TEST_F (PanelFixture, TheStripsStandClearOfTheirScrollBarAndTheToggle)
{
    for (int i = 0; i < 20; ++i)
        project.addTrack ("T" + juce::String (i), model::TrackType::audio);
    panel->rebuildStrips();

    for (const auto scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        setTheme (Theme::createDarkTheme (scale));
        panel->sendLookAndFeelChange();
        for (const auto room : { 0, 52 })
        {
            SCOPED_TRACE (room);
            panel->setRoomForToggle (room);
            const auto masterColumn = panel->masterStrip->getX() - 2;
            const juce::Rectangle<int> toggle (masterColumn - room, 8, 44, 44);
            const auto seen = panel->getLocalArea (&panel->viewport, juce::Rectangle<int> (panel->viewport.getMaximumVisibleWidth(),
                                                                                          panel->viewport.getMaximumVisibleHeight()));
            ASSERT_TRUE (panel->viewport.getHorizontalScrollBar().isVisible());
            for (auto& strip : panel->trackStrips)
            {
                for (juce::Component* c : { (juce::Component*) &strip->muteButton, (juce::Component*) &strip->soloButton })
                {
                    const auto inPanel = panel->getLocalArea (strip.get(), c->getBounds());
                    // Where it shows, it shows whole: never under the scroll bar.
                    if (inPanel.intersects (seen))
                        EXPECT_TRUE (seen.getY() <= inPanel.getY() && inPanel.getBottom() <= seen.getBottom()) << inPanel.toString();
                }
                if (room > 0)
                    EXPECT_FALSE (panel->getLocalArea (strip.get(), strip->getLocalBounds()).getIntersection (seen).intersects (toggle));
            }
        }
    }
    setTheme (Theme::createDarkTheme (1.0f));
    panel->sendLookAndFeelChange();
}

TEST_F (PanelFixture, InlineMetersAndTheMetersWindow)
{
    // Width 1000: the inline meters take 449 px at x 449 and leave the strips 447 px.
    panel->inlineButton.triggerClick();
    kavrodaw::test::pumpFor (10);
    ASSERT_NE (panel->inlineMeters, nullptr);
    EXPECT_TRUE (panel->inlineMetersShown);
    EXPECT_TRUE (panel->inlineButton.getToggleState());
    EXPECT_EQ (panel->inlineMeters->getBounds(), juce::Rectangle<int> (449, 0, 449, 600));
    EXPECT_EQ (panel->viewport.getWidth(), 447);
    EXPECT_FALSE (panel->inlineMeters->pinButton.isVisible()) << "no pin inline";

    auto* kept = panel->inlineMeters.get();
    panel->toggleInlineMeters();
    EXPECT_EQ (panel->inlineMeters.get(), kept) << "hidden inline meters are kept";
    EXPECT_EQ (kept->getParentComponent(), nullptr);
    EXPECT_EQ (panel->viewport.getWidth(), 898);
    EXPECT_FALSE (panel->inlineButton.getToggleState());

    // The window: opened by the button, closed by its close button after the handler returned.
    panel->metersButton.triggerClick();
    kavrodaw::test::pumpFor (10);
    ASSERT_NE (panel->metersWindow, nullptr);
    EXPECT_TRUE (panel->metersButton.getToggleState());
    EXPECT_TRUE (panel->metersWindow->isVisible());
    panel->metersWindow->closeButtonPressed();
    EXPECT_NE (panel->metersWindow, nullptr) << "not destroyed inside its own handler";
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([this] { return panel->metersWindow == nullptr; }));
    EXPECT_FALSE (panel->metersButton.getToggleState());
    panel->toggleMastersMetersWindow();
    EXPECT_NE (panel->metersWindow, nullptr) << "pressing Meters again opens a new window";
    panel->toggleMastersMetersWindow();
    EXPECT_EQ (panel->metersWindow, nullptr);
}

TEST_F (PanelFixture, TheTickAdvancesTheIntegratedLoudness)
{
    auto& analyzer = engine.getMasterAnalyzer();
    analyzer.prepare (48000.0);
    std::vector<float> tone (4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / 48000.0);
    const float* channels[] = { tone.data(), tone.data() };
    for (int block = 0; block < 10; ++block)
        analyzer.pushBlock (channels, 2, (int) tone.size());
    panel->uiTick (2);
    EXPECT_LE (analyzer.getIntegratedLufs(), -90.0f) << "a hidden panel does not poll";
    show();
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&]
    {
        panel->uiTick (2);
        return analyzer.getIntegratedLufs() > -30.0f;
    })) << analyzer.getIntegratedLufs();
}

TEST_F (PanelFixture, AnIdleTickRepaintsNothing)
{
    /** A transparent layer over the whole panel: any repaint beneath it paints it too. */
    struct PaintCounter : juce::Component
    {
        int paints = 0;
        void paint (juce::Graphics&) override { ++paints; }
    } counter;
    counter.setInterceptsMouseClicks (false, false);

    for (int i = 0; i < 6; ++i)
        project.addTrack ("T" + juce::String (i), model::TrackType::audio);
    project.addBus ("FX", model::BusType::auxSend);
    project.addVCAGroup ("VCA");
    panel->rebuildStrips();
    show();
    panel->addAndMakeVisible (counter);
    counter.setBounds (panel->getLocalBounds());
    for (int i = 0; i < 5; ++i)
        panel->uiTick (2);
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return counter.paints > 0; })) << "the layer is painted with the panel";

    // Other tests' windows on the shared display can expose this one at any time;
    // a tick that repaints would repaint in every try, an expose only in one.
    int cleanTries = 0;
    for (int attempt = 0; attempt < 20 && cleanTries == 0; ++attempt)
    {
        counter.paints = 0;
        for (int i = 0; i < 10; ++i)
            panel->uiTick (2);
        kavrodaw::test::pumpFor (60);
        if (counter.paints == 0)
            ++cleanTries;
    }
    EXPECT_EQ (cleanTries, 1) << "idle ticks repainted in every try";

    // A moving meter is seen by the layer.
    panel->trackStrips[0]->levelMeter.setLevels (0.5f, 0.5f, 0.3f, 0.3f);
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return counter.paints > 0; }));
    panel->removeChildComponent (&counter);
}

// What a strip paints itself follows its track at the next tick, whoever changed it: a colour
// set from the track's header, an instrument bypassed by an agent. No view lying under the mixer
// repaints the strip with itself for them any longer.
TEST_F (PanelFixture, AStripFollowsAColourOrBypassSetElsewhereAtItsNextTickAndIdleTicksLeaveItAlone)
{
    auto* first = project.addTrack ("Keys", model::TrackType::instrument);
    auto* second = project.addTrack ("Bass", model::TrackType::instrument);
    second->setInstrumentPlugin (std::make_unique<model::PluginState> ("synth", "Synth", "KavroInternal"));
    panel->rebuildStrips();
    show();
    ASSERT_EQ (panel->trackStrips.size(), 2u);
    auto& strip = *panel->trackStrips[1];
    ASSERT_EQ (strip.track, second);
    for (int i = 0; i < 3; ++i)
        panel->uiTick (2);
    kavrodaw::test::keepThePointerOff (strip);
    kavrodaw::test::pumpFor (30);
    auto* dirty = new kavrodaw::test::DirtyAreas();
    dirty->bounds = strip.getLocalBounds();
    strip.setCachedComponentImage (dirty); // the strip owns it

    const struct
    {
        const char* what;
        std::function<void()> edit;
        bool repaints;
    } cases[] = {
        { "nothing", [] {}, false },
        { "another track's colour", [&] { first->setColor (juce::Colours::orange); project.sendTrackSettingsChangeMessage ({ first->getId() }); }, false },
        { "its colour", [&] { second->setColor (juce::Colours::green); project.sendTrackSettingsChangeMessage ({ second->getId() }); }, true },
        { "its instrument bypassed", [&] { second->getInstrumentPlugin()->setBypassed (true); project.sendInsertChangeMessage(); }, true },
        { "a level", [&] { second->setVolumeDb (-6.0f); project.sendLevelChangeMessage(); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dirty->areas.clear();
        c.edit();
        kavrodaw::test::pumpFor (20);
        panel->uiTick (2);
        if (c.repaints)
            EXPECT_TRUE (dirty->areas.containsRectangle (strip.getLocalBounds())) << "repainted " << dirty->areas.getBounds().toString();
        else
            EXPECT_FALSE (dirty->areas.intersectsRectangle (strip.getInstrumentSlotBounds().getUnion (strip.getPluginSlotBounds (0))))
                << "repainted " << dirty->areas.getBounds().toString();
    }
}

// A mute or solo set on a track's header showed on its strip only at the mixer's next tick,
// 67-95 ms later: the strip follows the settings' change message, repainting only the button.
TEST_F (PanelFixture, AStripFollowsAMuteOrSoloSetOnItsHeaderAtOnceRepaintingOnlyThatButton)
{
    auto* first = project.addTrack ("Keys", model::TrackType::audio);
    auto* second = project.addTrack ("Bass", model::TrackType::audio);
    panel->rebuildStrips();
    show();
    ASSERT_EQ (panel->trackStrips.size(), 2u);
    for (int i = 0; i < 3; ++i)
        panel->uiTick (2);
    // No tick from here: what the strips show comes from the change message alone.
    UITickService::instance().removeListener (panel.get());
    panel->tickRegistered = false;
    auto& strip = *panel->trackStrips[1];
    auto& other = *panel->trackStrips[0];
    ASSERT_EQ (strip.track, second);
    kavrodaw::test::keepThePointerOff (strip);
    auto* dirty = new kavrodaw::test::DirtyAreas();
    dirty->bounds = strip.getLocalBounds();
    strip.setCachedComponentImage (dirty); // the strip owns it

    using Property = model::SetTrackPropertyAction::Property;
    const auto set = [this] (model::Track& track, Property property, bool on)
    {
        return [this, &track, property, on]
        { return executor.perform (std::make_unique<model::SetTrackPropertyAction> (project, track, property, on ? 1.0 : 0.0)); };
    };
    const struct
    {
        const char* what;
        std::function<bool()> edit;
        juce::Button* shows; // the strip's button that shows it; none when the edit is another track's
        bool muted, soloed, otherMuted;
    } cases[] = {
        { "its mute", set (*second, Property::mute, true), &strip.muteButton, true, false, false },
        { "its solo", set (*second, Property::solo, true), &strip.soloButton, true, true, false },
        { "another track's mute", set (*first, Property::mute, true), nullptr, true, true, true },
        { "another track's mute undone", [this] { return executor.undo(); }, nullptr, true, true, false },
        { "its solo undone", [this] { return executor.undo(); }, &strip.soloButton, true, false, false },
        { "its mute undone", [this] { return executor.undo(); }, &strip.muteButton, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (kavrodaw::test::recordRepaintsOf (*dirty, c.edit, c.shows != nullptr));
        EXPECT_EQ (strip.muteButton.getToggleState(), c.muted);
        EXPECT_EQ (strip.soloButton.getToggleState(), c.soloed);
        EXPECT_EQ (other.muteButton.getToggleState(), c.otherMuted);
        if (c.shows == nullptr)
        {
            EXPECT_TRUE (dirty->areas.isEmpty()) << "repainted " << dirty->areas.getBounds().toString();
            continue;
        }
        EXPECT_FALSE (dirty->areas.isEmpty()) << "nothing repainted";
        EXPECT_TRUE (c.shows->getBounds().contains (dirty->areas.getBounds())) << "repainted " << dirty->areas.getBounds().toString();
    }
}

/** The panel painted whole, children and all, into a clear image at a scale. */
juce::Image paintWhole (MixerPanel& panel, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) panel.getWidth() * scale),
                       juce::roundToInt ((float) panel.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    panel.paintEntireComponent (g, false);
    return image;
}

int pixelsNotOpaque (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    auto count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += data.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;
    return count;
}

int pixelsDiffering (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    auto count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += da.getPixelColour (x, y) != db.getPixelColour (x, y) ? 1 : 0;
    return count;
}

// An instrument bypassed from its strip's or its header's instrument menu, and the undo and the
// redo of that, showed on the strip only at the mixer's next tick, while the header showed it at
// the change message: in between the instrument's rows showed neither the song before nor after
// it. The strip follows the inserts' change message, and shows then what it paints of the song.
TEST_F (PanelFixture, AnInstrumentsBypassAndItsUndoAndRedoShowOnItsStripWithTheChangeMessage)
{
    project.addTrack ("Keys", model::TrackType::instrument);
    auto* bass = project.addTrack ("Bass", model::TrackType::instrument);
    bass->setInstrumentPlugin (std::make_unique<model::PluginState> ("synth", "Synth", "KavroInternal"));
    panel->rebuildStrips();
    show();
    ASSERT_EQ (panel->trackStrips.size(), 2u);
    for (int i = 0; i < 3; ++i)
        panel->uiTick (2);
    // No tick from here: what the strip shows comes from the change message alone.
    UITickService::instance().removeListener (panel.get());
    panel->tickRegistered = false;
    auto& strip = *panel->trackStrips[1];
    ASSERT_EQ (strip.track, bass);
    auto* dirty = new kavrodaw::test::DirtyAreas();
    dirty->bounds = strip.getLocalBounds();
    strip.setCachedComponentImage (dirty); // the strip owns it

    // What the window shows of the strip: painted whole once, then only where the strip asks.
    const auto paintStrip = [&strip] (juce::Image& into, const juce::RectangleList<int>* only)
    {
        if (only != nullptr)
            for (const auto& r : *only)
                into.clear (r); // the strip's corners are drawn over what lies under them
        juce::Graphics g (into);
        if (only != nullptr)
            g.reduceClipRegion (*only);
        strip.paintEntireComponent (g, false);
    };
    juce::Image screen (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
    paintStrip (screen, nullptr);

    const auto asTheHeaderDoes = [this, bass] (bool bypass)
    { return executor.perform (std::make_unique<model::SetInstrumentBypassAction> (project, bass->getId(), bypass)); };
    const struct
    {
        const char* what;
        std::function<bool()> edit;
        bool bypassed;
    } cases[] = {
        { "Bypass chosen from the strip's instrument menu", [&strip] { strip.handleInstrumentMenuResult (2); return true; }, true },
        { "its undo", [this] { return executor.undo(); }, false },
        { "its redo", [this] { return executor.redo(); }, true },
        { "Bypass unticked on the header's instrument slot", [&] { return asTheHeaderDoes (false); }, false },
        { "its undo", [this] { return executor.undo(); }, true },
        { "its redo", [this] { return executor.redo(); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (kavrodaw::test::recordRepaintsOf (*dirty, c.edit, true));
        ASSERT_EQ (bass->getInstrumentPlugin()->isBypassed(), c.bypassed);
        EXPECT_TRUE (dirty->areas.containsRectangle (strip.getInstrumentSlotBounds())) << "repainted " << dirty->areas.getBounds().toString();
        paintStrip (screen, &dirty->areas);
        juce::Image whole (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
        paintStrip (whole, nullptr);
        EXPECT_EQ (pixelsDiffering (screen, whole), 0) << "the strip shows what the song is not";
    }
}

// The panel leaves out what its strips cover, and the strips copy their opaque body where
// it is drawn unscaled: neither may leave a pixel undrawn, and after a resize, a rename, a
// new insert or another theme, the panel draws what a panel made then draws.
TEST_F (PanelFixture, AWholePaintCoversEveryPixelAndFollowsWhatItShows)
{
    kavrodaw::plugins::PluginManager plugins;
    panel->setPluginManager (&plugins);
    show();
    const auto types = { model::TrackType::audio, model::TrackType::midi, model::TrackType::instrument, model::TrackType::audio };
    for (auto type : types)
        project.addTrack ("Track " + juce::String (project.getTracks().size() + 1), type);
    project.addBus ("Verb", model::BusType::auxSend);
    engine.rebuildProcessors();
    panel->rebuildStrips();
    ASSERT_EQ (panel->trackStrips.size(), 4u);

    auto freshPanel = [this, &plugins]
    {
        auto p = std::make_unique<MixerPanel> (project, engine);
        p->setActionExecutor (&executor);
        p->setPluginManager (&plugins);
        p->setSize (panel->getWidth(), panel->getHeight());
        return p;
    };
    auto sameAsFresh = [&] (const char* what)
    {
        for (auto scale : { 1.0f, 1.5f })
        {
            const auto shown = paintWhole (*panel, scale);
            EXPECT_EQ (pixelsNotOpaque (shown), 0) << what << " at " << scale;
            EXPECT_EQ (pixelsDiffering (shown, paintWhole (*freshPanel(), scale)), 0) << what << " at " << scale;
        }
    };

    sameAsFresh ("first paint");
    panel->setSize (640, 420);
    sameAsFresh ("smaller window");

    project.getTracks()[0]->setName ("Lead Vocal");
    project.sendChangeMessage();
    // An insert the project holds whose plug-in does not run here: the strip names it.
    auto insert = std::make_unique<model::PluginState> ("fake-eq", "Kavro EQ", "Fake");
    insert->setSlotIndex (0);
    project.getTracks()[1]->addPlugin (std::move (insert));
    project.sendChangeMessage();
    panel->uiTick (2);
    sameAsFresh ("renamed track and a new insert");

    // As the settings menu shows a theme or a scale: the look's colours, every window's
    // components, then a layout.
    auto showAppearance = [this]
    {
        look.lookAndFeel.refreshColours();
        applyThemeTo (*panel);
        panel->sendLookAndFeelChange();
        panel->resized();
    };
    applyThemeName ("light");
    showAppearance();
    sameAsFresh ("light theme");
    applyUiScale (1.25f);
    showAppearance();
    panel->setSize (900, 560);
    sameAsFresh ("larger type");
}

TEST_F (PanelFixture, StructureTestAndProxies)
{
    auto* a = project.addTrack ("A", model::TrackType::audio);
    auto* verb = project.addBus ("Reverb", model::BusType::auxSend);
    project.addBus ("Drums", model::BusType::submix);
    panel->rebuildStrips();
    EXPECT_FALSE (panel->hasStructureChanged());
    EXPECT_EQ (stripNames(), "A|AUX Reverb|BUS Drums");

    a->setName ("Renamed");
    a->setColor (juce::Colours::red);
    EXPECT_FALSE (panel->hasStructureChanged()) << "renames and colours are not structure";

    a->addPlugin (std::make_unique<model::PluginState> ("x", "X", "Fake"));
    EXPECT_FALSE (panel->hasStructureChanged()) << "a track's inserts are not structure";
    verb->addPlugin (std::make_unique<model::PluginState> ("x", "X", "Fake"));
    EXPECT_TRUE (panel->hasStructureChanged()) << "a bus's insert count is";
    panel->rebuildStrips();

    project.addTrack ("B", model::TrackType::midi);
    EXPECT_TRUE (panel->hasStructureChanged());
    panel->rebuildStrips();
    project.moveTrack (1, 0);
    EXPECT_TRUE (panel->hasStructureChanged());
    panel->rebuildStrips();
    project.addVCAGroup ("G");
    EXPECT_TRUE (panel->hasStructureChanged());

    // Clearing before a load leaves only the master section and stops the tick.
    panel->clearStripsBeforeProjectReplacesTracks();
    EXPECT_TRUE (panel->trackStrips.empty());
    EXPECT_TRUE (panel->busStrips.empty());
    EXPECT_FALSE (panel->tickRegistered);
    panel->rebuildStripsFromProject();
    EXPECT_TRUE (panel->tickRegistered);
    EXPECT_EQ (panel->trackStrips.size(), 2u);
}

TEST_F (PanelFixture, HiddenPanelRebuildsWhenShown)
{
    show();
    kavrodaw::test::pumpFor (20);
    const auto builds = panel->rebuildCount;
    project.addTrack ("While shown", model::TrackType::audio);
    project.sendSynchronousChangeMessage();
    EXPECT_EQ (panel->rebuildCount, builds + 1);

    panel->setVisible (false);
    project.addTrack ("While hidden", model::TrackType::audio);
    project.sendSynchronousChangeMessage();
    panel->uiTick (2); // the service skips hidden panels; even a stray tick only rebuilds
    const auto hiddenBuilds = panel->rebuildCount;
    EXPECT_EQ (hiddenBuilds, builds + 2);
    project.addTrack ("Again", model::TrackType::audio);
    project.sendSynchronousChangeMessage();
    EXPECT_EQ (panel->rebuildCount, hiddenBuilds) << "a hidden panel does not listen";
    panel->setVisible (true);
    EXPECT_EQ (panel->rebuildCount, hiddenBuilds + 1) << "it catches up as soon as it shows";
    EXPECT_EQ (panel->trackStrips.size(), 3u);
}

TEST_F (PanelFixture, ASongsStripsArePlacedBeforeTheyShowSoTheWindowIsAskedNoMoreForMoreTracks)
{
    // The window is asked whether it is minimised (on X a round trip) when a shown component
    // is placed: strips placed while hidden ask it no more often for a song of more tracks.
    // Both songs run past the right edge of the mixer.
    project.addBus ("Drums", model::BusType::submix);
    project.addVCAGroup ("G");
    kavrodaw::test::MinimisedQueryWindow queryWindow (*panel, { 0, 0, 1000, 600 });

    std::optional<int> queriesForFewer;
    for (const auto tracks : { 12, 41 })
    {
        SCOPED_TRACE (tracks);
        while (project.getNumTracks() < tracks)
            project.addTrack ("T" + juce::String (project.getNumTracks()), model::TrackType::audio);

        // As a song opens: the old strips go first, the new ones come after the load.
        panel->clearStripsBeforeProjectReplacesTracks();
        queryWindow.resetMinimisedQueries();
        panel->rebuildStripsFromProject();
        const auto queries = queryWindow.getMinimisedQueries();
        if (! queriesForFewer.has_value())
            queriesForFewer = queries;
        EXPECT_EQ (queries, *queriesForFewer);

        // Every strip is shown in its place (tracks, VCA groups, buses), with its controls placed.
        ASSERT_EQ ((int) panel->trackStrips.size(), tracks);
        ASSERT_EQ (panel->busStrips.size(), 1u);
        ASSERT_EQ (panel->vcaStrips.size(), 1u);
        std::vector<juce::Component*> strips;
        for (const auto& s : panel->trackStrips)
            strips.push_back (s.get());
        strips.push_back (panel->vcaStrips.front().get());
        strips.push_back (panel->busStrips.front().get());
        for (size_t i = 0; i < strips.size(); ++i)
        {
            EXPECT_TRUE (strips[i]->isVisible()) << i;
            // Their buttons above the scroll bar's 8 px along the panel's bottom (their 4-px margin below
            // the buttons lies under it).
            EXPECT_EQ (strips[i]->getBounds(), juce::Rectangle<int> (80 * (int) i, 0, 80, 596)) << i;
        }
        EXPECT_FALSE (panel->trackStrips.back()->volumeFader.getBounds().isEmpty());
        EXPECT_TRUE (panel->trackStrips.front()->isShowing());
    }
}

TEST_F (PanelFixture, AShownMixerGivenANewHeightLaysItsStripsOutAnewAndAsksTheWindowNoMoreForMoreTracks)
{
    // As the mixer first shows in the dock or its own view: made at one height, shown at
    // another. Every strip lays its controls out again, and the window is asked whether it is
    // minimised as often for a long song as for a short one.
    project.addBus ("Drums", model::BusType::submix);
    kavrodaw::test::MinimisedQueryWindow queryWindow (*panel, { 0, 0, 1000, 600 });

    std::optional<int> queriesForFewer;
    for (const auto tracks : { 12, 41 })
    {
        SCOPED_TRACE (tracks);
        while (project.getNumTracks() < tracks)
            project.addTrack ("T" + juce::String (project.getNumTracks()), model::TrackType::audio);
        panel->rebuildStripsFromProject();
        panel->setSize (1000, 600);
        const auto faderAt600 = panel->trackStrips.back()->volumeFader.getBounds();
        const auto masterFaderAt600 = panel->masterStrip->volumeFader.getBounds();

        queryWindow.resetMinimisedQueries();
        panel->setSize (1000, 420);
        const auto queries = queryWindow.getMinimisedQueries();
        if (! queriesForFewer.has_value())
            queriesForFewer = queries;
        EXPECT_EQ (queries, *queriesForFewer);

        ASSERT_EQ ((int) panel->trackStrips.size(), tracks);
        // More strips than the view holds: they end above the scroll bar.
        const auto stripHeight = 420 - MixerPanel::heightLostToScrollBar (1.0f);
        for (size_t i = 0; i < panel->trackStrips.size(); ++i)
        {
            const auto& strip = *panel->trackStrips[i];
            EXPECT_TRUE (strip.isShowing()) << i;
            EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (80 * (int) i, 0, 80, stripHeight)) << i;
        }
        EXPECT_EQ (panel->busStrips.front()->getBounds(), juce::Rectangle<int> (80 * tracks, 0, 80, stripHeight));
        EXPECT_NE (panel->trackStrips.back()->volumeFader.getBounds(), faderAt600);
        EXPECT_NE (panel->masterStrip->volumeFader.getBounds(), masterFaderAt600);
        EXPECT_TRUE (panel->masterStrip->isShowing());
    }
}

TEST_F (PanelFixture, BusesSyncBothWaysAndMasterVolumeReachesTheEngine)
{
    auto* bus = project.addBus ("Drums", model::BusType::submix);
    project.addBus ("Verb", model::BusType::auxSend);
    panel->rebuildStrips();
    show();
    auto& strip = *panel->busStrips.front();
    auto& proxy = *panel->busTracks.front();

    // The strip's fader moves the bus, as a step of the panel's history.
    project.setDirty (false);
    strip.volumeFader.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (bus->getVolumeDb(), -6.0f);
    EXPECT_EQ (executor.getUndoDescription(), "Move fader");
    EXPECT_TRUE (project.isDirty());

    // A change made elsewhere (an undo, a tool) flows into the strip, not back over it.
    bus->setVolumeDb (-12.0f);
    bus->setMuted (true);
    bus->setName ("Kit");
    panel->uiTick (2);
    EXPECT_FLOAT_EQ (bus->getVolumeDb(), -12.0f);
    EXPECT_DOUBLE_EQ (strip.volumeFader.getValue(), -12.0);
    EXPECT_TRUE (strip.muteButton.getToggleState());
    EXPECT_EQ (proxy.getName(), "BUS Kit") << "a rename shows within one tick";

    // Renaming the bus strip renames the bus, as an undo step; a name another bus has is numbered.
    // A refused name is said, naming the bus and the reason.
    const auto savedNotice = ChannelStripComponent::showLoadFailure;
    juce::StringArray notices;
    ChannelStripComponent::showLoadFailure = [&notices] (const juce::String& title, const juce::String& text) { notices.add (title + ": " + text); };
    strip.nameLabel.setText ("Perc", juce::sendNotificationSync);
    EXPECT_EQ (bus->getName(), "Perc");
    EXPECT_EQ (executor.getUndoDescription(), "Rename bus");
    auto* other = project.addBus ("Verb", model::BusType::auxSend);
    strip.nameLabel.setText ("VERB", juce::sendNotificationSync);
    EXPECT_EQ (bus->getName(), "VERB 2");
    EXPECT_EQ (strip.nameLabel.getText(), "VERB 2");
    strip.nameLabel.setText (" ", juce::sendNotificationSync);
    EXPECT_EQ (bus->getName(), "VERB 2") << "a blank name is refused";
    EXPECT_EQ (notices, juce::StringArray ("Bus Not Renamed: The bus \"VERB 2\" keeps its name: A bus needs a name that is not blank."));
    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (bus->getName(), "Perc");
    EXPECT_EQ (other->getName(), "Verb");
    panel->uiTick (2); // the new bus's strip is built: the strips are made anew

    // The strip is found again by the bus it edits.
    auto rebuilt = std::find_if (panel->busStrips.begin(), panel->busStrips.end(), [bus] (const auto& s) { return s->bus == bus; });
    ASSERT_NE (rebuilt, panel->busStrips.end());
    auto& busStrip = **rebuilt;

    // A name that cleans to blank or to the master's is refused: the bus and its label keep
    // "Perc". A name that cleans to a free one is taken cleaned.
    const struct { const char* typed; const char* notice; } refusals[] = {
        { "Mas\ater", "Bus Not Renamed: The bus \"Perc\" keeps its name: \"Master\" names the master bus." },
        { "  master ", "Bus Not Renamed: The bus \"Perc\" keeps its name: \"master\" names the master bus." },
        { " \t ", "Bus Not Renamed: The bus \"Perc\" keeps its name: A bus needs a name that is not blank." },
    };
    for (const auto& refused : refusals)
    {
        SCOPED_TRACE (refused.typed);
        notices.clear();
        busStrip.nameLabel.setText (refused.typed, juce::sendNotificationSync);
        EXPECT_EQ (bus->getName(), "Perc");
        EXPECT_EQ (busStrip.nameLabel.getText(), "Perc");
        EXPECT_EQ (notices, juce::StringArray (refused.notice));
    }
    ChannelStripComponent::showLoadFailure = savedNotice;
    busStrip.nameLabel.setText (juce::String ("Per") + juce::String::charToString (7) + "cussion", juce::sendNotificationSync);
    EXPECT_EQ (bus->getName(), "Percussion");

    // The strip reads "BUS Percussion"; its editor holds the bus's own name, so a word typed at
    // its end, or the name taken back unchanged, never puts "BUS " into the bus's name.
    panel->uiTick (2);
    ASSERT_EQ (busStrip.nameLabel.getText(), "BUS Percussion");
    busStrip.nameLabel.showEditor();
    auto* editor = busStrip.nameLabel.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "Percussion");
    busStrip.nameLabel.hideEditor (false);
    EXPECT_EQ (bus->getName(), "Percussion");
    EXPECT_EQ (busStrip.nameLabel.getText(), "BUS Percussion");
    busStrip.nameLabel.showEditor();
    editor = busStrip.nameLabel.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->moveCaretToEnd (false);
    editor->insertTextAtCaret (" 2");
    busStrip.nameLabel.hideEditor (false);
    EXPECT_EQ (bus->getName(), "Percussion 2");

    // The master strip's fader is the master bus's, which the engine's master volume follows.
    panel->masterStrip->volumeFader.setValue (-3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (project.getMasterBus()->getVolumeDb(), -3.0f);
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([this] { return engine.getMasterVolumeDb() == -3.0f; }));

    // No device: no input strips, and no rebuild on every tick.
    const auto builds = panel->rebuildCount;
    panel->uiTick (2);
    panel->uiTick (2);
    EXPECT_EQ (panel->rebuildCount, builds);
    EXPECT_TRUE (panel->inputStrips.empty());
}

//==============================================================================
/** Mouse events delivered through a window's peer, as the window system delivers them. */
struct PeerMouse
{
    juce::Component& window;
    juce::int64 time = juce::Time::currentTimeMillis();

    void send (juce::Component& target, juce::Point<int> p, juce::ModifierKeys buttons)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr) << "the window must be on the desktop";
        time += 10;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, window.getLocalPoint (&target, p).toFloat(), buttons,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    /** A press at one point, a drag to another and the release there. */
    void drag (juce::Component& target, juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys buttons)
    {
        send (target, from, {});
        send (target, from, buttons);
        for (int step = 1; step <= 4; ++step)
            send (target, from + (to - from) * step / 4, buttons);
        send (target, to, {});
        time += 2000; // the next press starts a gesture of its own, never a double-click
    }

    void doubleClick (juce::Component& target, juce::Point<int> at, juce::ModifierKeys buttons)
    {
        for (int click = 0; click < 2; ++click)
        {
            send (target, at, buttons);
            send (target, at, {});
        }
        time += 2000;
    }
};

// A right-click on a fader took it to where the pointer was (-5.2 -> +6 dB) and recorded
// "Move fader"; a right-drag on a knob turned it, a double right-click reset it.
TEST_F (PanelFixture, ARightClickOnAFaderOrKnobMovesNothingAndOpensTheStripsMenu)
{
    auto* track = project.addTrack ("Vox", model::TrackType::audio);
    auto* bus = project.addBus ("Drums", model::BusType::submix);
    auto* group = project.addVCAGroup ("Kit");
    track->setVolumeDb (-5.2f);
    track->setPan (0.3f);
    track->setFilterHPCutoff (200.0f);
    track->setFilterLPCutoff (5000.0f);
    bus->setVolumeDb (-5.2f);
    bus->setPan (-0.3f);
    project.getMasterBus()->setVolumeDb (-5.2f);
    group->setFaderDb (-5.2f);
    panel->rebuildStrips();
    show();
    panel->uiTick (2); // the strips show the levels
    project.setDirty (false);

    const auto levels = [&]
    {
        return juce::StringArray { juce::String (track->getVolumeDb()), juce::String (track->getPan()), juce::String (track->getFilterHPCutoff()),
                                   juce::String (track->getFilterLPCutoff()), juce::String (bus->getVolumeDb()), juce::String (bus->getPan()),
                                   juce::String (project.getMasterBus()->getVolumeDb()), juce::String (group->getFaderDb()) }
            .joinIntoString (" ");
    };
    const auto before = levels();

    auto& trackStrip = *panel->trackStrips.front();
    auto& busStrip = *panel->busStrips.front();
    auto& masterStrip = *panel->masterStrip;
    auto& vcaStrip = *panel->vcaStrips.front();
    const struct
    {
        const char* name;
        juce::Slider& control;
        bool hasMenu; // the master strip has none, here as anywhere on it
    } controls[] = { { "track fader", trackStrip.volumeFader, true },       { "track pan", trackStrip.panKnob, true },
                     { "track high-pass", trackStrip.highPassKnob, true }, { "track low-pass", trackStrip.lowPassKnob, true },
                     { "bus fader", busStrip.volumeFader, true },          { "bus pan", busStrip.panKnob, true },
                     { "master fader", masterStrip.volumeFader, false },   { "VCA fader", vcaStrip.fader, true } };

    PeerMouse mouse { *window };
    for (const auto& c : controls)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.control.isShowing());
        const auto value = c.control.getValue();
        // From its top (where a fader jumps to its highest value) up and right, as a knob turns up.
        const juce::Point<int> top (c.control.getWidth() / 2, 2);
        mouse.drag (c.control, top, top + juce::Point<int> (60, -80), rightButton);
        EXPECT_EQ (c.control.getValue(), value);
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), c.hasMenu) << "the strip's menu opens";
        kavrodaw::test::pumpFor (10);

        mouse.doubleClick (c.control, top, rightButton);
        EXPECT_EQ (c.control.getValue(), value) << "a double right-click resets nothing";
        juce::PopupMenu::dismissAllActiveMenus();
        kavrodaw::test::pumpFor (10);
    }
    EXPECT_EQ (levels(), before);
    EXPECT_FALSE (undoManager.canUndo()) << undoManager.getUndoDescription();
    EXPECT_FALSE (project.isDirty());

    // The left button on the same road moves the fader, as one step.
    const juce::Point<int> top (trackStrip.volumeFader.getWidth() / 2, 2);
    mouse.drag (trackStrip.volumeFader, top, top, leftButton);
    EXPECT_GT (track->getVolumeDb(), 5.0f);
    EXPECT_EQ (executor.getUndoDescription(), "Move fader");
}

//==============================================================================
TEST_F (PanelFixture, VcaStripFaderDragAndMenus)
{
    auto* a = project.addTrack ("Kick", model::TrackType::audio);
    auto* b = project.addTrack ("Snare", model::TrackType::audio);
    auto* g = project.addVCAGroup ("Drums");
    panel->rebuildStrips();
    show();
    auto& strip = *panel->vcaStrips.front();
    auto& fader = strip.fader;
    ASSERT_GT (fader.getHeight(), 100);
    EXPECT_EQ (fader.getWidth(), 64);

    // A drag from 0 dB down: one "Set VCA Fader" step; each step is heard by the engine.
    ChangeCounter heard;
    project.addChangeListener (&heard);
    const auto zeroY = (int) fader.getPositionOfValue (0.0);
    const auto targetY = (int) fader.getPositionOfValue (-6.0);
    const juce::Point<int> start (32, zeroY);
    fader.mouseDown (mouseEvent (fader, start, leftButton));
    for (int y = zeroY; y <= targetY; y += 4)
        fader.mouseDrag (mouseEvent (fader, { 32, y }, leftButton, start));
    fader.mouseDrag (mouseEvent (fader, { 32, targetY }, leftButton, start));
    fader.mouseUp (mouseEvent (fader, { 32, targetY }, {}, start));
    const auto dragged = g->getFaderDb();
    EXPECT_LT (dragged, -3.0f);
    EXPECT_EQ (undoManager.getUndoDescription(), "Set VCA Fader");
    kavrodaw::test::pumpFor (20);
    EXPECT_GT (heard.count, 0);
    project.removeChangeListener (&heard);

    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (g->getFaderDb(), 0.0f);
    strip.timerCallback();
    EXPECT_DOUBLE_EQ (fader.getValue(), 0.0) << "the strip follows within one timer tick";

    // A drag that ends within 0.01 dB records nothing.
    const auto steps = undoManager.getNumActionsInCurrentTransaction();
    fader.mouseDown (mouseEvent (fader, start, leftButton));
    fader.mouseUp (mouseEvent (fader, start, {}, start));
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), steps);
    EXPECT_TRUE (undoManager.canRedo());

    struct Level
    {
        float db;
        const char* text;
    };
    for (const auto& c : { Level { -60.0f, "-inf" }, Level { -70.0f, "-inf" }, Level { -6.5f, "-6.5 dB" }, Level { 12.0f, "12.0 dB" } })
        EXPECT_EQ (VCAStripComponent::formatLevel (c.db), c.text);

    // A level changed elsewhere by 0.05 dB or less does not refresh the strip.
    g->setFaderDb (0.05f);
    g->setName ("Kit");
    strip.timerCallback();
    EXPECT_EQ (strip.nameLabel.getText(), "Drums");
    g->setFaderDb (0.2f);
    strip.timerCallback();
    EXPECT_EQ (strip.nameLabel.getText(), "Kit");

    // Menus: link everything, then nothing is left to add.
    std::vector<juce::Uuid> addable, removable;
    auto entries = menuEntries (strip.buildContextMenu (addable, removable));
    EXPECT_TRUE (findEntry (entries, "(No linked tracks)") != nullptr);
    EXPECT_FALSE (findEntry (entries, "(No linked tracks)")->enabled);
    strip.handleContextMenuResult (100, addable, removable);
    (void) strip.buildContextMenu (addable, removable);
    strip.handleContextMenuResult (100, addable, removable);
    EXPECT_TRUE (a->isInVCAGroup (g->getId()));
    EXPECT_TRUE (b->isInVCAGroup (g->getId()));
    entries = menuEntries (strip.buildContextMenu (addable, removable));
    EXPECT_FALSE (findEntry (entries, "(All tracks linked)")->enabled);
    EXPECT_NE (findEntry (entries, "Snare"), nullptr);
    EXPECT_EQ (undoManager.getUndoDescription(), "Add Tracks to VCA");
    EXPECT_EQ (strip.countLinkedTracks (*g), 2);

    // A removed track keeps its link for an undo, but the strip neither counts it nor offers
    // it in Remove Tracks (it was counted, and listed as "Unknown"). The removal rebuilds the
    // strips before it returns: the strip from before is gone, its successor is read.
    ASSERT_TRUE (project.removeTrack (b->getId()));
    ASSERT_EQ (panel->vcaStrips.size(), 1u);
    auto& rebuilt = *panel->vcaStrips.front();
    ASSERT_EQ (rebuilt.getGroupId(), g->getId());
    EXPECT_EQ (rebuilt.countLinkedTracks (*g), 1);
    entries = menuEntries (rebuilt.buildContextMenu (addable, removable));
    EXPECT_EQ (findEntry (entries, "Unknown"), nullptr);
    EXPECT_EQ (removable, std::vector<juce::Uuid> { a->getId() });

    // Deleting the group from its own menu removes the strip at once.
    entries = menuEntries (rebuilt.buildContextMenu (addable, removable));
    rebuilt.handleContextMenuResult (2, addable, removable);
    EXPECT_EQ (project.getNumVCAGroups(), 0);
    kavrodaw::test::pumpUntil ([this] { return panel->vcaStrips.empty(); });
    EXPECT_TRUE (panel->vcaStrips.empty());
    ASSERT_TRUE (executor.undo());
    kavrodaw::test::pumpUntil ([this] { return panel->vcaStrips.size() == 1; });
    ASSERT_EQ (panel->vcaStrips.size(), 1u);
    EXPECT_NE (project.getVCAGroupByName ("Kit"), nullptr);
    EXPECT_TRUE (a->isInVCAGroup (panel->vcaStrips[0]->getGroupId()));
}

TEST_F (PanelFixture, VcaStripSurvivesItsGroupBeingDeletedWhileHidden)
{
    auto* g = project.addVCAGroup ("Gone");
    const auto id = g->getId();
    panel->rebuildStrips();
    auto& strip = *panel->vcaStrips.front();
    EXPECT_FALSE (strip.isTimerRunning()) << "a strip that is not showing does not tick";
    project.removeVCAGroup (id);
    strip.timerCallback();
    strip.refresh();
    juce::Image image (juce::Image::ARGB, 80, 300, true);
    juce::Graphics gr (image);
    strip.paint (gr);
    EXPECT_EQ (strip.findGroup(), nullptr);
}

//==============================================================================
struct RecentEffectsFile : public ::testing::Test
{
    RecentEffectsFile()
    {
        ChannelStripComponent::resetRecentEffectsForTesting();
        manager.addExtraFormat (std::make_unique<FakePluginFormat>());
        for (auto* id : { "a", "b", "c", "d", "e", "f" })
            manager.addPluginToKnownList (FakePluginFormat::describe (id, juce::String ("FX ") + id));
    }
    ~RecentEffectsFile() override { ChannelStripComponent::resetRecentEffectsForTesting(); }

    juce::String identifier (const char* id)
    {
        return kavrodaw::plugins::PluginManager::makeStablePluginStateId (FakePluginFormat::describe (id, juce::String ("FX ") + id));
    }

    juce::String loadFrom (const juce::String& text)
    {
        (void) ChannelStripComponent::getRecentEffectsFile().getParentDirectory().createDirectory();
        EXPECT_TRUE (ChannelStripComponent::getRecentEffectsFile().replaceWithText (text));
        ChannelStripComponent::resetRecentEffectsForTesting();
        model::Track t ("T", model::TrackType::audio);
        ChannelStripComponent strip (t, nullptr, nullptr, std::nullopt);
        strip.setPluginManager (&manager);
        juce::StringArray names;
        for (const auto& d : ChannelStripComponent::recentEffects_)
            names.add (d.name);
        return names.joinIntoString ("|");
    }

    juce::String effect (const char* id, const juce::String& name = {})
    {
        return "<Effect name=\"" + (name.isEmpty() ? juce::String ("FX ") + id : name) + "\" format=\"Fake\" identifier=\"" + identifier (id) + "\"/>";
    }

    kavrodaw::test::TempAppData appData;
    kavrodaw::plugins::PluginManager manager;
};

TEST_F (RecentEffectsFile, ListRulesAndRoundTrip)
{
    model::Track t ("T", model::TrackType::audio);
    ChannelStripComponent strip (t, nullptr, nullptr, std::nullopt);
    auto describe = [this] (const char* id) { return *manager.findPluginForState ({ identifier (id), juce::String ("FX ") + id, "Fake" }); };
    for (auto* id : { "a", "b", "a", "c", "d", "e" })
        strip.addToRecentEffects (describe (id));
    juce::StringArray names;
    for (const auto& d : ChannelStripComponent::recentEffects_)
        names.add (d.name);
    EXPECT_EQ (names.joinIntoString ("|"), "FX e|FX d|FX c|FX a");

    const auto xml = juce::parseXML (ChannelStripComponent::getRecentEffectsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "RecentEffects");
    ASSERT_EQ (xml->getNumChildElements(), 4);
    const auto* first = xml->getChildElement (0);
    EXPECT_EQ (first->getStringAttribute ("identifier"), identifier ("e"));
    EXPECT_EQ (first->getStringAttribute ("isInstrument"), "0");
    EXPECT_EQ (first->getAttributeName (0), "name");
    EXPECT_EQ (first->getAttributeName (11), "identifier");

    // After a restart the list comes back from the catalogue.
    ChannelStripComponent::resetRecentEffectsForTesting();
    strip.setPluginManager (&manager);
    EXPECT_EQ (ChannelStripComponent::recentEffects_.size(), 4u);
}

TEST_F (RecentEffectsFile, BadFilesKeepTheListAndSkipEntries)
{
    const auto header = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    struct Case
    {
        const char* name;
        juce::String text;
        const char* result;
    };
    const Case cases[] {
        { "six entries give four", header + "<RecentEffects>" + effect ("a") + effect ("b") + effect ("c") + effect ("d") + effect ("e") + effect ("f") + "</RecentEffects>", "FX a|FX b|FX c|FX d" },
        { "a foreign first child counts", header + "<RecentEffects><Other/>" + effect ("a") + effect ("b") + effect ("c") + effect ("d") + "</RecentEffects>", "FX a|FX b|FX c" },
        { "an empty identifier is skipped", header + "<RecentEffects><Effect name=\"FX a\" format=\"Fake\" identifier=\"\"/>" + effect ("b") + "</RecentEffects>", "FX b" },
        { "an unknown plug-in is skipped", header + "<RecentEffects><Effect name=\"Gone\" format=\"Fake\" identifier=\"nowhere\"/>" + effect ("c") + "</RecentEffects>", "FX c" },
        { "the catalogue's description wins", header + "<RecentEffects>" + effect ("d", "Renamed") + "</RecentEffects>", "FX d" },
        { "unparsable text keeps the list", "<RecentEffects><Effect", "" },
        { "a foreign root keeps the list", header + "<Presets>" + effect ("a") + "</Presets>", "" },
        { "an empty processing instruction does not stall the reader", "<?" "?><RecentEffects>" + effect ("a") + "</RecentEffects>", "FX a" },
        { "an empty file keeps the list", "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (loadFrom (c.text), c.result) << c.name;

    // A missing file leaves the list empty and logs nothing.
    (void) ChannelStripComponent::getRecentEffectsFile().deleteFile();
    EXPECT_EQ (loadFrom ({}), "");
}

//==============================================================================
/** The demo song in a mixer: inserts, sends, a VCA group, a submix, levels from the engine. */
TEST (MixerScreenshot, DemoProject)
{
    ScopedLook look;
    kavrodaw::test::DemoProjectInfo info;
    auto project = kavrodaw::test::makeDemoProject (&info, look.appData.getRoot().getChildFile ("demo"));

    FakePluginFormat::setBehaviour ("thru-synth", { .instrument = true });
    kavrodaw::plugins::PluginManager plugins;
    plugins.addExtraFormat (std::make_unique<FakePluginFormat>());
    const std::pair<const char*, const char*> effects[] { { "eq", "Kavro EQ" }, { "comp", "Compressor" }, { "verb", "Plate Reverb" },
                                                          { "delay", "Tape Delay" }, { "sat", "Saturator" } };
    for (const auto& [id, name] : effects)
    {
        FakePluginFormat::setBehaviour (id, {});
        plugins.addPluginToKnownList (FakePluginFormat::describe (id, name));
    }
    auto synth = FakePluginFormat::describe ("thru-synth", "Thru Synth");
    synth.isInstrument = true;
    plugins.addPluginToKnownList (synth);
    auto find = [&plugins] (const juce::String& id)
    {
        for (const auto& d : plugins.getAllPlugins())
            if (d.fileOrIdentifier == id)
                return d;
        return kavrodaw::plugins::PluginDescription();
    };

    // A submix, sends to the reverb, a VCA over the rhythm section.
    auto* drums = project->getTrack (info.drumsTrack);
    auto* bass = project->getTrack (info.bassTrack);
    auto* keys = project->getTrack (info.keysTrack);
    auto* vocals = project->getTrack (info.vocalsTrack);
    auto* sub = project->addBus ("Drum Bus", model::BusType::submix);
    sub->setVolumeDb (-2.0f);
    drums->getRouting().setOutputBusId (sub->getId());
    for (auto [track, gain] : { std::pair { vocals, -8.0f }, { keys, -14.0f } })
    {
        model::SendConfig s;
        s.destinationBusId = info.reverbBus;
        s.setGainDb (gain);
        track->getRouting().addSend (s);
    }
    model::SendConfig slap;
    slap.destinationBusId = sub->getId();
    slap.setGainDb (-20.0f);
    slap.enabled = false;
    vocals->getRouting().addSend (slap);
    auto* vca = project->addVCAGroup ("Rhythm");
    vca->setFaderDb (-3.0f);
    for (auto* t : { drums, bass })
    {
        vca->addLinkedTrack (t->getId());
        t->addVCAGroupId (vca->getId());
    }
    bass->setInstrumentPlugin (std::make_unique<model::PluginState> (kavrodaw::plugins::PluginManager::makeStablePluginStateId (synth), "Thru Synth", "Fake"));
    vocals->setFilterHPCutoff (120.0f);
    keys->setFilterLPCutoff (8000.0f);
    drums->setSoloed (false);
    keys->setMuted (true);

    AudioFileManager files;
    AudioEngine engine;
    kavrodaw::test::FakeAudioIODevice device (44100.0, 512, 2, 2);
    engine.setFileManager (&files);
    engine.setProject (project.get());
    engine.setPluginManager (&plugins);
    ASSERT_TRUE (files.loadFile (info.audioFile));
    device.startWith (engine);
    engine.rebuildProcessors();

    MixerPanel panel (*project, engine);
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    panel.setActionExecutor (&executor);
    panel.setPluginManager (&plugins);
    panel.setSize (1120, 600);
    juce::DocumentWindow window ("Mixer", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&panel, true);
    window.setVisible (true);
    kavrodaw::test::pumpFor (50);
    ASSERT_EQ (panel.trackStrips.size(), project->getTracks().size());
    ASSERT_NE (panel.trackStrips[0]->processor, nullptr);

    auto stripOf = [&panel] (model::Track* t) -> ChannelStripComponent&
    {
        for (auto& s : panel.trackStrips)
            if (s->track == t)
                return *s;
        return *panel.trackStrips.front();
    };
    const auto savedLoadFailure = ChannelStripComponent::showLoadFailure;
    ChannelStripComponent::showLoadFailure = nullptr;
    // Through the strips, which store what they load, bypass and monitor (a plug-in loaded into
    // the engine's chain alone would be taken out by the next rebuild).
    ASSERT_TRUE (stripOf (drums).loadEffectToSlot (0, find ("eq")));
    ASSERT_TRUE (stripOf (drums).loadEffectToSlot (1, find ("comp")));
    ASSERT_TRUE (stripOf (vocals).loadEffectToSlot (0, find ("comp")));
    ASSERT_TRUE (stripOf (vocals).loadEffectToSlot (1, find ("delay")));
    stripOf (vocals).handlePluginSlotMenuResult (1, 2, {}); // Bypass
    ASSERT_TRUE (stripOf (keys).loadEffectToSlot (0, find ("sat")));
    stripOf (keys).handlePluginSlotMenuResult (0, 7, {}); // Monitor Only
    for (auto& bus : panel.busStrips)
        if (bus->bus != nullptr && bus->bus->getId() == info.reverbBus)
            ASSERT_TRUE (bus->loadEffectToSlot (0, find ("verb")));
    ASSERT_TRUE (panel.masterStrip->loadEffectToSlot (0, find ("eq")));
    // The engine and the strips follow the edits before the song plays.
    kavrodaw::test::pumpFor (50);
    ASSERT_TRUE (stripOf (vocals).getActivePluginChain()->getPluginHost (1)->isBypassed());
    ASSERT_TRUE (stripOf (keys).getActivePluginChain()->isMonitorOnly (0));
    ASSERT_NE (engine.getBusPluginChain (info.reverbBus)->getPluginHost (0), nullptr);
    panel.selectStrip (info.vocalsTrack, false);

    engine.getTransportController()->setPosition (8.0);
    engine.getTransportController()->play();
    for (int block = 0; block < 60; ++block)
    {
        device.runBlock();
        if (block % 6 == 0)
            panel.uiTick (2);
    }
    panel.uiTick (2);
    panel.repaint();
    kavrodaw::test::pumpFor (30);

    const auto shot = captureToPngEx (&panel, kavrodaw::ui::test::shotsFolder().getChildFile ("mixer-demo.png"), false, 0, 0,
                                      CaptureStrategy::backbuffer);
    ASSERT_TRUE (shot.result.wasOk()) << shot.result.getErrorMessage();
    EXPECT_GT (stripOf (drums).levelMeter.getPeakL(), 0.0f) << "the drum strip's meter shows the loop";
    EXPECT_GT (distinctColours (shot.image, stripOf (drums).getBounds().withHeight (120)), 20);

    // The same song with the master meters inline, after a few more seconds of playback.
    panel.setSize (1640, 600);
    window.setSize (1640, 600);
    panel.toggleInlineMeters();
    auto& meters = *panel.inlineMeters;
    for (int block = 0; block < 420; ++block)
    {
        device.runBlock();
        if (block % 4 == 0)
        {
            panel.uiTick (2);
            meters.loudnessHistory.recordSample();
            meters.loudnessRadar.recordSample();
            meters.spectrum.updateDisplayBins();
        }
    }
    panel.uiTick (2);
    kavrodaw::test::pumpFor (30);
    const auto inlineShot = captureToPngEx (&panel, kavrodaw::ui::test::shotsFolder().getChildFile ("mixer-demo-inline-meters.png"), false, 0, 0,
                                            CaptureStrategy::backbuffer);
    ASSERT_TRUE (inlineShot.result.wasOk()) << inlineShot.result.getErrorMessage();
    EXPECT_GT (engine.getMasterAnalyzer().getIntegratedLufs(), -60.0f) << "the demo song reaches the loudness meter";
    EXPECT_GT (distinctColours (inlineShot.image, meters.getBounds()), 50);

    ChannelStripComponent::showLoadFailure = savedLoadFailure;
    engine.getTransportController()->stop();
    // The loads opened their editors' windows; they go with the song, as the editor closes them.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* editorWindow = dynamic_cast<kavrodaw::ui::PluginEditorWindow*> (desktop.getComponent (i)))
        {
            editorWindow->detachFromPluginHost();
            delete editorWindow;
        }
    window.clearContentComponent();
    engine.audioDeviceStopped();
    engine.setProject (nullptr);
}
} // namespace

namespace
{
TEST_F (PanelFixture, RenamingAVcaGroupByTyping)
{
    auto* g = project.addVCAGroup ("Drums");
    panel->rebuildStrips();
    show();
    auto& label = panel->vcaStrips.front()->nameLabel;
    auto& asComponent = static_cast<juce::Component&> (label);
    asComponent.mouseDown (mouseEvent (label, { 5, 5 }, leftButton));
    asComponent.mouseUp (mouseEvent (label, { 5, 5 }, {}));
    // Editing starts within mouseUp; pumping here would let another test's window
    // take the focus under the shared display and close the editor.
    ASSERT_TRUE (label.isBeingEdited()) << "a single click starts editing";
    project.setDirty (false);
    auto* editor = label.getCurrentTextEditor();
    editor->setText ("Kit", false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    kavrodaw::test::pumpFor (20); // the editor hands Return on through a posted message
    EXPECT_EQ (g->getName(), "Kit");
    EXPECT_TRUE (project.isDirty());
    EXPECT_FALSE (undoManager.canUndo()) << "a rename is not undoable";
}
} // namespace

namespace
{
/** The demo song with a VCA group and sends, saved as a project file beside the
    screenshots, for a look at the mixer in the real application. */
TEST (MixerScreenshot, DemoProjectFileForTheApplication)
{
    ScopedLook look;
    const auto folder = kavrodaw::ui::test::shotsFolder().getChildFile ("demo-project");
    (void) folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    kavrodaw::test::DemoProjectInfo info;
    auto project = kavrodaw::test::makeDemoProject (&info, folder);
    auto* drums = project->getTrack (info.drumsTrack);
    auto* bass = project->getTrack (info.bassTrack);
    auto* vocals = project->getTrack (info.vocalsTrack);
    ASSERT_TRUE (drums != nullptr && bass != nullptr && vocals != nullptr);
    auto* vca = project->addVCAGroup ("Rhythm");
    vca->setFaderDb (-3.0f);
    for (auto* t : { drums, bass })
    {
        vca->addLinkedTrack (t->getId());
        t->addVCAGroupId (vca->getId());
    }
    for (auto* t : { vocals, drums })
    {
        model::SendConfig send;
        send.destinationBusId = info.reverbBus;
        send.setGainDb (t == vocals ? -8.0f : -18.0f);
        t->getRouting().addSend (send);
    }
    project->addBus ("Drum Bus", model::BusType::submix);

    const auto file = folder.getChildFile ("Demo.kdaw");
    ASSERT_TRUE (project->save (file));
    EXPECT_GT (file.getSize(), 0);
}
} // namespace

//==============================================================================
TEST (MixerPanelGraph, ANewGraphOfTheSameTracksGivesTheStripsItsProcessorsWithoutMakingThemAgain)
{
    kavrodaw::test::EngineFixture f (48000.0, 256);
    auto& first = f.addTrack (model::TrackType::audio, "First");
    (void) f.addTrack (model::TrackType::audio, "Second");
    f.rebuild();
    MixerPanel panel (f.project, f.engine);
    panel.setPluginManager (f.plugins.get());
    panel.setSize (900, 560);

    const auto stripsPlayTheirTracks = [&]
    {
        const auto processors = f.engine.getProcessors();
        for (const auto& strip : panel.trackStrips)
        {
            const auto found = std::find_if (processors.begin(), processors.end(),
                                             [&] (const auto& p) { return &p->getTrack() == strip->track; });
            if (found == processors.end() || strip->processor != *found)
                return false;
        }
        return true;
    };
    const auto stripsNow = [&]
    {
        std::vector<const ChannelStripComponent*> strips;
        for (const auto& s : panel.trackStrips)
            strips.push_back (s.get());
        return strips;
    };
    ASSERT_TRUE (stripsPlayTheirTracks());

    // An insert added: a new graph of the same tracks. The strips stay, and play its processors.
    const auto builds = panel.rebuildCount;
    const auto before = stripsNow();
    f.addInsert (first, "strip-eq");
    f.rebuild();
    panel.followStructure();
    EXPECT_EQ (panel.rebuildCount, builds);
    EXPECT_EQ (panel.rebindCount, 1);
    EXPECT_EQ (stripsNow(), before);
    EXPECT_TRUE (stripsPlayTheirTracks());
    panel.followStructure();
    EXPECT_EQ (panel.rebindCount, 1) << "nothing to follow the second time";

    // A track added: the strips are made again, and those of the tracks the graph plays keep
    // their processors until the next graph gives the new one its own.
    (void) f.addTrack (model::TrackType::audio, "Third");
    panel.followStructure();
    EXPECT_EQ (panel.rebuildCount, builds + 1);
    ASSERT_EQ (panel.trackStrips.size(), 3u);
    EXPECT_NE (panel.trackStrips[0]->processor, nullptr);
    EXPECT_NE (panel.trackStrips[1]->processor, nullptr);
    EXPECT_EQ (panel.trackStrips[2]->processor, nullptr);
    f.rebuild();
    panel.followStructure();
    EXPECT_EQ (panel.rebuildCount, builds + 1);
    EXPECT_EQ (panel.rebindCount, 2);
    EXPECT_TRUE (stripsPlayTheirTracks());
}

// An insert added to one track (by an agent, a drop or an undo: each gives a new graph of the
// same tracks) repainted every strip as the panel followed the graph, 40 of them in a large song.
TEST (MixerPanelGraph, AnInsertAddedOrRemovedOnOneTrackRepaintsOnlyItsStrip)
{
    kavrodaw::test::EngineFixture f (48000.0, 256);
    const juce::String refused = "refusing-fx";
    FakePluginFormat::setBehaviour (refused, { .refuseToLoad = true });
    std::vector<model::Track*> tracks;
    for (const auto* name : { "First", "Second", "Third" })
        tracks.push_back (&f.addTrack (model::TrackType::audio, name));
    f.addInsert (*tracks[2], "delay:64");
    f.rebuild();
    MixerPanel panel (f.project, f.engine);
    panel.setPluginManager (f.plugins.get());
    panel.setSize (900, 560);
    juce::DocumentWindow window ("mixer", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&panel, true);
    window.setVisible (true);
    ASSERT_EQ (panel.trackStrips.size(), tracks.size());
    for (int i = 0; i < 3; ++i)
        panel.uiTick (2);
    kavrodaw::test::pumpFor (30);

    std::vector<kavrodaw::test::DirtyAreas*> dirty;
    for (auto& strip : panel.trackStrips)
    {
        dirty.push_back (new kavrodaw::test::DirtyAreas());
        dirty.back()->bounds = strip->getLocalBounds();
        strip->setCachedComponentImage (dirty.back()); // the strip owns it
    }

    const struct
    {
        const char* what;
        std::function<void()> edit;
        int repainted; // the strip that repaints; -1 for none
    } cases[] = {
        { "an insert added to the second track", [&] { f.addInsert (*tracks[1], "gain:0.5"); }, 1 },
        { "the same tracks in a new graph", [] {}, -1 },
        { "the third track's insert removed", [&] { tracks[2]->removePlugin (0); }, 2 },
        { "the second track's insert removed", [&] { tracks[1]->removePlugin (0); }, 1 },
        // Its slot shows the stored plug-in's name, with nothing in the chain.
        { "an insert that cannot load added to the first track", [&] { f.addInsert (*tracks[0], refused); }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (auto* d : dirty)
            d->areas.clear();
        const auto rebinds = panel.rebindCount;
        c.edit();
        f.rebuild();
        panel.followStructure();
        panel.uiTick (2);
        // The kept processors bring their chains in line with the tracks.
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&]
        {
            for (size_t i = 0; i < tracks.size(); ++i)
                if (const auto* stored = tracks[i]->getPlugin (0);
                    panel.trackStrips[i]->processor->getPluginChain().isSlotOccupied (0) != (stored != nullptr && stored->getPluginName() != refused))
                    return false;
            return true;
        }));
        panel.uiTick (2);
        ASSERT_EQ (panel.rebindCount, rebinds + 1) << "the panel did not follow the new graph";
        for (size_t i = 0; i < dirty.size(); ++i)
        {
            SCOPED_TRACE (tracks[i]->getName());
            if ((int) i == c.repainted)
                EXPECT_TRUE (dirty[i]->areas.containsRectangle (panel.trackStrips[i]->getPluginSlotBounds (0)))
                    << "repainted " << dirty[i]->areas.getBounds().toString();
            else
                EXPECT_TRUE (dirty[i]->areas.isEmpty()) << "repainted " << dirty[i]->areas.getBounds().toString();
        }
    }
}

namespace
{
    /** Six MIDI tracks, each with an instrument and a delay in its first insert slot: enough
        tracks for the song to be made in steps; and a bus with no insert. */
    void writeSongOfSix (const juce::File& file)
    {
        model::Project song ("Large");
        for (int t = 0; t < 6; ++t)
        {
            auto* track = song.addTrack ("Track " + juce::String (t + 1), model::TrackType::midi);
            track->setInstrumentPlugin (kavrodaw::test::EngineFixture::pluginStateFor ("thru-synth"));
            auto insert = kavrodaw::test::EngineFixture::pluginStateFor ("delay:64");
            insert->setSlotIndex (0);
            track->addPlugin (std::move (insert));
        }
        (void) song.addBus ("Drum Bus", model::BusType::submix);
        ASSERT_TRUE (song.save (file));
    }

    /** The six-track song opened in a shown panel, its plug-ins to be made in steps. The panel
        lies in a drag container, as in the editor, and records its edits as undo steps; what
        the strips tell the user is kept in told. */
    struct SongInSteps
    {
        SongInSteps()
        {
            ChannelStripComponent::showLoadFailure = [this] (const juce::String& title, const juce::String& text)
            { told.add (title + ": " + text); };
            const auto file = f.appData.getRoot().getChildFile ("Large.kdaw");
            writeSongOfSix (file);
            panel.setPluginManager (f.plugins.get());
            panel.setActionExecutor (&executor);
            panel.setSize (900, 560);
            desk.setSize (900, 560);
            desk.addAndMakeVisible (panel);
            window.setVisible (true);
            window.setContentNonOwned (&desk, true); // shown, so that it listens to the project
            kavrodaw::test::pumpPostedMessages();

            f.engine.clearProcessorsForReload();
            f.engine.buildNextContentInSteps ([] {});
            opened = f.project.load (file, f.plugins.get()) && f.engine.isBuildingInSteps();
            panel.followStructure();
        }

        ~SongInSteps()
        {
            window.clearContentComponent();
            ChannelStripComponent::showLoadFailure = savedLoadFailure;
        }

        struct Desk : juce::Component, juce::DragAndDropContainer
        {
        };

        decltype (ChannelStripComponent::showLoadFailure) savedLoadFailure = ChannelStripComponent::showLoadFailure;
        juce::StringArray told;
        kavrodaw::test::EngineFixture f { 48000.0, 256 };
        juce::UndoManager undoManager;
        model::ActionExecutor executor { undoManager };
        MixerPanel panel { f.project, f.engine };
        Desk desk;
        juce::DocumentWindow window { "mixer", juce::Colours::black, 0 };
        bool opened = false;
    };

    /** A track's inserts by slot, as its model holds them and as its strip's chain runs them:
        "0:delay 1:gain" (the plug-ins' names); they differ when the two part ways. */
    juce::String insertsOf (const model::Track& track, const ChannelStripComponent& strip)
    {
        juce::StringArray stored, running;
        for (int i = 0; i < track.getNumPlugins(); ++i)
            stored.add (juce::String (track.getPlugin (i)->getSlotIndex()) + ":" + track.getPlugin (i)->getPluginName());
        stored.sort (false);
        if (const auto* chain = strip.getActivePluginChain())
            for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
                if (chain->isSlotOccupied (slot))
                    running.add (juce::String (slot) + ":" + chain->getPluginHost (slot)->getPluginDescription().name);
        const auto a = stored.joinIntoString (" "), b = running.joinIntoString (" ");
        return a == b ? a : "stored " + a + " / running " + b;
    }

    const juce::String gainDrag = "PLUGIN:" + plugins::PluginManager::makePluginKey (FakePluginFormat::describe ("gain:0.5"));
} // namespace

TEST (MixerPanelGraph, AClickOnATracksInsertSlotWhileTheSongIsMadeMakesThatTrackAloneAndTheStepsGoOn)
{
    kavrodaw::test::EngineFixture f (48000.0, 256);
    const auto file = f.appData.getRoot().getChildFile ("Large.kdaw");
    writeSongOfSix (file);

    MixerPanel panel (f.project, f.engine);
    panel.setPluginManager (f.plugins.get());
    panel.setSize (900, 560);
    juce::DocumentWindow window ("mixer", juce::Colours::black, 0);
    window.setVisible (true);
    window.setContentNonOwned (&panel, true);
    kavrodaw::test::pumpPostedMessages();

    f.engine.clearProcessorsForReload();
    f.engine.buildNextContentInSteps ([] {});
    ASSERT_TRUE (f.project.load (file, f.plugins.get()));
    ASSERT_TRUE (f.engine.isBuildingInSteps());
    panel.followStructure();
    ASSERT_EQ (panel.trackStrips.size(), 6u);
    const auto instruments = FakePluginFormat::behaviourFor ("thru-synth").liveInstances;
    const int before = instruments->load();

    // The slot's menu opens on the clicked track's own inserts, the rest of the song still to make.
    auto& strip = *panel.trackStrips[2];
    const auto slot = strip.getPluginSlotBounds (1).getCentre();
    strip.handlePluginSlotClick (1, mouseEvent (strip, slot, rightButton));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu was shown";
    EXPECT_TRUE (f.engine.isBuildingInSteps()) << "the rest of the song was made for the click";
    EXPECT_EQ (instruments->load(), before + 1) << "more than the clicked track was made";
    ASSERT_NE (strip.processor, nullptr);
    EXPECT_EQ (&strip.processor->getTrack(), f.project.getTrackByIndex (2));
    EXPECT_EQ (strip.processor->getSampleRate(), 48000.0);
    EXPECT_EQ (strip.processor->getPluginChain().getPluginHost (0)->getPluginDescription().name,
               FakePluginFormat::describe ("delay:64").name);
    const auto clicked = strip.processor;

    // A second click finds it made; the steps then make the others and publish that same one.
    strip.handlePluginSlotClick (1, mouseEvent (strip, slot, rightButton));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_TRUE (f.engine.isBuildingInSteps());
    EXPECT_EQ (strip.processor, clicked);
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! f.engine.isBuildingInSteps(); }));
    panel.followStructure();
    ASSERT_EQ (f.engine.getProcessors().size(), 6u);
    EXPECT_EQ (f.engine.getProcessors()[2], clicked);
    EXPECT_EQ (strip.processor, clicked);
    EXPECT_EQ (instruments->load(), before + 6);
    window.clearContentComponent();
}

TEST (MixerPanelGraph, ADropOnAStripWhileTheSongIsMadeWaitsForItToBeWholeAndTouchesNoStripMadeAnew)
{
    struct Case
    {
        const char* what;
        bool trackAddedUnseen;
    };
    for (const auto& c : std::vector<Case> { { "the strips stand", false }, { "a track added the panel has not seen yet", true } })
    {
        SCOPED_TRACE (c.what);
        SongInSteps song;
        auto& f = song.f;
        auto& panel = song.panel;
        ASSERT_TRUE (song.opened);
        ASSERT_TRUE (panel.isShowing());
        ASSERT_EQ (panel.trackStrips.size(), 6u);
        // A track added in a batch of changes: the views hear of it as the batch ends, or at
        // the next change message.
        if (c.trackAddedUnseen)
        {
            f.project.beginStructureBatch();
            (void) f.project.addTrack ("Extra", model::TrackType::audio);
        }

        auto* first = f.project.getTrackByIndex (0);
        const juce::Component::SafePointer<ChannelStripComponent> strip (panel.trackStrips[0].get());
        strip->itemDropped ({ gainDrag, nullptr, { 10, 10 } });
        if (c.trackAddedUnseen)
            f.project.endStructureBatch();

        // The drop waits while the steps go on making the song.
        EXPECT_TRUE (f.engine.isBuildingInSteps()) << "the rest of the song was made for the drop";
        ASSERT_EQ (first->getNumPlugins(), 1);
        EXPECT_EQ (first->getPlugin (0)->getPluginName(), FakePluginFormat::describe ("delay:64").name);

        // Either way the song is whole and heard once they end.
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! f.engine.isBuildingInSteps(); }));
        kavrodaw::test::pumpPostedMessages();
        EXPECT_EQ ((int) f.engine.getProcessors().size(), f.project.getNumTracks());
        ASSERT_EQ (first->getNumPlugins(), 1);
        if (c.trackAddedUnseen)
        {
            // The panel made its strips anew as the song was published: the strip dropped on is
            // gone, and its track keeps its insert.
            EXPECT_EQ (strip.getComponent(), nullptr);
            EXPECT_EQ (panel.trackStrips.size(), 7u);
            EXPECT_EQ (first->getPlugin (0)->getPluginName(), FakePluginFormat::describe ("delay:64").name);
            // The edit the user made and sees nothing of is told of.
            ASSERT_EQ (song.told.size(), 1) << song.told.joinIntoString ("\n");
            EXPECT_TRUE (song.told[0].contains ("drop of a plug-in was not done")) << song.told[0];
            // Its reason covers a strip gone with its track as well as one made anew.
            EXPECT_TRUE (song.told[0].contains ("the strip it was dropped on went meanwhile")) << song.told[0];
        }
        else
        {
            ASSERT_NE (strip.getComponent(), nullptr);
            EXPECT_EQ (first->getPlugin (0)->getPluginName(), FakePluginFormat::describe ("gain:0.5").name);
            EXPECT_TRUE (song.told.isEmpty()) << song.told.joinIntoString ("\n");
        }
    }
}

TEST (MixerPanelGraph, APressOnATracksInsertWhileTheSongIsMadeTakesHoldOfItToDragToAnotherStrip)
{
    SongInSteps song;
    auto& f = song.f;
    ASSERT_TRUE (song.opened);
    ASSERT_EQ (song.panel.trackStrips.size(), 6u);
    auto& source = *song.panel.trackStrips[1];
    auto& target = *song.panel.trackStrips[4];
    auto& from = *f.project.getTrackByIndex (1);
    auto& to = *f.project.getTrackByIndex (4);
    const auto delay = FakePluginFormat::describe ("delay:64").name;

    // The press holds the insert; the drag starts from it, the rest of the song still to make.
    const auto start = source.getPluginSlotBounds (0).getCentre();
    source.mouseDown (mouseEvent (source, start, leftButton));
    EXPECT_EQ (source.pressedPluginSlot, 0) << "the press did not take hold of the insert";
    source.mouseDrag (mouseEvent (source, start.translated (40, 10), leftButton, start));
    EXPECT_TRUE (source.fxDragStarted) << "no drag started";
    EXPECT_TRUE (f.engine.isBuildingInSteps()) << "the rest of the song was made for the press";

    // Dropped on the other track's strip, below its insert: done once the song is whole.
    const juce::DragAndDropTarget::SourceDetails details ("FXDRAG:0", &source, target.getPluginSlotBounds (0).getCentre());
    ASSERT_TRUE (target.isInterestedInDragSource (details));
    target.itemDragEnter (details);
    target.itemDropped (details);
    source.mouseUp (mouseEvent (source, start.translated (40, 10), {}, start));
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! f.engine.isBuildingInSteps(); }));
    kavrodaw::test::pumpPostedMessages();
    EXPECT_EQ (insertsOf (to, target), "0:" + delay + " 1:" + delay);
    EXPECT_EQ (insertsOf (from, source), "0:" + delay);
    EXPECT_TRUE (song.told.isEmpty()) << song.told.joinIntoString ("\n");

    // One step, which undone leaves both tracks as they were.
    EXPECT_EQ (song.undoManager.getUndoDescription(), "Copy insert");
    ASSERT_TRUE (song.executor.undo());
    kavrodaw::test::pumpPostedMessages();
    EXPECT_EQ (insertsOf (to, target), "0:" + delay);
    EXPECT_EQ (insertsOf (from, source), "0:" + delay);
    EXPECT_FALSE (song.undoManager.canUndo()) << song.undoManager.getUndoDescription();
}

TEST (MixerPanelGraph, AnInsertDroppedWhileTheSongIsMadeThatLeftItsSlotMeanwhileIsToldNotMoved)
{
    SongInSteps song;
    auto& f = song.f;
    ASSERT_TRUE (song.opened);
    ASSERT_EQ (song.panel.trackStrips.size(), 6u);
    auto& source = *song.panel.trackStrips[1];
    auto& target = *song.panel.trackStrips[4];
    target.itemDropped ({ "FXDRAG:0", &source, target.getPluginSlotBounds (0).getCentre() });

    // The insert is removed from its own track's strip (made at once) before the song is whole.
    source.handlePluginSlotClick (0, mouseEvent (source, source.getPluginSlotBounds (0).getCentre(), rightButton));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu was shown";
    source.handlePluginSlotMenuResult (0, 4, {});
    ASSERT_EQ (f.project.getTrackByIndex (1)->getNumPlugins(), 0);

    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! f.engine.isBuildingInSteps(); }));
    kavrodaw::test::pumpPostedMessages();
    EXPECT_EQ (insertsOf (*f.project.getTrackByIndex (4), target), "0:" + FakePluginFormat::describe ("delay:64").name);
    ASSERT_EQ (song.told.size(), 1) << song.told.joinIntoString ("\n");
    EXPECT_TRUE (song.told[0].contains ("insert dropped was not moved")) << song.told[0];
}

TEST (MixerPanelGraph, TwoDropsOnAStripWhileTheSongIsMadeAreBothDoneInTheirOrder)
{
    // A plug-in from the browser onto the empty second slot, and the fourth track's insert
    // between the first two slots, in either order; each order leaves its own inserts, and
    // each drop its own undo step.
    struct Case
    {
        const char* what;
        bool pluginFirst;
        const char* afterBoth;
        const char* afterOneUndo;
    };
    const std::vector<Case> cases {
        { "the plug-in, then the insert", true, "0:delay 1:delay 2:gain", "0:delay 1:gain" },
        { "the insert, then the plug-in", false, "0:delay 1:gain", "0:delay 1:delay" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SongInSteps song;
        auto& f = song.f;
        ASSERT_TRUE (song.opened);
        ASSERT_EQ (song.panel.trackStrips.size(), 6u);
        auto& strip = *song.panel.trackStrips[0];
        auto& source = *song.panel.trackStrips[3];
        auto& track = *f.project.getTrackByIndex (0);
        const auto named = [] (juce::String text)
        {
            return text.replace ("delay", FakePluginFormat::describe ("delay:64").name)
                .replace ("gain", FakePluginFormat::describe ("gain:0.5").name);
        };

        const juce::DragAndDropTarget::SourceDetails plugin (gainDrag, nullptr, strip.getPluginSlotBounds (1).getCentre());
        const juce::DragAndDropTarget::SourceDetails insert ("FXDRAG:0", &source, strip.getPluginSlotBounds (0).getCentre());
        for (const auto* drop : c.pluginFirst ? std::vector { &plugin, &insert } : std::vector { &insert, &plugin })
        {
            strip.itemDragEnter (*drop);
            strip.itemDropped (*drop);
        }
        EXPECT_TRUE (f.engine.isBuildingInSteps()) << "the rest of the song was made for the drops";
        EXPECT_EQ (track.getNumPlugins(), 1);

        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! f.engine.isBuildingInSteps(); }));
        kavrodaw::test::pumpPostedMessages();
        EXPECT_EQ (insertsOf (track, strip), named (c.afterBoth));
        EXPECT_TRUE (song.told.isEmpty()) << song.told.joinIntoString ("\n");

        ASSERT_TRUE (song.executor.undo());
        kavrodaw::test::pumpPostedMessages();
        EXPECT_EQ (insertsOf (track, strip), named (c.afterOneUndo));
        ASSERT_TRUE (song.executor.undo());
        kavrodaw::test::pumpPostedMessages();
        EXPECT_EQ (insertsOf (track, strip), named ("0:delay"));
        EXPECT_EQ (insertsOf (*f.project.getTrackByIndex (3), source), named ("0:delay"));
        EXPECT_FALSE (song.undoManager.canUndo()) << song.undoManager.getUndoDescription();
    }
}

TEST (MixerPanelGraph, AClickWaitingForTheSongGivesWayToALaterDropOnItsStripButADropGivesWayToNothing)
{
    // On a bus's strip, whose gestures all wait for the whole song.
    for (const bool clickFirst : { true, false })
    {
        SCOPED_TRACE (clickFirst ? "a click, then a drop" : "a drop, then a click");
        SongInSteps song;
        ASSERT_TRUE (song.opened);
        ASSERT_EQ (song.panel.busStrips.size(), 1u);
        auto& strip = *song.panel.busStrips[0];
        auto* bus = strip.bus;
        ASSERT_NE (bus, nullptr);
        const auto click = [&strip]
        { strip.handlePluginSlotClick (0, mouseEvent (strip, strip.getPluginSlotBounds (0).getCentre(), rightButton)); };
        const auto drop = [&strip] { strip.itemDropped ({ gainDrag, nullptr, { 10, 10 } }); };
        if (clickFirst)
            click(), drop();
        else
            drop(), click();

        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! song.f.engine.isBuildingInSteps(); }));
        kavrodaw::test::pumpPostedMessages();
        EXPECT_TRUE (song.told.isEmpty()) << song.told.joinIntoString ("\n");
        ASSERT_EQ (bus->getNumPlugins(), 1);
        EXPECT_EQ (bus->getPlugin (0)->getPluginName(), FakePluginFormat::describe ("gain:0.5").name);
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), ! clickFirst) << "the menu is shown only when nothing followed its click";
    }
}

TEST (MixerPanelGraph, AGestureOnABusOrTheMasterWhileTheSongIsMadeIsDoneOnceTheStepsHaveMadeItWhole)
{
    struct Case
    {
        const char* what;
        std::function<ChannelStripComponent&(MixerPanel&)> strip;
        bool drop; // else a right-click on the first insert slot, which opens its menu
    };
    const std::vector<Case> cases {
        { "a click on a bus's slot", [] (MixerPanel& p) -> ChannelStripComponent& { return *p.busStrips.at (0); }, false },
        { "a click on the master's slot", [] (MixerPanel& p) -> ChannelStripComponent& { return *p.masterStrip; }, false },
        { "a plug-in dropped on a bus", [] (MixerPanel& p) -> ChannelStripComponent& { return *p.busStrips.at (0); }, true },
        { "a plug-in dropped on the master", [] (MixerPanel& p) -> ChannelStripComponent& { return *p.masterStrip; }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SongInSteps song;
        auto& f = song.f;
        ASSERT_TRUE (song.opened);
        ASSERT_EQ (song.panel.busStrips.size(), 1u);
        ASSERT_NE (song.panel.masterStrip, nullptr);
        auto& strip = c.strip (song.panel);
        auto* bus = strip.bus;
        ASSERT_NE (bus, nullptr);
        const auto inserts = bus->getNumPlugins();

        if (c.drop)
            strip.itemDropped ({ gainDrag, nullptr, { 10, 10 } });
        else
            strip.handlePluginSlotClick (0, mouseEvent (strip, strip.getPluginSlotBounds (0).getCentre(), rightButton));
        EXPECT_TRUE (f.engine.isBuildingInSteps()) << "the rest of the song was made for the gesture";
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was shown before the song was whole";
        EXPECT_EQ (bus->getNumPlugins(), inserts);

        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! f.engine.isBuildingInSteps(); }));
        kavrodaw::test::pumpPostedMessages();
        EXPECT_EQ ((int) f.engine.getProcessors().size(), f.project.getNumTracks());
        if (c.drop)
        {
            ASSERT_EQ (bus->getNumPlugins(), inserts + 1);
            EXPECT_EQ (bus->getPlugin (inserts)->getPluginName(), FakePluginFormat::describe ("gain:0.5").name);
        }
        else
        {
            EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu was shown";
            EXPECT_EQ (bus->getNumPlugins(), inserts);
        }
    }
}

TEST (MixerPanelGraph, AnInsertDroppedOnAnEmptySlotFillsThatSlotAndOnAnInsertGoesBeforeOrAfterItByHalf)
{
    // Three tracks with four inserts each in slots 0-3 and empty slots after them. T01's first
    // insert is dragged onto a slot of T02, or of T01 itself, with the pointer a pixel above or
    // below the slot's middle; a plug-in from the browser is dropped the same way.
    kavrodaw::test::EngineFixture f (48000.0, 256);
    const std::vector<juce::String> tracks { "T01", "T02", "T03" };
    for (const auto& name : tracks)
    {
        auto& track = f.addTrack (model::TrackType::audio, name);
        for (int i = 1; i <= 4; ++i)
        {
            const auto id = (name == "T01" ? "gain:0." : "delay:") + juce::String (i);
            f.plugins->addPluginToKnownList (FakePluginFormat::describe (id));
            f.addInsert (track, id);
        }
    }
    f.plugins->addPluginToKnownList (FakePluginFormat::describe ("gain:0.5"));
    f.rebuild();
    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager };
    MixerPanel panel (f.project, f.engine);
    panel.setPluginManager (f.plugins.get());
    panel.setActionExecutor (&executor);
    panel.setSize (900, 560);
    juce::DocumentWindow window ("mixer", juce::Colours::black, 0);
    window.setVisible (true);
    window.setContentNonOwned (&panel, true);
    kavrodaw::test::pumpPostedMessages();
    ASSERT_EQ (panel.trackStrips.size(), 3u);
    const juce::ScopeGuard closeWindow { [&window] { window.clearContentComponent(); } };

    // Every insert of the song by its id, in the order stored: an undo gives back the very records.
    const auto ids = [&f]
    {
        juce::StringArray all;
        for (int t = 0; t < f.project.getNumTracks(); ++t)
            for (int i = 0; i < f.project.getTrackByIndex (t)->getNumPlugins(); ++i)
                all.add (f.project.getTrackByIndex (t)->getPlugin (i)->getId().toString());
        all.sort (false);
        return all.joinIntoString (" ");
    };
    const auto idsBefore = ids();
    const juce::String source = "0:gain:0.1 1:gain:0.2 2:gain:0.3 3:gain:0.4";
    const juce::String target = "0:delay:1 1:delay:2 2:delay:3 3:delay:4";
    struct Case
    {
        const char* what;
        bool fromBrowser;
        int onTrack, slot, dy;
        const char* shows;
        juce::String t01, t02;
    };
    const std::vector<Case> cases {
        { "lower half of an empty slot", false, 1, 6, 1, "slot 6", source, target + " 6:gain:0.1" },
        { "lower half of the first empty slot", false, 1, 4, 1, "slot 4", source, target + " 4:gain:0.1" },
        { "upper half of an empty slot", false, 1, 4, -1, "slot 4", source, target + " 4:gain:0.1" },
        { "upper half of an insert", false, 1, 1, -1, "line 1", source, "0:delay:1 1:gain:0.1 2:delay:2 3:delay:3 4:delay:4" },
        { "lower half of an insert", false, 1, 1, 1, "line 2", source, "0:delay:1 1:delay:2 2:gain:0.1 3:delay:3 4:delay:4" },
        { "lower half of its own strip's empty slot", false, 0, 6, 1, "slot 6", "1:gain:0.2 2:gain:0.3 3:gain:0.4 6:gain:0.1", target },
        { "upper half of its own strip's empty slot next to it", false, 0, 4, -1, "slot 4",
          "1:gain:0.2 2:gain:0.3 3:gain:0.4 4:gain:0.1", target },
        { "lower half of its own strip's insert", false, 0, 2, 1, "line 3", "0:gain:0.2 1:gain:0.3 2:gain:0.1 3:gain:0.4", target },
        { "a plug-in from the browser, lower half of an empty slot", true, 1, 6, 1, "slot 6", source, target + " 6:gain:0.5" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& from = *panel.trackStrips[0];
        auto& onto = *panel.trackStrips[(size_t) c.onTrack];
        const auto& t01 = *f.project.getTrackByIndex (0);
        const auto& t02 = *f.project.getTrackByIndex (1);
        ASSERT_GE (onto.visiblePluginSlots, 7);
        ASSERT_EQ (insertsOf (t01, from), source);
        ASSERT_EQ (insertsOf (t02, *panel.trackStrips[1]), target);

        const auto at = onto.getPluginSlotBounds (c.slot).getCentre().translated (0, c.dy);
        const juce::DragAndDropTarget::SourceDetails details (c.fromBrowser ? gainDrag : juce::String ("FXDRAG:0"),
                                                              c.fromBrowser ? nullptr : &from, at);
        onto.itemDragEnter (details);
        const auto shown = onto.pluginDropTargetSlot >= 0 ? "slot " + juce::String (onto.pluginDropTargetSlot)
                                                          : "line " + juce::String (onto.fxDropInsertIndex);
        EXPECT_EQ (shown, c.shows);
        EXPECT_TRUE (onto.pluginDropTargetSlot < 0 || onto.fxDropInsertIndex < 0) << "a target slot and a line at once";
        onto.itemDropped (details);
        kavrodaw::test::pumpPostedMessages();
        EXPECT_EQ (insertsOf (t01, from), c.t01);
        EXPECT_EQ (insertsOf (t02, *panel.trackStrips[1]), c.t02);
        EXPECT_EQ (insertsOf (*f.project.getTrackByIndex (2), *panel.trackStrips[2]), target);

        // One step: undone, both strips are as they were; redone, as dropped.
        ASSERT_TRUE (executor.undo());
        kavrodaw::test::pumpPostedMessages();
        EXPECT_EQ (insertsOf (t01, from), source);
        EXPECT_EQ (insertsOf (t02, *panel.trackStrips[1]), target);
        EXPECT_EQ (ids(), idsBefore);
        EXPECT_FALSE (undoManager.canUndo()) << undoManager.getUndoDescription();
        ASSERT_TRUE (executor.redo());
        kavrodaw::test::pumpPostedMessages();
        EXPECT_EQ (insertsOf (t01, from), c.t01);
        EXPECT_EQ (insertsOf (t02, *panel.trackStrips[1]), c.t02);
        ASSERT_TRUE (executor.undo());
        kavrodaw::test::pumpPostedMessages();
        undoManager.clearUndoHistory();
    }
}

TEST (MixerPanelGraph, AnInsertDroppedOnAnEmptySlotThatAnEarlierDropFillsWhileTheSongIsMadeGoesBeforeWhatFilledIt)
{
    // While the song is made, a plug-in from the browser and then the strip's own first insert
    // are dropped onto its empty third slot; the plug-in fills it, and the insert goes before it
    // rather than trading places with it.
    SongInSteps song;
    auto& f = song.f;
    ASSERT_TRUE (song.opened);
    ASSERT_EQ (song.panel.trackStrips.size(), 6u);
    auto& strip = *song.panel.trackStrips[0];
    auto& track = *f.project.getTrackByIndex (0);
    const auto at = strip.getPluginSlotBounds (2).getCentre().translated (0, 1);
    for (const auto& drop : { juce::DragAndDropTarget::SourceDetails (gainDrag, nullptr, at),
                              juce::DragAndDropTarget::SourceDetails ("FXDRAG:0", &strip, at) })
    {
        strip.itemDragEnter (drop);
        EXPECT_EQ (strip.pluginDropTargetSlot, 2);
        strip.itemDropped (drop);
    }
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! f.engine.isBuildingInSteps(); }));
    kavrodaw::test::pumpPostedMessages();
    const auto delay = FakePluginFormat::describe ("delay:64").name, gain = FakePluginFormat::describe ("gain:0.5").name;
    EXPECT_EQ (insertsOf (track, strip), "1:" + delay + " 2:" + gain);
    EXPECT_TRUE (song.told.isEmpty()) << song.told.joinIntoString ("\n");

    ASSERT_TRUE (song.executor.undo());
    kavrodaw::test::pumpPostedMessages();
    EXPECT_EQ (insertsOf (track, strip), "0:" + delay + " 2:" + gain);
}

// An insert dragged within moments of a drop, before the framework had let go of the image of
// the drag just dropped, started no drag: it was lost, and its release was taken for a click.
TEST (MixerPanelGraph, AnInsertDraggedRightAfterADropWhileTheSongIsMadeIsDroppedToo)
{
    struct Case
    {
        const char* what;
        size_t secondFrom;
    };
    for (const auto& c : std::vector<Case> { { "from the strip dragged from", 1 }, { "from another strip", 2 } })
    {
        SCOPED_TRACE (c.what);
        SongInSteps song;
        auto& f = song.f;
        auto& panel = song.panel;
        ASSERT_TRUE (song.opened);
        ASSERT_EQ (panel.trackStrips.size(), 6u);
        PeerMouse mouse { song.window };
        const auto dragInsert = [&] (size_t from, size_t onto)
        {
            auto& source = *panel.trackStrips[from];
            auto& target = *panel.trackStrips[onto];
            mouse.drag (source, source.getPluginSlotBounds (0).getCentre(),
                        source.getLocalPoint (&target, target.getPluginSlotBounds (1).getCentre()), juce::ModifierKeys::leftButtonModifier);
        };
        // One after the other, no turn of the message loop between them.
        dragInsert (1, 4);
        dragInsert (c.secondFrom, 5);
        EXPECT_TRUE (f.engine.isBuildingInSteps()) << "the rest of the song was made for the drops";

        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! f.engine.isBuildingInSteps(); }));
        kavrodaw::test::pumpPostedMessages();
        const auto delay = FakePluginFormat::describe ("delay:64").name;
        EXPECT_EQ (insertsOf (*f.project.getTrackByIndex (4), *panel.trackStrips[4]), "0:" + delay + " 1:" + delay);
        EXPECT_EQ (insertsOf (*f.project.getTrackByIndex (5), *panel.trackStrips[5]), "0:" + delay + " 1:" + delay);
        EXPECT_TRUE (song.told.isEmpty()) << song.told.joinIntoString ("\n");
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "a release was taken for a click";
        EXPECT_EQ (song.undoManager.getUndoDescription(), "Copy insert");
        ASSERT_TRUE (song.executor.undo());
        kavrodaw::test::pumpPostedMessages();
        EXPECT_EQ (insertsOf (*f.project.getTrackByIndex (5), *panel.trackStrips[5]), "0:" + delay);
        EXPECT_EQ (insertsOf (*f.project.getTrackByIndex (4), *panel.trackStrips[4]), "0:" + delay + " 1:" + delay);
    }
}
