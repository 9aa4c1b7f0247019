#pragma once

#include <functional>
#include <vector>

#include <juce_core/juce_core.h>

namespace kavrodaw::ui
{
/** The newest `capacity` records, oldest first, with UI callbacks under int ids.

    A ring: at the cap an add overwrites the oldest slot instead of moving the
    kept records. Message thread only; a callback must not register or remove
    callbacks on the same ring while it runs.
*/
template <typename Record>
class EventRing
{
public:
    using Callback = std::function<void (const Record&)>;

    explicit EventRing (int capacityToUse) : capacity (juce::jmax (1, capacityToUse))
    {
        records.reserve ((size_t) capacity);
    }

    /** Keeps a copy (dropping the oldest beyond the cap), then calls every callback,
        in registration order, with the record as given. */
    void add (const Record& record)
    {
        if ((int) records.size() < capacity)
        {
            records.push_back (record);
        }
        else
        {
            records[(size_t) head] = record;
            head = (head + 1) % capacity;
        }

        for (auto& entry : callbacks)
            if (entry.second != nullptr)
                entry.second (record);
    }

    int addCallback (Callback callback)
    {
        const auto id = nextCallbackId++;
        callbacks.emplace_back (id, std::move (callback));
        return id;
    }

    void removeCallback (int id)
    {
        std::erase_if (callbacks, [id] (const auto& entry) { return entry.first == id; });
    }

    /** Drops the records; callbacks and the id count stay. */
    void clear()
    {
        records.clear();
        head = 0;
    }

    int size() const noexcept { return (int) records.size(); }
    bool isEmpty() const noexcept { return records.empty(); }
    int getCapacity() const noexcept { return capacity; }

    /** The record at `index`, 0 being the oldest kept. */
    const Record& operator[] (int index) const
    {
        jassert (juce::isPositiveAndBelow (index, size()));
        return records[(size_t) ((head + index) % juce::jmax (1, size()))];
    }

    /** Oldest-first walk, for range-for. */
    class const_iterator
    {
    public:
        const_iterator (const EventRing& r, int i) : ring (&r), index (i) {}
        const Record& operator*() const { return (*ring)[index]; }
        const Record* operator->() const { return &(*ring)[index]; }
        const_iterator& operator++() { ++index; return *this; }
        bool operator== (const const_iterator& other) const { return index == other.index; }
        bool operator!= (const const_iterator& other) const { return index != other.index; }

    private:
        const EventRing* ring;
        int index;
    };

    const_iterator begin() const { return { *this, 0 }; }
    const_iterator end() const { return { *this, size() }; }

private:
    const int capacity;
    std::vector<Record> records;
    int head = 0; // the oldest record's slot once the ring is full
    std::vector<std::pair<int, Callback>> callbacks;
    int nextCallbackId = 0;
};
} // namespace kavrodaw::ui
