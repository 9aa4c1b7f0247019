#include "TestSignals.h"
#include "app/AppSettings.h"
#include "backend/ServiceFixture.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTestSupport.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "transcription/BackendTranscriptionProvider.h"
#include "transcription/TranscriptionEngine.h"

#include <gtest/gtest.h>

namespace kavrodaw::transcription
{
namespace
{
    /** Kavro's own service on a free port, no model configured; an engine with the backend provider. */
    class TranscriptionServiceTest : public kavrodaw::test::ServiceFixture
    {
    protected:
        kavrodaw::test::TempAppData appData;
        std::unique_ptr<kavrodaw::test::ScopedEnvironment> backendUrl;

        void SetUp() override
        {
            ServiceFixture::SetUp();
            backendUrl = std::make_unique<kavrodaw::test::ScopedEnvironment> ("KAVRODAW_BACKEND_URL",
                                                                              ("http://127.0.0.1:" + std::to_string (port)).c_str());
            cloud::BackendAuthClient::getInstance().resetForTesting();
        }
        void TearDown() override
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            kavrodaw::test::pumpFor (20);
            ServiceFixture::TearDown();
        }

        static std::unique_ptr<CloudProvider> provider()
        {
            auto p = std::make_unique<BackendTranscriptionProvider>();
            p->configure ({}, {}, 300000);
            return p;
        }

        static TranscriptionResult run (TranscriptionEngine& engine, TranscriptionMode mode)
        {
            TranscriptionRequest request;
            request.mode = mode;
            request.instrumentType = InstrumentType::Monophonic;
            std::optional<TranscriptionResult> result;
            engine.submitBuffer (test::Scale::render(), test::testRate, request, nullptr,
                                 [&result] (const TranscriptionResult& r) { result = r; });
            EXPECT_TRUE (kavrodaw::test::pumpUntil ([&result] { return result.has_value(); }, 30000));
            return result.value_or (TranscriptionResult {});
        }
    };

    TEST_F (TranscriptionServiceTest, SignedOutStudioIsUnavailable)
    {
        TranscriptionEngine engine;
        engine.addProvider (provider());
        const auto r = run (engine, TranscriptionMode::Studio);
        EXPECT_FALSE (r.success);
        EXPECT_EQ (r.errorMessage, "Cloud transcription is currently unavailable.");
        EXPECT_EQ (r.cloudFailureCode, "unconfigured");
    }

    TEST_F (TranscriptionServiceTest, SignedInButUnconfiguredStudioFailsAndSmartFallsBack)
    {
        const auto tokens = signIn ("notes@example.com");
        AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);

        TranscriptionEngine engine;
        engine.addProvider (provider());
        const auto studio = run (engine, TranscriptionMode::Studio);
        EXPECT_FALSE (studio.success);
        EXPECT_EQ (studio.cloudFailureCode, "unconfigured") << studio.errorMessage;
        EXPECT_TRUE (studio.errorMessage.contains ("not_configured")) << studio.errorMessage;

        const auto smart = run (engine, TranscriptionMode::Smart);
        EXPECT_TRUE (smart.success) << smart.errorMessage;
        EXPECT_TRUE (smart.usedLocalFallback);
        EXPECT_EQ (smart.cloudFailureCode, "unconfigured");
        EXPECT_EQ (smart.notes.size(), 8u);
    }
} // namespace
} // namespace kavrodaw::transcription
