#include "ProjectTestHelpers.h"

#include "model/ActionExecutor.h"
#include "model/BusActions.h"

using namespace kavrodaw::model;
using namespace kavrodaw::model::test;

namespace
{
/** Three submix buses a -> b -> c, c going to the master mix. */
struct BusChain
{
    BusChain()
    {
        a = p.addBus ("a", BusType::submix);
        b = p.addBus ("b", BusType::submix);
        c = p.addBus ("c", BusType::submix);
        a->getRouting().setOutputBusId (b->getId());
        b->getRouting().setOutputBusId (c->getId());
        p.markClean();
    }

    Project p;
    Bus* a = nullptr;
    Bus* b = nullptr;
    Bus* c = nullptr;
};
} // namespace

TEST (BusRouting, CycleQueryFollowsTheWholeChain)
{
    BusChain chain;
    const juce::Uuid stranger;
    struct Case { const char* label; juce::Uuid bus, output; bool cycle; };
    const Case cases[] = {
        { "end of the chain back to its start", chain.c->getId(), chain.a->getId(), true },
        { "one step back", chain.b->getId(), chain.a->getId(), true },
        { "to itself", chain.a->getId(), chain.a->getId(), true },
        { "to the master mix", chain.c->getId(), juce::Uuid::null(), false },
        { "to the master bus", chain.c->getId(), chain.p.getMasterBus()->getId(), false },
        { "forward, skipping a bus", chain.a->getId(), chain.c->getId(), false },
        { "to an id that names no bus", chain.c->getId(), stranger, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (chain.p.wouldCreateBusCycle (c.bus, c.output), c.cycle);
    }
}

TEST (BusRouting, SetterAndActionRefuseACycleAndLeaveTheRoutingAlone)
{
    BusChain chain;
    auto& p = chain.p;

    {
        LogCapture log;
        EXPECT_FALSE (p.setBusOutput (chain.c->getId(), chain.a->getId()));
        EXPECT_TRUE (log.contains ("[WARN] Project::setBusOutput: routing bus \"c\" to \"a\" would create a feedback cycle"));
    }
    EXPECT_TRUE (chain.c->getRouting().getOutputBusId().isNull());
    EXPECT_FALSE (p.isDirty());
    EXPECT_FALSE (p.setBusOutput (juce::Uuid(), juce::Uuid::null())) << "unknown bus";

    juce::UndoManager um;
    ActionExecutor executor (um, p);
    EXPECT_FALSE (executor.perform (std::make_unique<SetBusOutputAction> (p, chain.c->getId(), chain.b->getId())));
    EXPECT_TRUE (chain.c->getRouting().getOutputBusId().isNull());

    // A route that is allowed once the chain is opened: a -> master, then c -> a.
    ASSERT_TRUE (executor.perform (std::make_unique<SetBusOutputAction> (p, chain.a->getId(), juce::Uuid::null())));
    ASSERT_TRUE (executor.perform (std::make_unique<SetBusOutputAction> (p, chain.c->getId(), chain.a->getId())));
    EXPECT_EQ (chain.c->getRouting().getOutputBusId(), chain.a->getId());
    EXPECT_TRUE (p.isDirty());

    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (chain.c->getRouting().getOutputBusId().isNull());
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (chain.a->getRouting().getOutputBusId(), chain.b->getId());
}

TEST (BusRouting, OutputsWithoutCyclesBreakALoadedLoopOnceAndDropBadIds)
{
    BusChain chain;
    auto& p = chain.p;
    auto* d = p.addBus ("d", BusType::submix);
    auto* e = p.addBus ("e", BusType::submix);

    // As a damaged file may hold them: c closes the loop a -> b -> c -> a, d
    // feeds itself and e names a bus that does not exist.
    chain.c->getRouting().setOutputBusId (chain.a->getId());
    d->getRouting().setOutputBusId (d->getId());
    e->getRouting().setOutputBusId (juce::Uuid());

    const auto outputs = p.getBusOutputsWithoutCycles();
    const std::vector<juce::Uuid> expected { chain.b->getId(), chain.c->getId(), juce::Uuid::null(), juce::Uuid::null(),
                                             juce::Uuid::null() };
    EXPECT_EQ (outputs, expected);
}
