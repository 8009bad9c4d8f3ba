#pragma once
/// Windows build: SetThreadToken is the system's (advapi32); the pipeline issues the tokens.
#include <windows.h>
