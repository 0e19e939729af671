#pragma once
// The real Windows headers, for the implementation files of this folder and
// the Windows-only tests. Include this after every header of the project:
// <windows.h> defines its constants as macros (ERROR_SUCCESS, REG_SZ, ...),
// which would rewrite the same names of platform/win32/types.h. After it,
// code uses the platform's own names.

#include "platform/win32/types.h"

#include <windows.h>
