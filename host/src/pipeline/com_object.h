#pragma once
/// Host COM objects are com::ComObject<I...>, made with MakeCom<T>(...).
#include <utility>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"
#include "filterpipeline/interface_bases.h"

namespace pipeline {

template <class... Interfaces>
using ComObject = com::ComObject<Interfaces...>;

/// Makes a host COM object; the ComPtr holds its only reference.
template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
  ComPtr<T> p;
  p.Attach(new T(std::forward<Args>(args)...));
  return p;
}

}  // namespace pipeline
