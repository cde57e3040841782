/*
 * Copies a named file to the console output, pulling lines from a LineSource that reads through
 * the open handle.
 */
#include "console/text_file.h"

#include <memory>

#include "console/line_reader.h"
#include "console/oem_text.h"
#include "console/output.h"
#include "platform/file_access.h"

namespace {

constexpr int EndOfText = 26;

long ReadFileChunk(void* context, char* buffer, long size) {
  return ReadFromFile(*static_cast<FileHandle*>(context), buffer, size);
}

}  // namespace

bool CanOpenFile(const std::string& name) {
  FileHandle file = OpenFileForReading(name);
  if (file == NoFile) return false;
  CloseFile(file);
  return true;
}

void ShowTextFile(const std::string& name) {
  if (!CanOpenFile(name)) return;
  FileHandle file = OpenFileForReading(name);
  if (file == NoFile) return;  // gone in between: as if it could not be opened
  // On the heap, as the source carries a 64 KiB buffer.
  auto source = std::make_unique<LineSource>();
  source->ReadChunk = ReadFileChunk;
  source->Context = &file;
  std::string line;
  // Peeking uses nothing up. A Ctrl+Z found here ends the copy; one further into a line only cuts
  // that line short in ReadLine.
  while (PeekByte(*source) != -1 && PeekByte(*source) != EndOfText) {
    ReadLine(*source, line);
    WriteLine(ToOemText(line));
  }
  WriteEmptyLine();
  CloseFile(file);
}
