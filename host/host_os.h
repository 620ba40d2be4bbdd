// What tbxhost needs of the operating system beyond the Win32 subset the module uses:
// links, new files, replacing a file, terminals and binary standard output. One
// implementation per platform (host_os_posix.cpp, host_os_win32.cpp).
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>

// How a symbolic link at a path is taken: followed to its target, or as the entry
// itself, which a write replaces. eval -o writes to a link's target (a file the user
// named); apply replaces a link in its folder by the new file, so that a link someone
// else put there never leads the write elsewhere.
enum class Links { kFollow, kReplace };

// The path that writing to path would create or change: symbolic links followed, also
// a dangling one (its target's path). The path itself where it is no link.
std::string FollowLinks(const std::string& path);
// Whether the path itself is a symbolic link (not followed).
bool IsLink(const std::string& path);
// Whether the path names the null device (/dev/null, NUL), written directly.
bool IsNullDevice(const std::string& path);

// Which file a path names on its volume (kFollow: the link's target; kReplace: the
// entry itself); two paths with equal identities are the same file whatever their names.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator<(const FileIdentity& other) const {
    return volume != other.volume ? volume < other.volume : file < other.file;
  }
};
// False when the path names no file that can be looked at.
bool IdentityOf(const std::string& path, Links links, FileIdentity* identity);
// A file name as the platform's file system compares it: itself where names differ by
// case (Linux), folded to lower case where they do not (Windows).
std::string NameKey(const std::string& name);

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
// From now on an interruption (SIGINT, SIGTERM; Ctrl+C, Ctrl+Break) calls cleanup, then ends the
// process with the platform's code for it (128 + the signal; STATUS_CONTROL_C_EXIT).
// cleanup runs in a signal handler or on the console's thread: it may only use
// RemoveNow and WriteErrorNow, on data it reads between HoldInterrupts and
// ReleaseInterrupts, which the program holds while it changes that data.
void InstallInterruptHandler(void (*cleanup)());
void HoldInterrupts();
void ReleaseInterrupts();
void RemoveNow(const char* path);
void WriteErrorNow(const char* text, size_t bytes);

// Gives file the permission bits of model (an existing file it is to replace).
void CopyPermissions(const std::string& model, const std::string& file);
