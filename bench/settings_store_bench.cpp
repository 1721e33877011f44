// The settings file holding a 64 MiB value: what a run's write of one value
// (a View option, written at once) and the end's save (the values the
// windows keep, in one batch) cost the thread that makes them, wall time,
// against the write of a file of the same bytes beside it (what writing the
// file costs). "--value=" picks the large value: "text" (ASCII, the
// default), "german" (a German text, whose umlauts go as UTF-8) or "binary"
// (every byte, as a byte array). The file is made once in a configuration
// folder of the program's own, before anything is measured. The source
// builds against older trees too (bench/settings-store.sh), so it uses only
// the store's long-standing calls.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/program_allocator.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/settings_store.h"

namespace {

constexpr size_t kValueBytes = size_t{64} << 20;

std::string g_folder;
std::string g_kind = "text";

void RemoveFolder() {
  std::error_code ignored;
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ignored);
}

// The configuration folder and the file with the large value, once.
void PrepareFile() {
  if (!g_folder.empty()) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm-settings-bench.XXXXXX";
  if (!::mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  g_folder = folder;
  std::atexit(RemoveFolder);
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  std::string value;
  value.reserve(kValueBytes + 256);
  for (int n = 0; value.size() < kValueBytes; ++n) {
    if (g_kind == "binary") {
      value += static_cast<char>(n & 0xFF);
    } else {
      value += "Topic " + std::to_string(n);
      value += g_kind == "german" ? ": Grüße aus Köln, über Straßen und Plätze; „Antworten“\t"
                                  : ": a title as a forum lists it, with \"quotes\" and ; marks\t";
    }
  }
  // Whole characters only.
  while (value.size() > kValueBytes && (static_cast<unsigned char>(value.back()) & 0xC0) == 0x80)
    value.pop_back();
  if (value.size() > kValueBytes) value.pop_back();
  const bool written = g_kind == "binary" ? qm::WriteSettingBinary("Lists", "Large", value)
                                          : qm::WriteSettingText("Lists", "Large", value);
  const auto read = qm::ReadSettingValue("Lists", "Large");
  if (!written || !read || read->bytes != value) {
    std::fprintf(stderr, "the large value is not in the settings file\n");
    std::exit(1);
  }
}

void BM_RunWrite(benchmark::State& state) {
  PrepareFile();
  int n = 0;
  for (auto _ : state) {
    if (!qm::WriteSettingInteger("Settings", "Layout", n++ % 4)) state.SkipWithError("the write failed");
  }
}
BENCHMARK(BM_RunWrite)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EndSave(benchmark::State& state) {
  PrepareFile();
  static const char* const kNames[] = {"F1isMaksimized",
                                       "F1h",
                                       "F1w",
                                       "TreeColumn0",
                                       "TreeColumn1",
                                       "TreeColumn2",
                                       "UP1w",
                                       "MyResourcesPanelVisible",
                                       "P2h",
                                       "Aop2hw",
                                       "DisplayMode",
                                       "LatestTopicsDisplayMode",
                                       "Layout",
                                       "HideToolBarText",
                                       "F2w",
                                       "F2l",
                                       "F2t",
                                       "F2Details",
                                       "F2h"};
  int n = 0;
  for (auto _ : state) {
    qm::TSettingsBatch saving;
    for (const char* name : kNames) qm::WriteSettingInteger("Settings", name, n++);
    if (!saving.End()) state.SkipWithError("the save failed");
  }
}
BENCHMARK(BM_EndSave)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the settings file's bytes written anew beside it, as every
// file of the program is written.
void BM_FileOfTheSameBytes(benchmark::State& state) {
  PrepareFile();
  const std::string file = qm::ConfigFolderPath() + "Quillmere Veln.conf";
  std::string bytes;
  if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
    char block[1 << 16];
    for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) bytes.append(block, n);
    std::fclose(in);
  }
  if (bytes.size() < kValueBytes / 2) state.SkipWithError("the settings file is not there");
  for (auto _ : state) {
    if (!qm::WriteFileAtomically(file + ".copy", bytes)) state.SkipWithError("the write failed");
  }
}
BENCHMARK(BM_FileOfTheSameBytes)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], "--value=", 8) == 0)
      g_kind = argv[i] + 8;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  if (g_kind != "text" && g_kind != "german" && g_kind != "binary") {
    std::fprintf(stderr, "--value= takes text, german or binary\n");
    return 1;
  }
  std::printf("large value: 64 MiB, %s\n", g_kind.c_str());
  return benchallocator::Main(argc, argv);
}
