#include "model/RoutingConfig.h"

#include "model/ModelIds.h"
#include "model/ModelLists.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

namespace kavrodaw::model
{
void SendConfig::setGainDb (float db) noexcept
{
    gainDb = db;
    gainLinear = ranges::decibelsToGain (db);
}

juce::ValueTree SendConfig::toValueTree() const
{
    juce::ValueTree t (ids::SendConfig);
    t.setProperty (ids::destinationBusId, destinationBusId.toString(), nullptr);
    t.setProperty (ids::gainDb, (double) gainDb, nullptr);
    t.setProperty (ids::preFader, preFader, nullptr);
    t.setProperty (ids::enabled, enabled, nullptr);
    return t;
}

SendConfig SendConfig::fromValueTree (const juce::ValueTree& t)
{
    SendConfig s;
    s.destinationBusId = values::readUuid (t, ids::destinationBusId);
    s.setGainDb (ranges::decibels (values::readFloat (t, ids::gainDb, 0.0f)));
    s.preFader = values::readBool (t, ids::preFader, false);
    s.enabled = values::readBool (t, ids::enabled, true);
    return s;
}

//==============================================================================
int RoutingConfig::addSend (const SendConfig& send)
{
    for (size_t i = 0; i < sends.size(); ++i)
    {
        if (sends[i].destinationBusId == send.destinationBusId)
        {
            sends[i] = send;
            return (int) i;
        }
    }
    sends.push_back (send);
    return (int) sends.size() - 1;
}

void RoutingConfig::removeSend (int index)
{
    if (index >= 0 && index < getNumSends())
        sends.erase (sends.begin() + index);
}

void RoutingConfig::removeSend (const juce::Uuid& destination)
{
    const auto it = std::find_if (sends.begin(), sends.end(),
                                  [&] (const SendConfig& s) { return s.destinationBusId == destination; });
    if (it != sends.end())
        sends.erase (it);
}

SendConfig* RoutingConfig::getSend (int index) noexcept
{
    return index >= 0 && index < getNumSends() ? &sends[(size_t) index] : nullptr;
}

const SendConfig* RoutingConfig::getSend (int index) const noexcept
{
    return index >= 0 && index < getNumSends() ? &sends[(size_t) index] : nullptr;
}

SendConfig* RoutingConfig::getSend (const juce::Uuid& destination) noexcept
{
    for (auto& s : sends)
        if (s.destinationBusId == destination)
            return &s;
    return nullptr;
}

const SendConfig* RoutingConfig::getSend (const juce::Uuid& destination) const noexcept
{
    for (const auto& s : sends)
        if (s.destinationBusId == destination)
            return &s;
    return nullptr;
}

juce::ValueTree RoutingConfig::toValueTree() const
{
    juce::ValueTree t (ids::RoutingConfig);
    t.setProperty (ids::outputBusId, outputBusId.toString(), nullptr);
    t.setProperty (ids::inputChannel, inputChannel, nullptr);
    t.appendChild (lists::write (ids::Sends, sends), nullptr);
    return t;
}

RoutingConfig RoutingConfig::fromValueTree (const juce::ValueTree& t)
{
    RoutingConfig r;
    r.outputBusId = values::readUuid (t, ids::outputBusId);
    r.inputChannel = values::readInt (t, ids::inputChannel, -1);
    lists::read (t, ids::Sends, r.sends);
    return r;
}
} // namespace kavrodaw::model
