#pragma once
// The one step of the factory that makes the filter object itself.
#include "com/unknwn.h"

/// Stores a new filter object, with the one reference the caller now owns, in *ppFilter.
/// May raise (construction failures travel as exceptions); the factory turns them into their
/// HRESULT.
HRESULT CreateFilterObject(IUnknown** ppFilter);
