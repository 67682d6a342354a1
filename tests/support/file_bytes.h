#pragma once
// Whole files as bytes, for the tests that build, damage and compare store and scene files.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tilt_test {

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace tilt_test
