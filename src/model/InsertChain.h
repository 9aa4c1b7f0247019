#pragma once

#include "model/PluginState.h"

#include <memory>
#include <vector>

namespace kavrodaw::model
{
/** The rules of a track's or bus's insert chain, over the list of stored inserts
    that the track or bus owns. Every road that adds, finds or drops an insert
    (mixer, tools, chat, undo, file) goes through it, so that they all mean the
    same thing by a slot.

    - An insert's slot is its stored slot index, the slot the mixer shows; a slot
      outside 0..numSlots-1 is no slot at all (the insert runs nowhere). The list
      order means nothing; it is kept in slot order for readers.
    - An unplaced insert (one that found no slot) has no slot, whatever its stored
      index says, and no road but the user's place() gives it one: it stays listed,
      and removable, until then.
    - No two inserts share a slot.
    - A new insert takes the slot it asks for when that is free, else the first
      free slot after the last one taken (so that it comes last in the chain),
      else the first gap; a full chain takes none.
    - An insert is found by its id; removing one moves no other.
    - A plug-in is known by its stored identifier, never by its display name.
*/
class InsertChain final
{
public:
    static constexpr int numSlots = 16;
    using List = std::vector<std::unique_ptr<PluginState>>;

    explicit InsertChain (List& listToUse) noexcept : list (listToUse) {}

    /** The insert's slot: its stored slot when within the chain and placed, else -1. */
    [[nodiscard]] static int slotOf (const PluginState& state) noexcept;

    [[nodiscard]] PluginState* atSlot (int slot) const noexcept;
    [[nodiscard]] PluginState* find (const juce::Uuid& id) const noexcept;
    [[nodiscard]] bool isTaken (int slot) const noexcept { return atSlot (slot) != nullptr; }

    /** The slot a new insert takes: preferred when it is a free slot, else the first free
        slot after the last one taken, else the first free one; -1 when the chain is full. */
    [[nodiscard]] int freeSlot (int preferred = -1) const noexcept;
    [[nodiscard]] bool isFull() const noexcept { return freeSlot() < 0; }

    /** Adds the insert in the slot it holds when that is free, otherwise in freeSlot();
        an insert without an id gets a fresh one. An unplaced insert is added as it is,
        out of the chain. Null (the insert is dropped) when the chain is full: callers that
        must not lose it ask isFull() first. */
    PluginState* add (std::unique_ptr<PluginState> state);

    /** The inserts that found no slot, in list order. */
    [[nodiscard]] std::vector<PluginState*> unplacedInserts() const;

    /** Puts an unplaced insert into a free slot, the user's choice; false (nothing changes)
        when it is not an unplaced insert here or the slot is not free. */
    bool place (const juce::Uuid& id, int slot);

    /** Takes the insert out of the list; every other insert keeps its slot. Null when absent. */
    std::unique_ptr<PluginState> remove (const juce::Uuid& id);

    /** Replaces every insert with these, each keeping its slot, then repairs the list. */
    void assign (List inserts);

    /** For a list read from a file: inserts without an id get one, an insert whose slot is
        outside the chain or held by an earlier one takes a free slot (the others keep
        theirs), and the list is put in slot order. An insert finding no free slot becomes
        unplaced: it stays in the list (and the file), running nowhere; an unplaced one
        stays so. Returns what moved, one line per insert ("\"Kavro Delay\" stored for
        slot 3, which \"Kavro Gate\" holds, is now in slot 4"), for the log. */
    juce::StringArray repair();

    /** "slots 0 (Kavro Delay) and 2 (Kavro Gate)", or "no slot" when none is taken: for
        answers that say what a chain holds. */
    [[nodiscard]] juce::String describeTakenSlots() const;

private:
    void sortBySlot();

    List& list;
};
} // namespace kavrodaw::model
