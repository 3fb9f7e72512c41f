#include "dv-native/net/fetch.hpp"

#include "dv-core/num.hpp"
#include "dv-core/playtel.hpp"
#include "dv-core/thread.hpp"
#include "dv-native/net/cache_maint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <charconv>
#include <fstream>
#include <thread>

namespace dv::native {

namespace fs = std::filesystem;

namespace {

std::atomic<std::int64_t> g_retry_pause_ms{kFirstRetryPause.count()};
std::atomic<std::uint64_t> g_temp_sequence{0};

std::string fetch_error(std::string_view url, std::string_view reason) {
    return std::string(url) + ": " + std::string(reason);
}

std::optional<std::uint64_t> parse_length(std::string_view v) {
    std::uint64_t n = 0;
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || p != v.data() + v.size() || v.empty()) return std::nullopt;
    return n;
}

fs::path temporary_twin(const fs::path& path) {
    fs::path tmp = path;
    tmp.replace_extension(".tmp" + std::to_string(::getpid()) + "_" + std::to_string(++g_temp_sequence));
    return tmp;
}

void start_lru_eviction(const ContentNet& net) {
    if (net.lru_running()->exchange(true)) return;
    const std::uint64_t target = saturating_cast<std::uint64_t>(static_cast<double>(net.budget()) * 0.8);
    auto folder = *net.cache_folder();
    auto state = net.cache_state_handle();
    auto running = net.lru_running();
    auto t = core::spawn_named("dv-cache-lru", [folder, state, running, target] {
        cache_lru_thread(folder, *state, *running, target);
    });
    if (!t) {
        running->store(false);
        return;
    }
    t->detach();
}

}  // namespace

void set_retry_pause_for_tests(std::chrono::milliseconds first) { g_retry_pause_ms = first.count(); }

bool is_temporary_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1).starts_with("tmp");
}

std::optional<Bytes> read_cached(const ContentNet& net, const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The length is only a hint: the file is read to its end, however long it turns out.
    Bytes out;
    if (static_cast<std::uint64_t>(st.st_size) <= kBodyLimit) out.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == out.size()) out.resize(std::max<std::size_t>(16384, out.size() * 2));
        const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    out.resize(have);
    // The modification time is the recency that eviction sorts by.
    ::futimens(fd, nullptr);
    net.stats().cache_hits.fetch_add(1, std::memory_order_relaxed);
    return out;
}

void write_cache(const ContentNet& net, const fs::path& path, std::span<const std::uint8_t> body) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path tmp = temporary_twin(path);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            fs::remove(tmp, ec);
            return;
        }
        out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
        out.close();
        if (!out) {
            fs::remove(tmp, ec);
            return;
        }
    }
    bool over_budget = false;
    {
        auto& cell = net.cache_state();
        std::lock_guard lock(cell.mutex);
        std::error_code sec;
        const auto old_size = fs::file_size(path, sec);
        const bool existed = !sec;
        std::error_code rec;
        fs::rename(tmp, path, rec);
        if (rec) {
            fs::remove(tmp, ec);
            return;
        }
        auto& s = cell.state;
        if (s.counted) {
            if (!existed) {
                s.total = sat_add<std::uint64_t>(s.total, body.size());
                s.files = sat_add<std::uint64_t>(s.files, 1);
            } else {
                s.total = sat_add<std::uint64_t>(sat_sub<std::uint64_t>(s.total, old_size), body.size());
            }
            over_budget = s.total > net.budget();
        }
    }
    if (over_budget && net.cache_folder()) start_lru_eviction(net);
}

Result<Bytes> http_range_fetch(const ContentNet& net, std::string_view url) {
    auto& stats = net.stats();
    const auto path = cache_path_for(net, url);
    const bool immutable = is_immutable_url(url);
    const auto [plain, range] = split_range_fragment(url);

    HttpAgent* agent = &net.agent();
    if (path) {
        if (immutable) {
            if (auto hit = read_cached(net, *path)) return std::move(*hit);
            if (range) {
                if (const auto whole = cache_path_for(net, plain)) {
                    if (auto hit = read_cached(net, *whole)) {
                        if (hit->size() > *range) hit->resize(static_cast<std::size_t>(*range));
                        return std::move(*hit);
                    }
                }
            }
        } else {
            std::error_code ec;
            if (fs::exists(*path, ec)) agent = &net.fallback_agent();
        }
    }

    const std::string target(plain);
    std::string error;
    std::optional<Bytes> body;
    for (int k = 0; k < kFetchAttempts; ++k) {
        if (net.is_own_server_url(url)) stats.own_server_requests.fetch_add(1, std::memory_order_relaxed);
        bool retryable = true;
        auto result = agent->get(target, range);
        if (!result.response) {
            const auto& e = result.error;
            stats.body_bytes_read.fetch_add(e.body_bytes, std::memory_order_relaxed);
            if (e.status) {
                const auto q = strip_query(plain);
                if (is_core_content_url(q)) stats.core_content_failures.fetch_add(1, std::memory_order_relaxed);
                stats.note_failed_url(std::string(q), *e.status);
                retryable = *e.status >= 500 && *e.status <= 599;
            }
            error = e.body_failed ? fetch_error(plain, e.text) : fetch_error(strip_query(plain), e.text);
        } else {
            auto& r = *result.response;
            stats.body_bytes_read.fetch_add(r.body.size(), std::memory_order_relaxed);
            const auto type = r.header("content-type");
            const auto length = r.header("content-length");
            // 0 stands for no usable length.
            const std::uint64_t expected = length ? parse_length(*length).value_or(0) : 0;
            if (type && type->find("text/html") != std::string_view::npos) {
                error = std::string(plain) + ": not found (html)";
                retryable = false;
            } else if (r.body.size() > kBodyLimit) {
                error = fetch_error(plain, "body larger than 268435456 bytes");
            } else if (r.body.size() < expected) {
                // A connection cut short must never pass for the whole file.
                error = fetch_error(plain, "body ended after " + std::to_string(r.body.size()) + " of " +
                                               std::to_string(expected) + " bytes");
            } else {
                body = std::move(r.body);
                break;
            }
        }
        if (!retryable || k == kFetchAttempts - 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(g_retry_pause_ms.load() << k));
    }

    if (body) {
        stats.downloads.fetch_add(1, std::memory_order_relaxed);
        stats.downloaded_bytes.fetch_add(body->size(), std::memory_order_relaxed);
        if (path) write_cache(net, *path, *body);
        return std::move(*body);
    }
    if (path && !immutable) {
        if (auto stale = read_cached(net, *path)) return std::move(*stale);
    }
    stats.failures.fetch_add(1, std::memory_order_relaxed);
    core::note_failed_asset(url);
    return fail(std::move(error));
}

}  // namespace dv::native
