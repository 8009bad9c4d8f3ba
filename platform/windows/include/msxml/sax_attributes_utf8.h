#pragma once
/// The UTF-8 attribute access of the Linux stand-in is the project's own declaration in both
/// builds; MSXML never offers it, so the filter takes its ISAXAttributes path there.
#include "../../../include/msxml/sax_attributes_utf8.h"
