#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "model/Bus.h"
#include "model/ModelValues.h"
#include "model/Track.h"

#include <functional>
#include <set>

using namespace kavrodaw;
using namespace kavrodaw::model;

namespace
{
std::unique_ptr<PluginState> insert (int slot = -1)
{
    auto s = std::make_unique<PluginState> ("id", "name", "VST3");
    s->setSlotIndex (slot);
    return s;
}

std::vector<int> slots (const std::vector<std::unique_ptr<PluginState>>& chain)
{
    std::vector<int> out;
    for (const auto& p : chain)
        out.push_back (p->getSlotIndex());
    return out;
}

std::unique_ptr<Track> makeFullTrack()
{
    auto t = std::make_unique<Track> ("Lead", TrackType::instrument);
    t->setIndex (3);
    t->setColor (juce::Colour (0xff123456));
    t->setChannelConfig (2);
    t->setVolumeDb (-4.5f);
    t->setPan (-0.25f);
    t->setMuted (true);
    t->setSoloed (true);
    t->setArmed (true);
    t->setPhaseInverted (true);
    t->setVisible (false);
    t->setHeight (100);
    t->setFilterHPCutoff (80.0f);
    t->setFilterLPCutoff (12000.0f);
    t->setMonitorMode (Track::MonitorMode::on);
    t->setAudioInputMode (Track::AudioInputMode::mono);
    t->setAudioInputChannelLeft (2);
    t->setAudioInputChannelRight (3);
    t->setRecordOffsetSamples (-64);
    t->setMidiInputChannel (5);
    t->setMidiInputDevice ("Keys");
    t->setMidiOutputTarget (juce::Uuid());
    t->setMidiOutputChannel (10);
    t->setMidiOutputDevice ("Synth Out");
    t->setExternalInstrument (true);
    t->setExternalAudioReturnLeft (4);
    t->setExternalAudioReturnRight (5);
    t->setExternalLatencyMs (3.5f);
    t->setParentTrackId (juce::Uuid());
    t->addChildTrackId (juce::Uuid());
    t->setFolderCollapsed (true);
    t->setFolderSummingMode (FolderSummingMode::sum);
    t->addVCAGroupId (juce::Uuid());
    t->setAutomationMode (AutomationMode::off);
    t->getRouting().setOutputBusId (juce::Uuid());

    t->addClip (std::make_unique<Clip> ("A", ClipType::audio, TimeRange { 0.0, 0, 4.0, 0 }));
    t->addClip (std::make_unique<Clip> ("M", ClipType::midi, TimeRange { 4.0, 0, 8.0, 0 }));
    auto region = std::make_unique<TakeRegion> (0.0, 4.0, ClipType::audio);
    region->addTake ({});
    t->addTakeRegion (std::move (region));
    t->addPlugin (insert());
    t->addPlugin (insert());
    t->getOrCreateLane (t->getAutomatableParameters()[1])->addPoint (1.0, 0.5f);
    t->setInstrumentPlugin (std::make_unique<PluginState> ("kavro.stock.synth", "ZOVad", "KavroInternal"));
    t->setDrumMap (DrumMap::create808Map());
    return t;
}
} // namespace

TEST (Track, SettersKeepTheirRanges)
{
    Track t;
    struct HeightCase { int set; int height; TrackHeightPreset preset; };
    const HeightCase heights[] = {
        { 10, 32, TrackHeightPreset::small }, { 64, 64, TrackHeightPreset::medium },
        { 100, 100, TrackHeightPreset::custom }, { 500, 200, TrackHeightPreset::custom },
    };
    for (const auto& c : heights)
    {
        SCOPED_TRACE (c.set);
        t.setHeight (c.set);
        EXPECT_EQ (t.getHeight(), c.height);
        EXPECT_EQ (t.getHeightPreset(), c.preset);
    }
    t.setHeightPreset (TrackHeightPreset::large);
    EXPECT_EQ (t.getHeight(), 120);
    t.setHeightPreset (TrackHeightPreset::custom);
    EXPECT_EQ (t.getHeight(), 120);

    t.setPan (1.5f);
    t.setFilterHPCutoff (5.0f);
    t.setFilterLPCutoff (30000.0f);
    t.setVolumeDb (40.0f);
    t.setMidiInputChannel (17);
    EXPECT_FLOAT_EQ (t.getPan(), 1.0f);
    EXPECT_FLOAT_EQ (t.getFilterHPCutoff(), 20.0f);
    EXPECT_FLOAT_EQ (t.getFilterLPCutoff(), 20000.0f);
    EXPECT_FLOAT_EQ (t.getVolumeDb(), 40.0f);
    EXPECT_EQ (t.getMidiInputChannel(), 16);
}

TEST (Track, InsertChainAssignsSlotsAndARemovalMovesNoOtherInsert)
{
    Track t;
    t.addPlugin (insert (0));
    t.addPlugin (insert (5));
    t.addPlugin (insert());
    t.addPlugin (insert (5));
    EXPECT_EQ (slots (t.getPlugins()), (std::vector<int> { 0, 5, 6, 7 })) << "a taken slot is not shared";

    EXPECT_FALSE (t.removePlugin (5));
    EXPECT_FALSE (t.movePlugin (0, 4));
    auto* first = t.getPlugin (0);
    EXPECT_TRUE (t.movePlugin (0, 2));
    EXPECT_EQ (t.getPlugin (2), first);
    EXPECT_EQ (slots (t.getPlugins()), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_TRUE (t.removePlugin (0));
    EXPECT_EQ (slots (t.getPlugins()), (std::vector<int> { 1, 2, 3 }));

    // A full chain takes no seventeenth insert; a removal frees its slot for the next.
    Track full;
    for (int i = 0; i < InsertChain::numSlots; ++i)
        ASSERT_NE (full.addPlugin (insert()), nullptr);
    EXPECT_EQ (full.addPlugin (insert()), nullptr);
    const auto id = full.getInsertChain().atSlot (4)->getId();
    EXPECT_NE (full.getInsertChain().remove (id), nullptr);
    EXPECT_EQ (full.addPlugin (insert (9))->getSlotIndex(), 4);

    Track empty;
    empty.addPlugin (insert());
    EXPECT_EQ (empty.getPlugin (0)->getSlotIndex(), 0);
}

TEST (Track, APluginParameterLaneNamesItsInsertByIdInTheFileAndFollowsIt)
{
    // A file that stored only the slot: the lane belongs to the insert in that slot.
    const auto legacy = Track::fromValueTree (kavrodaw::test::tree (
        "<Track><Plugins>"
        "<PluginState id='11111111111111111111111111111111' pluginId='eq' pluginName='EQ' slotIndex='0'/>"
        "<PluginState id='22222222222222222222222222222222' pluginId='delay' pluginName='Delay' slotIndex='1'/>"
        "</Plugins><AutomationLanes><AutomationLane><AutomationTarget targetType='6' pluginSlotIndex='1' parameterIndex='2'/>"
        "</AutomationLane></AutomationLanes></Track>"));
    ASSERT_EQ (legacy->getAllLanes().size(), 1u);
    const auto delayId = juce::Uuid ("22222222222222222222222222222222");
    EXPECT_EQ (legacy->getAllLanes()[0]->getTarget().pluginInsertId, delayId);

    // The delay moves to slot 0: the file says so to readers that know only slots, and
    // a reader of the id finds the same insert.
    auto chain = legacy->getInsertChain();
    chain.find (juce::Uuid ("11111111111111111111111111111111"))->setSlotIndex (1);
    chain.find (delayId)->setSlotIndex (0);
    const auto saved = legacy->toValueTree();
    const auto savedTarget = saved.getChildWithName ("AutomationLanes").getChild (0).getChildWithName ("AutomationTarget");
    EXPECT_EQ ((int) savedTarget.getProperty ("pluginSlotIndex"), 0);
    const auto back = Track::fromValueTree (kavrodaw::test::throughXml (saved));
    EXPECT_EQ (back->getAllLanes()[0]->getTarget().pluginInsertId, delayId);

    // The menu's target for the same insert, made before the move, is the same lane.
    auto asMade = back->getAllLanes()[0]->getTarget();
    asMade.pluginSlotIndex = 1;
    EXPECT_EQ (back->getLane (asMade), back->getAllLanes()[0]);

    // Once the insert is gone, old readers are told no slot rather than its neighbour's.
    (void) chain.remove (delayId);
    const auto afterRemoval = legacy->toValueTree().getChildWithName ("AutomationLanes").getChild (0).getChildWithName ("AutomationTarget");
    EXPECT_EQ ((int) afterRemoval.getProperty ("pluginSlotIndex"), -1);
}

TEST (Track, ClipLookupsFollowListOrder)
{
    Track t;
    auto* early = t.addClip (std::make_unique<Clip> ("a", ClipType::audio, TimeRange { 0.0, 0, 8.0, 0 }));
    t.addClip (std::make_unique<Clip> ("b", ClipType::audio, TimeRange { 2.0, 0, 4.0, 0 }));
    EXPECT_EQ (t.getClipAt (3.0), early);
    EXPECT_TRUE (t.getClipsInRange ({ 8.0, 0, 10.0, 0 }).empty());
    EXPECT_EQ (t.getClipsInRange ({ 3.0, 0, 3.5, 0 }).size(), 2u);
    EXPECT_EQ (t.getClip (2), nullptr);

    EXPECT_EQ (t.getAutomatableParameters().size(), 5u);
    Track midi ("m", TrackType::midi);
    const auto params = midi.getAutomatableParameters();
    ASSERT_EQ (params.size(), 12u);
    EXPECT_EQ (params[5].parameterName, "CC 1 - Mod Wheel");
    EXPECT_EQ (params[11].parameterIndex, 74);

    EXPECT_TRUE (t.addVCAGroupId (juce::Uuid ("11111111111111111111111111111111")));
    EXPECT_FALSE (t.addVCAGroupId (juce::Uuid ("11111111111111111111111111111111")));
}

TEST (Track, ElementRoundTripsWithEveryChild)
{
    const auto original = makeFullTrack();
    const auto saved = original->toValueTree();
    const auto back = Track::fromValueTree (kavrodaw::test::throughXml (saved));
    EXPECT_EQ (kavrodaw::test::xml (back->toValueTree()), kavrodaw::test::xml (saved));
    EXPECT_EQ (back->getId(), original->getId());
    EXPECT_EQ (back->getDrumMap(), original->getDrumMap());
    ASSERT_NE (back->getInstrumentPlugin(), nullptr);
    EXPECT_EQ (*back->getInstrumentPlugin(), *original->getInstrumentPlugin());

    // Optional children are written only when present.
    const Track plain;
    const auto p = plain.toValueTree();
    for (const char* always : { "Clips", "Plugins", "AutomationLanes", "RoutingConfig", "ChildTrackIds" })
        EXPECT_TRUE (p.getChildWithName (always).isValid()) << always;
    for (const char* optional : { "TakeRegions", "VCAGroupIds", "PluginState", "DrumMap" })
        EXPECT_FALSE (p.getChildWithName (optional).isValid()) << optional;
}

TEST (Track, ReadingRepairsDamagedElements)
{
    struct Case
    {
        const char* label;
        const char* xml;
        std::function<void (const Track&)> check;
    };
    const Case cases[] = {
        { "missing properties take reading defaults", "<Track/>", [] (const Track& t)
          {
              EXPECT_EQ (t.getName(), "Untitled Track");
              EXPECT_EQ (t.getChannelConfig(), 0);
              EXPECT_EQ (t.getMidiInputChannel(), 0);
              EXPECT_EQ (t.getHeight(), 64);
              EXPECT_EQ (t.getColor(), juce::Colour (0xff6a5acd));
              EXPECT_EQ (t.getExternalAudioReturnLeft(), -1);
              EXPECT_FALSE (t.getId().isNull());
          } },
        { "out of range numbers are clamped",
          "<Track pan='3' height='500' filterHPCutoff='5' filterLPCutoff='90000' midiInputChannel='40' "
          "midiOutputChannel='-3' externalLatencyMs='-20' audioInputChannelLeft='-4' type='9' monitorMode='7'/>",
          [] (const Track& t)
          {
              EXPECT_FLOAT_EQ (t.getPan(), 1.0f);
              EXPECT_EQ (t.getHeight(), 200);
              EXPECT_FLOAT_EQ (t.getFilterHPCutoff(), 20.0f);
              EXPECT_FLOAT_EQ (t.getFilterLPCutoff(), 20000.0f);
              EXPECT_EQ (t.getMidiInputChannel(), 16);
              EXPECT_EQ (t.getMidiOutputChannel(), 0);
              EXPECT_FLOAT_EQ (t.getExternalLatencyMs(), 0.0f);
              EXPECT_EQ (t.getAudioInputChannelLeft(), 0);
              EXPECT_EQ (t.getType(), TrackType::audio);
              EXPECT_EQ (t.getMonitorMode(), Track::MonitorMode::automatic);
          } },
        { "non-finite numbers take defaults",
          "<Track volumeDb='nan' pan='inf' filterLPCutoff='-inf' externalLatencyMs='NaN'/>",
          [] (const Track& t)
          {
              EXPECT_FLOAT_EQ (t.getVolumeDb(), 0.0f);
              EXPECT_FLOAT_EQ (t.getPan(), 0.0f);
              EXPECT_FLOAT_EQ (t.getFilterLPCutoff(), 20000.0f);
              EXPECT_FLOAT_EQ (t.getExternalLatencyMs(), 0.0f);
          } },
        { "clips with missing or repeated ids get fresh ids",
          "<Track><Clips><Clip/><Clip id='abababababababababababababababab'/>"
          "<Clip id='abababababababababababababababab'/><Clip id='00000000000000000000000000000000'/></Clips>"
          "<VCAGroupIds><GroupRef id='11111111111111111111111111111111'/>"
          "<GroupRef id='11111111111111111111111111111111'/></VCAGroupIds></Track>",
          [] (const Track& t)
          {
              ASSERT_EQ (t.getNumClips(), 4);
              std::set<juce::Uuid> seen;
              for (const auto& c : t.getClips())
              {
                  EXPECT_FALSE (c->getId().isNull());
                  seen.insert (c->getId());
              }
              EXPECT_EQ (seen.size(), 4u);
              EXPECT_EQ (t.getClip (1)->getId(), juce::Uuid ("abababababababababababababababab"));
              // Removing one clip by id now removes exactly one.
              EXPECT_EQ (t.getVCAGroupIds().size(), 2u);
          } },
        { "two inserts for one slot: both kept, the second in a free slot, nothing shifted",
          "<Track><Plugins><PluginState slotIndex='3'/><PluginState slotIndex='3'/></Plugins></Track>",
          [] (const Track& t) { EXPECT_EQ (slots (t.getPlugins()), (std::vector<int> { 3, 4 })); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto track = Track::fromValueTree (kavrodaw::test::tree (c.xml));
        c.check (*track);
    }

    // A registry spanning a whole load keeps track ids unique across tracks.
    IdRegistry registry;
    const auto a = Track::fromValueTree (kavrodaw::test::tree ("<Track id='abababababababababababababababab'/>"), registry);
    const auto b = Track::fromValueTree (kavrodaw::test::tree ("<Track id='abababababababababababababababab'/>"), registry);
    EXPECT_NE (a->getId(), b->getId());
}

TEST (Bus, LinearGainFollowsTheLevel)
{
    Bus bus;
    struct Case { float db; float linear; };
    const Case cases[] = { { 0.0f, 1.0f }, { -6.0f, 0.501187f }, { -100.0f, 0.0f }, { 20.0f, 10.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        bus.setVolumeDb (c.db);
        EXPECT_NEAR (bus.getVolumeLinear(), c.linear, 1e-5);
    }
    bus.setVolumeDb (-99.9f);
    EXPECT_GT (bus.getVolumeLinear(), 0.0f);

    EXPECT_TRUE (Bus ("m", BusType::master).isMaster());
    EXPECT_TRUE (Bus ("a", BusType::auxSend).isAuxSend());
    EXPECT_EQ (Bus().getAutomatableParameters().size(), 3u);
}

TEST (Bus, ElementRoundTripsAndReadingRepairs)
{
    Bus bus ("Drums", BusType::auxSend);
    bus.setColor (juce::Colours::green);
    bus.setVolumeDb (-7.25f);
    bus.setPan (0.5f);
    bus.setMuted (true);
    bus.setSoloed (true);
    bus.setAutomationMode (AutomationMode::latch);
    bus.addPlugin (insert());
    bus.addPlugin (insert());
    bus.addPlugin (insert());
    bus.movePlugin (2, 0);
    EXPECT_EQ (slots (bus.getPlugins()), (std::vector<int> { 0, 1, 2 }));
    bus.getOrCreateLane (bus.getAutomatableParameters()[0])->addPoint (0.0, 0.3f);
    SendConfig send;
    send.destinationBusId = juce::Uuid();
    bus.getRouting().addSend (send);

    const auto saved = bus.toValueTree();
    const auto back = Bus::fromValueTree (kavrodaw::test::throughXml (saved));
    EXPECT_EQ (kavrodaw::test::xml (back->toValueTree()), kavrodaw::test::xml (saved));
    EXPECT_FLOAT_EQ (back->getVolumeLinear(), bus.getVolumeLinear());

    const auto damaged = Bus::fromValueTree (kavrodaw::test::tree ("<Bus volumeDb='-120' pan='-4'/>"));
    EXPECT_FLOAT_EQ (damaged->getVolumeLinear(), 0.0f);
    EXPECT_FLOAT_EQ (damaged->getPan(), -1.0f);
    EXPECT_EQ (damaged->getChannelConfig(), 0);
    EXPECT_EQ (damaged->getColor(), juce::Colour (0xffffa500));

    const auto nan = Bus::fromValueTree (kavrodaw::test::tree ("<Bus volumeDb='nan'/>"));
    EXPECT_FLOAT_EQ (nan->getVolumeLinear(), 1.0f);
}
