#include "ui/tracks/MarkerLaneView.h"

#include "model/ActionExecutor.h"
#include "model/MarkerActions.h"
#include "model/MarkerTrack.h"
#include "model/NameRule.h"
#include "ui/Theme.h"
#include "ui/TypingAlertWindow.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
    constexpr juce::uint32 customSectionColour = 0xff54a0ff;

    std::optional<juce::String> askWithAlertWindow()
    {
        TypingAlertWindow window ("New Section", "Enter section name:", juce::MessageBoxIconType::NoIcon);
        window.addTextEditor ("name", "Section", {});
        window.addButton ("OK", 1);
        window.addButton ("Cancel", 0);
        if (auto* editor = window.getTextEditor ("name"))
            editor->grabKeyboardFocus();
        if (window.runModalLoop() != 1)
            return std::nullopt;
        return window.getTextEditorContents ("name");
    }

    /** One item a preset section at the beat, then a separator. */
    void addSectionPresetItems (juce::PopupMenu& menu, juce::Component::SafePointer<MarkerLaneView> view, double beat)
    {
        for (const auto& preset : model::Marker::getDefaultSectionPresets())
            menu.addItem (preset.name, [view, preset, beat]
                          {
                              if (view != nullptr)
                                  view->addSection (preset.name, preset.colour, beat);
                          });
        menu.addSeparator();
    }
} // namespace

void MarkerLaneView::addSection (const juce::String& name, juce::Colour colour, double beat)
{
    if (executor == nullptr)
        return;
    // A second "Chorus" is "Chorus 2": every marker is reached by its own name.
    const model::Marker section (model::NameRule::freeName (project, model::NameRule::Kind::marker, name, "Section"), beat,
                                 newSectionLengthBeats (beat), colour);
    (void) executor->perform (std::make_unique<model::AddMarkerAction> (project, section.toValueTree()));
}

void MarkerLaneView::askForCustomSection (double beat)
{
    const auto name = askSectionName ? askSectionName() : askWithAlertWindow();
    // The name is taken as typed: only an empty text is refused.
    if (name.has_value() && name->isNotEmpty())
        addSection (*name, juce::Colour (customSectionColour), beat);
}

juce::PopupMenu MarkerLaneView::buildNewSectionMenu (double beat)
{
    juce::Component::SafePointer<MarkerLaneView> safeThis (this);
    juce::PopupMenu menu;
    addSectionPresetItems (menu, safeThis, beat);
    menu.addItem ("Custom...", [safeThis, beat]
                  {
                      if (safeThis != nullptr)
                          safeThis->askForCustomSection (beat);
                  });
    return menu;
}

juce::PopupMenu MarkerLaneView::buildContextMenu (int x)
{
    juce::Component::SafePointer<MarkerLaneView> safeThis (this);
    juce::PopupMenu menu;

    if (auto* section = markerAtX (x))
    {
        selectedSectionId = section->getId();
        const auto id = section->getId();

        menu.addItem ("Rename...", [safeThis, id]
                      {
                          if (safeThis != nullptr)
                              if (auto* s = safeThis->findSection (id))
                                  safeThis->beginInlineRename (*s);
                      });

        juce::PopupMenu colours;
        for (const auto& preset : model::Marker::getDefaultSectionPresets())
            colours.addItem (preset.name, [safeThis, id, colour = preset.colour]
                             {
                                 if (safeThis == nullptr || safeThis->findSection (id) == nullptr)
                                     return;
                                 // Recolouring is a direct edit: it is not recorded for undo.
                                 safeThis->project.getMarkerTrack()->setMarkerColor (id, colour);
                                 safeThis->project.sendChangeMessage();
                                 safeThis->repaint();
                             });
        menu.addSubMenu ("Change Color", colours);
        menu.addSeparator();
        menu.addItem ("Delete", [safeThis, id]
                      {
                          if (safeThis == nullptr || safeThis->executor == nullptr || safeThis->findSection (id) == nullptr)
                              return;
                          (void) safeThis->executor->perform (
                              std::make_unique<model::RemoveMarkerAction> (safeThis->project, id));
                      });
        return menu;
    }

    const auto beat = snapBeat (beatAtX (x));
    addSectionPresetItems (menu, safeThis, beat);
    menu.addItem ("Custom Section...", [safeThis, beat]
                  {
                      if (safeThis != nullptr)
                          safeThis->showNewSectionMenu (beat);
                  });
    return menu;
}

void MarkerLaneView::showContextMenu (const juce::MouseEvent& e)
{
    auto menu = buildContextMenu (e.x);
    repaint();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (menuAreaAt (e.x)));
}

void MarkerLaneView::showNewSectionMenu (double beat)
{
    buildNewSectionMenu (beat).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (menuAreaAt (xAtBeat (beat))));
}

//==============================================================================
void MarkerLaneView::closeInlineEditor()
{
    if (inlineEditor == nullptr)
        return;

    // Called from the editor's own key and focus handlers: detach it now and
    // destroy it on the next turn of the message loop, after its handler returned.
    inlineEditor->onReturnKey = nullptr;
    inlineEditor->onEscapeKey = nullptr;
    inlineEditor->onFocusLost = nullptr;
    removeChildComponent (inlineEditor.get());
    std::shared_ptr<juce::TextEditor> retired (std::move (inlineEditor));
    juce::MessageManager::callAsync ([retired] {});
}

void MarkerLaneView::beginInlineRename (model::Marker& section)
{
    closeInlineEditor();
    renameSectionId = section.getId();

    const auto& theme = getTheme();
    const auto x1 = xAtBeat (section.getPositionInBeats());
    const auto width = xAtBeat (section.getPositionInBeats() + section.getLengthInBeats()) - x1;

    inlineEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *inlineEditor;
    editor.setBounds (x1 + 4, 2, width < 69 ? 60 : width - 8, getHeight() - 4);
    editor.setJustification (juce::Justification::centredLeft);
    editor.setFont (theme.typography.tiny.boldened());
    setThemeColour (editor, juce::TextEditor::backgroundColourId, &Theme::buttonBase);
    setThemeColour (editor, juce::TextEditor::textColourId, &Theme::textPrimary);
    setThemeColour (editor, juce::TextEditor::outlineColourId, &Theme::accent);
    setThemeColour (editor, juce::TextEditor::focusedOutlineColourId, &Theme::accent);
    editor.setText (section.getName(), false);
    editor.selectAll();

    juce::Component::SafePointer<MarkerLaneView> safeThis (this);
    editor.onReturnKey = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->commitRename();
    };
    editor.onFocusLost = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->commitRename();
    };
    editor.onEscapeKey = [safeThis]
    {
        if (safeThis == nullptr)
            return;
        // The id goes first, so nothing that follows can commit the text.
        safeThis->renameSectionId = juce::Uuid::null();
        safeThis->closeInlineEditor();
    };

    addAndMakeVisible (editor);
    editor.grabKeyboardFocus();
}

void MarkerLaneView::commitRename()
{
    if (inlineEditor == nullptr || renameSectionId.isNull())
        return;

    const auto text = inlineEditor->getText().trim();
    const auto id = renameSectionId;
    renameSectionId = juce::Uuid::null();
    closeInlineEditor();

    auto* section = findSection (id);
    if (section == nullptr || executor == nullptr)
        return;
    // The one name rule: cleaned, not blank, numbered when another marker has the name.
    const auto chosen = model::NameRule::choose (project, model::NameRule::Kind::marker, text, model::NameRule::WhenTaken::number, { id });
    if (chosen.isRefused() || chosen.name == section->getName())
        return;
    (void) executor->perform (std::make_unique<model::RenameMarkerAction> (project, id, section->getName(), chosen.name));
}
} // namespace kavrodaw::ui
