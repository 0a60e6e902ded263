#pragma once
// Reading ".safetensors" weight files, memory-mapped.
//
//   auto store = TensorStore::openFolder("/models/llm/flash");   // one file or index-listed shards
//   if (!store) log(store.error());
//   TensorChecker check(*store);
//   const TensorView* w = check.require("model.norm.weight", {1024});
//   check.ignore("rotary_emb.inv_freq");
//   if (auto status = check.finish(); !status) log(status.error());   // names every problem
//
// Views point into the mapping and stay valid as long as the store lives. A store is immutable
// after opening and may be read from any number of threads.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "quorvel/runtime/DType.h"
#include "quorvel/runtime/Result.h"

namespace quorvel::runtime {

using Shape = std::vector<std::int64_t>;

std::string shapeText(const Shape& shape); // "[3, 4]"

struct TensorView {
    std::string name;
    DType dtype = DType::F32;
    Shape shape;
    const void* data = nullptr; // aligned to the element size
    std::size_t bytes = 0;

    std::size_t elements() const;
    // F32/F16/BF16 contents converted to floats.
    std::vector<float> toFloats() const;
};

class SafeTensorsFile;

class TensorStore {
public:
    // Tensors whose names start with one of these are left out of a store: checked as every tensor
    // is, but neither listed nor copied (see tensors()), and a shard that holds nothing else is not
    // opened. A checkpoint's parts a model does not run (a vision encoder) then take no memory.
    using SkippedPrefixes = std::vector<std::string>;

    // Opens one ".safetensors" file.
    static Result<TensorStore> openFile(const std::string& path, const SkippedPrefixes& skipped = {});
    // Opens a model folder: "model.safetensors.index.json" and the shards it lists, or else every
    // ".safetensors" file in the folder. A tensor stored twice is an error.
    static Result<TensorStore> openFolder(const std::string& folder, const SkippedPrefixes& skipped = {});

    // Tensors already in memory (built by a program rather than read from disk); `keepAlive` owns
    // the bytes the views point to. Names must be unique.
    static Result<TensorStore> fromViews(std::vector<TensorView> views,
                                         std::shared_ptr<const void> keepAlive);

    const TensorView* find(const std::string& name) const;
    const std::map<std::string, TensorView>& tensors() const { return tensors_; }
    // The "__metadata__" strings of every file.
    const std::map<std::string, std::string>& metadata() const { return metadata_; }
    std::size_t mappedBytes() const;
    // Bytes copied out of the files because a tensor did not start on a multiple of its element size
    // (mlx writes headers of any length, so every tensor of a file may be off).
    std::size_t copiedBytes() const;
    // Lets the system take back the memory pages of a tensor read through the mapping, once a
    // loader has made its own form of it: a model's file then need not stay resident beside the
    // model (the pages are read in again if the tensor is touched later). Does nothing for tensors
    // held in memory.
    void releasePages(const TensorView& view) const;

private:
    Status add(std::shared_ptr<SafeTensorsFile> file);

    std::vector<std::shared_ptr<SafeTensorsFile>> files_;
    std::shared_ptr<const void> keepAlive_;
    std::map<std::string, TensorView> tensors_;
    std::map<std::string, std::string> metadata_;
};

// How many of the numbered blocks "<prefix>0.", "<prefix>1.", … (at most `wanted`) hold at least one
// tensor, counting up to the first that holds none. A loader reads only those: a damaged layer count
// of millions would otherwise allocate and name every tensor of every absent layer before failing.
int storedLayers(const TensorStore& store, const std::string& prefix, int wanted);

// Claims a store's tensors one by one against what a model expects, then reports every unexpected,
// wrongly shaped, wrongly typed and missing tensor by name.
class TensorChecker {
public:
    explicit TensorChecker(const TensorStore& store) : store_(store) {}

    // The tensor, or null with the problem recorded. An empty `dtypes` accepts F32, F16 and BF16.
    const TensorView* require(const std::string& name, const Shape& shape, std::vector<DType> dtypes = {});
    // Null without a problem when absent; a present tensor must still match.
    const TensorView* optional(const std::string& name, const Shape& shape, std::vector<DType> dtypes = {});
    bool has(const std::string& name) const { return store_.find(name) != nullptr; }
    // Marks a stored tensor the model does not use as known (for example derived tables).
    void ignore(const std::string& name);
    // The same for every stored tensor whose name starts with `prefix`.
    void ignorePrefix(const std::string& prefix);
    void fail(const std::string& problem) { problems_.push_back(problem); }

    // Fails when anything was wrong, or when a stored tensor was never claimed.
    Status finish() const;

private:
    const TensorView* claim(const std::string& name, const Shape& shape, const std::vector<DType>& dtypes,
                            bool required);

    const TensorStore& store_;
    std::set<std::string> claimed_;
    std::vector<std::string> problems_;
};

} // namespace quorvel::runtime
