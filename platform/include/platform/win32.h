// The one header through which the project calls Win32. On Windows it is
// <windows.h>; elsewhere it declares the project's own implementation, which
// follows Win32's documented behaviour (results and GetLastError codes).
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winspool.h>
// Left out by WIN32_LEAN_AND_MEAN: network connections and the common dialogs.
#include <winnetwk.h>
#include <commdlg.h>
#else
#include "platform/detail/types.h"
#include "platform/detail/errors.h"
#include "platform/detail/kernel32_memory.h"
#include "platform/detail/kernel32_sync.h"
#include "platform/detail/kernel32_module.h"
#include "platform/detail/kernel32_file.h"
#include "platform/detail/kernel32_text.h"
#include "platform/detail/advapi32_registry.h"
#include "platform/detail/user32.h"
#include "platform/detail/user32_window.h"
#include "platform/detail/kernel32_profile.h"
#include "platform/detail/kernel32_file16.h"
#include "platform/detail/kernel32_time.h"
#include "platform/detail/kernel32_system.h"
#include "platform/detail/kernel32_mutex.h"
#include "platform/detail/kernel32_resource.h"
#include "platform/detail/kernel32_process.h"
#include "platform/detail/winspool.h"
#include "platform/detail/mpr.h"
#include "platform/detail/comdlg32.h"
// Further services add their headers here.
#endif
