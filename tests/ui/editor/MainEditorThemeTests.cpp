#include "EditorTestSupport.h"

#include "support/Contrast.h"
#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/chat/AIChatPanel.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/RemixFeature.h"
#include "ui/game/GamePanel.h"
#include "model/MarkerTrack.h"
#include "ui/mixer/ChannelStripComponent.h"
#include "ui/tracks/InstrumentSlotComponent.h"
#include "ui/tracks/MarkerLaneView.h"

#include <optional>

// The editor over the demo song, made in one theme with the chat and Veri Zudoz showing, then
// given the others from the Settings menu: the text of every view reads on its background in a
// snapshot of the editor, with no restart.
namespace kavrodaw::test
{
namespace
{
    /** The application's fonts and look-and-feel while it lives. */
    struct AppLookForThemes
    {
        AppLookForThemes()
        {
            ui::registerEmbeddedFonts();
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        }
        ~AppLookForThemes() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
        ui::KavroLookAndFeel lookAndFeel;
    };

    /** True when the component and every parent up to the editor are visible. */
    bool showsIn (const juce::Component& c, const juce::Component& editor)
    {
        for (auto* p = &c; p != nullptr && p != &editor; p = p->getParentComponent())
            if (! p->isVisible())
                return false;
        return true;
    }

    /** What of a component the editor shows, in the editor's coordinates (its parents clip it). */
    juce::Rectangle<int> shownArea (juce::Component& c, juce::Component& editor)
    {
        auto area = editor.getLocalArea (&c, c.getLocalBounds());
        for (auto* p = c.getParentComponent(); p != nullptr && p != &editor; p = p->getParentComponent())
            area = area.getIntersection (editor.getLocalArea (p, p->getLocalBounds()));
        return area.getIntersection (editor.getLocalBounds());
    }

    struct TextArea
    {
        juce::String what;
        juce::Rectangle<int> area;
        double wanted = 3.0; // the least contrast its text must have: 4.5 for small body text
    };

    /** The names the marker lane paints where it shows them, in the editor's coordinates: a
        point marker's right of its line, below its flag; a section's inside its box, after its
        colour bar. */
    void collectMarkerNames (ui::MarkerLaneView& lane, model::Project& project, juce::Component& editor, std::vector<TextArea>& out)
    {
        auto* markers = project.getMarkerTrack();
        if (markers == nullptr)
            return;
        const auto lanes = editor.getLocalArea (&lane, lane.getLocalBounds());
        for (const auto& m : markers->getMarkers())
        {
            const auto x = lane.xAtBeat (m->getPositionInBeats());
            const auto name = m->isSection() ? juce::Rectangle<int> (x + 8, 3, 40, lane.getHeight() - 6)
                                             : juce::Rectangle<int> (x + 4, 9, 40, lane.getHeight() - 11);
            if (const auto shown = editor.getLocalArea (&lane, name).getIntersection (lanes); ! shown.isEmpty())
                out.push_back ({ "the marker " + m->getName(), shown, 4.5 });
        }
    }

    /** The text of the main views: track names and their M and S, the transport's Stop, TAP, time
        signature and grid value, the assistant's answers (the left part of the chat, where its
        bubbles are) and the text part of Veri Zudoz's selectors. */
    void collectTextAreas (juce::Component& c, juce::Component& editor, std::vector<TextArea>& out)
    {
        if (! showsIn (c, editor))
            return;
        const auto id = c.getComponentID();
        static const juce::StringArray measured { "track.name", "track.mute", "track.solo", "transport.stop", "transport.tap",
                                                  "transport.timeSignature", "transport.quantizeGrid", "transport.position" };
        if (measured.contains (id))
            out.push_back ({ id, shownArea (c, editor) });
        if (id == "arrangement.snap")
            out.push_back ({ id, shownArea (c, editor), 4.5 });
        // A track's level readout, at the right end of its level bar.
        if (id == "track.volume")
            out.push_back ({ "the level readout", editor.getLocalArea (&c, juce::Rectangle<int> (c.getWidth() - 26, 1, 25, c.getHeight() - 2)), 4.5 });
        // The ruler's first bar number (at its left, in its upper half, clear of the bar line)
        // and the voice pill's words (right of its dot, above its level meter).
        if (id == "timeline.ruler")
            out.push_back ({ "the ruler's first number", editor.getLocalArea (&c, juce::Rectangle<int> (2, 1, 40, c.getHeight() / 2 - 1)) });
        if (id == "VoiceAssistantOverlay")
            out.push_back ({ "the voice pill's text", editor.getLocalArea (&c, juce::Rectangle<int> (33, 3, c.getWidth() - 42, c.getHeight() / 2 + 2)) });
        if (id == "chat.messages")
        {
            const auto shown = shownArea (c, editor);
            out.push_back ({ "the assistant's answer", shown.withWidth (shown.getWidth() * 55 / 100) });
        }
        if (id.startsWith ("veriZudoz.") && c.getNumChildComponents() > 0)
            out.push_back ({ id + " text", shownArea (*c.getChildComponent (0), editor) });
        // The track list's "+ Add Track", an empty instrument slot's "INSTRUMENT" and the
        // mixer strips' M, S and MIDI buttons.
        if (auto* button = dynamic_cast<juce::TextButton*> (&c); button != nullptr && button->getButtonText().contains ("Add Track"))
            out.push_back ({ "+ Add Track", shownArea (c, editor), 4.5 });
        if (auto* slot = dynamic_cast<ui::InstrumentSlotComponent*> (&c); slot != nullptr && slot->getDisplayText().isEmpty())
            out.push_back ({ "INSTRUMENT", shownArea (c, editor), 4.5 });
        if (auto* button = dynamic_cast<juce::TextButton*> (&c);
            button != nullptr && c.findParentComponentOfClass<ui::ChannelStripComponent>() != nullptr
            && juce::StringArray { "M", "S", "MIDI" }.contains (button->getButtonText()))
            out.push_back ({ "mixer " + button->getButtonText() + (button->getToggleState() ? " on" : " off"), shownArea (c, editor) });
        for (auto* child : c.getChildren())
            collectTextAreas (*child, editor, out);
    }
} // namespace

namespace
{
    /** Makes the harness's editor over the demo song in the theme, with the program's look. */
    void makeEditorInTheme (EditorHarness& h, std::optional<AppLookForThemes>& look, const juce::String& theme)
    {
        AppSettings::setThemeName (theme);
        AppSettings::setVoiceAssistantSpeechOutputEnabled (false);
        ui::resetTheme();
        look.emplace();
        h.create();
        h.loadDemo();
    }
} // namespace

TEST (MainEditorThemes, EveryViewsTextReadsWhenAThemeIsChosenWhileItShows)
{
    std::optional<AppLookForThemes> look;
    EditorHarness h (false);
    makeEditorInTheme (h, look, "light");
    auto& e = *h.editor;
    e.setSize (1600, 1000);

    e.getFeatures().chat().toggleAICommandPanel();
    pumpFor (400);
    auto* chat = e.getFeatures().chat().getAIChatPanel();
    ASSERT_NE (chat, nullptr);
    chat->addStatusLine ("Tempo set to 118 BPM.", true);
    e.getFeatures().remix().toggleVeriZudoz();
    pumpFor (400);
    ASSERT_NE (e.getFeatures().remix().getVeriZudozPanel(), nullptr);
    // The marker lane with the demo's sections and marker, and a marker as the arrangement's
    // menu adds one: yellow.
    ASSERT_NE (e.getProject().getMarkerTrack()->addMarker ("Chorus", 24.0, juce::Colours::yellow), nullptr);
    auto* arrangement = e.getArrangementView();
    if (! arrangement->isMarkerLaneVisible())
        arrangement->toggleMarkerLane();
    ASSERT_NE (arrangement->getMarkerLane(), nullptr);

    struct Step
    {
        const char* name;
        int menuItem; // Settings > Theme, none for the theme the editor was made in
    };
    for (const auto& step : { Step { "light", 0 }, Step { "dark", 3500 }, Step { "midnight", 3501 }, Step { "nocrix", 3502 },
                              Step { "light-again", 3503 } })
    {
        SCOPED_TRACE (step.name);
        if (step.menuItem != 0)
            e.handleSettingsMenu (step.menuItem);
        pumpFor (100);
        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (writePng (image, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("theme-" + juce::String (step.name) + ".png")));

        std::vector<TextArea> areas;
        collectTextAreas (e, e, areas);
        collectMarkerNames (*arrangement->getMarkerLane(), e.getProject(), e, areas);
        const auto count = [&areas] (const juce::String& what)
        {
            return std::count_if (areas.begin(), areas.end(), [&what] (const TextArea& a) { return a.what == what; });
        };
        EXPECT_GE (count ("track.name"), 3);
        EXPECT_GE (count ("the level readout"), 3);
        EXPECT_EQ (count ("arrangement.snap"), 1);
        for (const auto* marker : { "the marker Intro", "the marker Verse", "the marker Drop", "the marker Chorus" })
            EXPECT_EQ (count (marker), 1) << marker;
        EXPECT_GE (count ("track.solo"), 3);
        EXPECT_EQ (count ("transport.tap"), 1);
        EXPECT_EQ (count ("transport.position"), 1);
        EXPECT_EQ (count ("the ruler's first number"), 1);
        EXPECT_EQ (count ("the assistant's answer"), 1);
        EXPECT_EQ (count ("veriZudoz.key text"), 1);
        EXPECT_EQ (count ("+ Add Track"), 1);
        EXPECT_GE (count ("INSTRUMENT"), 1);
        for (const auto& a : areas)
            EXPECT_GE (textContrastIn (image, a.area), a.wanted) << a.what << " at " << a.area.toString();
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
    /** The texts a mixer strip paints, in the editor's coordinates: its type badge, its insert
        row (INSERTS, or INST on an empty instrument slot), its send rows and SENDS (a track's
        strip) or MIDI INPUT (a MIDI track's); its name label too. */
    void collectStripLabels (ui::ChannelStripComponent& strip, juce::Component& editor, std::vector<TextArea>& out)
    {
        const auto name = strip.nameLabel.getText();
        const auto w = strip.getWidth();
        const auto add = [&] (const juce::String& what, juce::Rectangle<int> area, double wanted)
        { out.push_back ({ name + "'s " + what, editor.getLocalArea (&strip, area).getIntersection (shownArea (strip, editor)), wanted }); };
        add ("name", strip.nameLabel.getBounds(), 4.5);
        add ("badge", { w - 15, 4, 11, 10 }, 3.0);
        if (strip.track->isInstrumentTrack())
            add ("INST", strip.getInstrumentSlotBounds(), 4.5);
        else
            add ("INSERTS", { 4, strip.instrumentSlotY, w - 8, 21 }, 4.5);
        if (strip.bus == nullptr && strip.track->isMidiTrack())
            add ("MIDI INPUT", { 4, strip.sendRowsTop + 2, w - 8, 9 }, 4.5);
        else if (strip.bus == nullptr)
        {
            add ("send row 1", strip.getSendRowBounds (0), 4.5);
            add ("send row 2", strip.getSendRowBounds (1), 4.5);
            add ("SENDS", { 4, strip.sendRowsTop + 33, w - 8, 10 }, 4.5);
        }
    }
} // namespace

// The mixer's strips in every theme: the M, S and MIDI buttons read, switched on and off, and
// so do the texts each strip paints: a send row with its bus, an empty one, a switched-off one.
TEST (MainEditorThemes, TheMixersButtonsAndLabelsReadInEveryTheme)
{
    std::optional<AppLookForThemes> look;
    EditorHarness h (false);
    makeEditorInTheme (h, look, "light");
    auto& e = *h.editor;
    e.setSize (1600, 1000);
    // A muted track, a soloed one and an armed MIDI track; the strip of each shows its button on
    // (off the screen the mixer does not poll the model, so the buttons are set as the poll would).
    auto& tracks = e.getProject().getTracks();
    ASSERT_GE (tracks.size(), 2u);
    tracks[0]->setMuted (true);
    tracks[1]->setSoloed (true);
    auto* midi = e.getProject().addTrack ("Keys In", model::TrackType::midi);
    ASSERT_NE (midi, nullptr);
    midi->setArmed (true);
    // The drums send to the reverb bus, the vocals have a send there switched off.
    ASSERT_GE (e.getProject().getNumBuses(), 1);
    const auto reverb = e.getProject().getBusByIndex (0)->getId();
    model::SendConfig send;
    send.destinationBusId = reverb;
    send.setGainDb (-6.0f);
    (void) tracks[0]->getRouting().addSend (send);
    send.enabled = false;
    (void) tracks[3]->getRouting().addSend (send);
    e.clearPanelsBeforeProjectReplacesTracks(); // the views take the new track at once
    e.rebuildPanelsAfterProjectReplacedTracks();
    e.toggleMixerSlidePanel();
    pumpFor (400);
    std::function<void (juce::Component&)> showModel = [&showModel] (juce::Component& c)
    {
        if (auto* strip = dynamic_cast<ui::ChannelStripComponent*> (&c))
            for (auto* child : strip->getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr)
                {
                    const auto& track = *strip->track;
                    const auto text = b->getButtonText();
                    if (text == "M" || text == "S" || text == "MIDI")
                        b->setToggleState (text == "M" ? track.isMuted() : (text == "S" ? track.isSoloed() : track.isArmed()),
                                           juce::dontSendNotification);
                }
        for (auto* child : c.getChildren())
            showModel (*child);
    };
    showModel (e);
    pumpFor (100);

    for (const auto& step : { std::pair { "light", 0 }, { "dark", 3500 }, { "midnight", 3501 }, { "nocrix", 3502 } })
    {
        SCOPED_TRACE (step.first);
        if (step.second != 0)
            e.handleSettingsMenu (step.second);
        pumpFor (100);
        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (writePng (image, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("mixer-" + juce::String (step.first) + ".png")));
        std::vector<TextArea> areas;
        collectTextAreas (e, e, areas);
        const auto count = [&areas] (const juce::String& what)
        {
            return std::count_if (areas.begin(), areas.end(), [&what] (const TextArea& a) { return a.what == what; });
        };
        for (const auto* what : { "mixer M on", "mixer M off", "mixer S on", "mixer S off", "mixer MIDI on" })
            EXPECT_GE (count (what), 1) << what;
        areas.erase (std::remove_if (areas.begin(), areas.end(), [] (const TextArea& a) { return ! a.what.startsWith ("mixer "); }),
                     areas.end());
        std::function<void (juce::Component&)> collectLabels = [&] (juce::Component& c)
        {
            if (auto* strip = dynamic_cast<ui::ChannelStripComponent*> (&c); strip != nullptr && showsIn (*strip, e))
                collectStripLabels (*strip, e, areas);
            for (auto* child : c.getChildren())
                collectLabels (*child);
        };
        collectLabels (e);
        for (const auto* what : { "Drums's send row 1", "Drums's send row 2", "Vocals's send row 1", "Bass's INST", "Drums's INSERTS",
                                  "Keys In's MIDI INPUT", "MASTER's name", "Drums's SENDS" })
            EXPECT_EQ (count (what), 1) << what;
        for (const auto& a : areas)
        {
            EXPECT_FALSE (a.area.isEmpty()) << a.what;
            EXPECT_GE (textContrastIn (image, a.area), a.wanted) << a.what << " at " << a.area.toString();
        }
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
    /** Every label and button with text that the editor shows inside the component. */
    void collectWordedWidgets (juce::Component& c, juce::Component& editor, std::vector<TextArea>& out)
    {
        if (! showsIn (c, editor))
            return;
        juce::String text;
        if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && ! label->isBeingEdited())
            text = label->getText();
        else if (auto* button = dynamic_cast<juce::Button*> (&c))
            text = button->getButtonText();
        const auto area = shownArea (c, editor);
        if (text.trim().isNotEmpty() && area.getWidth() > 4 && area.getHeight() > 4)
            out.push_back ({ c.getName().isNotEmpty() ? c.getName() : text, area });
        for (auto* child : c.getChildren())
            collectWordedWidgets (*child, editor, out);
    }
} // namespace

// Each page of the left tabs is out of the window while another shows: a theme chosen then is
// the one it shows when it comes back, its text readable, for every page and both directions.
TEST (MainEditorThemes, APageHiddenWhileTheThemeChangesShowsTheNewThemeWhenItComesBack)
{
    std::optional<AppLookForThemes> look;
    EditorHarness h (false);
    makeEditorInTheme (h, look, "dark");
    auto& e = *h.editor;
    e.setSize (1600, 1000);
    pumpFor (200);

    auto* tabs = e.getLeftTabs();
    ASSERT_NE (tabs, nullptr);
    const auto pageNamed = [tabs] (const juce::String& name)
    {
        for (int i = 0; i < tabs->getNumTabs(); ++i)
            if (tabs->getTabNames()[i] == name)
                return i;
        return -1;
    };

    struct Switch
    {
        const char* theme;
        int menuItem; // Settings > Theme
    };
    for (const auto* page : { "Tracks", "MIDI Browser", "YouTube" })
    {
        const auto index = pageNamed (page);
        ASSERT_GE (index, 0) << page;
        for (const auto& to : { Switch { "light", 3503 }, Switch { "dark", 3500 } })
        {
            SCOPED_TRACE (juce::String (page) + " hidden while the theme became " + to.theme);
            tabs->setCurrentTabIndex (index == 0 ? 1 : 0);
            pumpFor (50);
            e.handleSettingsMenu (to.menuItem);
            pumpFor (50);
            tabs->setCurrentTabIndex (index);
            pumpFor (150);

            auto* shown = tabs->getCurrentContentComponent();
            ASSERT_NE (shown, nullptr);
            const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
            EXPECT_TRUE (writePng (image, juce::File (KAVRO_TEST_OUTPUT_DIR)
                                              .getChildFile ("hidden-page-" + juce::String (page).replaceCharacter (' ', '-') + "-" + to.theme + ".png")));
            std::vector<TextArea> areas;
            collectWordedWidgets (*shown, e, areas);
            collectWordedWidgets (tabs->getTabbedButtonBar(), e, areas);
            if (juce::String (page) == "Tracks")
                collectTextAreas (*shown, e, areas); // the track names and their M and S
            EXPECT_GE (areas.size(), 2u);
            for (const auto& a : areas)
                EXPECT_GE (textContrastIn (image, a.area), 3.0) << a.what << " at " << a.area.toString();
        }
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// The game panel in every theme: its labels and buttons, and the player's progress it paints
// (the level, XP, challenges and streak on the mode screen's card, the XP earned on the
// results), read on their backgrounds, for a new player (all at 0) and a seasoned one.
TEST (MainEditorThemes, TheGamesTextsAndItsXpReadInEveryTheme)
{
    std::optional<AppLookForThemes> look;
    EditorHarness h (false);
    makeEditorInTheme (h, look, "light");
    auto& e = *h.editor;
    e.setSize (1600, 1000);
    auto& feature = e.getFeatures().game();
    auto* panel = feature.getGamePanel();
    ASSERT_NE (panel, nullptr);
    auto& progress = panel->getProgress();
    feature.showGamePanel (true);
    pumpFor (300);
    ASSERT_TRUE (showsIn (*panel, e));
    auto& engine = panel->getEngine();

    struct Screen
    {
        const char* name;
        game::GameState state;
        juce::StringArray texts; // the progress texts it paints
    };
    const Screen screens[] = { { "mode", game::GameState::Idle, { "Lv. ", " XP", " challenges", " day streak" } },
                               { "new-player-mode", game::GameState::Idle, { "Lv. 0", "0 XP", "0 challenges" } },
                               { "results", game::GameState::Results, { "+120 XP" } } };
    for (const auto& step : { std::pair { "light", 0 }, { "dark", 3500 }, { "midnight", 3501 }, { "nocrix", 3502 } })
    {
        if (step.second != 0)
            e.handleSettingsMenu (step.second);
        for (const auto& screen : screens)
        {
            SCOPED_TRACE (juce::String (step.first) + ", " + screen.name);
            const bool newPlayer = juce::String (screen.name).startsWith ("new-player");
            progress.xp = newPlayer ? 0 : 1350;
            progress.totalChallenges = newPlayer ? 0 : 12;
            progress.streak = newPlayer ? 0 : 3;
            engine.challengeResult.totalScore = 72;
            engine.challengeResult.xpEarned = 120;
            engine.challengeResult.summary = "A steady take.";
            engine.setState (screen.state);
            pumpFor (100);
            panel->refreshView();
            const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
            EXPECT_TRUE (writePng (image, juce::File (KAVRO_TEST_OUTPUT_DIR)
                                              .getChildFile ("game-" + juce::String (step.first) + "-" + screen.name + ".png")));

            std::vector<TextArea> areas;
            collectWordedWidgets (*panel, e, areas);
            EXPECT_GE (areas.size(), 2u) << "the panel's buttons";
            const auto shownContent = shownArea (panel->getContent(), e);
            int progressTexts = 0;
            for (const auto& text : panel->getProgressTexts())
            {
                for (const auto& expected : screen.texts)
                    progressTexts += text.text.contains (expected) ? 1 : 0;
                areas.push_back ({ text.text, e.getLocalArea (&panel->getContent(), text.line).getIntersection (shownContent), 4.5 });
            }
            EXPECT_EQ (progressTexts, screen.texts.size());
            for (const auto& a : areas)
            {
                EXPECT_FALSE (a.area.isEmpty()) << a.what;
                EXPECT_GE (textContrastIn (image, a.area), a.wanted) << a.what << " at " << a.area.toString();
            }
        }
    }
}
} // namespace kavrodaw::test
