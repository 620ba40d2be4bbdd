// How a module carries its resources on Linux: the build compiles the module's .rc file
// (tools/rcstrings) into a table of resources that the module exports under the name
// WIN32SHIM_RESOURCE_TABLE_SYMBOL. FindResourceExA looks the table up in the object
// loaded at the module handle.
#pragma once
#include "win32shim/types.h"

typedef struct Win32ShimResource {
  WORD type;      // integer resource type (RT_STRING is 6)
  WORD name;      // integer resource name (a string-table block number)
  WORD language;  // language identifier
  WORD reserved;
  DWORD size;        // bytes of data
  const void* data;  // read-only, lives as long as the module
} Win32ShimResource;

typedef struct Win32ShimResourceTable {
  DWORD count;
  const Win32ShimResource* entries;
} Win32ShimResourceTable;

#define WIN32SHIM_RESOURCE_TABLE_SYMBOL "win32shim_resource_table"
