#include "ui/editor/features/OnboardingFeature.h"

namespace kavrodaw::ui
{
OnboardingFeature::OnboardingFeature (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
