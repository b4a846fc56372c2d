#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace gorva {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A C stream closed on every return path.
using CFile = std::unique_ptr<std::FILE, FileCloser>;

inline CFile open_file(const std::filesystem::path& path, const char* mode) {
    return CFile(std::fopen(path.c_str(), mode));
}

}  // namespace gorva
