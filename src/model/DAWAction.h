#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kavrodaw::model
{
/** The base of the document model's undoable edits: an UndoableAction with a
    description that names its undo transaction.

    perform() and undo() mirror each other and answer false when they cannot
    find what they address; they change nothing then. Message thread only.
*/
class DAWAction : public juce::UndoableAction
{
public:
    explicit DAWAction (const juce::String& descriptionToUse) : description (descriptionToUse) {}

    const juce::String& getDescription() const { return description; }

protected:
    juce::String description;
};
} // namespace kavrodaw::model
