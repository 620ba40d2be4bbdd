// What tbxhost needs of the operating system beyond the Win32 subset the module uses:
// links, new files, replacing a file, terminals and binary standard output. One
// implementation per platform (host_os_posix.cpp, host_os_win32.cpp).
#pragma once
#include <stdio.h>

#include <string>

// The path that writing to path would create or change: symbolic links followed, also
// a dangling one (its target's path). The path itself where it is no link.
std::string FollowLinks(const std::string& path);
// The path made absolute against the current folder, for messages.
std::string AbsolutePath(const std::string& path);

// A file that did not exist, opened for binary writing, or null (errno set).
FILE* CreateNewFile(const std::string& path);
// Renames from over to (which may exist): one step where the platform has it.
bool RenameOver(const std::string& from, const std::string& to);

bool IsTerminal(FILE* stream);
// Standard output without any line-end translation.
void UseBinaryStdout();
// A write past a file-size limit fails the write instead of ending the process.
void IgnoreFileSizeSignal();
// Gives file the permission bits of model (an existing file it is to replace).
void CopyPermissions(const std::string& model, const std::string& file);
