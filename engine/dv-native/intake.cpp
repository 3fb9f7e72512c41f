// The results of the background threads, taken on the engine thread each tick: the loaded world,
// logic tiles, decoded chunks, late data, national pages and audio.
#include "dv-core/clock.hpp"
#include "dv-core/json_write.hpp"
#include "dv-core/log.hpp"
#include "dv-native/host.hpp"
#include "dv-session/session.hpp"

#include <cmath>

namespace dv::native {

namespace {

double now_s() { return core::host_now_ms() / 1000.0; }

const char* late_name(LateDownloadFailed::Which w) {
    return w == LateDownloadFailed::Which::Smash ? "smash" : "furniture";
}

}  // namespace

void Host::results_intake() {
    for (;;) {
        auto msg = results->try_recv();
        if (!msg) return;
        if (auto* loaded = std::get_if<WorldLoaded>(&*msg)) {
            load_in_progress = false;
            world_ready = false;
            auto deferred = std::move(deferred_init);
            deferred_init.reset();
            if (deferred) {
                // An "init" came while this world loaded: the world is stale.
                reset_world();
                apply_init(*deferred);
                return;
            }
            if (!loaded->result) {
                emit_error("files could not load: " + loaded->result.error());
                continue;
            }
            core::log_line(loaded->result->fetch_report);
            world_ready = true;
            pending_world = std::move(*loaded->result);
            stage.set(HostStage{HostStageKind::Staged, {}}, "files in", now_s());
            const std::uint64_t work = net->stats().work();
            emit(core::Json{{"type", "progress"}, {"stage", "graphics"}, {"value", core::json_f32(0.86f)}, {"work", work}});
            core::log_line("stage graphics: files in, renderer builds on the next frame");
        } else if (auto* tile = std::get_if<LogicTileFetched>(&*msg)) {
            requested_chunks.erase(tile->key);
            if (!has_session()) continue;
            // A tile that did not come or did not decode counts as missing.
            if (tile->tile) session->put_logic_tile(tile->key, tile->bytes, *tile->tile);
            else session->logic_tile_missing(tile->key);
        } else if (auto* chunk = std::get_if<ChunkDecoded>(&*msg)) {
            if (decoded != UINT32_MAX) ++decoded;
            decode_ms_total += chunk->work_ms;
            if (has_session() && !session->chunk_still_wanted(chunk->name)) {
                session->forget_chunk(chunk->name);
                release_in_flight();
                continue;
            }
            ready_queue.push_back(std::move(*chunk));
        } else if (auto* furniture = std::get_if<FurnitureData>(&*msg)) {
            if (!furniture->result) {
                core::log_line("furniture / smash data: " + furniture->result.error());
                furniture_fetch.fail_unreadable(now_s());
                continue;
            }
            if (has_session()) {
                session::FurnitureHandover handover;
                handover.items = std::make_shared<const std::vector<session::FurnitureItem>>(std::move(furniture->result->items));
                session->set_late_furniture(std::move(handover), furniture_saved);
            }
            furniture_fetch.installed(now_s());
        } else if (auto* smash = std::get_if<SmashData>(&*msg)) {
            if (!smash->result) {
                core::log_line("furniture / smash data: " + smash->result.error());
                smash_fetch.fail_unreadable(now_s());
                continue;
            }
            if (has_session()) session->set_late_smash(std::move(*smash->result));
            smash_fetch.installed(now_s());
        } else if (auto* failed = std::get_if<LateDownloadFailed>(&*msg)) {
            LateFetch& book = failed->which == LateDownloadFailed::Which::Smash ? smash_fetch : furniture_fetch;
            const double t = now_s();
            book.fail_download(t);
            const double delay = book.until() - t;
            core::log_line(std::string(late_name(failed->which)) + " data missing (" + failed->error + "): asked again in " +
                           std::to_string(static_cast<long long>(std::llround(delay))) + " s");
        } else if (std::holds_alternative<AudioAsset>(*msg) || std::holds_alternative<AmbientDone>(*msg) ||
                   std::holds_alternative<TurboSound>(*msg)) {
            if (has_session() && session->has_audio_engine()) install_audio_result(std::move(*msg));
            else deferred_audio.push_back(std::move(*msg));
        } else if (auto* page = std::get_if<NationalPage>(&*msg)) {
            page_in_flight = false;
            if (!page->pages) {
                emit_error("national page: " + page->pages.error());
                continue;
            }
            if (!has_session()) continue;
            const auto& [index, tiles] = *page->pages;
            const auto as_bytes = [](const std::string& s) {
                return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
            };
            if (auto error = session->install_index_page(as_bytes(index), as_bytes(tiles))) emit_error("national page: " + *error);
            else national_cell = {page->wx, page->wz};
        } else if (auto* file = std::get_if<AudioFileFetched>(&*msg)) {
            if (!has_session()) continue;
            if (!file->bytes) session->clip_file_failed(file->kind.value_or("clip"), file->key);
            else session->load_boat_clip(file->key, *file->bytes);
        } else if (auto* audio_done = std::get_if<AudioDecoded>(&*msg)) {
            deliver_audio(audio_done->kind, audio_done->key, audio_done->pcm);
        }
    }
}

void Host::release_in_flight() {
    auto& n = *in_flight;
    std::uint64_t v = n.load();
    while (v > 0 && !n.compare_exchange_weak(v, v - 1)) {
    }
}

}  // namespace dv::native
