// An agent's name reaches only the object of exactly that name, over MCP, on every tool that
// takes one: a numbered sibling's base name, or a name retried after its object went, reaches
// nothing and is answered with the nearest names; no answer is a success that hides what changed.

#include "app/AppSettings.h"
#include "engine/AudioEngine.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/FakeAudioIODevice.h"
#include "mcp/McpHarness.h"
#include "mcp/MCPServer.h"
#include "model/Bus.h"
#include "model/Clip.h"
#include "model/InsertChain.h"
#include "model/MarkerActions.h"
#include "model/MarkerTrack.h"
#include "model/Project.h"
#include "model/Track.h"
#include "model/VCAGroup.h"
#include "plugins/PluginManager.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "support/DemoProject.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavrodaw::test
{
namespace agentnames
{
    /** The demo song opened in a session with the assistant over it, and beside its own things
        a numbered sibling of each kind ("Bass 2" beside "Bass", "Reverb 2", "Rhythm 2", the
        folder "Synths 2", the marker "Verse 2") and a numbered one whose base name nothing has
        ("Strings 2", "Echo 2", "Hook 2", "Horns 2", "Outro 2"); "Keys" holds the inserts
        "Kavro Delay" and "Kavro Gate". The undo history starts empty. */
    struct NamedSong
    {
        NamedSong() : device (48000.0, 512, 0, 2)
        {
            AppSettings::setValue ("mcpPermissionLevel", "full");
            auto demo = makeDemoProject (&info, appData.getRoot().getChildFile ("demo"));
            const auto songFile = appData.getRoot().getChildFile ("Names.kdaw");
            EXPECT_TRUE (demo->save (songFile));
            session.startEngine (false);
            device.startWith (session.getAudioEngine());
            EXPECT_EQ (session.getDocuments().open (songFile), DocumentService::OpenResult::opened);

            auto& p = project();
            for (const auto* name : { "Bass 2", "Strings 2" })
            {
                auto* track = p.addTrack (name, model::TrackType::instrument);
                auto clip = std::make_unique<model::Clip> ("Riff", model::ClipType::midi, model::TimeRange { 0.0, 0, 4.0, 0 });
                clip->getOrCreateMidiData().notes.push_back ({ 60, 0.8f, 0.0, 1.0, 1 });
                track->addClip (std::move (clip));
            }
            p.addBus ("Reverb 2", model::BusType::auxSend);
            p.addBus ("Echo 2", model::BusType::auxSend);
            for (const auto* name : { "Rhythm", "Rhythm 2", "Hook 2" })
                p.addVCAGroup (name);
            p.addTrack ("Synths 2", model::TrackType::folder);
            p.addTrack ("Horns 2", model::TrackType::folder);
            p.getMarkerTrack()->addMarker ("Verse 2", 32.0, juce::Colours::green);
            p.getMarkerTrack()->addMarker ("Outro 2", 40.0, juce::Colours::green);

            services::AssistantServices::Options options;
            options.mcpWebSocketPort = 0;
            options.mcpHttpPort = 0;
            options.sampleLibraryAllowed = false;
            options.stemModelsDirectory = appData.getRoot().getChildFile ("models");
            assistant = std::make_unique<services::AssistantServices> (session, options);
            for (const auto* insert : { "Kavro Delay", "Kavro Gate" })
                EXPECT_TRUE ((bool) call ("add_plugin", R"({"track_names":["Keys"],"plugin_name":")" + juce::String (insert) + R"("})")["success"]);
            // The live inserts' states are the stored ones from here on, so that a tool that
            // starts from what plays changes nothing it was not asked to.
            for (const auto& processor : session.getAudioEngine().getProcessors())
                processor->syncHostStatesToModel();
            presetFile = appData.getRoot().getChildFile ("Any.fxp");
            EXPECT_TRUE (presetFile.replaceWithText (juce::String::repeatedString ("p", 64)));
            session.getUndoManager().clearUndoHistory();
        }

        ~NamedSong()
        {
            assistant.reset();
            session.getAudioEngine().audioDeviceStopped();
        }

        model::Project& project() { return session.getProject(); }

        /** One tools/call over HTTP; its {"success", ...} or {"error", "code"} payload. */
        juce::var call (const juce::String& tool, const juce::String& argsJson)
        {
            juce::var payload;
            runWhilePumping ([&]
            {
                const auto port = assistant->getMcpServer().getHttpPort();
                if (agent.isEmpty())
                {
                    const auto reply = postMcp (port, initializeRequest (1, "names-test"));
                    agent = reply.headers.count ("mcp-session-id") ? reply.headers.at ("mcp-session-id") : juce::String();
                }
                ASSERT_TRUE (agent.isNotEmpty());
                for (;;)
                {
                    const auto answer = postMcp (port, toolCall (++nextId, tool, argsJson), agent).json();
                    if ((int) answer["error"]["code"] != mcp::MCPServer::rateLimited)
                    {
                        payload = toolPayload (answer);
                        break;
                    }
                    juce::Thread::sleep (200);
                }
            }, 120000);
            return payload;
        }

        /** Every step since the song was set up taken back, the transport stopped. */
        void undoAll()
        {
            auto& undo = session.getUndoManager();
            while (undo.canUndo())
                if (! undo.undo())
                    break;
            undo.clearUndoHistory();
        }

        TempAppData appData;
        DemoProjectInfo info;
        Session session;
        FakeAudioIODevice device;
        std::unique_ptr<services::AssistantServices> assistant;
        juce::File presetFile;
        juce::String agent;
        int nextId = 100;
    };

    /** The answer's text, its result or its error: what an agent reads. */
    juce::String said (const juce::var& payload)
    {
        if ((bool) payload["success"])
            return payload["result"].isString() ? payload["result"].toString() : juce::JSON::toString (payload["result"], true);
        return payload["error"].toString();
    }

    juce::String quoted (const juce::String& name)
    {
        return "\"" + name + "\"";
    }

    /** One kind of named thing: the names a row uses, how its sibling is read back (to show it
        untouched), and how the exact one is taken away for the retried call (undoably). */
    struct Kind
    {
        juce::String word;
        std::function<juce::String (NamedSong&)> exact;  // the argument that names the numbered one
        juce::String exactName, sibling;                  // its name, and the base it is numbered after
        juce::String base, numberedBase;                  // a base name no thing has, and the one numbered after it
        std::function<juce::String (NamedSong&, const juce::String& name)> state;
        std::function<void (NamedSong&)> takeAway;

        /** How an answer names a thing of the kind: in quotes, an insert as its chain lists it. */
        juce::String mention (const juce::String& name) const { return word == "insert" ? "(" + name + ")" : quoted (name); }
    };

    /** A track as stored, without its place in the list (a move of another track shifts it). */
    juce::String trackState (model::Project& project, const juce::String& name)
    {
        const auto* track = project.getTrackByName (name);
        if (track == nullptr)
            return "(gone)";
        auto tree = track->toValueTree();
        tree.removeProperty ("index", nullptr);
        return tree.toXmlString();
    }

    model::Marker* markerNamed (model::Project& project, const juce::String& name)
    {
        for (const auto& marker : project.getMarkerTrack()->getMarkers())
            if (marker->getName() == name)
                return marker.get();
        return nullptr;
    }

    juce::String insertState (model::Track& track, const juce::String& name)
    {
        for (const auto& state : track.getPlugins())
            if (state->getPluginName() == name)
                return state->toValueTree().toXmlString();
        return "(gone)";
    }

    std::vector<Kind> kinds()
    {
        const auto fixed = [] (const char* name) { return [name] (NamedSong&) { return juce::String (name); }; };
        return {
            { "track", fixed ("Bass 2"), "Bass 2", "Bass", "Strings", "Strings 2",
              [] (NamedSong& s, const juce::String& n) { return trackState (s.project(), n); },
              [] (NamedSong& s) { EXPECT_TRUE ((bool) s.call ("delete_track", R"({"track_names":["Bass 2"]})")["success"]); } },
            { "bus", fixed ("Reverb 2"), "Reverb 2", "Reverb", "Echo", "Echo 2",
              [] (NamedSong& s, const juce::String& n)
              {
                  const auto* b = s.project().getBusByName (n);
                  return b != nullptr ? b->toValueTree().toXmlString() : juce::String ("(gone)");
              },
              [] (NamedSong& s)
              {
                  // No tool takes a bus away; the mixer's road does, as one undo step.
                  struct RemoveBus final : juce::UndoableAction
                  {
                      RemoveBus (model::Project& p, juce::Uuid b) : project (p), id (b) {}
                      bool perform() override { index = project.indexOfBus (id); return project.removeBus (id); }
                      bool undo() override { return project.insertBus (project.takeRetiredBus (id), index) != nullptr; }
                      model::Project& project;
                      juce::Uuid id;
                      int index = -1;
                  };
                  EXPECT_TRUE (s.session.getActionExecutor().perform (
                      std::make_unique<RemoveBus> (s.project(), s.project().getBusByName ("Reverb 2")->getId())));
              } },
            { "VCA group", fixed ("Rhythm 2"), "Rhythm 2", "Rhythm", "Hook", "Hook 2",
              [] (NamedSong& s, const juce::String& n)
              {
                  const auto* g = s.project().getVCAGroupByName (n);
                  return g != nullptr ? g->toValueTree().toXmlString() : juce::String ("(gone)");
              },
              [] (NamedSong& s) { EXPECT_TRUE ((bool) s.call ("delete_vca_group", R"({"group_name":"Rhythm 2"})")["success"]); } },
            { "folder track", fixed ("Synths 2"), "Synths 2", "Synths", "Horns", "Horns 2",
              [] (NamedSong& s, const juce::String& n) { return trackState (s.project(), n); },
              [] (NamedSong& s) { EXPECT_TRUE ((bool) s.call ("delete_folder", R"({"folder_name":"Synths 2","mode":"promote"})")["success"]); } },
            { "marker", [] (NamedSong& s) { return markerNamed (s.project(), "Verse 2")->getId().toString(); }, "Verse 2", "Verse", "Outro",
              "Outro 2",
              [] (NamedSong& s, const juce::String& n)
              {
                  const auto* m = markerNamed (s.project(), n);
                  return m != nullptr ? m->toValueTree().toXmlString() : juce::String ("(gone)");
              },
              [] (NamedSong& s)
              {
                  EXPECT_TRUE (s.session.getActionExecutor().perform (
                      std::make_unique<model::RemoveMarkerAction> (s.project(), markerNamed (s.project(), "Verse 2")->getId())));
              } },
            { "insert", fixed ("Kavro Gate"), "Kavro Gate", "Kavro Delay", "Gate", "Kavro Gate",
              [] (NamedSong& s, const juce::String& n) { return insertState (*s.project().getTrackByName ("Keys"), n); },
              [] (NamedSong& s)
              {
                  EXPECT_TRUE ((bool) s.call ("remove_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Gate"})")["success"]);
              } },
        };
    }

    /** The kind of thing a tool's argument names, by its name; empty for one that names none. */
    juce::String kindOf (const juce::String& tool, const juce::String& member)
    {
        if (member == "track_names" || member == "track_name")
            return "track";
        if (member == "bus_name" || member == "output_bus")
            return "bus";
        if (member == "group_name")
            return "VCA group";
        if (member == "folder_name")
            return "folder track";
        if (member == "marker_id")
            return "marker";
        // plugin_name names an insert where the tool addresses one on a track, not a plug-in to add.
        if (member == "plugin_name" && juce::StringArray { "remove_plugin", "bypass_plugin", "set_plugin_parameters", "apply_sound_character",
                                                           "load_vst_preset" }.contains (tool))
            return "insert";
        return {};
    }

    /** A value for an argument that is not the one a row is about: another kind's name of a thing
        that is there, else the first choice, the least number, true, a list of one, an object. */
    juce::var valueFor (NamedSong& s, const juce::String& tool, const juce::String& key, const juce::var& schema)
    {
        const auto kind = kindOf (tool, key);
        const auto type = schema["type"].toString();
        const auto one = [&type] (const juce::String& name) { return type == "array" ? juce::var (juce::Array<juce::var> { name }) : juce::var (name); };
        if (kind == "track")
            return one ("Keys");
        if (kind == "bus")
            return one ("Reverb");
        if (kind == "VCA group")
            return one ("Rhythm");
        if (kind == "folder track")
            return one ("Synths");
        if (kind == "marker")
            return one (markerNamed (s.project(), "Verse")->getId().toString());
        if (kind == "insert")
            return one ("Kavro Delay");
        if (const auto* choices = schema["enum"].getArray(); choices != nullptr && ! choices->isEmpty())
            return choices->getFirst();
        if (type == "number" || type == "integer")
            return schema["minimum"].isVoid() ? juce::var (1) : juce::var (juce::jmax (1.0, (double) schema["minimum"]));
        if (type == "boolean")
            return true;
        if (type == "object")
        {
            auto* object = new juce::DynamicObject();
            const juce::var result (object);
            if (const auto* required = schema["required"].getArray())
                for (const auto& r : *required)
                    object->setProperty (r.toString(), valueFor (s, tool, r.toString(), schema["properties"][juce::Identifier (r.toString())]));
            return result;
        }
        if (type == "array")
            return juce::var (juce::Array<juce::var> { valueFor (s, tool, key, schema["items"]) });
        if (key == "preset_path")
            return s.presetFile.getFullPathName();
        if (key.contains ("path"))
            return s.appData.getRoot().getChildFile ("Nowhere.wav").getFullPathName();
        return "warm";
    }
} // namespace agentnames

using namespace agentnames;

// Every listed tool that takes the name of a track, bus, VCA group, folder, marker or insert,
// called over MCP with: the numbered one's exact name (it, and never its sibling, is reached;
// a success names it); the base name of a numbered one nothing else has (refused, naming the
// numbered one; a tool that makes tracks makes one of that name and says so); and the exact name
// again after its object went, as an agent retrying after a time-out sends it (refused, naming
// the sibling). The sweep reads the tools and their arguments from tools/list.
TEST (AgentNames, EveryToolThatTakesANameReachesOnlyTheThingOfThatWholeName)
{
    NamedSong s;
    juce::var listed;
    runWhilePumping ([&]
    {
        const auto port = s.assistant->getMcpServer().getHttpPort();
        const auto reply = postMcp (port, initializeRequest (1, "names-list"));
        listed = postMcp (port, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", reply.headers.at ("mcp-session-id")).json()["result"]["tools"];
    });
    ASSERT_NE (listed.getArray(), nullptr);

    const auto allKinds = kinds();
    const auto& registry = s.assistant->getRegistry();
    juce::StringArray swept;
    for (const auto& tool : *listed.getArray())
    {
        const auto name = tool["name"].toString();
        const auto schema = tool["inputSchema"];
        auto* properties = schema["properties"].getDynamicObject();
        if (properties == nullptr)
            continue;
        const auto* entry = registry.find (name);
        for (const auto& member : properties->getProperties())
        {
            const auto kindWord = kindOf (name, member.name.toString());
            const auto kind = std::find_if (allKinds.begin(), allKinds.end(), [&] (const Kind& k) { return k.word == kindWord; });
            if (kind == allKinds.end())
                continue;
            swept.addIfNotAlreadyThere (kind->word + " " + name);
            // Tools that make a track for a name no track has (they read their names themselves and are no plug-in tool).
            const bool makesTracks = kind->word == "track" && entry != nullptr && entry->readsTrackNamesItself && kindOf (name, "plugin_name").isEmpty()
                                     && name != "add_plugin";

            const auto argsWith = [&] (const juce::String& value)
            {
                auto* args = new juce::DynamicObject();
                const juce::var argsVar (args);
                // The row's member is the only one of its kind (track_name, or track_names, not both).
                if (const auto* required = schema["required"].getArray())
                    for (const auto& r : *required)
                        if (kindOf (name, r.toString()) != kind->word)
                            args->setProperty (r.toString(), valueFor (s, name, r.toString(), schema["properties"][juce::Identifier (r.toString())]));
                if (name == "add_plugin")
                    args->setProperty ("plugin_name", "Kavro Delay");
                if (kind->word == "insert" || (name.contains ("plugin") && kind->word == "bus"))
                    args->removeProperty ("track_names");
                if (kind->word == "insert")
                    args->setProperty ("track_names", juce::Array<juce::var> { "Keys" });
                const auto type = member.value["type"].toString();
                args->setProperty (member.name, type == "array" ? juce::var (juce::Array<juce::var> { value }) : juce::var (value));
                return juce::JSON::toString (argsVar, true);
            };

            SCOPED_TRACE ((name + " " + member.name.toString()).toStdString());
            // The exact name: its thing and never its sibling; a success names it.
            {
                const auto siblingBefore = kind->state (s, kind->sibling);
                const auto answer = s.call (name, argsWith (kind->exact (s)));
                if ((bool) answer["success"])
                    EXPECT_TRUE (said (answer).contains (kind->exactName)) << "a success that hides what it changed: " << said (answer);
                else
                    EXPECT_FALSE (said (answer).contains ("named " + quoted (kind->exactName)) || said (answer).contains ("id " + quoted (kind->exact (s))))
                        << said (answer);
                EXPECT_EQ (kind->state (s, kind->sibling), siblingBefore) << said (answer);
                s.undoAll();
            }
            // A base name nothing has, beside a thing numbered after it.
            {
                const auto numberedBefore = kind->state (s, kind->numberedBase);
                const auto answer = s.call (name, argsWith (kind->base));
                const bool serviceFailed = ! (bool) answer["success"] && answer["code"].toString() != "invalid_arguments";
                if (makesTracks && (bool) answer["success"])
                {
                    EXPECT_TRUE (said (answer).contains (quoted (kind->base))) << said (answer);
                }
                else if (! (makesTracks && serviceFailed))
                {
                    EXPECT_FALSE ((bool) answer["success"]) << said (answer);
                    EXPECT_TRUE (said (answer).contains (quoted (kind->base)) && said (answer).contains (kind->mention (kind->numberedBase)))
                        << said (answer);
                }
                EXPECT_EQ (kind->state (s, kind->numberedBase), numberedBefore) << said (answer);
                s.undoAll();
            }
            // The words for every track, sent as names: none reaches more than a thing of that very
            // name, and each is refused naming things of the kind that are there; no tool makes a
            // track for one, and nothing is changed.
            for (const auto* word : { "all", "*", "every track", "everything", "All Tracks" })
            {
                SCOPED_TRACE (word);
                const auto siblingBefore = kind->state (s, kind->sibling);
                const auto exactBefore = kind->state (s, kind->exactName);
                const int tracksBefore = s.project().getNumTracks();
                const auto answer = s.call (name, argsWith (word));
                const bool serviceFailed = ! (bool) answer["success"] && answer["code"].toString() != "invalid_arguments";
                if (! serviceFailed)
                {
                    EXPECT_FALSE ((bool) answer["success"]) << said (answer);
                    EXPECT_TRUE (said (answer).contains (quoted (word))) << said (answer);
                    EXPECT_TRUE (said (answer).contains (kind->mention (kind->exactName)) || said (answer).contains (kind->mention (kind->sibling))
                                 || said (answer).contains (kind->mention (kind->numberedBase)))
                        << "the things there are are named: " << said (answer);
                }
                EXPECT_EQ (kind->state (s, kind->sibling), siblingBefore) << said (answer);
                EXPECT_EQ (kind->state (s, kind->exactName), exactBefore) << said (answer);
                EXPECT_EQ (s.project().getNumTracks(), tracksBefore) << said (answer);
                EXPECT_FALSE (s.session.getUndoManager().canUndo()) << said (answer);
                s.undoAll();
            }
            // The exact name retried after its thing went.
            {
                const auto gone = kind->exact (s);
                kind->takeAway (s);
                const auto siblingBefore = kind->state (s, kind->sibling);
                const auto answer = s.call (name, argsWith (gone));
                const bool serviceFailed = ! (bool) answer["success"] && answer["code"].toString() != "invalid_arguments";
                if (makesTracks && (bool) answer["success"])
                {
                    EXPECT_TRUE (said (answer).contains (quoted (kind->exactName))) << said (answer);
                }
                else if (! (makesTracks && serviceFailed))
                {
                    EXPECT_FALSE ((bool) answer["success"]) << said (answer);
                    EXPECT_TRUE (said (answer).contains (kind->mention (kind->sibling))) << "the nearest is named: " << said (answer);
                }
                EXPECT_EQ (kind->state (s, kind->sibling), siblingBefore) << said (answer);
                s.undoAll();
            }
        }
    }
    // The sweep read the tools that take names of every kind from the list.
    for (const auto* row : { "track delete_track", "track set_volume", "track generate_midi_pattern", "bus route_tracks_to_bus", "bus add_send",
                             "bus add_plugin", "VCA group set_vca_fader", "folder track delete_folder", "marker rename_marker",
                             "insert remove_plugin" })
        EXPECT_TRUE (swept.contains (row)) << row;
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// The calls an agent made that reached another track or bus than the one named, each as it was
// made: a track made twice and the second deleted twice, a longer name and a part of one, the
// master's name beside a track whose name holds it; and the roads back to the master bus.
TEST (AgentNames, ARetriedDeleteAPartOfANameAndTheMastersNameReachNothingElse)
{
    NamedSong s;
    auto& project = s.project();
    const auto bassBefore = trackState (project, "Bass"), bass2Before = trackState (project, "Bass 2");

    // "Bass" is taken twice over: the new track is numbered and the answer says so.
    auto answer = s.call ("create_tracks", R"({"count":1,"track_type":"midi","names":["Bass"]})");
    ASSERT_TRUE ((bool) answer["success"]) << said (answer);
    EXPECT_TRUE (said (answer).startsWith ("Created the track \"Bass 3\".")) << said (answer);
    answer = s.call ("delete_track", R"({"track_names":["Bass 3"]})");
    EXPECT_EQ (said (answer), "Deleted the track \"Bass 3\".");
    // Retried, as after a time-out: nothing is deleted, and the answer names the nearest tracks.
    answer = s.call ("delete_track", R"({"track_names":["Bass 3"]})");
    EXPECT_EQ (answer["code"].toString(), "invalid_arguments");
    EXPECT_EQ (said (answer), "No track named \"Bass 3\"; there are \"Bass\", \"Bass 2\"; nothing was changed");
    EXPECT_EQ (trackState (project, "Bass"), bassBefore);
    EXPECT_EQ (trackState (project, "Bass 2"), bass2Before);

    // A longer name, or a part of one, is no track's: "Lead" keeps its level.
    project.addTrack ("Lead", model::TrackType::audio);
    project.addTrack ("Master Vox", model::TrackType::audio);
    for (const auto* named : { "Lead Vocal", "Lea" })
    {
        SCOPED_TRACE (named);
        answer = s.call ("set_volume", R"({"track_names":[")" + juce::String (named) + R"("],"volume_db":-20})");
        EXPECT_TRUE (said (answer).startsWith ("No track named \"" + juce::String (named) + "\"; there is \"Lead\"")) << said (answer);
        EXPECT_FLOAT_EQ (project.getTrackByName ("Lead")->getVolumeDb(), 0.0f);
    }
    answer = s.call ("set_volume", R"({"track_names":["lead"],"volume_db":-20})");
    EXPECT_EQ (said (answer), "Set the volume of \"Lead\" to -20.0 dB.");

    // "master" names the master bus, not the track whose name holds it.
    answer = s.call ("add_plugin", R"({"track_names":["master"],"plugin_name":"Kavro Delay"})");
    EXPECT_EQ (said (answer), "Added \"Kavro Delay\" to the master bus in slot 0.");
    EXPECT_EQ (project.getMasterBus()->getPlugins().size(), 1u);
    EXPECT_TRUE (project.getTrackByName ("Master Vox")->getPlugins().empty());

    // Routed back to the master mix by its name; a send to it, which would never be heard, is refused.
    ASSERT_TRUE ((bool) s.call ("route_tracks_to_bus", R"({"track_names":["Lead"],"bus_name":"Reverb"})")["success"]);
    answer = s.call ("route_tracks_to_bus", R"({"track_names":["Lead"],"bus_name":"Master"})");
    EXPECT_EQ (said (answer), "Routed \"Lead\" to the master bus.");
    EXPECT_TRUE (project.getTrackByName ("Lead")->getRouting().getOutputBusId().isNull());
    answer = s.call ("add_send", R"({"track_names":["Lead"],"bus_name":"master"})");
    EXPECT_EQ (answer["code"].toString(), "invalid_arguments");
    EXPECT_TRUE (said (answer).startsWith ("The master bus is the output every track plays into")) << said (answer);
    EXPECT_EQ (project.getTrackByName ("Lead")->getRouting().getNumSends(), 0);
}

// A plug-in name two makers' plug-ins share does not say which one is meant, on the agents'
// road as on the others; an insert that found no slot is named by its unplaced_index, also while
// a placed insert has its name, and its removal and undo leave the placed one where it is.
TEST (AgentNames, AnAmbiguousPluginNameIsRefusedAndAnUnplacedInsertIsNamedByItsIndex)
{
    NamedSong s;
    auto& project = s.project();
    juce::StringArray keys;
    for (const auto* maker : { "Maker A", "Maker B" })
    {
        juce::PluginDescription twin;
        twin.name = "Twin";
        twin.manufacturerName = maker;
        twin.pluginFormatName = "VST3";
        twin.fileOrIdentifier = juce::String ("/plugins/Twin ") + maker + ".vst3";
        twin.uniqueId = juce::String (maker).hashCode();
        s.session.getPluginManager().addPluginToKnownList (twin);
        keys.add (plugins::PluginManager::makePluginKey (twin));
    }
    auto answer = s.call ("add_plugin", R"({"track_names":["Vocals"],"plugin_name":"twin"})");
    EXPECT_EQ (answer["code"].toString(), "invalid_arguments");
    EXPECT_EQ (said (answer), "Nothing added: 2 installed plug-ins are named \"Twin\", by Maker A (plugin_key \"" + keys[0] + "\"), Maker B (plugin_key \""
                                  + keys[1] + "\"). Name the one meant by plugin_key; nothing was changed.");
    EXPECT_TRUE (project.getTrackByName ("Vocals")->getPlugins().empty());

    // Keys holds "Kavro Delay" in slot 0 and, unplaced, another "Kavro Delay".
    auto unplaced = std::make_unique<model::PluginState> (*project.getTrackByName ("Keys")->getInsertChain().atSlot (0));
    unplaced->setId (juce::Uuid());
    unplaced->setUnplaced (true);
    const auto unplacedId = unplaced->getId();
    project.getTrackByName ("Keys")->getInsertChain().add (std::move (unplaced));
    const auto placedId = project.getTrackByName ("Keys")->getInsertChain().atSlot (0)->getId();

    answer = s.call ("remove_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Delay"})");
    EXPECT_EQ (said (answer), "2 inserts of the track \"Keys\" are named \"Kavro Delay\": slot 0 (Kavro Delay), unplaced_index 0 (Kavro Delay, in no slot). "
                              "Name the one meant by slot_index or unplaced_index; nothing was changed.");
    answer = s.call ("remove_plugin", R"({"track_names":["Keys"],"unplaced_index":1})");
    EXPECT_TRUE (said (answer).startsWith ("No unplaced insert 1 is there: the track \"Keys\" has inserts in slots 0 (Kavro Delay) and 1 (Kavro Gate); "
                                           "unplaced (no slot; unplaced_index 0 (Kavro Delay))"))
        << said (answer);
    answer = s.call ("remove_plugin", R"({"track_names":["Keys"],"plugin_name":"kavro delay","unplaced_index":0})");
    EXPECT_EQ (said (answer), "Removed the insert in no slot of the track \"Keys\" (Kavro Delay).");
    const auto chain = project.getTrackByName ("Keys")->getInsertChain();
    EXPECT_EQ (chain.find (unplacedId), nullptr);
    ASSERT_NE (chain.atSlot (0), nullptr);
    EXPECT_EQ (chain.atSlot (0)->getId(), placedId);

    ASSERT_TRUE (s.session.getUndoManager().undo());
    ASSERT_NE (chain.find (unplacedId), nullptr);
    EXPECT_TRUE (chain.find (unplacedId)->isUnplaced()) << "the undo brings it back out of the chain";
    EXPECT_EQ (chain.atSlot (0)->getId(), placedId);
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// A member named twice in one object is refused before anything runs: readers differ on which
// of the two holds, so what an agent or a log reads could differ from what would be run.
TEST (AgentNames, AMemberNamedTwiceInOneObjectIsRefusedAndNothingRuns)
{
    agentnames::NamedSong s;
    runWhilePumping ([&]
    {
        const auto port = s.assistant->getMcpServer().getHttpPort();
        s.agent = postMcp (port, initializeRequest (1, "twice")).headers["mcp-session-id"];
        for (const juce::String body : {
                 R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"set_volume","arguments":{"track_names":["Bass"]},"name":"delete_track"}})",
                 R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"set_volume","arguments":{"track_names":["Bass"],"volume_db":-3,"volume_db":-40}}})",
                 R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"delete_track","n\u0061me":"set_volume","arguments":{"track_names":["Bass"],"volume_db":-3}}})" })
        {
            SCOPED_TRACE (body);
            const auto reply = postMcp (port, body, s.agent);
            EXPECT_EQ ((int) reply.json()["error"]["code"], -32700) << reply.body;
            EXPECT_TRUE (reply.body.contains ("given twice")) << reply.body;
        }
        // The same name in two objects is no clash.
        const auto reply = postMcp (port, R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"set_volume","arguments":{"track_names":["Bass"],"volume_db":-3}}})", s.agent);
        EXPECT_FALSE ((bool) reply.json()["result"]["isError"]) << reply.body;
    });
    EXPECT_NE (s.project().getTrackByName ("Bass"), nullptr);
    EXPECT_FLOAT_EQ (s.project().getTrackByName ("Bass")->getVolumeDb(), -3.0f);
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// The calls whose name, key, role or choice fits more than one thing, or only a part of one,
// over MCP: each reaches none and is refused naming those that fit, so that the agent can name
// the one it means; a whole name reaches its thing even beside a favourite whose name holds it.
TEST (AgentNames, AKeyARoleAPartOrAChoiceThatFitsSeveralReachesNoneAndNamesThem)
{
    NamedSong s;
    auto& project = s.project();
    auto& plugins = s.session.getPluginManager();
    for (const auto* name : { "Phaserotate", "Phaserotate Stereo" })
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = "Rotor";
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = juce::String ("/plugins/") + name + ".vst3";
        d.uniqueId = juce::String (name).hashCode();
        plugins.addPluginToKnownList (d);
    }
    juce::String stereoKey, delayKey;
    for (const auto& d : plugins.getAllPlugins())
    {
        if (d.name == "Phaserotate Stereo")
            stereoKey = plugins::PluginManager::makePluginKey (d);
        if (d.name == "Kavro Delay")
            delayKey = plugins::PluginManager::makePluginKey (d);
    }
    ASSERT_TRUE (stereoKey.isNotEmpty() && delayKey.isNotEmpty());
    AppSettings::setPluginFavorite (stereoKey, true);
    AppSettings::setPluginRolesForKey (delayKey, { "send_delay" });
    // Keys holds "Kavro Delay" in slots 0 and 2 ("Kavro Gate" is in slot 1): one key, one role, one name.
    ASSERT_TRUE ((bool) s.call ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Delay"})")["success"]);
    for (const auto& processor : s.session.getAudioEngine().getProcessors())
        processor->syncHostStatesToModel();
    s.session.getUndoManager().clearUndoHistory();
    const auto keysSlots = [&project]
    {
        juce::StringArray slots;
        for (const auto& state : project.getTrackByName ("Keys")->getPlugins())
            slots.add (juce::String (state->getSlotIndex()) + ":" + state->getPluginName());
        return slots.joinIntoString (" ");
    };
    ASSERT_EQ (keysSlots(), "0:Kavro Delay 1:Kavro Gate 2:Kavro Delay");

    struct Row
    {
        const char* label;
        const char* tool;
        juce::String args;
        std::vector<juce::String> named; // every one in the refusal
    };
    const juce::String delaySlots[] = { "slot 0 (Kavro Delay)", "slot 2 (Kavro Delay)" };
    const Row rows[] = {
        { "a key two inserts share", "set_plugin_parameters",
          R"({"track_names":["Keys"],"plugin_key":")" + delayKey + R"(","parameters":{"mix_pct":40}})", { delaySlots[0], delaySlots[1] } },
        { "a role two inserts share", "set_plugin_parameters",
          R"({"track_names":["Keys"],"plugin_role":"send_delay","parameters":{"mix_pct":40}})", { delaySlots[0], delaySlots[1] } },
        { "a name two inserts share", "set_plugin_parameters",
          R"({"track_names":["Keys"],"plugin_name":"kavro delay","parameters":{"mix_pct":40}})", { delaySlots[0], delaySlots[1] } },
        { "a name two inserts share, removed", "remove_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Delay"})",
          { delaySlots[0], delaySlots[1] } },
        { "a name two inserts share, bypassed", "bypass_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Delay","bypass":true})",
          { delaySlots[0], delaySlots[1] } },
        { "a part of an insert's name", "remove_plugin", R"({"track_names":["Keys"],"plugin_name":"Gate"})", { "(Kavro Gate)" } },
        { "a part of six installed plug-ins' names", "add_plugin", R"({"track_names":["Vocals"],"plugin_name":"Kavro"})",
          { "\"Kavro Delay\"", "\"Kavro Reverb\"", "\"Kavro Gate\"", "\"Kavro Compressor\"" } },
        { "a part of two installed plug-ins' names, one a favourite: the words fit both", "add_plugin",
          R"({"track_names":["Vocals"],"plugin_name":"phaser"})", {} },
        { "a number past a choice's indices", "set_plugin_parameters",
          R"({"track_names":["Keys"],"plugin_name":"Kavro Delay","slot_index":0,"parameters":{"sync_division":16}})",
          { "13 choices, indexed 0 to 12 (got 16)", "9 (1_16)" } },
        { "a part of a track's name", "set_volume", R"({"track_names":["Bas"],"volume_db":-20})", { "\"Bass\"" } },
        { "a part of a bus's name", "add_send", R"({"track_names":["Vocals"],"bus_name":"Rev"})", { "\"Reverb\"" } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        const auto before = project.toValueTree().toXmlString();
        const auto answer = s.call (row.tool, row.args);
        if (juce::String (row.label).contains ("favourite"))
        {
            // One favourite among the two the words fit is the one the user marked: taken, and named
            // (its file is not there, so it is refused as one that cannot be loaded, adding nothing).
            EXPECT_FALSE ((bool) answer["success"]) << said (answer);
            EXPECT_TRUE (said (answer).startsWith ("Nothing added: \"Phaserotate Stereo\" by Rotor could not be loaded for the track \"Vocals\""))
                << said (answer);
            EXPECT_EQ (project.toValueTree().toXmlString(), before);
            EXPECT_FALSE (s.session.getUndoManager().canUndo());
            continue;
        }
        EXPECT_FALSE ((bool) answer["success"]) << said (answer);
        for (const auto& named : row.named)
            EXPECT_TRUE (said (answer).contains (named)) << named << " in " << said (answer);
        EXPECT_EQ (project.toValueTree().toXmlString(), before);
        EXPECT_FALSE (s.session.getUndoManager().canUndo());
        EXPECT_EQ (keysSlots(), "0:Kavro Delay 1:Kavro Gate 2:Kavro Delay");
    }

    // A whole name reaches its thing, beside a favourite whose name holds it, and a slot names
    // one of two inserts that share a key.
    auto answer = s.call ("add_plugin", R"({"track_names":["Vocals"],"plugin_name":"phaserotate"})");
    EXPECT_TRUE (said (answer).startsWith ("Nothing added: \"Phaserotate\" by Rotor could not be loaded")) << said (answer);
    answer = s.call ("set_plugin_parameters", R"({"track_names":["Keys"],"plugin_key":")" + delayKey + R"(","slot_index":2,"parameters":{"sync_division":9}})");
    EXPECT_TRUE ((bool) answer["success"]) << said (answer);
    EXPECT_TRUE (said (answer).contains ("\"Kavro Delay\" on the track \"Keys\"")) << said (answer);
}
} // namespace kavrodaw::test
