#include "ui/tracks/TrackListPanel.h"

#include "engine/AudioEngine.h"
#include "engine/processors/TrackProcessor.h"
#include "plugins/PluginHost.h"
#include "ui/Theme.h"
#include "ui/tracks/AutomationLaneName.h"
#include "ui/TypingAlertWindow.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
struct CommonCC
{
    int number;
    const char* name;
};

constexpr CommonCC commonCCs[] = { { 1, "Mod Wheel" },  { 7, "Volume" },    { 10, "Pan" },          { 11, "Expression" },
                                   { 64, "Sustain" },   { 71, "Resonance" }, { 74, "Filter Cutoff" } };

struct TrackItem
{
    int id;
    const char* text;
    model::AutomationTargetType type;
    float minimum, maximum, defaultValue;
};

constexpr TrackItem trackItems[] = {
    { 1, "Volume", model::AutomationTargetType::volume, -60.0f, 6.0f, 0.0f },
    { 2, "Pan", model::AutomationTargetType::pan, -1.0f, 1.0f, 0.0f },
    { 3, "Mute", model::AutomationTargetType::mute, 0.0f, 1.0f, 0.0f },
    { 4, "HP Cutoff (Hz)", model::AutomationTargetType::highPassCutoff, 20.0f, 20000.0f, 20.0f },
    { 5, "LP Cutoff (Hz)", model::AutomationTargetType::lowPassCutoff, 20.0f, 20000.0f, 20000.0f },
};

constexpr int customCCItemId = 4000200;

model::AutomationTarget baseTarget (const model::Track& track)
{
    model::AutomationTarget t;
    t.targetType = model::AutomationTargetType::volume;
    t.trackOrBusId = track.getId();
    return t;
}

bool hasVisibleLane (const model::Track& track, const model::AutomationTarget& target)
{
    const auto* lane = track.getLane (target);
    return lane != nullptr && lane->isVisible();
}

model::AutomationTarget trackItemTarget (const model::Track& track, const TrackItem& item)
{
    auto t = baseTarget (track);
    t.targetType = item.type;
    t.minValue = item.minimum;
    t.maxValue = item.maximum;
    t.defaultValue = item.defaultValue;
    return t;
}

model::AutomationTarget parameterTarget (const model::Track& track, model::AutomationTargetType type, int slot,
                                         int index, const juce::String& name, const juce::Uuid& insertId = juce::Uuid::null())
{
    auto t = baseTarget (track);
    t.targetType = type;
    t.pluginSlotIndex = slot;
    if (type == model::AutomationTargetType::pluginParameter)
        t.pluginInsertId = insertId;
    t.parameterIndex = index;
    t.parameterName = name;
    return t;
}

juce::String instrumentParameterName (plugins::PluginHost& host, int i)
{
    if (auto* p = host.getParameter (i))
    {
        const auto name = p->getName (96);
        if (name.isNotEmpty())
            return name;
    }
    return "Param " + juce::String (i);
}
} // namespace

//==============================================================================
TrackListPanel::AutomationLaneHeaderRow::AutomationLaneHeaderRow (model::AutomationLane& l, model::Track& t)
    : lane (l), track (t), drivesInsert (l.getTarget().drivesInsert())
{

    enableButton.setClickingTogglesState (true);
    enableButton.setToggleState (lane.isEnabled(), juce::dontSendNotification);
    enableButton.setTooltip ("Enable/disable this automation lane");
    enableButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    setThemeColour (enableButton, juce::TextButton::buttonOnColourId, &Theme::accent, 0.4f);
    setThemeColour (enableButton, juce::TextButton::textColourOffId, &Theme::textMuted);
    setThemeColour (enableButton, juce::TextButton::textColourOnId, [] (const Theme& th)
                    {
                        // The face: the button's tint and shadow over the row.
                        const auto face = th.controlBackground.overlaidWith (th.insetBackground.withAlpha (0.8f))
                                              .overlaidWith (juce::Colours::black.withAlpha (0.18f))
                                              .overlaidWith (th.accent.withAlpha (0.4f));
                        return readableShadeOf (th.accent, face, 7.0f); // a letter this small needs more
                    });
    enableButton.onClick = [this] {
        lane.setEnabled (enableButton.getToggleState());
        if (onEnabledChanged)
            onEnabledChanged();
    };
    addAndMakeVisible (enableButton);

    hideButton.setTooltip ("Hide this automation lane");
    hideButton.onClick = [this] {
        lane.setVisible (false);
        if (onHidden)
            onHidden();
    };
    addAndMakeVisible (hideButton);
}

juce::String TrackListPanel::AutomationLaneHeaderRow::getLabelText()
{
    if (labelText.isEmpty())
    {
        const auto& target = lane.getTarget();
        switch (target.targetType)
        {
            case model::AutomationTargetType::volume: labelText = "Volume"; break;
            case model::AutomationTargetType::pan:    labelText = "Pan"; break;
            case model::AutomationTargetType::mute:   labelText = "Mute"; break;
            case model::AutomationTargetType::midiController:
                labelText = target.parameterName.isNotEmpty() ? target.parameterName
                                                              : "CC " + juce::String (target.parameterIndex);
                break;
            default:
                labelText = target.parameterName.isNotEmpty() ? target.parameterName : juce::String ("Param");
                break;
        }
    }

    // A lane whose insert was removed or replaced drives nothing, and says so; one of two inserts
    // of one plug-in says which.
    return labelText + automationLaneInsertNote (track, lane.getTarget());
}

void TrackListPanel::AutomationLaneHeaderRow::resized()
{
    const int w = getWidth(), h = getHeight();
    const int y = (h - 18) / 2;
    hideButton.setBounds (w - 26, y, 22, 18);
    enableButton.setBounds (w - 52, y, 22, 18);
}

void TrackListPanel::AutomationLaneHeaderRow::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const int w = getWidth(), h = getHeight();
    g.setColour (theme.insetBackground.withAlpha (0.8f));
    g.fillAll();
    g.setColour (theme.border);
    g.fillRect (0, h - 1, w, 1);
    g.setFont (theme.typography.tiny);
    g.setColour (theme.textMuted);
    g.drawText (getLabelText(), juce::Rectangle<int> (8, 0, w - 60, h), juce::Justification::centredLeft, true);
}

void TrackListPanel::AutomationLaneHeaderRow::paintOverChildren (juce::Graphics& g)
{
    // The hide button has no caption: a small cross marks it.
    const auto b = hideButton.getBounds().toFloat().withSizeKeepingCentre (6.0f, 6.0f);
    g.setColour (getTheme().textMuted.withAlpha (hideButton.isOver() ? 1.0f : 0.7f));
    g.drawLine ({ b.getTopLeft(), b.getBottomRight() }, 1.2f);
    g.drawLine ({ b.getBottomLeft(), b.getTopRight() }, 1.2f);
}

//==============================================================================
std::vector<TrackListPanel::PluginSlotInfo> TrackListPanel::collectInsertPlugins (model::Track& track) const
{
    std::vector<PluginSlotInfo> result;
    if (audioEngine == nullptr)
        return result;

    // The processors are shared owners of the published graph; their chains are
    // edited on this thread only, so they are read here without the graph lock.
    for (const auto& processor : audioEngine->getProcessors())
    {
        if (processor == nullptr || processor->getTrack().getId() != track.getId())
            continue;

        auto& chain = processor->getPluginChain();
        for (const int slot : chain.getOccupiedSlots())
        {
            auto* host = chain.getPluginHost (slot);
            const auto* insert = track.getInsertChain().atSlot (slot);
            // A lane names its insert by id: a slot with no stored insert offers nothing to follow.
            if (host == nullptr || insert == nullptr)
                continue;

            PluginSlotInfo info;
            info.slotIndex = slot;
            info.insertId = insert->getId();
            info.pluginName = host->getPluginName();
            const int count = host->getNumParameters();
            info.parameters.reserve ((size_t) juce::jmax (0, count));
            for (int i = 0; i < count; ++i)
            {
                auto* p = host->getParameter (i);
                info.parameters.emplace_back (i, p != nullptr ? p->getName (64) : "Param " + juce::String (i));
            }
            result.push_back (std::move (info));
        }
    }

    return result;
}

TrackListPanel::InstrumentParameterInfo TrackListPanel::collectInstrumentParameters (model::Track& track)
{
    InstrumentParameterInfo info;
    if (! (track.isMidiTrack() || track.isInstrumentTrack()))
        return info;

    info.loaded = track.ifInstrumentHostLoaded ([&info] (plugins::PluginHost& host) {
        info.pluginName = host.getPluginName();
        const int count = host.getNumParameters();
        info.parameterNames.ensureStorageAllocated (count);
        for (int i = 0; i < count; ++i)
            info.parameterNames.add (instrumentParameterName (host, i));
    });
    return info;
}

juce::PopupMenu TrackListPanel::buildAutomationMenu (model::Track& track, const std::vector<PluginSlotInfo>& plugins,
                                                     const InstrumentParameterInfo& instrument)
{
    juce::PopupMenu menu;

    for (const auto& item : trackItems)
        menu.addItem (item.id, item.text, true, hasVisibleLane (track, trackItemTarget (track, item)));

    const bool midiCapable = track.isMidiTrack() || track.isInstrumentTrack();

    if (midiCapable)
    {
        menu.addSeparator();
        juce::PopupMenu cc;
        for (const auto& c : commonCCs)
            cc.addItem (4000001 + c.number, "CC " + juce::String (c.number) + " - " + c.name, true,
                        hasVisibleLane (track, controllerTarget (track, c.number)));
        cc.addSeparator();
        cc.addItem (customCCItemId, "Custom CC...");
        menu.addSubMenu ("MIDI CC", cc);
    }

    if (midiCapable && instrument.loaded && ! instrument.parameterNames.isEmpty())
    {
        menu.addSeparator();
        juce::PopupMenu params;
        for (int i = 0; i < instrument.parameterNames.size(); ++i)
            params.addItem (3000001 + i, instrument.parameterNames[i], true,
                            hasVisibleLane (track, parameterTarget (track, model::AutomationTargetType::instrumentParameter,
                                                                    0, i, instrument.parameterNames[i])));
        menu.addSubMenu ("Instrument (" + instrument.pluginName + ")", params);
    }

    if (! plugins.empty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Plugin Parameters");
        for (const auto& slot : plugins)
        {
            juce::PopupMenu sub;
            for (const auto& [index, name] : slot.parameters)
                sub.addItem (slot.slotIndex * 10000 + index + 10001, name, true,
                             hasVisibleLane (track, parameterTarget (track, model::AutomationTargetType::pluginParameter,
                                                                     slot.slotIndex, index, name, slot.insertId)));
            menu.addSubMenu ("Slot " + juce::String (slot.slotIndex + 1) + ": " + slot.pluginName, sub);
        }
    }

    return menu;
}

model::AutomationTarget TrackListPanel::controllerTarget (model::Track& track, int cc)
{
    auto t = parameterTarget (track, model::AutomationTargetType::midiController, 1, cc, "CC " + juce::String (cc));
    t.minValue = 0.0f;
    t.maxValue = 127.0f;
    t.defaultValue = 0.0f;
    t.isDiscrete = true;
    t.stepCount = 128;
    return t;
}

void TrackListPanel::toggleLane (model::Track& track, const model::AutomationTarget& target)
{
    const auto* existing = track.getLane (target);
    if (auto* lane = track.getOrCreateLane (target))
        lane->setVisible (existing == nullptr ? true : ! lane->isVisible());

    notifyProject (true);
}

void TrackListPanel::handleAutomationMenuResult (model::Track& track, int r, const std::vector<PluginSlotInfo>& plugins)
{
    if (r <= 0)
        return;

    if (r >= 1 && r <= 5)
    {
        toggleLane (track, trackItemTarget (track, trackItems[r - 1]));
        return;
    }

    if (r == customCCItemId)
    {
        auto* box = new TypingAlertWindow ("Custom MIDI CC", "Enter CC number (0-127):", juce::MessageBoxIconType::QuestionIcon);
        box->addTextEditor ("cc", "1", "CC Number");
        box->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        box->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

        juce::Component::SafePointer<TrackListPanel> safe (this);
        const auto trackId = track.getId();
        juce::Component::SafePointer<juce::AlertWindow> safeBox (box);
        box->enterModalState (true, juce::ModalCallbackFunction::create ([safe, safeBox, trackId] (int result) {
                                  if (safe == nullptr || safeBox == nullptr || result != 1)
                                      return;
                                  if (auto* t = safe->project.getTrack (trackId))
                                      safe->applyCustomControllerText (*t, safeBox->getTextEditorContents ("cc"));
                              }),
                              true);
        return;
    }

    if (r >= 4000000 && r <= 4999999)
    {
        const int n = r - 4000001;
        if (n >= 0 && n <= 127)
            toggleLane (track, controllerTarget (track, n));
        return;
    }

    if (r >= 3000000 && r <= 3999999)
    {
        const int i = r - 3000001;
        if (r <= 3000000)
            return;

        juce::String name;
        const bool found = track.ifInstrumentHostLoaded ([&] (plugins::PluginHost& host) {
            if (i < host.getNumParameters())
                name = instrumentParameterName (host, i);
        });

        if (found && name.isNotEmpty())
            toggleLane (track, parameterTarget (track, model::AutomationTargetType::instrumentParameter, 0, i, name));
        return;
    }

    if (r >= 10000 && r < 3000000)
    {
        const int slotNumber = r / 10000;
        const int k = r % 10000;
        for (const auto& slot : plugins)
        {
            if (slot.slotIndex + 1 != slotNumber)
                continue;

            if (k >= 1 && k <= (int) slot.parameters.size())
                toggleLane (track, parameterTarget (track, model::AutomationTargetType::pluginParameter, slot.slotIndex,
                                                    k - 1, slot.parameters[(size_t) (k - 1)].second, slot.insertId));
            return;
        }
    }
}

void TrackListPanel::applyCustomControllerText (model::Track& track, const juce::String& text)
{
    const auto trimmed = text.trimStart();
    const auto digits = trimmed.initialSectionContainingOnly ("0123456789");
    // Leading digits only; a text without them reads as 0. Long digit runs are out of range.
    const int cc = digits.isEmpty() ? (trimmed.startsWithChar ('-') ? -1 : 0)
                                    : (digits.length() > 3 ? 1000 : digits.getIntValue());

    if (cc >= 0 && cc <= 127)
        toggleLane (track, controllerTarget (track, cc));
}

void TrackListPanel::trackAddAutomationLaneRequested (model::Track& track)
{
    auto plugins = collectInsertPlugins (track);
    const auto instrument = collectInstrumentParameters (track);
    auto menu = buildAutomationMenu (track, plugins, instrument);

    juce::PopupMenu::Options options;
    const int index = findTrackIndex (track);
    if (index >= 0)
        options = options.withTargetComponent (&trackHeaders[(size_t) index]->getAutomationButton());
    else
        options = options.withMousePosition();

    juce::Component::SafePointer<TrackListPanel> safe (this);
    const auto trackId = track.getId();
    menu.showMenuAsync (options, [safe, trackId, plugins = std::move (plugins)] (int result) {
        if (safe == nullptr)
            return;
        if (auto* t = safe->project.getTrack (trackId))
            safe->handleAutomationMenuResult (*t, result, plugins);
    });
}
} // namespace kavrodaw::ui
