#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace kavrodaw::model
{
class Project;
}

namespace kavrodaw::engine::ai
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
};

/** Recognises a handful of simple requests by fixed keywords and turns each into
    a ready undoable action: setting the tempo or the time signature, creating a
    number of tracks of one kind, muting every track and soloing tracks by name.
    Anything else is a fallback (or, ending with "?", a question) for the
    language model. Reads the project, never changes it; holds no state.
*/
class CommandParser
{
public:
    ParsedCommand parse (const juce::String& text, model::Project& project) const;
};
} // namespace kavrodaw::engine::ai
