#include "shell/ShellUi.h"

#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/OpenGLContextManager.h"
#include "ui/Theme.h"

namespace kavrodaw::shellui
{
void registerEmbeddedFonts()
{
    ui::registerEmbeddedFonts();
}

std::unique_ptr<juce::LookAndFeel> createLookAndFeel()
{
    return std::make_unique<ui::KavroLookAndFeel>();
}

void resetTheme()
{
    ui::resetTheme();
}

void attachOpenGL (juce::Component& window)
{
    ui::OpenGLContextManager::instance().attachToWindow (&window);
}

void detachOpenGL (juce::Component& window)
{
    ui::OpenGLContextManager::instance().detachFromWindow (&window);
}

DialogPalette getDialogPalette()
{
    const auto& theme = ui::getTheme();
    const auto scale = theme.uiScale;
    const auto& type = theme.typography;

    DialogPalette p;
    p.windowBackground = theme.windowBackground;
    p.insetBackground = theme.insetBackground;
    p.controlBackground = theme.controlBackground;
    p.borderStrong = theme.borderStrong;
    p.border = theme.border;
    p.textPrimary = theme.textPrimary;
    p.textSecondary = theme.textSecondary;
    p.textMuted = theme.textMuted;
    p.accent = theme.accent;
    p.displayBold16 = juce::Font (type.displayFamily, 16.0f * scale, juce::Font::bold);
    p.sans12 = juce::Font (type.sansFamily, 12.0f * scale, juce::Font::plain);
    p.sans11 = juce::Font (type.sansFamily, 11.0f * scale, juce::Font::plain);
    return p;
}
} // namespace kavrodaw::shellui
