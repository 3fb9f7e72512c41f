#pragma once
// Fixture writers for typed documents: a typed document made of a JSON text and its arrays, and a
// map chunk document of a chosen size in both of its encodings (plain JSON text, and a typed
// document whose node and point lists travel as binary arrays).
#include "dv-data/typed.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace dv::testkit {

// A typed document from its JSON text and its arrays (components 1, not normalized). Aborts the
// test run on a text that does not parse: fixtures are written by the tests themselves.
data::TypedDocument typed_document(std::string_view json, std::vector<data::TypedArray> arrays = {});

// A map chunk document with `roads` roads (each over 8 nodes), as many buildings and areas, and
// a handful of the small element records, all numbers inline.
std::string map_document_text(int roads);

// The same document with its node list and every road's node list, building outline and area
// outline held as binary arrays referenced by {"$": n}.
data::TypedDocument map_document_typed(int roads);

}  // namespace dv::testkit
