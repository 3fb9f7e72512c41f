#pragma once
// The results channel from every background thread to the host: one message type whose kinds are
// numbered as the host's intake reads them (the variant index is the kind number).
#include "dv-core/channel.hpp"
#include "dv-data/furniture.hpp"
#include "dv-data/logic_tile.hpp"
#include "dv-data/smash.hpp"
#include "dv-native/loader.hpp"
#include "dv-native/mp3.hpp"

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace dv::native {

// Kind 0: the start-up load's bundle or its failure text.
struct WorldLoaded {
    Result<StartupBundle> result;
};

// Kind 1: a logic tile of the national map, decoded in the job (none when fetch or decode failed).
struct LogicTileFetched {
    std::string key;
    std::shared_ptr<const data::DecodedLogicTile> tile;
    Bytes bytes;  // the tile file as fetched; the game keeps both
};

// A chunk request for the decode workers, and the answer.
struct ChunkRequest {
    std::string name;  // "far/" + key names a far pack
    std::optional<std::string> roofs_path, trees_path, facades_path, chunk_path;
    std::uint32_t kind = 0;  // 1: a national chunk, its province remapped
    std::uint32_t province = 0;
    bool want_near = false;
    bool want_trees = false;
    bool want_aerial = false;
};

// Kind 2. The prepared parts are the play session's chunk decoder's own records.
struct ChunkDecoded {
    std::string name;
    std::any near;   // empty when not wanted or failed
    std::any trees;
    double work_ms = 0.0;
    bool want_near = false;
    bool want_trees = false;
    bool failed = false;
    // The render part failed while the world part arrived: the session counts the render part's
    // failure (with its back-off) once the world part is installed.
    bool near_failed = false;
};

// Kinds 3 and 4: the late data files, decoded, or the reader's failure text.
struct FurnitureData {
    Result<data::FurnitureSet> result;
};
struct SmashData {
    Result<data::smash::Doc> result;
};
// Kind 5.
struct LateDownloadFailed {
    enum class Which : std::uint8_t { Furniture, Smash } which = Which::Furniture;
    std::string error;
};

// Kinds 6, 7, 9: the car-sound job results.
struct AudioAsset {
    std::string name;
    Bytes sound;
    Bytes meta;
    std::string kind;  // "bank", "clip", "ambient", "loop"
};
struct AmbientDone {};
struct TurboSound {
    Bytes meta;
    std::optional<DecodedPcm> pcm;
};

// Kind 8: the window documents of a national page, or the failure text.
struct NationalPage {
    std::int32_t wx = 0, wz = 0;
    Result<std::pair<std::string, std::string>> pages;
};

// Kind 10: an on-demand audio file.
struct AudioFileFetched {
    std::optional<std::string> kind;
    std::string key;
    std::optional<Bytes> bytes;
};

// Kind 11: an "audio-mp3" file decoded off the engine thread.
struct AudioDecoded {
    std::string kind;
    std::string key;
    std::optional<DecodedPcm> pcm;
};

using LoaderMsg = std::variant<WorldLoaded, LogicTileFetched, ChunkDecoded, FurnitureData, SmashData,
                               LateDownloadFailed, AudioAsset, AmbientDone, NationalPage, TurboSound,
                               AudioFileFetched, AudioDecoded>;

inline std::size_t loader_msg_kind(const LoaderMsg& m) { return m.index(); }

using LoaderSender = core::Sender<LoaderMsg>;
using LoaderReceiver = core::Receiver<LoaderMsg>;

}  // namespace dv::native
