// Mutexes: owned by a thread, recursive, optionally named and then shared by
// every process of the machine; waited on with WaitForSingleObject and
// WaitForMultipleObjects.
#pragma once

#include "platform/detail/types.h"

#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000L
#endif
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x001F0001

PLATFORM_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
PLATFORM_API HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
PLATFORM_API BOOL WINAPI ReleaseMutex(HANDLE hMutex);

#define CreateMutex CreateMutexA
#define OpenMutex OpenMutexA
