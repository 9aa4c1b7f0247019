#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>
#include <vector>

namespace kavrodaw::model
{
/** The plug-in that plays a record, as the record reaches it: the engine pairs each record
    with the source of the plug-in that plays it (plug-in hosting implements this). The
    source holds the engine's memory of that plug-in: the state it last wrote into it or
    read from it. Message thread.
*/
class LivePluginSource
{
public:
    virtual ~LivePluginSource() = default;

    /** The plug-in's state now, when a record's stored data is the state the engine last
        wrote into or read from this plug-in: it is then remembered as what the two hold.
        Nothing when the record holds something else (an edit the engine has yet to write,
        which is the truth until it does), and when the plug-in is gone, crashed or gives no
        state. */
    [[nodiscard]] virtual std::optional<juce::MemoryBlock> takeLiveStateFor (const juce::MemoryBlock& storedData) = 0;

    /** The plug-in's state now, whatever a record held: for a record that a new instance now
        plays in place of what it held (one the mixer put into its slot). Remembered as what the
        two hold. Nothing when the plug-in is gone, crashed or gives no state. */
    [[nodiscard]] virtual std::optional<juce::MemoryBlock> adoptLiveState() = 0;
};

/** The stored form of one hosted plug-in: identity, opaque state data, bypass,
    monitor-only, insert slot and whether it was missing at load. Holds no live plug-in.

    Its state data follows what its plug-in plays: while the engine has paired it with the
    plug-in that plays it (setPlayedBy), every read of the data (getState, getStateData,
    toValueTree, a copy, a comparison) takes the plug-in's live state into the record first,
    through takeLiveState, so that a snapshot, a save or a removal never keeps settings the
    plug-in left behind. The engine alone reads the data as stored (getStoredStateData),
    to compare it with what it last gave the plug-in. The pairing is not copied.
*/
class PluginState final
{
public:
    PluginState() = default;
    PluginState (const juce::String& pluginId, const juce::String& pluginName, const juce::String& pluginFormat);
    PluginState (const PluginState& other);
    PluginState& operator= (const PluginState& other);
    PluginState (PluginState&&) noexcept = default;
    PluginState& operator= (PluginState&&) noexcept = default;
    ~PluginState() = default;

    [[nodiscard]] juce::Uuid getId() const noexcept { return id; }
    void setId (const juce::Uuid& newId) noexcept { id = newId; }
    [[nodiscard]] const juce::String& getPluginId() const noexcept { return pluginId; }
    [[nodiscard]] const juce::String& getPluginName() const noexcept { return pluginName; }
    [[nodiscard]] const juce::String& getPluginFormat() const noexcept { return pluginFormat; }
    /** Another plug-in for the record: the one that played it no longer does (the pairing goes). */
    void setPluginInfo (const juce::String& newPluginId, const juce::String& newPluginName, const juce::String& newPluginFormat);
    /** The plug-in's maker as it ran here last (empty until it ran, and in older files): what a
        notice names when the plug-in is missing, where another maker's may share its name. */
    [[nodiscard]] const juce::String& getPluginMaker() const noexcept { return pluginMaker; }
    void setPluginMaker (const juce::String& maker) { pluginMaker = maker; }

    /** The state data, its plug-in's live state taken first (see takeLiveState). */
    [[nodiscard]] juce::MemoryBlock getState() const;
    /** The same data without a copy, for comparisons; the live state taken first. */
    [[nodiscard]] const juce::MemoryBlock& getStateData() const;
    /** An edit of the data: the engine writes it into the plug-in (it differs from what the
        engine last gave or read from it). */
    void setState (const juce::MemoryBlock& data) { stateData = data; }

    /** The data as stored, without taking the live state: for the engine's comparison with
        what it last wrote into or read from the plug-in, and its write of the record into it.
        Nothing else reads it (scripts/check-plugin-records.py keeps it so). */
    [[nodiscard]] const juce::MemoryBlock& getStoredStateData() const noexcept { return stateData; }

    /** The one road by which a record learns what its plug-in plays: when it is paired with a
        plug-in and its data is what the engine last wrote into or read from that plug-in, the
        plug-in's live state becomes the data (the engine remembers it, so it never writes it
        back). A record holding an edit the engine has not written yet keeps it. True when the
        data changed. The reads above call it on the message thread only (a crash copy
        written from another thread keeps the data as stored); a caller on another thread
        holds what guards the record there. */
    bool takeLiveState() const;

    /** A new instance plays the record in place of what it held (one the mixer loaded into its
        slot: a replacement, a copy, a plug-in put back): the record is paired with it and takes
        its state, and the plug-in remembers it, so the engine never writes the record's old data
        into the new instance. The same road as takeLiveState, for a plug-in the record did not
        play before. True when the data changed. Message thread. */
    bool adoptLiveState (const std::shared_ptr<LivePluginSource>& source);

    /** Pairs the record with the source of the plug-in that plays it (null: none does). The
        engine pairs each record it plays, and the mixer each it makes for a plug-in it loaded. */
    void setPlayedBy (const std::shared_ptr<LivePluginSource>& source) noexcept { playedBy = source; }
    [[nodiscard]] bool isPlayed() const noexcept { return ! playedBy.expired(); }
    [[nodiscard]] bool isBypassed() const noexcept { return bypassed; }
    void setBypassed (bool b) noexcept { bypassed = b; }
    [[nodiscard]] int getSlotIndex() const noexcept { return slotIndex; }
    void setSlotIndex (int s) noexcept { slotIndex = s; }
    [[nodiscard]] bool isPluginMissing() const noexcept { return pluginMissing; }
    void setPluginMissing (bool m) noexcept { pluginMissing = m; }
    /** An insert whose plug-in runs while the chain's output stays as it was before it. */
    [[nodiscard]] bool isMonitorOnly() const noexcept { return monitorOnly; }
    void setMonitorOnly (bool m) noexcept { monitorOnly = m; }
    /** An insert that found no slot in its chain (one more than the chain holds, or one
        stored for a slot another holds when none was free): it runs nowhere and stays out
        of the chain, on every road and across saves, until the user places it or removes
        it. Its slot index keeps the slot it was stored for, to say why. */
    [[nodiscard]] bool isUnplaced() const noexcept { return unplaced; }
    void setUnplaced (bool u) noexcept { unplaced = u; }

    [[nodiscard]] juce::ValueTree toValueTree() const;

    /** While one lives on the message thread, the reads above take no live state: for a save
        whose copy is taken right after the engine took every played record's live state
        (AudioEngine::syncTrackPluginStatesToModel), so that each plug-in is read once, not
        twice. Nothing runs between the two on that thread. */
    class StatesJustTaken final
    {
    public:
        StatesJustTaken();
        ~StatesJustTaken();
        JUCE_DECLARE_NON_COPYABLE (StatesJustTaken)
    };

    [[nodiscard]] static PluginState fromValueTree (const juce::ValueTree& tree);

    /** Decodes standard Base64 text; empty on failure. */
    [[nodiscard]] static juce::MemoryBlock base64ToMemoryBlock (const juce::String& text);

    /** Equal records hold the same fields; both take their live states first. */
    bool operator== (const PluginState& other) const;

private:
    bool sameFieldsAs (const PluginState& other) const noexcept;
    bool takeLiveStateOnMessageThread() const;

    juce::Uuid id = juce::Uuid::null();
    juce::String pluginId;
    juce::String pluginName;
    juce::String pluginFormat;
    juce::String pluginMaker;
    // Mutable: a read takes the live state in (takeLiveState), whatever the reader's constness.
    mutable juce::MemoryBlock stateData;
    bool bypassed = false;
    int slotIndex = -1;
    bool pluginMissing = false;
    bool monitorOnly = false;
    bool unplaced = false;
    // Not copied, not compared: a copy is a snapshot, which no plug-in plays.
    std::weak_ptr<LivePluginSource> playedBy;
};

/** Cleans an insert list read from a file (see InsertChain::repair): every insert keeps
    a valid slot of its own; one outside the chain or repeated takes a free slot, and
    stays out of the chain when none is free. */
void repairPluginChainSlotIndices (std::vector<std::unique_ptr<PluginState>>& plugins);
} // namespace kavrodaw::model
