#include "dv-native/loader_threads.hpp"

#include "dv-core/clock.hpp"
#include "dv-core/log.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-native/net/fetch.hpp"

#include <fstream>
#include <iterator>

namespace dv::native {

void startup_loader_thread(LoaderSender sender, ContentNet net, LoadArgs args, std::shared_ptr<LoadProgress> progress) {
    Result<StartupBundle> outcome = fail(std::string("startup loader panicked"));
    try {
        outcome = load_asset_index(net, args, *progress);
    } catch (...) {
        outcome = fail(std::string("startup loader panicked"));
    }
    sender.send(WorldLoaded{std::move(outcome)});
}

std::string chunk_url(const DecodeWorkerSetup& setup, const ChunkRequest& r) {
    if (r.chunk_path) return setup.base + *r.chunk_path;
    if (r.name.starts_with("far/")) return setup.base + r.name + ".dvb.gz";
    return setup.base + "chunks/" + r.name + ".dvb.gz";
}

std::optional<std::string> aerial_url(const DecodeWorkerSetup& setup, const ChunkRequest& r) {
    if (!r.want_near || !r.want_aerial || r.name.starts_with("far/")) return std::nullopt;
    std::string folder;
    if (setup.aerial_beside_chunk_path && r.chunk_path) {
        std::size_t start = 0;
        for (int part = 0; part < 3; ++part) {
            const auto slash = r.chunk_path->find('/', start);
            folder += r.chunk_path->substr(start, slash == std::string::npos ? std::string::npos : slash - start) + "/";
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    return setup.base + folder + "textures/aerial/" + r.name + ".webp";
}

namespace {

Result<Bytes> read_side_file(const DecodeWorkerSetup& setup, const std::string& path) {
    if (!path.starts_with('/')) return http_range_fetch(setup.net, setup.base + path);
    // A local path is the server's to name only through a developer switch's folder.
    const bool allowed = path.find("..") == std::string::npos &&
                         std::any_of(setup.local_side_bases.begin(), setup.local_side_bases.end(),
                                     [&](const std::string& b) { return !b.empty() && path.starts_with(b); });
    if (!allowed) return fail(path + ": local side file outside the configured folders");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(path + ": cannot open");
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(path + ": cannot read");
    return b;
}

}  // namespace

void chunk_decode_worker(DecodeWorkerSetup setup) {
    std::unique_ptr<ChunkDecoder> decoder;
    for (;;) {
        std::optional<ChunkRequest> next;
        {
            std::lock_guard lock(setup.queue->mutex);
            next = setup.queue->receiver.recv();
        }
        if (!next) return;
        const ChunkRequest& r = *next;
        ChunkDecoded answer{r.name, {}, {}, 0.0, r.want_near, r.want_trees, false, false};
        const auto previous = core::memtrack_enter_category(core::MemCategory::DecodeStaging);
        std::string failure;
        try {
            if (!decoder) {
                decoder = setup.make_decoder();
                if (setup.provinces)
                    if (auto p = decoder->load_provinces(*setup.provinces); !p) failure = p.error();
            }
            const double start = core::host_now_ms();
            if (failure.empty()) {
                if (const auto aerial = aerial_url(setup, r))
                    if (auto b = http_range_fetch(setup.net, *aerial)) decoder->put_aerial(r.name, std::move(*b));
                if (r.want_near && r.roofs_path)
                    if (auto b = read_side_file(setup, *r.roofs_path)) decoder->put_roofs(r.name, std::move(*b));
                std::optional<Bytes> trees;
                if (r.trees_path)
                    if (auto b = read_side_file(setup, *r.trees_path)) trees = std::move(*b);
                if (r.want_near && r.facades_path)
                    if (auto b = read_side_file(setup, *r.facades_path)) decoder->put_facades(r.name, std::move(*b));
                auto chunk = http_range_fetch(setup.net, chunk_url(setup, r));
                if (!chunk) {
                    failure = chunk.error();
                } else {
                    std::string render_failure;
                    if (r.want_near) {
                        if (trees) decoder->put_trees(r.name, *trees);
                        auto near = decoder->prepare(r.name, *chunk, r.kind, r.province);
                        if (near) answer.near = std::move(*near);
                        else render_failure = near.error();
                    }
                    if (r.want_trees) {
                        if (trees) decoder->put_trees(r.name, std::move(*trees));
                        auto layer = decoder->tree_layer(r.name, *chunk, r.kind, r.province);
                        if (layer) answer.trees = std::move(*layer);
                        else failure = layer.error();
                    }
                    if (!render_failure.empty()) {
                        // The world part still goes to the game; only the render part is given up.
                        if (failure.empty() && r.want_trees) {
                            core::log_line("chunk " + r.name + ": render part: " + render_failure);
                            answer.near_failed = true;
                        } else if (failure.empty()) {
                            failure = render_failure;
                        }
                    }
                    answer.work_ms = core::host_now_ms() - start;
                }
            }
        } catch (...) {
            failure = "decoder panicked; restarting it";
        }
        if (!failure.empty()) {
            decoder.reset();
            core::log_line("chunk " + r.name + ": " + failure);
            answer = ChunkDecoded{r.name, {}, {}, 0.0, r.want_near, r.want_trees, true, false};
        }
        core::memtrack_restore_category(previous);
        if (!setup.sender.send(std::move(answer))) {
            // The host is gone: this request no longer counts.
            auto& p = *setup.pending;
            std::uint64_t v = p.load();
            while (v > 0 && !p.compare_exchange_weak(v, v - 1)) {
            }
            return;
        }
    }
}

}  // namespace dv::native
