// Saved states kept in tests/fixtures: what today's plug-ins wrote, which
// every later build must still load.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixtures {

inline std::string path(const std::string& name) {
  return std::string(QORV_FIXTURE_DIR) + "/" + name;
}

inline std::vector<std::uint8_t> read(const std::string& name) {
  std::ifstream in(path(name), std::ios::binary);
  if (!in) throw std::runtime_error("no fixture " + path(name));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only the generators write (tests/fixtures/README.md).
inline void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path(name));
}

}  // namespace fixtures
