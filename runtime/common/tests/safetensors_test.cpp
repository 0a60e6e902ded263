#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorvel/runtime/SafeTensors.h"

using namespace quorvel::runtime;
namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    std::string dtype;
    Shape shape;
    std::string bytes;
};

std::string littleEndian64(std::uint64_t value) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[i] = char((value >> (8 * i)) & 0xff);
    return out;
}

template <typename T> std::string bytesOf(const std::vector<T>& values) {
    std::string out(values.size() * sizeof(T), '\0');
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

std::string rawFile(const std::string& header, const std::string& data) {
    return littleEndian64(header.size()) + header + data;
}

// Lays out a file as the reference writer does; `pad` shifts the data so tensors can be misaligned.
std::string buildFile(const std::vector<Entry>& entries, std::size_t pad = 0) {
    std::string header = "{\"__metadata__\":{\"format\":\"pt\"}";
    std::string data(pad, '\0');
    for (const auto& e : entries) {
        std::string shape;
        for (std::size_t i = 0; i < e.shape.size(); ++i)
            shape += (i ? "," : "") + std::to_string(e.shape[i]);
        header += ",\"" + e.name + "\":{\"dtype\":\"" + e.dtype + "\",\"shape\":[" + shape +
                  "],\"data_offsets\":[" + std::to_string(data.size()) + "," +
                  std::to_string(data.size() + e.bytes.size()) + "]}";
        data += e.bytes;
    }
    header += "}";
    while ((8 + header.size()) % 8)
        header += ' ';
    return littleEndian64(header.size()) + header + data;
}

class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() /
                ("qv-st-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string write(const std::string& name, const std::string& contents) const {
        const auto path = (path_ / name).string();
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    std::string path() const { return path_.string(); }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

} // namespace

TEST(SafeTensors, ReadsEveryElementType) {
    TempDir dir;
    // 1.5 as F16 is 0x3E00, as BF16 0x3FC0; -2 as F16 0xC000, as BF16 0xC000.
    const auto path =
        dir.write("m.safetensors", buildFile({{"a", "F32", {2}, bytesOf<float>({1.0f, -0.5f})},
                                              {"h", "F16", {2}, bytesOf<std::uint16_t>({0x3E00, 0xC000})},
                                              {"b", "BF16", {1, 2}, bytesOf<std::uint16_t>({0x3FC0, 0xC000})},
                                              {"q", "U32", {1}, bytesOf<std::uint32_t>({0xdeadbeef})},
                                              {"c", "I8", {2}, bytesOf<std::int8_t>({-1, 127})}},
                                             1));
    auto store = TensorStore::openFile(path);
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store->tensors().size(), 5u);
    EXPECT_EQ(store->metadata().at("format"), "pt");
    EXPECT_EQ(store->find("a")->toFloats(), (std::vector<float>{1.0f, -0.5f}));
    EXPECT_EQ(store->find("h")->toFloats(), (std::vector<float>{1.5f, -2.0f}));
    EXPECT_EQ(store->find("b")->toFloats(), (std::vector<float>{1.5f, -2.0f}));
    EXPECT_EQ(store->find("b")->shape, (Shape{1, 2}));
    const auto* q = store->find("q");
    ASSERT_EQ(q->dtype, DType::U32);
    // The data was written one byte off; the view must still be aligned for its element type.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q->data) % 4, 0u);
    EXPECT_EQ(*static_cast<const std::uint32_t*>(q->data), 0xdeadbeefu);
    EXPECT_EQ(store->find("missing"), nullptr);
    const auto* c = store->find("c");
    ASSERT_EQ(c->dtype, DType::I8);
    EXPECT_EQ(static_cast<const std::int8_t*>(c->data)[0], -1);
}

// Pages handed back are read from the file again; tensors copied into memory are left alone.
TEST(SafeTensors, ReleasedPagesComeBackFromTheFile) {
    TempDir dir;
    std::vector<float> large(64 * 1024);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = float(i) * 0.5f;
    for (const std::size_t pad : {0, 2}) { // with 2, the F32 tensor is copied to be aligned
        const auto path =
            dir.write("r" + std::to_string(pad) + ".safetensors",
                      buildFile({{"w", "F32", {std::int64_t(large.size())}, bytesOf(large)}}, pad));
        auto store = TensorStore::openFile(path);
        ASSERT_TRUE(store.ok()) << store.error();
        const TensorView& w = *store->find("w");
        ASSERT_EQ(w.toFloats(), large);
        store->releasePages(w);
        store->releasePages(w);
        EXPECT_EQ(w.toFloats(), large) << pad;
    }
}

TEST(SafeTensors, RejectsDamagedFiles) {
    const std::string good = buildFile({{"w", "F32", {2}, bytesOf<float>({1, 2})}});
    std::string ones = "1";
    for (int i = 0; i < 1024; ++i)
        ones += ",1";
    struct Case {
        const char* what;
        std::string contents;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", "too short"},
        {"header longer than file", littleEndian64(1000) + "{}", "exceeds the file"},
        {"header not JSON", littleEndian64(4) + "{{{{", "not valid JSON"},
        {"header an array", littleEndian64(2) + "[]", "not a JSON object"},
        {"unknown dtype", buildFile({{"w", "F8", {2}, "ab"}}), "unsupported dtype F8"},
        {"negative dim", rawFile(R"({"w":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", "abcd"),
         "not a size"},
        {"size mismatch", buildFile({{"w", "F32", {3}, bytesOf<float>({1, 2})}}), "needs 12"},
        {"truncated data", good.substr(0, good.size() - 4), "outside the file"},
        {"no offsets", rawFile(R"({"w":{"dtype":"F32","shape":[1]}})", "abcd"), "needs dtype"},
        // JSON keeps the last of two equal keys: the first entry would vanish without a word.
        {"name listed twice",
         rawFile(R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[0,4]},)"
                 R"("w":{"dtype":"F32","shape":[1],"data_offsets":[4,8]}})",
                 "abcdefgh"),
         "tensor 'w' is listed twice"},
        // The parser's nodes outweigh their bytes many times: nesting and long lists stop the parse.
        {"nested past a shape",
         rawFile(R"({"w":{"dtype":"F32","shape":[[1]],"data_offsets":[0,4]}})", "abcd"), "nests deeper"},
        {"long shape",
         rawFile(R"({"w":{"dtype":"F32","shape":[)" + ones + R"(],"data_offsets":[0,4]}})", "abcd"),
         "more than 1024 items"},
        // Shared bytes would let a small file name one misaligned range many times, copied each time.
        {"overlapping data",
         rawFile(
             R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},"b":{"dtype":"F32","shape":[1],"data_offsets":[4,8]}})",
             "abcdefgh"),
         "tensor 'b' overlaps the data of tensor 'a'"},
        {"entry a number", rawFile(R"({"__metadata__":"ignored","w":5})", ""), "tensor 'w': needs dtype"},
        // Beside a zero the product stays 0, but the dimension would turn negative as a shape.
        {"dim beyond int64",
         rawFile(R"({"w":{"dtype":"F32","shape":[0,9223372036854775808],"data_offsets":[0,0]}})", ""),
         "not a size"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto store = TensorStore::openFile(dir.write("bad.safetensors", c.contents));
        ASSERT_FALSE(store.ok()) << c.what;
        EXPECT_NE(store.error().find(c.expected), std::string::npos) << c.what << ": " << store.error();
    }
    EXPECT_FALSE(TensorStore::openFile(dir.path() + "/absent.safetensors").ok());
}

TEST(SafeTensors, CheckerNamesEveryProblem) {
    TempDir dir;
    const auto path =
        dir.write("m.safetensors", buildFile({{"norm", "F32", {2}, bytesOf<float>({1, 2})},
                                              {"proj", "F32", {2, 2}, bytesOf<float>({1, 2, 3, 4})},
                                              {"codes", "U32", {1}, bytesOf<std::uint32_t>({7})},
                                              {"extra", "F16", {1}, bytesOf<std::uint16_t>({0})},
                                              {"rope.inv_freq", "F32", {1}, bytesOf<float>({1})}}));
    auto store = TensorStore::openFile(path);
    ASSERT_TRUE(store.ok());

    TensorChecker good(*store);
    EXPECT_NE(good.require("norm", {2}), nullptr);
    EXPECT_NE(good.require("proj", {2, 2}), nullptr);
    EXPECT_NE(good.require("codes", {1}, {DType::U32}), nullptr);
    EXPECT_EQ(good.optional("bias", {2}), nullptr);
    good.ignore("extra");
    good.ignore("rope.inv_freq");
    EXPECT_TRUE(good.finish().ok()) << good.finish().error();

    TensorChecker bad(*store);
    EXPECT_EQ(bad.require("proj", {4, 1}), nullptr);
    EXPECT_EQ(bad.require("codes", {1}), nullptr); // an integer tensor where floats belong
    EXPECT_EQ(bad.require("lm_head.weight", {2, 2}), nullptr);
    bad.ignore("rope.inv_freq");
    const auto status = bad.finish();
    ASSERT_FALSE(status.ok());
    for (const char* expected :
         {"unexpected tensor 'norm'", "unexpected tensor 'extra'",
          "tensor 'proj' has shape [2, 2], expected [4, 1]", "tensor 'codes' has unsupported type U32",
          "missing tensor 'lm_head.weight'"})
        EXPECT_NE(status.error().find(expected), std::string::npos) << expected << " in " << status.error();
}

TEST(SafeTensors, FolderReadsIndexedShards) {
    TempDir dir;
    dir.write("model-00001-of-00002.safetensors", buildFile({{"a", "F32", {1}, bytesOf<float>({1})}}));
    dir.write("model-00002-of-00002.safetensors", buildFile({{"b", "F32", {1}, bytesOf<float>({2})}}));
    dir.write("model.safetensors.index.json",
              R"({"metadata":{},"weight_map":{"a":"model-00001-of-00002.safetensors",)"
              R"("b":"model-00002-of-00002.safetensors"}})");
    auto store = TensorStore::openFolder(dir.path());
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store->find("b")->toFloats(), std::vector<float>{2});

    struct Case {
        std::string index;
        const char* expected;
    };
    const std::vector<Case> damaged = {
        {R"({"weight_map":{"a":"../elsewhere.safetensors"}})", "invalid shard"},
        // The NUL would cut the name to "model-00001-of-00002.safetensors" when opened.
        {std::string(R"({"weight_map":{"a":"model-00001-of-00002.safetensors\u0000.txt"}})"),
         "invalid shard"},
        {R"({"weight_map":{"a":".."}})", "invalid shard"},
        {R"({"weight_map":{"a":7}})", "names no file for 'a'"},
        {R"({"weight_map":["a"]})", "not a valid weight index"},
        {R"({"weight_map":{"a":"absent.safetensors"}})", "absent.safetensors"},
    };
    for (const auto& c : damaged) {
        dir.write("model.safetensors.index.json", c.index);
        auto store = TensorStore::openFolder(dir.path());
        ASSERT_FALSE(store.ok()) << c.index;
        EXPECT_NE(store.error().find(c.expected), std::string::npos) << c.index << ": " << store.error();
    }

    TempDir duplicated;
    duplicated.write("one.safetensors", buildFile({{"a", "F32", {1}, bytesOf<float>({1})}}));
    duplicated.write("two.safetensors", buildFile({{"a", "F32", {1}, bytesOf<float>({1})}}));
    auto twice = TensorStore::openFolder(duplicated.path());
    ASSERT_FALSE(twice.ok());
    EXPECT_NE(twice.error().find("stored twice"), std::string::npos);

    TempDir empty;
    EXPECT_FALSE(TensorStore::openFolder(empty.path()).ok());
}

// A checkpoint's vision encoder beside the text model: its tensors are left out of the store without
// being copied, though every tensor of the file is misaligned and copied otherwise, and a shard that
// holds nothing else is not opened at all (here it could not be: it is damaged).
TEST(SafeTensors, SkippedTensorsAreNeitherListedNorCopied) {
    TempDir dir;
    const std::vector<Entry> entries = {{"model.norm", "F32", {2}, bytesOf<float>({1, 2})},
                                        {"vision_tower.a", "F32", {3}, bytesOf<float>({3, 4, 5})},
                                        {"vision_tower.b", "BF16", {1}, bytesOf<std::uint16_t>({0x3F80})}};
    dir.write("model.safetensors", buildFile(entries, 1));
    const TensorStore::SkippedPrefixes vision = {"vision_tower."};
    auto all = TensorStore::openFolder(dir.path());
    auto text = TensorStore::openFolder(dir.path(), vision);
    ASSERT_TRUE(all.ok() && text.ok());
    EXPECT_EQ(all->tensors().size(), 3u);
    EXPECT_EQ(all->copiedBytes(), 8u + 12u + 2u);
    EXPECT_EQ(text->tensors().size(), 1u);
    EXPECT_EQ(text->find("vision_tower.a"), nullptr);
    EXPECT_EQ(text->copiedBytes(), 8u);
    EXPECT_EQ(text->find("model.norm")->toFloats(), (std::vector<float>{1, 2}));

    TempDir sharded;
    sharded.write("text.safetensors", buildFile({entries[0]}));
    sharded.write("vision.safetensors", "damaged");
    sharded.write(
        "model.safetensors.index.json",
        R"({"weight_map":{"model.norm":"text.safetensors","vision_tower.a":"vision.safetensors"}})");
    auto shards = TensorStore::openFolder(sharded.path(), vision);
    ASSERT_TRUE(shards.ok()) << shards.error();
    EXPECT_EQ(shards->tensors().size(), 1u);
    EXPECT_FALSE(TensorStore::openFolder(sharded.path()).ok());
}

// A named pipe opened for reading waits for a writer: in a model folder it must fail, not hang.
TEST(SafeTensors, NamedPipesFailWithoutWaiting) {
    TempDir single;
    const std::string pipe = single.path() + "/model.safetensors";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto file = TensorStore::openFile(pipe);
    ASSERT_FALSE(file.ok());
    EXPECT_NE(file.error().find("not a regular file"), std::string::npos) << file.error();
    auto scanned = TensorStore::openFolder(single.path());
    ASSERT_FALSE(scanned.ok());
    EXPECT_NE(scanned.error().find("not a regular file"), std::string::npos) << scanned.error();

    TempDir indexed;
    indexed.write("model.safetensors", buildFile({{"a", "F32", {1}, bytesOf<float>({1})}}));
    const std::string index = indexed.path() + "/model.safetensors.index.json";
    ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
    auto folder = TensorStore::openFolder(indexed.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error().find("cannot read"), std::string::npos) << folder.error();
}
