#pragma once
/// The pipeline interfaces are the project's declarations in both builds: the SDK headers of
/// MinGW-w64 have none.
#include "../../../include/filterpipeline/filterpipeline.h"
