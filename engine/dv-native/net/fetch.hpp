#pragma once
// The engine's one way of getting a content file: cache first where that is safe, the network with
// retries, a stale copy when the network fails, and an atomic write of every fresh download.
#include "dv-core/result.hpp"
#include "dv-native/net/content_net.hpp"

#include <chrono>
#include <filesystem>
#include <span>
#include <optional>
#include <string_view>

namespace dv::native {

inline constexpr int kFetchAttempts = 3;
inline constexpr std::chrono::milliseconds kFirstRetryPause{100};  // then doubled

// The whole file or one line of error text. Blocks the calling thread.
Result<Bytes> http_range_fetch(const ContentNet& net, std::string_view url);

// A cached file, marked as freshly used; none when it cannot be read.
std::optional<Bytes> read_cached(const ContentNet& net, const std::filesystem::path& path);

// Writes `body` at `path` through a temporary twin and a rename, keeps the size accounting and
// starts least-recently-used eviction when the cache has outgrown its budget.
void write_cache(const ContentNet& net, const std::filesystem::path& path, std::span<const std::uint8_t> body);

// Whether a file name is a write in progress: its extension begins with "tmp".
bool is_temporary_name(std::string_view file_name);

// The pause before attempt k + 1 (tests shorten it).
void set_retry_pause_for_tests(std::chrono::milliseconds first);

}  // namespace dv::native
