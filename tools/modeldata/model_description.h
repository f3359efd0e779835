// A printer model described in readable text (data/model/*.model) and the
// files made from it: the settings blob, the device-tables blob, a fresh user
// file and the watermark file, plus the driver items and model-information
// values an installation writes. The format is in README.md.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace modeldata {

using Bytes = std::vector<uint8_t>;

struct ModelDescription {
  std::string model;            // the model name
  std::string printer;          // the printer name an installation uses
  uint16_t cfg_version = 1024;
  uint16_t user_settings = 0;   // settings item 3
  uint16_t user_papers = 0;     // settings item 4
  uint16_t dat_version = 1024;
  uint16_t features = 0;
  uint16_t value6 = 0;
  uint32_t value28 = 0;
  std::vector<Bytes> settings[3];  // groups A, B, C (86-byte records)
  std::vector<Bytes> tables[7];    // papers ... mode options, in blob order
  std::vector<Bytes> watermarks;   // fixed watermarks (816-byte records)
  uint32_t watermark_room = 0;     // room for the user's watermarks
  std::map<int, std::vector<std::string>> items;  // driver items (lists too)
  struct VifValue {
    std::string section, key, value;
  };
  std::vector<VifValue> vif;
};

// Parses a description; on failure returns false with "line N: reason".
bool ParseModel(const std::string& text, ModelDescription* out, std::string* error);
bool LoadModelFile(const std::string& path, ModelDescription* out, std::string* error);

Bytes BuildSettingsBlob(const ModelDescription& m);
Bytes BuildTablesBlob(const ModelDescription& m);
// A user file as a new installation leaves it: no settings in use, papers
// numbered 768, 769, ... with state 3.
Bytes BuildUserFile(const ModelDescription& m);
Bytes BuildWatermarkFile(const ModelDescription& m);

// Generic writers for tests: a settings blob from counts and records, a
// tables blob from a header and tables, a watermark file from a header and
// records.
Bytes SettingsBlob(uint16_t version, const uint16_t counts[5], const std::vector<Bytes>& records);
Bytes TablesBlob(uint16_t version, uint16_t features, uint16_t value6, uint32_t value28,
                 const std::vector<Bytes> (&tables)[7]);
Bytes WatermarkFile(uint32_t version, uint32_t fixed, uint32_t user, uint32_t room, const std::vector<Bytes>& records);
Bytes UserFile(uint16_t version, const std::vector<Bytes>& settings, const std::vector<Bytes>& papers);

}  // namespace modeldata
