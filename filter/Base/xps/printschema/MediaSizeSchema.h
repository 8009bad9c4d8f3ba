#pragma once
/// The module-wide vocabulary of PageMediaSize option names (263 entries), built while the
/// module loads and only read afterwards; any thread may search it without a lock.
#include "xps/printschema/PaperSizeVocabulary.h"

class MediaSizeSchema : public PaperSizeVocabulary {
 public:
  /// Builds a vocabulary holding the built-in entries.
  MediaSizeSchema();
  /// The module's instance.
  static const MediaSizeSchema& Get() noexcept;
};
