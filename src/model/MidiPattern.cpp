#include "model/MidiPattern.h"

#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/ModelLists.h"
#include "model/ModelValues.h"

#include <algorithm>

namespace kavrodaw::model
{
MidiPattern::MidiPattern() = default;

MidiPattern::MidiPattern (const juce::String& patternName) : name (patternName) {}

void MidiPattern::addNote (const MidiNote& note)
{
    notes.insert (std::lower_bound (notes.begin(), notes.end(), note), note);
}

void MidiPattern::removeNote (int index)
{
    if (index >= 0 && index < getNoteCount())
        notes.erase (notes.begin() + index);
}

void MidiPattern::addCC (const MidiCC& cc)
{
    controlChanges.insert (std::lower_bound (controlChanges.begin(), controlChanges.end(), cc), cc);
}

void MidiPattern::addTag (const juce::String& tag)
{
    if (! hasTag (tag))
        tags.push_back (tag);
}

bool MidiPattern::hasTag (const juce::String& tag) const
{
    return std::find (tags.begin(), tags.end(), tag) != tags.end();
}

void MidiPattern::removeTag (const juce::String& tag)
{
    const auto it = std::find (tags.begin(), tags.end(), tag);
    if (it != tags.end())
        tags.erase (it);
}

MidiClip MidiPattern::toMidiClip (double startBeat) const
{
    MidiClip clip (name + " Clip");
    clip.setRange ({ startBeat, 0, startBeat + lengthBeats, 0 });
    for (auto note : notes)
    {
        note.startBeat += startBeat;
        clip.addNote (note);
    }
    for (auto cc : controlChanges)
    {
        cc.beat += startBeat;
        clip.addCC (cc);
    }
    clip.setLoopEnabled (true);
    clip.setLoopLength (lengthBeats);
    return clip;
}

juce::ValueTree MidiPattern::toValueTree() const
{
    juce::ValueTree t (ids::MidiPattern);
    t.setProperty (ids::id, id.toString(), nullptr);
    t.setProperty (ids::name, name, nullptr);
    t.setProperty (ids::lengthBeats, lengthBeats, nullptr);
    t.setProperty (ids::genre, genre, nullptr);
    t.setProperty (ids::generatedBy, generatedBy, nullptr);
    t.appendChild (lists::write (ids::Notes, notes), nullptr);
    t.appendChild (lists::write (ids::ControlChanges, controlChanges), nullptr);

    juce::ValueTree tagList (ids::Tags);
    for (const auto& tag : tags)
    {
        juce::ValueTree tagTree (ids::Tag);
        tagTree.setProperty (ids::value, tag, nullptr);
        tagList.appendChild (tagTree, nullptr);
    }
    t.appendChild (tagList, nullptr);
    return t;
}

std::unique_ptr<MidiPattern> MidiPattern::fromValueTree (const juce::ValueTree& t)
{
    auto p = std::make_unique<MidiPattern>();
    const auto idText = values::readString (t, ids::id);
    if (idText.isNotEmpty())
        p->id = juce::Uuid (idText);
    p->name = values::readString (t, ids::name, "Untitled Pattern");
    p->lengthBeats = std::max (0.0, ranges::beats (values::readDouble (t, ids::lengthBeats, 4.0)));
    p->genre = values::readString (t, ids::genre);
    p->generatedBy = values::readString (t, ids::generatedBy, "user");
    lists::read (t, ids::Notes, p->notes);
    lists::read (t, ids::ControlChanges, p->controlChanges);

    // Sorted insertion relies on position order.
    std::stable_sort (p->notes.begin(), p->notes.end());
    std::stable_sort (p->controlChanges.begin(), p->controlChanges.end());

    for (const auto& tagTree : t.getChildWithName (ids::Tags))
        p->tags.push_back (values::readString (tagTree, ids::value));
    return p;
}
} // namespace kavrodaw::model
