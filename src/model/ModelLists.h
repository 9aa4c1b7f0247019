#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** Writing and reading lists of value records as one container element. */
namespace kavrodaw::model::lists
{
/** A container element holding each record's own element, in list order. */
template <typename Record>
[[nodiscard]] juce::ValueTree write (const juce::Identifier& containerName, const std::vector<Record>& records)
{
    juce::ValueTree tree (containerName);
    for (const auto& r : records)
        tree.appendChild (r.toValueTree(), nullptr);
    return tree;
}

/** Appends one record per child of the named container, whatever the child's
    element name, in document order; a missing container adds nothing. */
template <typename Record>
void read (const juce::ValueTree& parent, const juce::Identifier& containerName, std::vector<Record>& out)
{
    for (const auto& child : parent.getChildWithName (containerName))
        out.push_back (Record::fromValueTree (child));
}
} // namespace kavrodaw::model::lists
