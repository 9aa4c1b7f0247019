#pragma once

#include "plugins/PluginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace kavrodaw::ui
{
/** Favourites and role tags of the plug-in windows, read through AppSettings but
    kept between reads: every row paint and tooltip asks for them, and each
    AppSettings read parses the whole settings file. The cache is keyed by the
    settings file's modification time and size, so a change made elsewhere
    (another window, another program) shows at the next read; the setters here
    drop it at once. Message thread only.
*/
class PluginMarks final
{
public:
    static juce::StringArray getFavorites();
    /** The same favourites as a set, for look-ups in long lists. */
    static const std::set<juce::String>& getFavoriteSet();
    static bool isFavorite (const juce::String& key);
    static void setFavorite (const juce::String& key, bool on);
    static juce::StringArray getRoles (const juce::String& key);
    static void setRoles (const juce::String& key, const juce::StringArray& roles);
    /** Appends each tag to its key's roles with a single write of the settings file. */
    static bool addRolesInOneWrite (const std::vector<std::pair<juce::String, juce::String>>& keyAndTag);

    /** Forgets what was read; the next call reads the settings file again. */
    static void invalidate();

private:
    PluginMarks() = delete;
};

/** Thumbnails of plug-in editors: PNG files named by the plug-in key. */
namespace PluginThumbnails
{
    /** "Kavro/plugin_thumbnails" in the user's application-data folder. */
    juce::File getThumbnailDir();

    /** The key with \ / : | * ? " < > made "_", cut to 128 characters. */
    juce::String sanitiseKey (const juce::String& key);

    /** The thumbnail file of a plug-in key (sanitised key + ".png"). */
    juce::File getThumbnailFile (const juce::String& key);

    /** Largest file and side that the browser decodes; larger ones show "no preview". */
    constexpr juce::int64 maxFileBytes = 8 * 1024 * 1024;
    constexpr int maxSide = 4096;

    enum class LoadResult
    {
        loaded,
        missing,
        unreadable,
        blank
    };

    /** Reads a thumbnail for the browser: size and PNG header checked before
        decoding; a decoded image of one colour (on a 16 x 16 grid) counts as
        blank. Only a blank file is deleted. A loaded image is returned through
        image, flattened over the background and cropped to 96 x 68.
    */
    LoadResult loadBrowserThumbnail (const juce::File& file, juce::Image& image);

    /** Decodes PNG bytes; a damaged, truncated or oversized file gives a null image. */
    juce::Image decodePng (const juce::MemoryBlock& bytes);

    /** True when every pixel of the 16 x 16 sampling grid equals the top-left one. */
    bool isBlankImage (const juce::Image& image);

    /** True when a thumbnail worth keeping is at the file: any file there counts, except a PNG
        whose every pixel is one colour, which is what older builds wrote for a
        plug-in that draws its own window and is taken again. Reads the file: the thumbnails'
        writer asks it, not the message thread. */
    bool hasKeptThumbnail (const juce::File& file);

    /** Flattens over the background and scales to cover 96 x 68, cutting the overflow evenly. */
    juce::Image makeBrowserThumbnail (const juce::Image& decoded);

    /** The editor window's final thumbnail: opaque over Theme::border, at most 400 x 300. */
    juce::Image makeFinalThumbnail (const juce::Image& capture);
    /** The same over the colour given (any thread). */
    juce::Image makeFinalThumbnail (const juce::Image& capture, juce::Colour background);

    /** True when the sampled top-left pixels all equal the centre (or the image is empty). */
    bool isLikelyBlankCapture (const juce::Image& image);

    /** Replaces the capture diagnostics beside the thumbnail with one line, stamped now and
        written by the thumbnails' writer after what was asked of it before (at once when
        called from the writer). */
    void writeCaptureDiag (const juce::File& thumbnailFile, const juce::String& key, const juce::String& message);

    /** Encodes the image as PNG through a temporary file and rename. Any thread. */
    juce::Result writePng (const juce::File& file, const juce::Image& image);

    /** Hands a capture of the editor to the thumbnails' writer: one thread of its own, which
        encodes and writes the files of every editor's captures in the order they came, so the
        message thread that took the capture holds none of the encoding or the disk. It writes
        the raw capture beside the thumbnail, then the final thumbnail (over Theme::border as it
        is now), then the diagnostics' line on how it went. Without overwrite, a thumbnail that
        is there by then (another window's) is kept and nothing is written. Each file replaces
        the old one whole, so a reader finds the old thumbnail or the new one, never a part; a
        write that fails leaves the old file and logs why. The capture is no longer used by the
        caller. Message thread. */
    void writeCapture (const juce::File& thumbnailFile, const juce::String& key, juce::Image capture, bool overwrite,
                       const juce::String& captureNote);

    /** Runs the job on the thumbnails' writer once what was asked of it before has ended
        (at once when called from the writer). */
    void afterWrites (std::function<void()> job);

    /** Waits until everything asked of the writer so far has ended. Not from the writer. */
    void waitForWrites();
} // namespace PluginThumbnails

/** Favourites first, then by name ignoring case; equal names keep their order.
    Each entry's key is made once, not once per comparison.
*/
void sortFavouritesFirst (std::vector<plugins::PluginDescription>& list, const std::set<juce::String>& favourites);

/** True when the name, maker or category holds the query (already trimmed and in lower
    case); an empty query matches every plug-in. */
bool pluginMatchesQuery (const plugins::PluginDescription& description, const juce::String& lowerCaseQuery);

/** The background of a plug-in list row: the accent when selected, else every second row inset. */
void fillPluginRowBackground (juce::Graphics& g, int row, bool selected);

/** A five-pointed star, first point straight up. */
juce::Path makeStarPath (juce::Point<float> centre, float outerRadius, float innerRadius);

/** The same font as the foundation uses elsewhere for a named embedded family. */
juce::Font makeFont (const juce::String& family, float height, bool bold = false);

/** makeFont at the height given for 100 %, grown with the theme's UI scale. */
juce::Font makeScaledFont (const juce::String& family, float height, bool bold = false);

/** A length given for 100 %, grown with the theme's UI scale (row heights, margins). */
int scaledLength (int length);
} // namespace kavrodaw::ui
