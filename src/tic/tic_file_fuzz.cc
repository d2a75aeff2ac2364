// Feeds arbitrary bytes to the TIC reader and checks that what it keeps is
// what a TIC written from it gives back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tic/tic_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvik;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  TicRecord tic;
  (void)TicParse(input, &tic);
  // A value holding a line end cannot come out of a line of the TIC.
  for (const auto& value : {tic.file, tic.area, tic.from, tic.password, tic.replaces}) {
    if (value && value->find('\n') != std::string::npos)
      std::abort();
  }
  if (tic.file && tic.file->find_first_of(":\\/") != std::string::npos)
    std::abort();
  // A CR that ends a value reads back only through a file written with
  // CR LF line ends; the round trip below is in memory.
  if (input.find('\r') != std::string_view::npos)
    return 0;
  std::string text = TicWrite(tic, {2, 240, 1, 0}, "", tic.password.value_or(""), false, false, 0);
  TicRecord back;
  (void)TicParse(text, &back);
  if (back.file != tic.file || back.area != tic.area || back.seenbyLines != tic.seenbyLines) {
    std::abort();
  }
  return 0;
}
