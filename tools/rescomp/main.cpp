// rescomp <script> -o <pack> [--depfile <file>]
// Compiles a resource script into a resource pack; see README.md.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "rescomp.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: rescomp <script> -o <pack> [--depfile <file>]\n");
  return 2;
}

// The bytes go to a ".tmp" file beside the target. The inner block closes the stream, which
// flushes it, before the rename puts the file under its final name.
bool WriteAtomically(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

// Make's rule syntax: spaces in names are escaped.
std::string DepName(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string script, output, depfile;
  for (int i = 1; i < argc; ++i) {
    // An option given last, without its value, fails this test and falls through to the usage
    // text, as does a second script name.
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (std::strcmp(argv[i], "--depfile") == 0 && i + 1 < argc) {
      depfile = argv[++i];
    } else if (argv[i][0] != '-' && script.empty()) {
      script = argv[i];
    } else {
      return Usage();
    }
  }
  if (script.empty() || output.empty()) return Usage();

  std::vector<uint8_t> text;
  if (!rescomp::ReadFile(script, &text)) {
    std::fprintf(stderr, "rescomp: cannot read %s\n", script.c_str());
    return 1;
  }
  // File names in the script are relative to the script's directory: "res/app.rc" gives "res", a
  // bare "app.rc" gives ".".
  const size_t slash = script.find_last_of('/');
  const std::string base = slash == std::string::npos ? "." : script.substr(0, slash);
  rescomp::Result result;
  std::string error;
  if (!rescomp::Compile(std::string(text.begin(), text.end()), script, base, rescomp::ReadFile, &result, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> pack = platform::resources::WritePack(result.resources);
  if (!WriteAtomically(output, std::string(pack.begin(), pack.end()))) {
    std::fprintf(stderr, "rescomp: cannot write %s\n", output.c_str());
    return 1;
  }
  if (!depfile.empty()) {
    // One rule makes the pack depend on the script and on each file it pulled in, so that editing
    // a bitmap triggers a rebuild.
    std::string rule = DepName(output) + ": " + DepName(script);
    for (const auto& f : result.files_read) rule += " \\\n  " + DepName(f);
    if (!WriteAtomically(depfile, rule + "\n")) {
      std::fprintf(stderr, "rescomp: cannot write %s\n", depfile.c_str());
      return 1;
    }
  }
  return 0;
}
