#include "ui/plugin_windows/PluginWindowSupport.h"

#include "app/AppSettings.h"
#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/SerialWorker.h"
#include "app/UserFolders.h"
#include "ui/Theme.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace kavrodaw::ui
{
namespace
{
    struct MarksCache
    {
        bool valid = false;
        juce::int64 modified = 0;
        juce::int64 size = -1;
        juce::StringArray favorites;
        std::set<juce::String> favoriteSet;
        juce::var roles;
    };

    MarksCache& cache()
    {
        static MarksCache instance;
        return instance;
    }

    /** Drops the cache when the settings file is no longer the one it was read from. */
    MarksCache& freshCache()
    {
        auto& c = cache();
        const auto file = AppSettings::getSettingsFile();
        const auto modified = file.getLastModificationTime().toMilliseconds();
        const auto size = file.existsAsFile() ? file.getSize() : -1;

        if (! c.valid || modified != c.modified || size != c.size)
        {
            c.valid = true;
            c.modified = modified;
            c.size = size;
            c.favorites = AppSettings::getPluginFavorites();
            c.favoriteSet = std::set<juce::String> (c.favorites.begin(), c.favorites.end());
            c.roles = AppSettings::getPluginRoles();
        }
        return c;
    }
} // namespace

juce::StringArray PluginMarks::getFavorites()                 { return freshCache().favorites; }
const std::set<juce::String>& PluginMarks::getFavoriteSet() { return freshCache().favoriteSet; }
bool PluginMarks::isFavorite (const juce::String& key)        { return freshCache().favoriteSet.count (key) > 0; }

void PluginMarks::setFavorite (const juce::String& key, bool on)
{
    AppSettings::setPluginFavorite (key, on);
    invalidate();
}

juce::StringArray PluginMarks::getRoles (const juce::String& key)
{
    if (auto* roles = freshCache().roles.getDynamicObject())
        return AppSettings::toAllAsText (roles->getProperty (key));
    return {};
}

bool PluginMarks::addRolesInOneWrite (const std::vector<std::pair<juce::String, juce::String>>& keyAndTag)
{
    const auto ok = AppSettings::modifyRoot ([&keyAndTag] (juce::DynamicObject& root)
    {
        static const juce::Identifier rolesKey ("pluginRoles");
        auto all = root.getProperty (rolesKey);
        if (all.getDynamicObject() == nullptr)
            all = juce::var (new juce::DynamicObject());
        auto* object = all.getDynamicObject();

        for (const auto& [key, tag] : keyAndTag)
        {
            auto roles = AppSettings::toAllAsText (object->getProperty (key));
            if (! roles.contains (tag))
                roles.add (tag);
            object->setProperty (key, AppSettings::fromNonBlankStrings (roles));
        }
        root.setProperty (rolesKey, all);
        return ! keyAndTag.empty();
    });
    invalidate();
    return ok;
}

void PluginMarks::setRoles (const juce::String& key, const juce::StringArray& roles)
{
    AppSettings::setPluginRolesForKey (key, roles);
    invalidate();
}

void PluginMarks::invalidate() { cache().valid = false; }

//==============================================================================
namespace PluginThumbnails
{
    juce::Image decodePng (const juce::MemoryBlock& bytes)
    {
        // libpng's simplified reader reports a damaged file as a failure. (The framework's
        // reader lets libpng jump into a stack frame that has returned when a file is
        // truncated or its data is corrupt, which crashes.)
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory (&image, bytes.getData(), bytes.getSize()) == 0)
            return {};

        if (image.width == 0 || image.height == 0 || image.width > (png_uint_32) maxSide || image.height > (png_uint_32) maxSide)
        {
            png_image_free (&image);
            return {};
        }

        image.format = PNG_FORMAT_RGBA;
        std::vector<juce::uint8> pixels (PNG_IMAGE_SIZE (image));
        if (png_image_finish_read (&image, nullptr, pixels.data(), 0, nullptr) == 0)
        {
            png_image_free (&image);
            return {};
        }

        const int w = (int) image.width, h = (int) image.height;
        juce::Image result (juce::Image::ARGB, w, h, false);
        juce::Image::BitmapData data (result, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
        {
            const auto* src = pixels.data() + (size_t) y * (size_t) w * 4;
            for (int x = 0; x < w; ++x, src += 4)
            {
                auto* dest = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
                dest->setARGB (src[3], src[0], src[1], src[2]);
                dest->premultiply();
            }
        }
        return result;
    }

    juce::File getThumbnailDir()
    {
        return kavroConfigFolder()
            .getChildFile ("plugin_thumbnails");
    }

    juce::String sanitiseKey (const juce::String& key)
    {
        juce::String safe;
        for (auto c : key)
            safe << (juce::String ("\\/:|*?\"<>").containsChar (c) ? juce::juce_wchar ('_') : c);
        return safe.substring (0, 128);
    }

    juce::File getThumbnailFile (const juce::String& key)
    {
        return getThumbnailDir().getChildFile (sanitiseKey (key) + ".png");
    }

    bool isBlankImage (const juce::Image& image)
    {
        const int w = image.getWidth(), h = image.getHeight();
        if (w <= 0 || h <= 0)
            return true;

        const int sx = juce::jmin (w, 16), sy = juce::jmin (h, 16);
        const auto reference = image.getPixelAt (0, 0);

        for (int i = 0; i < sy; ++i)
            for (int j = 0; j < sx; ++j)
                if (image.getPixelAt (j * (w / sx), i * (h / sy)) != reference)
                    return false;
        return true;
    }

    bool hasKeptThumbnail (const juce::File& file)
    {
        if (! file.existsAsFile())
            return false;

        juce::MemoryBlock bytes;
        if (OutsideText::readFileBytes (file, bytes, maxFileBytes).failed())
            return true;
        const auto decoded = decodePng (bytes);
        if (! decoded.isValid())
            return true;

        // Every pixel is looked at: a thumbnail with any detail in it is kept.
        const auto first = decoded.getPixelAt (0, 0);
        for (int y = 0; y < decoded.getHeight(); ++y)
            for (int x = 0; x < decoded.getWidth(); ++x)
                if (decoded.getPixelAt (x, y) != first)
                    return true;
        return false;
    }

    juce::Image makeBrowserThumbnail (const juce::Image& decoded)
    {
        const int w = decoded.getWidth(), h = decoded.getHeight();
        const auto background = getTheme().insetBackground;

        juce::Image flat (juce::Image::RGB, w, h, true);
        {
            juce::Graphics g (flat);
            g.fillAll (background);
            g.drawImageAt (decoded, 0, 0);
        }

        const double scale = juce::jmax (96.0 / w, 68.0 / h);
        const int sw = juce::jmax (1, (int) std::lround (w * scale));
        const int sh = juce::jmax (1, (int) std::lround (h * scale));
        const auto scaled = flat.rescaled (sw, sh, juce::Graphics::highResamplingQuality);

        juce::Image thumb (juce::Image::RGB, 96, 68, true);
        juce::Graphics g (thumb);
        g.fillAll (background);
        g.drawImageAt (scaled, -((sw - 96) / 2), -((sh - 68) / 2));
        return thumb;
    }

    LoadResult loadBrowserThumbnail (const juce::File& file, juce::Image& image)
    {
        image = {};
        if (! file.exists() && ! file.isSymbolicLink())
            return LoadResult::missing;

        // Size, type and dimensions are checked before any decoder sees the bytes.
        juce::MemoryBlock bytes;
        if (OutsideText::readFileBytes (file, bytes, maxFileBytes).failed() || bytes.getSize() < 24)
            return LoadResult::unreadable;

        const auto* b = static_cast<const juce::uint8*> (bytes.getData());
        static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        if (std::memcmp (b, signature, 8) != 0 || std::memcmp (b + 12, "IHDR", 4) != 0)
            return LoadResult::unreadable;

        const auto readBig = [b] (int at) { return (juce::uint32) b[at] << 24 | (juce::uint32) b[at + 1] << 16
                                                   | (juce::uint32) b[at + 2] << 8 | (juce::uint32) b[at + 3]; };
        const auto w = readBig (16), h = readBig (20);
        if (w == 0 || h == 0 || w > (juce::uint32) maxSide || h > (juce::uint32) maxSide)
            return LoadResult::unreadable;

        const auto decoded = decodePng (bytes);
        if (! decoded.isValid())
            return LoadResult::unreadable;

        if (isBlankImage (decoded))
        {
            file.deleteFile();
            return LoadResult::blank;
        }

        image = makeBrowserThumbnail (decoded);
        return LoadResult::loaded;
    }

    juce::Image makeFinalThumbnail (const juce::Image& capture)
    {
        return makeFinalThumbnail (capture, getTheme().border);
    }

    juce::Image makeFinalThumbnail (const juce::Image& capture, juce::Colour background)
    {
        const int w = capture.getWidth(), h = capture.getHeight();
        juce::Image flat (juce::Image::RGB, w, h, true);
        {
            juce::Graphics g (flat);
            g.fillAll (background);
            g.drawImageAt (capture, 0, 0);
        }

        if (w <= 400 && h <= 300)
            return flat;

        // Drawn into a cleared image: the framework's rescaling leaves an opaque image's
        // pixels uncleared where the drawing does not reach them.
        const double factor = juce::jmin (400.0 / w, 300.0 / h);
        const int sw = juce::jmax (1, (int) std::lround (w * factor)), sh = juce::jmax (1, (int) std::lround (h * factor));
        juce::Image scaled (juce::Image::RGB, sw, sh, true);
        juce::Graphics g (scaled);
        g.fillAll (background);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImage (flat, 0, 0, sw, sh, 0, 0, w, h);
        return scaled;
    }

    bool isLikelyBlankCapture (const juce::Image& image)
    {
        const int w = image.getWidth(), h = image.getHeight();
        if (w <= 0 || h <= 0)
            return true;

        const auto centre = image.getPixelAt (w / 2, h / 2);
        for (int y : { 0, 8, 16, 24 })
            for (int x : { 0, 8, 16, 24 })
                if (x < w && y < h && image.getPixelAt (x, y) != centre)
                    return false;
        return true;
    }

    namespace
    {
        /** The one thread that encodes and writes the thumbnails and their diagnostics, in the
            order asked. It goes with the framework's other objects at shut-down, once what
            was asked of it is written. Made on the message thread. */
        class ThumbnailWriter final : public juce::DeletedAtShutdown
        {
        public:
            static ThumbnailWriter& get()
            {
                if (instance == nullptr)
                    instance = new ThumbnailWriter();
                return *instance;
            }

            ~ThumbnailWriter() override
            {
                waitForJobs();
                instance = nullptr;
            }

            void add (std::function<void()> job)
            {
                worker.addJob ([job = std::move (job)]
                {
                    const juce::ScopedValueSetter<bool> onWriter (runningOnWriter, true);
                    job();
                });
            }

            /** True in the writer's jobs: what they ask of the writer is done at once, in their order. */
            static bool isRunningOnWriter() noexcept { return runningOnWriter; }

            void waitForJobs()
            {
                juce::WaitableEvent done;
                worker.addJob ([&done] { done.signal(); });
                done.wait();
            }

        private:
            ThumbnailWriter() = default;

            static inline ThumbnailWriter* instance = nullptr;
            static inline thread_local bool runningOnWriter = false;
            SerialWorker worker { "Plug-in thumbnails" };
        };

        juce::String diagLine (const juce::String& key, const juce::String& message)
        {
            return juce::Time::getCurrentTime().toISO8601 (true) + " " + key + " | " + message + "\r\n";
        }

        void writeDiagLineFromWorker (const juce::File& thumbnailFile, const juce::String& line)
        {
            auto written = thumbnailFile.getParentDirectory().createDirectory();
            if (written.wasOk())
                written = AtomicFileWriter::writeText (thumbnailFile.withFileExtension ("diag.txt"), line);
            if (written.failed())
                Logger::throttled ("plug-in thumbnail diagnostics", 60000,
                                   "Plug-in thumbnails: diagnostics not written: " + written.getErrorMessage());
        }

        /** A failed write is logged with its reason (the old file stays as it was). */
        bool writePngLoggedFromWorker (const juce::File& file, const juce::Image& image, const char* what)
        {
            const auto written = writePng (file, image);
            if (written.failed())
                Logger::warning (juce::String ("Plug-in thumbnails: ") + what + " " + file.getFullPathName()
                                 + " not written, the one before is kept: " + written.getErrorMessage());
            return written.wasOk();
        }
    } // namespace

    void writeCaptureDiag (const juce::File& thumbnailFile, const juce::String& key, const juce::String& message)
    {
        if (ThumbnailWriter::isRunningOnWriter())
            writeDiagLineFromWorker (thumbnailFile, diagLine (key, message));
        else
            ThumbnailWriter::get().add ([thumbnailFile, line = diagLine (key, message)]
                                        { writeDiagLineFromWorker (thumbnailFile, line); });
    }

    void writeCapture (const juce::File& thumbnailFile, const juce::String& key, juce::Image capture, bool overwrite,
                       const juce::String& captureNote)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const auto background = getTheme().border;
        ThumbnailWriter::get().add ([thumbnailFile, key, capture = std::move (capture), overwrite, background, captureNote]
        {
            if (! overwrite && hasKeptThumbnail (thumbnailFile))
            {
                writeDiagLineFromWorker (thumbnailFile, diagLine (key, "SKIP capture: thumb appeared since scheduling"));
                return;
            }

            (void) writePngLoggedFromWorker (thumbnailFile.withFileExtension ("raw.png"), capture, "raw capture");
            const auto finalImage = makeFinalThumbnail (capture, background);
            const bool written = writePngLoggedFromWorker (thumbnailFile, finalImage, "thumbnail");

            const auto size = [] (const juce::Image& image)
            { return juce::String (image.getWidth()) + "x" + juce::String (image.getHeight()); };
            writeDiagLineFromWorker (thumbnailFile, diagLine (key, "DONE " + captureNote + " rawSize=" + size (capture)
                                                                 + " finalSize=" + size (finalImage) + " writeOk="
                                                                 + (written ? "true" : "false") + " path="
                                                                 + thumbnailFile.getFullPathName()));
        });
    }

    void afterWrites (std::function<void()> job)
    {
        if (ThumbnailWriter::isRunningOnWriter())
            job();
        else
            ThumbnailWriter::get().add (std::move (job));
    }

    void waitForWrites() { ThumbnailWriter::get().waitForJobs(); }

    juce::Result writePng (const juce::File& file, const juce::Image& image)
    {
        if (auto made = file.getParentDirectory().createDirectory(); made.failed())
            return made;

        return AtomicFileWriter::write (file, [&image] (juce::OutputStream& out)
        {
            juce::PNGImageFormat png;
            return png.writeImageToStream (image, out);
        });
    }
} // namespace PluginThumbnails

//==============================================================================
void sortFavouritesFirst (std::vector<plugins::PluginDescription>& list, const std::set<juce::String>& favouriteSet)
{
    std::vector<std::pair<bool, size_t>> order;
    order.reserve (list.size());
    for (size_t i = 0; i < list.size(); ++i)
        order.emplace_back (favouriteSet.count (plugins::PluginManager::makePluginKey (list[i])) > 0, i);

    std::stable_sort (order.begin(), order.end(), [&list] (const auto& a, const auto& b)
    {
        if (a.first != b.first)
            return a.first;
        return list[a.second].name.compareIgnoreCase (list[b.second].name) < 0;
    });

    std::vector<plugins::PluginDescription> sorted;
    sorted.reserve (list.size());
    for (const auto& [favourite, index] : order)
        sorted.push_back (std::move (list[index]));
    list = std::move (sorted);
}

bool pluginMatchesQuery (const plugins::PluginDescription& d, const juce::String& lowerCaseQuery)
{
    return lowerCaseQuery.isEmpty() || d.name.toLowerCase().contains (lowerCaseQuery)
           || d.manufacturerName.toLowerCase().contains (lowerCaseQuery)
           || plugins::PluginManager::categoryToString (d.categoryEnum).toLowerCase().contains (lowerCaseQuery);
}

void fillPluginRowBackground (juce::Graphics& g, int row, bool selected)
{
    const auto& theme = getTheme();
    if (row % 2 == 1)
        g.fillAll (theme.insetBackground);
    // A tint of the accent, not the accent itself: the vendor, category and star colours
    // stay readable on the chosen row in every theme.
    if (selected)
        g.fillAll (theme.accent.withAlpha (0.25f));
}

juce::Path makeStarPath (juce::Point<float> centre, float outerRadius, float innerRadius)
{
    juce::Path star;
    star.addStar (centre, 5, innerRadius, outerRadius, 0.0f);
    return star;
}

juce::Font makeFont (const juce::String& family, float height, bool bold)
{
    return juce::Font (family, height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font makeScaledFont (const juce::String& family, float height, bool bold)
{
    return makeFont (family, height * getTheme().uiScale, bold);
}

int scaledLength (int length) { return Theme::scaleMetric (length, getTheme().uiScale); }
} // namespace kavrodaw::ui
