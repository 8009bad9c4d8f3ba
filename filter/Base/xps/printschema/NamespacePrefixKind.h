#pragma once
/// Which prefix a Print Schema name carries in a ticket.
#include "com/wintypes.h"

enum NamespacePrefixKind : LONG {
  KeywordsPrefix = 0,        ///< the ticket's prefix of the Print Schema keywords namespace
  FrameworkPrefix = 1,       ///< the ticket's prefix of the Print Schema framework namespace
  DriverPrefix = 2,          ///< the driver's private prefix ("VP_OEMNsPrefix", else "ns0000:")
  DefaultPrivatePrefix = 3,  ///< the fixed private prefix "ns0000:"
};
