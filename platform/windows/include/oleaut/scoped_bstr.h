#pragma once
/// The project's owner of a BSTR serves both builds.
#include "../../../include/oleaut/scoped_bstr.h"
