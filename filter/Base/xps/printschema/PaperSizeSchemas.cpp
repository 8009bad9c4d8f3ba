// The module-wide paper size vocabularies. Both live in this one unit so that they are built
// while the module loads in a fixed order (output paper sizes first, then media sizes) and
// destroyed when it unloads.
#include "xps/printschema/MediaSizeSchema.h"
#include "xps/printschema/OutputPaperSchema.h"

namespace {
const OutputPaperSchema g_outputPaperSchema;
const MediaSizeSchema g_mediaSizeSchema;
}  // namespace

const OutputPaperSchema& OutputPaperSchema::Get() noexcept { return g_outputPaperSchema; }

const MediaSizeSchema& MediaSizeSchema::Get() noexcept { return g_mediaSizeSchema; }
