// Known-answer data shared with the Python tests, read from tests/vectors.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace vyr::testing {

inline nlohmann::json load_vectors(const std::string& file_name) {
  std::ifstream stream(std::string(VYR_VECTORS_DIR) + "/" + file_name);
  if (!stream) throw std::runtime_error("cannot open vectors file " + file_name);
  return nlohmann::json::parse(stream);
}

}  // namespace vyr::testing
