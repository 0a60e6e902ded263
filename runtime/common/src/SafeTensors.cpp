#include "quorvel/runtime/SafeTensors.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "SafeTensorsFile.h"
#include "quorvel/runtime/Files.h"

namespace quorvel::runtime {

namespace fs = std::filesystem;

std::string shapeText(const Shape& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

std::size_t TensorView::elements() const {
    std::size_t count = 1;
    for (const auto dim : shape)
        count *= std::size_t(dim);
    return count;
}

std::vector<float> TensorView::toFloats() const {
    std::vector<float> out(isFloat(dtype) ? elements() : 0);
    if (!out.empty()) convertToFloat(dtype, data, out.size(), out.data());
    return out;
}

Status TensorStore::add(std::shared_ptr<SafeTensorsFile> file) {
    for (const auto& view : file->tensors())
        if (!tensors_.emplace(view.name, view).second)
            return Error{"tensor '" + view.name + "' is stored twice (again in '" + file->path() + "')"};
    for (const auto& [key, value] : file->metadata())
        metadata_[key] = value;
    files_.push_back(std::move(file));
    return {};
}

Result<TensorStore> TensorStore::openFile(const std::string& path, const SkippedPrefixes& skipped) {
    auto file = SafeTensorsFile::open(path, skipped);
    if (!file) return Error{file.error()};
    TensorStore store;
    if (Status status = store.add(std::move(*file)); !status) return Error{status.error()};
    return store;
}

Result<TensorStore> TensorStore::openFolder(const std::string& folder, const SkippedPrefixes& skipped) {
    const auto isSkipped = [&](const std::string& name) {
        return std::any_of(skipped.begin(), skipped.end(),
                           [&](const std::string& prefix) { return name.starts_with(prefix); });
    };
    std::vector<std::string> paths;
    const fs::path index = fs::path(folder) / "model.safetensors.index.json";
    std::error_code ec;
    if (fs::exists(index, ec)) {
        // Read as a regular file only: a named pipe would block the reader.
        const auto text = readWholeFile(index);
        if (!text) return Error{"cannot read '" + index.string() + "'"};
        nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
        if (json.is_discarded() || !json.is_object() || !json.contains("weight_map") ||
            !json["weight_map"].is_object())
            return Error{"'" + index.string() + "' is not a valid weight index"};
        // A set, not a search of `paths`: a damaged index may name a million shards.
        std::set<std::string> named, wanted;
        for (const auto& [name, shard] : json["weight_map"].items()) {
            if (!shard.is_string()) return Error{"'" + index.string() + "' names no file for '" + name + "'"};
            const std::string file = shard.get<std::string>();
            // Shards must sit in the folder itself: an index may not point elsewhere on disk (a NUL
            // would cut the name short when the file is opened).
            if (file.empty() || file.find_first_of(std::string("/\0", 2)) != std::string::npos ||
                file == "." || file == "..")
                return Error{"'" + index.string() + "' names an invalid shard '" + file + "'"};
            if (named.insert(file).second) paths.push_back((fs::path(folder) / file).string());
            if (!isSkipped(name)) wanted.insert(file);
        }
        // A shard holding only skipped tensors stays closed.
        std::erase_if(paths, [&](const std::string& path) {
            return !wanted.count(fs::path(path).filename().string());
        });
    } else {
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().extension() == ".safetensors") paths.push_back(entry.path().string());
        if (ec) return Error{"'" + folder + "': " + ec.message()};
        std::sort(paths.begin(), paths.end());
    }
    if (paths.empty()) return Error{"no .safetensors weights in '" + folder + "'"};
    TensorStore store;
    for (const auto& path : paths) {
        auto file = SafeTensorsFile::open(path, skipped);
        if (!file) return Error{file.error()};
        if (Status status = store.add(std::move(*file)); !status) return Error{status.error()};
    }
    return store;
}

Result<TensorStore> TensorStore::fromViews(std::vector<TensorView> views,
                                           std::shared_ptr<const void> keepAlive) {
    TensorStore store;
    store.keepAlive_ = std::move(keepAlive);
    for (auto& view : views) {
        if (view.bytes != view.elements() * dtypeSize(view.dtype))
            return Error{"tensor '" + view.name + "' holds the wrong number of bytes"};
        const std::string name = view.name;
        if (!store.tensors_.emplace(name, std::move(view)).second)
            return Error{"tensor '" + name + "' is given twice"};
    }
    return store;
}

const TensorView* TensorStore::find(const std::string& name) const {
    const auto it = tensors_.find(name);
    return it == tensors_.end() ? nullptr : &it->second;
}

std::size_t TensorStore::copiedBytes() const {
    std::size_t total = 0;
    for (const auto& file : files_)
        total += file->copiedBytes();
    return total;
}

std::size_t TensorStore::mappedBytes() const {
    std::size_t total = 0;
    for (const auto& file : files_)
        total += file->size();
    return total;
}

void TensorStore::releasePages(const TensorView& view) const {
    for (const auto& file : files_)
        file->releasePages(view.data, view.bytes);
}

int storedLayers(const TensorStore& store, const std::string& prefix, int wanted) {
    const auto& all = store.tensors();
    int count = 0;
    for (; count < wanted; ++count) {
        const std::string block = prefix + std::to_string(count) + ".";
        const auto it = all.lower_bound(block);
        if (it == all.end() || !it->first.starts_with(block)) break;
    }
    return count;
}

const TensorView* TensorChecker::claim(const std::string& name, const Shape& shape,
                                       const std::vector<DType>& dtypes, bool required) {
    const TensorView* view = store_.find(name);
    if (!view) {
        if (required) problems_.push_back("missing tensor '" + name + "'");
        return nullptr;
    }
    claimed_.insert(name);
    if (view->shape != shape) {
        problems_.push_back("tensor '" + name + "' has shape " + shapeText(view->shape) + ", expected " +
                            shapeText(shape));
        return nullptr;
    }
    const bool typeOk = dtypes.empty() ? isFloat(view->dtype)
                                       : std::find(dtypes.begin(), dtypes.end(), view->dtype) != dtypes.end();
    if (!typeOk) {
        problems_.push_back("tensor '" + name + "' has unsupported type " +
                            std::string(dtypeName(view->dtype)));
        return nullptr;
    }
    return view;
}

const TensorView* TensorChecker::require(const std::string& name, const Shape& shape,
                                         std::vector<DType> dtypes) {
    return claim(name, shape, dtypes, true);
}

const TensorView* TensorChecker::optional(const std::string& name, const Shape& shape,
                                          std::vector<DType> dtypes) {
    return claim(name, shape, dtypes, false);
}

void TensorChecker::ignore(const std::string& name) {
    if (store_.find(name)) claimed_.insert(name);
}

void TensorChecker::ignorePrefix(const std::string& prefix) {
    const auto& all = store_.tensors();
    for (auto it = all.lower_bound(prefix); it != all.end() && it->first.starts_with(prefix); ++it)
        claimed_.insert(it->first);
}

Status TensorChecker::finish() const {
    std::vector<std::string> all;
    for (const auto& [name, view] : store_.tensors())
        if (!claimed_.count(name)) all.push_back("unexpected tensor '" + name + "'");
    all.insert(all.end(), problems_.begin(), problems_.end());
    if (all.empty()) return {};
    // Name a handful; a wholly wrong file would otherwise produce a message of thousands of lines.
    std::string message;
    const std::size_t shown = std::min<std::size_t>(all.size(), 8);
    for (std::size_t i = 0; i < shown; ++i)
        message += (i ? "; " : "") + all[i];
    if (all.size() > shown) message += "; and " + std::to_string(all.size() - shown) + " more problems";
    return Error{message};
}

} // namespace quorvel::runtime
