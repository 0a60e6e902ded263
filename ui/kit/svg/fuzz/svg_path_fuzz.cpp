// libFuzzer target for the SVG path parser: any bytes, read as Latin-1 and as UTF-16. The parser must
// not crash, hang or hand the sink a point that is not finite.
#include "quorvel/svg/SvgPathParser.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class CheckingSink : public quorvel::svg::PathSink {
public:
    void moveTo(double x, double y) override { check({x, y}); }
    void lineTo(double x, double y) override { check({x, y}); }
    void quadTo(double cx, double cy, double x, double y) override { check({cx, cy, x, y}); }
    void cubicTo(double a, double b, double c, double d, double x, double y) override {
        check({a, b, c, d, x, y});
    }
    void close() override {}

private:
    static void check(std::initializer_list<double> values) {
        for (const double v : values)
            if (!std::isfinite(v)) {
                std::fprintf(stderr, "fuzz check failed: a point that is not finite reached the sink\n");
                std::abort();
            }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckingSink sink;
    const std::u16string latin1(data, data + size);
    quorvel::svg::parsePath(latin1, sink);
    std::u16string utf16(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2)
        utf16[i / 2] = char16_t(data[i] | (data[i + 1] << 8));
    quorvel::svg::parsePath(utf16, sink);
    return 0;
}
