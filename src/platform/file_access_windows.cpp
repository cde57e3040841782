/*
 * Opens, reads and closes files through Win32 handles carried as integers; a failed open returns
 * NoFile, while a failed read or close goes to RaiseSystemIoFault with the GetLastError code.
 */
#include <windows.h>

#include "platform/faults.h"
#include "platform/file_access.h"

FileHandle OpenFileForReading(const std::string& name) {
  // CreateFileA stops at the first zero byte, so a name containing one would open a shorter,
  // different name.
  if (name.empty() || name.find('\0') != std::string::npos) return NoFile;
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return NoFile;
  return reinterpret_cast<FileHandle>(file);
}

long ReadFromFile(FileHandle file, char* buffer, long size) {
  DWORD count = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, static_cast<DWORD>(size), &count, nullptr))
    RaiseSystemIoFault(static_cast<int>(GetLastError()));
  return static_cast<long>(count);
}

void CloseFile(FileHandle file) {
  if (!CloseHandle(reinterpret_cast<HANDLE>(file))) RaiseSystemIoFault(static_cast<int>(GetLastError()));
}
