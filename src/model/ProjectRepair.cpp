#include "app/NameText.h"
#include "model/ModelRanges.h"
#include "model/NameRule.h"
#include "model/Project.h"

#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

namespace kavrodaw::model
{
namespace
{
// Names longer than this come only from damaged or hostile files; they are
// shortened so that views and logs stay usable.
constexpr int maxNameLength = ranges::maxNameLength;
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

/** A clip whose end is not after its start, or that starts before zero, keeps its
    content: its start comes inside the timeline and it gets its old length where
    that was positive, else one bar of four beats, ending by the timeline's end. */
void repairClipSpan (const Track& track, Clip& clip, juce::StringArray& notes)
{
    const auto old = clip.getRange();
    if (ranges::isTimelineSpan (old.startBeat, old.endBeat))
        return;

    constexpr double fallbackLengthBeats = 4.0;
    const double oldLength = old.endBeat - old.startBeat;
    const double length = std::isfinite (oldLength) && oldLength > 0.0 ? std::min (oldLength, ranges::maxTimelineBeats)
                                                                       : fallbackLengthBeats;
    TimeRange range;
    range.startBeat = std::min (ranges::timelineBeat (old.startBeat), ranges::maxTimelineBeats - length);
    range.endBeat = range.startBeat + length;
    clip.setRange (range);

    notes.add ("clip \"" + clip.getName() + "\" on track \"" + track.getName() + "\" spanned "
               + juce::String (old.startBeat) + ".." + juce::String (old.endBeat) + " beats, placed at "
               + juce::String (range.startBeat) + ".." + juce::String (range.endBeat));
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
        for (auto& c : t->getClips())
        {
            shortenText (c->getName(), maxNameLength, "clip name", [&] (auto s) { c->setName (s); }, notes);
            repairClipSpan (*t, *c, notes);
        }
    }

    // Track, bus, VCA group and marker names too long to keep are cut where every name is
    // settled (settleNamesAfterLoad), which names each in what it tells.

    //==============================================================================
    // Outputs. A track whose output names no bus of the project plays into the master mix;
    // it is stored so (no output), so that a route to the master finds it there already.
    // (Tracks an agent made were given a random id naming no bus.)
    for (auto& t : tracks)
    {
        auto& routing = t->getRouting();
        const auto output = routing.getOutputBusId();
        if (output.isNull() || getBus (output) != nullptr || (masterBus != nullptr && masterBus->getId() == output))
            continue;
        routing.setOutputBusId (juce::Uuid::null());
        notes.add ("track \"" + t->getName() + "\" played into a bus the project does not have: it plays into the master mix, as it did");
    }

    //==============================================================================
    // Folder links. Every step below walks each track a bounded number of
    // times, so that a project of thousands of nested folders loads in linear time.
    std::unordered_map<juce::String, Track*> byId;
    byId.reserve (tracks.size());
    for (auto& t : tracks)
        byId.emplace (t->getId().toString(), t.get());

    const auto find = [&byId] (const juce::Uuid& id) -> Track*
    {
        const auto found = byId.find (id.toString());
        return found != byId.end() ? found->second : nullptr;
    };

    // A parent must be another track that is a folder.
    for (auto& t : tracks)
    {
        if (! t->hasParent())
            continue;

        const auto* parent = find (t->getParentTrackId());
        if (parent == nullptr || parent == t.get() || ! parent->isFolderTrack())
        {
            t->setParentTrackId (juce::Uuid::null());
            notes.add ("track \"" + t->getName() + "\" linked to a missing or non-folder parent, moved to top level");
        }
    }

    // Cycles: walk up from every track not yet known to reach the top; the link
    // that closes a loop is cut. A track is walked over once as unresolved, after
    // which it is known to reach the top, so the whole pass is linear.
    enum class Walk : unsigned char { unseen, onPath, reachesTop };
    std::unordered_map<Track*, Walk> walked;
    walked.reserve (tracks.size());

    for (auto& t : tracks)
    {
        std::vector<Track*> path;
        auto* current = t.get();

        for (int steps = 0; current != nullptr && steps <= getNumTracks(); ++steps)
        {
            auto& state = walked[current];
            if (state == Walk::reachesTop)
                break;

            if (state == Walk::onPath)
            {
                // The last track on the path links back into it: cut that link.
                auto* closing = path.back();
                closing->setParentTrackId (juce::Uuid::null());
                notes.add ("folder cycle through \"" + closing->getName() + "\" broken");
                break;
            }

            state = Walk::onPath;
            path.push_back (current);
            current = current->hasParent() ? find (current->getParentTrackId()) : nullptr;
        }

        for (auto* onPath : path)
            walked[onPath] = Walk::reachesTop;
    }

    // Child lists follow the parent links: listed children that really name this
    // folder keep their order, others are dropped, unlisted ones are appended.
    std::unordered_map<Track*, std::vector<Track*>> childrenOf;
    for (auto& t : tracks)
        if (t->hasParent())
            if (auto* parent = find (t->getParentTrackId()))
                childrenOf[parent].push_back (t.get());

    for (auto& folder : tracks)
    {
        const auto before = folder->getChildTrackIds();
        std::vector<juce::Uuid> rebuilt;
        std::set<juce::String> listed;

        if (folder->isFolderTrack())
        {
            for (const auto& childId : before)
            {
                const auto* child = find (childId);
                if (child != nullptr && child->getParentTrackId() == folder->getId() && listed.insert (childId.toString()).second)
                    rebuilt.push_back (childId);
            }

            if (const auto children = childrenOf.find (folder.get()); children != childrenOf.end())
                for (const auto* t : children->second)
                    if (listed.insert (t->getId().toString()).second)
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
juce::StringArray Project::settleNamesAfterLoad()
{
    // The first thing of a kind to hold a name keeps it (cleaned); a later one that meets it is
    // numbered. A number is chosen past every name the file keeps, before it or after it, so a
    // name that met nothing ("Keys 2") never loses its own to an earlier thing's number. Every id
    // of the kind is left out of the project's own list: the names settled here are what counts.
    juce::StringArray renamed;
    const auto settle = [&] (NameRule::Kind kind, const std::vector<juce::Uuid>& ids, auto&& nameOf, auto&& fallbackOf, auto&& rename)
    {
        const auto readsAsMaster = [&] (const juce::String& name)
        {
            return kind == NameRule::Kind::bus
                   && (NameText::readsAs (name, "Master") || (masterBus != nullptr && NameText::readsAs (name, masterBus->getName())));
        };

        // A name from the file is cut by its length before any work on its characters: a name of
        // megabytes would otherwise be cleaned and compared whole (only its start can be kept).
        const auto boundedNameOf = [&] (size_t i)
        {
            const auto name = nameOf (i);
            return name.length() > 4 * maxNameLength ? name.substring (0, 4 * maxNameLength) : name;
        };

        std::vector<bool> keeps (ids.size(), false);
        juce::StringArray kept;
        std::set<juce::String> keptKeys;
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const auto cleaned = NameRule::capped (boundedNameOf (i)).name;
            if (cleaned.isNotEmpty() && ! readsAsMaster (cleaned) && keptKeys.insert (NameText::key (cleaned)).second)
            {
                keeps[i] = true;
                kept.add (cleaned);
            }
        }

        juce::StringArray given;
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const auto name = boundedNameOf (i);
            // Nearly every name is its own: it is kept without asking the rule about every other one.
            if (keeps[i] && name == name.trim() && ! NameText::isBlank (name) && name.length() <= maxNameLength)
            {
                given.add (name);
                continue;
            }
            auto taken = given;
            if (! keeps[i])
                taken.addArray (kept);
            const auto chosen = NameRule::settled (*this, kind, name, fallbackOf (i), ids, taken);
            given.add (chosen.name);
            if (chosen.name != name)
                rename (i, chosen.name);
            // Outer spaces trimmed change nothing a reader sees, and are not told.
            if (chosen.note.isEmpty())
                continue;
            auto note = chosen.note;
            // A name too long to show whole is named by its start, so the reader knows which it was.
            if (NameText::clean (name).trim().length() > maxNameLength)
                note = "a " + NameRule::describe (kind) + " named " + NameRule::quoted (NameText::clean (name).trim().substring (0, 32) + "...")
                       + ": " + note;
            renamed.add (note.substring (0, 1).toUpperCase() + note.substring (1));
        }
    };

    const auto idsOf = [] (const auto& list)
    {
        std::vector<juce::Uuid> ids;
        for (const auto& item : list)
            ids.push_back (item->getId());
        return ids;
    };

    settle (NameRule::Kind::track, idsOf (tracks), [&] (size_t i) { return tracks[i]->getName(); },
            [&] (size_t i) { return juce::String (tracks[i]->isFolderTrack() ? "Folder" : "Untitled Track"); },
            [&] (size_t i, const juce::String& name) { tracks[i]->setName (name); });
    settle (NameRule::Kind::bus, idsOf (buses), [&] (size_t i) { return buses[i]->getName(); },
            [] (size_t) { return juce::String ("Untitled Bus"); }, [&] (size_t i, const juce::String& name) { buses[i]->setName (name); });
    settle (NameRule::Kind::vcaGroup, idsOf (vcaGroups), [&] (size_t i) { return vcaGroups[i]->getName(); },
            [] (size_t) { return juce::String ("VCA Group"); }, [&] (size_t i, const juce::String& name) { vcaGroups[i]->setName (name); });
    if (markerTrack != nullptr)
    {
        const auto& markers = markerTrack->getMarkers();
        const auto ids = idsOf (markers);
        settle (NameRule::Kind::marker, ids, [&] (size_t i) { return markers[i]->getName(); },
                [] (size_t) { return juce::String ("Untitled Marker"); },
                [&] (size_t i, const juce::String& name) { markerTrack->renameMarker (ids[i], name); });
    }
    return renamed;
}
} // namespace kavrodaw::model
