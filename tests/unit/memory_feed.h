// A chunked byte feed for LineSource in tests: at most Chunk bytes a read.
#pragma once

#include <string_view>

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
