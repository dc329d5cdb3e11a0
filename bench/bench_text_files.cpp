// Figures for text files on the host side: detecting and decoding, reading a file into the record
// its window gets, and saving it safely (temporary file, sync, rename, directory sync).
//
// Goals: the encoding of a 10 MB code-page-1251 file detected in ≤ 30 ms; a 10 MB UTF-8 file saved
// in ≤ 150 ms (the window's side of both, through a real window, is bench/text_editor.mjs).
#include "notes_app/text_codec.h"
#include "notes_app/text_files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace vorsel::host {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTenMegabytes = 10u << 20;

// Lines of Russian prose, repeated to `size` bytes, in UTF-8.
std::string russianUtf8(std::size_t size) {
  const std::string line = "Съешь же ещё этих мягких французских булок, да выпей чаю. Line 42.\n";
  std::string out;
  out.reserve(size + line.size());
  while (out.size() < size) out += line;
  out.resize(size - size % 2);
  // Never end inside a character.
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
  if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  return out;
}

std::string russianCp1251(std::size_t size) {
  std::string text = encodeTextFile(russianUtf8(size * 2), TextEncoding::Ansi, false).bytes;
  text.resize(size);
  return text;
}

fs::path scratchFile(const char* name) {
  return fs::temp_directory_path() / ("vorsel-bench-" + std::to_string(::getpid()) + "-" + name);
}

void BM_DetectCp1251(benchmark::State& state) {
  const std::string bytes = russianCp1251(kTenMegabytes);
  for (auto _ : state) benchmark::DoNotOptimize(detectEncoding(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DetectCp1251)->Unit(benchmark::kMillisecond);

void BM_DetectUtf8(benchmark::State& state) {
  const std::string bytes = russianUtf8(kTenMegabytes);
  for (auto _ : state) benchmark::DoNotOptimize(detectEncoding(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DetectUtf8)->Unit(benchmark::kMillisecond);

void BM_DecodeCp1251(benchmark::State& state) {
  const std::string bytes = russianCp1251(kTenMegabytes);
  for (auto _ : state) benchmark::DoNotOptimize(decodeTextFile(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeCp1251)->Unit(benchmark::kMillisecond);

// The whole read of `read_text_file`: the file, detection, decoding, line endings, the record.
void BM_ReadUtf8File(benchmark::State& state) {
  const fs::path file = scratchFile("read.txt");
  std::ofstream(file, std::ios::binary) << russianUtf8(kTenMegabytes);
  TextFiles files;
  files.put("txt-0", {file});
  for (auto _ : state) benchmark::DoNotOptimize(files.read("txt-0"));
  fs::remove(file);
}
BENCHMARK(BM_ReadUtf8File)->Unit(benchmark::kMillisecond);

// The whole write of `write_text_file`: encoding and the safe save with its syncs.
void BM_SaveUtf8File(benchmark::State& state) {
  const fs::path file = scratchFile("save.txt");
  const std::string text = russianUtf8(kTenMegabytes);
  std::ofstream(file, std::ios::binary) << text;
  TextFiles files;
  files.put("txt-0", {file, false});
  for (auto _ : state) benchmark::DoNotOptimize(files.write("txt-0", text));
  fs::remove(file);
}
BENCHMARK(BM_SaveUtf8File)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveAsUtf16WithCrLf(benchmark::State& state) {
  const fs::path file = scratchFile("save16.txt");
  const std::string text = russianUtf8(kTenMegabytes);
  std::ofstream(file, std::ios::binary) << text;
  TextFiles files;
  files.put("txt-0", {file, true, false, TextEncoding::Utf16Le});
  for (auto _ : state) benchmark::DoNotOptimize(files.write("txt-0", text));
  fs::remove(file);
}
BENCHMARK(BM_SaveAsUtf16WithCrLf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vorsel::host

BENCHMARK_MAIN();
