// A chunked byte feed for LineSource in tests: at most Chunk bytes a read.
#pragma once

#include <memory>
#include <string_view>

#include "console/line_reader.h"

struct MemoryFeed {
  std::string_view Data;
  long Chunk;
};

/// LineSource::ReadChunk over a MemoryFeed passed as the context.
inline long ReadMemoryFeed(void* context, char* buffer, long size) {
  MemoryFeed& feed = *static_cast<MemoryFeed*>(context);
  long count = static_cast<long>(feed.Data.size());
  if (count > size) count = size;
  if (count > feed.Chunk) count = feed.Chunk;
  feed.Data.copy(buffer, static_cast<size_t>(count));
  feed.Data.remove_prefix(static_cast<size_t>(count));
  return count;
}

/// A LineSource that reads the feed; the feed must outlive it.
inline std::unique_ptr<LineSource> SourceOver(MemoryFeed& feed) {
  auto source = std::make_unique<LineSource>();
  source->ReadChunk = ReadMemoryFeed;
  source->Context = &feed;
  return source;
}
