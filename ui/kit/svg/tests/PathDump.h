// A sink that writes the commands as one line of text ("M 3 8 L 8 15 Z"), so a test states a whole
// path as one string; numbers are printed with six significant digits.
#pragma once

#include "quorvel/svg/SvgPathParser.h"

#include <cstdio>
#include <string>

namespace quorvel::svg {

class PathDump : public PathSink {
public:
    void moveTo(double x, double y) override { add("M", {x, y}); }
    void lineTo(double x, double y) override { add("L", {x, y}); }
    void quadTo(double cx, double cy, double x, double y) override { add("Q", {cx, cy, x, y}); }
    void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override {
        add("C", {c1x, c1y, c2x, c2y, x, y});
    }
    void close() override { add("Z", {}); }

    const std::string& text() const { return text_; }

private:
    void add(const char* letter, std::initializer_list<double> numbers) {
        if (!text_.empty()) text_ += ' ';
        text_ += letter;
        for (const double v : numbers) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, " %.6g", v == 0 ? 0.0 : v); // no "-0"
            text_ += buffer;
        }
    }
    std::string text_;
};

inline std::string dump(std::u16string_view data) {
    PathDump sink;
    parsePath(data, sink);
    return sink.text();
}

} // namespace quorvel::svg
