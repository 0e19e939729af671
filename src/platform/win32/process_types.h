#pragma once
// The process records and constants of kernel32 (OpenProcess, Toolhelp
// snapshots, ending and starting processes) in the platform's x86-64
// layout; the Windows build checks them against the real headers.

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

// Ending a process and waiting for it.
constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD INFINITE = 0xFFFFFFFF;

// Starting one: what CreateProcessW says of the new process. Both handles
// belong to the caller.
struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
// A file to start that is no program of this system.
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
// A creation flag: a console program gets no console window.
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
// GetExitCodeProcess of a process that has not exited.
constexpr DWORD STILL_ACTIVE = 259;

static_assert(sizeof(PROCESS_INFORMATION) == 24);

static_assert(offsetof(PROCESSENTRY32W, th32ProcessID) == 8);
static_assert(offsetof(PROCESSENTRY32W, szExeFile) == 44);
static_assert(sizeof(PROCESSENTRY32W) == 568);

}  // namespace tavlin::win32
