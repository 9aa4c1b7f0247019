#include "ui/library/SampleBrowser.h"

#include "app/Logger.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "library/preview/WaveformThumbnailCache.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kavrodaw::ui
{
namespace
{
constexpr double absentNumber = -999999.0;
constexpr int refreshLimit = 2000;
constexpr int pageSize = 200;
constexpr int rowHeight = 28;

juce::String trimmedOfSeparators (juce::String path)
{
    while (path.endsWithChar ('/') || path.endsWithChar ('\\'))
        path = path.dropLastCharacters (1);

    return path;
}

/** A search token, with its lower-case ASCII bytes when it is plain ASCII. */
struct Token
{
    juce::String text;
    std::string asciiLower;
    bool ascii = false;
};

bool containsIgnoringCase (const juce::String& text, const Token& token)
{
    if (! token.ascii)
        return text.containsIgnoreCase (token.text);

    // ASCII letters never match a byte of a multi-byte character, so the UTF-8 bytes can be
    // compared directly: no decoding per character.
    const auto* begin = text.toRawUTF8();
    const auto* end = begin + text.getNumBytesAsUTF8();
    return std::search (begin, end, token.asciiLower.begin(), token.asciiLower.end(),
                        [] (char a, char b) { return (char) std::tolower ((unsigned char) a) == b; })
           != end;
}

int compareNumbers (double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareText (const juce::String& a, const juce::String& b)
{
    const auto c = a.compareIgnoreCase (b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compareBy (int column, const stock::ui::SampleBrowserEntry& a, const stock::ui::SampleBrowserEntry& b)
{
    switch (column)
    {
        case SampleBrowser::sortName:     return compareText (a.name, b.name);
        case SampleBrowser::sortCategory: return compareText (a.category, b.category);
        case SampleBrowser::sortType:     return compareText (a.type, b.type);
        case SampleBrowser::sortTags:     return compareText (a.tags.value_or (juce::String()), b.tags.value_or (juce::String()));
        case SampleBrowser::sortLength:   return compareNumbers (a.durationMs, b.durationMs);
        case SampleBrowser::sortBpm:      return compareNumbers (a.bpm.value_or (absentNumber), b.bpm.value_or (absentNumber));
        case SampleBrowser::sortKey:      return compareText (a.key.value_or (juce::String()), b.key.value_or (juce::String()));
        case SampleBrowser::sortNote:     return compareNumbers (a.rootNote.value_or (-1), b.rootNote.value_or (-1));
        case SampleBrowser::sortCrest:    return compareNumbers (a.crestFactor.value_or (absentNumber), b.crestFactor.value_or (absentNumber));
        case SampleBrowser::sortRms:      return compareNumbers (a.rmsDb.value_or (absentNumber), b.rmsDb.value_or (absentNumber));
        case SampleBrowser::sortLufs:     return compareNumbers (a.loudnessLufs.value_or (absentNumber), b.loudnessLufs.value_or (absentNumber));
        default:                          return 0;
    }
}

void refillChoices (juce::ComboBox& box, const juce::StringArray& values, const juce::String& current)
{
    box.clear (juce::dontSendNotification);
    box.addItem ("All", 1);

    for (int i = 0; i < values.size(); ++i)
        box.addItem (values[i], i + 2);

    const auto index = current.isNotEmpty() && current != "All" ? values.indexOf (current) : -1;
    box.setSelectedId (index >= 0 ? index + 2 : 1, juce::dontSendNotification);
}
} // namespace

//==============================================================================
void SampleBrowser::setEntries (std::vector<Entry> rows)
{
    entries = std::move (rows);
    rebuildFilters();
    applyFilters();
    resized(); // the empty library's hint follows the rows
}

void SampleBrowser::rebuildFilters()
{
    categories.clear();
    types.clear();

    for (const auto& e : entries)
    {
        if (e.category.isNotEmpty())
            categories.addIfNotAlreadyThere (e.category);
        if (e.type.isNotEmpty())
            types.addIfNotAlreadyThere (e.type);
    }

    std::stable_sort (categories.begin(), categories.end(), [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });
    std::stable_sort (types.begin(), types.end(), [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });

    refillChoices (categoryCombo, categories, categoryFilter);
    refillChoices (typeCombo, types, typeFilter);
}

void SampleBrowser::applyFilters()
{
    filteredIndices.clear();

    const auto categoryOn = categoryFilter.isNotEmpty() && categoryFilter != "All";
    const auto typeOn = typeFilter.isNotEmpty() && typeFilter != "All";
    const auto packOn = packFilterRoot.isNotEmpty();

    juce::String forwardPrefix, backwardPrefix;

    if (packOn)
    {
        const auto root = trimmedOfSeparators (packFilterRoot);
        forwardPrefix = root.replaceCharacter ('\\', '/') + "/";
        backwardPrefix = root.replaceCharacter ('/', '\\') + "\\";

        if (packFilterFolder.isNotEmpty())
        {
            forwardPrefix += packFilterFolder.replaceCharacter ('\\', '/') + "/";
            backwardPrefix += packFilterFolder.replaceCharacter ('/', '\\') + "\\";
        }
    }

    std::vector<Token> tokens;

    for (const auto& raw : juce::StringArray::fromTokens (searchText, " _-", {}))
    {
        if (const auto trimmed = raw.trim(); trimmed.isNotEmpty())
        {
            Token token { trimmed, {}, true };

            for (const auto* c = trimmed.toRawUTF8(); *c != 0; ++c)
            {
                if ((unsigned char) *c >= 0x80)
                {
                    token.ascii = false;
                    break;
                }
                token.asciiLower += (char) std::tolower ((unsigned char) *c);
            }

            tokens.push_back (std::move (token));
        }
    }

    // A range filter at its full range is off, so samples measured outside it (an
    // unmeasurable -70 LUFS) still show until the user narrows it.
    const auto lufsLowOn = lufsMin > -60.0;
    const auto lufsHighOn = lufsMax < 0.0;

    for (int i = 0; i < (int) entries.size(); ++i)
    {
        const auto& e = entries[(size_t) i];

        if (favoritesOnly && ! e.isFavorite)
            continue;
        if (categoryOn && e.category != categoryFilter)
            continue;
        if (typeOn && e.type != typeFilter)
            continue;
        if (packOn && ! e.filePath.startsWith (forwardPrefix) && ! e.filePath.startsWith (backwardPrefix))
            continue;

        bool textMatches = true;

        for (const auto& token : tokens)
        {
            if (! (containsIgnoringCase (e.name, token) || containsIgnoringCase (e.category, token)
                   || containsIgnoringCase (e.type, token) || containsIgnoringCase (e.description, token)
                   || (e.tags.has_value() && containsIgnoringCase (*e.tags, token))))
            {
                textMatches = false;
                break;
            }
        }

        if (! textMatches)
            continue;
        if (loopsOnly && ! (e.tags.has_value() && e.tags->containsIgnoreCase ("loop")))
            continue;
        if (oneShotsOnly && e.durationMs > 2000.0)
            continue;
        if (e.loudnessLufs.has_value()
            && ((lufsLowOn && *e.loudnessLufs < lufsMin) || (lufsHighOn && *e.loudnessLufs > lufsMax)))
            continue;

        filteredIndices.push_back (i);
    }

    if (sortColumn != sortNone)
    {
        std::stable_sort (filteredIndices.begin(), filteredIndices.end(), [this] (int a, int b)
        {
            const auto cmp = compareBy (sortColumn, entries[(size_t) a], entries[(size_t) b]);
            return sortAscending ? cmp < 0 : cmp > 0;
        });
    }

    rowHoverAmounts.assign (filteredIndices.size(), 0.0f);
    hoveredRow = juce::jmin (hoveredRow, (int) filteredIndices.size() - 1);
    list.updateContent();
    list.repaint();
}

void SampleBrowser::applyDatabaseFilters()
{
    if (database != nullptr)
        refreshFromDatabase();
    else
        applyFilters();
}

void SampleBrowser::buildKeyFilterOptions()
{
    static const char* const notes[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    keyCombo.clear (juce::dontSendNotification);
    keyCombo.addItem ("All Keys", 1);
    int id = 2;

    for (const auto* note : notes)
    {
        keyCombo.addItem (juce::String (note) + "m", id++);
        keyCombo.addItem (juce::String (note) + "M", id++);
    }

    keyCombo.setSelectedId (1, juce::dontSendNotification);
}

//==============================================================================
void SampleBrowser::setDatabase (library::SampleLibraryDatabase* db)
{
    database = db;

    if (db != nullptr)
        refreshPacks();
}

void SampleBrowser::loadFromDatabase (library::SampleLibraryDatabase& db)
{
    database = &db;
    refreshPacks();
    refreshFromDatabase();
}

library::LibraryQuery SampleBrowser::buildDatabaseQuery (int limit, int offset) const
{
    library::LibraryQuery q;
    q.searchText = searchText;

    if (bpmMin > 40.0)
        q.bpmMin = bpmMin;
    if (bpmMax < 220.0)
        q.bpmMax = bpmMax;
    if (keyFilter.isNotEmpty())
        q.keyFilter = keyFilter;
    if (durationMinMs > 0.0)
        q.minDurationMs = durationMinMs;
    if (durationMaxMs < 60000.0)
        q.maxDurationMs = durationMaxMs;
    if (categoryFilter.isNotEmpty() && categoryFilter != "All")
        q.sourceFilter = categoryFilter;

    q.limit = limit;
    q.offset = offset;
    return q;
}

void SampleBrowser::refreshFromDatabase()
{
    if (database == nullptr || ! database->isOpen())
        return;

    const auto records = database->query (buildDatabaseQuery (refreshLimit, 0));
    std::vector<Entry> rows;
    rows.reserve (records.size());

    for (const auto& record : records)
        rows.push_back (recordToEntry (record));

    if (searchText.isNotEmpty())
        statusText = "Found " + juce::String ((int) records.size()) + " results for '" + searchText + "'";
    else
        statusText.clear();

    setEntries (std::move (rows));

    if (thumbnailCache != nullptr)
    {
        auto missing = std::make_shared<juce::StringArray>();

        for (const auto& e : entries)
            if (e.filePath.isNotEmpty() && ! thumbnailCache->hasThumbnail (e.filePath))
                missing->add (e.filePath);

        if (! missing->isEmpty())
            thumbnailCache->generateAsync (std::move (missing));
    }

    repaint();
}

void SampleBrowser::appendEntries (std::vector<Entry> rows, bool hasMore)
{
    entries.reserve (entries.size() + rows.size());

    for (auto& row : rows)
        entries.push_back (std::move (row));

    hasMorePages = hasMore;
    ++pagesLoaded;
    rebuildFilters();
    applyFilters();
    resized(); // the empty library's hint follows the rows

    if (hasMorePages)
        startTimerIfIdle (20);
}

void SampleBrowser::loadNextPage()
{
    if (! hasMorePages || database == nullptr || isLoading)
        return;

    const auto records = database->query (buildDatabaseQuery (pageSize, (int) entries.size()));
    entries.reserve (entries.size() + records.size());

    for (const auto& record : records)
        entries.push_back (recordToEntry (record));

    hasMorePages = records.size() == (size_t) pageSize;
    ++pagesLoaded;
    rebuildFilters();
    applyFilters();
}

void SampleBrowser::checkScrollForPagination()
{
    if (! hasMorePages || isLoading || getNumRows() == 0)
        return;

    auto* viewport = list.getViewport();

    if (viewport == nullptr)
        return;

    const auto bottom = viewport->getViewPositionY() + viewport->getViewHeight();

    if (bottom >= getNumRows() * rowHeight - 140)
        loadNextPage();
}

void SampleBrowser::setLoadingState (bool loading)
{
    isLoading = loading;

    if (loading)
    {
        entries.clear();
        filteredIndices.clear();
        rowHoverAmounts.clear();
        hasMorePages = false;
        pagesLoaded = 0;
        list.updateContent();
    }

    repaint();
}

void SampleBrowser::setScanningActive (bool active)
{
    scanningActive = active;

    if (active)
    {
        if (database != nullptr)
            scanningLabel.setVisible (true);
    }
    else
    {
        scanningLabel.setText ("Scanning...", juce::dontSendNotification);
        scanningLabel.setVisible (false);
    }

    resized();
    repaint();
}

void SampleBrowser::setAnalysisProgress (int done, int total)
{
    if (total <= 0)
        return;

    const auto percent = (int) ((double) done * 100.0 / (double) total);
    scanningLabel.setText (juce::String (percent) + "% (" + juce::String (done) + "/" + juce::String (total) + ")",
                           juce::dontSendNotification);
    scanningLabel.setVisible (true);
    repaint();
}

//==============================================================================
bool SampleBrowser::isInterestedInFileDrag (const juce::StringArray& files)
{
    bool accept = false;

    for (const auto& path : files)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;

        const juce::File file (path);
        const auto extension = file.getFileExtension().toLowerCase();

        if (file.isDirectory() || extension == ".wav" || extension == ".aiff" || extension == ".aif"
            || extension == ".flac" || extension == ".mp3")
        {
            accept = true;
            break;
        }
    }

    Logger::throttled ("sb-drag-interest", 500,
                       "SampleBrowser::isInterestedInFileDrag: " + juce::String (files.size()) + " file(s) -> "
                           + (accept ? "accept" : "reject"));
    return accept;
}

void SampleBrowser::fileDragEnter (const juce::StringArray& files, int, int)
{
    Logger::info ("SampleBrowser::fileDragEnter: " + juce::String (files.size()) + " file(s)");
    fileDragOver = true;
    repaint();
}

void SampleBrowser::fileDragExit (const juce::StringArray&)
{
    Logger::info ("SampleBrowser::fileDragExit");
    fileDragOver = false;
    repaint();
}

void SampleBrowser::filesDropped (const juce::StringArray& files, int, int)
{
    fileDragOver = false;
    Logger::info ("SampleBrowser::filesDropped: " + juce::String (files.size()) + " file(s) dropped for import");

    if (onFilesDropped)
    {
        Logger::info ("SampleBrowser::filesDropped: forwarding to onFilesDropped handler");
        onFilesDropped (files);
    }
    else
    {
        Logger::warning ("SampleBrowser::filesDropped: onFilesDropped handler is NULL -- import path was never wired "
                         "(check SampleLibraryFeature::wireSampleBrowserFileDrop)");
    }

    repaint();
}
} // namespace kavrodaw::ui
