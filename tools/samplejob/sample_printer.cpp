#include "sample_printer.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "installer.h"
#include "model_description.h"
#include "platform/win32.h"

namespace samplejob {

namespace fs = std::filesystem;

// Driver items 19, 21, 22, 23, 31 and the resource modules (item 1), the
// model's user interface (20), photo data (17), and the driver package's own
// libraries.
const ModuleFile kPrinterModules[11] = {
    {"Tessaril", "Tessaril"}, {"Quillent", "Quillent"}, {"Brostain", "Brostain"}, {"Mordavin", "Mordavin"},
    {"OV650RE", "OV650RE"},   {"OV650RAS", "OV650RAS"}, {"OV650MDL", "OV650MDL"}, {"OV650UI", "OV650UI"},
    {"OV650PHO", "PhotoData"}, {"Sorvenic", "Sorvenic"}, {"Hadrumel", "Hadrumel"},
};

std::string ModuleFileName(const std::string& name) {
#ifdef _WIN32
  return name + ".dll";
#else
  return name + ".so";
#endif
}

namespace {

std::string SystemDirectory() {
  char dir[MAX_PATH] = {};
  GetSystemDirectoryA(dir, MAX_PATH);
  return dir;
}

// The host path of a Windows path of the tree: on Linux the drive folders
// lie below the root, on Windows the path is the host's own.
std::string HostPath(const std::string& windows_path) {
#ifdef _WIN32
  return windows_path;
#else
  const char* root = std::getenv("PLATFORM_WINDOWS_ROOT");
  std::string p = windows_path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && p[1] == ':') {
    std::string drive(1, static_cast<char>(std::tolower(static_cast<unsigned char>(p[0]))));
    p = std::string(root ? root : ".") + "/" + drive + p.substr(2);
  }
  return p;
#endif
}

bool MakeFolder(const std::string& path) {
  return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

bool WriteSamplePrinter(const std::vector<std::string>& model_files, const std::string& module_dir,
                        std::string* error) {
  std::string text;
  for (const std::string& file : model_files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      *error = "cannot read " + file;
      return false;
    }
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    text += '\n';
  }
  modeldata::ModelDescription m;
  if (!modeldata::ParseModel(text, &m, error)) return false;
  if (!modeldata::InstallModel(m, kPrinter, error)) return false;
  if (!MakeFolder("C:\\WINDOWS\\SPOOL") || !MakeFolder(kSpoolFolder)) {
    *error = std::string("cannot make the spool folder ") + kSpoolFolder;
    return false;
  }
  if (module_dir.empty()) return true;
  const fs::path system = HostPath(SystemDirectory());
  for (const ModuleFile& f : kPrinterModules) {
    const fs::path from = fs::path(module_dir) / ModuleFileName(f.built);
    if (!fs::exists(from)) {
      *error = "the module " + from.string() + " is not built";
      return false;
    }
    std::error_code ec;
    const fs::path to = system / ModuleFileName(f.installed);
    // A module of an earlier printer still mapped cannot be replaced on
    // Windows; the same file in place serves.
    std::error_code same_size;
    if (fs::exists(to) && fs::file_size(to, same_size) == fs::file_size(from, same_size) && !same_size) continue;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      *error = "cannot install " + from.string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

}  // namespace samplejob
