#pragma once
// A small generated content server tree in the real formats, written into a folder so that a
// loopback HTTP server can serve it: one region (content-addressed, with its shared store) and the
// national map (root pointer, index, palette, provinces, logic tiles, the vehicle fleet). Every
// file is also returned by its URL path, so tests can compare what arrives with what was served.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace dv::testkit {

struct ContentTree {
    // URL path (as the server sees it, no query) -> file bytes.
    std::map<std::string, std::vector<std::uint8_t>> files;

    const std::vector<std::uint8_t>& at(const std::string& url_path) const { return files.at(url_path); }
};

struct RegionalTreeOptions {
    std::string region = "velmar";
    std::string content_hash = "c0ffee01";
    std::string shared_hash = "5a5a0001";
    int textures = 6;  // texture entries of the world document, each with a low-resolution file
};

struct NationalTreeOptions {
    std::string publication = "0123456789abcdef";
    int tiles_per_side = 4;      // logic tiles and chunks: a square around the origin
    double spawn_x = 500.0;
    double spawn_z = 500.0;
    int textures = 4;            // palette textures, in the province folder "nl-utrecht"; the first
                                 // four are the landscape detail pictures fetched at start-up
    std::string fleet_hash = "f1ee7001";
    std::string shared_hash = "5a5a0001";
};

// A world document (plain dvb) whose texture table has `textures` entries "t<i>" with files
// "tex<i>.webp" and low-resolution files "tex<i>_low.webp"; `keys` names the first entries instead.
std::vector<std::uint8_t> world_document(int textures, const std::string& region = "r",
                                         const std::string& folder = "", const std::vector<std::string>& keys = {});

ContentTree regional_content_tree(const RegionalTreeOptions& options = {});
ContentTree national_content_tree(const NationalTreeOptions& options = {});
// The national "index.json" and "logic.json" of a square of n x n tiles centred near the origin.
std::vector<std::uint8_t> national_index_document(int n);
std::vector<std::uint8_t> national_logic_document(int n);

// Writes every file below `root` at its URL path.
void write_content_tree(const ContentTree& tree, const std::filesystem::path& root);

}  // namespace dv::testkit
