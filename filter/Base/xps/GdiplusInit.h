#pragma once
// Keeps GDI+ started while at least one guard exists anywhere in the process. The first guard
// starts it, the last one to go shuts it down; startup and shutdown are serialised so that a
// guard made on one thread never overtakes a shutdown or a startup still running on another.

class GdiplusInit {
 public:
  GdiplusInit() noexcept;
  virtual ~GdiplusInit();
  GdiplusInit(const GdiplusInit&) = delete;
  GdiplusInit& operator=(const GdiplusInit&) = delete;
};
