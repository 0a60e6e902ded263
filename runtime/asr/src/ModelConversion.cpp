#include "quorvel/asr/ModelConversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "Int8Matrix.h"
#include "ModelWeights.h"
#include "quorvel/runtime/Files.h"

namespace quorvel::asr {

namespace fs = std::filesystem;
using runtime::DType;
using runtime::Error;

namespace {

constexpr std::size_t kChunkBytes = 4u << 20;

// One tensor of the converted file.
struct Output {
    std::string name;
    DType dtype;
    runtime::Shape shape;
    std::size_t bytes = 0;
    std::size_t offset = 0; // in the data section
    const runtime::TensorView* source = nullptr;
    enum class Kind { copy, codes, scales } kind = Kind::copy;
    const Int8Weight* weight = nullptr; // codes and scales
};

// A file written in place at known offsets and renamed over the target once complete.
class PartialFile {
public:
    explicit PartialFile(fs::path target)
        : target_(std::move(target)), path_(target_.string() + ".partial") {}
    ~PartialFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!done_) ::unlink(path_.c_str());
    }

    runtime::Status open(std::size_t size) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) return failure("cannot create");
        if (::ftruncate(fd_, off_t(size)) != 0) return failure("cannot size");
        return {};
    }
    runtime::Status write(std::size_t at, const void* data, std::size_t bytes) {
        const auto* p = static_cast<const char*>(data);
        while (bytes > 0) {
            const ssize_t n = ::pwrite(fd_, p, bytes, off_t(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return failure("cannot write");
            p += n;
            at += std::size_t(n);
            bytes -= std::size_t(n);
        }
        return {};
    }
    // Durable, then in place of the target in one step.
    runtime::Status commit() {
        if (::fsync(fd_) != 0) return failure("cannot flush");
        ::close(fd_);
        fd_ = -1;
        if (::rename(path_.c_str(), target_.c_str()) != 0) return failure("cannot rename");
        done_ = true;
        return {};
    }

private:
    Error failure(const char* what) const {
        return Error{"'" + path_ + "': " + what + ": " + std::strerror(errno)};
    }
    fs::path target_;
    std::string path_;
    int fd_ = -1;
    bool done_ = false;
};

// Tensors of wider elements first, so that every tensor starts at a multiple of its element size
// with no gaps between them (the format forbids gaps).
bool layoutOrder(const Output& a, const Output& b) {
    const auto wa = runtime::dtypeSize(a.dtype), wb = runtime::dtypeSize(b.dtype);
    return wa != wb ? wa > wb : a.name < b.name;
}

std::vector<Output> plan(const runtime::TensorStore& store, const std::vector<Int8Weight>& int8) {
    std::map<std::string, const Int8Weight*> byName;
    for (const auto& w : int8)
        byName[w.name] = &w;
    std::vector<Output> out;
    for (const auto& [name, view] : store.tensors()) {
        const auto found = byName.find(name);
        if (found == byName.end()) {
            out.push_back({name, view.dtype, view.shape, view.bytes, 0, &view, Output::Kind::copy, nullptr});
            continue;
        }
        const Int8Weight* w = found->second;
        out.push_back({name, DType::I8, view.shape, std::size_t(w->rows) * std::size_t(w->columns), 0, &view,
                       Output::Kind::codes, w});
        out.push_back(
            {w->scales, DType::F32, {w->rows}, std::size_t(w->rows) * 4, 0, &view, Output::Kind::scales, w});
    }
    std::sort(out.begin(), out.end(), layoutOrder);
    std::size_t offset = 0;
    for (auto& o : out) {
        o.offset = offset;
        offset += o.bytes;
    }
    return out;
}

std::string header(const std::vector<Output>& outputs) {
    nlohmann::json h = nlohmann::json::object();
    h["__metadata__"] = {{"format", "quorvel-int8-rows"}};
    for (const auto& o : outputs)
        h[o.name] = {{"dtype", std::string(runtime::dtypeName(o.dtype))},
                     {"shape", o.shape},
                     {"data_offsets", {o.offset, o.offset + o.bytes}}};
    std::string text = h.dump();
    text.append((8 - text.size() % 8) % 8, ' '); // the data starts 8-byte aligned
    return text;
}

class Converter {
public:
    Converter(const runtime::TensorStore& store, PartialFile& file, std::size_t dataStart,
              std::size_t sourceBytes, const std::function<bool(double)>& progress)
        : store_(store), file_(file), dataStart_(dataStart),
          sourceBytes_(std::max<std::size_t>(1, sourceBytes)), progress_(progress) {}

    runtime::Status copy(const Output& o) {
        const auto* data = static_cast<const char*>(o.source->data);
        for (std::size_t at = 0; at < o.bytes; at += kChunkBytes) {
            const std::size_t n = std::min(kChunkBytes, o.bytes - at);
            if (auto s = file_.write(dataStart_ + o.offset + at, data + at, n); !s) return s;
            release(o.source, data + at, n);
            if (auto s = advance(n); !s) return s;
        }
        return {};
    }

    // Quantises the weight row by row, writing the codes as they come and the scales at the end.
    runtime::Status quantise(const Output& codes, const Output& scales) {
        const auto& view = *codes.source;
        const std::size_t columns = std::size_t(codes.weight->columns),
                          rowBytes = columns * dtypeSize(view.dtype);
        const auto* data = static_cast<const char*>(view.data);
        std::vector<float> row(columns);
        std::vector<float> rowScales(std::size_t(codes.weight->rows));
        std::vector<std::int8_t> chunk;
        std::size_t written = 0;
        for (std::size_t r = 0; r < rowScales.size(); ++r) {
            runtime::convertToFloat(view.dtype, data + r * rowBytes, columns, row.data());
            chunk.resize(chunk.size() + columns);
            rowScales[r] =
                Int8Matrix::quantiseRow(row.data(), int(columns), chunk.data() + chunk.size() - columns);
            if (chunk.size() >= kChunkBytes / 4 || r + 1 == rowScales.size()) {
                if (auto s = file_.write(dataStart_ + codes.offset + written, chunk.data(), chunk.size()); !s)
                    return s;
                release(codes.source, data + written * dtypeSize(view.dtype),
                        chunk.size() * dtypeSize(view.dtype));
                if (auto s = advance(chunk.size() * dtypeSize(view.dtype)); !s) return s;
                written += chunk.size();
                chunk.clear();
            }
        }
        return file_.write(dataStart_ + scales.offset, rowScales.data(), scales.bytes);
    }

private:
    // The source pages read so far go back to the system: the source never stays resident beside
    // the output.
    void release(const runtime::TensorView* view, const char* data, std::size_t bytes) const {
        runtime::TensorView part = *view;
        part.data = data;
        part.bytes = bytes;
        store_.releasePages(part);
    }

    runtime::Status advance(std::size_t bytes) {
        done_ += bytes;
        if (progress_ && !progress_(std::min(1.0, double(done_) / double(sourceBytes_))))
            return Error{"the conversion was stopped", kConversionCancelled};
        return {};
    }

    const runtime::TensorStore& store_;
    PartialFile& file_;
    std::size_t dataStart_, sourceBytes_, done_ = 0;
    const std::function<bool(double)>& progress_;
};

// config.json, copied through a partial file as well.
runtime::Status copyConfig(const fs::path& source, const fs::path& target) {
    const auto bytes = runtime::readWholeFile(source / "config.json");
    if (!bytes) return Error{"cannot read '" + (source / "config.json").string() + "'"};
    PartialFile file(target / "config.json");
    if (auto s = file.open(bytes->size()); !s) return s;
    if (auto s = file.write(0, bytes->data(), bytes->size()); !s) return s;
    return file.commit();
}

} // namespace

runtime::Status convertModel(const fs::path& source, const fs::path& target,
                             const std::function<bool(double)>& progress) {
    std::error_code ec;
    if (fs::exists(target, ec) && fs::equivalent(source, target, ec))
        return Error{"cannot convert the model folder '" + source.string() + "' into itself"};
    auto folder = openModelFolder(source);
    if (!folder) return Error{folder.error()};
    auto int8 = int8Weights(folder->config, folder->store);
    if (!int8) return Error{int8.error()};
    fs::create_directories(target, ec);
    if (ec) return Error{"cannot create '" + target.string() + "': " + ec.message()};

    const std::vector<Output> outputs = plan(folder->store, *int8);
    const std::string text = header(outputs);
    std::size_t dataBytes = 0, sourceBytes = 0;
    for (const auto& o : outputs) {
        dataBytes += o.bytes;
        if (o.kind != Output::Kind::scales) sourceBytes += o.source->bytes;
    }
    PartialFile file(target / "model.safetensors");
    const std::size_t dataStart = 8 + text.size();
    if (auto s = file.open(dataStart + dataBytes); !s) return s;
    const std::uint64_t length = text.size(); // little-endian, as on every machine this runs on
    if (auto s = file.write(0, &length, 8); !s) return s;
    if (auto s = file.write(8, text.data(), text.size()); !s) return s;

    Converter converter(folder->store, file, dataStart, sourceBytes, progress);
    std::map<std::string, const Output*> scalesOf;
    for (const auto& o : outputs)
        if (o.kind == Output::Kind::scales) scalesOf[o.weight->name] = &o;
    for (const auto& o : outputs) {
        runtime::Status status;
        if (o.kind == Output::Kind::copy) status = converter.copy(o);
        if (o.kind == Output::Kind::codes) status = converter.quantise(o, *scalesOf.at(o.name));
        if (!status) return status;
    }
    if (auto s = file.commit(); !s) return s;
    return copyConfig(source, target);
}

} // namespace quorvel::asr
