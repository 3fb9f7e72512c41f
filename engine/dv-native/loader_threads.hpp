#pragma once
// The threads that move content work off the frame thread: the start-up loader "dv-load", and the
// chunk decode workers "dv-decode-N" that fetch a chunk with its side files and prepare it.
#include "dv-native/loader.hpp"
#include "dv-native/loader_msg.hpp"

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace dv::native {

// Runs one start-up load and sends its outcome as kind 0; a fault becomes "startup loader panicked".
void startup_loader_thread(LoaderSender sender, ContentNet net, LoadArgs args, std::shared_ptr<LoadProgress> progress);

// The play session's chunk decoder as a worker sees it: a private store for side files, the
// province remap, and the two preparations. Its records travel opaquely to the host.
class ChunkDecoder {
public:
    virtual ~ChunkDecoder() = default;
    virtual Result<void> load_provinces(std::span<const std::uint8_t> maps_json) = 0;
    virtual void put_roofs(std::string_view name, Bytes bytes) = 0;
    virtual void put_trees(std::string_view name, Bytes bytes) = 0;
    virtual void put_facades(std::string_view name, Bytes bytes) = 0;
    virtual void put_aerial(std::string_view name, Bytes bytes) = 0;
    virtual Result<std::any> prepare(std::string_view name, std::span<const std::uint8_t> chunk, std::uint32_t kind,
                                     std::uint32_t province) = 0;
    virtual Result<std::any> tree_layer(std::string_view name, std::span<const std::uint8_t> chunk, std::uint32_t kind,
                                        std::uint32_t province) = 0;
};

struct ChunkQueue {
    explicit ChunkQueue(core::Receiver<ChunkRequest> r) : receiver(std::move(r)) {}
    std::mutex mutex;
    core::Receiver<ChunkRequest> receiver;
};

struct DecodeWorkerSetup {
    LoaderSender sender;
    std::function<std::unique_ptr<ChunkDecoder>()> make_decoder;  // the decoder context
    std::string base;                                             // ends with "/"
    ContentNet net;
    std::shared_ptr<ChunkQueue> queue;
    std::shared_ptr<std::atomic<std::uint64_t>> pending;
    std::shared_ptr<const Bytes> provinces;  // "maps.json" of national play
    bool aerial_beside_chunk_path = false;
    // Local folders a developer switch named; a side path beginning with "/" is read from disk
    // only below one of them.
    std::vector<std::string> local_side_bases;
};

void chunk_decode_worker(DecodeWorkerSetup setup);

// The URL of a request's chunk file and of its aerial photo (none when not wanted).
std::string chunk_url(const DecodeWorkerSetup& setup, const ChunkRequest& request);
std::optional<std::string> aerial_url(const DecodeWorkerSetup& setup, const ChunkRequest& request);

}  // namespace dv::native
