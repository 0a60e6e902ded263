#include "SafeTensorsFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace quorvel::runtime {

namespace {
// Headers of real files are a few hundred kilobytes; anything far larger is a damaged file.
constexpr std::uint64_t kMaxHeaderBytes = 100u << 20;

// Watches the header as it is parsed and stops the parse at the first thing that breaks a rule. A
// JSON object keeps the last of two equal keys, so a tensor listed twice would silently lose its
// first entry (a tensor stored twice across shards is refused too). And the parser builds nodes far
// larger than the bytes they come from, so 80 MB of "[[[[" took gigabytes before any check ran: a
// header nests no deeper than a tensor's shape, its tensor entries are objects, and what sits inside
// an entry is short.
class HeaderShape {
public:
    static constexpr int kMaxItems = 1024;
    struct Stop {};

    bool operator()(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        const bool opens = event == Event::object_start || event == Event::array_start;
        if (opens || event == Event::value) {
            // Each value and container counts as an item of the container it sits in (not the root's).
            if (items_.size() > 1 && ++items_.back() > kMaxItems)
                problem_ = "header holds a list of more than " + std::to_string(kMaxItems) + " items";
            else if (event == Event::value && depth == 1 && rootIsObject_ && key_ != "__metadata__")
                problem_ = "tensor '" + key_ + "': needs dtype, shape and data_offsets";
        }
        if (event == Event::key && depth == 1) {
            key_ = parsed.get<std::string>();
            if (!names_.insert(key_).second) problem_ = "tensor '" + key_ + "' is listed twice in the header";
        }
        if (opens) {
            if (depth == 0) rootIsObject_ = event == Event::object_start;
            if (depth > 2) problem_ = "header nests deeper than tensor entries do";
            items_.push_back(0);
        }
        if (event == Event::object_end || event == Event::array_end) items_.pop_back();
        // Throwing is the parser's only way to stop at once; a callback's false would only drop the value.
        if (!problem_.empty()) throw Stop{};
        return true;
    }
    const std::string& problem() const { return problem_; }

private:
    std::set<std::string> names_;
    std::string key_;
    std::vector<int> items_; // per open container
    bool rootIsObject_ = false;
    std::string problem_;
};

Error fileError(const std::string& path, const std::string& what) {
    return Error{"'" + path + "': " + what};
}
} // namespace

Result<std::shared_ptr<SafeTensorsFile>> SafeTensorsFile::open(const std::string& path,
                                                               const TensorStore::SkippedPrefixes& skipped) {
    std::shared_ptr<SafeTensorsFile> file(new SafeTensorsFile);
    file->path_ = path;
    // Non-blocking, so that a named pipe in a model folder fails the regular-file check below
    // instead of waiting for a writer forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fileError(path, std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fileError(path, "not a regular file");
    }
    file->size_ = std::size_t(info.st_size);
    if (file->size_ < 8) {
        ::close(fd);
        return fileError(path, "too short for a safetensors file");
    }
    void* mapping = ::mmap(nullptr, file->size_, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED) return fileError(path, std::string("cannot map: ") + std::strerror(errno));
    file->mapping_ = mapping;
    if (Status status = file->parse(skipped); !status) return fileError(path, status.error());
    return file;
}

void SafeTensorsFile::releasePages(const void* data, std::size_t bytes) const {
    const auto base = reinterpret_cast<std::uintptr_t>(mapping_);
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    if (!mapping_ || at < base || at + bytes > base + size_) return; // a copy, or another file's
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (at + page - 1) / page * page, end = (at + bytes) / page * page;
    // A private read-only mapping of a file: dropped pages are read from the file again if needed.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

SafeTensorsFile::~SafeTensorsFile() {
    if (mapping_) ::munmap(mapping_, size_);
}

Status SafeTensorsFile::parse(const TensorStore::SkippedPrefixes& skipped) {
    const auto* base = static_cast<const unsigned char*>(mapping_);
    std::uint64_t headerBytes = 0;
    for (int i = 7; i >= 0; --i)
        headerBytes = (headerBytes << 8) | base[i];
    if (headerBytes > kMaxHeaderBytes || headerBytes > size_ - 8)
        return Error{"header length " + std::to_string(headerBytes) + " exceeds the file"};
    const std::size_t dataStart = 8 + std::size_t(headerBytes);
    const std::size_t dataBytes = size_ - dataStart;

    HeaderShape watch;
    nlohmann::json header;
    try {
        header = nlohmann::json::parse(base + 8, base + dataStart, std::ref(watch));
    } catch (const nlohmann::json::exception& e) {
        return Error{std::string("header is not valid JSON: ") + e.what()};
    } catch (const HeaderShape::Stop&) {
    }
    if (!watch.problem().empty()) return Error{watch.problem()};
    if (!header.is_object()) return Error{"header is not a JSON object"};

    std::vector<std::pair<std::uint64_t, std::size_t>> starts; // data offset, index in tensors_
    for (const auto& item : header.items()) {
        // Named copies rather than a structured binding: clang (the fuzz build) cannot capture one.
        const std::string& name = item.key();
        const nlohmann::json& entry = item.value();
        if (name == "__metadata__") {
            if (entry.is_object())
                for (const auto& [key, value] : entry.items())
                    if (value.is_string()) metadata_[key] = value.get<std::string>();
            continue;
        }
        const auto bad = [&](const std::string& what) { return Error{"tensor '" + name + "': " + what}; };
        if (!entry.is_object() || !entry.contains("dtype") || !entry.contains("shape") ||
            !entry.contains("data_offsets"))
            return bad("needs dtype, shape and data_offsets");
        const auto& dtypeField = entry["dtype"];
        const auto& shapeField = entry["shape"];
        const auto& offsetsField = entry["data_offsets"];
        if (!dtypeField.is_string()) return bad("dtype is not a string");
        const auto dtype = dtypeFromName(dtypeField.get<std::string>());
        if (!dtype) return bad("unsupported dtype " + dtypeField.get<std::string>());
        if (!shapeField.is_array()) return bad("shape is not an array");
        TensorView view;
        view.name = name;
        view.dtype = *dtype;
        std::uint64_t elements = 1;
        for (const auto& dim : shapeField) {
            // Shapes are signed 64-bit; a larger dimension (possible beside a zero one) would turn negative.
            if (!dim.is_number_unsigned() ||
                dim.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return bad("shape holds a value that is not a size");
            const std::uint64_t size = dim.get<std::uint64_t>();
            if (size != 0 && elements > std::numeric_limits<std::uint64_t>::max() / 16 / size)
                return bad("shape is too large");
            elements *= size;
            view.shape.push_back(std::int64_t(size));
        }
        if (!offsetsField.is_array() || offsetsField.size() != 2 || !offsetsField[0].is_number_unsigned() ||
            !offsetsField[1].is_number_unsigned())
            return bad("data_offsets must be two sizes");
        const std::uint64_t begin = offsetsField[0].get<std::uint64_t>();
        const std::uint64_t end = offsetsField[1].get<std::uint64_t>();
        if (begin > end || end > dataBytes) return bad("data lies outside the file");
        if (end - begin != elements * dtypeSize(*dtype))
            return bad("holds " + std::to_string(end - begin) + " bytes, its shape " + shapeText(view.shape) +
                       " needs " + std::to_string(elements * dtypeSize(*dtype)));
        view.bytes = std::size_t(end - begin);
        view.data = base + dataStart + begin;
        if (view.bytes > 0) starts.emplace_back(begin, tensors_.size());
        tensors_.push_back(std::move(view));
    }

    // Tensors share no bytes, as every writer lays them out. Overlapping ones would let a small
    // file name one misaligned range a million times, each time copied below.
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const TensorView& previous = tensors_[starts[i - 1].second];
        if (starts[i].first < starts[i - 1].first + previous.bytes)
            return Error{"tensor '" + tensors_[starts[i].second].name + "' overlaps the data of tensor '" +
                         previous.name + "'"};
    }
    // Skipped tensors go before anything is copied: their bytes are never touched.
    std::erase_if(tensors_, [&](const TensorView& view) {
        return std::any_of(skipped.begin(), skipped.end(),
                           [&](const std::string& prefix) { return view.name.starts_with(prefix); });
    });
    for (auto& view : tensors_) {
        if (reinterpret_cast<std::uintptr_t>(view.data) % dtypeSize(view.dtype) == 0) continue;
        auto copy = std::make_unique<std::uint64_t[]>((view.bytes + 7) / 8);
        std::memcpy(copy.get(), view.data, view.bytes);
        view.data = copy.get();
        copiedBytes_ += view.bytes;
        alignedCopies_.push_back(std::move(copy));
    }
    return {};
}

} // namespace quorvel::runtime
