#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace kavrodaw
{
class AudioEngine;
class Session;
} // namespace kavrodaw

namespace kavrodaw::model
{
class Project;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::library
{
class SampleLibraryDatabase;
} // namespace kavrodaw::library

namespace kavrodaw::library
{
class EmbeddingIndex;
}

namespace kavrodaw::ai
{
/** What some tools need beyond the project: each may be null, and a tool that
    needs a missing one falls back to what it can do without it. */
struct ToolServices
{
    /** The running engine; its MIDI device manager lists the MIDI outputs. */
    AudioEngine* audioEngine = nullptr;
    /** The project session (its documents save the project); null: the tools that need it refuse. */
    Session* session = nullptr;
};

/** What an outside agent's session needs to call a tool: reading tools read (the
    answer is the whole effect); tools that spend the account, reach outside services,
    take file paths, change settings or open listeners full; the rest edit. */
enum class ToolLevel : int
{
    read = 0,
    edit = 1,
    full = 2
};

/** What follows a performed call of a tool, on the message thread. */
enum class PostStep
{
    none,
    /** The engine's processors are rebuilt (plug-ins, buses and routing changed). */
    rebuildEngine,
    /** Only the states of the plug-ins the action names as its targets changed: the engine
        brings those tracks' plug-ins in line (AudioEngine::syncPluginsOfTracks), and rebuilds
        its processors only when that cannot stand for it (a bus's plug-ins, a latency moved). */
    syncTargetPlugins
};

/** What a call knows beyond its arguments. */
struct CallContext
{
    /** The user's request the call answers, lower-cased (a chat reply's calls); empty for an agent's call. */
    juce::String requestText;
    /** Asked before a tool that waits for the user's consent: true when the user agreed, which uses
        the agreement up. Unset: the caller's own permission is the consent (an agent's session level). */
    std::function<bool (const juce::String& toolName)> consent;
};

/** A tool definition: an object of "name", "description", "input_schema" and
    "parameters", in that order, the last two one and the same schema object. */
juce::var makeToolDef (const juce::String& name, const juce::String& description, const juce::var& schema);

/** The one table of AI tools: for each tool name, its definition (as sent to a
    language model or an agent) and a factory that turns one call's arguments
    into an undoable action, or into none when the call is refused.

    Filled by whoever makes it before anyone calls a tool (registerBuiltInTools
    gives the built-in tools); afterwards only read, so lookups need no lock.
    The registry never performs an action: the caller performs what create
    returns, normally through ActionExecutor.

    Factories run on the message thread: create called elsewhere posts the
    factory there and waits (runOnMessageThread), and gives none when the
    message loop has stopped. A tool registered with FactoryThread::caller runs
    its factory on the caller's own thread instead; such a factory reads the
    project only through runOnMessageThread.
*/
class ActionRegistry final
{
public:
    using Factory = std::function<std::unique_ptr<juce::UndoableAction> (model::Project&, plugins::PluginManager*,
                                                                         const juce::var&)>;

    enum class FactoryThread
    {
        message,
        caller
    };

    /** Fills in what a call leaves out before the factory reads the arguments: from the moment (the
        playhead), the project, or the request the call answers. Runs on the message thread and changes
        nothing: what a call does belongs to its action, and so to its undo step. */
    using Completion = std::function<juce::var (model::Project&, plugins::PluginManager*, const juce::var& args, const CallContext&)>;

    /** Everything about one tool. */
    struct Entry
    {
        Factory factory;
        juce::var definition;
        FactoryThread factoryThread = FactoryThread::message;
        ToolLevel level = ToolLevel::full;
        PostStep postStep = PostStep::none;
        /** Listed to agents only (over MCP), never offered to a language model: the
            daw/... tools, whose names hold a '/' that a model's function names cannot. */
        bool agentsOnly = false;
        /** The result text is a JSON object, which an agent receives as an object. */
        bool answersJson = false;
        /** Unset: the factory reads the arguments as given. */
        Completion completion;
        /** For a tool that waits for the user's consent where a user is asked (a long operation): why, in words. */
        juce::String asksConsentBecause;
        /** The tool reads the names in track_names or track_name itself: it makes a track for
            a name no track has, or takes a bus by it. Unset, a name that is no track's is
            refused before the factory runs (whyNoTrackNamed). */
        bool readsTrackNamesItself = false;
        /** Other names the tool reads for members of its schema, which a call may use though
            the schema it publishes leaves them out. */
        juce::StringArray alsoReads;
        /** The tool's schema lists all_tracks: true acts on every track in place of track_names.
            No word in track_names ever does ("all" is a name like any other). */
        bool offersEveryTrack = false;
        /** The tool's action prepares on the caller's worker (DAWAction::prepareOffMessageThread:
            a bounce, a network wait), so a call's action is made before the step that performs
            it. Unset (and with the factory on the message thread), a call's arguments are
            completed and its names looked up in the very step that performs it. */
        bool preparesOnWorker = false;
        /** A read that asks the plug-ins that play (a sampler's pads, a synthesizer's
            parameters), not only the song's records of them: a song whose plug-ins are still
            being made has them all made first, as for any change. */
        bool readsPlayingPlugins = false;
        /** A change of the song's own records alone (levels, pans, mutes, names, clips, notes,
            markers, the key): it touches no plug-in and nothing the engine's graph is made of,
            so it is made at once while a song's plug-ins are still made in steps, whose graph
            reads the song as it is when it is published. Any other change waits for them. */
        bool changesRecordsOnly = false;
    };

    /** The largest argument text createFromJson accepts. */
    static constexpr juce::int64 maxArgumentBytes = 1024 * 1024;

    ActionRegistry();
    explicit ActionRegistry (ToolServices services);
    ~ActionRegistry();

    /** Stores the tool, replacing everything of one of the same name. Every tool names
        the level an agent needs to call it. */
    void registerAction (const juce::String& name, ToolLevel level, const juce::var& definition, Factory factory,
                         FactoryThread factoryThread = FactoryThread::message);

    /** Sets what follows a performed call of a registered tool. */
    void setPostStep (const juce::String& name, PostStep step);

    /** Sets how a registered tool completes a call's arguments. */
    void setCompletion (const juce::String& name, Completion completion);

    /** Makes a registered tool wait for the user's consent where a user is asked; reason: why, in words. */
    void setAsksConsent (const juce::String& name, const juce::String& reason);

    /** Lets a registered tool read the names in its track_names or track_name itself (it makes
        the tracks they name and no track has, or takes a bus by such a name). */
    void setReadsTrackNamesItself (const juce::String& name);

    /** Marks a registered tool whose action prepares on the caller's worker (see Entry). */
    void setPreparesOnWorker (const juce::String& name);

    /** Marks a registered read that asks the plug-ins that play (see Entry). */
    void setReadsPlayingPlugins (const juce::String& name);

    /** Marks registered tools that change the song's records alone (see Entry). */
    void setChangesRecordsOnly (const juce::StringArray& names);

    /** Lists all_tracks in a registered tool's schema (and track_names no longer as required):
        a call with all_tracks true acts on every track of the project, in track order, and
        gives no track_names; a call with neither is refused. Only for a tool that deletes,
        renames, replaces and routes nothing: such a tool acts only on the tracks it is named. */
    void setOffersEveryTrack (const juce::String& name);

    /** Lets a call of a registered tool give these members beside its schema's: other names
        the tool reads for members it publishes. A top-level member goes by its name, one of
        an object inside by its path without list positions ("instruments[].trackName"). */
    void setAlsoReads (const juce::String& name, const juce::StringArray& members);

    /** Lists a registered tool to agents only; answersJson: its result text is a JSON object. */
    void setAgentsOnly (const juce::String& name, bool answersJson);

    /** The tool's action for the arguments, not yet performed; null for an
        unknown name (matched exactly, case included) or a refused call. The
        arguments are held to the tool's published schema first (checkArguments):
        the factory never sees what the schema refuses, and sees what fits as the
        schema describes it. A track_names entry or track_name that names no track
        refuses the call unless the tool reads its names itself (setReadsTrackNamesItself).
        For a refused call of a known tool, whyNot (when given)
        gets the reason in words: the misfit, the tool's own, or what in the
        arguments does not fit the project. */
    [[nodiscard]] std::unique_ptr<juce::UndoableAction> create (const juce::String& name, model::Project& project,
                                                                plugins::PluginManager* pluginManager,
                                                                const juce::var& args, juce::String* whyNot = nullptr) const;

    /** create with arguments given as JSON text (as a model or an agent sends
        them), read through the guarded JSON reader with a size cap. Blank text
        counts as an empty object; text that is too large or not JSON gives null.
    */
    [[nodiscard]] std::unique_ptr<juce::UndoableAction> createFromJson (const juce::String& name, model::Project& project,
                                                                        plugins::PluginManager* pluginManager,
                                                                        const juce::String& argsJson,
                                                                        juce::String* whyNot = nullptr) const;

    /** create, then, for an AI action, its prepareOffMessageThread on this
        thread with the cancel flag: what a worker calls before handing the
        action to the message thread. Null when the flag was raised meanwhile. */
    [[nodiscard]] std::unique_ptr<juce::UndoableAction> createPrepared (const juce::String& name,
                                                                        model::Project& project,
                                                                        plugins::PluginManager* pluginManager,
                                                                        const juce::var& args,
                                                                        const std::atomic<bool>* cancel,
                                                                        juce::String* whyNot = nullptr) const;

    bool hasAction (const juce::String& name) const;

    /** The tool's entry; null for an unknown name. */
    const Entry* find (const juce::String& name) const;

    /** Whether the tool's factory runs on the caller's thread (false for unknown names). */
    bool factoryRunsOnCallerThread (const juce::String& name) const;

    /** An array with the definition of each tool a language model is offered (every
        tool but the agents-only ones) once, in no promised order. */
    juce::var getFunctionDefinitions() const;

    /** An array with every tool's definition once, in no promised order: what agents are offered. */
    juce::var getAgentToolDefinitions() const;

    /** The names of every registered tool, sorted. */
    juce::StringArray getToolNames() const;

    const ToolServices& getServices() const noexcept { return services; }

    /** The sample library the library and kit tools read (not owned; each may
        be null, and tools that need one answer that it is not available).
        Set once at start-up by whoever opens the library; factories read them
        each time they run. */
    void setSampleLibrary (library::SampleLibraryDatabase* database, library::EmbeddingIndex* index) noexcept;
    library::SampleLibraryDatabase* getSampleLibraryDatabase() const noexcept { return sampleLibrary.load(); }
    library::EmbeddingIndex* getEmbeddingIndex() const noexcept { return embeddingIndex.load(); }

private:
    ToolServices services;
    std::unordered_map<std::string, Entry> entries;
    std::atomic<library::SampleLibraryDatabase*> sampleLibrary { nullptr };
    std::atomic<library::EmbeddingIndex*> embeddingIndex { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionRegistry)
};
} // namespace kavrodaw::ai
