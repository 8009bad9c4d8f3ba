#include "logging/CAtlException.h"

void AtlThrow(HRESULT hr) { throw CAtlException(hr); }
