// make-fp7-file <output path>: writes a small file with a FileMaker 7+ header, a family the
// application recognises but does not read, for the window tests.

#include <cstdio>
#include <fstream>

#include "fmp_writer.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fp7-file <output path>\n");
    return 2;
  }
  using namespace morvelan::fixtures;
  const Bytes bytes = BlockFile().creator(ascii("Pro 12.0")).fp7_header().min_blocks(4).bytes();
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) {
    std::fprintf(stderr, "make-fp7-file: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
