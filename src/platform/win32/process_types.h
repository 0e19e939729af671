#pragma once
// The process records and constants of kernel32 (OpenProcess, Toolhelp
// snapshots) in the platform's x86-64 layout; the Windows build checks them
// against the real headers.

#include <cstddef>

#include "platform/win32/types.h"

namespace tavlin::win32 {

constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;
// QueryFullProcessImageNameW: 0 asks for the Win32 path form (C:\...).
constexpr DWORD PROCESS_NAME_WIN32 = 0;

struct PROCESSENTRY32W {
  DWORD dwSize;  // set to sizeof(PROCESSENTRY32W) before the first call
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];  // the image's file name, NUL-terminated
};

static_assert(offsetof(PROCESSENTRY32W, th32ProcessID) == 8);
static_assert(offsetof(PROCESSENTRY32W, szExeFile) == 44);
static_assert(sizeof(PROCESSENTRY32W) == 568);

}  // namespace tavlin::win32
