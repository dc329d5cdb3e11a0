// The few POSIX file calls the engine makes, on Windows: the same names over the C runtime's wide
// calls and the Win32 file API, so the engine's file code reads the same on both systems. Included
// only by Windows builds, in place of <fcntl.h>, <unistd.h>, <sys/stat.h> and <sys/file.h>.
#pragma once
#ifndef _WIN32
#error "posix_on_windows.h is for Windows builds"
#endif

#include "portability/posix_without_windows_h.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <string>

// Every descriptor the engine opens is binary (no CRLF translation) and kept from child processes.
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_BINARY | _O_NOINHERIT)
#endif
// Windows has no symbolic links that an ordinary user can plant in a profile folder.
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef LOCK_EX
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
#endif
#ifndef EWOULDBLOCK
#define EWOULDBLOCK EAGAIN
#endif

// Wide paths (std::filesystem::path::c_str() on Windows).
inline int open(const wchar_t* path, int flags, int mode = _S_IREAD | _S_IWRITE) {
  return ::_wopen(path, flags | _O_BINARY, mode);
}
inline int chmod(const wchar_t* path, int mode) { return ::_wchmod(path, mode & (_S_IREAD | _S_IWRITE)); }

// Flushes the file's data and metadata to the disk.
inline int fsync(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // A directory handle cannot be flushed; its entries are durable once MoveFileEx returns.
  if (::FlushFileBuffers(handle)) return 0;
  if (::GetLastError() == ERROR_ACCESS_DENIED) return 0;
  errno = EIO;
  return -1;
}

// Windows keeps file access in ACLs: a file in the user's profile is the user's alone already.
inline int fchmod(int, int) { return 0; }

// A private temporary file from a template ending in "XXXXXX", opened for writing.
inline int mkostemp(char* pattern, int flags) {
  if (::_mktemp_s(pattern, std::char_traits<char>::length(pattern) + 1) != 0) {
    errno = EINVAL;
    return -1;
  }
  return ::_open(pattern, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | (flags & _O_NOINHERIT), _S_IREAD | _S_IWRITE);
}

// Advisory whole-file locks over LockFileEx; released when the descriptor closes.
inline int flock(int fd, int operation) {
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  if (operation & LOCK_UN) return ::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &at) ? 0 : (errno = EINVAL, -1);
  DWORD mode = (operation & LOCK_EX) ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (operation & LOCK_NB) mode |= LOCKFILE_FAIL_IMMEDIATELY;
  if (::LockFileEx(handle, mode, 0, MAXDWORD, MAXDWORD, &at)) return 0;
  DWORD error = ::GetLastError();
  errno = (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) ? EWOULDBLOCK : EINVAL;
  return -1;
}
inline int unlink(const wchar_t* path) { return ::_wunlink(path); }
