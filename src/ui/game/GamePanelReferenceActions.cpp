#include "ui/game/GamePanel.h"

#include "model/ActionExecutor.h"
#include "model/Marker.h"
#include "model/MarkerActions.h"
#include "model/NameRule.h"
#include "model/Project.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
void GamePanel::ensureInstrumentButtons (size_t count)
{
    const bool grew = instrumentButtons.size() < count;
    while (instrumentButtons.size() < count)
    {
        auto button = std::make_unique<juce::TextButton>();
        const int index = (int) instrumentButtons.size();
        button->setName ("instrument " + juce::String (index));
        setThemeColour (*button, juce::TextButton::buttonColourId, [] (const Theme& th) { return th.controlBackground.brighter (0.04f); });
        setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
        setThemeColour (*button, juce::TextButton::textColourOnId, &Theme::textPrimary);
        button->onClick = [this, index] { showInstrumentTrackMenu (index); };
        content.addChildComponent (*button);
        instrumentButtons.push_back (std::move (button));
    }
    if (! grew && count == 0)
        return;
    const auto& names = engine.referenceAnalysis.instruments;
    for (size_t i = 0; i < count && i < instrumentButtons.size(); ++i)
        if ((int) i < names.size())
            instrumentButtons[i]->setButtonText ("+ " + names[(int) i]);
}

juce::StringArray GamePanel::drumTrackNames()
{
    return { "Kick", "Snare", "Hi-Hat", "Kick (Trap)", "Hi-Hat (Trap)" };
}

std::optional<juce::PopupMenu> GamePanel::buildInstrumentTrackMenu (int index)
{
    const auto& names = engine.referenceAnalysis.instruments;
    if (index < 0 || index >= names.size())
        return std::nullopt;

    juce::PopupMenu menu;
    menu.addSectionHeader (names[index]);
    menu.addItem (audioTrackItem, "Add as Audio Track");
    menu.addItem (midiTrackItem, "Add as MIDI Track");

    // Audio tracks for drum samples, one per drum, named after the instrument and the drum.
    menu.addSeparator();
    menu.addSectionHeader ("Drum Tracks");
    const auto drums = drumTrackNames();
    for (int i = 0; i < drums.size(); ++i)
        menu.addItem (firstDrumTrackItem + i, drums[i]);

    // The instrument plug-ins, when the editor lists them: a track that plays at once.
    const auto plugins = getInstruments ? getInstruments() : std::vector<InstrumentInfo>();
    if (! plugins.empty() && onAddInstrumentTrack)
    {
        juce::PopupMenu withPlugin;
        for (size_t i = 0; i < plugins.size(); ++i)
            withPlugin.addItem (firstInstrumentPluginItem + (int) i, plugins[i].name);
        menu.addSeparator();
        menu.addSubMenu ("Add with Instrument", withPlugin);
    }
    return menu;
}

void GamePanel::showInstrumentTrackMenu (int index)
{
    if (index < 0 || index >= (int) instrumentButtons.size())
        return;
    auto menu = buildInstrumentTrackMenu (index);
    if (! menu.has_value())
        return;
    const auto name = engine.referenceAnalysis.instruments[index];

    juce::Component::SafePointer<GamePanel> safeThis (this);
    menu->showMenuAsync (juce::PopupMenu::Options().withTargetComponent (instrumentButtons[(size_t) index].get()),
                         [safeThis, index, name] (int result)
                         {
                             if (safeThis != nullptr)
                                 safeThis->handleInstrumentMenuResult (index, name, result);
                         });
}

void GamePanel::handleInstrumentMenuResult (int, const juce::String& name, int result)
{
    if (result == audioTrackItem || result == midiTrackItem)
    {
        if (onAddTrack)
            onAddTrack (name, result == audioTrackItem ? "audio" : "midi");
        return;
    }
    const auto drums = drumTrackNames();
    if (result >= firstDrumTrackItem && result < firstDrumTrackItem + drums.size())
    {
        if (onAddTrack)
            onAddTrack (name + " - " + drums[result - firstDrumTrackItem], "audio");
        return;
    }
    if (result >= firstInstrumentPluginItem && getInstruments && onAddInstrumentTrack)
    {
        // The list is asked again: a plug-in that went away since the menu opened adds nothing.
        const auto plugins = getInstruments();
        const auto i = (size_t) (result - firstInstrumentPluginItem);
        if (i < plugins.size())
            onAddInstrumentTrack (name, plugins[i].pluginId, plugins[i].name, plugins[i].format);
    }
}

void GamePanel::addAllInstrumentTracks()
{
    const auto& names = engine.referenceAnalysis.instruments;
    if (names.isEmpty() || ! onAddTrack)
        return;
    for (const auto& name : juce::StringArray (names))
    {
        const auto lower = name.toLowerCase();
        const bool audio = lower.contains ("vocal") || lower.contains ("voice") || lower.contains ("sing");
        onAddTrack (name, audio ? "audio" : "midi");
    }
}

std::vector<std::tuple<juce::String, double, double, juce::Colour>>
    GamePanel::sectionMarkersFor (const std::vector<game::SongSection>& structure, int beatsPerBar, juce::Colour fallback)
{
    if (beatsPerBar < 1)
        beatsPerBar = 4;
    const auto& presets = model::Marker::getDefaultSectionPresets();
    std::vector<std::tuple<juce::String, double, double, juce::Colour>> markers;
    double start = 0.0;
    for (const auto& section : structure)
    {
        // A section of no length (or a negative one) would only stack markers on one beat.
        if (section.bars <= 0)
            continue;
        auto colour = fallback;
        for (const auto& preset : presets)
            if (section.name.containsIgnoreCase (preset.name))
            {
                colour = preset.colour;
                break;
            }
        const double length = (double) section.bars * beatsPerBar;
        markers.emplace_back (section.name, start, length, colour);
        start += length;
    }
    return markers;
}

void GamePanel::createSectionMarkersFromAnalysis()
{
    const auto& structure = engine.referenceAnalysis.structure;
    if (structure.empty())
        return;
    auto& project = engine.getProject();
    const auto markers = sectionMarkersFor (structure, project.getTempoMap().getNumerator(), getTheme().accent);
    if (markers.empty())
        return;

    // One undo step that marks the project changed, however many sections there are.
    // A song's second verse is "Verse 2": every marker is reached by its own name (the one name rule).
    std::vector<std::unique_ptr<model::DAWAction>> parts;
    juce::StringArray given;
    for (const auto& [name, start, length, colour] : markers)
    {
        auto chosen = model::NameRule::choose (project, model::NameRule::Kind::marker, name, model::NameRule::WhenTaken::number, {}, given);
        if (chosen.isRefused())
            chosen = model::NameRule::choose (project, model::NameRule::Kind::marker, "Section", model::NameRule::WhenTaken::number, {}, given);
        given.add (chosen.name);
        model::Marker marker (chosen.name, start, length, colour);
        marker.setId (juce::Uuid()); // a fresh id each: the action finds its marker by it
        parts.push_back (std::make_unique<model::AddMarkerAction> (project, marker.toValueTree()));
    }
    (void) engine.getExecutor().perform (std::make_unique<model::CompoundDAWAction> ("Create Section Markers", std::move (parts)));
}

void GamePanel::setStemModels (const std::vector<std::pair<juce::String, juce::String>>& models)
{
    stemModelBox.clear (juce::dontSendNotification);
    stemModelIds.clear();
    int id = 1;
    for (const auto& [modelId, displayName] : models)
    {
        stemModelIds.add (modelId);
        stemModelBox.addItem (displayName.isNotEmpty() ? displayName : modelId, id++);
    }
    if (stemModelBox.getNumItems() > 0)
        stemModelBox.setSelectedItemIndex (0, juce::dontSendNotification);
}

//==============================================================================
juce::String GamePanel::whoSampledSlug (const juce::String& text)
{
    juce::String slug;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.')
            slug << juce::String::charToString (c);
        else if (c == '\'' || c == 0x2018 || c == 0x2019)
            slug << "'";
        else if (c < 0x80)
            slug << "-";
        else
        {
            const auto utf8 = juce::String::charToString (c).toStdString();
            for (const auto byte : utf8)
                slug << "%" << juce::String::toHexString ((int) (unsigned char) byte).toUpperCase().paddedLeft ('0', 2);
        }
    }
    while (slug.contains ("--"))
        slug = slug.replace ("--", "-");
    while (slug.startsWith ("-"))
        slug = slug.substring (1);
    while (slug.endsWith ("-"))
        slug = slug.dropLastCharacters (1);
    return slug;
}

juce::String GamePanel::buildWhoSampledUrl (const juce::String& artist, const juce::String& title)
{
    return "https://www.whosampled.com/" + whoSampledSlug (artist) + "/" + whoSampledSlug (title) + "/";
}
} // namespace kavrodaw::ui
