#include "quorvel/kit/Motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel {
namespace {

// One coordinate of the curve through 0, p1, p2, 1 at parameter s, and its derivative.
double bezier(double p1, double p2, double s) {
    const double r = 1 - s;
    return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
}
double bezierSlope(double p1, double p2, double s) {
    const double r = 1 - s;
    return 3 * r * r * p1 + 6 * r * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

// Swings below this fraction of the distance travelled count as arrived.
constexpr double settled = 1e-3;

struct SpringShape {
    double omega;  // undamped angular frequency
    double zeta;   // damping ratio
    double damped; // damped angular frequency (underdamped only)
};

SpringShape shape(double response, double dampingFraction) {
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-6);
    const double zeta = std::max(dampingFraction, 1e-6);
    return {omega, zeta, zeta < 1 ? omega * std::sqrt(1 - zeta * zeta) : 0};
}

// What is left of a unit step at time t for a damped oscillator that starts at rest: 1 at the start,
// 0 at the target, negative while an underdamped spring overshoots.
double springRemainder(const SpringShape& spring, double t) {
    const auto [omega, zeta, damped] = spring;
    const double decay = std::exp(-zeta * omega * t);
    if (zeta < 1) return decay * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
    if (zeta == 1) return decay * (1 + omega * t);
    const double root = omega * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * omega + root, r2 = -zeta * omega - root;
    return (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

} // namespace

double solveTimingCurve(double x1, double y1, double x2, double y2, double x) {
    x = std::clamp(x, 0.0, 1.0);
    double s = x;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(x1, x2, s) - x;
        if (std::abs(error) < 1e-7) return bezier(y1, y2, s);
        const double slope = bezierSlope(x1, x2, s);
        if (std::abs(slope) < 1e-6) break;
        s -= error / slope;
    }
    // x(s) rises monotonically on 0...1 for x1, x2 in 0...1, so bisection always converges.
    double lo = 0, hi = 1;
    s = x;
    for (int i = 0; i < 60 && hi - lo > 1e-9; ++i) {
        s = (lo + hi) / 2;
        (bezier(x1, x2, s) < x ? lo : hi) = s;
    }
    return bezier(y1, y2, s);
}

double Motion::progress(double elapsed) const {
    if (elapsed <= 0) return 0;
    if (elapsed >= duration()) return 1;
    if (kind_ == Kind::curve) return solveTimingCurve(a_, b_, c_, d_, elapsed / e_);
    return 1 - springRemainder(shape(a_, b_), elapsed);
}

double Motion::duration() const {
    if (kind_ == Kind::curve) return std::max(e_, 0.0);
    const SpringShape spring = shape(a_, b_);
    if (spring.zeta < 1) {
        // The swing stays within the envelope e^(-zeta omega t) * sqrt(1 + (zeta omega / damped)^2).
        const double amplitude = std::sqrt(1 + std::pow(spring.zeta * spring.omega / spring.damped, 2));
        return std::log(amplitude / settled) / (spring.zeta * spring.omega);
    }
    // Critically or over-damped: the remainder falls monotonically; step until it is small enough.
    const double step = 1.0 / (spring.omega * 8);
    double t = step;
    while (t < 60 && springRemainder(spring, t) >= settled)
        t += step;
    return t;
}

} // namespace quorvel
