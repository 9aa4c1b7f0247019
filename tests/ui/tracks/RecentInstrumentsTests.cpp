#include "PanelTestSupport.h"

#include "support/FakePluginFormat.h"

#include "app/Logger.h"

#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"

namespace kavrodaw::ui::test
{
namespace
{
plugins::PluginDescription describe (const juce::String& name, const juce::String& maker = "Maker")
{
    plugins::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/plugins/" + name + ".vst3";
    d.uniqueId = name.hashCode();
    d.isInstrument = true;
    return d;
}

juce::StringArray namesOf (const TrackListPanel& panel)
{
    juce::StringArray out;
    for (const auto& d : panel.getRecentInstruments())
        out.add (d.name);
    return out;
}

void writeFile (const juce::String& text)
{
    auto file = TrackListPanel::getRecentInstrumentsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

struct LogLines
{
    juce::StringArray lines;
    LogLines() { Logger::setSink ([this] (const juce::String& l) { lines.add (l); }); }
    ~LogLines() { Logger::setSink ({}); }
    bool contains (const juce::String& s) const
    {
        for (auto& l : lines)
            if (l.contains (s))
                return true;
        return false;
    }
};
} // namespace

TEST (RecentInstruments, MostRecentFirstAtMostEightAndRoundTrip)
{
    PanelFixture f;
    for (int i = 1; i <= 9; ++i)
        f.panel->addToRecentInstruments (describe ("Synth " + juce::String (i)));
    f.panel->addToRecentInstruments (describe ("Synth 5"));

    EXPECT_EQ (namesOf (*f.panel), juce::StringArray ({ "Synth 5", "Synth 9", "Synth 8", "Synth 7", "Synth 6", "Synth 4",
                                                        "Synth 3", "Synth 2" }))
        << "a repeat moves to the front; the ninth drops the oldest";

    const auto xml = juce::parseXML (TrackListPanel::getRecentInstrumentsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "RecentInstruments");
    EXPECT_EQ (xml->getNumChildElements(), 8);
    auto* first = xml->getFirstChildElement();
    EXPECT_EQ (first->getStringAttribute ("name"), "Synth 5");
    EXPECT_EQ (first->getStringAttribute ("manufacturer"), "Maker");
    EXPECT_EQ (first->getStringAttribute ("format"), "VST3");
    EXPECT_EQ (first->getStringAttribute ("identifier"), describe ("Synth 5").createIdentifierString());
    EXPECT_EQ (first->getStringAttribute ("isInstrument"), "1");

    // A restart without a catalogue keeps each stored identifier verbatim.
    f.makePanel();
    EXPECT_EQ (namesOf (*f.panel).size(), 8);
    EXPECT_EQ (f.panel->getRecentInstrumentIdentifiers()[0], describe ("Synth 5").createIdentifierString());
    f.panel.reset(); // saves on destruction
    const auto again = juce::parseXML (TrackListPanel::getRecentInstrumentsFile());
    EXPECT_EQ (again->getFirstChildElement()->getStringAttribute ("identifier"),
               describe ("Synth 5").createIdentifierString());
}

TEST (RecentInstruments, DamagedFilesAreRepairedOrIgnored)
{
    kavrodaw::test::TempAppData appData;
    model::Project project;

    juce::String ten = "<RecentInstruments>";
    for (int i = 0; i < 10; ++i)
        ten << "<Instrument name=\"" << (i == 1 ? juce::String() : "S" + juce::String (i)) << "\" format=\"LV2\""
            << (i == 2 ? " isInstrument=\"0\"" : "") << "/>";
    ten << "</RecentInstruments>";

    struct Case
    {
        const char* what;
        juce::String text;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { "ten children, one without a name", ten, { "S0", "S2", "S3", "S4", "S5", "S6", "S7" } },
        { "other element types count", "<RecentInstruments><Other/><Instrument name=\"A\"/></RecentInstruments>", { "A" } },
        { "foreign root", "<Presets><Instrument name=\"A\"/></Presets>", { "Kept" } },
        { "not XML", "\x01\x02garbage", { "Kept" } },
        { "empty processing instruction", "<?" "?><RecentInstruments/>", { "Kept" } },
        { "oversized", "<RecentInstruments>" + juce::String::repeatedString ("<!-- pad -->", 20000) + "</RecentInstruments>",
          { "Kept" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeFile (c.text);
        TrackListPanel panel (project);
        if (c.expected == juce::StringArray ("Kept"))
        {
            EXPECT_TRUE (panel.getRecentInstruments().empty());
            continue;
        }
        EXPECT_EQ (namesOf (panel), c.expected);
        for (const auto& d : panel.getRecentInstruments())
            EXPECT_EQ (d.isInstrument, d.name != "S2") << "missing isInstrument reads as an instrument";
    }
}

TEST (RecentInstruments, MatchedAgainstTheCatalogueWhenItArrives)
{
    kavrodaw::test::TempAppData appData;
    model::Project project;
    plugins::PluginManager manager;
    manager.addExtraFormat (std::make_unique<kavrodaw::test::FakePluginFormat>());
    const auto known = kavrodaw::test::FakePluginFormat::describe ("synth-a", "Synth A");
    manager.addPluginToKnownList (known);
    const auto identifier = plugins::PluginDescription (known).createIdentifierString();

    writeFile ("<RecentInstruments><Instrument name=\"Synth A\" identifier=\"" + identifier
               + "\" format=\"Fake\"/></RecentInstruments>");
    TrackListPanel panel (project);
    ASSERT_EQ (panel.getRecentInstruments().size(), 1u);
    EXPECT_TRUE (panel.getRecentInstruments()[0].fileOrIdentifier.isEmpty()) << "not matched before the catalogue";

    panel.setPluginManager (&manager);
    EXPECT_EQ (panel.getRecentInstruments()[0].fileOrIdentifier, known.fileOrIdentifier);
    EXPECT_EQ (panel.getRecentInstruments()[0].createIdentifierString(), identifier);
}

TEST (InstrumentLoading, FailuresLeaveTheTrackAndSuccessLoads)
{
    kavrodaw::test::TempAppData appData;
    LogLines log;
    model::Project project;
    auto& track = *project.addTrack ("Keys", model::TrackType::instrument);
    TrackListPanel panel (project);

    EXPECT_FALSE (panel.loadInstrumentToTrack (track, {}));
    EXPECT_TRUE (log.contains ("Plugin description name is empty"));
    EXPECT_EQ (track.getInstrumentPlugin(), nullptr);

    EXPECT_FALSE (panel.loadInstrumentToTrack (track, describe ("Synth")));
    EXPECT_TRUE (log.contains ("No plugin manager available"));
    EXPECT_EQ (track.getInstrumentPlugin(), nullptr);

    plugins::PluginManager manager;
    manager.addExtraFormat (std::make_unique<kavrodaw::test::FakePluginFormat>());
    panel.setPluginManager (&manager);

    // Not in the catalogue: the state stays, the box says so.
    project.markClean();
    EXPECT_FALSE (panel.loadInstrumentToTrack (track, describe ("Missing")));
    EXPECT_TRUE (log.contains ("Failed to load instrument host: Missing"));
    ASSERT_NE (track.getInstrumentPlugin(), nullptr);
    EXPECT_EQ (track.getInstrumentPlugin()->getPluginName(), "Missing");
    EXPECT_TRUE (project.isDirty()) << "the new instrument state is a saved change";
    kavrodaw::test::pumpFor (50);
    kavrodaw::test::pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; });
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Plugin Load Failed");
    box->exitModalState (0);
    kavrodaw::test::pumpFor (20);

    kavrodaw::test::FakeBehaviour synth;
    synth.instrument = true;
    kavrodaw::test::FakePluginFormat::setBehaviour ("synth-a", synth);
    const plugins::PluginDescription known (kavrodaw::test::FakePluginFormat::describe ("synth-a", "Synth A"));
    manager.addPluginToKnownList (known);
    EXPECT_TRUE (panel.loadInstrumentToTrack (track, known));
    EXPECT_TRUE (track.isInstrumentHostLoaded());
    EXPECT_TRUE (log.contains ("Successfully loaded instrument: Synth A to track: Keys"));
    EXPECT_TRUE (TrackListPanel::collectInstrumentParameters (track).loaded);
    EXPECT_EQ (TrackListPanel::collectInstrumentParameters (track).pluginName, track.getInstrumentHost()->getPluginName());
    kavrodaw::test::FakePluginFormat::clearBehaviours();
}
} // namespace kavrodaw::ui::test
