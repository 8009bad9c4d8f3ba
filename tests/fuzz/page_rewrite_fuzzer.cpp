// Arbitrary bytes as fixed page markup through the page rewrite: nothing may crash or leak, and
// whatever a successful rewrite wrote must be well-formed XML. The first byte picks the turn.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::EnterApartmentOnce();
  if (size == 0) return 0;
  static const float kAngles[] = {90.0f, 270.0f, -90.0f, 0.0f};
  const float angle = kAngles[data[0] & 3];
  const float scale = (data[0] & 4) ? 0.5f : 1.0f;
  const std::string markup(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string out;
  if (fuzz_support::Rewrite(markup, angle, scale, out)) fuzz_support::RequireWellFormed(out, markup);
  return 0;
}
