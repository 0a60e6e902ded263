#pragma once
// Shared by the recogniser's tests: the checked-in fixtures, WAV reading, safetensors writing and
// random operands for the kernel tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "quorvel/runtime/SafeTensors.h"

namespace quorvel::asr::test {

// A test with a scratch folder of its own (`dir_`), named after the test and removed afterwards.
class TempFolderTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qv_asr_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

// n values drawn from a normal distribution of deviation `scale`.
inline std::vector<float> randomValues(std::size_t n, std::mt19937& rng, float scale) {
    std::normal_distribution<float> dist(0.0f, scale);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// A checked-in model folder, and the reference outputs computed for it.
inline std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(QV_ASR_TEST_DATA) / "models" / name;
}
inline std::filesystem::path expectedPath(const std::string& name, const std::string& extension) {
    return std::filesystem::path(QV_ASR_TEST_DATA) / "expected" / (name + extension);
}

inline nlohmann::json readJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// The float contents of one tensor of a fixture's expected.safetensors.
inline std::vector<float> expected(const std::string& fixtureName, const std::string& tensor,
                                   runtime::Shape* shape = nullptr) {
    auto store = runtime::TensorStore::openFile(expectedPath(fixtureName, ".safetensors").string());
    if (!store) return {};
    const auto* view = store->find(tensor);
    if (!view) return {};
    if (shape) *shape = view->shape;
    return view->toFloats();
}

struct StoredTensor {
    std::string dtype;
    runtime::Shape shape;
    std::string bytes;
};

// Writes a safetensors file (8-byte header length, JSON header, data).
inline void writeSafeTensors(const std::filesystem::path& path,
                             const std::map<std::string, StoredTensor>& tensors) {
    nlohmann::json header = nlohmann::json::object();
    std::string data;
    for (const auto& [name, t] : tensors) {
        header[name] = {{"dtype", t.dtype},
                        {"shape", t.shape},
                        {"data_offsets", {data.size(), data.size() + t.bytes.size()}}};
        data += t.bytes;
    }
    std::string text = header.dump();
    while (text.size() % 8)
        text += ' ';
    std::ofstream out(path, std::ios::binary);
    const std::uint64_t length = text.size();
    out.write(reinterpret_cast<const char*>(&length), 8);
    out << text << data;
}

// All tensors of a file, as stored.
inline std::map<std::string, StoredTensor> readSafeTensors(const std::filesystem::path& path) {
    std::map<std::string, StoredTensor> out;
    auto store = runtime::TensorStore::openFile(path.string());
    if (!store) return out;
    for (const auto& [name, view] : store->tensors())
        out[name] = {std::string(runtime::dtypeName(view.dtype)), view.shape,
                     std::string(static_cast<const char*>(view.data), view.bytes)};
    return out;
}

// 16-bit PCM mono WAV samples as floats in −1 … 1; empty when the file is not such a WAV.
inline std::vector<float> readWav16(const std::filesystem::path& path, int* rate = nullptr) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) return {};
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    std::size_t at = 12;
    int channels = 0, bits = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = u32(at + 4);
        if (id == "fmt " && at + 24 <= bytes.size()) {
            channels = u16(at + 10);
            if (rate) *rate = int(u32(at + 12));
            bits = u16(at + 22);
        } else if (id == "data") {
            if (channels != 1 || bits != 16) return {};
            const std::size_t n = std::min(size, bytes.size() - at - 8) / 2;
            std::vector<float> out(n);
            for (std::size_t i = 0; i < n; ++i)
                out[i] = float(std::int16_t(u16(at + 8 + 2 * i))) / 32768.0f;
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

} // namespace quorvel::asr::test
