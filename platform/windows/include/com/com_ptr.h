#pragma once
/// The project's counted interface reference serves both builds.
#include "../../../include/com/com_ptr.h"
