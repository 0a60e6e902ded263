// libFuzzer target: arbitrary bytes as a ".safetensors" file, or as a sharded folder's
// "model.safetensors.index.json", through the store and the tensor checker.
//
// Input layout: byte 0 picks the form. Even: the rest is one file. Odd: the rest up to the first
// NUL byte is the index (none when empty), and what follows it is the first shard,
// "model-00001-of-00002.safetensors"; the second shard is a fixed valid file holding "b".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "quorvel/runtime/SafeTensors.h"

using namespace quorvel::runtime;

namespace {

// A valid shard: header {"b": F32 [2] at 0..8}, padded to 8 bytes, then two floats.
std::string secondShard() {
    std::string header = R"({"b":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})";
    while (header.size() % 8)
        header += ' ';
    std::string file(8, '\0');
    for (int i = 0; i < 8; ++i)
        file[std::size_t(i)] = char((header.size() >> (8 * i)) & 0xff);
    const float values[2] = {1.0f, -2.0f};
    return file + header + std::string(reinterpret_cast<const char*>(values), sizeof values);
}

// Whatever the store accepted must be what its views promise: the byte count of the shape, data
// that can be read to its end, floats for float types, and a checker that takes it as it is.
void exercise(const Result<TensorStore>& opened) {
    if (!opened) {
        QV_FUZZ_CHECK(!opened.error().empty(), "an error without a message");
        return;
    }
    const TensorStore& store = *opened;
    TensorChecker exact(store);
    TensorChecker wrong(store);
    for (const auto& [name, view] : store.tensors()) {
        QV_FUZZ_CHECK(view.name == name, name);
        QV_FUZZ_CHECK(view.bytes == view.elements() * dtypeSize(view.dtype), name);
        QV_FUZZ_CHECK(view.bytes == 0 || view.data != nullptr, name);
        for (const auto dim : view.shape)
            QV_FUZZ_CHECK(dim >= 0, name);
        if (view.bytes > 0) {
            QV_FUZZ_CHECK(reinterpret_cast<std::uintptr_t>(view.data) % dtypeSize(view.dtype) == 0, name);
            const auto* bytes = static_cast<const unsigned char*>(view.data);
            volatile unsigned char sink = bytes[0];
            sink = sink ^ bytes[view.bytes - 1];
            (void)sink;
        }
        if (isFloat(view.dtype)) QV_FUZZ_CHECK(view.toFloats().size() == view.elements(), name);
        QV_FUZZ_CHECK(exact.require(name, view.shape, {view.dtype}) == &view, name);
        Shape other = view.shape;
        other.push_back(1);
        QV_FUZZ_CHECK(wrong.require(name, other, {view.dtype}) == nullptr, name);
    }
    QV_FUZZ_CHECK(exact.finish().ok(), exact.finish().error());
    QV_FUZZ_CHECK(store.tensors().empty() || !wrong.finish().ok(), "a wrong shape passed");
    for (const auto& [key, value] : store.metadata())
        QV_FUZZ_CHECK(key.size() + value.size() < (1u << 30), key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const quorvel::fuzz::ScratchFolder folder;
    folder.reset();
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        exercise(TensorStore::openFile(folder.write("model.safetensors", rest)));
        return 0;
    }
    const auto nul = rest.find('\0');
    // Without an index the folder's ".safetensors" files are read in name order.
    if (nul != 0) folder.write("model.safetensors.index.json", rest.substr(0, nul));
    if (nul != std::string_view::npos) folder.write("model-00001-of-00002.safetensors", rest.substr(nul + 1));
    folder.write("model-00002-of-00002.safetensors", secondShard());
    exercise(TensorStore::openFolder(folder.path()));
    return 0;
}
