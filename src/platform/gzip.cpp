/*
 * Unpacks in-memory gzip data through zlib. gunzip_into runs inflate into a fixed 256 KiB buffer
 * and hands each filled piece to a sink. gunzip uses a sink that appends to one string.
 * Concatenated gzip members are unpacked in turn. Empty, truncated or broken input ends with text
 * naming the problem.
 */
#include "platform/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace platform {

std::expected<std::string, std::string> gunzip(std::string_view bytes) {
  std::string out;
  try {
    // The guess is three times the input, capped at 256 MiB; a 10 MB input reserves 30 MB. If the
    // reservation fails, appending still grows the string.
    out.reserve(std::min<std::size_t>(bytes.size() * 3, std::size_t(256) << 20));
  } catch (const std::bad_alloc&) {
  }
  auto unpacked = gunzip_into(bytes, [&out](std::string_view piece) -> std::expected<void, std::string> {
    try {
      out.append(piece);
    } catch (const std::bad_alloc&) {
      // Running out of memory becomes a sink failure, which makes gunzip_into stop and return this
      // text.
      return std::unexpected(std::string("the unpacked data is too large for this computer's memory"));
    }
    return {};
  });
  if (!unpacked) return std::unexpected(unpacked.error());
  return out;
}

std::expected<void, std::string> gunzip_into(
    std::string_view bytes, const std::function<std::expected<void, std::string>(std::string_view piece)>& sink) {
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip wrapper only, not zlib or raw deflate.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string("the gzip reader couldn't start"));

  auto* next = reinterpret_cast<const Bytef*>(bytes.data());
  std::size_t left = bytes.size();
  // Each piece handed to the sink is at most this buffer's size.
  char buffer[256 * 1024];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // Input is refilled only once zlib has taken everything it was given.
    if (stream.avail_in == 0) {
      // zlib counts in unsigned int; feed large inputs in slices.
      std::size_t slice = left < UINT_MAX ? left : UINT_MAX;
      stream.next_in = const_cast<Bytef*>(next);
      stream.avail_in = static_cast<uInt>(slice);
      next += slice;
      left -= slice;
    }
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (const std::size_t produced = sizeof buffer - stream.avail_out; produced > 0) {
      if (auto taken = sink(std::string_view(buffer, produced)); !taken) {
        inflateEnd(&stream);
        return taken;
      }
    }
    if (status == Z_STREAM_END) {
      // Several gzip members in a row make one file: unpack them all.
      if (stream.avail_in == 0 && left == 0) break;
      // The reset keeps the gzip setting and reads the next member from the input that remains.
      if (inflateReset(&stream) != Z_OK) {
        inflateEnd(&stream);
        return std::unexpected(std::string("the gzip data is broken: its next part can't be read"));
      }
      status = Z_OK;
      continue;
    }
    // Z_BUF_ERROR with no input left means the stream needed more data than there was. Zero bytes
    // of input reports as empty.
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && left == 0) {
      inflateEnd(&stream);
      return std::unexpected(std::string(bytes.empty() ? "the gzip data is empty" : "the gzip data ends too early"));
    }
    // Any other Z_BUF_ERROR only means no progress this round, so the loop goes on with more input
    // or output space.
    if (status != Z_OK && status != Z_BUF_ERROR) {
      std::string why = stream.msg ? stream.msg : "unknown error";
      inflateEnd(&stream);
      return std::unexpected("the gzip data is broken: " + why);
    }
  }
  inflateEnd(&stream);
  return {};
}

}  // namespace platform
