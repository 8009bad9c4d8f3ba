#pragma once
// The module's entry points. Only DllGetClassObject and DllCanUnloadNow are exported; DllMain
// runs from the module's load and unload (and is called directly by tests that link the
// module's objects statically).
#include "com/unknwn.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved);
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
STDAPI DllCanUnloadNow();
