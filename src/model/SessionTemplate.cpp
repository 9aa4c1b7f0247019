#include "model/SessionTemplate.h"

namespace kavrodaw::model
{
namespace
{
template <typename Vector>
void eraseAt (Vector& v, std::size_t index)
{
    if (index < v.size())
        v.erase (v.begin() + (std::ptrdiff_t) index);
}
} // namespace

void SessionTemplate::addTag (const juce::String& tag)
{
    if (std::find (tags.begin(), tags.end(), tag) == tags.end())
        tags.push_back (tag);
}

void SessionTemplate::removeTag (const juce::String& tag)
{
    if (auto it = std::find (tags.begin(), tags.end(), tag); it != tags.end())
        tags.erase (it);
}

void SessionTemplate::removeTrackTemplate (std::size_t index) { eraseAt (trackTemplates, index); }
void SessionTemplate::removeBusTemplate (std::size_t index) { eraseAt (busTemplates, index); }
void SessionTemplate::removeMasterPlugin (std::size_t index) { eraseAt (masterChain, index); }

bool SessionTemplate::applyToProject (Project& project) const
{
    for (const auto& b : busTemplates)
        applyBusTemplate (b, project);

    for (const auto& t : trackTemplates)
        applyTrackTemplate (t, project);

    applyMasterChain (project);
    project.setTempo (tempo);
    project.getTempoMap().setTimeSignature (timeSigNumerator, timeSigDenominator);
    return true;
}

Bus* SessionTemplate::findOrCreateBus (Project& project, const juce::String& busName, BusType type) const
{
    if (auto* bus = project.getBusByName (busName))
        return bus;

    return project.addBus (busName, type);
}

void SessionTemplate::applyBusTemplate (const BusTemplate& b, Project& project) const
{
    auto* bus = project.addBus (b.name, b.type);
    if (bus == nullptr)
        return;

    bus->setColor (b.colour);
    bus->setVolumeDb (b.volumeDb);
    bus->setPan (b.pan);
    bus->setMuted (b.muted);
    bus->setSoloed (b.soloed);

    for (const auto& preset : b.insertPlugins)
        bus->addPlugin (std::make_unique<PluginState> (preset.pluginId, preset.displayName, "VST3"));

    if (b.outputBusName != "Master")
    {
        auto* output = findOrCreateBus (project, b.outputBusName, BusType::submix);
        if (output == nullptr)
            return;

        project.setBusOutput (bus->getId(), output->getId()); // a route that would loop is refused there
    }
}

void SessionTemplate::applyTrackTemplate (const TrackTemplate& t, Project& project) const
{
    auto* track = project.addTrack (t.name, t.type, -1);
    if (track == nullptr)
        return;

    track->setColor (t.colour);
    track->setVolumeDb (t.volumeDb);
    track->setPan (t.pan);
    track->setMuted (t.muted);
    track->setSoloed (t.soloed);
    track->setArmed (t.armed);
    track->setHeight (t.height);

    if (t.instrumentPluginId.isNotEmpty())
    {
        const auto format = t.instrumentPluginFormat.isNotEmpty() ? t.instrumentPluginFormat : juce::String ("VST3");
        track->setInstrumentPlugin (std::make_unique<PluginState> (t.instrumentPluginId, t.instrumentPluginName, format));
    }

    if (t.drumMap.has_value())
        track->setDrumMap (*t.drumMap);

    for (const auto& preset : t.insertPlugins)
        track->addPlugin (std::make_unique<PluginState> (preset.pluginId, preset.displayName, "VST3"));

    if (t.outputBusName.equalsIgnoreCase ("Master"))
    {
        if (auto* master = project.getMasterBus())
            track->getRouting().setOutputBusId (master->getId());
    }
    else if (auto* output = findOrCreateBus (project, t.outputBusName, BusType::submix))
    {
        track->getRouting().setOutputBusId (output->getId());
    }

    // Sends are kept: the aux bus is found or made, and the track feeds it.
    for (const auto& s : t.sends)
    {
        auto* destination = findOrCreateBus (project, s.destinationBusName, BusType::auxSend);
        if (destination == nullptr)
            continue;

        SendConfig send;
        send.destinationBusId = destination->getId();
        send.setGainDb (s.gainDb);
        send.preFader = s.preFader;
        send.enabled = s.enabled;
        track->getRouting().addSend (send);
    }

    double start = 0.0;
    for (const auto& pattern : t.midiPatterns)
    {
        TimeRange range;
        range.startBeat = start;
        range.endBeat = start + pattern.getLengthBeats();
        auto clip = std::make_unique<Clip> (pattern.getName(), ClipType::midi, range);

        auto& data = clip->getOrCreateMidiData();
        for (const auto& note : pattern.getNotes())
            data.addNote (note);

        track->addClip (std::move (clip));
        start += pattern.getLengthBeats() + 1.0;
    }
}

void SessionTemplate::applyMasterChain (Project& project) const
{
    if (auto* master = project.getMasterBus())
        for (const auto& preset : masterChain)
            master->addPlugin (std::make_unique<PluginState> (preset.pluginId, preset.displayName, "VST3"));
}
} // namespace kavrodaw::model
