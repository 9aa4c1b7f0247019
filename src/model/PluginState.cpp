#include "model/PluginState.h"

#include "model/InsertChain.h"
#include "model/ModelIds.h"
#include "model/ModelValues.h"

namespace kavrodaw::model
{
PluginState::PluginState (const juce::String& newPluginId, const juce::String& newPluginName, const juce::String& newPluginFormat)
    : pluginId (newPluginId), pluginName (newPluginName), pluginFormat (newPluginFormat)
{
}

PluginState::PluginState (const PluginState& other)
{
    *this = other;
}

PluginState& PluginState::operator= (const PluginState& other)
{
    if (this == &other)
        return *this;
    // A copy is a snapshot: it holds what the plug-in plays now.
    (void) other.takeLiveStateOnMessageThread();
    id = other.id;
    pluginId = other.pluginId;
    pluginName = other.pluginName;
    pluginFormat = other.pluginFormat;
    pluginMaker = other.pluginMaker;
    stateData = other.stateData;
    bypassed = other.bypassed;
    slotIndex = other.slotIndex;
    pluginMissing = other.pluginMissing;
    monitorOnly = other.monitorOnly;
    unplaced = other.unplaced;
    playedBy.reset();
    return *this;
}

bool PluginState::sameFieldsAs (const PluginState& o) const noexcept
{
    return id == o.id && pluginId == o.pluginId && pluginName == o.pluginName && pluginFormat == o.pluginFormat
           && pluginMaker == o.pluginMaker && stateData == o.stateData && bypassed == o.bypassed && slotIndex == o.slotIndex
           && pluginMissing == o.pluginMissing && monitorOnly == o.monitorOnly && unplaced == o.unplaced;
}

bool PluginState::operator== (const PluginState& other) const
{
    (void) takeLiveStateOnMessageThread();
    (void) other.takeLiveStateOnMessageThread();
    return sameFieldsAs (other);
}

void PluginState::setPluginInfo (const juce::String& newPluginId, const juce::String& newPluginName, const juce::String& newPluginFormat)
{
    if (newPluginId != pluginId || newPluginName != pluginName || newPluginFormat != pluginFormat)
        playedBy.reset();
    pluginId = newPluginId;
    pluginName = newPluginName;
    pluginFormat = newPluginFormat;
}

namespace
{
    // Message thread only: the StatesJustTaken scopes open there.
    int statesJustTakenDepth = 0;
} // namespace

PluginState::StatesJustTaken::StatesJustTaken()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++statesJustTakenDepth;
}

PluginState::StatesJustTaken::~StatesJustTaken()
{
    --statesJustTakenDepth;
}

bool PluginState::takeLiveStateOnMessageThread() const
{
    // A read elsewhere (a crash copy written from another thread) keeps the data as stored,
    // and so does one right after the engine took every played record's live state.
    return juce::MessageManager::existsAndIsCurrentThread() && statesJustTakenDepth == 0 && takeLiveState();
}

bool PluginState::takeLiveState() const
{
    const auto source = playedBy.lock();
    if (source == nullptr)
        return false;
    auto live = source->takeLiveStateFor (stateData);
    if (! live.has_value() || live->isEmpty() || *live == stateData)
        return false;
    stateData = std::move (*live);
    return true;
}

bool PluginState::adoptLiveState (const std::shared_ptr<LivePluginSource>& source)
{
    playedBy = source;
    if (source == nullptr)
        return false;
    auto live = source->adoptLiveState();
    if (! live.has_value() || live->isEmpty() || *live == stateData)
        return false;
    stateData = std::move (*live);
    return true;
}

juce::MemoryBlock PluginState::getState() const
{
    (void) takeLiveStateOnMessageThread();
    return stateData;
}

const juce::MemoryBlock& PluginState::getStateData() const
{
    (void) takeLiveStateOnMessageThread();
    return stateData;
}

juce::MemoryBlock PluginState::base64ToMemoryBlock (const juce::String& text)
{
    juce::MemoryOutputStream out;
    if (text.isEmpty() || ! juce::Base64::convertFromBase64 (out, text))
        return {};
    return out.getMemoryBlock();
}

juce::ValueTree PluginState::toValueTree() const
{
    (void) takeLiveStateOnMessageThread();
    juce::ValueTree t (ids::PluginState);
    t.setProperty (ids::id, id.toString(), nullptr);
    t.setProperty (ids::pluginId, pluginId, nullptr);
    t.setProperty (ids::pluginName, pluginName, nullptr);
    t.setProperty (ids::pluginFormat, pluginFormat, nullptr);
    t.setProperty (ids::bypassed, bypassed, nullptr);
    t.setProperty (ids::slotIndex, slotIndex, nullptr);
    t.setProperty (ids::pluginMissing, pluginMissing, nullptr);
    // Written only when set: a file without it (also one of an older build) reads as off.
    if (monitorOnly)
        t.setProperty (ids::monitorOnly, true, nullptr);
    if (unplaced)
        t.setProperty (ids::unplaced, true, nullptr);
    if (pluginMaker.isNotEmpty())
        t.setProperty (ids::pluginMaker, pluginMaker, nullptr);
    if (stateData.getSize() > 0)
        t.setProperty (ids::stateData, stateData.toBase64Encoding(), nullptr);
    return t;
}

PluginState PluginState::fromValueTree (const juce::ValueTree& t)
{
    PluginState s;
    s.id = values::readUuid (t, ids::id);
    s.pluginId = values::readString (t, ids::pluginId);
    s.pluginName = values::readString (t, ids::pluginName);
    s.pluginFormat = values::readString (t, ids::pluginFormat);
    s.bypassed = values::readBool (t, ids::bypassed, false);
    s.slotIndex = values::readInt (t, ids::slotIndex, -1);
    s.pluginMissing = values::readBool (t, ids::pluginMissing, false);
    s.monitorOnly = values::readBool (t, ids::monitorOnly, false);
    s.unplaced = values::readBool (t, ids::unplaced, false);
    s.pluginMaker = values::readString (t, ids::pluginMaker);

    const auto text = values::readString (t, ids::stateData);
    if (text.isNotEmpty())
    {
        juce::MemoryBlock block;
        if (block.fromBase64Encoding (text))
            s.stateData = std::move (block);
        else
            s.stateData = base64ToMemoryBlock (text);
    }
    return s;
}

void repairPluginChainSlotIndices (std::vector<std::unique_ptr<PluginState>>& plugins)
{
    (void) InsertChain (plugins).repair();
}
} // namespace kavrodaw::model
