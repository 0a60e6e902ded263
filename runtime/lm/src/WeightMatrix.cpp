#include "WeightMatrix.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Kernels.h"
#include "quorvel/runtime/LargeMemory.h"

namespace quorvel::lm {

namespace {

constexpr std::size_t kBlock = PackedLayout::kBlock;

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

float WeightMatrix::value(int r, int g, bool bias) const {
    if (!packed) {
        const std::size_t index = std::size_t(r) * std::size_t(groups()) + std::size_t(g);
        if (bias) return biasesBf16 ? runtime::bf16ToFloat(biasesBf16[index]) : biasesF32[index];
        return scalesBf16 ? runtime::bf16ToFloat(scalesBf16[index]) : scalesF32[index];
    }
    const int chunk = (g << layout.groupShift) / PackedLayout::kChunkBlocks;
    const int first = (chunk * PackedLayout::kChunkBlocks) >> layout.groupShift;
    const int row = r % PackedLayout::kTileRows;
    const std::uint8_t* at = packedChunk(r, chunk) + (bias ? layout.biasOffset(row) : layout.scaleOffset(row)) +
                             std::size_t((g - first) * layout.valueBytes);
    if (layout.valueBytes == 2) {
        std::uint16_t bits16;
        std::memcpy(&bits16, at, 2);
        return runtime::bf16ToFloat(bits16);
    }
    float v;
    std::memcpy(&v, at, 4);
    return v;
}

const std::uint8_t* WeightMatrix::rowCodes(int r, std::uint8_t* scratch) const {
    const std::size_t rowBytes = wordsPerRow() * 4;
    if (!packed) return static_cast<const std::uint8_t*>(data) + std::size_t(r) * rowBytes;
    constexpr int lanes = PackedLayout::kChunkBlocks;
    const int chunks = cols / int(kBlock) / lanes;
    for (int c = 0; c < chunks; ++c) {
        for (int p = 0; p < PackedLayout::kLoads; ++p) {
            const std::uint8_t* row = packedChunk(r, c) + layout.loadOffset(p, r % PackedLayout::kTileRows);
            for (int l = 0; l < lanes; ++l)
                std::memcpy(scratch + std::size_t(c * lanes + l) * (kBlock / 2) + 4 * p, row + 4 * l, 4);
        }
    }
    return scratch;
}

std::size_t WeightMatrix::bytes() const {
    const std::size_t elements = std::size_t(rows) * std::size_t(cols);
    switch (format) {
    case Format::F32: return elements * 4;
    case Format::F16:
    case Format::BF16: return elements * 2;
    case Format::Affine: {
        if (packed) return packedBytes();
        const std::size_t scaleBytes = scalesBf16 ? 2 : 4;
        return std::size_t(rows) * wordsPerRow() * 4 + 2 * std::size_t(rows) * groups() * scaleBytes;
    }
    }
    return 0;
}

void WeightMatrix::dequantizeRows(int r0, int r1, float* out) const {
    const std::size_t n = std::size_t(cols);
    switch (format) {
    case Format::F32:
        std::memcpy(out, static_cast<const float*>(data) + std::size_t(r0) * n, std::size_t(r1 - r0) * n * 4);
        return;
    case Format::F16:
        runtime::convertToFloat(runtime::DType::F16, static_cast<const std::uint16_t*>(data) + std::size_t(r0) * n,
                                std::size_t(r1 - r0) * n, out);
        return;
    case Format::BF16:
        runtime::convertToFloat(runtime::DType::BF16, static_cast<const std::uint16_t*>(data) + std::size_t(r0) * n,
                                std::size_t(r1 - r0) * n, out);
        return;
    case Format::Affine: {
        const int perWord = 32 / bits;
        const int groupCount = groups();
        // Prompt passes expand every weight once per pass: the common width has a vector path.
        const bool vectorised = bits == 4 && groupSize % 16 == 0 && kernels::bestIsa() != kernels::Isa::Scalar;
        std::vector<std::uint32_t> scratch(packed ? wordsPerRow() : 0);
        for (int r = r0; r < r1; ++r) {
            // Words of the file's order, little-endian as the file stores them.
            const std::uint8_t* bytes = rowCodes(r, reinterpret_cast<std::uint8_t*>(scratch.data()));
            float* dst = out + std::size_t(r - r0) * n;
            for (int g = 0; g < groupCount; ++g) {
                const std::size_t base = std::size_t(g) * std::size_t(groupSize);
                const std::uint8_t* codes = bytes + base / std::size_t(perWord) * 4;
                if (vectorised)
                    kernels::detail::expandCodes4Avx2(codes, scale(r, g), bias(r, g), groupSize, dst + base);
                else
                    kernels::detail::expandCodesScalar(codes, bits, scale(r, g), bias(r, g), groupSize, dst + base);
            }
        }
        return;
    }
    }
}

bool WeightMatrix::packable() const {
    if (format != Format::Affine || bits != 4 || groupSize % int(kBlock) != 0) return false;
    const int blocksPerGroup = groupSize / int(kBlock);
    return (blocksPerGroup & (blocksPerGroup - 1)) == 0 && blocksPerGroup <= PackedLayout::kChunkBlocks &&
           cols % (int(kBlock) * PackedLayout::kChunkBlocks) == 0 && rows % PackedLayout::kTileRows == 0;
}

PackedLayout WeightMatrix::packedLayout() const {
    constexpr int tile = PackedLayout::kTileRows, lanes = PackedLayout::kChunkBlocks;
    PackedLayout l;
    l.valueBytes = scalesBf16 ? 2 : 4;
    l.groupShift = __builtin_ctz(unsigned(groupSize / int(kBlock)));
    l.groupsPerChunk = std::max(1, lanes >> l.groupShift);
    l.headerBytes = roundUp(std::size_t(2 * tile * l.groupsPerChunk * l.valueBytes), 64);
    l.chunkBytes = l.headerBytes + std::size_t(PackedLayout::kLoads * tile * PackedLayout::kLoadBytes);
    l.tileBytes = std::size_t(cols / int(kBlock) / lanes) * l.chunkBytes;
    return l;
}

std::size_t WeightMatrix::packedBytes() const {
    if (!packed && !packable()) return 0;
    // Once packed, the layout is the one taken then: the scales' format is no longer known here.
    return std::size_t(rows / PackedLayout::kTileRows) * (packed ? layout : packedLayout()).tileBytes;
}

void WeightMatrix::pack(std::shared_ptr<std::uint8_t> storage) {
    if (packed || !packable()) return;
    constexpr int tile = PackedLayout::kTileRows, lanes = PackedLayout::kChunkBlocks;
    const PackedLayout l = packedLayout();
    const int chunks = cols / int(kBlock) / lanes;
    if (!storage) storage = runtime::allocateLarge(packedBytes());
    std::uint8_t* memory = storage.get();

    const std::size_t rowBytes = wordsPerRow() * 4;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* src = static_cast<const std::uint8_t*>(data) + std::size_t(r) * rowBytes;
        std::uint8_t* tileBase = memory + std::size_t(r / tile) * l.tileBytes;
        const int i = r % tile;
        for (int c = 0; c < chunks; ++c) {
            std::uint8_t* chunk = tileBase + std::size_t(c) * l.chunkBytes;
            const int first = (c * lanes) >> l.groupShift;
            for (int k = 0; k < l.groupsPerChunk; ++k) {
                // As stored: bf16 bits copied, floats as converted at load.
                const std::size_t index = std::size_t(r) * std::size_t(groups()) + std::size_t(first + k);
                std::uint8_t* scaleAt = chunk + l.scaleOffset(i) + std::size_t(k * l.valueBytes);
                std::uint8_t* biasAt = chunk + l.biasOffset(i) + std::size_t(k * l.valueBytes);
                std::memcpy(scaleAt, scalesBf16 ? static_cast<const void*>(scalesBf16 + index) : &scalesF32[index],
                            std::size_t(l.valueBytes));
                std::memcpy(biasAt, biasesBf16 ? static_cast<const void*>(biasesBf16 + index) : &biasesF32[index],
                            std::size_t(l.valueBytes));
            }
            for (int p = 0; p < PackedLayout::kLoads; ++p)
                for (int lane = 0; lane < lanes; ++lane)
                    std::memcpy(chunk + l.loadOffset(p, i) + 4 * lane,
                                src + std::size_t(c * lanes + lane) * (kBlock / 2) + 4 * p, 4);
        }
    }
    layout = l;
    packed = std::move(storage);
    data = nullptr;
    scalesBf16 = biasesBf16 = nullptr;
    scalesF32 = {};
    biasesF32 = {};
}

}  // namespace quorvel::lm
