#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** Onboarding: the spotlight, the chat bridge and the coordinator of a run. */
class OnboardingFeature final : public EditorFeature
{
public:
    explicit OnboardingFeature (EditorHost& host) : host_ (host) {}

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
