#include "model/Project.h"

#include <cmath>
#include <set>

namespace kavrodaw::model
{
namespace
{
// Names longer than this come only from damaged or hostile files; they are
// shortened so that views and logs stay usable.
constexpr int maxNameLength = 1024;
constexpr int maxDescriptionLength = 65536;

template <typename SetName>
void shortenText (const juce::String& text, int maxLength, const juce::String& what, SetName&& setName,
                  juce::StringArray& notes)
{
    if (text.length() <= maxLength)
        return;

    setName (text.substring (0, maxLength));
    notes.add (what + " longer than " + juce::String (maxLength) + " characters shortened");
}

bool isUsableNumber (double v, double lo, double hi)
{
    return std::isfinite (v) && v >= lo && v <= hi;
}
} // namespace

void Project::repairAfterLoad (juce::StringArray& notes)
{
    //==============================================================================
    // Metadata numbers
    if (! isUsableNumber (metadata.sampleRate, 8000.0, 768000.0))
    {
        metadata.sampleRate = 44100.0;
        notes.add ("sample rate out of range, set to 44100");
    }

    if (metadata.bufferSize < 16 || metadata.bufferSize > 65536)
    {
        metadata.bufferSize = 512;
        notes.add ("buffer size out of range, set to 512");
    }

    if (! isUsableNumber (metadata.tempo, 1.0, 999.0))
    {
        metadata.tempo = 120.0;
        notes.add ("saved tempo out of range, set to 120");
    }

    if (metadata.timeSigNumerator < 1 || metadata.timeSigNumerator > 64 || metadata.timeSigDenominator < 1
        || metadata.timeSigDenominator > 64)
    {
        metadata.timeSigNumerator = 4;
        metadata.timeSigDenominator = 4;
        notes.add ("saved time signature out of range, set to 4/4");
    }

    //==============================================================================
    // Text lengths
    shortenText (metadata.name, maxNameLength, "project name", [this] (auto s) { metadata.name = s; }, notes);
    shortenText (metadata.author, maxNameLength, "author", [this] (auto s) { metadata.author = s; }, notes);
    shortenText (metadata.description, maxDescriptionLength, "description", [this] (auto s) { metadata.description = s; }, notes);

    for (auto& t : tracks)
    {
        shortenText (t->getName(), maxNameLength, "track name", [&] (auto s) { t->setName (s); }, notes);
        for (auto& c : t->getClips())
            shortenText (c->getName(), maxNameLength, "clip name", [&] (auto s) { c->setName (s); }, notes);
    }

    for (auto& b : buses)
        shortenText (b->getName(), maxNameLength, "bus name", [&] (auto s) { b->setName (s); }, notes);

    for (auto& g : vcaGroups)
        shortenText (g->getName(), maxNameLength, "VCA group name", [&] (auto s) { g->setName (s); }, notes);

    if (markerTrack != nullptr)
    {
        std::vector<std::pair<juce::Uuid, juce::String>> renames;
        for (const auto& m : markerTrack->getMarkers())
            if (m->getName().length() > maxNameLength)
                renames.emplace_back (m->getId(), m->getName().substring (0, maxNameLength));

        for (const auto& [id, name] : renames)
            markerTrack->renameMarker (id, name);

        if (! renames.empty())
            notes.add ("marker name longer than " + juce::String (maxNameLength) + " characters shortened");
    }

    //==============================================================================
    // Folder links: a parent must be another track that is a folder.
    for (auto& t : tracks)
    {
        if (! t->hasParent())
            continue;

        const auto* parent = getTrack (t->getParentTrackId());
        if (parent == nullptr || parent == t.get() || ! parent->isFolderTrack())
        {
            t->setParentTrackId (juce::Uuid::null());
            notes.add ("track \"" + t->getName() + "\" linked to a missing or non-folder parent, moved to top level");
        }
    }

    // Cycles: walk up from every track; the link that closes a loop is cut.
    for (auto& t : tracks)
    {
        std::set<juce::String> onPath { t->getId().toString() };
        auto* current = t.get();

        for (int steps = 0; current != nullptr && current->hasParent() && steps <= getNumTracks(); ++steps)
        {
            const auto parentId = current->getParentTrackId();
            if (! onPath.insert (parentId.toString()).second)
            {
                current->setParentTrackId (juce::Uuid::null());
                notes.add ("folder cycle through \"" + current->getName() + "\" broken");
                break;
            }
            current = getTrack (parentId);
        }
    }

    // Child lists follow the parent links: listed children that really name this
    // folder keep their order, others are dropped, unlisted ones are appended.
    for (auto& folder : tracks)
    {
        const auto before = folder->getChildTrackIds();
        std::vector<juce::Uuid> rebuilt;
        std::set<juce::String> listed;

        if (folder->isFolderTrack())
        {
            for (const auto& childId : before)
            {
                const auto* child = getTrack (childId);
                if (child != nullptr && child->getParentTrackId() == folder->getId() && listed.insert (childId.toString()).second)
                    rebuilt.push_back (childId);
            }

            for (const auto& t : tracks)
                if (t->getParentTrackId() == folder->getId() && listed.insert (t->getId().toString()).second)
                    rebuilt.push_back (t->getId());
        }

        if (rebuilt.size() != before.size() || ! std::equal (rebuilt.begin(), rebuilt.end(), before.begin()))
        {
            folder->clearChildTrackIds();
            for (const auto& id : rebuilt)
                folder->addChildTrackId (id);

            notes.add ("child list of \"" + folder->getName() + "\" rebuilt from its children's links");
        }
    }
}
} // namespace kavrodaw::model
