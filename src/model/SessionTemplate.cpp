#include "model/SessionTemplate.h"

#include "app/NameText.h"
#include "model/NameRule.h"

#include <map>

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

std::unique_ptr<PluginState> stateFor (const PluginPreset& preset)
{
    return std::make_unique<PluginState> (preset.pluginId, preset.displayName,
                                          preset.pluginFormat.isNotEmpty() ? preset.pluginFormat : juce::String ("VST3"));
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

/** One application of a template: the project, the buses it made under each name the
    template wrote (by NameText::key), and the notes for the caller. */
struct SessionTemplate::Application
{
    Project& project;
    Notes* notes;
    std::map<juce::String, juce::Uuid> madeBuses;

    void note (const juce::String& line) const
    {
        if (notes != nullptr)
            notes->lines.add (line);
    }

    /** Adds the plug-ins that have an identifier; the others are notes, not inserts. */
    template <typename Owner>
    void addPlugins (Owner& owner, const std::vector<PluginPreset>& presets, const juce::String& ownerName) const
    {
        for (const auto& preset : presets)
        {
            if (preset.pluginId.isEmpty())
            {
                if (preset.displayName.isNotEmpty())
                    note (ownerName + ": " + preset.displayName);
                continue;
            }
            if (owner.addPlugin (stateFor (preset)) == nullptr)
                note (ownerName + ": the insert chain is full; " + preset.displayName + " was left out");
        }
    }
};

bool SessionTemplate::applyToProject (Project& project, Notes* notes) const
{
    Application application { project, notes, {} };
    for (const auto& b : busTemplates)
        applyBusTemplate (b, application);

    for (const auto& t : trackTemplates)
    {
        const auto made = applyTrackTemplate (t, application);
        if (notes != nullptr)
            notes->madeTracks.push_back (made);
    }

    applyMasterChain (application);
    project.setTempo (tempo);
    project.getTempoMap().setTimeSignature (timeSigNumerator, timeSigDenominator);
    return true;
}

Bus* SessionTemplate::findOrCreateBus (Application& application, const juce::String& busName, BusType type) const
{
    auto& project = application.project;
    // A bus this template made answers to the name the template gave it, numbered or not.
    if (const auto made = application.madeBuses.find (NameText::key (busName)); made != application.madeBuses.end())
        if (auto* bus = project.getBus (made->second))
            return bus;

    if (auto* bus = project.getBusByName (busName))
        return bus;

    const auto name = NameRule::choose (project, NameRule::Kind::bus, busName, NameRule::WhenTaken::number);
    if (name.isRefused())
    {
        application.note ("Bus " + NameRule::quoted (NameText::clean (busName).trim()) + " was not made: " + name.refusal);
        return nullptr;
    }
    auto* bus = project.addBus (name.name, type);
    if (bus != nullptr)
        application.madeBuses[NameText::key (busName)] = bus->getId();
    return bus;
}

void SessionTemplate::applyBusTemplate (const BusTemplate& b, Application& application) const
{
    auto& project = application.project;
    const auto name = NameRule::choose (project, NameRule::Kind::bus, b.name, NameRule::WhenTaken::number);
    if (name.isRefused())
    {
        application.note ("Bus " + NameRule::quoted (NameText::clean (b.name).trim()) + " was not made: " + name.refusal);
        return;
    }
    if (name.note.isNotEmpty())
        application.note ("Bus: " + name.note);

    auto* bus = project.addBus (name.name, b.type);
    if (bus == nullptr)
        return;
    application.madeBuses[NameText::key (b.name)] = bus->getId();

    bus->setColor (b.colour);
    bus->setVolumeDb (b.volumeDb);
    bus->setPan (b.pan);
    bus->setMuted (b.muted);
    bus->setSoloed (b.soloed);

    application.addPlugins (*bus, b.insertPlugins, "Bus " + NameRule::quoted (name.name));

    if (! NameText::sameName (b.outputBusName, "Master"))
    {
        auto* output = findOrCreateBus (application, b.outputBusName, BusType::submix);
        if (output == nullptr)
            return;

        project.setBusOutput (bus->getId(), output->getId()); // a route that would loop is refused there
    }
}

juce::Uuid SessionTemplate::applyTrackTemplate (const TrackTemplate& t, Application& application) const
{
    auto& project = application.project;
    const auto name = NameRule::forTrack (project, t.name);
    if (name.isRefused())
    {
        application.note ("A track was not made: " + name.refusal);
        return {};
    }
    if (name.note.isNotEmpty())
        application.note ("Track: " + name.note);

    auto* track = project.addTrack (name.name, t.type, -1);
    if (track == nullptr)
        return {};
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

    application.addPlugins (*track, t.insertPlugins, "Track " + NameRule::quoted (name.name));

    if (NameText::sameName (t.outputBusName, "Master"))
    {
        if (auto* master = project.getMasterBus())
            track->getRouting().setOutputBusId (master->getId());
    }
    else if (auto* output = findOrCreateBus (application, t.outputBusName, BusType::submix))
    {
        track->getRouting().setOutputBusId (output->getId());
    }

    // Sends are kept: the aux bus is found or made, and the track feeds it.
    for (const auto& s : t.sends)
    {
        auto* destination = findOrCreateBus (application, s.destinationBusName, BusType::auxSend);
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
    return track->getId();
}

void SessionTemplate::applyMasterChain (Application& application) const
{
    if (auto* master = application.project.getMasterBus())
        application.addPlugins (*master, masterChain, "Master");
}
} // namespace kavrodaw::model
