#pragma once
/// The project's owner of a VARIANT serves both builds.
#include "../../../include/oleaut/scoped_variant.h"
