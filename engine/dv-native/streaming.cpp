// Content streaming of a running session: the national page, logic tiles, wanted assets, decode
// jobs, liveries for the interface, prefetch, and the budgeted hand-over of decoded chunks.
#include "dv-native/streaming.hpp"

#include "dv-core/clock.hpp"
#include "dv-core/env.hpp"
#include "dv-core/frame.hpp"
#include "dv-core/jobs.hpp"
#include "dv-core/log.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-native/host.hpp"
#include "dv-native/net/jobs.hpp"
#include "dv-session/session.hpp"

#include <fstream>
#include <iterator>

namespace dv::native {

namespace {

using core::Json;

std::optional<Bytes> read_local_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return b;
}

}  // namespace

void Host::streaming_requests(double now) {
    const ContentSource source = content_source ? *content_source : ContentSource::empty();
    bool page_pending_cell = false;

    // R1: the national page around the focus.
    if (national_pages && has_session()) {
        const auto [x, z] = session->focus_xz();
        const auto cell = national_page_cell(x, z);
        if (cell != national_cell) {
            page_pending_cell = true;
            if (!page_in_flight) {
                page_in_flight = true;
                fetch_pool->execute([pages = national_pages, cell, cancel = page_cancel, sender = *results_sender]() mutable {
                    window_pages_job(pages, cell.first, cell.second, *cancel, sender);
                });
            }
        }
    }

    if (!page_pending_cell) {
        // R2: national logic tiles, at most a few per request round.
        if (settings.national && has_session()) {
            const std::uint64_t most = settings.phone ? 3 : 6;
            auto list = core::parse_json(session->wanted_logic_tiles(most));
            if (list && list->is_array()) {
                for (const Json& pair : *list) {
                    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
                    std::string key = pair[0].get<std::string>();
                    if (requested_chunks.contains(key)) continue;
                    requested_chunks.insert(key);
                    fetch_pool->execute([net = net, sender = *results_sender, key, url = source.url_for(pair[1].get<std::string>())]() mutable {
                        fetch_logic_tile_job(*net, sender, key, url);
                    });
                }
            }
        }

        // R3: wanted assets.
        if (has_session()) {
            auto wanted = core::parse_json(session->take_asset_requests());
            const auto tile_tree = core::env_switch("DV_TILE_TREE");
            if (wanted && wanted->is_array()) {
                for (const Json& item : *wanted) {
                    if (!item.is_string()) continue;
                    const std::string path = item.get<std::string>();
                    if (requested_assets.contains(path)) continue;
                    requested_assets.insert(path);
                    if (path.starts_with("livery/")) {
                        livery_list.push_back(path);
                        continue;
                    }
                    if (source.is_unlisted_pack_path(path)) {
                        session->content.mark_missing(path);
                        continue;
                    }
                    if (path.starts_with("t/") && tile_tree && !tile_tree->empty()) {
                        if (auto file = tile_tree_file(*tile_tree, path)) {
                            if (auto bytes = read_local_file(*file)) {
                                session->content.put(path, std::move(*bytes));
                                continue;
                            }
                        } else {
                            core::log_line("DV_TILE_TREE: refused " + path);
                        }
                    }
                    if (path.starts_with("gpu/") && !source.gpu_base) {
                        session->content.mark_missing(path);
                        continue;
                    }
                    std::string url = source.url_for(path);
                    if (path.starts_with("gpu/")) {
                        std::optional<std::uint64_t> range = session->gpu_range(path);
                        if (!range && reduced_textures(settings.phone, session->quality_name()) && source.gpu_textures) {
                            if (auto it = source.gpu_textures->find(path); it != source.gpu_textures->end()) range = it->second;
                        }
                        if (range) url += "#dv-range=" + std::to_string(*range);
                    }
                    fetch_pool->execute([net = net, store = session->content, url, path, fallback = source.asset_url(path)] {
                        fetch_asset_or_fallback_job(*net, store, url, path, fallback);
                    });
                }
            }
        }

        // R4: decode jobs.
        if (has_session()) {
            const std::string quality = session->quality_name();
            bool reduced = false;
            std::uint64_t budget;
            if (settings.phone && settings.national) {
                budget = 1;
                reduced = core::memtrack_totals().live >= phone_heap_limit(quality);
            } else {
                budget = settings.phone ? 1 : std::uint64_t{2} * decode_workers;
            }
            const std::uint64_t flying = in_flight->load();
            bool go = flying < budget && ready_queue.size() <= 4;
            if (go && settings.phone)
                go = session->stream_pending() == 0 && session->game_work_pending() == 0 &&
                     session->staging_bytes() < phone_renderer_limit(quality);
            if (go) {
                const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(budget - flying, UINT32_MAX));
                auto requests = core::parse_json(reduced ? session->plan_chunks_evicting(1) : session->plan_chunks(n));
                if (requests && requests->is_array()) {
                    for (const Json& r : *requests) {
                        if (!r.is_object()) continue;
                        ChunkRequest job = chunk_request_from_json(r);
                        ++production_requests;
                        if (!decode_jobs) {
                            session->forget_chunk_parts(job.name, job.want_near, job.want_trees);
                            continue;
                        }
                        in_flight->fetch_add(1);
                        const std::string key = job.name;
                        if (!decode_jobs->send(std::move(job))) {
                            release_in_flight();
                            session->forget_chunk(key);
                        }
                    }
                }
            }
        }
    }

    // R5: liveries are the interface's to deliver.
    auto liveries = std::move(livery_list);
    livery_list.clear();
    for (auto& path : liveries) emit(Json{{"type", "asset-wanted"}, {"path", std::move(path)}});

    // R6: one prefetch while the network is idle.
    if (!settings.phone && started && fetch_pool->pending() == 0 && now - last_prefetch_time >= 350.0) {
        while (!prefetch_list.empty()) {
            std::string path = std::move(prefetch_list.front());
            prefetch_list.pop_front();
            if (requested_assets.contains(path)) continue;
            last_prefetch_time = now;
            requested_assets.insert(path);
            if (has_session())
                fetch_pool->execute([net = net, store = session->content, url = source.url_for(path), path] {
                    fetch_asset_job(*net, store, url, path);
                });
            break;
        }
    }
}

void Host::chunk_handover() {
    if (ready_queue.empty()) {
        core::jobs_set_pending(core::JobKind::ChunkHandover, false);
        return;
    }
    const core::JobGrant grant = core::jobs_request_budget(core::JobKind::ChunkHandover, 3.0);
    if (!grant.granted) return;
    const core::FramePhase previous = core::frame_phase_enter(core::FramePhase::Jobs);
    if (!has_session()) {
        core::frame_phase_enter(previous);
        return;
    }
    const double start = core::host_now_ms();
    const std::uint32_t near_limit = settings.phone ? 1 : 3;
    while (!ready_queue.empty() && core::host_now_ms() - start < grant.ms) {
        const bool near = session->stream_pending() < near_limit;
        auto pick = ready_queue.end();
        bool wanted = true;
        for (auto it = ready_queue.begin(); it != ready_queue.end(); ++it) {
            if (it->failed) {
                pick = it;
                break;
            }
            if (!session->chunk_still_wanted(it->name)) {
                pick = it;
                wanted = false;
                break;
            }
            if (it->trees.has_value() || (it->near.has_value() && near)) {
                pick = it;
                break;
            }
        }
        if (pick == ready_queue.end()) break;
        if (pick->failed) {
            session->forget_chunk_parts(pick->name, pick->want_near, pick->want_trees);
            ready_queue.erase(pick);
            release_in_flight();
            continue;
        }
        if (!wanted) {
            session->forget_chunk(pick->name);
            ready_queue.erase(pick);
            release_in_flight();
            continue;
        }
        if (near && pick->near.has_value()) {
            std::any part = std::move(pick->near);
            pick->near.reset();
            pick->want_near = false;
            if (auto* doc = std::any_cast<core::Json>(&part)) session->install_render_chunk(*doc);
            else if (auto* bytes = std::any_cast<Bytes>(&part)) {
                auto parsed = core::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
                session->install_render_chunk(parsed ? *parsed : Json{{"key", pick->name}});
            }
        } else {
            std::any part = std::move(pick->trees);
            pick->trees.reset();
            pick->want_trees = false;
            if (auto* chunk = std::any_cast<game::GameChunk>(&part)) session->install_game_chunk(pick->name, std::move(*chunk));
            else session->forget_chunk_parts(pick->name, false, true);
            // Counted after the install, which clears the chunk's failures: the render part
            // still backs off and is given up after a few tries instead of being planned again.
            if (pick->near_failed) session->forget_chunk_parts(pick->name, true, false);
        }
        if (!pick->near.has_value() && !pick->trees.has_value()) {
            ready_queue.erase(pick);
            release_in_flight();
        }
    }
    const double elapsed = core::host_now_ms() - start;
    core::jobs_record_run(core::JobKind::ChunkHandover, grant.ms, elapsed, !ready_queue.empty());
    largest_handover_ms = std::max(largest_handover_ms, elapsed);
    core::frame_phase_enter(previous);
}

}  // namespace dv::native
