// The display's own headers are needed to read a window's pixels.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/ComponentCapture.h"

#include "app/AtomicFileWriter.h"
#include "app/UserFolders.h"

#include "app/Logger.h"

namespace kavrodaw::ui
{
namespace
{
CaptureResult failed (CaptureResult result, const juce::String& message)
{
    result.result = juce::Result::fail (message);
    result.pngData.reset();
    result.image = {};
    result.width = 0;
    result.height = 0;
    return result;
}

juce::Image scaledToFit (const juce::Image& image, int maxWidth, int maxHeight)
{
    const auto w = image.getWidth(), h = image.getHeight();

    if ((maxWidth <= 0 && maxHeight <= 0) || w <= 0 || h <= 0)
        return image;

    const auto sx = maxWidth > 0 ? (double) maxWidth / w : 1.0;
    const auto sy = maxHeight > 0 ? (double) maxHeight / h : 1.0;
    const auto s = std::min (sx, sy);

    if (s >= 1.0)
        return image;

    const auto newWidth = std::max (1, (int) std::floor (w * s));
    const auto newHeight = std::max (1, (int) std::floor (h * s));

    juce::Image scaled (juce::Image::ARGB, newWidth, newHeight, true);
    juce::Graphics g (scaled);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image, 0, 0, newWidth, newHeight, 0, 0, w, h);
    return scaled;
}
} // namespace

juce::Image captureComponentOnScreen (juce::Component* component)
{
#if JUCE_LINUX || JUCE_BSD
    // What the display shows of the component, windows of its own inside it (a plug-in
    // that draws its interface itself) included: one request to the display.
    if (component == nullptr || ! component->isShowing())
        return {};
    auto* peer = component->getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    const auto window = peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : (::Window) 0;
    if (display == nullptr || window == 0)
        return {};

    const auto scale = peer->getPlatformScaleFactor() * (double) peer->getComponent().getDesktopScaleFactor();
    const auto area = peer->getComponent().getLocalArea (component, component->getLocalBounds()).toDouble() * scale;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    XWindowAttributes attributes {};
    if (x->xGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    const auto grab = area.toNearestInt().getIntersection ({ 0, 0, attributes.width, attributes.height });
    if (grab.isEmpty())
        return {};

    auto* xImage = x->xGetImage (display, window, grab.getX(), grab.getY(), (unsigned int) grab.getWidth(),
                                 (unsigned int) grab.getHeight(), AllPlanes, ZPixmap);
    if (xImage == nullptr)
        return {};

    juce::Image result;
    const auto channel = [] (unsigned long pixel, unsigned long mask) -> juce::uint8
    {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        const auto bits = mask >> shift;
        return (juce::uint8) (((pixel >> shift) & bits) * 255 / bits);
    };

    if (xImage->red_mask != 0 && xImage->green_mask != 0 && xImage->blue_mask != 0)
    {
        result = juce::Image (juce::Image::RGB, xImage->width, xImage->height, true);
        juce::Image::BitmapData data (result, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < xImage->height; ++y)
            for (int px = 0; px < xImage->width; ++px)
            {
                const auto pixel = XGetPixel (xImage, px, y);
                data.setPixelColour (px, y, juce::Colour (channel (pixel, xImage->red_mask), channel (pixel, xImage->green_mask),
                                                          channel (pixel, xImage->blue_mask)));
            }
    }
    x->xDestroyImage (xImage);
    return result;
#else
    juce::ignoreUnused (component);
    return {};
#endif
}

CaptureResult captureToPngEx (juce::Component* component, const juce::File& file, bool useNativeCapture,
                              int maxWidth, int maxHeight, CaptureStrategy)
{
    CaptureResult result;

    if (component == nullptr)
        return failed (std::move (result), "captureToPng: component is null");

    juce::Image image;

    if (useNativeCapture)
    {
        image = captureComponentOnScreen (component);

        if (! image.isValid())
            Logger::warning ("UIScreenshotTool: native capture returned invalid image, falling back to createComponentSnapshot");
    }

    if (! image.isValid())
    {
        const auto bounds = component->getLocalBounds();

        if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
            image = component->createComponentSnapshot (bounds, true, 1.0f);
    }

    if (image.isValid())
        image = scaledToFit (image, maxWidth, maxHeight);

    if (! image.isValid())
        return failed (std::move (result), "captureToPng: produced invalid image");

    juce::MemoryOutputStream png (result.pngData, false);
    juce::PNGImageFormat format;

    if (! format.writeImageToStream (image, png))
        return failed (std::move (result), "captureToPng: PNG encoding failed");

    png.flush();

    const auto folder = file.getParentDirectory();
    if (folder.createDirectory().failed())
        return failed (std::move (result), "captureToPng: cannot create directory " + folder.getFullPathName());

    // Written beside the target, checked and renamed into place: a failed write keeps the old file.
    const auto written = AtomicFileWriter::write (file, [&result] (juce::OutputStream& out)
    {
        return out.write (result.pngData.getData(), result.pngData.getSize());
    });

    if (written.failed())
        return failed (std::move (result), "captureToPng: cannot write " + file.getFullPathName() + ": " + written.getErrorMessage());

    result.result = juce::Result::ok();
    result.image = image;
    result.width = image.getWidth();
    result.height = image.getHeight();
    return result;
}

juce::Result captureToPng (juce::Component* component, const juce::File& file, bool useNativeCapture)
{
    return captureToPngEx (component, file, useNativeCapture, 0, 0, CaptureStrategy::backbuffer).result;
}

juce::File makeScreenshotsDir()
{
    const auto folder = userConfigFolder()
                            .getChildFile ("KavroDAW")
                            .getChildFile ("screenshots");
    (void) folder.createDirectory(); // a failure shows up when the capture writes there
    return folder;
}

juce::String sanitiseFilenamePart (const juce::String& text)
{
    juce::String result;

    for (auto it = text.getCharPointer(); ! it.isEmpty(); ++it)
    {
        const auto c = *it;
        const auto keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        result += keep ? juce::String::charToString (c) : juce::String ("_");
    }

    return result.isEmpty() ? juce::String ("screenshot") : result;
}

juce::String makeTimestampedFilename (const juce::String& prefix)
{
    const auto now = juce::Time::getCurrentTime();
    return sanitiseFilenamePart (prefix)
           + juce::String::formatted ("-%04d%02d%02d-%02d%02d%02d-%03d.png",
                                      now.getYear(), now.getMonth() + 1, now.getDayOfMonth(),
                                      now.getHours(), now.getMinutes(), now.getSeconds(), now.getMilliseconds());
}
} // namespace kavrodaw::ui
