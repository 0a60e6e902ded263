// How an animated value travels from where it is to its target: a cubic Bézier timing curve over a
// fixed duration, or a spring given, as designers give it, by its response (the period of the
// undamped oscillation, in seconds) and its damping fraction (1 is critically damped, below 1
// overshoots). Both map the time since the start to a progress that starts at 0 and ends at 1 and may
// pass beyond 1 on the way (an overshooting curve or an underdamped spring).
#pragma once

namespace quorvel {

class Motion {
public:
    enum class Kind { curve, spring };

    // A timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1); x1 and x2 lie in 0...1, y1 and y2 may
    // lie outside it (overshoot). Motion::curve(0, 0, 1, 1, d) is linear.
    static constexpr Motion curve(double x1, double y1, double x2, double y2, double duration) {
        return Motion(Kind::curve, x1, y1, x2, y2, duration);
    }
    static constexpr Motion linear(double duration) { return curve(0, 0, 1, 1, duration); }
    static constexpr Motion spring(double response, double dampingFraction) {
        return Motion(Kind::spring, response, dampingFraction, 0, 0, 0);
    }

    Kind kind() const { return kind_; }
    // Progress at `elapsed` seconds after the start: 0 at or before 0, exactly 1 from duration() on.
    double progress(double elapsed) const;
    // How long until the value is at its target: a curve's duration, or the time after which a
    // spring's remaining swing stays under a thousandth of the distance travelled.
    double duration() const;

    double response() const { return a_; }
    double dampingFraction() const { return b_; }

private:
    constexpr Motion(Kind kind, double a, double b, double c, double d, double e)
        : kind_(kind), a_(a), b_(b), c_(c), d_(d), e_(e) {}

    Kind kind_;
    double a_, b_, c_, d_, e_; // curve: x1 y1 x2 y2 duration; spring: response, damping
};

// The y of a cubic Bézier timing curve at time fraction x (0...1), solving x(s) = x for the curve
// parameter s by Newton's method with a bisection fallback.
double solveTimingCurve(double x1, double y1, double x2, double y2, double x);

} // namespace quorvel
