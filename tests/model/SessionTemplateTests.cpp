#include "ProjectTestHelpers.h"

#include "model/SessionTemplate.h"

using namespace kavrodaw::model;
using namespace kavrodaw::model::test;

TEST (SessionTemplate, AppliesBusesTracksRoutingSendsPatternsAndMasterChain)
{
    SessionTemplate session ("Band");
    session.tempo = 92.0;
    session.timeSigNumerator = 6;
    session.timeSigDenominator = 8;

    BusTemplate fx;
    fx.name = "FX";
    fx.outputBusName = "master"; // the master bus in any case: no second bus of that name is made
    fx.insertPlugins.push_back ({ "kavro.stock.reverb", "Reverb", {}, 0 });
    session.addBusTemplate (fx);

    TrackTemplate drums ("Kit", TrackType::instrument);
    drums.instrumentPluginId = "kavro.stock.sampler";
    drums.outputBusName = "Drums";
    drums.sends.push_back ({ "Reverb", -9.0f, true, true });
    MidiPattern four ("Four");
    four.setLengthBeats (4.0);
    four.addNote (MidiNote {});
    MidiPattern eight ("Eight");
    eight.setLengthBeats (8.0);
    drums.midiPatterns = { four, eight };
    session.addTrackTemplate (drums);

    TrackTemplate second ("Perc", TrackType::audio);
    second.outputBusName = "drums";
    second.sends.push_back ({ "Reverb", 0.0f, false, true });
    session.addTrackTemplate (second);

    TrackTemplate lead ("Lead", TrackType::midi);
    lead.outputBusName = "master";
    session.addTrackTemplate (lead);
    session.addMasterPlugin ({ "kavro.stock.eq", "EQ", {}, 0 });

    Project p;
    ASSERT_TRUE (session.applyToProject (p));

    EXPECT_EQ (p.getBusByName ("master"), nullptr);
    auto* drumsBus = p.getBusByName ("Drums");
    auto* reverb = p.getBusByName ("Reverb");
    ASSERT_NE (drumsBus, nullptr);
    ASSERT_NE (reverb, nullptr);
    EXPECT_TRUE (reverb->isAuxSend());
    EXPECT_EQ (p.getNumBuses(), 3); // FX, Drums, Reverb: one of each
    EXPECT_TRUE (p.getBusByName ("FX")->getRouting().getOutputBusId().isNull()
                 || p.getBusByName ("FX")->getRouting().getOutputBusId() == p.getMasterBus()->getId());

    auto* kit = p.getTrackByName ("Kit");
    EXPECT_EQ (kit->getRouting().getOutputBusId(), drumsBus->getId());
    EXPECT_EQ (p.getTrackByName ("Perc")->getRouting().getOutputBusId(), drumsBus->getId());
    EXPECT_EQ (p.getTrackByName ("Lead")->getRouting().getOutputBusId(), p.getMasterBus()->getId());
    EXPECT_EQ (kit->getInstrumentPlugin()->getPluginFormat(), "VST3");

    ASSERT_EQ (kit->getRouting().getNumSends(), 1);
    const auto* send = kit->getRouting().getSend (0);
    EXPECT_EQ (send->destinationBusId, reverb->getId());
    EXPECT_FLOAT_EQ (send->gainDb, -9.0f);
    EXPECT_NEAR (send->gainLinear, std::pow (10.0f, -9.0f / 20.0f), 1e-6f);
    EXPECT_TRUE (send->preFader);
    EXPECT_EQ (p.getTrackByName ("Perc")->getRouting().getNumSends(), 1);

    ASSERT_EQ (kit->getNumClips(), 2);
    EXPECT_EQ (kit->getClip (0)->getRange(), (TimeRange { 0.0, 0, 4.0, 0 }));
    EXPECT_EQ (kit->getClip (1)->getRange(), (TimeRange { 5.0, 0, 13.0, 0 }));
    EXPECT_EQ (kit->getClip (0)->getMidiData()->notes.size(), 1u);

    EXPECT_EQ (p.getMasterBus()->getNumPlugins(), 1);
    EXPECT_DOUBLE_EQ (p.getTempo(), 92.0);
    EXPECT_EQ (p.getTempoMap().getTimeSignature(), std::make_pair (6, 8));

    SessionTemplate empty;
    Project q;
    q.setTempo (140.0);
    ASSERT_TRUE (empty.applyToProject (q));
    EXPECT_DOUBLE_EQ (q.getTempo(), 120.0);
    EXPECT_EQ (q.getNumTracks(), 0);
}

TEST (SessionTemplate, AppliedTwiceItNumbersItsNamesAndRoutesToItsOwnBuses)
{
    SessionTemplate session ("Band");
    BusTemplate drums;
    drums.name = "Drums";
    drums.insertPlugins.push_back ({ "", "No compressor plugin found - add one manually", {}, 0 });
    session.addBusTemplate (drums);
    BusTemplate master;
    master.name = "MAS\x07TER";
    session.addBusTemplate (master);

    TrackTemplate kit ("Kit", TrackType::instrument);
    kit.outputBusName = "Drums";
    kit.sends.push_back ({ "drums", -6.0f, false, true });
    session.addTrackTemplate (kit);
    session.addTrackTemplate (TrackTemplate ("\t", TrackType::audio));

    Project p;
    SessionTemplate::Notes first, second;
    ASSERT_TRUE (session.applyToProject (p, &first));
    ASSERT_TRUE (session.applyToProject (p, &second));

    juce::StringArray tracks, buses;
    for (const auto& t : p.getTracks())
        tracks.add (t->getName());
    for (const auto& b : p.getBuses())
        buses.add (b->getName());
    EXPECT_EQ (tracks.joinIntoString ("|"), "Kit|Kit 2");
    EXPECT_EQ (buses.joinIntoString ("|"), "Drums|Drums 2");

    // Each Kit goes to the Drums bus its own application made, by route and by send.
    for (const auto& [track, bus] : { std::pair { "Kit", "Drums" }, std::pair { "Kit 2", "Drums 2" } })
    {
        SCOPED_TRACE (track);
        const auto busId = p.getBusByName (bus)->getId();
        EXPECT_EQ (p.getTrackByName (track)->getRouting().getOutputBusId(), busId);
        ASSERT_EQ (p.getTrackByName (track)->getRouting().getNumSends(), 1);
        EXPECT_EQ (p.getTrackByName (track)->getRouting().getSend (0)->destinationBusId, busId);
        EXPECT_EQ (p.getBusByName (bus)->getNumPlugins(), 0); // the note is no plug-in
    }

    EXPECT_EQ (first.lines.joinIntoString ("\n"), "Bus \"Drums\": No compressor plugin found - add one manually\n"
                                                  "Bus \"MASTER\" was not made: \"MASTER\" names the master bus\n"
                                                  "A track was not made: A track needs a name that is not blank");
    EXPECT_TRUE (second.lines.contains ("Bus: a bus is already named \"Drums\", so this one is named \"Drums 2\""));
    EXPECT_TRUE (second.lines.contains ("Track: a track is already named \"Kit\", so this one is named \"Kit 2\""));
}
