#pragma once
// One weight matrix [rows, cols] as the model folder stores it: plain F32/F16/BF16 elements, or mlx
// affine codes (w = scale·q + bias for each group of `groupSize` consecutive columns, codes packed
// lowest bits first into 32-bit words). The data stays in the mapped file, unless the single-token
// kernels have regrouped an affine matrix into `packed` at load (see PackedLayout).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quorvel/runtime/DType.h"

namespace quorvel::lm {

// 4-bit or 8-bit affine codes regrouped so that a product over several rows reads one sequential
// stream and sums each 64-element block in its own 32-bit lane: the rows go in tiles of kTileRows,
// the columns in chunks of kChunkBlocks blocks of 64, the last of them narrower where the columns
// run out. Per tile and chunk: the tile's scales [kTileRows][groups of a chunk], its biases likewise
// (as the file stores them, bf16 or f32; zero past the columns), padded to 64 bytes; then for each
// code load the tile's rows in turn, 4 bytes per block of the chunk (64 in a whole one), whose
// 4-byte lane l holds four codes of the row's block l in the chunk.
//
// The int8 activations meet the codes in steps p of eight elements per block: the even elements
// 8p, 8p + 2, … and the odd ones 8p + 1, 8p + 3, …. 4-bit codes take one load per step, the low
// nibbles of bytes 4p … 4p + 3 holding the evens and the high nibbles the odds (the file's own byte
// order); 8-bit codes take two, the evens' codes, then the odds'. Both widths thus read one and the
// same arrangement of the activations, over whole chunks (chunkedSize; the lanes past the columns
// meet no codes).
struct PackedLayout {
    static constexpr int kBlock = 64; // elements per block: the int8 activations' block too
    static constexpr int kTileRows = 4;
    static constexpr int kChunkBlocks = 16;
    static constexpr int kSteps = 8;      // activation steps per chunk, eight elements of each block
    static constexpr int kLoadBytes = 64; // one row's share of a load in a whole chunk
    static constexpr int kChunkElements = kBlock * kChunkBlocks;
    int valueBytes = 2;   // a scale or bias: bf16 or f32
    int loadsPerStep = 1; // 1 for 4-bit codes, 2 for 8-bit
    int groupsPerChunk = 0;
    int groupShift = 0; // block → group: b >> groupShift
    int chunkCount = 0;
    int lastLanes = kChunkBlocks; // blocks in the last chunk
    std::size_t headerBytes = 0;
    std::size_t chunkBytes = 0; // of a whole chunk
    std::size_t tileBytes = 0;

    int loads() const { return kSteps * loadsPerStep; }
    // Chunks over n columns, and the elements a chunked activation vector of n takes: whole chunks.
    static int chunks(int n) { return (n + kChunkElements - 1) / kChunkElements; }
    static std::size_t chunkedSize(int n) { return std::size_t(chunks(n)) * kChunkElements; }
    // Offsets in a chunk of row `row` (0 … kTileRows − 1) of its tile.
    std::size_t scaleOffset(int row) const { return std::size_t(row * groupsPerChunk * valueBytes); }
    std::size_t biasOffset(int row) const { return scaleOffset(kTileRows + row); }
    // Blocks (lanes) in chunk c; a row's share of one of its loads is 4 bytes a lane.
    int lanes(int c) const { return c + 1 < chunkCount ? kChunkBlocks : lastLanes; }
    std::size_t loadOffset(int load, int row, int lanes) const {
        return headerBytes + std::size_t((load * kTileRows + row) * 4 * lanes);
    }
};

struct WeightMatrix {
    enum class Format { F32, F16, BF16, Affine };

    Format format = Format::F32;
    int rows = 0;
    int cols = 0;
    const void* data = nullptr; // elements, or packed codes for Affine
    int bits = 0;
    int groupSize = 0;
    // Affine scales and biases, [rows, cols / groupSize]: bf16 in place when the file stores bf16,
    // otherwise converted to floats here.
    const std::uint16_t* scalesBf16 = nullptr;
    const std::uint16_t* biasesBf16 = nullptr;
    std::vector<float> scalesF32;
    std::vector<float> biasesF32;
    // When set, every code, scale and bias is read from here and the fields above are not.
    std::shared_ptr<const std::uint8_t> packed;
    PackedLayout layout;

    int groups() const { return cols / groupSize; }
    std::size_t wordsPerRow() const { return std::size_t(cols) * bits / 32; }
    // Chunk c of the tile that holds row r, in the packed layout.
    const std::uint8_t* packedChunk(int r, int c) const {
        return packed.get() + std::size_t(r / PackedLayout::kTileRows) * layout.tileBytes +
               std::size_t(c) * layout.chunkBytes;
    }
    float scale(int r, int g) const { return value(r, g, false); }
    float bias(int r, int g) const { return value(r, g, true); }
    // Row r's codes in the file's order (cols · bits / 8 bytes): in place, or copied into `scratch`
    // (that many bytes) from the packed layout.
    const std::uint8_t* rowCodes(int r, std::uint8_t* scratch) const;
    // Bytes one full pass over the matrix reads.
    std::size_t bytes() const;
    // Writes rows [r0, r1) as floats, (r1 - r0) × cols.
    void dequantizeRows(int r0, int r1, float* out) const;

    // Whether pack() applies: 4-bit or 8-bit codes, groups of a power-of-two number of 64-element
    // blocks no wider than a chunk, whole blocks and tiles, and a packed copy at most 1/16 larger.
    bool packable() const;
    // Bytes the packed layout takes (0 when pack() does not apply).
    std::size_t packedBytes() const;
    // Regroups the codes, scales and biases into `packed`: into `storage` (packedBytes(), zeroed,
    // 64-byte aligned) when given, else into memory of its own. The file's copy is not read again.
    void pack(std::shared_ptr<std::uint8_t> storage = {});

private:
    float value(int r, int g, bool bias) const;
    PackedLayout packedLayout() const;
};

} // namespace quorvel::lm
