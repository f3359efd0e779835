// Writes the seed files of the colour readers' fuzz corpora: sound calibration
// and tone files, and the two files that once read past their blocks (a
// calibration record naming curve set 200000, a tone header whose offset puts
// the tables past the end). Each file starts with the fuzz entry's control
// bytes. Usage: colour_seeds <calibration dir> <tone dir>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "colour_resource_writer.h"

namespace {

using colourdata::Bytes;

bool Write(const std::string& path, uint8_t control, const Bytes& body) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fputc(control, f);
  const bool ok = std::fwrite(body.data(), 1, body.size(), f) == body.size();
  return std::fclose(f) == 0 && ok;
}

bool WriteTone(const std::string& path, const Bytes& body) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const uint8_t control[4] = {60, 40, 70, 50};  // brightness +10, contrast -10, saturation +20, gamma 150
  bool ok = std::fwrite(control, 1, 4, f) == 4;
  ok = ok && std::fwrite(body.data(), 1, body.size(), f) == body.size();
  return std::fclose(f) == 0 && ok;
}

colourdata::CalibrationSpec Calibration(int set, int inks) {
  colourdata::CalibrationSpec spec;
  spec.entries = {{set, "PHOTO", 720, 720, 0, 2}, {0, "PLAIN", 1440, 720, 0, 2}};
  spec.media = {"PLAIN", "PHOTO"};
  for (int s = 0; s < 2; ++s) {
    Bytes curves(static_cast<size_t>(inks) * 256);
    for (size_t i = 0; i < curves.size(); ++i) curves[i] = static_cast<uint8_t>(i % 256 * (s + 1) / 2);
    spec.sets.push_back(curves);
  }
  return spec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: colour_seeds <calibration dir> <tone dir>\n");
    return 2;
  }
  const std::string cal = argv[1], tone = argv[2];
  bool ok = true;
  ok &= Write(cal + "/six_inks_set_1", 1, colourdata::WriteCalibrationTable(Calibration(1, 6)));
  ok &= Write(cal + "/four_inks_set_0", 0, colourdata::WriteCalibrationTable(Calibration(0, 4)));
  colourdata::CalibrationSpec plain = Calibration(1, 6);
  plain.tuna = false;
  ok &= Write(cal + "/six_inks_no_header", 1, colourdata::WriteCalibrationTable(plain));
  ok &= Write(cal + "/curve_set_200000", 1, colourdata::WriteCalibrationTable(Calibration(200000, 6)));
  Bytes curves(2 + 6 * 256);
  curves[0] = 3;
  curves[1] = 1;
  for (size_t i = 2; i < curves.size(); ++i) curves[i] = static_cast<uint8_t>(255 - (i - 2) % 256);
  ok &= Write(cal + "/tone_curves_six_inks", 3, curves);

  Bytes tables(768);
  for (size_t i = 0; i < tables.size(); ++i) tables[i] = static_cast<uint8_t>(i % 256 / 2 + 64);
  ok &= WriteTone(tone + "/plain_tables", tables);
  Bytes tuna(104 + 768, 0);
  std::memcpy(tuna.data(), "TUNA", 4);
  tuna[100] = 104;
  std::memcpy(tuna.data() + 104, tables.data(), 768);
  ok &= WriteTone(tone + "/tuna_header", tuna);
  Bytes past = tuna;
  past[100] = 0x00, past[101] = 0x10;  // 4096: past the block's end
  ok &= WriteTone(tone + "/tables_past_the_end", past);
  return ok ? 0 : 1;
}
