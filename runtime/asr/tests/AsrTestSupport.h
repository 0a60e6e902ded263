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

#include "quorvel/asr/WavFile.h"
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
    asr::WavAudio audio;
    std::string error;
    if (!asr::readWav(path, audio, error) || audio.channels != 1 || audio.bitsPerSample != 16) return {};
    if (rate) *rate = audio.rate;
    return std::move(audio.samples);
}

} // namespace quorvel::asr::test
