#include "TracksTestSupport.h"

#include "support/MenuSteps.h"
#include "ui/tracks/ExternalInstrumentPanel.h"
#include "ui/tracks/TrackHeaderComponent.h"

namespace kavrodaw::ui::test
{
namespace
{
/** An audio device with a fixed set of input channel names. */
class FakeDevice final : public juce::AudioIODevice
{
public:
    FakeDevice (juce::StringArray inputs, int activeBits)
        : juce::AudioIODevice ("Fake", "Fake"), names (std::move (inputs)), active (activeBits)
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return names; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 44100.0; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return active; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::StringArray names;
    juce::BigInteger active;
};

class FakeDeviceType final : public juce::AudioIODeviceType
{
public:
    FakeDeviceType (juce::StringArray inputs, int activeBits)
        : juce::AudioIODeviceType ("Fake"), names (std::move (inputs)), active (activeBits)
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Fake" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        return new FakeDevice (names, active);
    }

private:
    juce::StringArray names;
    int active;
};

/** A device manager whose current device has the given inputs. */
struct FakeAudio
{
    juce::AudioDeviceManager manager;

    explicit FakeAudio (juce::StringArray inputs, int activeBits = 0)
    {
        manager.addAudioDeviceType (std::make_unique<FakeDeviceType> (inputs, activeBits));
        manager.setCurrentAudioDeviceType ("Fake", true);
    }
};

struct MenuFixture : ProjectFixture
{
    model::Track& track;
    TrackHeaderComponent header;

    explicit MenuFixture (model::TrackType type) : track (add ("T", type)), header (track)
    {
        header.setProject (&project);
        header.setActionExecutor (&executor);
        header.setSize (220, 64);
    }
};
} // namespace

TEST (TrackHeaderMenu, ItemsPerTrackType)
{
    MenuFixture audio (model::TrackType::audio);
    EXPECT_EQ (topLevel (audio.header.buildContextMenu()),
               juce::StringArray ({ "Delete Track", "Rename Track", "Duplicate Track", "-", "Track Size>", "-", "Input>", "-",
                                    "Export Stem to New Track", "Export Stem to File...", "-", "Set Color>" }));
    const auto audioItems = flatten (audio.header.buildContextMenu());
    EXPECT_TRUE (findItem (audioItems, 7002)->ticked) << "64 px is medium";
    EXPECT_EQ (findItem (audioItems, -1)->text, "(No inputs available)");
    EXPECT_FALSE (findItem (audioItems, -1)->enabled);

    // Only MIDI clips: the audio export items are disabled.
    audio.track.addClip (std::make_unique<model::Clip> ("m", model::ClipType::midi, model::TimeRange {}));
    EXPECT_FALSE (findItem (flatten (audio.header.buildContextMenu()), 3100)->enabled);
    audio.track.addClip (std::make_unique<model::Clip> ("a", model::ClipType::audio, model::TimeRange {}));
    EXPECT_TRUE (findItem (flatten (audio.header.buildContextMenu()), 3101)->enabled);

    MenuFixture midi (model::TrackType::midi);
    midi.track.setMidiInputChannel (3);
    EXPECT_EQ (topLevel (midi.header.buildContextMenu()),
               juce::StringArray ({ "Delete Track", "Rename Track", "Duplicate Track", "-", "Track Size>", "-", "MIDI Channel>",
                                    "-", "Render to New Audio Track", "Render Stem to File...", "-", "Set Color>" }));
    const auto midiItems = flatten (midi.header.buildContextMenu());
    EXPECT_TRUE (findItem (midiItems, 6003)->ticked);
    EXPECT_EQ (findItem (midiItems, 6016)->text, "Channel 16");
    EXPECT_EQ (findItem (midiItems, 6000)->text, "All Channels");
    EXPECT_EQ (findItem (midiItems, 4003)->text, "Rose");

    MenuFixture folder (model::TrackType::folder);
    folder.header.setSelected (true);
    folder.header.setSelectedTrackCount (1);
    EXPECT_EQ (topLevel (folder.header.buildContextMenu()),
               juce::StringArray ({ "Delete Track", "Rename Track", "Duplicate Track", "-", "Collapse Folder", "-",
                                    "Track Size>", "-", "Set Color>" }))
        << "no folder deletions without children, no create-folder item on a folder";
    auto& child = folder.add ("C");
    folder.project.addTrackToFolder (child.getId(), folder.track.getId());
    folder.track.setFolderCollapsed (true);
    const auto folderTop = topLevel (folder.header.buildContextMenu());
    EXPECT_TRUE (folderTop.contains ("Expand Folder"));
    EXPECT_TRUE (folderTop.contains ("Delete Folder (Keep Children)"));
    EXPECT_TRUE (folderTop.contains ("Delete Folder and Children"));
}

TEST (TrackHeaderMenu, InputLabelsAndIds)
{
    {
        FakeDevice unnamed ({}, 0);
        EXPECT_EQ (getAudioInputChannelLabels (&unnamed), juce::StringArray ("Channel 1")) << "at least one label";
        FakeDevice bits ({}, 0b1010);
        EXPECT_EQ (getAudioInputChannelLabels (&bits).size(), 4);
        FakeDevice partly ({ "Mic", "" }, 0);
        EXPECT_EQ (getAudioInputChannelLabels (&partly), juce::StringArray ("Mic", "Channel 2"));
        EXPECT_TRUE (getAudioInputChannelLabels (nullptr).isEmpty());
    }

    FakeAudio three ({ "In 1", "In 2", "In 3" });
    ASSERT_NE (three.manager.getCurrentAudioDevice(), nullptr);
    MenuFixture f (model::TrackType::audio);
    f.header.setDeviceManager (&three.manager);

    // Stereo (the default) with three inputs: one pair only.
    auto items = flatten (f.header.buildContextMenu());
    EXPECT_TRUE (findItem (items, 5001)->ticked);
    EXPECT_EQ (findItem (items, 5200)->text, "In 1 / In 2");
    EXPECT_TRUE (findItem (items, 5200)->ticked);
    EXPECT_EQ (findItem (items, 5202), nullptr);

    f.header.handleMenuResult (5000);
    EXPECT_EQ (f.track.getAudioInputMode(), model::Track::AudioInputMode::mono);
    items = flatten (f.header.buildContextMenu());
    EXPECT_EQ (findItem (items, 5102)->text, "In 3");
    f.project.markClean();
    f.header.handleMenuResult (5102);
    EXPECT_EQ (f.track.getAudioInputChannelLeft(), 2);
    EXPECT_LE (f.track.getAudioInputChannelRight(), 0) << "none (the model stores its lowest channel for -1)";
    EXPECT_TRUE (f.project.isDirty());

    f.header.handleMenuResult (5201);
    EXPECT_EQ (f.track.getAudioInputChannelLeft(), 1);
    EXPECT_EQ (f.track.getAudioInputChannelRight(), 2);

    // Ids never collide: mono input 100 is not the stereo pair 0/1.
    EXPECT_EQ (TrackHeaderComponent::monoInputItemId (99), 5199);
    EXPECT_NE (TrackHeaderComponent::monoInputItemId (100), TrackHeaderComponent::stereoInputItemId (0));
    std::set<int> ids;
    for (int ch = 0; ch < 300; ++ch)
    {
        EXPECT_TRUE (ids.insert (TrackHeaderComponent::monoInputItemId (ch)).second);
        EXPECT_TRUE (ids.insert (TrackHeaderComponent::stereoInputItemId (ch)).second);
    }
    f.header.handleMenuResult (TrackHeaderComponent::monoInputItemId (150));
    EXPECT_EQ (f.track.getAudioInputChannelLeft(), 150);
    f.header.handleMenuResult (TrackHeaderComponent::stereoInputItemId (120));
    EXPECT_EQ (f.track.getAudioInputChannelLeft(), 120);
    EXPECT_EQ (f.track.getAudioInputChannelRight(), 121);
}

// "Stereo" chosen after a mono input changed the mode alone: after mono In 3 the track played
// In 3 with In 1 (the model keeps its lowest channel for a mono input's none) and the menu ticked
// no pair. Stereo is now the pair the menu lists that holds the mono channel, or the first pair
// when the device has none after it, in one step.
TEST (TrackHeaderMenu, StereoAfterAMonoInputIsThePairThatHoldsItsChannel)
{
    struct Case
    {
        const char* name;
        juce::StringArray inputs;
        int mono, left;
    };
    const juce::StringArray four { "In 1", "In 2", "In 3", "In 4" };
    for (const auto& c : { Case { "In 3 of four", four, 2, 2 }, Case { "In 4 of four", four, 3, 2 },
                           Case { "In 2 of four", four, 1, 0 }, Case { "In 1 of four", four, 0, 0 },
                           Case { "In 3 of three: no pair holds it", { "In 1", "In 2", "In 3" }, 2, 0 } })
    {
        SCOPED_TRACE (c.name);
        FakeAudio audio (c.inputs);
        MenuFixture f (model::TrackType::audio);
        f.header.setDeviceManager (&audio.manager);
        f.header.handleMenuResult (5000);
        f.header.handleMenuResult (TrackHeaderComponent::monoInputItemId (c.mono));
        // What the track plays, and what its menu ticks.
        const auto input = [&f]
        {
            const auto& t = f.track;
            juce::StringArray ticked;
            for (const auto& item : flatten (f.header.buildContextMenu()))
                if (item.ticked && item.path == "Input/")
                    ticked.add (item.text);
            return juce::String (t.getAudioInputMode() == model::Track::AudioInputMode::mono ? "mono " : "stereo ")
                   + juce::String (t.getAudioInputChannelLeft()) + "/" + juce::String (t.getAudioInputChannelRight()) + ", ticked "
                   + ticked.joinIntoString (", ");
        };
        ASSERT_EQ (f.track.getAudioInputMode(), model::Track::AudioInputMode::mono);
        kavrodaw::test::expectEachChoiceIsOneStep (f.executor, f.undoManager, input, {
            { "Stereo", [&f] { f.header.handleMenuResult (5001); }, "Set input" },
        });
        EXPECT_EQ (input(), "stereo " + juce::String (c.left) + "/" + juce::String (c.left + 1) + ", ticked Stereo, "
                                + c.inputs[c.left] + " / " + c.inputs[c.left + 1]);
    }
}

// "Set Color", the audio inputs, the MIDI channel, the monitor button and the external instrument's
// switch, output and channel changed the song and recorded no undo step: Ctrl+Z passed them by and
// undid the edit before.
TEST (TrackHeaderMenu, EachColourInputMonitorAndExternalOutputChoiceIsOneNamedUndoStep)
{
    FakeAudio four ({ "In 1", "In 2", "In 3", "In 4" });
    MenuFixture f (model::TrackType::audio);
    f.header.setDeviceManager (&four.manager);
    auto& keys = f.add ("K", model::TrackType::midi);
    TrackHeaderComponent keysHeader (keys);
    keysHeader.setProject (&f.project);
    keysHeader.setActionExecutor (&f.executor);
    FakeOutputs outputs;
    outputs.outputs = { { "Port A", "a" }, { "Port B", "b" } };
    keysHeader.setMidiDeviceManager (&outputs);
    auto& external = *keysHeader.getExternalInstrumentPanel();
    f.track.setAudioInputMode (model::Track::AudioInputMode::stereo);
    f.track.setAudioInputChannelLeft (0);
    f.track.setAudioInputChannelRight (1);

    const auto song = [&f, &keys]
    {
        const auto& t = f.track;
        return t.getColor().toString() + (t.getAudioInputMode() == model::Track::AudioInputMode::mono ? " mono " : " stereo ")
               + juce::String (t.getAudioInputChannelLeft()) + "/" + juce::String (t.getAudioInputChannelRight()) + " midi "
               + juce::String (keys.getMidiInputChannel()) + " " + keys.getColor().toString() + " monitor "
               + juce::String ((int) t.getMonitorMode()) + (keys.isExternalInstrument() ? " external " : " plugin ")
               + keys.getMidiOutputDevice() + "/" + juce::String (keys.getMidiOutputChannel());
    };
    const auto choose = [] (TrackHeaderComponent& h, int item) { return [&h, item] { h.handleMenuResult (item); }; };
    const auto monitor = [&f] (bool on) { return [&f, on] { f.header.getMonitorButton().setToggled (on, true); }; };
    const auto externalOn = [&external] (bool on)
    { return [&external, on] { external.getExternalToggle().setToggleState (on, juce::sendNotificationSync); }; };
    const auto pick = [] (juce::ComboBox& box, int id) { return [&box, id] { box.setSelectedId (id, juce::sendNotificationSync); }; };
    kavrodaw::test::expectEachChoiceIsOneStep (f.executor, f.undoManager, song, {
        { "Set Color: Purple", choose (f.header, 4004), "Set track color" },
        { "Set Color: Purple again", choose (f.header, 4004), "" },
        { "Stereo, as it is", choose (f.header, 5001), "" },
        { "Mono", choose (f.header, 5000), "Set input" },
        { "In 3", choose (f.header, TrackHeaderComponent::monoInputItemId (2)), "Set input" },
        { "In 3 again", choose (f.header, TrackHeaderComponent::monoInputItemId (2)), "" },
        { "Stereo", choose (f.header, 5001), "Set input" },
        { "In 3 / In 4, as Stereo made it", choose (f.header, TrackHeaderComponent::stereoInputItemId (2)), "" },
        { "In 1 / In 2", choose (f.header, TrackHeaderComponent::stereoInputItemId (0)), "Set input" },
        { "In 3 / In 4", choose (f.header, TrackHeaderComponent::stereoInputItemId (2)), "Set input" },
        { "MIDI Channel 7", choose (keysHeader, 6007), "Set input" },
        { "MIDI Channel 7 again", choose (keysHeader, 6007), "" },
        { "another track's Set Color", choose (keysHeader, 4001), "Set track color" },
        { "Monitor on", monitor (true), "Set monitoring" },
        { "Monitor on again", monitor (true), "" },
        { "Monitor off", monitor (false), "Set monitoring" },
        { "External MIDI", externalOn (true), "Use external MIDI instrument" },
        { "MIDI Out: Port B", pick (external.getDeviceComboBox(), 2), "Set MIDI output" },
        { "Ch: 10", pick (external.getChannelComboBox(), 10), "Set MIDI output" },
        { "Ch: Omni", pick (external.getChannelComboBox(), ExternalInstrumentPanel::omniItemId), "Set MIDI output" },
        { "External MIDI off", externalOn (false), "Use instrument plugin" },
    });
    EXPECT_EQ (f.track.getAudioInputChannelLeft(), 2);
    EXPECT_EQ (f.track.getAudioInputChannelRight(), 3);
    EXPECT_EQ (keys.getMidiInputChannel(), 7);
}

// The only enabled output is shown as the one in use while the track stores none; redrawing
// the header leaves the song as it was, and a channel chosen stores that output in one step.
TEST (TrackHeaderMenu, TheOnlyOutputIsShownAndStoredOnlyWhenTheUserChooses)
{
    MenuFixture f (model::TrackType::midi);
    f.track.setExternalInstrument (true);
    f.track.setMidiOutputChannel (0);
    f.project.markClean();
    FakeOutputs outputs;
    outputs.outputs = { { "Port A", "a" } };
    auto& external = *f.header.getExternalInstrumentPanel();

    f.header.setMidiDeviceManager (&outputs);
    f.header.syncFromModel();
    f.header.resized();
    juce::Image image (juce::Image::ARGB, f.header.getWidth(), f.header.getHeight(), true);
    juce::Graphics g (image);
    f.header.paintEntireComponent (g, true);
    EXPECT_EQ (external.getDeviceComboBox().getText(), "Port A");
    EXPECT_EQ (f.track.getMidiOutputDevice(), "");
    EXPECT_FALSE (f.project.isDirty());
    EXPECT_FALSE (f.undoManager.canUndo());

    external.getChannelComboBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (f.track.getMidiOutputDevice() + "/" + juce::String (f.track.getMidiOutputChannel()), "a/3");
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Set MIDI output");
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.track.getMidiOutputDevice() + "/" + juce::String (f.track.getMidiOutputChannel()), "/0");
    f.header.syncFromModel();
    EXPECT_EQ (external.getDeviceComboBox().getText(), "Port A") << "still shown after the undo";
}

// Picked from the output list as the user does (opened, moved through with the keys, chosen
// with Return): the only enabled output, shown while the track stores none, was stored by no
// pick, since the box saw no change, so enabling a second output later left the track with none.
TEST (TrackHeaderMenu, AnOutputPickedFromTheListIsStoredInOneStepAlsoTheOneShown)
{
    MenuFixture f (model::TrackType::midi);
    OnDesktop window (f.header);
    f.track.setExternalInstrument (true);
    f.track.setMidiOutputChannel (5);
    FakeOutputs outputs;
    outputs.outputs = { { "Port A", "a" } };
    f.header.setMidiDeviceManager (&outputs);
    auto& box = f.header.getExternalInstrumentPanel()->getDeviceComboBox();

    const auto pickFromList = [&box] (int itemId)
    {
        return [&box, itemId]
        {
            box.showPopup();
            auto* list = juce::Component::getCurrentlyModalComponent();
            ASSERT_NE (list, nullptr) << "the list opens";
            // The list opens on the item shown; each down key moves one item on.
            for (int i = juce::jmax (box.getSelectedId(), 0); i < itemId; ++i)
                list->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            list->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            kavrodaw::test::pumpPostedMessages();
            kavrodaw::test::pumpPostedMessages();
            EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "the pick closes the list";
        };
    };
    const auto enableSecondOutput = [&f, &outputs]
    {
        outputs.outputs.push_back ({ "Port B", "b" });
        f.header.syncFromModel();
    };
    const auto song = [&f] { return f.track.getMidiOutputDevice() + "/" + juce::String (f.track.getMidiOutputChannel()); };

    ASSERT_EQ (box.getText(), "Port A") << "shown while none is stored";
    kavrodaw::test::expectEachChoiceIsOneStep (f.executor, f.undoManager, song, {
        { "Port A, shown and not stored", pickFromList (1), "Set MIDI output" },
        { "Port A again, now stored", pickFromList (1), "" },
        { "Port B enabled", enableSecondOutput, "" },
        { "Port B", pickFromList (2), "Set MIDI output" },
    });
    EXPECT_EQ (song(), "b/5");
    ASSERT_TRUE (f.executor.undo());
    f.header.syncFromModel();
    EXPECT_EQ (song(), "a/5") << "the first pick stays with two outputs enabled";
    EXPECT_EQ (box.getText(), "Port A");

    // Without a history each pick that changes the output is told once, and the stored one not.
    auto& panel = *f.header.getExternalInstrumentPanel();
    panel.setHistory (nullptr, nullptr);
    int edits = 0;
    panel.onModelEdited = [&edits] { ++edits; };
    pickFromList (1)();
    EXPECT_EQ (edits, 0);
    pickFromList (2)();
    EXPECT_EQ (song() + " told " + juce::String (edits), "b/5 told 1");
}

TEST (TrackHeaderMenu, ResultsColourChannelSizeAndFolders)
{
    MenuFixture f (model::TrackType::midi);
    f.project.markClean();
    f.header.handleMenuResult (4004);
    EXPECT_EQ (f.track.getColor(), juce::Colour (0xff8b5cf6));
    EXPECT_TRUE (f.project.isDirty());
    f.header.handleMenuResult (6000);
    EXPECT_EQ (f.track.getMidiInputChannel(), 0);
    f.header.handleMenuResult (7003);
    EXPECT_EQ (f.track.getHeight(), 120);
    EXPECT_EQ (f.track.getHeightPreset(), model::TrackHeightPreset::large);

    MenuFixture folder (model::TrackType::folder);
    auto& child = folder.add ("Child");
    folder.project.addTrackToFolder (child.getId(), folder.track.getId());
    folder.header.handleMenuResult (8001);
    EXPECT_TRUE (folder.track.isFolderCollapsed());
    folder.header.handleMenuResult (8002);
    EXPECT_EQ (folder.project.getNumTracks(), 1);
    EXPECT_FALSE (child.hasParent());
    ASSERT_TRUE (folder.executor.undo());
    EXPECT_EQ (folder.project.getNumTracks(), 2);
    folder.header.setProject (nullptr);
    folder.header.handleMenuResult (8003);
    EXPECT_EQ (folder.project.getNumTracks(), 2) << "the folder deletions need a project";
}
} // namespace kavrodaw::ui::test
