#pragma once
// The module object count: living class factories, living filter objects and locked
// factories. DllCanUnloadNow answers S_OK only while it is 0. Changed only by interlocked
// operations, so any thread may change it.
#include "com/wintypes.h"

class ModuleObjectCount {
 public:
  /// Both return the new count.
  static LONG Increment() noexcept;
  static LONG Decrement() noexcept;
  static LONG Get() noexcept;

 private:
  static LONG s_count;
};
