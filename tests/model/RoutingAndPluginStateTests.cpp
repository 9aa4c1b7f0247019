#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "model/InsertChain.h"
#include "model/PluginState.h"
#include "model/RoutingConfig.h"

using namespace kavrodaw;
using namespace kavrodaw::model;

TEST (RoutingConfig, SendsAreKeyedByDestinationAndRoundTrip)
{
    RoutingConfig r;
    const juce::Uuid busA, busB;
    SendConfig s;
    s.destinationBusId = busA;
    s.setGainDb (-6.0f);
    EXPECT_EQ (r.addSend (s), 0);
    s.destinationBusId = busB;
    EXPECT_EQ (r.addSend (s), 1);
    s.destinationBusId = busA;
    s.setGainDb (6.0f);
    s.preFader = true;
    EXPECT_EQ (r.addSend (s), 0);
    EXPECT_EQ (r.getNumSends(), 2);
    EXPECT_NEAR (r.getSend (busA)->gainLinear, 1.995f, 1e-3);
    EXPECT_TRUE (r.getSend (busA)->preFader);
    r.setOutputBusId (busB);
    r.setInputChannel (3);

    EXPECT_EQ (RoutingConfig::fromValueTree (kavrodaw::test::throughXml (r.toValueTree())), r);

    const RoutingConfig empty;
    const auto t = empty.toValueTree();
    EXPECT_EQ (t["outputBusId"].toString(), juce::String::repeatedString ("0", 32));
    EXPECT_TRUE (t.getChildWithName ("Sends").isValid());
}

TEST (RoutingConfig, ReadingComputesLinearGainAndKeepsDuplicateSends)
{
    const auto r = RoutingConfig::fromValueTree (kavrodaw::test::tree (
        "<RoutingConfig><Sends>"
        "<SendConfig destinationBusId='0123456789abcdef0123456789abcdef' gainDb='-100'/>"
        "<SendConfig destinationBusId='0123456789abcdef0123456789abcdef' gainDb='0'/>"
        "<X gainDb='nan' enabled='0'/>"
        "</Sends></RoutingConfig>"));
    ASSERT_EQ (r.getNumSends(), 3);
    EXPECT_FLOAT_EQ (r.getSend (0)->gainLinear, 0.0f);
    EXPECT_FLOAT_EQ (r.getSend (1)->gainLinear, 1.0f);
    EXPECT_FLOAT_EQ (r.getSend (2)->gainDb, 0.0f);
    EXPECT_FALSE (r.getSend (2)->enabled);
    EXPECT_EQ (r.getInputChannel(), -1);

    auto copy = r;
    copy.removeSend (juce::Uuid ("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ (copy.getNumSends(), 2);
    EXPECT_FLOAT_EQ (copy.getSend (0)->gainLinear, 1.0f);
}

TEST (PluginState, StateDataRoundTripsInBothBase64Forms)
{
    PluginState s ("kavro.stock.eq", "EQ", "KavroInternal");
    juce::MemoryBlock data;
    for (int i = 0; i < 300; ++i)
        data.append (&i, 1);
    s.setState (data);
    s.setBypassed (true);
    s.setSlotIndex (4);
    s.setPluginMissing (true);
    EXPECT_EQ (PluginState::fromValueTree (kavrodaw::test::throughXml (s.toValueTree())), s);

    const PluginState empty;
    EXPECT_FALSE (empty.toValueTree().hasProperty ("stateData"));
    EXPECT_EQ (empty.toValueTree()["id"].toString(), juce::String::repeatedString ("0", 32));

    // Standard Base64 of "hello".
    const auto standard = PluginState::fromValueTree (kavrodaw::test::tree ("<PluginState stateData='aGVsbG8='/>"));
    EXPECT_EQ (standard.getState().toString(), "hello");
    EXPECT_EQ (PluginState::fromValueTree (kavrodaw::test::tree ("<PluginState stateData='***'/>")).getState().getSize(), 0u);
}

// An insert that found no slot (a seventeenth, a doubled slot with a full chain) was put
// into the first slot any later edit or reopen freed, and played.
TEST (InsertChain, AnInsertThatFoundNoSlotStaysOutOfTheChainUntilPlacedAndIsKeptAcrossSaves)
{
    std::vector<std::unique_ptr<PluginState>> list;
    for (int slot = 0; slot < InsertChain::numSlots; ++slot)
    {
        list.push_back (std::make_unique<PluginState> ("kavro.stock.gate", "Kavro Gate", "KavroInternal"));
        list.back()->setSlotIndex (slot);
    }
    list.push_back (std::make_unique<PluginState> ("kavro.stock.delay", "Kavro Delay", "KavroInternal"));
    list.back()->setSlotIndex (3);
    list.push_back (std::make_unique<PluginState> ("kavro.stock.reverb", "Kavro Reverb", "KavroInternal"));
    list.back()->setSlotIndex (20);
    InsertChain chain (list);
    EXPECT_EQ (chain.repair(), juce::StringArray ({
        "\"Kavro Delay\" stored for slot 3, which \"Kavro Gate\" holds, finds no free slot: it stays out of the chain, kept, until it is placed or removed",
        "\"Kavro Reverb\" stored for slot 20, beyond the chain's 16 slots, finds no free slot: it stays out of the chain, kept, until it is placed or removed" }));
    ASSERT_EQ (chain.unplacedInserts().size(), 2u);
    auto* delay = chain.unplacedInserts()[0];
    const auto delayId = delay->getId();
    EXPECT_EQ (delay->getSlotIndex(), 3) << "the slot it was stored for, to say why";
    EXPECT_EQ (chain.atSlot (3)->getPluginName(), "Kavro Gate");

    // A freed slot takes none of them: not a repair, not an assign of the same list, not a reopen.
    (void) chain.remove (chain.atSlot (5)->getId());
    EXPECT_TRUE (chain.repair().isEmpty());
    EXPECT_FALSE (chain.isTaken (5));
    InsertChain::List copies;
    for (const auto& s : list)
        copies.push_back (std::make_unique<PluginState> (*s));
    chain.assign (std::move (copies));
    EXPECT_FALSE (chain.isTaken (5));
    std::vector<std::unique_ptr<PluginState>> reopened;
    for (const auto& s : list)
        reopened.push_back (std::make_unique<PluginState> (PluginState::fromValueTree (kavrodaw::test::throughXml (s->toValueTree()))));
    EXPECT_TRUE (InsertChain (reopened).repair().isEmpty());
    EXPECT_FALSE (InsertChain (reopened).isTaken (5));
    EXPECT_EQ (InsertChain (reopened).unplacedInserts().size(), 2u);

    // Added back (an undo of its removal), it stays out; the user places it into a free slot only.
    auto taken = chain.remove (delayId);
    ASSERT_NE (taken, nullptr);
    ASSERT_NE (chain.add (std::move (taken)), nullptr);
    EXPECT_FALSE (chain.isTaken (5));
    EXPECT_FALSE (chain.place (delayId, 4)) << "slot 4 is taken";
    EXPECT_TRUE (chain.place (delayId, 5));
    EXPECT_EQ (chain.atSlot (5)->getId(), delayId);
    EXPECT_FALSE (chain.find (delayId)->isUnplaced());
    EXPECT_EQ (chain.unplacedInserts().size(), 1u);
    EXPECT_TRUE (chain.isFull());
}

TEST (PluginState, MonitorOnlyIsWrittenWhenSetAndReadsAsOffWhereTheElementHasNone)
{
    PluginState s ("kavro.stock.eq", "EQ", "KavroInternal");
    EXPECT_FALSE (s.toValueTree().hasProperty ("monitorOnly")) << "an insert that is not monitor-only writes what older builds wrote";
    s.setMonitorOnly (true);
    const auto read = PluginState::fromValueTree (kavrodaw::test::throughXml (s.toValueTree()));
    EXPECT_TRUE (read.isMonitorOnly());
    EXPECT_EQ (read, s);

    // A file of an older build has no such property.
    EXPECT_FALSE (PluginState::fromValueTree (kavrodaw::test::tree ("<PluginState pluginName='EQ' slotIndex='2'/>")).isMonitorOnly());
}

TEST (PluginState, SlotIndicesAreRepairedWithoutShiftingAnyInsert)
{
    struct Case { const char* label; std::vector<int> in; std::vector<int> out; };
    const Case cases[] = {
        { "single unassigned", { -1 }, { 0 } },
        { "single assigned keeps its slot", { 7 }, { 7 } },
        { "two unassigned", { -1, -1 }, { 0, 1 } },
        { "repeated: the second takes a free slot, nothing shifts", { 3, 3 }, { 3, 4 } },
        { "outside the chain: a free slot, in slot order", { 2, 16, 15 }, { 0, 2, 15 } },
        { "full with one more", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 3 },
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1 } },
        { "distinct with gaps", { 3, 7 }, { 3, 7 } },
        { "empty", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        std::vector<std::unique_ptr<PluginState>> chain;
        for (auto slot : c.in)
        {
            chain.push_back (std::make_unique<PluginState>());
            chain.back()->setSlotIndex (slot);
        }
        repairPluginChainSlotIndices (chain);
        std::vector<int> result;
        for (const auto& p : chain)
            result.push_back (InsertChain::slotOf (*p));
        EXPECT_EQ (result, c.out);
    }

    // What moved is said, naming the plug-ins and the slots.
    std::vector<std::unique_ptr<PluginState>> twice;
    for (auto* name : { "Kavro Gate", "Kavro Delay" })
    {
        twice.push_back (std::make_unique<PluginState> ("id", name, "KavroInternal"));
        twice.back()->setSlotIndex (3);
    }
    EXPECT_EQ (InsertChain (twice).repair().joinIntoString ("|"), "\"Kavro Delay\" stored for slot 3, which \"Kavro Gate\" holds, is now in slot 4");
}
