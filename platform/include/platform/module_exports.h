// The export table that the build generates from a module's .def file on
// Linux; GetProcAddress resolves names and ordinals through it. Each module
// (and each program built with a .def) exports a function
// `platform_export_table` of type PlatformExportTableProc returning it.
#pragma once

extern "C" {
struct PlatformExportEntry {
  unsigned ordinal;
  int by_name;  // 0 for NONAME entries: reachable by ordinal only
  const char* name;
  void* address;
};

struct PlatformExportTable {
  unsigned count;
  const PlatformExportEntry* entries;
  void* dll_main;  // the module's DllMain, or null
};

typedef const PlatformExportTable* (*PlatformExportTableProc)(void);
}
