#include "dv-native/index_pages.hpp"

#include "dv-core/json_write.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-data/map.hpp"
#include "dv-data/typed_dvb.hpp"
#include "dv-data/typed_read.hpp"
#include "dv-render/manifests.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

namespace dv::native {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "national-pages-";
constexpr auto kBuildFolderAge = std::chrono::seconds(3600);

void put_text_member(std::string& out, std::string_view key, const std::optional<std::string>& v) {
    out += '"';
    out += key;
    out += "\":";
    if (v) core::append_json_string(out, *v);
    else out += "null";
}

void put_number_member(std::string& out, std::string_view key, double v) {
    out += '"';
    out += key;
    out += "\":";
    core::append_json_number(out, v);
}

void put_count_member(std::string& out, std::string_view key, std::uint64_t v) {
    out += '"';
    out += key;
    out += "\":";
    out += std::to_string(v);
}

void put_quad(std::string& out, std::string_view key, const std::array<double, 4>& q) {
    out += '"';
    out += key;
    out += "\":[";
    for (int i = 0; i < 4; ++i) {
        if (i) out += ',';
        core::append_json_number(out, q[static_cast<std::size_t>(i)]);
    }
    out += ']';
}

// The 14 members a window needs, keys ascending.
std::string chunk_row(const data::BakedChunkEntry& e) {
    std::string r = "{";
    put_quad(r, "bounds", e.bounds);
    r += ',';
    put_count_member(r, "bytes", e.bytes);
    r += ',';
    put_quad(r, "cell", e.cell);
    r += ',';
    put_count_member(r, "far_bytes", e.far_bytes);
    r += ',';
    put_number_member(r, "far_distance", e.far_distance);
    r += ',';
    put_text_member(r, "far_file", e.far_file);
    r += ',';
    put_text_member(r, "file", e.file);
    r += ",\"has_aerial\":";
    r += e.has_aerial ? (*e.has_aerial ? "true" : "false") : "null";
    r += ',';
    put_count_member(r, "houses_triangles", e.houses_triangles);
    r += ',';
    put_text_member(r, "key", e.key);
    r += ",\"p\":";
    r += e.p ? std::to_string(*e.p) : "null";
    r += ',';
    put_count_member(r, "rich_bytes", e.rich_bytes);
    r += ',';
    put_text_member(r, "rich_file", e.rich_file);
    r += ',';
    put_count_member(r, "rich_houses_triangles", e.rich_houses_triangles);
    r += '}';
    return r;
}

// The rows of both documents, page by page, with the header and the bounds.
struct Cut {
    std::string header;
    std::map<PageKey, std::pair<std::string, std::string>> pages;
    std::array<double, 4> bounds{};
};

template <class Row, class OnRow>
bool read_rows(std::string_view raw, std::string& err, OnRow&& on_row) {
    data::JsonText r(raw);
    data::TextIn in{&r};
    data::TextIn::Seq s;
    if (!in.seq_begin(s, data::Expect::of("manifest rows"))) {
        err = r.take_error();
        return false;
    }
    for (;;) {
        const int n = in.seq_next(s);
        if (n < 0) {
            err = r.take_error();
            return false;
        }
        if (n == 0) break;
        Row row{};
        if (!data::Kind<Row>::read(in.seq_elem(s), row)) {
            err = r.take_error();
            return false;
        }
        if (!on_row(row, err)) return false;
    }
    if (!in.seq_end(s) || !r.end_of_document()) {
        err = r.take_error();
        return false;
    }
    return true;
}

Result<Cut> cut_documents(std::span<const std::uint8_t> index, std::span<const std::uint8_t> logic) {
    Cut cut;
    auto members = render::parse_raw_members(index);
    if (!members) return fail(std::move(members.error()));
    const auto chunks = members->find("chunks");
    if (chunks == members->end()) return fail("index without chunks");
    std::string err;
    const bool chunks_ok = read_rows<data::BakedChunkEntry>(
        chunks->second, err, [&](const data::BakedChunkEntry& e, std::string& e_out) {
            const auto key = data::parse_tile_key(e.key);
            if (!key) {
                e_out = "bad manifest tile key";
                return false;
            }
            auto& page = cut.pages[page_of(key->first, key->second)].first;
            page += chunk_row(e);
            page += '\n';
            return true;
        });
    if (!chunks_ok) return fail(std::move(err));

    auto logic_members = render::parse_raw_members(logic);
    if (!logic_members) return fail(std::move(logic_members.error()));
    const auto tiles = logic_members->find("tiles");
    if (tiles == logic_members->end()) return fail("logic without tiles");
    constexpr double inf = std::numeric_limits<double>::infinity();
    cut.bounds = {inf, inf, -inf, -inf};
    using LogicRow = std::tuple<std::string, std::uint8_t, std::uint32_t>;
    const bool tiles_ok = read_rows<LogicRow>(tiles->second, err, [&](const LogicRow& row, std::string& e_out) {
        const auto key = data::parse_tile_key(std::get<0>(row));
        if (!key) {
            e_out = "bad logic tile";
            return false;
        }
        const double x = key->first, z = key->second;
        cut.bounds[0] = std::min(cut.bounds[0], x * 1000.0);
        cut.bounds[1] = std::min(cut.bounds[1], z * 1000.0);
        cut.bounds[2] = std::max(cut.bounds[2], (x + 1.0) * 1000.0);
        cut.bounds[3] = std::max(cut.bounds[3], (z + 1.0) * 1000.0);
        auto& page = cut.pages[page_of(key->first, key->second)].second;
        page += '[';
        core::append_json_string(page, std::get<0>(row));
        page += ',' + std::to_string(std::get<1>(row)) + ',' + std::to_string(std::get<2>(row)) + "]\n";
        return true;
    });
    if (!tiles_ok) return fail(std::move(err));
    for (const double b : cut.bounds)
        if (!std::isfinite(b)) return fail("national logic index is empty");

    core::Json header = core::Json::object();
    for (const auto& [name, raw] : *members) {
        if (name == "chunks") continue;
        auto v = data::parse_json_value(raw);
        if (!v) return fail(std::move(v.error()));
        header[name] = std::move(*v);
    }
    cut.header = core::json_text(header);
    return cut;
}

std::string page_file(std::string_view kind, PageKey p) {
    return std::string(kind) + "-" + std::to_string(p.first) + "_" + std::to_string(p.second) + ".jsonl";
}

bool write_file(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return static_cast<bool>(out);
}

std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return s;
}

std::string metadata_text(const std::array<double, 4>& bounds, const std::string& header) {
    std::string m = "{";
    put_quad(m, "bounds", bounds);
    m += ",\"header\":" + header + "}";
    return m;
}

// A page folder that another run finished: its metadata, or none.
std::optional<NationalPages> read_page_folder(const fs::path& folder, std::shared_ptr<PagesToken> token) {
    const auto text = read_file(folder / "metadata.json");
    if (!text) return std::nullopt;
    const auto doc = core::Json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto h = doc.find("header");
    const auto b = doc.find("bounds");
    if (h == doc.end() || b == doc.end() || !b->is_array() || b->size() != 4) return std::nullopt;
    NationalPages pages;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(*b)[i].is_number()) return std::nullopt;
        pages.bounds[i] = (*b)[i].get<double>();
    }
    pages.header = core::json_text(*h);
    pages.storage = PageFolder{folder, std::move(token)};
    return pages;
}

bool hex16_then_end_or_hyphen(std::string_view rest, bool& build) {
    if (rest.size() < 16) return false;
    for (char c : rest.substr(0, 16))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    if (rest.size() == 16) {
        build = false;
        return true;
    }
    if (rest[16] != '-') return false;
    build = true;
    return true;
}

void clean_cache_folder(const fs::path& cache_folder) {
    national_pages_in_use().locked([&](auto in_use) {
        std::error_code ec;
        fs::directory_iterator it(cache_folder, ec);
        if (ec) return;
        std::vector<fs::path> doomed;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const std::string name = it->path().filename().string();
            if (!name.starts_with(kPrefix)) continue;
            bool build = false;
            if (!hex16_then_end_or_hyphen(std::string_view(name).substr(kPrefix.size()), build)) continue;
            if (build) {
                std::error_code tec;
                const auto t = it->last_write_time(tec);
                if (tec || fs::file_time_type::clock::now() - t < kBuildFolderAge) continue;
            }
            if (in_use(name)) continue;
            std::error_code sec;
            if (!fs::is_directory(it->symlink_status(sec)) || sec) continue;
            doomed.push_back(it->path());
        }
        for (const auto& d : doomed) fs::remove_all(d, ec);
    });
}

std::optional<NationalPages> build_page_folder(const fs::path& folder, const std::string& folder_name,
                                               std::shared_ptr<PagesToken> token, const Cut& cut) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    if (ns < 0) return std::nullopt;
    const std::string build_name = folder_name + "-" + std::to_string(ns);
    const fs::path build = folder.parent_path() / build_name;
    // The build folder is in use while it is written.
    auto build_token = national_pages_in_use().acquire(build_name);
    std::error_code ec;
    fs::create_directories(build, ec);
    if (ec) return std::nullopt;
    for (const auto& [page, rows] : cut.pages) {
        if (!rows.first.empty() && !write_file(build / page_file("chunks", page), rows.first)) return std::nullopt;
        if (!rows.second.empty() && !write_file(build / page_file("logic", page), rows.second)) return std::nullopt;
    }
    if (!write_file(build / "metadata.json", metadata_text(cut.bounds, cut.header))) return std::nullopt;
    fs::rename(build, folder, ec);
    if (ec) {
        // Another loader may have finished the same folder first.
        if (fs::exists(folder / "metadata.json")) return read_page_folder(folder, std::move(token));
        return std::nullopt;
    }
    NationalPages pages;
    pages.header = cut.header;
    pages.bounds = cut.bounds;
    pages.storage = PageFolder{folder, std::move(token)};
    return pages;
}

// Appends the rows of one page to the window's list.
bool append_rows(std::string_view text, std::string& out, bool& first) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) {
            if (!first) out += ',';
            out.append(text.substr(start, end - start));
            first = false;
        }
        start = end + 1;
    }
    return true;
}

Result<void> append_page_file(const fs::path& p, std::string& out, bool& first) {
    std::error_code ec;
    if (!fs::exists(p, ec)) {
        if (ec) return fail(ec.message());
        return {};
    }
    std::ifstream in(p, std::ios::binary);
    if (!in) return fail("cannot open " + p.string());
    char buf[8192];
    std::string pending;
    while (in) {
        in.read(buf, sizeof buf);
        pending.append(buf, static_cast<std::size_t>(in.gcount()));
        const auto last = pending.rfind('\n');
        if (last != std::string::npos) {
            append_rows(std::string_view(pending).substr(0, last), out, first);
            pending.erase(0, last + 1);
        }
    }
    if (in.bad()) return fail("cannot read " + p.string());
    append_rows(pending, out, first);
    return {};
}

}  // namespace

std::string national_pages_folder_name(std::span<const std::uint8_t> index, std::span<const std::uint8_t> logic) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    const auto mix = [&](std::span<const std::uint8_t> b) {
        for (const auto c : b) {
            h ^= c;
            h *= 0x100000001b3ULL;
        }
    };
    static constexpr std::uint8_t kTag[] = {'n', 'a', 't', 'i', 'o', 'n', 'a', 'l', '-', 'p', 'a', 'g', 'e', 's', '-', 'v', '3', 0};
    mix(kTag);
    mix(index);
    mix(logic);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string(kPrefix) + hex;
}

Result<NationalPages> parse_national_index(std::span<const std::uint8_t> index, std::span<const std::uint8_t> logic) {
    auto cut = cut_documents(index, logic);
    if (!cut) return fail(std::move(cut.error()));
    NationalPages pages;
    pages.header = std::move(cut->header);
    pages.bounds = cut->bounds;
    pages.storage = MemoryPages{std::move(cut->pages)};
    return pages;
}

Result<NationalPages> load_national_pages(const fs::path& cache_folder, std::span<const std::uint8_t> index,
                                          std::span<const std::uint8_t> logic) {
    const std::string name = national_pages_folder_name(index, logic);
    const fs::path folder = cache_folder / name;
    auto token = national_pages_in_use().acquire(name);
    std::optional<NationalPages> pages;
    std::error_code ec;
    if (fs::exists(folder / "metadata.json", ec)) {
        pages = read_page_folder(folder, token);
    } else {
        auto cut = cut_documents(index, logic);
        if (!cut) return fail(std::move(cut.error()));
        pages = build_page_folder(folder, name, token, *cut);
    }
    if (!pages) return parse_national_index(index, logic);
    clean_cache_folder(cache_folder);
    return std::move(*pages);
}

Result<std::pair<std::string, std::string>> build_window_pages(const NationalPages& pages, std::int32_t wx,
                                                               std::int32_t wz) {
    const auto previous = core::memtrack_enter_category(core::MemCategory::Index);
    struct Restore {
        core::MemCategory c;
        ~Restore() { core::memtrack_restore_category(c); }
    } restore{previous};
    std::string chunks, tiles;
    bool first_chunk = true, first_tile = true;
    for (std::int64_t px = std::int64_t{wx} - 1; px <= std::int64_t{wx} + 1; ++px) {
        for (std::int64_t pz = std::int64_t{wz} - 1; pz <= std::int64_t{wz} + 1; ++pz) {
            if (px < INT32_MIN || px > INT32_MAX || pz < INT32_MIN || pz > INT32_MAX) continue;
            const PageKey key{static_cast<std::int32_t>(px), static_cast<std::int32_t>(pz)};
            if (const auto* mem = std::get_if<MemoryPages>(&pages.storage)) {
                const auto it = mem->pages.find(key);
                if (it == mem->pages.end()) continue;
                append_rows(it->second.first, chunks, first_chunk);
                append_rows(it->second.second, tiles, first_tile);
            } else {
                const auto& folder = std::get<PageFolder>(pages.storage).path;
                if (auto r = append_page_file(folder / page_file("chunks", key), chunks, first_chunk); !r)
                    return fail(std::move(r.error()));
                if (auto r = append_page_file(folder / page_file("logic", key), tiles, first_tile); !r)
                    return fail(std::move(r.error()));
            }
        }
    }
    std::string index_text = pages.header.substr(0, pages.header.empty() ? 0 : pages.header.size() - 1);
    if (pages.header != "{}" && !pages.header.empty()) index_text += ',';
    if (pages.header.empty()) index_text = "{";
    index_text += "\"chunks\":[" + chunks + "]}";
    std::string logic_text = "{\"bounds\":[";
    for (int i = 0; i < 4; ++i) {
        if (i) logic_text += ',';
        const double b = pages.bounds[static_cast<std::size_t>(i)];
        if (std::isfinite(b)) core::append_json_number(logic_text, b);
        else logic_text += "null";
    }
    logic_text += "],\"tiles\":[" + tiles + "]}";
    return std::pair{std::move(index_text), std::move(logic_text)};
}

}  // namespace dv::native
