#pragma once
// One memory-mapped ".safetensors" file: an 8-byte little-endian header length, a JSON header
// describing each tensor's type, shape and byte range, then the data.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quorvel/runtime/Result.h"
#include "quorvel/runtime/SafeTensors.h"

namespace quorvel::runtime {

class SafeTensorsFile {
public:
    // Tensors named with one of `skipped`'s prefixes are checked, then left out of tensors().
    static Result<std::shared_ptr<SafeTensorsFile>> open(const std::string& path,
                                                         const TensorStore::SkippedPrefixes& skipped = {});
    ~SafeTensorsFile();
    SafeTensorsFile(const SafeTensorsFile&) = delete;
    SafeTensorsFile& operator=(const SafeTensorsFile&) = delete;

    const std::string& path() const { return path_; }
    const std::vector<TensorView>& tensors() const { return tensors_; }
    const std::map<std::string, std::string>& metadata() const { return metadata_; }
    std::size_t size() const { return size_; }
    std::size_t copiedBytes() const { return copiedBytes_; }
    // The whole pages of [data, data + bytes) that lie in this file's mapping go back to the system.
    void releasePages(const void* data, std::size_t bytes) const;

private:
    SafeTensorsFile() = default;
    Status parse(const TensorStore::SkippedPrefixes& skipped);

    std::string path_;
    void* mapping_ = nullptr;
    std::size_t size_ = 0;
    std::vector<TensorView> tensors_;
    std::map<std::string, std::string> metadata_;
    // Tensors whose bytes were not aligned in the file are copied here so that they can be read as
    // their element type.
    std::vector<std::unique_ptr<std::uint64_t[]>> alignedCopies_;
    std::size_t copiedBytes_ = 0;
};

} // namespace quorvel::runtime
