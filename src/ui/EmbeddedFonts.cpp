#include "ui/EmbeddedFonts.h"

#include "app/AtomicFileWriter.h"

#include "FontAssets.h"
#include "PlatformFontAssets.h"

#include <sys/stat.h>

namespace kavrodaw::ui
{
namespace
{
struct EmbeddedFont
{
    const char* data;
    int size;
    const char* fileName;
};

// Registration order: Space Grotesk, the four Space Mono faces, Orbitron, then the platform's extra faces.
const EmbeddedFont embeddedFonts[] = {
    { FontAssets::SpaceGroteskVariableFont_wght_ttf, FontAssets::SpaceGroteskVariableFont_wght_ttfSize, "SpaceGrotesk-VariableFont_wght.ttf" },
    { FontAssets::SpaceMonoRegular_ttf, FontAssets::SpaceMonoRegular_ttfSize, "SpaceMono-Regular.ttf" },
    { FontAssets::SpaceMonoBold_ttf, FontAssets::SpaceMonoBold_ttfSize, "SpaceMono-Bold.ttf" },
    { FontAssets::SpaceMonoItalic_ttf, FontAssets::SpaceMonoItalic_ttfSize, "SpaceMono-Italic.ttf" },
    { FontAssets::SpaceMonoBoldItalic_ttf, FontAssets::SpaceMonoBoldItalic_ttfSize, "SpaceMono-BoldItalic.ttf" },
    { FontAssets::OrbitronVariableFont_wght_ttf, FontAssets::OrbitronVariableFont_wght_ttfSize, "Orbitron-VariableFont_wght.ttf" },
    { FontAssets::OrbitronBold_ttf, FontAssets::OrbitronBold_ttfSize, "Orbitron-Bold.ttf" },
    // FreeType lists only the default (Light) instance of the variable Space Grotesk, so bold
    // text would come out light; the static bold face gives "Space Grotesk" bold its weight.
    { PlatformFontAssets::SpaceGroteskBold_ttf, PlatformFontAssets::SpaceGroteskBold_ttfSize, "SpaceGrotesk-Bold.ttf" },
};

/** Owns the private folder the font files live in while the process runs. */
struct FontFolder
{
    ~FontFolder()
    {
        if (folder.isDirectory())
            folder.deleteRecursively();
    }

    juce::File folder;
    bool registered = false;
};

FontFolder& getFontFolder()
{
    static FontFolder fontFolder;
    return fontFolder;
}

juce::File createPrivateFolder()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto folder = temp.getNonexistentChildFile ("kavro-fonts-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), {}, false);

    if (! folder.createDirectory())
        return {};

    ::chmod (folder.getFullPathName().toRawUTF8(), S_IRWXU);
    return folder;
}
} // namespace

void registerEmbeddedFonts()
{
    auto& state = getFontFolder();

    if (state.registered)
        return;

    state.registered = true;

    for (const auto& font : embeddedFonts)
    {
        // What matters is the registration; the typeface itself is not kept.
        auto typeface = juce::Typeface::createSystemTypefaceFor (font.data, (size_t) font.size);
        typeface = nullptr;
    }

    state.folder = createPrivateFolder();

    if (! state.folder.isDirectory())
        return;

    for (const auto& font : embeddedFonts)
        (void) AtomicFileWriter::write (state.folder.getChildFile (font.fileName), [&font] (juce::OutputStream& out)
        {
            return out.write (font.data, (size_t) font.size);
        }); // a failed write just leaves the family unknown

    juce::Typeface::scanFolderForFonts (state.folder);
}

juce::File getEmbeddedFontFolder()
{
    return getFontFolder().folder;
}
} // namespace kavrodaw::ui
