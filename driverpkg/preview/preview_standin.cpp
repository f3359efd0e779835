// The preview library stand-in: "InitPreview" opens a preview window (a
// window that only receives messages), "StartPreview" runs a preview
// through the spool manager's callbacks as a person at a preview window
// would, following the script OV650PV.INI in the Windows directory, and
// returns when the preview is left. See README.md.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture_file.h"
#include "platform/win32.h"
#include "preview_library.h"

namespace {

constexpr char kScript[] = "OV650PV.INI";
constexpr char kSection[] = "Preview";
constexpr char kWindowClass[] = "OV650PreviewWindow";
constexpr int kMaxPagesProbed = 10000;

HINSTANCE g_instance = nullptr;

std::string ScriptText(const char* key, const char* fallback = "") {
  char text[1024] = {};
  GetPrivateProfileStringA(kSection, key, fallback, text, sizeof(text), kScript);
  return text;
}

int ScriptInt(const char* key, int fallback) {
  return static_cast<int>(GetPrivateProfileIntA(kSection, key, fallback, kScript));
}

std::vector<int> ScriptList(const char* key) {
  std::vector<int> out;
  const std::string text = ScriptText(key);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    if (item.find_first_not_of(" ") != std::string::npos) out.push_back(std::atoi(item.c_str()));
    at = end + 1;
  }
  return out;
}

struct Script {
  bool window = true;
  bool wait_all = true;
  std::vector<int> pages;  // empty: every page
  std::vector<int> zooms;
  std::vector<int> area;   // left, top, right, bottom in sheet dots; empty: the sheet
  std::vector<int> deselect;
  std::vector<int> mark_pages;  // empty: every page known, when marking
  bool mark = false;
  int slots = 1;
  bool poster = true;
  bool second_context = false;
  bool watch_progress = false;
  bool set_watermark = false;
  std::string answer;  // print, cancel or wait
  int wait_limit_ms = 0;  // with "wait": the user gives up after this long (0: never)
  std::string init_hold;  // InitPreview waits until this file exists
  int keep_open_ms = 0;  // the window stays this long after the answer
  std::string output;  // folder for the pictures
  std::string log;     // file of what was done

  void Read() {
    window = ScriptInt("Window", 1) != 0;
    wait_all = ScriptInt("WaitForAllPages", 1) != 0;
    pages = ScriptList("Pages");
    zooms = ScriptList("Zooms");
    if (zooms.empty()) zooms.push_back(2500);
    area = ScriptList("Area");
    deselect = ScriptList("Deselect");
    mark_pages = ScriptList("MarkPages");
    mark = ScriptInt("Mark", 0) != 0 || !deselect.empty() || !mark_pages.empty();
    slots = ScriptInt("Slots", 1);
    if (slots < 1) slots = 1;
    poster = ScriptInt("Poster", 1) != 0;
    second_context = ScriptInt("SecondContext", 0) != 0;
    watch_progress = ScriptInt("WatchProgress", 0) != 0;
    set_watermark = ScriptInt("SetWatermark", 0) != 0;
    answer = ScriptText("Answer", "print");
    wait_limit_ms = ScriptInt("WaitLimit", 0);
    init_hold = ScriptText("InitHold");
    keep_open_ms = ScriptInt("KeepOpen", 0);
    output = ScriptText("Output");
    log = ScriptText("Log");
  }
};

// One preview: what InitPreview was given and what the window has heard.
struct Preview {
  HPREVIEWCONTEXT context = nullptr;
  const PreviewCallbacks* table = nullptr;
  int32_t flag = 0;
  std::string ui_library;
  HWND window = nullptr;
  int pages_known = 0;
  bool all_known = false;
  bool closing = false;
  Script script;

  void Log(const std::string& line) const {
    if (script.log.empty()) return;
    HANDLE file = CreateFileA(script.log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    SetFilePointer(file, 0, nullptr, FILE_END);
    const std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
};

Preview* g_preview = nullptr;

std::string Rect(const PreviewRect& r) {
  char text[80];
  std::snprintf(text, sizeof(text), "%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
  return text;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Preview* p = g_preview;
  if (p && message == kPreviewPageCountMessage) {
    if (static_cast<LONG_PTR>(wparam) == -1 && lparam == -1) {
      p->all_known = true;
      p->Log("all pages known");
    } else {
      p->pages_known = static_cast<int>(wparam);
      p->Log("pages " + std::to_string(p->pages_known));
    }
    // A sent message does not end a wait for posted ones: wake the loop.
    PostMessageA(hwnd, WM_NULL, 0, 0);
    return 0;
  }
  if (p && message == WM_COMMAND && LOWORD(wparam) == kPreviewCloseCommand) {
    p->closing = true;
    p->Log("close command");
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Handles what has come to the window; false once the window was told to close.
bool Pump(Preview& p) {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  return !p.closing;
}

// Watches the progress of a drawing from a thread of its own, as a window
// showing a progress bar would.
struct ProgressWatch {
  Preview& p;
  std::atomic<bool> done{false};
  std::atomic<int> most{0};
  HANDLE thread = nullptr;

  explicit ProgressWatch(Preview& preview, bool on) : p(preview) {
    if (on) thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  ~ProgressWatch() { Stop(); }
  void Stop() {
    done = true;
    if (thread) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
      thread = nullptr;
    }
  }
  static DWORD WINAPI Run(void* self) {
    auto* w = static_cast<ProgressWatch*>(self);
    while (!w->done) {
      int32_t pair[2] = {0, 0};
      if (w->p.table->get_progress(w->p.context, pair) && pair[1] > w->most) w->most = pair[1];
      Sleep(1);
    }
    return 0;
  }
};

std::string PictureName(const Preview& p, const char* kind, int page, int zoom) {
  return p.script.output + "\\" + kind + std::to_string(page) + "-z" + std::to_string(zoom) +
         previewlib::PictureExtension();
}

// Draws one picture the way a window does: first asks the size with an
// empty slot, then draws into as many slots as the script says.
void Draw(Preview& p, HPREVIEWCONTEXT context, int page, int zoom, const PreviewRect& area, bool poster,
          const char* label) {
  PreviewBitmapSlot probe{nullptr, 0, nullptr, 0};
  const int32_t asked = poster ? p.table->draw_page_ex(context, page, 1, &probe, area, zoom, 1)
                               : p.table->draw_page(context, page, 1, &probe, area, zoom);
  std::string line = std::string(label) + " " + std::to_string(page) + " zoom " + std::to_string(zoom) + " size " +
                     std::to_string(probe.size) + " asked " + std::to_string(asked);
  if (probe.size <= 40) {
    p.Log(line);
    return;
  }
  std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(p.script.slots));
  std::vector<PreviewBitmapSlot> slots;
  for (auto& b : buffers) {
    b.assign(probe.size, 0xCD);
    slots.push_back(PreviewBitmapSlot{b.data(), probe.size, nullptr, 0});
  }
  ProgressWatch watch(p, p.script.watch_progress);
  const int32_t drawn = p.table->draw_page_ex(context, page, static_cast<int32_t>(slots.size()), slots.data(), area,
                                              zoom, poster ? 1 : 0);
  watch.Stop();
  line += " drawn " + std::to_string(drawn);
  if (p.script.watch_progress) line += " bands " + std::to_string(watch.most.load());
  if (drawn && !p.script.output.empty()) {
    const std::string file = PictureName(p, poster ? "poster" : "page", page, zoom);
    line += previewlib::WritePicture(file, buffers[0].data(), buffers[0].size()) ? " file " + file : " file failed";
  }
  p.Log(line);
}

int PagesToShow(Preview& p) {
  if (p.window) return p.pages_known;
  // Without a window no page counts come: ask page by page.
  int n = 0;
  PreviewJobInfo info;
  while (n < kMaxPagesProbed && p.table->get_page_info(p.context, n + 1, &info)) ++n;
  return n;
}

bool Listed(const std::vector<int>& list, int value) {
  for (int v : list)
    if (v == value) return true;
  return false;
}

void ShowPage(Preview& p, int page) {
  PreviewJobInfo info;
  const int32_t got_info = p.table->get_page_info(p.context, page, &info);
  p.Log("info " + std::to_string(page) + " " + std::to_string(got_info) + " resolution " +
        std::to_string(info.resolution) + " layout " + std::to_string(info.layout_number) + " document " +
        info.document_name);
  PreviewPageLayout layout;
  const int32_t got_layout = p.table->get_page_layout(p.context, page, &layout);
  p.Log("layout " + std::to_string(page) + " " + std::to_string(got_layout) + " sheet " +
        std::to_string(layout.width) + "x" + std::to_string(layout.height) + " printable " +
        Rect(layout.printable) + " frame " + Rect(layout.frames[0]) + " flags " + std::to_string(layout.flags));
  for (int kind : {0, 2}) {
    PreviewPageFrame frame;
    const int32_t got = p.table->get_page_frame(p.context, page, kind, 0, &frame);
    p.Log("frame " + std::to_string(page) + " kind " + std::to_string(kind) + " " + std::to_string(got) + " " +
          Rect(frame.area));
  }
  if (!got_layout) return;
  PreviewRect area{0, 0, layout.width, layout.height};
  if (p.script.area.size() == 4)
    area = {p.script.area[0], p.script.area[1], p.script.area[2], p.script.area[3]};
  for (int zoom : p.script.zooms) {
    if (!Pump(p)) return;
    Draw(p, p.context, page, zoom, area, false, "draw");
  }
  if (got_info && info.layout_number < 0 && p.script.poster && Pump(p))
    Draw(p, p.context, page, p.script.zooms[0], area, true, "poster");
}

void RunScript(Preview& p) {
  PreviewNames names;
  const int32_t got_names = p.table->get_names(p.context, &names);
  p.Log("names " + std::to_string(got_names) + " " + names.watermark_file + " | " + names.ui_library + " | " +
        names.help_base);
  PreviewJobInfo first;
  p.Log("first page " + std::to_string(p.table->get_first_page_info(p.context, &first)) + " printer " +
        first.printer_name);
  PreviewWatermark watermark;
  const int32_t got_watermark = p.table->get_watermark(p.context, &watermark);
  const int16_t index = static_cast<int16_t>(watermark.record[0] | watermark.record[1] << 8);
  p.Log("watermark " + std::to_string(got_watermark) + " index " + std::to_string(index));

  const int known = PagesToShow(p);
  std::vector<int> pages = p.script.pages;
  if (pages.empty())
    for (int i = 1; i <= known; ++i) pages.push_back(i);
  for (int page : pages) {
    if (!Pump(p)) return;
    ShowPage(p, page);
  }
  if (p.script.mark) {
    std::vector<int> marked = p.script.mark_pages;
    if (marked.empty())
      for (int page = 1; page <= known; ++page) marked.push_back(page);
    for (int page : marked) {
      const int value = Listed(p.script.deselect, page) ? 0 : 1;
      p.Log("mark " + std::to_string(page) + " " + std::to_string(value) + " " +
            std::to_string(p.table->mark_page(p.context, page, value)));
    }
  }
  if (p.script.second_context && Pump(p)) {
    HPREVIEWCONTEXT other = nullptr;
    const int32_t made = p.table->create_context(p.context, &other);
    p.Log("context made " + std::to_string(made));
    if (made) {
      PreviewPageLayout layout;
      if (p.table->get_page_layout(other, 1, &layout))
        Draw(p, other, 1, p.script.zooms[0], PreviewRect{0, 0, layout.width, layout.height}, false, "other draw");
      p.Log("context destroyed " + std::to_string(p.table->destroy_context(other)));
    }
    p.Log("own context destroyed " + std::to_string(p.table->destroy_context(p.context)));
  }
  if (p.script.set_watermark && got_watermark)
    p.Log("watermark set " + std::to_string(p.table->set_watermark(p.context, &watermark)));
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
  return TRUE;
}

HWND WINAPIV InitPreview(HPREVIEWCONTEXT context, const PreviewCallbacks* table, int32_t flag, const char* ui_library,
                         const char*) {
  if (!context || !table || table->version != kPreviewTableVersion) return nullptr;
  delete g_preview;
  g_preview = new Preview;
  Preview& p = *g_preview;
  p.context = context;
  p.table = table;
  p.flag = flag;
  p.ui_library = ui_library ? ui_library : "";
  p.script.Read();
  p.Log("init flag " + std::to_string(flag) + " ui " + p.ui_library);
  if (!p.script.init_hold.empty()) {
    // Opening the window takes a while: until the file exists (a minute at
    // most).
    p.Log("init waiting");
    for (int waited = 0; waited < 60000 && GetFileAttributesA(p.script.init_hold.c_str()) == INVALID_FILE_ATTRIBUTES;
         waited += 5)
      Sleep(5);
  }
  if (!p.script.window) return nullptr;
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = g_instance;
  wc.lpszClassName = kWindowClass;
  RegisterClassA(&wc);  // already there from an earlier preview is fine
  p.window = CreateWindowExA(0, kWindowClass, "Preview", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_instance, nullptr);
  return p.window;
}

void WINAPIV StartPreview() {
  if (!g_preview) return;
  Preview& p = *g_preview;
  p.Log("start");
  if (p.window) {
    // The window shows pages as they become known; the script begins when
    // all are known (or the first one is, when it does not wait for all).
    MSG m;
    while (!p.closing && !p.all_known && (p.script.wait_all || p.pages_known == 0) &&
           GetMessageA(&m, nullptr, 0, 0) > 0)
      DispatchMessageA(&m);
  }
  if (!p.closing) RunScript(p);
  bool print = p.script.answer == "print";
  if (p.script.answer == "wait" && p.window) {
    // The user keeps looking until the spool manager closes the window (or
    // gives up after the script's limit).
    MSG m;
    if (p.script.wait_limit_ms > 0) {
      int waited = 0;
      for (; Pump(p) && waited < p.script.wait_limit_ms; waited += 5) Sleep(5);
      if (!p.closing) p.Log("wait limit");
    } else {
      while (!p.closing && GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    }
    print = false;
  }
  Pump(p);
  if (p.closing) print = false;
  p.table->end(p.context, print ? 1 : 0);
  p.Log(std::string("end ") + (print ? "print" : "close"));
  // A window may stay a while after the user's choice is reported.
  for (int waited = 0; p.window && waited < p.script.keep_open_ms && Pump(p); waited += 5) Sleep(5);
  if (p.window) DestroyWindow(p.window);
  UnregisterClassA(kWindowClass, g_instance);
  delete g_preview;
  g_preview = nullptr;
}

}  // extern "C"
