// The content network and loader against plain references, in one process:
// - the national start-up load over a loopback HTTP server, cold (empty cache) and from the cache,
//   against a plain loop of libcurl GETs of the same files;
// - cached content-addressed files through http_range_fetch against plain reads of the same files;
// - the national pages index for an index of about 100,000 chunk entries (in memory and on disk),
//   against a plain JSON parse of the same documents.
#include "dv-native/index_pages.hpp"
#include "dv-native/loader.hpp"
#include "dv-native/net/cache_maint.hpp"
#include "dv-native/net/fetch.hpp"
#include "testkit/content_tree.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace dv;
using namespace dv::native;

fs::path scratch(const std::string& name) {
    const auto p = fs::temp_directory_path() / ("dv-content-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

struct Site {
    testkit::ContentTree tree;
    fs::path root = scratch("site");
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::uint64_t bytes = 0;

    Site() {
        testkit::NationalTreeOptions o;
        o.textures = 200;
        o.tiles_per_side = 8;
        tree = testkit::national_content_tree(o);
        testkit::RegionalTreeOptions r;
        r.textures = 200;
        r.region = "noord";  // "velmar" is the national tree's fleet root
        for (auto& [path, bytes] : testkit::regional_content_tree(r).files) tree.files.emplace(path, std::move(bytes));
        testkit::write_content_tree(tree, root);
        for (const auto& [p, b] : tree.files) bytes += b.size();
        server.set_mount_point("/", root.string());
        server.set_tcp_nodelay(true);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Site() {
        server.stop();
        thread.join();
        fs::remove_all(root);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
};

Site& site() {
    static Site s;
    return s;
}

LoadArgs national_args() {
    LoadArgs a;
    a.origin = site().origin();
    a.region = "nl";
    a.quality = "hoog";
    return a;
}

void report(benchmark::State& state, std::uint64_t files, std::uint64_t bytes) {
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(files * state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// One ContentNet for the whole run, as the host keeps one for the engine's life: its agents keep
// their connections between loads. The first load (untimed) opens them.
void BM_StartupLoadCold(benchmark::State& state) {
    const auto cache = scratch("cold");
    ContentNet net(cache);
    LoadProgress progress;
    (void)load_asset_index(net, national_args(), progress);
    std::uint64_t files = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clear_asset_cache(net);
        const auto downloads = net.stats().downloads.load(), hits = net.stats().cache_hits.load();
        const auto before = net.stats().downloaded_bytes.load();
        state.ResumeTiming();
        auto bundle = load_asset_index(net, national_args(), progress);
        if (!bundle) state.SkipWithError(bundle.error().c_str());
        files = net.stats().downloads - downloads + net.stats().cache_hits - hits;
        bytes = net.stats().downloaded_bytes - before;
    }
    report(state, files, bytes);
    fs::remove_all(cache);
}
BENCHMARK(BM_StartupLoadCold)->Unit(benchmark::kMillisecond)->UseRealTime();

LoadArgs regional_args() {
    LoadArgs a;
    a.origin = site().origin();
    a.region = "noord";
    a.quality = "hoog";
    return a;
}

// A content-addressed regional bake: on a second start its files come from the cache.
void BM_RegionalLoadCached(benchmark::State& state) {
    const auto cache = scratch("regional");
    ContentNet net(cache);
    LoadProgress progress;
    (void)load_asset_index(net, regional_args(), progress);
    std::uint64_t files = 0, hits = 0, bytes = 0;
    for (auto _ : state) {
        const auto d0 = net.stats().downloads.load(), h0 = net.stats().cache_hits.load();
        auto bundle = load_asset_index(net, regional_args(), progress);
        if (!bundle) {
            state.SkipWithError(bundle.error().c_str());
            break;
        }
        files = net.stats().downloads - d0 + net.stats().cache_hits - h0;
        hits = net.stats().cache_hits - h0;
        bytes = 0;
        for (const auto& [p, n] : bundle->store.file_sizes()) bytes += n;
    }
    report(state, files, bytes);
    state.counters["from cache"] = static_cast<double>(hits);
    fs::remove_all(cache);
}
BENCHMARK(BM_RegionalLoadCached)->Unit(benchmark::kMillisecond)->UseRealTime();

// National plain URLs carry the publication query and are not content-addressed, so a second
// start asks the server again (through the quick agent) and keeps its copies for when it fails.
void BM_StartupLoadCached(benchmark::State& state) {
    const auto cache = scratch("warm");
    ContentNet net(cache);
    LoadProgress progress;
    (void)load_asset_index(net, national_args(), progress);
    (void)load_asset_index(net, national_args(), progress);
    std::uint64_t files = 0, hits = 0;
    for (auto _ : state) {
        const auto d0 = net.stats().downloads.load(), h0 = net.stats().cache_hits.load();
        auto bundle = load_asset_index(net, national_args(), progress);
        if (!bundle) state.SkipWithError(bundle.error().c_str());
        files = net.stats().downloads - d0 + net.stats().cache_hits - h0;
        hits = net.stats().cache_hits - h0;
    }
    report(state, files, site().bytes);
    state.counters["from cache"] = static_cast<double>(hits);
    fs::remove_all(cache);
}
BENCHMARK(BM_StartupLoadCached)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t on_body(char*, std::size_t size, std::size_t n, void* total) {
    *static_cast<std::uint64_t*>(total) += size * n;
    return size * n;
}

// The reference: one libcurl handle fetching every file of the tree in turn.
void BM_PlainCurlGets(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* h = curl_easy_init();
    std::vector<std::string> urls;
    for (const auto& [p, b] : site().tree.files) urls.push_back(site().origin() + p);
    std::uint64_t total = 0;
    for (auto _ : state) {
        for (const auto& u : urls) {
            curl_easy_setopt(h, CURLOPT_URL, u.c_str());
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &total);
            curl_easy_perform(h);
        }
    }
    curl_easy_cleanup(h);
    report(state, urls.size(), site().bytes);
}
BENCHMARK(BM_PlainCurlGets)->Unit(benchmark::kMillisecond)->UseRealTime();

// Content-addressed files answered by the cache, against reading the same files plainly.
struct CachedFiles {
    fs::path cache = scratch("cached-files");
    std::vector<std::string> urls;
    std::vector<fs::path> paths;
    std::uint64_t bytes = 0;
    CachedFiles() {
        class None final : public HttpAgent {
        public:
            AgentResult get(const std::string&, std::optional<std::uint64_t>) override { return {}; }
        };
        ContentNet net(cache, std::make_shared<None>(), std::make_shared<None>());
        std::mt19937 rng(7);
        for (int i = 0; i < 256; ++i) {
            const std::string url = "https://h/data/baked/r/v/c/textures/t" + std::to_string(i) + ".webp";
            Bytes b(4096 + (rng() % 65536));
            for (auto& c : b) c = static_cast<std::uint8_t>(rng());
            const auto p = *cache_path_for(net, url);
            write_cache(net, p, b);
            urls.push_back(url);
            paths.push_back(p);
            bytes += b.size();
        }
    }
    ~CachedFiles() { fs::remove_all(cache); }
};

CachedFiles& cached_files() {
    static CachedFiles c;
    return c;
}

void BM_CacheFetch(benchmark::State& state) {
    auto& c = cached_files();
    class None final : public HttpAgent {
    public:
        AgentResult get(const std::string&, std::optional<std::uint64_t>) override { return {}; }
    };
    ContentNet net(c.cache, std::make_shared<None>(), std::make_shared<None>());
    for (auto _ : state)
        for (const auto& u : c.urls) benchmark::DoNotOptimize(http_range_fetch(net, u));
    report(state, c.urls.size(), c.bytes);
}
BENCHMARK(BM_CacheFetch)->Unit(benchmark::kMillisecond);

void BM_PlainFileReads(benchmark::State& state) {
    auto& c = cached_files();
    for (auto _ : state)
        for (const auto& p : c.paths) {
            std::ifstream in(p, std::ios::binary);
            Bytes b(static_cast<std::size_t>(fs::file_size(p)));
            in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
            benchmark::DoNotOptimize(b);
        }
    report(state, c.paths.size(), c.bytes);
}
BENCHMARK(BM_PlainFileReads)->Unit(benchmark::kMillisecond);

struct BigNational {
    Bytes index = testkit::national_index_document(316);  // 99,856 chunk entries
    Bytes logic = testkit::national_logic_document(316);
};

BigNational& big() {
    static BigNational b;
    return b;
}

void BM_NationalPagesMemory(benchmark::State& state) {
    for (auto _ : state) {
        auto pages = parse_national_index(big().index, big().logic);
        if (!pages) state.SkipWithError(pages.error().c_str());
        benchmark::DoNotOptimize(pages);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>((big().index.size() + big().logic.size()) * state.iterations()));
}
BENCHMARK(BM_NationalPagesMemory)->Unit(benchmark::kMillisecond);

void BM_NationalPagesDisk(benchmark::State& state) {
    const auto cache = scratch("pages");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(cache);
        fs::create_directories(cache);
        state.ResumeTiming();
        auto pages = load_national_pages(cache, big().index, big().logic);
        if (!pages) state.SkipWithError(pages.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>((big().index.size() + big().logic.size()) * state.iterations()));
    fs::remove_all(cache);
}
BENCHMARK(BM_NationalPagesDisk)->Unit(benchmark::kMillisecond);

// The reference: parsing the same two documents into a JSON tree.
void BM_NlohmannParse(benchmark::State& state) {
    for (auto _ : state) {
        auto a = nlohmann::json::parse(big().index.begin(), big().index.end());
        auto b = nlohmann::json::parse(big().logic.begin(), big().logic.end());
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>((big().index.size() + big().logic.size()) * state.iterations()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The same files through http_range_fetch one after another, without a cache: the agent's own cost.
void BM_FetchLoopNoCache(benchmark::State& state) {
    std::vector<std::string> urls;
    for (const auto& [p, b] : site().tree.files) urls.push_back(site().origin() + p);
    ContentNet net(std::nullopt);
    for (auto _ : state)
        for (const auto& u : urls) benchmark::DoNotOptimize(http_range_fetch(net, u));
    report(state, urls.size(), site().bytes);
}
BENCHMARK(BM_FetchLoopNoCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
