#pragma once
// Opening a file that a caller named for reading its content: only disk files.
// A pipe, a console or a device would block the reading thread or never end.
#include "ScopedHandle.h"

#include <windows.h>

#include <string>

// True when the path names a device rather than a file: a reserved device name
// as its last element ("NUL", "con.json", "COM1"), a path in the device
// namespaces ("\\.\", "\\?\" other than a drive or UNC path, "\??\"), or a
// pipe or mailslot share ("\\server\pipe\name"). Decided from the text alone.
bool PsNamesDevice(const std::wstring& path);

// Opens an existing disk file for reading, sharing everything. Device names are
// refused before anything is opened, and what opens must be a disk file.
// An empty owner otherwise.
ScopedHandle PsOpenDiskFile(const std::wstring& path);
// The same for a path in the ANSI code page.
ScopedHandle PsOpenDiskFile(const std::string& path);
