#include "StemViewsTestSupport.h"
#include "support/MessagePump.h"
#include "ui/stems/StemConfigBar.h"
#include "ui/stems/StemProgressView.h"
#include "ui/stems/StemResultView.h"
#include "ui/stems/StemSeparationPanel.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    using kavrodaw::test::pumpUntil;
    using stems::StemType;

    stems::ComputeDevice device (stems::DeviceType type, const juce::String& name)
    {
        stems::ComputeDevice d;
        d.type = type;
        d.name = name;
        d.memoryBytes = 1 << 20;
        d.score = 10;
        return d;
    }

    //==============================================================================
    TEST (StemConfigBar, DevicesAreNamedAndTheFirstCpuIsChosen)
    {
        test::DarkTheme theme;
        struct Case
        {
            std::vector<stems::ComputeDevice> devices;
            juce::StringArray names;
            juce::String chosenText;
        };
        const Case cases[] = {
            { { device (stems::DeviceType::CUDA, "RTX 4090"), device (stems::DeviceType::CPU, "") }, { "RTX 4090", "CPU" }, "CPU" },
            { { device (stems::DeviceType::CoreML, ""), device ((stems::DeviceType) 7, "") }, { "GPU (Apple Metal)", "Unknown" }, "GPU (Apple Metal)" },
            { { device (stems::DeviceType::DirectML, "") }, { "GPU (DirectML)" }, "GPU (DirectML)" },
            { {}, {}, "" },
        };
        for (const auto& c : cases)
        {
            StemConfigBar bar;
            int changes = 0;
            bar.onConfigChanged = [&changes] { ++changes; };
            bar.setDevices (c.devices);
            auto& combo = bar.getDeviceCombo();
            ASSERT_EQ (combo.getNumItems(), c.names.size());
            for (int i = 0; i < c.names.size(); ++i)
                EXPECT_EQ (combo.getItemText (i), c.names[i]);
            EXPECT_EQ (combo.getText(), c.chosenText);
            EXPECT_EQ (StemConfigBar::deviceName (bar.getSelectedDevice()), c.devices.empty() ? "CPU" : c.chosenText);
            EXPECT_EQ (changes, 0) << "filling never notifies";
        }

        StemConfigBar empty;
        empty.setDevices ({});
        EXPECT_EQ (empty.getDeviceCombo().getTextWhenNothingSelected(), "Select device...");
        const auto none = empty.getSelectedDevice();
        EXPECT_TRUE (none.isUnchosen());
        EXPECT_EQ (none.memoryBytes, 0);
        EXPECT_EQ (none.score, 0);
    }

    TEST (StemConfigBar, ModelChoicesReturnIdsAndOnlyUserPicksNotify)
    {
        test::DarkTheme theme;
        StemConfigBar bar;
        int changes = 0;
        bar.onConfigChanged = [&changes] { ++changes; };

        EXPECT_EQ (bar.getSelectedModelId(), "") << "nothing chosen yet";
        bar.setCloudModels (StemSeparationPanel::getCloudModelList());
        EXPECT_EQ (bar.getSelectedModelId(), "bs-roformer") << "a fill chooses the first entry";
        EXPECT_EQ (changes, 0);

        // The user picks the third entry by its display name; the id comes back.
        auto& combo = bar.getCloudModelCombo();
        EXPECT_EQ (combo.getItemText (2), "HTDemucs v4 (All-Round 4/6 Stems)");
        combo.setSelectedId (3, juce::sendNotificationSync);
        EXPECT_EQ (bar.getSelectedModelId(), "htdemucs-v4");
        EXPECT_EQ (changes, 1);

        // A refill replaces the user's choice, silently.
        bar.setCloudModels (StemSeparationPanel::getCloudModelList());
        EXPECT_EQ (bar.getSelectedModelId(), "bs-roformer");
        EXPECT_EQ (changes, 1);

        // The mode chooser holds Cloud alone and cannot be changed; the cloud chooser is the one shown.
        EXPECT_EQ (bar.getModeCombo().getNumItems(), 1);
        EXPECT_EQ (bar.getModeCombo().getText(), "Cloud");
        EXPECT_FALSE (bar.getModeCombo().isEnabled());
        EXPECT_TRUE (bar.getCloudModelCombo().isVisible());
        EXPECT_FALSE (bar.getLocalModelCombo().isVisible());
        EXPECT_FALSE (bar.getDeviceCombo().isVisible());

        // The Local rules: on-device models listed by name (their id without one).
        stems::ModelConfig named, unnamed;
        named.modelId = "demucs-v4";
        named.displayName = "Demucs v4";
        unnamed.modelId = "mdx-extra";
        bar.setModels ({ named, unnamed });
        bar.setModeForTesting (stems::SeparationMode::Local);
        EXPECT_EQ (bar.getLocalModelCombo().getItemText (1), "mdx-extra");
        EXPECT_EQ (bar.getSelectedModelId(), "demucs-v4");
        EXPECT_TRUE (bar.getDeviceCombo().isVisible());
        bar.setModels ({});
        EXPECT_EQ (bar.getSelectedModelId(), "");
        EXPECT_EQ (bar.getLocalModelCombo().getTextWhenNothingSelected(), "No models available");
        EXPECT_EQ (changes, 1);
    }

    TEST (StemConfigBar, QualityButtonsActAsOneChoice)
    {
        test::DarkTheme theme;
        StemConfigBar bar;
        using Q = stems::SeparationQuality;
        EXPECT_EQ (bar.getSelectedQuality(), Q::Standard);
        EXPECT_TRUE (bar.getQualityButton (Q::Standard).getToggleState());

        int changes = 0;
        bar.onConfigChanged = [&changes] { ++changes; };
        for (auto pick : { Q::High, Q::Draft, Q::Draft })
        {
            const int before = changes;
            test::click (bar.getQualityButton (pick));
            EXPECT_EQ (bar.getSelectedQuality(), pick);
            for (auto q : { Q::Draft, Q::Standard, Q::High })
                EXPECT_EQ (bar.getQualityButton (q).getToggleState(), q == pick);
            EXPECT_EQ (changes, before + 1) << "one notification per click";
        }
    }

    TEST (StemConfigBar, ANarrowBarGivesTheLaterCellsWhatIsLeft)
    {
        test::DarkTheme theme;
        StemConfigBar bar;
        // At its least width the combo boxes have given up width and every Quality button is whole.
        bar.setBounds (0, 0, bar.getMinimumWidth(), 42);
        EXPECT_LT (bar.getCloudModelCombo().getWidth(), 196);
        for (auto q : { stems::SeparationQuality::Draft, stems::SeparationQuality::Standard, stems::SeparationQuality::High })
        {
            EXPECT_GT (bar.getQualityButton (q).getWidth(), 40);
            EXPECT_LE (bar.getQualityButton (q).getRight(), bar.getWidth());
        }
        EXPECT_GT (bar.getQualityLabel().getWidth(), 0);

        bar.setBounds (0, 0, 1000, 42);
        EXPECT_EQ (bar.getQualityButton (stems::SeparationQuality::High).getBounds(), juce::Rectangle<int> (629, 6, 46, 30));
    }

    //==============================================================================
    TEST (StemProgressView, ClampsGlidesAndSnaps)
    {
        test::DarkTheme theme;
        StemProgressView view;
        for (auto [in, stored] : { std::pair { 1.7f, 1.0f }, { -0.2f, 0.0f }, { std::nanf (""), 0.0f }, { 0.25f, 0.25f } })
        {
            view.setProgress (in);
            EXPECT_EQ (view.getTargetProgress(), stored) << in;
        }
        view.reset();
        view.setProgress (0.5f);
        EXPECT_TRUE (view.isAnimating());
        view.tick();
        EXPECT_FLOAT_EQ (view.getDisplayProgress(), 0.075f);
        int ticks = 1;
        while (view.getDisplayProgress() != 0.5f && ticks < 100)
        {
            EXPECT_LT (view.getDisplayProgress(), 0.5f - 0.004f) << "never within 0.005 without snapping";
            view.tick();
            ++ticks;
        }
        EXPECT_EQ (view.getDisplayProgress(), 0.5f);
        EXPECT_LT (ticks, 100);
        EXPECT_TRUE (view.isAnimating()) << "below 1 the bar keeps its timer";
    }

    TEST (StemProgressView, StatusLineShowsTheDrawnPercentageOnlyBetweenZeroAndOne)
    {
        test::DarkTheme theme;
        struct Case
        {
            float target;
            int ticks;
            const char* line;
        };
        const Case cases[] = {
            { 0.5f, 1, "Uploading 7%" },   // the drawn value, not the target
            { 0.5f, 0, "Uploading 0%" },
            { 1.0f, 1, "Uploading" },      // target 1: no percentage while the bar still glides
            { 0.0f, 3, "Uploading" },
        };
        for (const auto& c : cases)
        {
            StemProgressView view;
            view.setStatusText ("Uploading");
            view.setProgress (c.target);
            for (int i = 0; i < c.ticks; ++i)
                view.tick();
            EXPECT_EQ (view.getStatusLine(), c.line) << c.target << " after " << c.ticks;
        }

        StemProgressView view;
        view.setShowRefining (true);
        EXPECT_EQ (view.getRefiningLine(), "Refining... 0%");
        view.setRefinementProgress (0.426f);
        EXPECT_EQ (view.getRefiningLine(), "Refining... 42%");
        EXPECT_FALSE (view.isAnimating()) << "refinement progress starts no timer";
    }

    TEST (StemProgressView, TheTimerStopsAtOneUnlessRefiningAndResetRestoresAFreshView)
    {
        test::DarkTheme theme;
        for (bool refining : { false, true })
        {
            StemProgressView view;
            view.setShowRefining (refining);
            view.setProgress (1.0f);
            for (int i = 0; i < 200 && view.isAnimating(); ++i)
                view.tick();
            EXPECT_EQ (view.getDisplayProgress(), 1.0f);
            EXPECT_EQ (view.isAnimating(), refining);

            view.setStatusText ("Processing on cloud...");
            view.reset();
            EXPECT_FALSE (view.isAnimating());
            EXPECT_EQ (view.getStatusText(), "Preparing...");
            EXPECT_EQ (view.getDisplayProgress(), 0.0f);
            EXPECT_EQ (view.getTargetProgress(), 0.0f);
            EXPECT_FALSE (view.isShowingRefining());
        }
    }

    TEST (StemProgressView, CancelSitsAtTheRightAndCallsBack)
    {
        test::DarkTheme theme;
        StemProgressView view;
        int cancels = 0;
        view.onCancel = [&cancels] { ++cancels; };
        view.setBounds (0, 0, 60, 74);
        EXPECT_EQ (view.getCancelButton().getBounds(), juce::Rectangle<int> (8, 8, 44, 58));
        view.setBounds (0, 0, 400, 74);
        EXPECT_EQ (view.getCancelButton().getBounds(), juce::Rectangle<int> (328, 8, 64, 58));
        test::click (view.getCancelButton());
        EXPECT_EQ (cancels, 1);
        view.reset();
        test::click (view.getCancelButton());
        EXPECT_EQ (cancels, 2) << "reset leaves onCancel alone";
    }
} // namespace
} // namespace kavrodaw::ui
