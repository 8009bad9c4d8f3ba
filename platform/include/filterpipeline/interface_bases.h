#pragma once
/// Which interface each pipeline interface derives from, for the stand-in platform's COM object
/// helpers (com::ComObject, com::CastToInterface): an object implementing IFixedPage answers
/// IPartBase too, a driver bag IDispatch. Linux only: the Windows build has no such helpers.
#include "com/com_object.h"
#include "filterpipeline/filterpipeline.h"

#define FDF_INTERFACE_BASE(name, base) \
  template <>                          \
  struct com::InterfaceBase<name> {    \
    using type = base;                 \
  }

FDF_INTERFACE_BASE(IFixedPage, IPartBase);
FDF_INTERFACE_BASE(IPartPrintTicket, IPartBase);
FDF_INTERFACE_BASE(IPartThumbnail, IPartBase);
FDF_INTERFACE_BASE(IPartImage, IPartBase);
FDF_INTERFACE_BASE(IPartFont, IPartBase);
FDF_INTERFACE_BASE(IPartFont2, IPartFont);
FDF_INTERFACE_BASE(IPartColorProfile, IPartBase);
FDF_INTERFACE_BASE(IPartResourceDictionary, IPartBase);
FDF_INTERFACE_BASE(IImgErrorInfo, IErrorInfo);
FDF_INTERFACE_BASE(IPrinterPropertyBag, IDispatch);

#undef FDF_INTERFACE_BASE
