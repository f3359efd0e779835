// String tables read through LoadStringA: the user-interface library's
// names of papers, sources and media as the property library hands them out
// (Get_PaperString and the names query), and the spool manager's texts. The
// entry and what one input gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace string_tables_fuzz {

struct Result {
  bool ran = false;
  int loaded[16] = {};     // LoadStringA's length for each id of the block, 256 bytes of room
  int paper_string[6] = {};  // Get_PaperString of types 0-5
  int query[3] = {};       // the names query of kinds 1-3 (0 or its failure)
  char paper_name[129] = {};  // type 0's text
};

// Bytes 0-1 (u16) are a string id; the rest is the string-table block that
// holds it (block id / 16 + 1), in the user-interface library beside the
// sample model's other blocks. Every id of the block is loaded at several
// buffer sizes, through LoadStringA and the spool manager's text buffer; the
// property block, its paper and the paper printed on set to that id, is
// asked for every paper string and for the names of kinds 1-3.
int Run(const uint8_t* data, size_t size, Result* result);

// The input that gives the sample's own block holding `id`.
std::vector<uint8_t> SoundInput(uint16_t id);

}  // namespace string_tables_fuzz
