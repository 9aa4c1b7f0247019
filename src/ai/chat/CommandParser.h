#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::model
{
class Project;
} // namespace kavrodaw::model

namespace kavrodaw::ai
{
/** What the local parser made of a request. */
struct ParsedCommand
{
    enum class Kind
    {
        Command = 0,
        Fallback = 1,
        Question = 2
    };

    Kind kind = Kind::Fallback;
    double confidence = 0.2;
    std::unique_ptr<juce::UndoableAction> action;
    juce::String description = "Fallback to LLM";
    /** For a command: the answer once its action has run, saying what changed
        ("Tempo set to 96 BPM."), read from the project as the action left it. */
    std::function<juce::String()> describeOutcome;
    /** For a command recognised but not performed (a tempo out of range): why, in the
        words the user hears; the command then has no action. */
    juce::String refusal;
};

/** Recognises a handful of simple requests and turns each into a ready undoable
    action: setting the tempo or the time signature, creating a number of tracks
    of one kind, muting every track, and soloing or unsoloing tracks by name. Each command has a
    small vocabulary: a request is that command when every word of it belongs to
    the command's words, the filler words ("the", "please", "to", "bpm", ...)
    and one value, in any order ("tempo 96", "change the tempo to 96 bpm").
    Anything else is a fallback (or, ending with "?", a question) for the
    language model. Reads the project, never changes it; holds no state. With a
    plug-in manager, instrument tracks it creates get their stock instrument.
*/
class CommandParser
{
public:
    ParsedCommand parse (const juce::String& text, model::Project& project, plugins::PluginManager* pluginManager = nullptr) const;
};
} // namespace kavrodaw::ai
