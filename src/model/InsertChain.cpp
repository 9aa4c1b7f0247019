#include "model/InsertChain.h"

#include <algorithm>
#include <array>

namespace kavrodaw::model
{
int InsertChain::slotOf (const PluginState& state) noexcept
{
    if (state.isUnplaced())
        return -1;
    const int slot = state.getSlotIndex();
    return slot >= 0 && slot < numSlots ? slot : -1;
}

PluginState* InsertChain::atSlot (int slot) const noexcept
{
    if (slot < 0 || slot >= numSlots)
        return nullptr;
    for (const auto& state : list)
        if (state != nullptr && slotOf (*state) == slot)
            return state.get();
    return nullptr;
}

PluginState* InsertChain::find (const juce::Uuid& id) const noexcept
{
    if (id.isNull())
        return nullptr;
    for (const auto& state : list)
        if (state != nullptr && state->getId() == id)
            return state.get();
    return nullptr;
}

int InsertChain::freeSlot (int preferred) const noexcept
{
    std::array<bool, (size_t) numSlots> taken {};
    for (const auto& state : list)
        if (state != nullptr)
            if (const int slot = slotOf (*state); slot >= 0)
                taken[(size_t) slot] = true;

    if (preferred >= 0 && preferred < numSlots && ! taken[(size_t) preferred])
        return preferred;
    int last = numSlots;
    while (last > 0 && ! taken[(size_t) (last - 1)])
        --last;
    if (last < numSlots)
        return last;
    for (int slot = 0; slot < numSlots; ++slot)
        if (! taken[(size_t) slot])
            return slot;
    return -1;
}

PluginState* InsertChain::add (std::unique_ptr<PluginState> state)
{
    if (state == nullptr)
        return nullptr;
    if (state->getId().isNull())
        state->setId (juce::Uuid());
    if (state->isUnplaced())
    {
        list.push_back (std::move (state));
        return list.back().get();
    }
    const int slot = freeSlot (slotOf (*state));
    if (slot < 0)
        return nullptr;
    state->setSlotIndex (slot);

    auto* added = state.get();
    const auto at = std::find_if (list.begin(), list.end(), [slot] (const auto& s) { return s != nullptr && s->getSlotIndex() > slot; });
    list.insert (at, std::move (state));
    return added;
}

std::vector<PluginState*> InsertChain::unplacedInserts() const
{
    std::vector<PluginState*> found;
    for (const auto& state : list)
        if (state != nullptr && state->isUnplaced())
            found.push_back (state.get());
    return found;
}

bool InsertChain::place (const juce::Uuid& id, int slot)
{
    auto* state = find (id);
    if (state == nullptr || ! state->isUnplaced() || slot < 0 || slot >= numSlots || isTaken (slot))
        return false;
    state->setUnplaced (false);
    state->setSlotIndex (slot);
    sortBySlot();
    return true;
}

std::unique_ptr<PluginState> InsertChain::remove (const juce::Uuid& id)
{
    if (id.isNull())
        return nullptr;
    const auto it = std::find_if (list.begin(), list.end(), [&id] (const auto& s) { return s != nullptr && s->getId() == id; });
    if (it == list.end())
        return nullptr;
    auto taken = std::move (*it);
    list.erase (it);
    return taken;
}

void InsertChain::assign (List inserts)
{
    list = std::move (inserts);
    (void) repair();
}

juce::StringArray InsertChain::repair()
{
    list.erase (std::remove (list.begin(), list.end(), nullptr), list.end());

    std::array<const PluginState*, (size_t) numSlots> holder {};
    std::vector<PluginState*> homeless;
    for (const auto& state : list)
    {
        if (state->getId().isNull())
            state->setId (juce::Uuid());
        if (state->isUnplaced())
            continue; // out of the chain until the user places it
        const int slot = slotOf (*state);
        if (slot >= 0 && holder[(size_t) slot] == nullptr)
            holder[(size_t) slot] = state.get();
        else
            homeless.push_back (state.get());
    }

    juce::StringArray moved;
    for (auto* state : homeless)
    {
        const int stored = state->getSlotIndex();
        const int within = slotOf (*state);
        state->setUnplaced (true); // takes no slot while a free one is looked for
        const int slot = freeSlot();
        auto line = "\"" + state->getPluginName() + "\""
                    + (stored < 0 ? juce::String (" stored without a slot") : " stored for slot " + juce::String (stored));
        if (within >= 0)
            line << ", which \"" << holder[(size_t) within]->getPluginName() << "\" holds,";
        else if (stored >= numSlots)
            line << ", beyond the chain's " << numSlots << " slots,";
        if (slot >= 0)
        {
            state->setUnplaced (false);
            state->setSlotIndex (slot);
            line << " is now in slot " << slot;
        }
        else
        {
            // The stored slot is kept, to say why it has none.
            line << " finds no free slot: it stays out of the chain, kept, until it is placed or removed";
        }
        moved.add (line);
    }
    sortBySlot();
    return moved;
}

void InsertChain::sortBySlot()
{
    // Inserts without a slot go last, in the order they came.
    std::stable_sort (list.begin(), list.end(), [] (const auto& a, const auto& b)
                      { return (unsigned) slotOf (*a) < (unsigned) slotOf (*b); });
}

juce::String InsertChain::describeTakenSlots() const
{
    juce::StringArray parts;
    for (int slot = 0; slot < numSlots; ++slot)
        if (const auto* state = atSlot (slot))
            parts.add (juce::String (slot) + " (" + state->getPluginName() + ")");
    if (parts.isEmpty())
        return "no slot";
    const auto last = parts[parts.size() - 1];
    parts.remove (parts.size() - 1);
    return (parts.isEmpty() ? juce::String ("slot ") : "slots " + parts.joinIntoString (", ") + " and ") + last;
}
} // namespace kavrodaw::model
