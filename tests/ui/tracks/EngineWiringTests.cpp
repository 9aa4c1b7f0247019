#include "TracksTestSupport.h"
#include "engine/support/EngineFixture.h"

#include "plugins/PluginHost.h"
#include "ui/tracks/AutomationLaneView.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/settings/ControlSurfaceSettingsPanel.h"
#include "ui/settings/MidiDeviceSettingsPanel.h"

namespace kavrodaw::ui::test
{
TEST (TrackListEngine, InsertParametersComeFromTheEnginesChains)
{
    kavrodaw::test::EngineFixture f (48000.0, 256);
    auto& vox = f.addTrack (model::TrackType::audio, "Vox");
    for (int i = 0; i < 3; ++i)
        f.addInsert (vox, "gain:0.5");
    f.rebuild();

    TrackListPanel panel (f.project);
    EXPECT_TRUE (panel.collectInsertPlugins (vox).empty()) << "no engine, no plug-in section";
    panel.setAudioEngine (&f.engine);

    const auto plugins = panel.collectInsertPlugins (vox);
    ASSERT_EQ (plugins.size(), 3u);
    EXPECT_EQ (plugins[2].slotIndex, 2);
    ASSERT_FALSE (plugins[2].parameters.empty());
    EXPECT_EQ (plugins[2].parameters[0].second, "Gain");

    const auto items = flatten (TrackListPanel::buildAutomationMenu (vox, plugins, {}));
    const auto* gain = findItem (items, 2 * 10000 + 0 + 10001);
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->path, "Slot 3: " + plugins[2].pluginName + "/");

    panel.handleAutomationMenuResult (vox, 30001, plugins);
    ASSERT_EQ (vox.getAllLanes().size(), 1u);
    EXPECT_EQ (vox.getAllLanes()[0]->getTarget().pluginSlotIndex, 2);
    EXPECT_EQ (vox.getAllLanes()[0]->getTarget().parameterName, "Gain");

    // The lane names the insert of slot 2 by its id, says which of the three inserts of one
    // plug-in it drives, and says so once that insert is gone; the arrangement's lane reads alike.
    auto chain = vox.getInsertChain();
    const auto insertId = chain.atSlot (2)->getId();
    EXPECT_EQ (plugins[2].insertId, insertId);
    EXPECT_EQ (vox.getAllLanes()[0]->getTarget().pluginInsertId, insertId);
    TrackListPanel::AutomationLaneHeaderRow row (*vox.getAllLanes()[0], vox);
    AutomationLaneView view (f.project, *vox.getAllLanes()[0], vox.getId());
    const auto which = "Gain (" + plugins[2].pluginName + ", slot 3)";
    EXPECT_EQ (row.getLabelText(), which);
    EXPECT_EQ (view.targetLabel(), which);

    // One insert of that plug-in left: the name alone says which.
    (void) chain.remove (chain.atSlot (0)->getId());
    (void) chain.remove (chain.atSlot (1)->getId());
    EXPECT_EQ (row.getLabelText(), "Gain");
    EXPECT_EQ (view.targetLabel(), "Gain");

    (void) chain.remove (insertId);
    EXPECT_EQ (row.getLabelText(), "Gain (insert removed)");
    EXPECT_EQ (view.targetLabel(), "Gain (insert removed)");
}

TEST (TrackListEngine, InstrumentsLoadWithAnEngineRunning)
{
    kavrodaw::test::EngineFixture f (48000.0, 256);
    auto& keys = f.addTrack (model::TrackType::instrument, "Keys");
    f.rebuild();
    TrackListPanel panel (f.project);
    panel.setAudioEngine (&f.engine);
    panel.setPluginManager (f.plugins.get());
    ASSERT_EQ (f.engine.getSampleRate(), 48000.0);

    const plugins::PluginDescription synth (kavrodaw::test::FakePluginFormat::describe ("thru-synth"));
    ASSERT_TRUE (panel.loadInstrumentToTrack (keys, synth));
    EXPECT_TRUE (keys.isInstrumentHostLoaded());
    const auto info = TrackListPanel::collectInstrumentParameters (keys);
    EXPECT_TRUE (info.loaded);
    EXPECT_EQ (info.parameterNames, juce::StringArray ("Gain"));
    EXPECT_TRUE (findItem (flatten (TrackListPanel::buildAutomationMenu (keys, {}, info)), 3000001) != nullptr);
}
} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
namespace
{
    juce::DialogWindow* findDialog (const juce::String& title)
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (w->getName() == title)
                    return w;
        return nullptr;
    }
} // namespace

TEST (TrackListEngine, MidiSettingsOpensTheTwoMidiPagesInTheirOwnDialog)
{
    kavrodaw::test::EngineFixture f (48000.0, 256);
    auto& synth = f.addTrack (model::TrackType::instrument, "Hardware");
    synth.setExternalInstrument (true);
    f.rebuild();

    TrackListPanel panel (f.project);
    panel.trackOpenMidiSettingsRequested (synth);
    EXPECT_EQ (findDialog ("MIDI Settings"), nullptr) << "no engine, no dialog";

    panel.setAudioEngine (&f.engine);
    panel.trackOpenMidiSettingsRequested (synth);
    std::unique_ptr<juce::DialogWindow> dialog (findDialog ("MIDI Settings"));
    ASSERT_NE (dialog, nullptr);

    auto* tabs = dynamic_cast<juce::TabbedComponent*> (dialog->getContentComponent());
    ASSERT_NE (tabs, nullptr);
    EXPECT_EQ (tabs->getTabNames(), juce::StringArray ("MIDI Devices", "Control Surface"));
    EXPECT_EQ (tabs->getCurrentTabIndex(), 0);
    EXPECT_EQ (tabs->getTabBackgroundColour (1), getTheme().windowBackground);
    EXPECT_NE (dynamic_cast<MidiDeviceSettingsPanel*> (tabs->getTabContentComponent (0)), nullptr);
    EXPECT_NE (dynamic_cast<ControlSurfaceSettingsPanel*> (tabs->getTabContentComponent (1)), nullptr);
    EXPECT_TRUE (dialog->isResizable());
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());
}

// The tabs read "MIDI Devi..." and "Control S..." at 100 % and 150 %, at the dialog's size and at
// its smallest: each tab holds its whole name in the font it is drawn in, at both sizes.
TEST (TrackListEngine, MidiSettingsTabsShowTheirWholeNamesAtEachScaleAndTheSmallestSize)
{
    KavroLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    struct Restore
    {
        ~Restore()
        {
            applyUiScale (1.0f);
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }
    } restore;
    kavrodaw::test::EngineFixture f (48000.0, 256);
    auto& synth = f.addTrack (model::TrackType::instrument, "Hardware");
    synth.setExternalInstrument (true);
    f.rebuild();
    TrackListPanel panel (f.project);
    panel.setAudioEngine (&f.engine);

    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE ("scale " + juce::String (scale));
        applyUiScale (scale);
        panel.trackOpenMidiSettingsRequested (synth);
        std::unique_ptr<juce::DialogWindow> dialog (findDialog ("MIDI Settings"));
        ASSERT_NE (dialog, nullptr);
        auto* tabs = dynamic_cast<juce::TabbedComponent*> (dialog->getContentComponent());
        ASSERT_NE (tabs, nullptr);
        ASSERT_NE (dialog->getConstrainer(), nullptr);
        const auto border = dialog->getContentComponentBorder();
        const int smallestWidth = dialog->getConstrainer()->getMinimumWidth() - border.getLeftAndRight();
        const int smallestHeight = dialog->getConstrainer()->getMinimumHeight() - border.getTopAndBottom();
        const auto font = readableSmallFont (getTheme().typography.tiny);

        for (const auto size : { juce::Point<int> (tabs->getWidth(), tabs->getHeight()), juce::Point<int> (smallestWidth, smallestHeight) })
        {
            SCOPED_TRACE ("size " + size.toString());
            tabs->setSize (size.x, size.y);
            const auto& bar = tabs->getTabbedButtonBar();
            ASSERT_EQ (bar.getNumTabs(), 2);
            for (int i = 0; i < bar.getNumTabs(); ++i)
            {
                const auto* tab = bar.getTabButton (i);
                SCOPED_TRACE (tab->getButtonText());
                EXPECT_TRUE (tab->isVisible());
                EXPECT_LE (font.getStringWidthFloat (tab->getButtonText()), (float) tab->getActiveArea().getWidth());
                EXPECT_LE (font.getHeight(), (float) tab->getActiveArea().getHeight());
                EXPECT_LE (tab->getRight(), bar.getWidth());
            }
        }
    }
}
// At the dialog's smallest size the Control Surface rows had no Learn or Clear button (at 100 % and
// 150 %), and at 150 % and 700 px "Clear" was cut to "C..."; the rows' names and bindings kept one
// size at every scale. Each row's buttons show whole, in the font they are drawn in, beside the row's
// text and inside the list's visible width; its text grows with the scale and shows whole beside or
// under the action's name, without reaching into the next row.
TEST (TrackListEngine, ControlSurfaceRowsShowTheirButtonsAndWholeTextAtTheSmallestSize)
{
    KavroLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    struct Restore
    {
        ~Restore()
        {
            applyUiScale (1.0f);
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }
    } restore;
    kavrodaw::test::EngineFixture f (48000.0, 256);
    auto& synth = f.addTrack (model::TrackType::instrument, "Hardware");
    synth.setExternalInstrument (true);
    f.rebuild();
    TrackListPanel panel (f.project);
    panel.setAudioEngine (&f.engine);

    float textHeightAtFullScale = 0.0f;
    for (const float scale : { 1.0f, 1.5f })
    {
        applyUiScale (scale);
        panel.trackOpenMidiSettingsRequested (synth);
        std::unique_ptr<juce::DialogWindow> dialog (findDialog ("MIDI Settings"));
        ASSERT_NE (dialog, nullptr);
        auto* tabs = dynamic_cast<juce::TabbedComponent*> (dialog->getContentComponent());
        ASSERT_NE (tabs, nullptr);
        ASSERT_NE (dialog->getConstrainer(), nullptr);
        tabs->setCurrentTabIndex (1);
        auto* page = dynamic_cast<ControlSurfaceSettingsPanel*> (tabs->getTabContentComponent (1));
        ASSERT_NE (page, nullptr);
        ASSERT_FALSE (page->rows.empty());
        const auto border = dialog->getContentComponentBorder();
        const int smallestWidth = dialog->getConstrainer()->getMinimumWidth() - border.getLeftAndRight();
        const int smallestHeight = dialog->getConstrainer()->getMinimumHeight() - border.getTopAndBottom();

        // The longest profile's name chosen: the device box kept half the line, so the name was cut.
        page->profileBox.setSelectedId (page->profileBox.getNumItems(), juce::dontSendNotification);
        ASSERT_TRUE (page->profileBox.getText().contains ("(MIDI mode)")) << page->profileBox.getText();

        for (const int width : { smallestWidth, 600, 700 })
        {
            SCOPED_TRACE ("scale " + juce::String (scale) + ", width " + juce::String (width));
            tabs->setSize (width, smallestHeight);
            for (auto* box : { &page->deviceBox, &page->profileBox })
            {
                // The chosen text, laid out as the box's label draws it, shows every character.
                juce::Label* label = nullptr;
                for (auto* child : box->getChildren())
                    if (auto* l = dynamic_cast<juce::Label*> (child))
                        label = l;
                ASSERT_NE (label, nullptr);
                const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds()).toFloat();
                const auto font = label->getFont();
                juce::GlyphArrangement glyphs;
                glyphs.addFittedText (font, label->getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                      label->getJustificationType(), juce::jmax (1, (int) (area.getHeight() / font.getHeight())),
                                      label->getMinimumHorizontalScale());
                juce::String shown;
                for (int g = 0; g < glyphs.getNumGlyphs(); ++g)
                    if (! glyphs.getGlyph (g).isWhitespace())
                        shown << juce::String::charToString (glyphs.getGlyph (g).getCharacter());
                EXPECT_EQ (shown, label->getText().removeCharacters (" ")) << "the whole choice";
                EXPECT_LE (box->getRight(), page->getWidth());
                EXPECT_LE (page->profileLabel.getBottom(), page->applyProfileButton.getY());
            }
            EXPECT_TRUE (page->profileBox.getY() >= page->deviceBox.getBottom() || page->profileLabel.getX() >= page->deviceBox.getRight());
            const int visibleWidth = page->viewport.getMaximumVisibleWidth();
            const auto textHeight = page->rows.front().actionLabel->getFont().getHeight();
            if (scale == 1.0f)
                textHeightAtFullScale = textHeight;
            else
                EXPECT_NEAR (textHeight, textHeightAtFullScale * scale, 0.5f) << "the rows' text grows with the scale";
            for (size_t i = 0; i < page->rows.size(); ++i)
            {
                const auto& row = page->rows[i];
                SCOPED_TRACE (row.actionLabel->getText());
                EXPECT_GE (row.learnButton->getX(), row.bindingLabel->getRight());
                EXPECT_GE (row.learnButton->getX(), row.actionLabel->getRight());
                EXPECT_TRUE (row.bindingLabel->getX() >= row.actionLabel->getRight() || row.bindingLabel->getY() >= row.actionLabel->getBottom())
                    << "the binding beside or under the action's name";
                if (i + 1 < page->rows.size())
                    EXPECT_GE (page->rows[i + 1].actionLabel->getY(),
                               juce::jmax (row.bindingLabel->getBottom(), row.clearButton->getBottom(), row.learnButton->getBottom()));
                for (auto* label : { row.actionLabel.get(), row.bindingLabel.get() })
                {
                    const auto font = label->getFont();
                    const auto border = label->getBorderSize();
                    EXPECT_LE (font.getStringWidthFloat (label->getText()), (float) (label->getWidth() - border.getLeftAndRight())) << label->getText();
                    EXPECT_LE (font.getHeight(), (float) (label->getHeight() - border.getTopAndBottom())) << label->getText();
                }
                EXPECT_GT (row.clearButton->getX(), row.learnButton->getRight());
                EXPECT_LE (row.clearButton->getRight(), visibleWidth);
                for (auto* button : { row.learnButton.get(), row.clearButton.get() })
                {
                    const auto font = lookAndFeel.getTextButtonFont (*button, button->getHeight());
                    EXPECT_LE (font.getStringWidthFloat (button->getButtonText()), (float) button->getWidth() - 8.0f)
                        << button->getButtonText();
                    EXPECT_GE (button->getHeight(), 20);
                }
            }
            if (scale == 1.0f && width == smallestWidth)
            {
                // The action's name gives way before the binding.
                EXPECT_LT (page->rows.front().actionLabel->getWidth(), 280);
                EXPECT_GT (page->rows.front().actionLabel->getWidth(), 100);
                EXPECT_GT (page->rows.front().bindingLabel->getWidth(), 100);
            }
        }
    }
}
} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
namespace
{
    /** The header of the track with that name, or null. */
    TrackHeaderComponent* headerOf (TrackListPanel& panel, const juce::String& name)
    {
        for (int i = 0; i < panel.getNumHeaders(); ++i)
            if (auto* h = panel.getHeader (i); h != nullptr && h->getTrack().getName() == name)
                return h;
        return nullptr;
    }
} // namespace

// Deleting a track from its header while it recorded dropped the take: the transport recorded
// on, the stop committed nothing for it, and the undo brought the track back empty, its take
// left in a file no clip named. From the header menu of one track and from the menu of a
// selection of several, each take now goes with its track and the undo brings them back
// together; a track that is not deleted records on.
TEST (TrackListEngine, TracksDeletedFromTheirHeadersWhileRecordingComeBackWithTheirTakes)
{
    const struct
    {
        const char* road;
        juce::StringArray deleted;
    } roads[] = { { "the header menu of one track", { "Vox" } }, { "the header menu of a selection", { "Vox", "Gtr" } } };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.road);
        kavrodaw::test::EngineFixture f (48000.0, 512, 2);
        f.device.inputSignal = [] (int channel, juce::int64 sample) { return (float) ((sample % 997) / 997.0 - 0.5) * (0.2f + 0.2f * (float) channel); };
        juce::UndoManager undoManager;
        model::ActionExecutor executor (undoManager, f.project);
        f.engine.setActionExecutor (&executor);
        const juce::ScopeGuard detach { [&] { f.engine.setActionExecutor (nullptr); } };
        for (const auto* name : { "Vox", "Gtr", "Bass" })
        {
            auto& track = f.addTrack (model::TrackType::audio, name);
            track.setArmed (true);
            track.setMonitorMode (model::Track::MonitorMode::off);
            track.setAudioInputChannelLeft (0);
            track.setAudioInputChannelRight (1);
        }
        f.rebuild();

        std::set<juce::Uuid> selection;
        TrackListPanel panel (f.project);
        panel.setActionExecutor (&executor);
        panel.selectedTrackIds = &selection;
        panel.setBounds (0, 0, 260, 700);
        OnDesktop shown (panel);
        kavrodaw::test::pumpUntil ([&] { return panel.getNumHeaders() == 3 && ! panel.isRebuildPending(); });
        ASSERT_EQ (panel.getNumHeaders(), 3);
        std::vector<juce::Uuid> ids;
        for (const auto& name : road.deleted)
            ids.push_back (f.project.getTrackByName (name)->getId());
        if (ids.size() > 1)
            selection.insert (ids.begin(), ids.end());

        auto& transport = *f.engine.getTransportController();
        transport.record();
        for (int i = 0; i < 120; ++i)
            f.device.runBlock();
        ASSERT_TRUE (transport.isRecording());

        auto* header = headerOf (panel, road.deleted[0]);
        ASSERT_NE (header, nullptr);
        header->handleMenuResult (1);
        for (const auto& id : ids)
            EXPECT_EQ (f.project.getTrack (id), nullptr);
        f.rebuild();
        for (int i = 0; i < 40; ++i)
            f.device.runBlock();
        EXPECT_TRUE (transport.isRecording()) << "the tracks left record on";
        transport.stop();
        std::set<juce::File> named;
        for (const auto& left : f.project.getTracks())
        {
            ASSERT_EQ (left->getNumClips(), 1) << left->getName();
            named.insert (juce::File (left->getClips().front()->getAudioData()->sourceFilePath));
        }

        // The stop's step, then the delete's: one undo brings every deleted track back with its take.
        ASSERT_TRUE (executor.undo());
        ASSERT_TRUE (executor.undo());
        EXPECT_TRUE (executor.getLastStepFailure().isEmpty());
        for (const auto& id : ids)
        {
            const auto* back = f.project.getTrack (id);
            ASSERT_NE (back, nullptr);
            ASSERT_EQ (back->getNumClips(), 1) << back->getName() << " came back without its take";
            named.insert (juce::File (back->getClips().front()->getAudioData()->sourceFilePath));
        }
        const auto files = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                               .getChildFile ("Kavro/recordings")
                               .findChildFiles (juce::File::findFiles, false, "*.wav");
        EXPECT_EQ (files.size(), (int) named.size()) << "one take a track";
        for (const auto& file : files)
            EXPECT_EQ (named.count (file), 1u) << file.getFullPathName() << " is no clip's";
    }
}
} // namespace kavrodaw::ui::test
