#include "ui/editor/features/SampleLibraryFeature.h"

namespace kavrodaw::ui
{
SampleLibraryFeature::SampleLibraryFeature (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
