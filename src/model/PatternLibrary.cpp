#include "model/PatternLibrary.h"

#include "app/AtomicFileWriter.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "model/ModelIds.h"
#include "model/ModelValues.h"

#include <algorithm>
#include <set>

namespace kavrodaw::model
{
namespace
{
const char* const genreNames[] = { "Rock", "Pop", "Jazz", "Classical", "Electronic", "HipHop",
                                   "Country", "Funk", "Blues", "Metal", "World", "Other" };
const char* const instrumentNames[] = { "Drums", "Bass", "Piano", "Guitar", "Strings", "Brass",
                                        "Woodwinds", "Synth", "Pad", "Lead", "Percussion", "Other" };

// Older files hold local times in this form, to the second.
constexpr const char* timeFormat = "%Y-%m-%d %H:%M:%S";

// Written beside the catalogue's own properties so that what the catalogue
// form cannot hold comes back whole: the pattern's free genre text (the
// catalogue genre takes the "genre" attribute) and lists whose items contain ",".
const juce::Identifier patternGenreAttribute { "patternGenre" };
const juce::Identifier tagListAttribute { "tagList" };
const juce::Identifier keywordListAttribute { "keywordList" };

/** ISO 8601 with milliseconds and the UTC offset, which reads back to the millisecond. */
juce::String timeToText (juce::Time t)
{
    return t.toISO8601 (true);
}

std::optional<juce::Time> parseLocalTime (const juce::String& text);

/** Reads the ISO form, or the older local form to the second. */
std::optional<juce::Time> parseStoredTime (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.length() >= 19 && trimmed[10] == 'T' && trimmed.substring (0, 4).containsOnly ("0123456789"))
    {
        const auto parsed = juce::Time::fromISO8601 (trimmed);
        if (parsed.toMilliseconds() != 0 || trimmed.startsWith ("1970-01-01T"))
            return parsed;
        return std::nullopt;
    }
    return parseLocalTime (trimmed);
}

/** A list as JSON text, written only when the joined form would split an item. */
void writeListExactly (juce::ValueTree& tree, const juce::Identifier& attribute, const juce::StringArray& items)
{
    bool needed = false;
    for (const auto& item : items)
        needed = needed || item.containsChar (',');

    if (! needed)
        return;

    juce::Array<juce::var> list;
    for (const auto& item : items)
        list.add (item);
    tree.setProperty (attribute, JsonWriter::toString (list, true), nullptr);
}

/** The list from its JSON text; nullopt when there is none or it is not a list of texts. */
std::optional<juce::StringArray> readListExactly (const juce::ValueTree& tree, const juce::Identifier& attribute)
{
    if (! tree.hasProperty (attribute))
        return std::nullopt;

    juce::var parsed;
    if (OutsideText::parseJson (tree[attribute].toString(), OutsideText::JsonType::array, parsed).failed())
        return std::nullopt;

    juce::StringArray items;
    for (const auto& item : *parsed.getArray())
    {
        if (! item.isString())
            return std::nullopt;
        items.add (item.toString());
    }
    return items;
}

/** Parses local time written as "YYYY-MM-DD HH:MM:SS"; nullopt when it does not match. */
std::optional<juce::Time> parseLocalTime (const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text.trim(), "- :", {});
    if (parts.size() != 6)
        return std::nullopt;
    for (const auto& p : parts)
        if (p.isEmpty() || ! p.containsOnly ("0123456789"))
            return std::nullopt;

    const int year = parts[0].getIntValue(), month = parts[1].getIntValue(), day = parts[2].getIntValue();
    const int hours = parts[3].getIntValue(), minutes = parts[4].getIntValue(), seconds = parts[5].getIntValue();
    if (month < 1 || month > 12 || day < 1 || day > 31 || hours > 23 || minutes > 59 || seconds > 60)
        return std::nullopt;
    return juce::Time (year, month - 1, day, hours, minutes, seconds, 0, true);
}

juce::StringArray splitList (const juce::String& text)
{
    juce::StringArray out;
    if (text.isNotEmpty())
        out.addTokens (text, ",", {});
    return out;
}
} // namespace

void PatternLibrary::addPattern (std::unique_ptr<MidiPattern> pattern)
{
    if (pattern == nullptr)
        return;
    const auto now = juce::Time::getCurrentTime();
    PatternMetadata m;
    m.addedAt = now;
    m.lastUsed = now;
    metadata[pattern->getId()] = m;
    patterns.push_back (std::move (pattern));
}

bool PatternLibrary::removePattern (juce::Uuid id)
{
    const auto before = patterns.size();
    patterns.erase (std::remove_if (patterns.begin(), patterns.end(),
                                    [&] (const auto& p) { return p->getId() == id; }),
                    patterns.end());
    if (patterns.size() == before)
        return false;
    metadata.erase (id);
    return true;
}

MidiPattern* PatternLibrary::getPattern (juce::Uuid id) const
{
    for (const auto& p : patterns)
        if (p->getId() == id)
            return p.get();
    return nullptr;
}

MidiPattern* PatternLibrary::getPatternByName (const juce::String& name) const
{
    for (const auto& p : patterns)
        if (p->getName() == name)
            return p.get();
    return nullptr;
}

template <typename Keep>
std::vector<MidiPattern*> PatternLibrary::patternsWhere (Keep&& keep) const
{
    std::vector<MidiPattern*> out;
    for (const auto& p : patterns)
        if (keep (*p))
            out.push_back (p.get());
    return out;
}

std::vector<MidiPattern*> PatternLibrary::getAll() const
{
    return patternsWhere ([] (const MidiPattern&) { return true; });
}

std::vector<MidiPattern*> PatternLibrary::searchByGenre (PatternGenre genre) const
{
    return patternsWhere ([this, genre] (const MidiPattern& p)
                          {
                              const auto* m = getMetadata (p.getId());
                              return m != nullptr && m->genre == genre;
                          });
}

std::vector<MidiPattern*> PatternLibrary::searchByInstrument (PatternInstrument instrument) const
{
    return patternsWhere ([this, instrument] (const MidiPattern& p)
                          {
                              const auto* m = getMetadata (p.getId());
                              return m != nullptr && m->instrument == instrument;
                          });
}

std::vector<MidiPattern*> PatternLibrary::searchByTags (const juce::StringArray& query) const
{
    return patternsWhere ([this, &query] (const MidiPattern& p)
                          {
                              const auto* m = getMetadata (p.getId());
                              return m != nullptr
                                     && std::all_of (query.begin(), query.end(), [m] (const juce::String& t) { return m->tags.contains (t); });
                          });
}

std::vector<MidiPattern*> PatternLibrary::searchByKeyword (const juce::String& keyword) const
{
    const auto query = keyword.toLowerCase();
    return patternsWhere ([this, &query] (const MidiPattern& p)
                          {
                              const auto* m = getMetadata (p.getId());
                              if (m == nullptr)
                                  return false;
                              auto match = p.getName().toLowerCase().contains (query);
                              for (int i = 0; ! match && i < m->keywords.size(); ++i)
                                  match = m->keywords[i].toLowerCase().contains (query);
                              return match;
                          });
}

std::vector<MidiPattern*> PatternLibrary::searchByDuration (double lengthBeats) const
{
    return patternsWhere ([lengthBeats] (const MidiPattern& p) { return std::abs (p.getLengthBeats() - lengthBeats) < 0.01; });
}

std::vector<MidiPattern*> PatternLibrary::getRecentPatterns (int count) const
{
    if (count <= 0)
        return {};

    std::vector<std::pair<juce::Time, MidiPattern*>> used;
    for (const auto& p : patterns)
        if (const auto* m = getMetadata (p->getId()))
            used.emplace_back (m->lastUsed, p.get());

    std::sort (used.begin(), used.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<MidiPattern*> out;
    for (size_t i = 0; i < used.size() && (int) i < count; ++i)
        out.push_back (used[i].second);
    return out;
}

void PatternLibrary::setPatternGenre (juce::Uuid id, PatternGenre genre)
{
    if (auto* m = getMetadata (id))
        m->genre = genre;
}

void PatternLibrary::setPatternInstrument (juce::Uuid id, PatternInstrument instrument)
{
    if (auto* m = getMetadata (id))
        m->instrument = instrument;
}

void PatternLibrary::setPatternTags (juce::Uuid id, const juce::StringArray& tags)
{
    if (auto* m = getMetadata (id))
        m->tags = tags;
}

void PatternLibrary::setPatternKeywords (juce::Uuid id, const juce::StringArray& keywords)
{
    if (auto* m = getMetadata (id))
        m->keywords = keywords;
}

PatternGenre PatternLibrary::getPatternGenre (juce::Uuid id) const
{
    const auto* m = getMetadata (id);
    return m != nullptr ? m->genre : PatternGenre::Other;
}

PatternInstrument PatternLibrary::getPatternInstrument (juce::Uuid id) const
{
    const auto* m = getMetadata (id);
    return m != nullptr ? m->instrument : PatternInstrument::Other;
}

juce::StringArray PatternLibrary::getPatternTags (juce::Uuid id) const
{
    const auto* m = getMetadata (id);
    return m != nullptr ? m->tags : juce::StringArray();
}

juce::StringArray PatternLibrary::getPatternKeywords (juce::Uuid id) const
{
    const auto* m = getMetadata (id);
    return m != nullptr ? m->keywords : juce::StringArray();
}

PatternLibrary::PatternMetadata* PatternLibrary::getMetadata (juce::Uuid id)
{
    const auto it = metadata.find (id);
    return it != metadata.end() ? &it->second : nullptr;
}

const PatternLibrary::PatternMetadata* PatternLibrary::getMetadata (juce::Uuid id) const
{
    const auto it = metadata.find (id);
    return it != metadata.end() ? &it->second : nullptr;
}

void PatternLibrary::updateLastUsed (juce::Uuid id)
{
    if (auto* m = getMetadata (id))
    {
        m->lastUsed = juce::Time::getCurrentTime();
        ++m->useCount;
    }
}

std::vector<PatternGenre> PatternLibrary::getAllGenres() const
{
    std::set<int> seen;
    for (const auto& [id, m] : metadata)
        seen.insert ((int) m.genre);
    std::vector<PatternGenre> out;
    for (auto v : seen)
        out.push_back ((PatternGenre) v);
    return out;
}

std::vector<PatternInstrument> PatternLibrary::getAllInstruments() const
{
    std::set<int> seen;
    for (const auto& [id, m] : metadata)
        seen.insert ((int) m.instrument);
    std::vector<PatternInstrument> out;
    for (auto v : seen)
        out.push_back ((PatternInstrument) v);
    return out;
}

juce::StringArray PatternLibrary::getAllTags() const
{
    std::set<juce::String, bool (*) (const juce::String&, const juce::String&)> seen (
        [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });
    for (const auto& [id, m] : metadata)
        for (const auto& t : m.tags)
            seen.insert (t);
    juce::StringArray out;
    for (const auto& t : seen)
        out.add (t);
    return out;
}

juce::String PatternLibrary::genreToString (PatternGenre genre) const
{
    const auto v = (int) genre;
    return v >= 0 && v <= 10 ? genreNames[v] : "Other";
}

juce::String PatternLibrary::instrumentToString (PatternInstrument instrument) const
{
    const auto v = (int) instrument;
    return v >= 0 && v <= 10 ? instrumentNames[v] : "Other";
}

PatternGenre PatternLibrary::stringToGenre (const juce::String& text) const
{
    for (int i = 0; i <= 10; ++i)
        if (text == genreNames[i])
            return (PatternGenre) i;
    return PatternGenre::Other;
}

PatternInstrument PatternLibrary::stringToInstrument (const juce::String& text) const
{
    for (int i = 0; i <= 10; ++i)
        if (text == instrumentNames[i])
            return (PatternInstrument) i;
    return PatternInstrument::Other;
}

juce::ValueTree PatternLibrary::toValueTree() const
{
    juce::ValueTree t (ids::PatternLibrary);
    juce::ValueTree list (ids::Patterns);
    for (const auto& p : patterns)
    {
        auto pt = p->toValueTree();
        if (const auto* m = getMetadata (p->getId()))
        {
            pt.setProperty (ids::genre, genreToString (m->genre), nullptr);
            pt.setProperty (patternGenreAttribute, p->getGenre(), nullptr);
            pt.setProperty (ids::instrument, instrumentToString (m->instrument), nullptr);
            pt.setProperty (ids::tags, m->tags.joinIntoString (","), nullptr);
            writeListExactly (pt, tagListAttribute, m->tags);
            pt.setProperty (ids::keywords, m->keywords.joinIntoString (","), nullptr);
            writeListExactly (pt, keywordListAttribute, m->keywords);
            pt.setProperty (ids::addedAt, timeToText (m->addedAt), nullptr);
            pt.setProperty (ids::lastUsed, timeToText (m->lastUsed), nullptr);
            pt.setProperty (ids::useCount, m->useCount, nullptr);
        }
        list.appendChild (pt, nullptr);
    }
    t.appendChild (list, nullptr);
    return t;
}

std::unique_ptr<PatternLibrary> PatternLibrary::fromValueTree (const juce::ValueTree& t)
{
    auto lib = std::make_unique<PatternLibrary>();
    const auto now = juce::Time::getCurrentTime();
    for (const auto& child : t.getChildWithName (ids::Patterns))
    {
        auto pattern = MidiPattern::fromValueTree (child);
        if (child.hasProperty (patternGenreAttribute))
            pattern->setGenre (values::readString (child, patternGenreAttribute));

        PatternMetadata m;
        m.genre = lib->stringToGenre (values::readString (child, ids::genre, "Other"));
        m.instrument = lib->stringToInstrument (values::readString (child, ids::instrument, "Other"));
        m.tags = readListExactly (child, tagListAttribute).value_or (splitList (values::readString (child, ids::tags)));
        m.keywords = readListExactly (child, keywordListAttribute).value_or (splitList (values::readString (child, ids::keywords)));
        m.addedAt = parseStoredTime (values::readString (child, ids::addedAt)).value_or (now);
        m.lastUsed = parseStoredTime (values::readString (child, ids::lastUsed)).value_or (now);
        m.useCount = std::max (0, values::readInt (child, ids::useCount, 0));
        lib->metadata[pattern->getId()] = m;
        lib->patterns.push_back (std::move (pattern));
    }
    return lib;
}

bool PatternLibrary::saveToFile (const juce::File& file) const
{
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    const auto result = AtomicFileWriter::writeText (file, toValueTree().toXmlString (format));
    if (result.failed())
        Logger::warning ("PatternLibrary: could not save " + file.getFileName() + ": " + result.getErrorMessage());
    return result.wasOk();
}

bool PatternLibrary::loadFromFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    std::unique_ptr<juce::XmlElement> xml;
    if (const auto read = OutsideText::readXmlFile (file, xml, {}, 256 * 1024 * 1024); read.failed())
    {
        Logger::warning ("PatternLibrary: " + read.getErrorMessage());
        return false;
    }

    const auto tree = juce::ValueTree::fromXml (*xml);

    // A file of another kind must not replace the library: the root has to be ours.
    if (! tree.isValid() || ! tree.hasType (ids::PatternLibrary))
        return false;

    auto loaded = fromValueTree (tree);
    patterns = std::move (loaded->patterns);
    metadata = std::move (loaded->metadata);
    return true;
}
} // namespace kavrodaw::model
