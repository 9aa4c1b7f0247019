#pragma once

#include "ai/generators/SessionTemplateBuilder.h"
#include "model/DAWAction.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace kavrodaw
{
class AudioEngine;
}

namespace kavrodaw::model
{
class Project;
class PluginState;
} // namespace kavrodaw::model

namespace kavrodaw::cloud
{
class LLMClient;
} // namespace kavrodaw::cloud

namespace kavrodaw::ai
{

/** A JSON array as a list of texts: each element's text (numbers as their
    text), trimmed and lower-cased; blank and repeated texts left out, first
    appearance kept. Anything but an array gives an empty list; so do elements
    that are themselves arrays or objects. */
juce::StringArray varArrayToStrings (const juce::var& value);

/** Builds a whole session into the current project as one undoable step: reads
    a session plan from a create_session_from_prompt call's arguments, fills what
    is missing from keywords of the user's request, has the template builder turn
    the plan into a template and applies it, adding to what the project holds.

    Undo removes exactly the tracks and buses the perform created, the master
    chain entries it appended, and puts back tempo and time signature. Redo brings
    back the very same tracks and buses (ids included). A plan that would take the
    project past its track limit is cut to fit, in plan order; effect lists are
    read up to an insert chain's length and source lists up to the track limit.

    The chat assistant makes one per call and runs it through the action executor
    (transaction "Create AI session"); perform and undo run on the message thread.
*/
class CreateSessionAction final : public model::DAWAction
{
public:
    /** The most tracks a project holds; also the most buses a session adds to it. */
    static constexpr int maxTracks = 256;

    /** The most effect wishes read for one vocal track or bus: an insert chain has 16 slots. */
    static constexpr int maxEffectsPerEntry = 16;

    CreateSessionAction (juce::String prompt, juce::var args, SessionTemplateBuilder& builder, cloud::LLMClient& llmClient,
                         model::Project& project, AudioEngine& engine);
    ~CreateSessionAction() override;

    bool perform() override;
    bool undo() override;
    /** The track list, the bus list and the project's own settings (tempo, time signature): a
        build that works always adds a track or a bus, so no plug-in of the song (nor one it
        adds) is read to judge it. */
    model::EditTargets getTargets() const override;

    /** Reads the plan from the arguments; false (the plan untouched) when they are not a JSON
        object. leftOut, when given, hears each list entry left out for having no name. */
    bool parseSessionConceptFromArgs (const juce::var& arguments, SessionConcept& plan, juce::StringArray* leftOut = nullptr) const;

    /** Fills the plan's gaps (genre, tempo, instruments, vocals, buses) from the request text. */
    void applyDefaultsFromPrompt (SessionConcept& plan) const;

    /** Words what the plan built and makes it the action's description. */
    void updateDescription (const SessionConcept& plan, const model::SessionTemplate& sessionTemplate);

    const std::vector<juce::Uuid>& getCreatedTrackIds() const noexcept { return createdTrackIds; }

    /** One instrument entry of the plan the last perform built, with the track made from it
        (the null id when none was: its name was refused). */
    struct BuiltInstrument
    {
        InstrumentConcept instrument;
        juce::Uuid trackId;
    };

    /** The plan's instruments as the last perform built them, in plan order: entries left
        out of the plan (a blank name, past the track limit) are not among them. */
    const std::vector<BuiltInstrument>& getBuiltInstruments() const noexcept { return builtInstruments; }
    const std::vector<juce::Uuid>& getCreatedBusIds() const noexcept { return createdBusIds; }
    const juce::String& getSummary() const noexcept { return summary; }
    /** What the last perform built otherwise than the plan said, one line each: a name
        numbered because it was taken, a name left out, a plug-in no catalogue entry was
        found for (nothing is inserted for it). */
    const juce::StringArray& getNotes() const noexcept { return notes; }
    /** Why the last perform failed; empty after a success. */
    const juce::String& getLastError() const noexcept { return lastError; }

private:
    /** Keeps the plan within the project's track limit (instruments first, then
        vocals) and adds at most maxTracks buses. */
    void cutToFit (SessionConcept& plan) const;
    void recordPrevious();
    void rollback();
    bool redoFromRetired();

    juce::String prompt;
    juce::var args;
    SessionTemplateBuilder& builder;
    cloud::LLMClient& llmClient;
    model::Project& project;
    AudioEngine& engine;

    std::vector<juce::Uuid> createdTrackIds, createdBusIds;
    std::vector<BuiltInstrument> builtInstruments;
    double previousTempo = 120.0;
    int previousTimeSigNum = 4, previousTimeSigDen = 4;
    juce::String summary;
    juce::StringArray notes;
    juce::String lastError;

    // What undo took away, for a redo that brings back the same objects.
    std::vector<int> undoneTrackIndexes, undoneBusIndexes;
    std::vector<juce::ValueTree> undoneMasterEntries;
    std::vector<juce::Uuid> masterEntries; // the master inserts the template added, by id
    double appliedTempo = 120.0;
    int appliedTimeSigNum = 4, appliedTimeSigDen = 4;
    bool undone = false;
};
} // namespace kavrodaw::ai
