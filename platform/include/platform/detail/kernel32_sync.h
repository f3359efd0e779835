// Threads, thread-local storage, events, waits, critical sections, time.
#pragma once

#include "platform/detail/types.h"

// Declares threads and the means by which they cooperate. CreateThread and CreateEventA hand out
// handles that the wait calls block on and CloseHandle releases, while critical sections and TLS
// slots have setup and teardown calls of their own. A lock must be initialized before its first
// Enter and deleted after its last Leave. A thread made with CREATE_SUSPENDED does not run until
// ResumeThread.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
// GetExitCodeThread reports this for a running thread, so a thread that itself returns 259 looks
// unfinished; wait on the handle to tell them apart.
#define STILL_ACTIVE 259
#define CREATE_SUSPENDED 0x00000004
#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
#define TLS_MINIMUM_AVAILABLE 64

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// Storage for a recursive lock; only the layer looks inside.
typedef struct _RTL_CRITICAL_SECTION {
  // Callers compile in this size and alignment, so the lock's state must fit in 64 bytes. Pass it
  // by address and never copy it.
  alignas(16) unsigned char Opaque[64];
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

PLATFORM_API BOOL WINAPI CloseHandle(HANDLE hObject);

PLATFORM_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                        LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                        DWORD dwCreationFlags, LPDWORD lpThreadId);
PLATFORM_API DWORD WINAPI ResumeThread(HANDLE hThread);
PLATFORM_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
PLATFORM_API DWORD WINAPI GetCurrentThreadId(void);
PLATFORM_API DWORD WINAPI GetCurrentProcessId(void);

PLATFORM_API DWORD WINAPI TlsAlloc(void);
PLATFORM_API LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex);
PLATFORM_API BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);
PLATFORM_API BOOL WINAPI TlsFree(DWORD dwTlsIndex);

PLATFORM_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                        BOOL bInitialState, LPCSTR lpName);
PLATFORM_API BOOL WINAPI SetEvent(HANDLE hEvent);
PLATFORM_API BOOL WINAPI ResetEvent(HANDLE hEvent);

PLATFORM_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// With bWaitAll false, the result less WAIT_OBJECT_0 is the index of the handle that ended the
// wait: 2 means lpHandles[2].
PLATFORM_API DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                                 DWORD dwMilliseconds);

PLATFORM_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLATFORM_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLATFORM_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLATFORM_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLATFORM_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

PLATFORM_API LONG WINAPI InterlockedIncrement(LONG volatile* Addend);
PLATFORM_API LONG WINAPI InterlockedDecrement(LONG volatile* Addend);
PLATFORM_API LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value);
// Returns the value found at Destination; the store took place only if that equals Comparand.
PLATFORM_API LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand);

PLATFORM_API void WINAPI Sleep(DWORD dwMilliseconds);
// Wraps to 0 after about 49.7 days, so subtract as DWORDs: from 0xFFFFFFF0 to 0x10 is 0x20, 32 ms.
PLATFORM_API DWORD WINAPI GetTickCount(void);
