#pragma once

#include "TracksTestSupport.h"
#include "support/DirtyAreas.h"

namespace kavrodaw::ui::test
{
/** A track list panel over a fresh project, on the desktop, with a shared selection. */
struct PanelFixture : ProjectFixture
{
    std::set<juce::Uuid> selection;
    std::unique_ptr<TrackListPanel> panel;
    std::unique_ptr<OnDesktop> window;
    std::unique_ptr<MouseDriver> mouse;
    int selectionCallbacks = 0;

    explicit PanelFixture (std::initializer_list<const char*> trackNames = {}, bool withExecutor = true)
    {
        for (auto* n : trackNames)
            add (n);
        makePanel (withExecutor);
    }

    void makePanel (bool withExecutor = true)
    {
        mouse.reset();
        window.reset();
        panel.reset();
        panel = std::make_unique<TrackListPanel> (project);
        panel->setActionExecutor (withExecutor ? &executor : nullptr);
        panel->selectedTrackIds = &selection;
        panel->onTrackSelectionChanged = [this] { ++selectionCallbacks; };
        panel->setBounds (0, 0, 260, 700);
        window = std::make_unique<OnDesktop> (*panel);
        mouse = std::make_unique<MouseDriver> (*panel);
    }

    ~PanelFixture()
    {
        mouse.reset();
        window.reset();
        panel.reset();
    }

    model::Track& track (const juce::String& name) { return *project.getTrackByName (name); }

    TrackHeaderComponent& header (const juce::String& name)
    {
        for (int i = 0; i < panel->getNumHeaders(); ++i)
            if (panel->getHeader (i)->getTrack().getName() == name)
                return *panel->getHeader (i);
        ADD_FAILURE() << "no header for " << name;
        return *panel->getHeader (0);
    }

    /** From here on records what the panel asks to repaint (the panel owns what it returns),
        its poll stopped: what shows then shows without it. The display's pointer is kept off the
        panel, so that what is recorded is what the edits ask for. */
    kavrodaw::test::DirtyAreas& recordRepaintsWithoutThePoll()
    {
        panel->stopTimer();
        kavrodaw::test::keepThePointerOff (*panel);
        auto* dirty = new kavrodaw::test::DirtyAreas();
        dirty->bounds = panel->getLocalBounds();
        panel->setCachedComponentImage (dirty); // the panel owns it
        return *dirty;
    }

    /** The named track's header, in the panel's coordinates. */
    juce::Rectangle<int> headerArea (const juce::String& name)
    {
        auto& h = header (name);
        return panel->getLocalArea (&h, h.getLocalBounds());
    }

    /** Lets the deferred rebuild run. */
    void settle()
    {
        kavrodaw::test::pumpFor (15);
        kavrodaw::test::pumpUntil ([this] { return ! panel->isRebuildPending(); });
    }

    juce::StringArray headerNames() const
    {
        juce::StringArray out;
        for (int i = 0; i < panel->getNumHeaders(); ++i)
            out.add (panel->getHeader (i)->getTrack().getName());
        return out;
    }

    void clickHeader (const juce::String& name, juce::ModifierKeys mods = {})
    {
        auto& h = header (name);
        mouse->click (h, { 80, 45 }, mods);
    }

    /** Presses a selected header, drags it to a point of another header (or
        below all headers) and releases there. */
    void dragHeader (const juce::String& name, juce::Point<int> panelTarget)
    {
        auto& h = header (name);
        const juce::Point<int> start (80, 45);
        mouse->press (h, start);
        const auto startInPanel = panel->getLocalPoint (&h, start);
        mouse->drag (h, h.getLocalPoint (panel.get(), startInPanel.translated (0, 6)));
        mouse->drag (h, h.getLocalPoint (panel.get(), panelTarget));
        mouse->release (h, h.getLocalPoint (panel.get(), panelTarget));
        settle();
    }

    /** A point in panel coordinates at an offset from a header's top. */
    juce::Point<int> atHeader (const juce::String& name, int dy)
    {
        auto& h = header (name);
        return panel->getLocalPoint (&h, juce::Point<int> (80, dy));
    }
};
} // namespace kavrodaw::ui::test
