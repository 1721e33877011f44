// Throughput of the display conversion: it runs for every shown cell and
// every searched text.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "program_allocator.h"
#include "recognition/charset/proper_charset.h"
#include "store/text_codecs.h"

namespace {

// Appends whole copies of unit until the length reaches size, so the result can pass size by up to
// one unit less a byte; unit must not be empty, or the loop never ends.
std::string Repeat(const std::string& unit, std::size_t size) {
  std::string text;
  while (text.size() < size) text += unit;
  return text;
}

// Named, decimal and hexadecimal entities beside one without its semicolon, a made-up name and a
// decimal value one past the 32-bit signed maximum, repeated to about 1 MiB.
std::string EntityHeavyText() {
  return Repeat(
      "&quot;Re:&nbsp;caf&eacute; &amp; cr&egrave;me&quot; &#8212; &#x41F;&#x440;&hellip; &lt;b&gt;"
      "&amp &notin; &foo; &#2147483648; ",
      1 << 20);
}

// Multibyte UTF-8 mixed with ASCII and one entity, repeated to about 1 MiB.
std::string Utf8Text() {
  return Repeat(
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, topic title \xE2\x80\x94 caf\xC3\xA9 "
      "\xE4\xB8\xAD\xE6\x96\x87 &amp; more text. ",
      1 << 20);
}

// Single-byte text with high bytes, only meaningful under the legacy code page that
// BM_Legacy1251_Mode0 sets.
std::string LegacyText() {
  return Repeat("\xCF\xF0\xE8\xE2\xE5\xF2, \xF2\xE5\xEC\xE0 &amp; \xF4\xEE\xF0\xF3\xEC ", 1 << 20);
}

// The charset is built once outside the loop, so only Convert is timed; the rate is iterations
// times the text's size.
void RunConvert(benchmark::State& state, unsigned char mode, const std::string& text) {
  const TProperCharset charset(mode);
  for (auto _ : state) benchmark::DoNotOptimize(charset.Convert(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_EntityHeavy_Mode0(benchmark::State& state) { RunConvert(state, 0, EntityHeavyText()); }
void BM_EntityHeavy_Mode1(benchmark::State& state) { RunConvert(state, 1, EntityHeavyText()); }
void BM_Utf8_Mode0(benchmark::State& state) { RunConvert(state, 0, Utf8Text()); }
void BM_Utf8_Mode1(benchmark::State& state) { RunConvert(state, 1, Utf8Text()); }
void BM_Legacy1251_Mode0(benchmark::State& state) {
  // The code page is set for this run only and set back to 0 after it, so later benchmarks in the
  // process convert as before.
  qm::SetLegacyCodePage(1251);
  RunConvert(state, 0, LegacyText());
  qm::SetLegacyCodePage(0);
}

// Short texts, as a topic-list cell hands them over one by one.
void BM_ShortCells_Mode0(benchmark::State& state) {
  const std::string cells[] = {"Re: caf\xC3\xA9 &amp; more", "1 234", "&quot;Announcement&quot;",
                               "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"};
  const TProperCharset charset(0);
  // Counts the bytes of every cell in every pass, so the reported rate covers all four cells per
  // iteration.
  std::size_t bytes = 0;
  for (auto _ : state)
    for (const std::string& cell : cells) {
      benchmark::DoNotOptimize(charset.Convert(cell));
      bytes += cell.size();
    }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_RealPage_Mode0(benchmark::State& state) {
  std::ifstream in(std::string(QM_SHARED_PAGES_DIR) + "/phpbb30_prosilver_phpbbcom.html", std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing or unreadable file gives an empty string, so the run is marked as failed instead of
  // timing nothing.
  if (page.empty()) {
    state.SkipWithError("shared pages not found");
    return;
  }
  RunConvert(state, 0, page);
}

}  // namespace

BENCHMARK(BM_EntityHeavy_Mode0);
BENCHMARK(BM_EntityHeavy_Mode1);
BENCHMARK(BM_Utf8_Mode0);
BENCHMARK(BM_Utf8_Mode1);
BENCHMARK(BM_Legacy1251_Mode0);
BENCHMARK(BM_ShortCells_Mode0);
BENCHMARK(BM_RealPage_Mode0);
int main(int argc, char** argv) { return benchallocator::Main(argc, argv); }
