#pragma once
/// The module-wide vocabulary of JobOutputPaperSize option names (276 entries), built while the
/// module loads and only read afterwards; any thread may search it without a lock.
#include "xps/printschema/PaperSizeVocabulary.h"

class OutputPaperSchema : public PaperSizeVocabulary {
 public:
  /// Builds a vocabulary holding the built-in entries.
  OutputPaperSchema();
  /// The module's instance.
  static const OutputPaperSchema& Get() noexcept;
};
