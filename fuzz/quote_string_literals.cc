// For each input file: its bytes in hex, a tab, and quote_string of them (one line each; the
// literal holds no raw line end). quote_string_node.mjs reads the literals back with node.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/init_script.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string hex;
    for (unsigned char c : bytes) {
      static constexpr char kDigits[] = "0123456789abcdef";
      hex += kDigits[c >> 4];
      hex += kDigits[c & 15];
    }
    std::printf("%s\t%s\n", hex.c_str(), shell::quote_string(bytes).c_str());
  }
  return 0;
}
