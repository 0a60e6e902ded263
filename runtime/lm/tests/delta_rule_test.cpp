// The delta rule's SIMD paths against their scalar twin (the same bits) and against the rule written
// out in double precision, on shapes with every kind of column tail.
#include "DeltaRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace quorvel::lm;
using kernels::Isa;

namespace {

// Scalar must come first: the test keeps its results as the reference for the paths after it. A
// machine whose best is Avx512 runs all three.
std::vector<Isa> paths() {
    std::vector<Isa> out = {Isa::Scalar};
    if (kernels::bestIsa() != Isa::Scalar) out.push_back(Isa::Avx2);
    if (kernels::bestIsa() == Isa::Avx512) out.push_back(Isa::Avx512);
    return out;
}

// The state is a keyDim by valueDim matrix, and rows is how many updates are applied to it, one
// after another.
struct Case {
    int keyDim, valueDim, rows;
};

// Rows as the layers feed them: unit keys, queries of norm keyDim^-½, decays in (0, 1).
struct Inputs {
    // Rows lie end to end, with one decay and one beta for each; the state is row-major, a row of
    // valueDim floats for each key dimension.
    std::vector<float> keys, queries, values, decays, betas, state;
    // The result only points into these vectors, so the Inputs must outlive it and stay unchanged
    // in size. Without queries it describes a run that updates the state and gives no outputs.
    kernels::DeltaRows rows(bool withQueries) const {
        kernels::DeltaRows in;
        in.keys = keys.data();
        in.queries = withQueries ? queries.data() : nullptr;
        in.values = values.data();
        in.decays = decays.data();
        in.betas = betas.data();
        // Decays hold one entry a row, so these divisions give the row widths: for {7, 13, 2}, 14
        // / 2 = 7 and 26 / 2 = 13. There must be at least one row.
        in.keyStride = keys.size() / decays.size();
        in.valueStride = values.size() / decays.size();
        in.gateStride = 1;
        return in;
    }
};

Inputs inputs(const Case& c, std::mt19937& rng) {
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> unit(0.05f, 0.99f);
    Inputs in;
    for (int r = 0; r < c.rows; ++r) {
        for (auto* vector : {&in.keys, &in.queries}) {
            std::vector<float> v(std::size_t(c.keyDim));
            double norm = 0;
            for (float& x : v) {
                x = normal(rng);
                norm += double(x) * x;
            }
            // Dividing by the vector's own norm makes it a unit vector; a query is then shrunk
            // further, to norm 0.25 for keyDim 16.
            const double scale = vector == &in.keys ? 1.0 : 1.0 / std::sqrt(double(c.keyDim));
            for (float x : v)
                vector->push_back(float(x / std::sqrt(norm) * scale));
        }
        for (int j = 0; j < c.valueDim; ++j)
            in.values.push_back(normal(rng));
        in.decays.push_back(unit(rng));
        in.betas.push_back(unit(rng));
    }
    // A random starting state, rather than zeros, makes the decay and the read by key count from
    // the first row on.
    for (int i = 0; i < c.keyDim * c.valueDim; ++i)
        in.state.push_back(normal(rng));
    return in;
}

} // namespace

TEST(DeltaRule, PathsGiveTheSameBitsAndFollowTheRule) {
    // Whole-row blocks with and without vector and scalar tails, and fewer key dimensions than
    // the rows the first pass requests ahead.
    const std::vector<Case> cases = {{128, 128, 1}, {128, 128, 6}, {32, 48, 3},  {7, 13, 2},
                                     {16, 100, 4},  {3, 1, 1},     {24, 300, 3}, {5, 130, 2}};
    std::mt19937 rng(11);
    for (const auto& c : cases) {
        const Inputs in = inputs(c, rng);
        const std::string what =
            std::to_string(c.keyDim) + "x" + std::to_string(c.valueDim) + " rows " + std::to_string(c.rows);

        // The rule in double precision, row after row.
        std::vector<double> S(in.state.begin(), in.state.end()), expected;
        // The order within a row matters: decay the state, read it with the key, write the
        // correction, and only then read the output with the query. Each row starts from the state
        // the previous one left.
        for (int r = 0; r < c.rows; ++r) {
            const float* k = in.keys.data() + std::size_t(r) * c.keyDim;
            const float* q = in.queries.data() + std::size_t(r) * c.keyDim;
            for (double& s : S)
                s *= in.decays[std::size_t(r)];
            std::vector<double> delta(std::size_t(c.valueDim));
            // The correction is beta times the gap between the value and what the key reads from
            // the decayed state. With a read of 2, a value of 4 and beta 0.5 it is 1; as the key
            // has unit norm, the same key then reads 3.
            for (int j = 0; j < c.valueDim; ++j) {
                double sk = 0;
                for (int i = 0; i < c.keyDim; ++i)
                    sk += k[i] * S[std::size_t(i) * c.valueDim + j];
                delta[std::size_t(j)] =
                    in.betas[std::size_t(r)] * (in.values[std::size_t(r) * c.valueDim + j] - sk);
            }
            for (int i = 0; i < c.keyDim; ++i)
                for (int j = 0; j < c.valueDim; ++j)
                    S[std::size_t(i) * c.valueDim + j] += k[i] * delta[std::size_t(j)];
            // Outputs are appended row by row, so row r, column j lands at r * valueDim + j,
            // matching the output stride of valueDim passed to the kernel.
            for (int j = 0; j < c.valueDim; ++j) {
                double o = 0;
                for (int i = 0; i < c.keyDim; ++i)
                    o += q[i] * S[std::size_t(i) * c.valueDim + j];
                expected.push_back(o);
            }
        }

        // These outlive the loop over paths, so that the later ones can be held against the scalar
        // results.
        std::vector<float> scalarState, scalarOut;
        for (const Isa isa : paths()) {
            // Apart (from → to) and in place give the same state; without outputs too.
            std::vector<float> to(in.state.size()), inPlace = in.state, replayed = in.state;
            std::vector<float> out(std::size_t(c.rows) * c.valueDim);
            kernels::deltaRule(in.state.data(), to.data(), c.keyDim, c.valueDim, c.rows, in.rows(true),
                               out.data(), std::size_t(c.valueDim), isa);
            // Source and destination are the same buffer here. The outputs checked below are this
            // call's, written over those of the call before.
            kernels::deltaRule(inPlace.data(), inPlace.data(), c.keyDim, c.valueDim, c.rows, in.rows(true),
                               out.data(), std::size_t(c.valueDim), isa);
            // No queries goes with a null output and a stride of 0; the state must still come out
            // the same.
            kernels::deltaRule(replayed.data(), replayed.data(), c.keyDim, c.valueDim, c.rows, in.rows(false),
                               nullptr, 0, isa);
            EXPECT_EQ(to, inPlace) << what << " path " << int(isa);
            EXPECT_EQ(to, replayed) << what << " path " << int(isa);
            // Only the twin is held to the double-precision rule, within a tolerance; the other
            // paths must equal the twin exactly and so inherit that check.
            if (isa == Isa::Scalar) {
                scalarState = to;
                scalarOut = out;
                // The margin is absolute near zero and relative for large entries: 3e-4 for a
                // state value of 2. Rounding carries over from row to row, so exact agreement
                // can't be expected.
                for (std::size_t i = 0; i < S.size(); ++i)
                    ASSERT_NEAR(to[i], S[i], 1e-4 * (1 + std::fabs(S[i]))) << what << " state " << i;
                for (std::size_t i = 0; i < expected.size(); ++i)
                    ASSERT_NEAR(out[i], expected[i], 1e-4 * (1 + std::fabs(expected[i])))
                        << what << " out " << i;
            } else {
                EXPECT_EQ(to, scalarState) << what << " path " << int(isa);
                EXPECT_EQ(out, scalarOut) << what << " path " << int(isa);
            }
        }
    }
}
