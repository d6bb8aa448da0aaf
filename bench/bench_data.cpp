/*
 * Builds repeatable pseudo-random text by appending whole lines until the wanted size is reached,
 * then cutting the surplus.
 */
#include "bench/bench_data.h"

#include <random>

namespace qdb::bench {

std::string TextLines(size_t size) {
  static const char* const kWords[] = {"update", "database", "signature", "part",
                                       "version", "qdb", "0x031301", "setup",
                                       "record", "Zevra", "scan", "="};
  std::mt19937 random(1321);
  std::string text;
  // A last line begun at size - 1 adds at most 99 + 10 + 2 = 111 bytes, so appending never
  // reallocates.
  text.reserve(size + 128);
  while (text.size() < size) {
    const size_t lineLength = 20 + random() % 81;
    const size_t start = text.size();
    if (random() % 16 == 0) text += ";";
    while (text.size() - start < lineLength) {
      text += kWords[random() % std::size(kWords)];
      text += ' ';
    }
    text += "\r\n";
  }
  text.resize(size);
  return text;
}

}  // namespace qdb::bench
