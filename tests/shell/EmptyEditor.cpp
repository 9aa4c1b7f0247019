#include "EmptyEditor.h"

#include "app/Logger.h"

namespace kavrodaw
{
EmptyEditor::EmptyEditor()
{
    setComponentID ("MainEditor");
    setSize (1440, 900);
}

void EmptyEditor::updateWindowTitle()
{
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName ("Kavro [BETA] - Untitled");
}

bool EmptyEditor::runOnboardingNow (bool, int)
{
    Logger::warning ("MainEditor: onboarding is not available in this build");
    return false;
}

bool EmptyEditor::openSamplerEditorForTrack (int trackIndex)
{
    Logger::error ("MainEditor: no track " + juce::String (trackIndex) + " with a pad sampler");
    return false;
}

bool EmptyEditor::openPianoRollByIndex (int trackIndex, int clipIndex)
{
    Logger::error ("MainEditor: no MIDI clip " + juce::String (clipIndex) + " on track " + juce::String (trackIndex));
    return false;
}

juce::PopupMenu EmptyEditor::createFileMenu()
{
    juce::PopupMenu menu;
    menu.addItem (quitItemId, "Quit");
    return menu;
}

void EmptyEditor::handleFileMenu (int itemId)
{
    if (itemId == quitItemId)
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
}

void EmptyEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}
} // namespace kavrodaw
