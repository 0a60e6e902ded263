#include "WeightMatrix.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Kernels.h"
#include "quorvel/runtime/LargeMemory.h"

namespace quorvel::lm {

namespace {

constexpr std::size_t kBlock = PackedLayout::kBlock;

std::size_t roundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

// 8-bit codes of one step: eight bytes of a block in the file's order against the evens' and the
// odds' four bytes of the packed loads (see PackedLayout). spreadBytes puts the four bytes of v into
// the even bytes of the result (little-endian order kept), zeros between; evenBytes takes them back.
std::uint64_t spreadBytes(std::uint32_t v) {
    std::uint64_t x = v;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    return (x | x << 8) & 0x00FF00FF00FF00FFull;
}
std::uint32_t evenBytes(std::uint64_t v) {
    std::uint64_t x = v & 0x00FF00FF00FF00FFull;
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    return std::uint32_t(x | x >> 16);
}

} // namespace

float WeightMatrix::value(int r, int g, bool bias) const {
    if (!packed) {
        const std::size_t index = std::size_t(r) * std::size_t(groups()) + std::size_t(g);
        if (bias) return biasesBf16 ? runtime::bf16ToFloat(biasesBf16[index]) : biasesF32[index];
        return scalesBf16 ? runtime::bf16ToFloat(scalesBf16[index]) : scalesF32[index];
    }
    const int chunk = (g << layout.groupShift) / PackedLayout::kChunkBlocks;
    const int first = (chunk * PackedLayout::kChunkBlocks) >> layout.groupShift;
    const int row = r % PackedLayout::kTileRows;
    const std::uint8_t* at = packedChunk(r, chunk) +
                             (bias ? layout.biasOffset(row) : layout.scaleOffset(row)) +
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
    const std::size_t blockBytes = kBlock * std::size_t(bits) / 8;
    const int row = r % PackedLayout::kTileRows;
    for (int c = 0; c < layout.chunkCount; ++c) {
        const std::uint8_t* chunk = packedChunk(r, c);
        std::uint8_t* out = scratch + std::size_t(c * lanes) * blockBytes;
        const int used = layout.lanes(c);
        if (layout.loadsPerStep == 1) {
            for (int load = 0; load < layout.loads(); ++load)
                for (int l = 0; l < used; ++l)
                    std::memcpy(out + std::size_t(l) * blockBytes + 4 * load,
                                chunk + layout.loadOffset(load, row, used) + 4 * l, 4);
            continue;
        }
        // 8-bit: the evens' and the odds' load of each step woven back together (see pack()).
        for (int p = 0; p < PackedLayout::kSteps; ++p) {
            const std::uint8_t* evens = chunk + layout.loadOffset(2 * p, row, used);
            const std::uint8_t* odds = chunk + layout.loadOffset(2 * p + 1, row, used);
            for (int l = 0; l < used; ++l) {
                std::uint32_t e, o;
                std::memcpy(&e, evens + 4 * l, 4);
                std::memcpy(&o, odds + 4 * l, 4);
                const std::uint64_t woven = spreadBytes(e) | spreadBytes(o) << 8;
                std::memcpy(out + std::size_t(l) * blockBytes + std::size_t(8 * p), &woven, 8);
            }
        }
    }
    return scratch;
}

std::size_t WeightMatrix::bytes() const {
    const std::size_t elements = std::size_t(rows) * std::size_t(cols);
    switch (format) {
    case Format::F32:
        return elements * 4;
    case Format::F16:
    case Format::BF16:
        return elements * 2;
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
        runtime::convertToFloat(runtime::DType::F16,
                                static_cast<const std::uint16_t*>(data) + std::size_t(r0) * n,
                                std::size_t(r1 - r0) * n, out);
        return;
    case Format::BF16:
        runtime::convertToFloat(runtime::DType::BF16,
                                static_cast<const std::uint16_t*>(data) + std::size_t(r0) * n,
                                std::size_t(r1 - r0) * n, out);
        return;
    case Format::Affine: {
        const int perWord = 32 / bits;
        const int groupCount = groups();
        // Prompt passes expand every weight once per pass: both widths have a vector path.
        const bool vectorised = groupSize % 16 == 0 && kernels::bestIsa() != kernels::Isa::Scalar;
        std::vector<std::uint32_t> scratch(packed ? wordsPerRow() : 0);
        for (int r = r0; r < r1; ++r) {
            // Words of the file's order, little-endian as the file stores them.
            const std::uint8_t* bytes = rowCodes(r, reinterpret_cast<std::uint8_t*>(scratch.data()));
            float* dst = out + std::size_t(r - r0) * n;
            for (int g = 0; g < groupCount; ++g) {
                const std::size_t base = std::size_t(g) * std::size_t(groupSize);
                const std::uint8_t* codes = bytes + base / std::size_t(perWord) * 4;
                if (vectorised && bits == 4)
                    kernels::detail::expandCodes4Avx2(codes, scale(r, g), bias(r, g), groupSize, dst + base);
                else if (vectorised && bits == 8)
                    kernels::detail::expandCodes8Avx2(codes, scale(r, g), bias(r, g), groupSize, dst + base);
                else
                    kernels::detail::expandCodesScalar(codes, bits, scale(r, g), bias(r, g), groupSize,
                                                       dst + base);
            }
        }
        return;
    }
    }
}

bool WeightMatrix::packable() const {
    if (format != Format::Affine || (bits != 4 && bits != 8) || groupSize % int(kBlock) != 0) return false;
    const int blocksPerGroup = groupSize / int(kBlock);
    // Groups then never straddle a chunk: a chunk's width is a multiple of theirs.
    if ((blocksPerGroup & (blocksPerGroup - 1)) != 0 || blocksPerGroup > PackedLayout::kChunkBlocks ||
        cols % int(kBlock) != 0 || rows % PackedLayout::kTileRows != 0)
        return false;
    // Each chunk's header has room for a whole chunk's scales and biases: on a matrix much narrower
    // than a chunk that would outweigh the codes, and decode reads every byte of it.
    const std::size_t packedSize = std::size_t(rows / PackedLayout::kTileRows) * packedLayout().tileBytes;
    return packedSize <= bytes() + bytes() / 16;
}

PackedLayout WeightMatrix::packedLayout() const {
    constexpr int tile = PackedLayout::kTileRows, lanes = PackedLayout::kChunkBlocks;
    PackedLayout l;
    l.valueBytes = scalesBf16 ? 2 : 4;
    l.loadsPerStep = bits / 4;
    l.groupShift = __builtin_ctz(unsigned(groupSize / int(kBlock)));
    l.groupsPerChunk = std::max(1, lanes >> l.groupShift);
    l.headerBytes = roundUp(std::size_t(2 * tile * l.groupsPerChunk * l.valueBytes), 64);
    l.chunkCount = PackedLayout::chunks(cols);
    l.lastLanes = cols / int(kBlock) - (l.chunkCount - 1) * lanes;
    l.chunkBytes = l.headerBytes + std::size_t(l.loads() * tile * PackedLayout::kLoadBytes);
    l.tileBytes = std::size_t(l.chunkCount - 1) * l.chunkBytes + l.headerBytes +
                  std::size_t(l.loads() * tile * 4 * l.lastLanes);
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
    if (!storage) storage = runtime::allocateLarge(packedBytes());
    std::uint8_t* memory = storage.get();

    const std::size_t rowBytes = wordsPerRow() * 4, blockBytes = kBlock * std::size_t(bits) / 8;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* src = static_cast<const std::uint8_t*>(data) + std::size_t(r) * rowBytes;
        std::uint8_t* tileBase = memory + std::size_t(r / tile) * l.tileBytes;
        const int i = r % tile;
        for (int c = 0; c < l.chunkCount; ++c) {
            std::uint8_t* chunk = tileBase + std::size_t(c) * l.chunkBytes;
            const int first = (c * lanes) >> l.groupShift;
            const int used = l.lanes(c);
            for (int k = 0; k < std::min(l.groupsPerChunk, groups() - first); ++k) {
                // As stored: bf16 bits copied, floats as converted at load.
                const std::size_t index = std::size_t(r) * std::size_t(groups()) + std::size_t(first + k);
                std::uint8_t* scaleAt = chunk + l.scaleOffset(i) + std::size_t(k * l.valueBytes);
                std::uint8_t* biasAt = chunk + l.biasOffset(i) + std::size_t(k * l.valueBytes);
                std::memcpy(scaleAt,
                            scalesBf16 ? static_cast<const void*>(scalesBf16 + index) : &scalesF32[index],
                            std::size_t(l.valueBytes));
                std::memcpy(biasAt,
                            biasesBf16 ? static_cast<const void*>(biasesBf16 + index) : &biasesF32[index],
                            std::size_t(l.valueBytes));
            }
            for (int lane = 0; lane < used; ++lane) {
                const std::uint8_t* block = src + std::size_t(c * lanes + lane) * blockBytes;
                if (l.loadsPerStep == 1) {
                    for (int load = 0; load < l.loads(); ++load) // four bytes in a row
                        std::memcpy(chunk + l.loadOffset(load, i, used) + 4 * lane, block + 4 * load, 4);
                    continue;
                }
                // 8-bit: each step's eight bytes parted into the evens' and the odds' loads.
                for (int p = 0; p < PackedLayout::kSteps; ++p) {
                    std::uint64_t bytes;
                    std::memcpy(&bytes, block + 8 * p, 8);
                    const std::uint32_t evens = evenBytes(bytes), odds = evenBytes(bytes >> 8);
                    std::memcpy(chunk + l.loadOffset(2 * p, i, used) + 4 * lane, &evens, 4);
                    std::memcpy(chunk + l.loadOffset(2 * p + 1, i, used) + 4 * lane, &odds, 4);
                }
            }
        }
    }
    layout = l;
    packed = std::move(storage);
    data = nullptr;
    scalesBf16 = biasesBf16 = nullptr;
    scalesF32 = {};
    biasesF32 = {};
}

} // namespace quorvel::lm
