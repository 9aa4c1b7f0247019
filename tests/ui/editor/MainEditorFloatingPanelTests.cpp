#include "EditorTestSupport.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/GenerationFeature.h"

namespace kavrodaw::test
{
namespace
{
    using Panel = ui::MainEditor::FloatingPanel;

    /** A floating panel with a shown flag that its showPanel keeps together with its visibility. */
    struct FakePanel : juce::Component
    {
        void showPanel (bool shouldShow)
        {
            shown = shouldShow;
            setVisible (shouldShow);
        }
        bool shown = false;
    };

    ui::MainEditor::FloatingPanelSlot slotFor (FakePanel& panel)
    {
        return { &panel, [&panel] { return panel.shown; }, [&panel] (bool s) { panel.showPanel (s); } };
    }

    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, pos, {}, 1.0f, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), pos,
                                 juce::Time::getCurrentTime(), 1, false);
    }

    /** An editor with a fake chat, game and music generation panel in their slots. */
    struct PanelEditor : EditorHarness
    {
        PanelEditor()
        {
            for (auto* p : { &chat, &game, &generate })
                editor->addChildComponent (*p);
            editor->setFloatingPanel (Panel::chat, slotFor (chat));
            editor->setFloatingPanel (Panel::game, slotFor (game));
            editor->setFloatingPanel (Panel::generate, slotFor (generate));
        }
        ~PanelEditor()
        {
            for (auto which : { Panel::chat, Panel::game, Panel::generate })
                editor->setFloatingPanel (which, {});
        }
        bool buttonOn (const char* tooltip) { return editor->findTransportButton (tooltip)->isToggled(); }

        FakePanel chat, game, generate;
    };

    /** Slides run on timers: on a busy machine they end later than their length, so a
        test waits for the state it expects (up to a few seconds) instead of a fixed time. */
    template <typename Read, typename Value>
    void expectSoon (Read read, const Value& expected)
    {
        pumpUntil ([&] { return read() == expected; });
        EXPECT_EQ (read(), expected);
    }
} // namespace

TEST (MainEditorFloatingPanels, TheChatPanelSlidesIntoTheRightColumnAndParksOutsideWhenClosed)
{
    PanelEditor p;
    auto& e = *p.editor;
    EXPECT_EQ (p.chat.getBounds(), juce::Rectangle<int> (1448, 62, 404, 830)); // parked beyond the right edge

    e.getFeatures().chat().toggleAICommandPanel();
    EXPECT_TRUE (p.chat.shown);
    EXPECT_TRUE (p.buttonOn ("AI Chat (Cmd+K)"));
    expectSoon ([&] { return p.chat.getBounds(); }, juce::Rectangle<int> (1028, 62, 404, 830));
    EXPECT_EQ (e.getArrangementView()->getBounds(), juce::Rectangle<int> (200, 54, 820, 846));

    e.getFeatures().chat().toggleAICommandPanel();
    EXPECT_TRUE (p.chat.shown); // shown until the slide is over
    expectSoon ([&] { return p.chat.shown; }, false);
    EXPECT_FALSE (p.buttonOn ("AI Chat (Cmd+K)"));
    EXPECT_EQ (p.chat.getBounds(), juce::Rectangle<int> (1448, 62, 404, 830));
    EXPECT_EQ (e.getArrangementView()->getWidth(), 1240);
}

TEST (MainEditorFloatingPanels, OpeningTheGamePanelClosesTheChatPanel)
{
    PanelEditor p;
    p.editor->getFeatures().chat().toggleAICommandPanel();
    expectSoon ([&] { return p.chat.getX(); }, 1028);

    p.editor->getFeatures().game().toggleGamePanel();
    EXPECT_TRUE (p.game.shown);
    expectSoon ([&] { return p.chat.shown; }, false);
    EXPECT_TRUE (p.game.shown);
    expectSoon ([&] { return p.game.getBounds(); }, juce::Rectangle<int> (1028, 62, 404, 830));
    EXPECT_TRUE (p.buttonOn ("Kavro Jam (Cmd+Shift+G)"));
    EXPECT_FALSE (p.buttonOn ("AI Chat (Cmd+K)"));
}

TEST (MainEditorFloatingPanels, ShowDuringTheClosingSlideDoesNothing)
{
    PanelEditor p;
    p.editor->getFeatures().chat().showAICommandPanel (true);
    expectSoon ([&] { return p.chat.getX(); }, 1028);
    p.editor->getFeatures().chat().toggleAICommandPanel();
    p.editor->getFeatures().chat().showAICommandPanel (true); // still shown: nothing to do
    expectSoon ([&] { return p.chat.shown; }, false);

    p.editor->getFeatures().generation().showGeneratePanel (false); // hidden already: nothing happens
    EXPECT_FALSE (p.generate.shown);
}

TEST (MainEditorFloatingPanels, TheGeneratePanelRisesCentredAndStopsAboveTheOpenMixer)
{
    PanelEditor p;
    p.editor->getFeatures().generation().toggleGeneratePanel();
    expectSoon ([&] { return p.generate.getBounds(); }, juce::Rectangle<int> (490, 336, 460, 540));
    expectSoon ([&] { return p.generate.getAlpha(); }, 1.0f);

    p.editor->toggleMixerSlidePanel();
    pumpFor (350);
    p.editor->resized();
    expectSoon ([&] { p.editor->resized(); return p.generate.getBounds(); }, juce::Rectangle<int> (490, 78, 460, 540));

    p.editor->getFeatures().generation().toggleGeneratePanel();
    expectSoon ([&] { return p.generate.shown; }, false);
}

TEST (MainEditorFloatingPanels, DraggingTheSidePanelEdgeSetsItsWidth)
{
    struct Case
    {
        int dx;
        int width;
    };
    const Case cases[] = { { -200, 620 }, { -700, 1000 }, { 150, 320 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dx);
        PanelEditor p;
        auto& e = *p.editor;
        e.getFeatures().chat().showAICommandPanel (true);
        expectSoon ([&] { return p.chat.getX(); }, 1028);

        const juce::Point<float> edge (1022.0f, 400.0f); // in the gap between column and panel
        e.mouseMove (mouseAt (e, edge));
        EXPECT_EQ (e.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
        e.mouseDown (mouseAt (e, edge));
        e.mouseDrag (mouseAt (e, edge.translated ((float) c.dx, 0.0f)));
        e.mouseUp (mouseAt (e, edge.translated ((float) c.dx, 0.0f)));
        EXPECT_EQ (e.getDockState().sidePanelWidth, c.width);
        EXPECT_EQ (p.chat.getWidth(), c.width - 16);

        e.mouseMove (mouseAt (e, { 600.0f, 400.0f }));
        EXPECT_EQ (e.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    }
}

TEST (MainEditorFloatingPanels, ToolsMenuTicksFollowTheShownPanels)
{
    PanelEditor p;
    p.editor->handleToolsMenu (5003);
    pumpFor (300);
    const auto menu = p.editor->createToolsMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != 0)
        {
            EXPECT_EQ (item.isTicked, item.itemID == 5003) << item.text;
        }
    }
}

TEST (MainEditorFloatingPanels, TogglesOfPanelsThatLeftTheirSlotsChangeNothing)
{
    // While the editor closes, its panels leave their slots before it goes: a late
    // toggle, menu item or key then changes nothing.
    EditorHarness h;
    h.editor->setFloatingPanel (Panel::chat, {});
    h.editor->setFloatingPanel (Panel::sampleGen, {});
    h.editor->setFloatingPanel (Panel::game, {});

    const struct
    {
        const char* label;
        std::function<void()> trigger;
    } cases[] = {
        { "chat toggle", [&] { h.editor->getFeatures().chat().toggleAICommandPanel(); } },
        { "5002", [&] { h.editor->handleToolsMenu (5002); } },
        { "5007", [&] { h.editor->handleToolsMenu (5007); } },
        { "Cmd+Shift+G", [&] { h.editor->keyPressed (juce::KeyPress ('g', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        h.editor->getStatusToast()->setVisible (false);
        c.trigger();
        EXPECT_FALSE (h.editor->getStatusToast()->isVisible());
    }
    EXPECT_EQ (h.editor->getArrangementView()->getBounds(), juce::Rectangle<int> (200, 54, 1240, 846));
    EXPECT_FALSE (h.editor->findTransportButton ("AI Chat (Cmd+K)")->isToggled());
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// The mixer's slide took its bounds before the chat's column was made: opened one right after
// the other, the mixer ended where the chat panel is and was drawn over it.
TEST (MainEditorFloatingPanels, TheMixerAndTheChatOpenedTogetherLieSideBySide)
{
    for (const bool chatFirst : { false, true })
    {
        SCOPED_TRACE (chatFirst ? "the chat first" : "the mixer first");
        PanelEditor p;
        auto& e = *p.editor;
        auto* mixer = e.getMixerPanel();
        ASSERT_NE (mixer, nullptr);
        if (chatFirst)
            e.getFeatures().chat().toggleAICommandPanel();
        e.toggleMixerSlidePanel();
        if (! chatFirst)
            e.getFeatures().chat().toggleAICommandPanel();
        expectSoon ([&] { return p.chat.getBounds(); }, juce::Rectangle<int> (1028, 62, 404, 830));
        expectSoon ([&] { return mixer->getRight() <= p.chat.getX(); }, true);
        pumpFor (300); // every slide has ended
        EXPECT_TRUE (mixer->isVisible());
        EXPECT_LE (mixer->getRight(), p.chat.getX()) << mixer->getBounds().toString();
        EXPECT_EQ (mixer->getRight(), e.getArrangementView()->getRight());
    }
}
} // namespace kavrodaw::test
