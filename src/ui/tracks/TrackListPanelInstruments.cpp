#include "ui/tracks/TrackListPanel.h"

#include "app/Logger.h"
#include "app/UserFolders.h"
#include "engine/AudioEngine.h"
#include "model/AtomicFileWriter.h"
#include "model/ProjectNotify.h"
#include "model/TrackActions.h"
#include "model/ValueTreeXmlReader.h"
#include "plugins/PluginManager.h"

namespace kavrodaw::ui
{
namespace
{
constexpr int maxRecentInstruments = 8;
// The file holds at most eight short elements; anything far larger is not ours.
constexpr juce::int64 maxRecentFileBytes = 64 * 1024;

const juce::Identifier recentRootType ("RecentInstruments");
const juce::Identifier instrumentType ("Instrument");
const juce::Identifier nameAttr ("name");
const juce::Identifier manufacturerAttr ("manufacturer");
const juce::Identifier formatAttr ("format");
const juce::Identifier identifierAttr ("identifier");
const juce::Identifier isInstrumentAttr ("isInstrument");

juce::ValueTree readRecentFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.isSymbolicLink() || file.getSize() > maxRecentFileBytes)
        return {};

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return {};

    return model::ValueTreeXmlReader::read (stream).tree;
}
} // namespace

juce::File TrackListPanel::getRecentInstrumentsFile()
{
    return kavroConfigFolder()
        .getChildFile ("recent_instruments.xml");
}

void TrackListPanel::addToRecentInstruments (const plugins::PluginDescription& description)
{
    const auto identifier = description.createIdentifierString();

    for (size_t i = 0; i < recentInstruments.size(); ++i)
    {
        if (recentIdentifiers[i] == identifier)
        {
            recentInstruments.erase (recentInstruments.begin() + (std::ptrdiff_t) i);
            recentIdentifiers.erase (recentIdentifiers.begin() + (std::ptrdiff_t) i);
            break;
        }
    }

    recentInstruments.insert (recentInstruments.begin(), description);
    recentIdentifiers.insert (recentIdentifiers.begin(), identifier);

    if ((int) recentInstruments.size() > maxRecentInstruments)
    {
        recentInstruments.resize (maxRecentInstruments);
        recentIdentifiers.resize (maxRecentInstruments);
    }

    Logger::info ("Added to recent instruments: " + description.name);
    saveRecentInstruments();
}

bool TrackListPanel::saveRecentInstruments()
{
    const auto file = getRecentInstrumentsFile();
    if (! file.getParentDirectory().createDirectory())
    {
        Logger::error ("Could not create the folder for recent instruments: " + file.getParentDirectory().getFullPathName());
        return false;
    }

    juce::ValueTree root (recentRootType);
    for (size_t i = 0; i < recentInstruments.size() && (int) i < maxRecentInstruments; ++i)
    {
        const auto& d = recentInstruments[i];
        juce::ValueTree child (instrumentType);
        child.setProperty (nameAttr, d.name, nullptr);
        child.setProperty (manufacturerAttr, d.manufacturerName, nullptr);
        child.setProperty (formatAttr, d.pluginFormatName, nullptr);
        child.setProperty (identifierAttr, recentIdentifiers[i], nullptr);
        child.setProperty (isInstrumentAttr, d.isInstrument ? "1" : "0", nullptr);
        root.appendChild (child, nullptr);
    }

    juce::String text;
    if (auto xml = root.createXml())
        text = xml->toString();

    const auto result = model::AtomicFileWriter::writeText (file, text);
    if (result.failed())
    {
        Logger::error ("Could not save recent instruments: " + result.getErrorMessage());
        return false;
    }

    Logger::info ("Saved " + juce::String ((int) recentInstruments.size()) + " recent instruments");
    return true;
}

void TrackListPanel::loadRecentInstruments()
{
    const auto file = getRecentInstrumentsFile();
    const auto root = readRecentFile (file);
    if (! root.isValid() || ! root.hasType (recentRootType))
    {
        if (file.existsAsFile())
            Logger::warning ("Ignored unreadable recent instruments file: " + file.getFullPathName());
        return;
    }

    recentInstruments.clear();
    recentIdentifiers.clear();

    const auto catalogue = pluginManager != nullptr ? pluginManager->getAllPlugins()
                                                    : juce::Array<plugins::PluginDescription>();

    for (int i = 0; i < root.getNumChildren() && i < maxRecentInstruments; ++i)
    {
        const auto child = root.getChild (i);
        if (! child.hasType (instrumentType))
            continue;

        plugins::PluginDescription d;
        d.name = child.getProperty (nameAttr).toString();
        d.manufacturerName = child.getProperty (manufacturerAttr).toString();
        d.pluginFormatName = child.getProperty (formatAttr).toString();
        d.isInstrument = child.hasProperty (isInstrumentAttr) ? (bool) child.getProperty (isInstrumentAttr) : true;
        auto identifier = child.getProperty (identifierAttr).toString();

        for (const auto& known : catalogue)
        {
            if (identifier.isNotEmpty() && known.createIdentifierString() == identifier)
            {
                d = known;
                break;
            }
        }

        if (d.name.isEmpty())
            continue;

        if (identifier.isEmpty())
            identifier = d.createIdentifierString();

        recentInstruments.push_back (d);
        recentIdentifiers.push_back (identifier);
    }

    Logger::info ("Loaded " + juce::String ((int) recentInstruments.size()) + " recent instruments");
}

void TrackListPanel::matchRecentInstrumentsToCatalogue()
{
    if (pluginManager == nullptr || recentInstruments.empty())
        return;

    const auto catalogue = pluginManager->getAllPlugins();
    for (size_t i = 0; i < recentInstruments.size(); ++i)
        for (const auto& known : catalogue)
            if (known.createIdentifierString() == recentIdentifiers[i])
            {
                recentInstruments[i] = known;
                break;
            }
}

std::pair<double, int> TrackListPanel::getInstrumentFormat() const
{
    return instruments().getFormat();
}

bool TrackListPanel::loadInstrumentToTrack (model::Track& track, const plugins::PluginDescription& description)
{
    try
    {
        Logger::info ("Loading instrument to track: " + track.getName() + ", plugin: " + description.name);

        if (description.name.isEmpty())
        {
            Logger::error ("Plugin description name is empty");
            return false;
        }

        if (pluginManager == nullptr)
        {
            Logger::error ("No plugin manager available");
            return false;
        }

        closeEditorWindowForTrack (track);

        const auto service = instruments();
        bool loaded = false;
        // One undo step, which gives the track back the instrument it had.
        if (performAction (std::make_unique<model::LoadInstrumentAction> (project, track.getId(), InstrumentService::makeRecord (description)->toValueTree(),
                                                                         [service] (model::Track& t) { return service.loadInstrument (t); })))
        {
            loaded = track.isInstrumentHostLoaded(); // the step unloaded what played before
        }
        else
        {
            service.storeInstrument (track, description);
            model::markDirtyAndNotify (project);
            loaded = service.loadInstrument (track);
        }

        if (! loaded)
        {
            Logger::error ("Failed to load instrument host: " + description.name);
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Plugin Load Failed",
                                                    "Failed to load the selected instrument: " + description.name, "OK");
            return false;
        }

        Logger::info ("Successfully loaded instrument: " + description.name + " to track: " + track.getName());
        project.sendChangeMessage();

        juce::Component::SafePointer<TrackListPanel> safe (this);
        const auto trackId = track.getId();
        juce::Timer::callAfterDelay (200, [safe, trackId] {
            if (safe == nullptr)
                return;
            if (auto* t = safe->project.getTrack (trackId))
                safe->trackInstrumentEditorRequested (*t);
        });
        return true;
    }
    catch (const std::exception& e)
    {
        Logger::error ("Exception in loadInstrumentToTrack: " + juce::String (e.what()));
    }
    catch (...)
    {
        Logger::error ("Unknown exception in loadInstrumentToTrack");
    }
    return false;
}
} // namespace kavrodaw::ui
