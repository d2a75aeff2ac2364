// Throughput of the file checksum and the file copy, next to the system's
// own tools on the same file, printed side by side.
//
//   crc_bench [file [MiB]]     default: $TMPDIR/zorvik-bench-<pid>, 256 MiB
//
// The file is read once before timing, so every contender runs from the page
// cache; each figure is the best of three runs. Reference tools that are not
// installed (crc32, rhash) are skipped.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/file_utils.h"
#include "platform/crc32.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "bench_timing.h"

namespace {

using zorvik::bench::BestSeconds;

using zorvik::ProgramResult;

void Report(const char* what, std::uint64_t bytes, double seconds) {
  if (seconds < 0) {
    std::printf("  %-38s %12s\n", what, "n/a");
    return;
  }
  std::printf("  %-38s %9.0f MB/s  (%.3f s)\n", what, bytes / 1e6 / seconds, seconds);
}

bool MakeTestFile(const std::string& path, std::uint64_t bytes) {
  zorvik::UniqueFile out = zorvik::OpenFile(path, "wb");
  if (!out) return false;
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t done = 0; done < bytes; done += block.size() * 8) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    std::fwrite(block.data(), 1, std::min<std::uint64_t>(block.size() * 8, bytes - done),
                out.get());
  }
  return zorvik::CloseChecked(out);
}

bool RunTool(const std::vector<std::string>& argv) {
  ProgramResult result = zorvik::RunProgram(argv, ".");
  return result.started && result.exitCode == 0;
}

bool ToolExists(const std::string& name) {
  return RunTool({"sh", "-c", "command -v \"$0\"", name});
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = argc > 1 ? argv[1]
                                    : std::string(tmp && *tmp ? tmp : "/tmp") +
                                          "/zorvik-bench-" + std::to_string(::getpid());
  const std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
  const std::uint64_t bytes = mib << 20;
  const std::string copyPath = path + ".copy";

  if (!MakeTestFile(path, bytes)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  const std::uint32_t expected = zorvik::FileCrc32(path);  // also warms the page cache
  std::printf("CRC-32 of %llu MiB (%s): %08X\n", static_cast<unsigned long long>(mib),
              path.c_str(), expected);

  std::string data = zorvik::ReadWholeFile(path).value_or("");
  std::printf("\nCRC-32 throughput\n");
  Report("zorvik Crc32Update (in memory)", bytes, BestSeconds([&] {
           return zorvik::Crc32Update(0, data.data(), data.size()) == expected;
         }));
  // zlib, loaded at run time so the program itself does not depend on it.
  if (void* zlib = ::dlopen("libz.so.1", RTLD_NOW)) {
    using ZlibCrc = unsigned long (*)(unsigned long, const unsigned char*, unsigned);
    auto crc32 = reinterpret_cast<ZlibCrc>(::dlsym(zlib, "crc32"));
    if (crc32 != nullptr) {
      Report("zlib crc32 (in memory)", bytes, BestSeconds([&] {
               unsigned long crc = 0;
               for (std::size_t at = 0; at < data.size(); at += 1u << 30) {
                 unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(data.size() - at, 1u << 30));
                 crc = crc32(crc, reinterpret_cast<const unsigned char*>(data.data()) + at, chunk);
               }
               return crc == expected;
             }));
    }
  }
  data.clear();
  data.shrink_to_fit();
  Report("zorvik FileCrc32 (file)", bytes,
         BestSeconds([&] { return zorvik::FileCrc32(path) == expected; }));
  Report("cksum (POSIX CRC, file)", bytes, BestSeconds([&] { return RunTool({"cksum", path}); }));
  if (ToolExists("crc32")) {
    Report("crc32 (file)", bytes, BestSeconds([&] { return RunTool({"crc32", path}); }));
  }
  if (ToolExists("rhash")) {
    Report("rhash --crc32 (file)", bytes,
           BestSeconds([&] { return RunTool({"rhash", "--crc32", path}); }));
  }

  std::printf("\nCopy throughput (same file system)\n");
  Report("zorvik CopyFile (fsyncs the copy)", bytes, BestSeconds([&] {
           (void)zorvik::RemoveFile(copyPath);
           return zorvik::CopyFile(path, copyPath, false) == zorvik::CopyResult::Ok;
         }));
  Report("cp --preserve=timestamps", bytes, BestSeconds([&] {
           (void)zorvik::RemoveFile(copyPath);
           return RunTool({"cp", "--preserve=timestamps", path, copyPath});
         }));
  // The fair match: CopyFile makes its copy durable before it reports success.
  Report("cp --preserve=timestamps + sync FILE", bytes, BestSeconds([&] {
           (void)zorvik::RemoveFile(copyPath);
           return RunTool({"cp", "--preserve=timestamps", path, copyPath}) &&
                  RunTool({"sync", copyPath});
         }));
  if (zorvik::FileCrc32(copyPath) != expected) std::printf("  (copy differs from the source!)\n");

  (void)zorvik::RemoveFile(copyPath);
  if (argc <= 1) (void)zorvik::RemoveFile(path);
  return 0;
}
