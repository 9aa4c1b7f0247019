#include "MixerTestSupport.h"

#include "ai/chat/BuiltInCommands.h"
#include "ai/context/SessionContextBuilder.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/tools/ToolGroups.h"
#include "engine/graph/GraphSnapshot.h"
#include "engine/processors/AutomationPlayback.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "model/ActionExecutor.h"
#include "plugins/PluginSlotChain.h"
#include "ui/mixer/ChannelStripComponent.h"

#include <functional>
#include <map>
#include <set>

namespace kavrodaw::ui::slotroads
{
using kavrodaw::test::FakePluginFormat;
using namespace kavrodaw::ui::test;

constexpr int numSlots = model::InsertChain::numSlots;

/** Settings of the fake "DLY" in its own form (its gain, then its drive): it plays them once it
    runs, and gives them back as they are. */
juce::MemoryBlock dlySettings()
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeFloat (0.3f);
    out.writeFloat (0.6f);
    return block;
}

/** What an insert is before a step: anything that may not change unless the step meant it. */
struct Seen
{
    int slot = -1;
    juce::String name, pluginId;
    bool bypassed = false;
    const kavrodaw::plugins::PluginHost* host = nullptr;
    juce::MemoryBlock waitingData;
};

/** A track "T", or the master bus, with one chain shape, under a strip over the engine's
    chain for it, with the agent tools, the chat's commands and one undo history. */
struct SlotRoads
{
    SlotRoads() : savedLoadFailure (ChannelStripComponent::showLoadFailure), savedConfirm (ChannelStripComponent::confirmReplaceWaiting)
    {
        for (auto* id : { "eq", "comp", "verb", "dly", "gate" })
        {
            // A Drive control, which the agents' sound character reaches, beside the Gain.
            FakePluginFormat::setBehaviour (id, { .driveParameter = true });
            f.plugins->addPluginToKnownList (FakePluginFormat::describe (id, juce::String (id).toUpperCase()));
        }
        ChannelStripComponent::showLoadFailure = [] (const juce::String&, const juce::String&) {};
        ChannelStripComponent::confirmReplaceWaiting = [] (const juce::String&, const juce::String&, std::function<void (bool)> answer)
        { answer (true); };
        ai::registerBuiltInTools (registry);
    }

    ~SlotRoads()
    {
        ChannelStripComponent::showLoadFailure = savedLoadFailure;
        ChannelStripComponent::confirmReplaceWaiting = savedConfirm;
        strip.reset();
    }

    kavrodaw::plugins::PluginDescription describe (const juce::String& id) const
    {
        for (const auto& d : f.plugins->getAllPlugins())
            if (d.fileOrIdentifier == id)
                return d;
        return {};
    }

    std::unique_ptr<model::PluginState> stored (const juce::String& id, int slot) const
    {
        const auto d = describe (id);
        auto state = std::make_unique<model::PluginState> (kavrodaw::plugins::PluginManager::makeStablePluginStateId (d), d.name,
                                                           d.pluginFormatName);
        state->setSlotIndex (slot);
        return state;
    }

    static std::unique_ptr<model::PluginState> gone (int slot)
    {
        auto state = std::make_unique<model::PluginState> ("gone.plugin", "Gone", "VST3");
        state->setState (juce::MemoryBlock ("settings of Gone", 16));
        state->setSlotIndex (slot);
        return state;
    }

    model::Track& track() const
    {
        for (const auto& t : f.project.getTracks())
            if (t->getName() == "T")
                return *t;
        throw std::runtime_error ("no track T");
    }

    /** The stored inserts the roads act on: the master bus's, or track "T"'s. */
    model::InsertChain chainOf() const { return onMaster ? master().getInsertChain() : track().getInsertChain(); }
    const model::InsertChain::List& inserts() const { return onMaster ? master().getPlugins() : track().getPlugins(); }
    void addInsert (std::unique_ptr<model::PluginState> state) const
    {
        if (onMaster)
            master().addPlugin (std::move (state));
        else
            track().addPlugin (std::move (state));
    }
    model::Bus& master() const
    {
        // As track() gives its track: the fixture's project is the one the roads edit.
        return *const_cast<model::Project&> (f.project).getMasterBus();
    }

    /** How the agents' tools name the subject. */
    juce::String where() const { return onMaster ? R"("bus_name":"master")" : R"("track_names":["T"])"; }

    void makeStrip()
    {
        strip.reset();
        f.rebuild();
        if (onMaster)
        {
            // As the mixer's master strip: a proxy track, the master bus, the engine's master chain.
            strip = std::make_unique<ChannelStripComponent> (masterProxy, nullptr, f.plugins.get(), std::nullopt);
            strip->project = &f.project;
            strip->engine = &f.engine;
            strip->bus = &master();
            strip->busChainProvider = [this] { return f.engine.getMasterPluginChain(); };
            strip->setSize (80, 600);
            return;
        }
        std::shared_ptr<TrackProcessor> processor;
        for (const auto& p : f.engine.getProcessors())
            if (p->getTrack().getName() == "T")
                processor = p;
        auto& t = track();
        strip = std::make_unique<ChannelStripComponent> (t, processor, f.plugins.get(), t.getId());
        strip->project = &f.project;
        strip->engine = &f.engine;
        strip->setSize (80, 600);
    }

    /** The strip's rack edits become steps of the one history, as in the editor. */
    void withHistory() { strip->actionExecutor = &executor; }

    kavrodaw::plugins::PluginSlotChain& chain() const { return *strip->getActivePluginChain(); }

    const kavrodaw::plugins::PluginHost* hostAt (int slot) const
    {
        auto* host = chain().getPluginHost (slot);
        return host != nullptr && host->isLoaded() ? host : nullptr;
    }

    juce::Uuid idAt (int slot) const
    {
        const auto* state = chainOf().atSlot (slot);
        return state != nullptr ? state->getId() : juce::Uuid::null();
    }

    model::PluginState* find (const juce::Uuid& id) const { return chainOf().find (id); }

    /** The insert of that id; an empty record (and a failure) when it is gone. */
    const model::PluginState& get (const juce::Uuid& id) const
    {
        static const model::PluginState none;
        if (const auto* state = find (id))
            return *state;
        ADD_FAILURE() << "the insert is gone";
        return none;
    }

    juce::String nameAt (int slot) const
    {
        const auto* state = chainOf().atSlot (slot);
        return state != nullptr ? state->getPluginName() : juce::String ("(none)");
    }

    /** The nearest slot below that holds no waiting insert: where Move Up takes the insert. */
    int slotAbove (int slot) const
    {
        for (int s = slot - 1; s >= 0; --s)
            if (! strip->holdsWaitingInsert (s))
                return s;
        return -1;
    }

    bool runTool (const juce::String& tool, const juce::String& json)
    {
        auto action = registry.createFromJson (tool, f.project, f.plugins.get(), json);
        if (action == nullptr || ! executor.perform (std::move (action)))
            return false;
        f.rebuild();
        return true;
    }

    bool chatAdd (const juce::String& pluginName)
    {
        ai::BuiltInCommandContext context;
        context.project = &f.project;
        context.executor = &executor;
        context.pluginManager = f.plugins.get();
        context.audioEngine = &f.engine;
        context.registry = &registry;
        bool succeeded = false;
        ai::Reply reply = [&succeeded] (bool ok, juce::String) { succeeded = ok; };
        const auto text = "add plugin " + pluginName + (onMaster ? " to master" : " to T");
        EXPECT_TRUE (ai::handleProjectCommand (text.toLowerCase(), context, reply));
        f.rebuild();
        return succeeded;
    }

    void undo()
    {
        EXPECT_TRUE (executor.undo());
        f.rebuild();
    }

    void redo()
    {
        EXPECT_TRUE (executor.redo());
        f.rebuild();
    }

    void mixerMenu (int slot, int item)
    {
        strip->handlePluginSlotMenuResult (slot, item, {});
        f.rebuild();
    }

    bool mixerLoad (int slot, const juce::String& id)
    {
        const bool ok = strip->loadEffectToSlot (slot, describe (id));
        f.rebuild();
        return ok;
    }

    std::map<juce::String, Seen> snapshot() const
    {
        std::map<juce::String, Seen> seen;
        for (const auto& s : inserts())
        {
            const int slot = model::InsertChain::slotOf (*s);
            const auto* host = slot >= 0 ? hostAt (slot) : nullptr;
            seen[s->getId().toString()] = { s->getSlotIndex(), s->getPluginName(), s->getPluginId(), s->isBypassed(), host,
                                            host == nullptr ? s->getState() : juce::MemoryBlock() };
        }
        return seen;
    }

    /** "slot:name" of each insert by the model, the mixer, the agents' listing and the saved file. */
    juce::String modelView() const
    {
        std::map<int, juce::String> bySlot;
        for (const auto& s : inserts())
        {
            if (s->isUnplaced())
                continue; // found no slot: out of the chain, kept
            EXPECT_GE (model::InsertChain::slotOf (*s), 0) << s->getPluginName() << " runs in no slot";
            EXPECT_TRUE (bySlot.emplace (s->getSlotIndex(), s->getPluginName()).second) << "two inserts in slot " << s->getSlotIndex();
        }
        juce::StringArray out;
        for (const auto& [slot, name] : bySlot)
            out.add (juce::String (slot) + ":" + name);
        return out.joinIntoString (" ");
    }

    juce::String mixerView() const
    {
        juce::StringArray out;
        for (int slot = 0; slot < numSlots; ++slot)
        {
            if (const auto* host = hostAt (slot))
                out.add (juce::String (slot) + ":" + host->getPluginName());
            else if (const auto missing = strip->getMissingPluginName (slot); missing.isNotEmpty())
                out.add (juce::String (slot) + ":" + missing);
        }
        return out.joinIntoString (" ");
    }

    juce::String listingView() const
    {
        const auto context = ai::SessionContextBuilder::build (f.project, f.plugins.get(), 0.0);
        juce::StringArray out;
        for (const auto& t : *context[onMaster ? "buses" : "tracks"].getArray())
            if (onMaster ? (bool) t["isMaster"] : t["name"].toString() == "T")
                for (const auto& insert : *t["inserts"].getArray())
                    if (! (bool) insert["unplaced"])
                        out.add (insert["slot"].toString() + ":" + insert["name"].toString());
        return out.joinIntoString (" ");
    }

    juce::String fileView()
    {
        const auto file = f.appData.getRoot().getChildFile ("roads.kdaw");
        EXPECT_TRUE (f.project.save (file)) << f.project.getLastSaveError();
        const auto xml = juce::parseXML (file);
        std::map<int, juce::String> bySlot;
        std::function<void (const juce::XmlElement&)> visit = [&] (const juce::XmlElement& e)
        {
            const auto subject = onMaster ? master().getId() : track().getId();
            if ((e.hasTagName ("Track") || e.hasTagName ("Bus")) && e.getStringAttribute ("id") == subject.toString())
            {
                if (const auto* list = e.getChildByName ("Plugins"))
                    for (const auto* state : list->getChildIterator())
                    {
                        if (state->getBoolAttribute ("unplaced"))
                            continue;
                        EXPECT_TRUE (bySlot.emplace (state->getIntAttribute ("slotIndex"), state->getStringAttribute ("pluginName")).second)
                            << "two inserts saved for slot " << state->getIntAttribute ("slotIndex");
                    }
                return;
            }
            for (const auto* child : e.getChildIterator())
                visit (*child);
        };
        if (xml != nullptr)
            visit (*xml);
        juce::StringArray out;
        for (const auto& [slot, name] : bySlot)
            out.add (juce::String (slot) + ":" + name);
        return out.joinIntoString (" ");
    }

    decltype (ChannelStripComponent::showLoadFailure) savedLoadFailure;
    decltype (ChannelStripComponent::confirmReplaceWaiting) savedConfirm;
    ScopedLook look;
    kavrodaw::test::EngineFixture f;
    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager };
    ai::ActionRegistry registry;
    bool onMaster = false;
    model::Track masterProxy { "MASTER", model::TrackType::audio };
    std::unique_ptr<ChannelStripComponent> strip;
};

struct Shape
{
    const char* label;
    /** Builds track "T"; the fixture opens a file where the shape needs one. */
    std::function<void (SlotRoads&)> build;
    /** The slot the addressed steps act on: one whose list position differs from it. */
    int target;
    const char* expected;
    bool tracksOnly = false; // a shape built on track "T" alone (its own loaded file)
};

/** What a step touched: the inserts it was asked to change (others must stay as they were). */
using Touched = std::set<juce::String>;

struct Road
{
    const char* label;
    std::function<Touched (SlotRoads&, int target)> step;
    bool tracksOnly = false; // a road that only a track has (its automation lanes, the sound-character tool)
};

juce::String key (const juce::Uuid& id) { return id.toString(); }

const std::vector<Shape>& shapes()
{
    static const std::vector<Shape> all {
        { "a gap at slot 0",
          [] (SlotRoads& r)
          {
              r.f.addTrack (model::TrackType::audio, "T");
              r.addInsert (r.stored ("eq", 1));
              r.addInsert (r.stored ("comp", 2));
          },
          2, "1:EQ 2:COMP" },
        { "gaps in the middle",
          [] (SlotRoads& r)
          {
              r.f.addTrack (model::TrackType::audio, "T");
              r.addInsert (r.stored ("eq", 0));
              r.addInsert (r.stored ("comp", 3));
              r.addInsert (r.stored ("verb", 7));
          },
          3, "0:EQ 3:COMP 7:VERB" },
        { "16 full",
          [] (SlotRoads& r)
          {
              r.f.addTrack (model::TrackType::audio, "T");
              const char* ids[] = { "eq", "comp", "verb" };
              for (int slot = 0; slot < numSlots; ++slot)
                  r.addInsert (r.stored (ids[slot % 3], slot));
          },
          5, "0:EQ 1:COMP 2:VERB 3:EQ 4:COMP 5:VERB 6:EQ 7:COMP 8:VERB 9:EQ 10:COMP 11:VERB 12:EQ 13:COMP 14:VERB 15:EQ" },
        { "a missing insert",
          [] (SlotRoads& r)
          {
              r.f.addTrack (model::TrackType::audio, "T");
              r.addInsert (r.stored ("eq", 0));
              r.addInsert (SlotRoads::gone (1));
              r.addInsert (r.stored ("comp", 2));
          },
          2, "0:EQ 1:Gone 2:COMP" },
        { "two inserts for one slot in a loaded file",
          [] (SlotRoads& r)
          {
              r.f.addTrack (model::TrackType::audio, "T");
              r.addInsert (r.stored ("eq", 0));
              r.addInsert (r.stored ("comp", 3));
              r.addInsert (r.stored ("verb", 5));
              // An earlier build could write two inserts for one slot.
              const auto file = r.f.appData.getRoot().getChildFile ("twice.kdaw");
              ASSERT_TRUE (r.f.project.save (file));
              const auto text = file.loadFileAsString();
              ASSERT_TRUE (text.contains ("slotIndex=\"5\""));
              ASSERT_TRUE (file.replaceWithText (text.replace ("slotIndex=\"5\"", "slotIndex=\"3\"")));
              ASSERT_TRUE (r.f.project.load (file));
          },
          4, "0:EQ 3:COMP 4:VERB" },
        { "16 full and one more for a taken slot in a loaded file",
          [] (SlotRoads& r)
          {
              auto& t = r.f.addTrack (model::TrackType::audio, "T");
              const char* ids[] = { "eq", "comp", "verb" };
              for (int slot = 0; slot < numSlots; ++slot)
                  t.addPlugin (r.stored (ids[slot % 3], slot));
              // An earlier build could write a seventeenth insert: it finds no slot and stays out.
              const auto file = r.f.appData.getRoot().getChildFile ("seventeen.kdaw");
              ASSERT_TRUE (r.f.project.save (file));
              auto xml = juce::parseXML (file);
              ASSERT_NE (xml, nullptr);
              std::function<juce::XmlElement* (juce::XmlElement&)> pluginsOfT = [&] (juce::XmlElement& e) -> juce::XmlElement*
              {
                  if (e.hasTagName ("Track") && e.getStringAttribute ("name") == "T")
                      return e.getChildByName ("Plugins");
                  for (auto* child : e.getChildIterator())
                      if (auto* found = pluginsOfT (*child))
                          return found;
                  return nullptr;
              };
              auto* plugins = pluginsOfT (*xml);
              ASSERT_NE (plugins, nullptr);
              auto extra = r.stored ("dly", 3);
              extra->setId (juce::Uuid());
              extra->setState (dlySettings());
              plugins->addChildElement (extra->toValueTree().createXml().release()); // the element takes ownership
              ASSERT_TRUE (xml->writeTo (file));
              ASSERT_TRUE (r.f.project.load (file));
              const auto unplaced = r.track().getInsertChain().unplacedInserts();
              ASSERT_EQ (unplaced.size(), 1u);
              EXPECT_EQ (unplaced[0]->getPluginName(), "DLY");
          },
          5, "0:EQ 1:COMP 2:VERB 3:EQ 4:COMP 5:VERB 6:EQ 7:COMP 8:VERB 9:EQ 10:COMP 11:VERB 12:EQ 13:COMP 14:VERB 15:EQ", true },
    };
    return all;
}

const std::vector<Road>& roads()
{
    static const std::vector<Road> all {
        { "agent add",
          [] (SlotRoads& r, int) -> Touched
          {
              const int free = r.chainOf().freeSlot();
              const bool added = r.runTool ("add_plugin", "{" + r.where() + R"(,"plugin_name":"x","plugin_key":")"
                                                              + kavrodaw::plugins::PluginManager::makePluginKey (r.describe ("dly")) + R"("})");
              EXPECT_EQ (added, free >= 0);
              if (free >= 0)
              {
                  EXPECT_EQ (r.nameAt (free), "DLY");
              }
              return {};
          } },
        { "agent remove",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              EXPECT_TRUE (r.runTool ("remove_plugin", "{" + r.where() + R"(,"slot_index":)" + juce::String (target) + "}"));
              EXPECT_EQ (r.find (id), nullptr);
              return { key (id) };
          } },
        { "agent bypass",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              EXPECT_TRUE (r.runTool ("bypass_plugin", "{" + r.where() + R"(,"bypass":true,"slot_index":)" + juce::String (target) + "}"));
              EXPECT_TRUE (r.get (id).isBypassed());
              EXPECT_TRUE (r.hostAt (target) != nullptr && r.hostAt (target)->isBypassed());
              return { key (id) };
          } },
        { "agent set parameters",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              const auto before = r.get (id).getState();
              EXPECT_TRUE (r.runTool ("set_plugin_parameters", "{" + r.where() + R"(,"parameters":{"Gain":0.5},"slot_index":)"
                                                                   + juce::String (target) + "}"));
              EXPECT_NE (r.get (id).getState(), before);
              return { key (id) };
          } },
        { "chat add",
          [] (SlotRoads& r, int) -> Touched
          {
              const int free = r.chainOf().freeSlot();
              EXPECT_EQ (r.chatAdd ("dly"), free >= 0);
              if (free >= 0)
              {
                  EXPECT_EQ (r.nameAt (free), "DLY");
              }
              return {};
          } },
        { "mixer insert",
          [] (SlotRoads& r, int) -> Touched
          {
              for (int slot = 0; slot < numSlots; ++slot)
                  if (r.hostAt (slot) == nullptr && ! r.strip->holdsWaitingInsert (slot))
                  {
                      EXPECT_TRUE (r.mixerLoad (slot, "dly"));
                      EXPECT_EQ (r.nameAt (slot), "DLY");
                      break;
                  }
              return {};
          } },
        { "mixer remove",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              r.mixerMenu (target, 4);
              EXPECT_EQ (r.find (id), nullptr);
              return { key (id) };
          } },
        { "mixer move up",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              const int above = r.slotAbove (target);
              const auto neighbour = r.idAt (above);
              r.mixerMenu (target, 5);
              EXPECT_EQ (r.get (id).getSlotIndex(), above);
              return { key (id), key (neighbour) };
          } },
        { "mixer replace",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              EXPECT_TRUE (r.mixerLoad (target, "gate"));
              EXPECT_EQ (r.find (id), nullptr);
              EXPECT_EQ (r.nameAt (target), "GATE");
              return { key (id) };
          } },
        { "agent remove, undo, mixer move, redo",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              const auto neighbour = r.idAt (r.slotAbove (target));
              EXPECT_TRUE (r.runTool ("remove_plugin", "{" + r.where() + R"(,"slot_index":)" + juce::String (target) + "}"));
              r.undo();
              EXPECT_EQ (r.idAt (target), id);
              r.mixerMenu (target, 5);
              r.redo();
              EXPECT_EQ (r.find (id), nullptr) << "the redo removes its own insert";
              if (! neighbour.isNull())
              {
                  EXPECT_NE (r.find (neighbour), nullptr) << "and not the one moved into its slot";
              }
              return { key (id), key (neighbour) };
          } },
        { "agent bypass, undo, mixer move, redo",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              const auto neighbour = r.idAt (r.slotAbove (target));
              EXPECT_TRUE (r.runTool ("bypass_plugin", "{" + r.where() + R"(,"bypass":true,"slot_index":)" + juce::String (target) + "}"));
              r.undo();
              r.mixerMenu (target, 5);
              r.redo();
              EXPECT_TRUE (r.get (id).isBypassed());
              if (! neighbour.isNull())
              {
                  EXPECT_FALSE (r.get (neighbour).isBypassed());
              }
              return { key (id), key (neighbour) };
          } },
        { "agent set parameters, undo, mixer move, redo",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              const auto neighbour = r.idAt (r.slotAbove (target));
              EXPECT_TRUE (r.runTool ("set_plugin_parameters", "{" + r.where() + R"(,"parameters":{"Gain":0.5},"slot_index":)"
                                                                   + juce::String (target) + "}"));
              const auto set = r.get (id).getState();
              r.undo();
              r.mixerMenu (target, 5);
              const auto neighbourBefore = neighbour.isNull() ? juce::MemoryBlock() : r.get (neighbour).getState();
              r.redo();
              EXPECT_EQ (r.get (id).getState(), set);
              if (! neighbour.isNull())
              {
                  EXPECT_EQ (r.get (neighbour).getState(), neighbourBefore) << "the redo sets its own insert's parameters";
              }
              return { key (id), key (neighbour) };
          } },
        { "agent add, mixer move, undo, redo",
          [] (SlotRoads& r, int) -> Touched
          {
              const int free = r.chainOf().freeSlot();
              if (free < 0)
                  return {};
              EXPECT_TRUE (r.runTool ("add_plugin", "{" + r.where() + R"(,"plugin_name":"x","plugin_key":")"
                                                         + kavrodaw::plugins::PluginManager::makePluginKey (r.describe ("dly")) + R"("})"));
              const auto added = r.idAt (free);
              const auto neighbour = r.idAt (r.slotAbove (free));
              r.mixerMenu (free, 5);
              r.undo();
              EXPECT_EQ (r.find (added), nullptr);
              r.redo();
              EXPECT_NE (r.find (added), nullptr);
              return { key (neighbour) };
          } },
        { "chat add, mixer move, undo, redo",
          [] (SlotRoads& r, int) -> Touched
          {
              const int free = r.chainOf().freeSlot();
              if (free < 0)
                  return {};
              EXPECT_TRUE (r.chatAdd ("dly"));
              const auto added = r.idAt (free);
              const auto neighbour = r.idAt (r.slotAbove (free));
              r.mixerMenu (free, 5);
              r.undo();
              EXPECT_EQ (r.find (added), nullptr);
              r.redo();
              EXPECT_NE (r.find (added), nullptr);
              return { key (neighbour) };
          } },
        { "agent remove, mixer fills its slot, undo",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              EXPECT_TRUE (r.runTool ("remove_plugin", "{" + r.where() + R"(,"slot_index":)" + juce::String (target) + "}"));
              const bool roomAfter = (int) r.inserts().size() < numSlots - 1;
              EXPECT_TRUE (r.mixerLoad (target, "gate"));
              const auto gate = r.idAt (target);
              r.undo();
              EXPECT_EQ (r.idAt (target), gate) << "the user's insert stays in its slot";
              if (roomAfter)
              {
                  EXPECT_NE (r.find (id), nullptr) << "the removed insert comes back into a free slot";
              }
              else
              {
                  EXPECT_EQ (r.find (id), nullptr) << "no free slot: the undo is refused";
                  const auto& why = r.executor.getLastStepFailure();
                  EXPECT_TRUE (why.contains ("back into the") && why.contains ("slot " + juce::String (target))
                               && why.contains ("insert slots are taken")) << why;
              }
              return { key (id) };
          } },
        { "automation lane, mixer move up",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              const auto neighbour = r.idAt (r.slotAbove (target));
              model::AutomationTarget lane;
              lane.targetType = model::AutomationTargetType::pluginParameter;
              lane.trackOrBusId = r.track().getId();
              lane.pluginSlotIndex = target;
              lane.pluginInsertId = id;
              lane.parameterIndex = 0;
              r.track().getOrCreateLane (lane)->addPoint (0.0, 0.5f);
              r.f.rebuild();
              // The mixer's own step, with no rebuild after it: the engine's lanes follow at once.
              r.strip->handlePluginSlotMenuResult (target, 5, {});
              const auto graph = r.f.engine.getCurrentGraph();
              EXPECT_TRUE (graph != nullptr && graph->automation != nullptr && graph->automation->lanes.size() == 1);
              if (graph != nullptr && graph->automation != nullptr && graph->automation->lanes.size() == 1)
              {
                  EXPECT_EQ (graph->automation->lanes[0].slot, r.get (id).getSlotIndex()) << "the lane drives its own insert";
              }
              r.f.rebuild();
              return { key (id), key (neighbour) };
          }, true },
        { "agent sound character",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              EXPECT_TRUE (r.runTool ("apply_sound_character", R"({"track_names":["T"],"character":{"drive":0.5},"slot_index":)"
                                                                    + juce::String (target) + "}"));
              return { key (id) };
          }, true },
        { "agent sound character, mixer move, undo, redo",
          [] (SlotRoads& r, int target) -> Touched
          {
              const auto id = r.idAt (target);
              const auto neighbour = r.idAt (r.slotAbove (target));
              const auto before = r.get (id).getState();
              EXPECT_TRUE (r.runTool ("apply_sound_character", R"({"track_names":["T"],"character":{"drive":0.5},"slot_index":)"
                                                                    + juce::String (target) + "}"));
              const auto shaped = r.get (id).getState();
              r.mixerMenu (target, 5);
              const auto neighbourState = neighbour.isNull() ? juce::MemoryBlock() : r.get (neighbour).getState();
              r.undo();
              EXPECT_EQ (r.get (id).getState(), before) << "the undo finds its insert by id";
              r.redo();
              EXPECT_EQ (r.get (id).getState(), shaped);
              if (! neighbour.isNull())
              {
                  EXPECT_EQ (r.get (neighbour).getState(), neighbourState) << "the insert moved into its slot keeps its settings";
              }
              return { key (id), key (neighbour) };
          }, true },
        { "mixer remove, undo",
          [] (SlotRoads& r, int target) -> Touched
          {
              r.withHistory();
              const auto id = r.idAt (target);
              const auto* host = r.hostAt (target);
              const auto settings = host != nullptr ? host->getState() : r.get (id).getState();
              r.mixerMenu (target, 4);
              EXPECT_EQ (r.find (id), nullptr);
              EXPECT_EQ (r.executor.getUndoDescription(), "Remove insert");
              r.undo();
              EXPECT_EQ (r.idAt (target), id) << "the removed insert comes back into its slot";
              EXPECT_EQ (r.get (id).getState(), settings) << "with its settings";
              EXPECT_NE (r.hostAt (target), nullptr) << "and runs";
              if (r.hostAt (target) != nullptr)
              {
                  EXPECT_EQ (r.hostAt (target)->getState(), settings);
              }
              r.redo();
              EXPECT_EQ (r.find (id), nullptr);
              return { key (id) };
          } },
        { "mixer bypass, undo",
          [] (SlotRoads& r, int target) -> Touched
          {
              r.withHistory();
              const auto id = r.idAt (target);
              r.mixerMenu (target, 2);
              EXPECT_TRUE (r.get (id).isBypassed());
              EXPECT_EQ (r.executor.getUndoDescription(), "Bypass insert");
              r.undo();
              EXPECT_FALSE (r.get (id).isBypassed());
              EXPECT_TRUE (r.hostAt (target) != nullptr && ! r.hostAt (target)->isBypassed());
              return { key (id) };
          } },
        { "mixer move up, undo",
          [] (SlotRoads& r, int target) -> Touched
          {
              r.withHistory();
              const auto id = r.idAt (target);
              const int above = r.slotAbove (target);
              const auto neighbour = r.idAt (above);
              r.mixerMenu (target, 5);
              EXPECT_EQ (r.get (id).getSlotIndex(), above);
              r.undo();
              EXPECT_EQ (r.idAt (target), id);
              EXPECT_EQ (r.idAt (above), neighbour);
              return { key (id), key (neighbour) };
          } },
        { "agent remove, mixer remove, undo twice",
          [] (SlotRoads& r, int target) -> Touched
          {
              r.withHistory();
              const auto id = r.idAt (target);
              const int above = r.slotAbove (target);
              const auto neighbour = r.idAt (above);
              EXPECT_TRUE (r.runTool ("remove_plugin", "{" + r.where() + R"(,"slot_index":)" + juce::String (target) + "}"));
              if (! neighbour.isNull())
                  r.mixerMenu (above, 4);
              // Ctrl+Z takes back the newest edit, the mixer's, then the agent's.
              if (! neighbour.isNull())
              {
                  r.undo();
                  EXPECT_EQ (r.idAt (above), neighbour);
                  EXPECT_EQ (r.find (id), nullptr);
              }
              r.undo();
              EXPECT_EQ (r.idAt (target), id);
              return { key (id), key (neighbour) };
          } },
    };
    return all;
}

TEST (InsertSlotRoads, EveryRoadAgreesOnEachInsertsSlotAndTouchesOnlyTheInsertAsked)
{
    // The master bus is a bus like any other: the same roads, the same rules.
    for (const bool onMaster : { false, true })
    {
        for (const auto& shape : shapes())
        {
            for (const auto& road : roads())
            {
                if (onMaster && (road.tracksOnly || shape.tracksOnly))
                    continue;
                SCOPED_TRACE (juce::String (onMaster ? "master: " : "track: ") + shape.label + " / " + road.label);
                SlotRoads r;
                r.onMaster = onMaster;
                shape.build (r);
                r.makeStrip();
                ASSERT_EQ (r.modelView(), shape.expected);
                ASSERT_EQ (r.mixerView(), shape.expected);

                const auto before = r.snapshot();
                const auto touched = road.step (r, shape.target);

                const auto stored = r.modelView();
                EXPECT_EQ (r.mixerView(), stored);
                EXPECT_EQ (r.listingView(), stored);
                EXPECT_EQ (r.fileView(), stored);

                const auto after = r.snapshot();
                for (const auto& [id, was] : before)
                {
                    if (touched.count (id) > 0)
                        continue;
                    const auto now = after.find (id);
                    if (now == after.end())
                    {
                        ADD_FAILURE() << was.name << " in slot " << was.slot << " went";
                        continue;
                    }
                    EXPECT_EQ (now->second.slot, was.slot) << was.name << " moved";
                    EXPECT_EQ (now->second.pluginId, was.pluginId) << was.name << " changed plug-in";
                    EXPECT_EQ (now->second.bypassed, was.bypassed) << was.name << " changed bypass";
                    EXPECT_EQ (now->second.host, was.host) << was.name << " was unloaded or reloaded";
                    EXPECT_EQ (now->second.waitingData, was.waitingData) << was.name << " lost its settings";
                }
            }
        }
    }
}

/** The menu's items and submenus' names, flattened. */
juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        texts.add (it.getItem().text);
    return texts;
}

// An insert that found no slot moved into the first slot a Bypass or Remove freed and played,
// could not be removed on any road, and played after a reopen.
TEST (InsertSlotRoads, AnInsertThatFoundNoSlotIsListedPlacedOnlyByTheUserAndRemovableOnEveryRoad)
{
    SlotRoads r;
    const auto& shape = shapes().back();
    shape.build (r);
    r.makeStrip();
    r.withHistory();
    const auto dly = r.track().getInsertChain().unplacedInserts().front()->getId();
    const auto unplacedStill = [&]
    {
        const auto* state = r.find (dly);
        return state != nullptr && state->isUnplaced() && model::InsertChain::slotOf (*state) < 0;
    };

    // Freed slots take nothing by themselves: a removal, a bypass, a reopen.
    r.mixerMenu (5, 4);
    r.mixerMenu (4, 2);
    EXPECT_TRUE (unplacedStill());
    EXPECT_EQ (r.hostAt (5), nullptr);
    const auto file = r.f.appData.getRoot().getChildFile ("reopened.kdaw");
    ASSERT_TRUE (r.f.project.save (file));
    ASSERT_TRUE (r.f.project.load (file));
    r.makeStrip();
    r.withHistory();
    EXPECT_TRUE (unplacedStill());
    EXPECT_EQ (r.hostAt (5), nullptr);
    EXPECT_FALSE (r.track().getInsertChain().isTaken (5));

    // Listed in the strip's menus and the agents' listing.
    EXPECT_TRUE (menuTexts (r.strip->buildPluginSlotMenu (5)).contains ("DLY"));
    EXPECT_TRUE (menuTexts (r.strip->buildPluginSlotMenu (0)).contains ("DLY"));
    const auto context = ai::SessionContextBuilder::build (r.f.project, r.f.plugins.get(), 0.0);
    bool listed = false;
    for (const auto& t : *context["tracks"].getArray())
        if (t["name"].toString() == "T")
            for (const auto& insert : *t["inserts"].getArray())
                listed = listed || (insert["name"].toString() == "DLY" && (bool) insert["unplaced"]);
    EXPECT_TRUE (listed);

    // The user places it into the free slot: it runs there with its settings; undo takes it out again.
    r.mixerMenu (5, ChannelStripComponent::placeUnplacedIdBase);
    EXPECT_EQ (r.idAt (5), dly);
    ASSERT_NE (r.hostAt (5), nullptr);
    EXPECT_EQ (r.hostAt (5)->getPluginName(), "DLY");
    EXPECT_EQ (r.executor.getUndoDescription(), "Place insert");
    r.undo();
    EXPECT_TRUE (unplacedStill());
    EXPECT_EQ (r.hostAt (5), nullptr);

    // Not into a taken slot.
    r.mixerMenu (0, ChannelStripComponent::placeUnplacedIdBase);
    EXPECT_TRUE (unplacedStill());

    // Removed in the strip's menu (an undo step), and by an agent by its name.
    r.mixerMenu (5, ChannelStripComponent::removeUnplacedIdBase);
    EXPECT_EQ (r.find (dly), nullptr);
    r.undo();
    EXPECT_TRUE (unplacedStill());
    EXPECT_EQ (r.find (dly)->getState(), dlySettings());
    EXPECT_TRUE (r.runTool ("remove_plugin", R"({"track_names":["T"],"plugin_name":"dly"})"));
    EXPECT_EQ (r.find (dly), nullptr);
    r.undo();
    EXPECT_TRUE (unplacedStill()) << "the agent's undo brings it back out of the chain";
}

// Two plug-ins of one name from two makers: a replacement kept the first one's record with
// the second one's data, and the file reopened the first one without either setting.
TEST (InsertSlotRoads, AReplacementBySameNamedPluginOfAnotherMakerReopensAsThatPluginWithItsSetting)
{
    SlotRoads r;
    for (auto* maker : { "A", "B" })
    {
        const auto id = juce::String ("twin") + maker;
        FakePluginFormat::setBehaviour (id, {});
        auto d = FakePluginFormat::describe (id, "Twin");
        d.manufacturerName = juce::String ("Maker ") + maker;
        r.f.plugins->addPluginToKnownList (d);
    }
    r.f.addTrack (model::TrackType::audio, "T");
    r.makeStrip();

    ASSERT_TRUE (r.mixerLoad (0, "twinA"));
    r.chain().getPluginHost (0)->setParameter ("Gain", 0.25f);
    r.strip->syncModelPluginsFromChain();
    ASSERT_TRUE (r.mixerLoad (0, "twinB"));
    auto* b = r.chain().getPluginHost (0);
    ASSERT_EQ (b->getPluginDescription().fileOrIdentifier, "twinB");
    b->setParameter ("Gain", 0.75f);
    r.strip->syncModelPluginsFromChain();
    const auto setting = b->getState();

    const auto* record = r.track().getInsertChain().atSlot (0);
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->getPluginId(), kavrodaw::plugins::PluginManager::makeStablePluginStateId (r.describe ("twinB")));
    EXPECT_EQ (r.track().getNumPlugins(), 1);

    const auto file = r.f.appData.getRoot().getChildFile ("twins.kdaw");
    ASSERT_TRUE (r.f.project.save (file));
    r.strip.reset();
    ASSERT_TRUE (r.f.project.load (file));
    r.makeStrip();
    ASSERT_NE (r.hostAt (0), nullptr);
    EXPECT_EQ (r.hostAt (0)->getPluginDescription().fileOrIdentifier, "twinB");
    EXPECT_EQ (r.hostAt (0)->getState(), setting);

    // Recent Effects tells the two apart by their makers.
    ChannelStripComponent::resetRecentEffectsForTesting();
    r.strip->effectChosenFromBrowser (1, r.describe ("twinA"));
    r.strip->effectChosenFromBrowser (2, r.describe ("twinB"));
    const auto menu = menuEntries (r.strip->buildPluginSlotMenu (3));
    EXPECT_NE (findEntry (menu, "Twin (Maker A)"), nullptr);
    EXPECT_NE (findEntry (menu, "Twin (Maker B)"), nullptr);
    ChannelStripComponent::resetRecentEffectsForTesting();
}

// Two makers' plug-ins of one name could not be told apart: the strip, the "+N more" menu and
// the agents' listing showed the name alone, and the chat's add took the first.
TEST (InsertSlotRoads, TwoPluginsOfOneNameAreToldApartByTheirMakersAndAnAmbiguousNameIsRefused)
{
    SlotRoads r;
    for (auto* maker : { "A", "B" })
    {
        const auto id = juce::String ("twin") + maker;
        FakePluginFormat::setBehaviour (id, {});
        auto d = FakePluginFormat::describe (id, "Twin");
        d.manufacturerName = juce::String ("Maker ") + maker;
        r.f.plugins->addPluginToKnownList (d);
    }
    r.f.addTrack (model::TrackType::audio, "T");
    r.makeStrip();
    ASSERT_TRUE (r.mixerLoad (0, "twinA"));
    ASSERT_TRUE (r.mixerLoad (1, "twinB"));
    ASSERT_TRUE (r.mixerLoad (2, "eq"));
    EXPECT_EQ (r.strip->getInsertDisplayName (0), "Twin (Maker A)");
    EXPECT_EQ (r.strip->getInsertDisplayName (1), "Twin (Maker B)");
    EXPECT_EQ (r.strip->getInsertDisplayName (2), "EQ");

    // The agents' listing gives each insert its key and maker.
    const auto context = ai::SessionContextBuilder::build (r.f.project, r.f.plugins.get(), 0.0);
    juce::StringArray listed;
    for (const auto& t : *context["tracks"].getArray())
        if (t["name"].toString() == "T")
            for (const auto& insert : *t["inserts"].getArray())
                listed.add (insert["name"].toString() + "|" + insert["maker"].toString() + "|" + insert["plugin_key"].toString());
    EXPECT_EQ (listed, juce::StringArray ("Twin|Maker A|" + kavrodaw::plugins::PluginManager::makePluginKey (r.describe ("twinA")),
                                          "Twin|Maker B|" + kavrodaw::plugins::PluginManager::makePluginKey (r.describe ("twinB")),
                                          "EQ|Fake Maker|" + kavrodaw::plugins::PluginManager::makePluginKey (r.describe ("eq"))));

    // The chat's add does not guess which of the two is meant; set_plugin_parameters by the
    // shared name is refused as remove and bypass are.
    const auto before = r.modelView();
    EXPECT_FALSE (r.chatAdd ("Twin"));
    EXPECT_EQ (r.modelView(), before);
    EXPECT_FALSE (r.runTool ("set_plugin_parameters", R"({"track_names":["T"],"plugin_name":"twin","parameters":{"Gain":0.5}})"));
    EXPECT_TRUE (r.runTool ("set_plugin_parameters", R"({"track_names":["T"],"plugin_name":"twin","slot_index":1,"parameters":{"Gain":0.5}})"));
}

// A plug-in chosen from a missing insert's own slot deleted it and its settings without a word.
TEST (InsertSlotRoads, AChoiceInAMissingInsertsSlotAsksBeforeItReplacesIt)
{
    SlotRoads r;
    auto& t = r.f.addTrack (model::TrackType::audio, "T");
    t.addPlugin (r.stored ("eq", 0));
    t.addPlugin (SlotRoads::gone (1));
    r.makeStrip();
    const auto goneId = r.idAt (1);

    juce::String asked;
    bool answer = false;
    ChannelStripComponent::confirmReplaceWaiting = [&] (const juce::String& title, const juce::String& question, std::function<void (bool)> reply)
    {
        asked = title + "\n" + question;
        reply (answer);
    };

    r.strip->effectChosenFromBrowser (1, r.describe ("verb"));
    EXPECT_TRUE (asked.contains ("Gone") && asked.contains ("VERB") && asked.contains ("settings")) << asked;
    EXPECT_EQ (r.modelView(), "0:EQ 1:Gone") << "declined: nothing changes";
    EXPECT_EQ (r.find (goneId)->getState(), juce::MemoryBlock ("settings of Gone", 16));

    // Chosen for a free slot: no question.
    asked.clear();
    r.strip->effectChosenFromBrowser (2, r.describe ("verb"));
    EXPECT_TRUE (asked.isEmpty());
    EXPECT_EQ (r.modelView(), "0:EQ 1:Gone 2:VERB");

    answer = true;
    r.strip->effectChosenFromBrowser (1, r.describe ("comp"));
    EXPECT_FALSE (asked.isEmpty());
    EXPECT_EQ (r.modelView(), "0:EQ 1:COMP 2:VERB");
    EXPECT_EQ (r.find (goneId), nullptr);
    ChannelStripComponent::resetRecentEffectsForTesting();
}
} // namespace kavrodaw::ui::slotroads

namespace kavrodaw::ui::slotroads
{
// Slot 1 > Kavro EQ; Monitor Only; Remove; Browse > Kavro Gate: the gate's menu showed Monitor
// Only ticked, the file said monitorOnly="1" and the track played on past it. The chain keeps
// the flag per slot, and the mixer copied it into the new insert's record.
TEST (InsertSlotRoads, ANewInsertStartsAsTheUserMadeItWhateverTheSlotsLastInsertWas)
{
    struct Road
    {
        const char* label;
        std::function<void (SlotRoads&, const kavrodaw::plugins::PluginDescription&)> put;
        bool removesFirst = true; // false: the new plug-in replaces the monitor-only insert itself
    };
    const Road roads[] = {
        { "browser", [] (SlotRoads& r, const auto& d) { r.strip->effectChosenFromBrowser (0, d); } },
        { "replace", [] (SlotRoads& r, const auto& d) { r.strip->effectChosenFromBrowser (0, d); }, false },
        { "drop from the plug-in list",
          [] (SlotRoads& r, const auto& d)
          {
              r.strip->itemDropped ({ "PLUGIN:" + kavrodaw::plugins::PluginManager::makePluginKey (d), nullptr,
                                      r.strip->getPluginSlotBounds (0).getCentre() });
          } },
        { "recent effects", [] (SlotRoads& r, const auto& d) { r.strip->handlePluginSlotMenuResult (0, 100, { d }); } },
        { "favourites",
          [] (SlotRoads& r, const auto& d)
          {
              const auto saved = ChannelStripComponent::favouriteKeys;
              ChannelStripComponent::favouriteKeys = [key = kavrodaw::plugins::PluginManager::makePluginKey (d)] { return juce::StringArray (key); };
              r.strip->handlePluginSlotMenuResult (0, 200, {});
              ChannelStripComponent::favouriteKeys = saved;
          } },
        { "agent",
          [] (SlotRoads& r, const auto& d)
          {
              EXPECT_TRUE (r.runTool ("add_plugin", "{" + r.where() + R"(,"plugin_key":")" + kavrodaw::plugins::PluginManager::makePluginKey (d) + R"("})"));
          } },
        { "chat", [] (SlotRoads& r, const auto&) { EXPECT_TRUE (r.chatAdd ("mute")); } },
    };

    kavrodaw::test::FakeBehaviour silencer;
    silencer.gain = 0.0f;
    for (const bool onMaster : { false, true })
    {
        for (const auto& road : roads)
        {
            SCOPED_TRACE (juce::String (onMaster ? "master: " : "track: ") + road.label);
            SlotRoads r;
            r.onMaster = onMaster;
            FakePluginFormat::setBehaviour ("mute", silencer);
            r.f.plugins->addPluginToKnownList (FakePluginFormat::describe ("mute", "MUTE"));
            auto& t = r.f.addTrack (model::TrackType::audio, "T");
            r.f.addAudioClip (t, r.f.writeSamples ("dc", std::vector<float> (48000, 0.5f)), 0.0, 4.0);
            r.addInsert (r.stored ("eq", 0));
            r.makeStrip();
            r.mixerMenu (0, 7);
            ASSERT_TRUE (r.chain().isMonitorOnly (0));
            if (road.removesFirst)
            {
                r.mixerMenu (0, 4);
                ASSERT_EQ (r.hostAt (0), nullptr);
            }

            road.put (r, r.describe ("mute"));
            r.f.rebuild();
            ASSERT_EQ (r.nameAt (0), "MUTE");
            EXPECT_FALSE (r.chainOf().atSlot (0)->isMonitorOnly());
            EXPECT_FALSE (r.chain().isMonitorOnly (0)) << "what plays";
            for (const auto& item : menuEntries (r.strip->buildPluginSlotMenu (0)))
            {
                if (item.id == 7)
                {
                    EXPECT_FALSE (item.ticked) << "what the menu shows";
                }
            }
            kavrodaw::test::play (r.f);
            const auto out = r.f.render (2048);
            EXPECT_LT (kavrodaw::test::peakOf (out[0], 1024, 2048), 1.0e-4f) << "the new insert processes the sound";
            EXPECT_FALSE (r.fileView().isEmpty());
            const auto file = r.f.appData.getRoot().getChildFile ("roads.kdaw").loadFileAsString();
            EXPECT_FALSE (file.contains ("monitorOnly")) << "what the file says";
        }
    }
    ChannelStripComponent::resetRecentEffectsForTesting();
}
} // namespace kavrodaw::ui::slotroads
