#include "ui/mixer/VCAStripComponent.h"

#include "model/ActionExecutor.h"
#include "model/NameRule.h"
#include "model/Project.h"
#include "model/VCAActions.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
constexpr int renameId = 1, deleteId = 2, addBase = 100, removeBase = 1000;
}

VCAStripComponent::VCAStripComponent (model::VCAGroup& group, model::Project& p) : project (p), groupId (group.getId())
{
    setComponentID ("mixer.vcaStrip"); // how the component tree an agent reads names the strip
    nameLabel.setText (group.getName(), juce::dontSendNotification);
    nameLabel.setEditable (true, false, false);
    nameLabel.setJustificationType (juce::Justification::centred);
    setThemeColour (nameLabel, juce::Label::textColourId, &Theme::textPrimary);
    nameLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    nameLabel.addListener (this);
    addAndMakeVisible (nameLabel);

    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setRange (-60.0, 12.0, 0.1);
    fader.setValue (group.getFaderDb(), juce::dontSendNotification);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.onValueChange = [this]
    {
        if (updating)
            return;
        if (auto* g = findGroup())
        {
            g->setFaderDb ((float) fader.getValue());
            project.markDirty();
            // The engine copies VCA levels when it hears the project's change message.
            project.sendChangeMessage();
            valueLabel.setText (formatLevel (g->getFaderDb()), juce::dontSendNotification);
        }
    };
    fader.onDragStart = [this]
    {
        if (auto* g = findGroup())
            dragStartLevelDb = g->getFaderDb();
    };
    fader.onDragEnd = [this]
    {
        auto* g = findGroup();
        if (g == nullptr)
            return;
        const auto level = g->getFaderDb();
        if (actionExecutor != nullptr && std::abs (level - dragStartLevelDb) > 0.01f)
            (void) actionExecutor->perform (std::make_unique<model::SetVCAFaderUndoAction> (project, groupId, level, dragStartLevelDb));
    };
    // A right-click on the fader moves nothing: it opens the strip's menu.
    fader.onPopupMenu = [this] (const juce::MouseEvent& e) { showContextMenu (e.getPosition()); };
    addAndMakeVisible (fader);

    valueLabel.setJustificationType (juce::Justification::centred);
    setThemeColour (valueLabel, juce::Label::textColourId, &Theme::textSecondary);
    valueLabel.setEditable (false, false, false);
    addAndMakeVisible (valueLabel);

    refresh();
}

VCAStripComponent::~VCAStripComponent()
{
    stopTimer();
    nameLabel.removeListener (this);
}

model::VCAGroup* VCAStripComponent::findGroup() const { return project.getVCAGroup (groupId); }

juce::String VCAStripComponent::formatLevel (float db)
{
    return db <= -60.0f ? juce::String ("-inf") : juce::String (db, 1) + " dB";
}

void VCAStripComponent::refresh()
{
    auto* g = findGroup();
    if (g == nullptr)
        return;
    const juce::ScopedValueSetter<bool> guard (updating, true);
    if (! nameLabel.isBeingEdited())
        nameLabel.setText (g->getName(), juce::dontSendNotification);
    fader.setValue (g->getFaderDb(), juce::dontSendNotification);
    valueLabel.setText (formatLevel (g->getFaderDb()), juce::dontSendNotification);
}

void VCAStripComponent::timerCallback()
{
    auto* g = findGroup();
    if (g == nullptr)
        return;
    if (std::abs (g->getFaderDb() - (float) fader.getValue()) > 0.05f)
        refresh();
    // The footer counts the linked tracks; a change of them repaints it.
    if (countLinkedTracks (*g) != paintedLinkCount)
        repaint();
}

int VCAStripComponent::countLinkedTracks (const model::VCAGroup& group) const
{
    int count = 0;
    for (const auto& id : group.getLinkedTrackIds())
        if (project.getTrack (id) != nullptr)
            ++count;
    return count;
}

void VCAStripComponent::updateTimer()
{
    if (isShowing())
    {
        if (! isTimerRunning())
        {
            startTimerHz (30);
            timerCallback();
        }
    }
    else
    {
        stopTimer();
    }
}

void VCAStripComponent::visibilityChanged() { updateTimer(); }
void VCAStripComponent::parentHierarchyChanged() { updateTimer(); }

void VCAStripComponent::labelTextChanged (juce::Label* label)
{
    if (label != &nameLabel)
        return;
    if (auto* g = findGroup())
    {
        // Another group's name is numbered; a blank one leaves the group its own.
        const auto chosen = model::NameRule::choose (project, model::NameRule::Kind::vcaGroup, nameLabel.getText(),
                                                     model::NameRule::WhenTaken::number, { g->getId() });
        if (! chosen.isRefused())
            g->setName (chosen.name);
        nameLabel.setText (g->getName(), juce::dontSendNotification);
        project.markDirty();
    }
}

//==============================================================================
juce::PopupMenu VCAStripComponent::buildContextMenu (std::vector<juce::Uuid>& addable, std::vector<juce::Uuid>& removable) const
{
    addable.clear();
    removable.clear();
    juce::PopupMenu menu;
    const auto* g = findGroup();
    if (g == nullptr)
        return menu;

    menu.addItem (renameId, "Rename");
    menu.addSeparator();

    juce::PopupMenu add;
    for (const auto& t : project.getTracks())
        if (t != nullptr && ! g->hasLinkedTrack (t->getId()))
        {
            add.addItem (addBase + (int) addable.size(), t->getName());
            addable.push_back (t->getId());
        }
    if (addable.empty())
        add.addItem (-1, "(All tracks linked)", false);
    menu.addSubMenu ("Add Tracks", add);

    juce::PopupMenu remove;
    for (const auto& id : g->getLinkedTrackIds())
        if (const auto* t = project.getTrack (id))
        {
            remove.addItem (removeBase + (int) removable.size(), t->getName());
            removable.push_back (id);
        }
    if (removable.empty())
        remove.addItem (-2, "(No linked tracks)", false);
    menu.addSubMenu ("Remove Tracks", remove);

    menu.addSeparator();
    menu.addItem (deleteId, "Delete VCA Group");
    return menu;
}

void VCAStripComponent::showContextMenu (juce::Point<int>)
{
    auto addable = std::make_shared<std::vector<juce::Uuid>>();
    auto removable = std::make_shared<std::vector<juce::Uuid>>();
    auto menu = buildContextMenu (*addable, *removable);
    juce::Component::SafePointer<VCAStripComponent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe, addable, removable] (int result)
    {
        if (auto* s = safe.getComponent())
            s->handleContextMenuResult (result, *addable, *removable);
    });
}

void VCAStripComponent::handleContextMenuResult (int result, const std::vector<juce::Uuid>& addable,
                                                 const std::vector<juce::Uuid>& removable)
{
    if (result == renameId)
    {
        nameLabel.showEditor();
        return;
    }

    // Everything needed is read before the edit: a deletion notifies the panel,
    // which may destroy this strip inside that notification.
    auto& proj = project;
    auto* exec = actionExecutor;
    const auto gid = groupId;

    if (result == deleteId)
    {
        if (exec != nullptr)
            (void) exec->perform (std::make_unique<model::DeleteVCAGroupUndoAction> (proj, gid));
        else
            proj.removeVCAGroup (gid);
        return;
    }

    const auto link = result >= addBase && result < addBase + (int) addable.size();
    const auto unlink = result >= removeBase && result < removeBase + (int) removable.size();
    if (! link && ! unlink)
        return;
    const auto trackId = link ? addable[(size_t) (result - addBase)] : removable[(size_t) (result - removeBase)];

    if (exec != nullptr)
    {
        const std::vector<juce::Uuid> ids { trackId };
        if (link)
            (void) exec->perform (std::make_unique<model::AddTracksToVCAUndoAction> (proj, gid, ids));
        else
            (void) exec->perform (std::make_unique<model::RemoveTracksFromVCAUndoAction> (proj, gid, ids));
        return;
    }

    auto* g = proj.getVCAGroup (gid);
    if (g == nullptr)
        return;
    auto* t = proj.getTrack (trackId);
    if (link)
    {
        g->addLinkedTrack (trackId);
        if (t != nullptr)
            t->addVCAGroupId (gid);
    }
    else
    {
        g->removeLinkedTrack (trackId);
        if (t != nullptr)
            t->removeVCAGroupId (gid);
    }
    proj.sendChangeMessage();
}

void VCAStripComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showContextMenu (e.getPosition());
}

//==============================================================================
void VCAStripComponent::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    g.fillAll (t.insetBackground);
    const auto* group = findGroup();
    if (group == nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    const auto s = t.uiScale;
    const auto px = [s] (int length) { return Theme::scaleMetric (length, s); };
    const auto colour = group->getColor();
    g.setColour (colour);
    const auto bar = juce::jmin (h, px (4));
    g.fillRect (0, 0, w, bar);

    const auto headerH = juce::jmax (0, juce::jmin (h - bar, px (14)));
    g.setColour (colour.withAlpha (0.3f));
    g.fillRect (0, bar, w, headerH);
    g.setColour (t.textPrimary.withAlpha (0.8f));
    g.setFont (juce::Font ("Space Grotesk", 8.0f * s, juce::Font::bold));
    g.drawFittedText ("VCA", 0, bar, w, headerH, juce::Justification::centred, 1);

    // The count is as small as the strips' labels, and like them in bold, in the shade of its
    // colour whose letters read on the strip (the plain face's thin letters would read in none).
    const auto footerH = juce::jmax (0, juce::jmin (h - bar - headerH, px (14)));
    paintedLinkCount = countLinkedTracks (*group);
    g.setColour (readableSmallTextShadeOf (t.textSecondary, t.insetBackground));
    g.setFont (juce::Font ("Space Grotesk", 7.5f * s, juce::Font::bold));
    g.drawFittedText (juce::String (paintedLinkCount) + (paintedLinkCount == 1 ? " track" : " tracks"), 0, h - footerH, w, footerH,
                      juce::Justification::centred, 1);
}

void VCAStripComponent::resized()
{
    // Lengths at 100 %, grown with the UI scale.
    const auto px = [s = getTheme().uiScale] (int length) { return Theme::scaleMetric (length, s); };
    auto area = getLocalBounds();
    area.removeFromTop (juce::jmin (area.getHeight(), px (18)));
    nameLabel.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), px (20))));
    area.removeFromBottom (juce::jmin (area.getHeight(), px (14)));
    valueLabel.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), px (16))));
    fader.setBounds (area.reduced (px (8), px (4)));
}
} // namespace kavrodaw::ui
