/*
 * Estimates how far one frame, G, is displaced against a reference frame, R, and grades the
 * result. A coarse pass correlates reduced copies and picks a detailed template window. Corners
 * matched from that window refine the shift and correlation scores it; where corner matching
 * fails, plain template matching takes over. Grading weighs the peak score against the background
 * to accept or reject the place. The steps pass window origins and the uniqueness flag through
 * members, so their order matters.
 */
#include "imagepro/livestitch/cwxregistration.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace
{

const eImageproStitchEvent kEventLost = static_cast<eImageproStitchEvent>(7);

cv::Mat reduced(const cv::Mat &image, int factor)
{
    cv::Mat out;
    cv::resize(image, out, cv::Size(image.cols / factor, image.rows / factor), 0, 0,
               cv::INTER_LINEAR);
    return out;
}

// Window energy from an integral image: four lookups, truncated and made absolute.
long long windowEnergy(const cv::Mat &E, int x, int y, int ww, int wh)
{
    const double e = E.at<double>(y + wh, x + ww) + E.at<double>(y, x) -
                     E.at<double>(y, x + ww) - E.at<double>(y + wh, x);
    return std::llabs((long long)e);
}

// 2^32 is held exactly by a float, so the comparison needs no tolerance.
bool isFailure(const cv::Point2f &p) { return p.x >= 4294967296.0f && p.y >= 4294967296.0f; }

// a lies strictly nearer to target than b.
bool nearer(cv::Point a, cv::Point b, cv::Point2d target)
{
    const cv::Point2d da = cv::Point2d(a) - target, db = cv::Point2d(b) - target;
    return da.dot(da) < db.dot(db);
}

} // namespace

const cv::Point2f CWxRegistration::kFailure(4294967296.0f, 4294967296.0f);

// The generator is seeded from the clock, so the random chains of chGoodPoint, and borderline
// results with them, can differ between two runs over the same frames.
CWxRegistration::CWxRegistration(int width, int height, EventCallback eventCallback, void *user)
    : width_(width), height_(height), Z_(marginFor(width, height)), eventCallback_(eventCallback),
      user_(user),
      rng_(unsigned(std::chrono::system_clock::now().time_since_epoch().count()))
{
    T_ = templateFor(Z_);
    // ORB only computes descriptors here; the corners come from FAST in featureAlign. Its binary
    // descriptors are what the Hamming matcher below needs.
    detector_ = cv::ORB::create(5000, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    matcher_ = cv::DescriptorMatcher::create("BruteForce-Hamming");
}

CWxRegistration::~CWxRegistration() = default;

// Ten times half the fourth root of the pixel count, rounded, so the margin is a multiple of 10.
// 1920 x 1080: root 37.9, half 19.0, margin 190.
int CWxRegistration::marginFor(int width, int height)
{
    const int pixels = width * height;
    return 10 * int(std::round(0.5 * std::pow(double(pixels), 0.25)));
}

int CWxRegistration::templateFor(int margin)
{
    if (margin <= 119)
        return 200;
    if (margin <= 299)
        return 300;
    return 400;
}

// The result is a view of the image's own pixels, not a copy: writing to it would change the
// image.
cv::Mat CWxRegistration::window(const cv::Mat &image, int x, int y, int w, int h)
{
    // A window that does not lie inside its image is empty: the step using it is skipped.
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > image.cols || y + h > image.rows)
        return cv::Mat();
    return image(cv::Rect(x, y, w, h));
}

// G and R must be single-channel 32-bit float: phaseCorrelate takes only float images and
// matchTemplate no 64-bit ones. A point at t in G appears at t + (dx, dy) in R.
int CWxRegistration::doRegister(const cv::Mat &G, const cv::Mat &R, double &dx, double &dy)
{
    double c2 = 0;
    const double c1 = estimateOffset(G, R, dx, dy, c2);
    return grade(c1, c2, dx, dy);
}

// Returns 1 (accepted, sharp and convincing), 2 (accepted only), 3 (lost) or 4 (rejected, not yet
// lost). A rejection leaves current_ where it was.
int CWxRegistration::grade(double c1, double c2, double dx, double dy)
{
    const double d = c1 - c2;
    // c1 = 0.85 with c2 = 0.1 gives d = 0.75: enough for a sharp frame once registered, but
    // refused before, since 0.85 is not above 0.9.
    const bool accepted = registered_ ? (d > 0.65 || c1 > 0.9) && currentSharpness_ > 0.07
                                      : d > 0.5 && c1 > 0.9;
    registered_ = accepted;
    if (accepted) {
        current_ = reference_ + cv::Point2d(dx, dy);
        goodCount_ += 1;
        // The eleventh acceptance since the last 1 returns 1 even when the match is ambiguous, if
        // the frame is sharp. A mere 2 does not clear poorCount_, so poor frames add up across
        // such acceptances.
        if (currentSharpness_ > 0.08 && ((c1 > 0.88 && unique_) || goodCount_ > 10)) {
            goodCount_ = 0;
            poorCount_ = 0;
            return 1;
        }
        return 2;
    }
    const bool jump = std::abs(std::trunc(dx)) > 0.6 * width_ ||
                      std::abs(std::trunc(dy)) > 0.6 * height_;
    // The ninth poor score by itself still returns 4; the next rejected frame then returns 3
    // whatever its score. A jump, past 1152 pixels for a width of 1920, is lost at once if c1
    // exceeds 0.35.
    if ((jump && c1 > 0.35) || poorCount_ > 8) {
        // The callback runs only on entering state 2, while further lost frames still return 3.
        if (state_ != 2) {
            state_ = 2;
            if (eventCallback_)
                eventCallback_(user_, kEventLost);
        }
        return 3;
    }
    if (c1 < 0.3)
        poorCount_ += 1;
    return 4;
}

// Returns the peak score and, in background, the level it must stand out from. Corner matching
// comes first, then the template match at the best coarse place, then at the runner-up.
double CWxRegistration::estimateOffset(const cv::Mat &G, const cv::Mat &R, double &dx,
                                       double &dy, double &background)
{
    const cv::Mat Rs = reduced(R, scale_);
    double ox = 0, oy = 0;
    preRegister(G, Rs, ox, oy);

    const cv::Mat A = window(G, templateOrigin_.x, templateOrigin_.y, T_, T_);
    const cv::Point p(templateOrigin_.x + int(scale_ * ox), templateOrigin_.y + int(scale_ * oy));
    // Near the right (bottom) edge the reference window moves inward; its displacement from p
    // is added back to the feature estimate.
    cv::Point b = p;
    if (b.x + T_ > width_)
        b.x = width_ - 3 * Z_ - 1;
    if (b.y + T_ > height_)
        b.y = height_ - 3 * Z_ - 1;
    b.x = std::max(b.x, 0);
    b.y = std::max(b.y, 0);
    const cv::Mat B = window(R, b.x, b.y, T_, T_);
    // Set before either path, because templateMatch only ever clears it.
    unique_ = true;
    cv::Point2f f = kFailure;
    if (!(p.x < 0 || p.x > width_ || p.y < 0 || p.y > height_))
        f = featureAlign(A, B);

    if (!isFailure(f)) {
        // f is measured between the two windows, so the coarse shift and the inward move of b are
        // added. Coarse shift 200, b moved from 1500 to 1450 and f = 53 give 200 + 53 - 50 = 203.
        const double fdx = f.x + scale_ * ox + (b.x - p.x);
        const double fdy = f.y + scale_ * oy + (b.y - p.y);
        const int side = T_ + 2 * peakGuard_.width;
        int cx = std::max(int(std::trunc(templateOrigin_.x + fdx - peakGuard_.width)), 0);
        int cy = std::max(int(std::trunc(templateOrigin_.y + fdy - peakGuard_.height)), 0);
        if (cx + side > width_)
            cx = std::max(width_ - side - 1, 0);
        if (cy + side > height_)
            cy = std::max(height_ - side - 1, 0);
        const cv::Mat C = window(R, cx, cy, side, side);
        if (!C.empty() && !A.empty()) {
            cv::Mat scores;
            // Only the height of this peak is used; the offset stays the one the corners gave.
            cv::matchTemplate(C, A, scores, cv::TM_CCOEFF_NORMED);
            double maxScore = 0;
            cv::minMaxLoc(scores, nullptr, &maxScore);
            dx = fdx;
            dy = fdy;
            // This divides the sum by 4 * Z_ * Z_, close to the (2 * Z_ + 1)^2 scores in
            // templateMatch's map, and raises it by 1.3.
            background = 1.3 * cv::sum(scores)[0] / (double(Z_) * Z_) * 0.25;
            return maxScore;
        }
    }

    auto result = templateMatch(G, R, dx, dy, unique_);
    // The second attempt replaces the first, offset included, whichever scored higher. unique_ is
    // set again because the first attempt may have cleared it.
    if (result.first < 0.5 && runnerPlaces_) {
        templateOrigin_ = runnerTemplateOrigin_;
        searchOrigin_ = runnerSearchOrigin_;
        unique_ = true;
        result = templateMatch(G, R, dx, dy, unique_);
    }
    background = result.second;
    return result.first;
}

void CWxRegistration::preRegister(const cv::Mat &G, const cv::Mat &Rs, double &ox, double &oy)
{
    // Reset first, so that an early return leaves no window from an earlier frame.
    templateOrigin_ = searchOrigin_ = runnerTemplateOrigin_ = runnerSearchOrigin_ = cv::Point();
    runnerPlaces_ = false;
    const cv::Mat Gs = reduced(G, scale_);
    if (Gs.empty() || Rs.empty() || Gs.size() != Rs.size())
        return;
    const int Wp = cv::getOptimalDFTSize(Gs.cols), Hp = cv::getOptimalDFTSize(Gs.rows);
    cv::Mat padG, padR;
    cv::copyMakeBorder(Gs, padG, 0, Hp - Gs.rows, 0, Wp - Gs.cols, cv::BORDER_REPLICATE);
    cv::copyMakeBorder(Rs, padR, 0, Hp - Rs.rows, 0, Wp - Rs.cols, cv::BORDER_REPLICATE);
    const cv::Point2d shift = cv::phaseCorrelate(padG, padR);
    // Ties to even, as the default rounding mode does.
    const int sx = int(std::nearbyint(shift.x)), sy = int(std::nearbyint(shift.y));

    // Phase correlation wraps around: try the neighbouring periods too. Periodic content (bars,
    // a grid) scores several trials alike, and content without structure along one direction
    // scores every trial along it alike: among equal scores the trial nearest the frame's last
    // place wins, so that a view standing still or moving slowly is not placed a period away.
    // Other content gives no two trials the same score and is placed as before.
    const cv::Point2d expected = lastOffset() / double(scale_);
    const auto beats = [&](double score, cv::Point trial, double other, cv::Point otherTrial) {
        // An empty slot takes any positive score, and a score of 0 never enters.
        if (other <= 0 || score > other + kTrialTie)
            return score > other;
        return score >= other - kTrialTie && nearer(trial, otherTrial, expected);
    };
    double best = 0, runner = 0;
    cv::Point bestTrial(0, 0), runnerTrial(0, 0);
    // With Wp = 192 and sx = -70 the horizontal trials are -262, -166, -70, 26 and 122; the first
    // leaves no overlap and scores 0.
    const int stepX = std::max(Wp / 2, 1), stepY = std::max(Hp / 2, 1);
    for (int a = -Wp; a <= Wp; a += stepX) {
        for (int b = -Hp; b <= Hp; b += stepY) {
            const cv::Point trial(sx + a, sy + b);
            const double score = matchEval(Rs, Gs, trial.x, trial.y);
            if (beats(score, trial, best, bestTrial)) {
                // The displaced best moves down to runner-up; otherwise it would be lost when a
                // better trial comes later.
                runner = best;
                runnerTrial = bestTrial;
                best = score;
                bestTrial = trial;
            } else if (beats(score, trial, runner, runnerTrial)) {
                runner = score;
                runnerTrial = trial;
            }
        }
    }
    ox = bestTrial.x;
    oy = bestTrial.y;
    runnerOffset_ = cv::Point2d(runnerTrial.x, runnerTrial.y);

    cv::Mat lap, energy;
    cv::Laplacian(Gs, lap, CV_32F, 1, 1, 0, cv::BORDER_REFLECT_101);
    cv::integral(lap.mul(lap), energy, CV_64F);
    subProc(energy, width_, height_, bestTrial.x, bestTrial.y, templateOrigin_, searchOrigin_);
    // From 0.8 up the best trial stands alone, and estimateOffset makes no second attempt.
    if (best < 0.8) {
        subProc(energy, width_, height_, runnerTrial.x, runnerTrial.y, runnerTemplateOrigin_,
                runnerSearchOrigin_);
        runnerPlaces_ = true;
    }
}

// Normalised correlation of the overlap when B is laid on A at (cx, cy). For 192 x 108 images the
// overlap must measure at least 19 pixels each way, else the score is 0.
double CWxRegistration::matchEval(const cv::Mat &A, const cv::Mat &B, int cx, int cy) const
{
    const int w = B.cols - std::abs(cx), h = B.rows - std::abs(cy);
    if (w <= 0 || h <= 0 || std::max(A.cols / 10, A.rows / 10) > std::min(w, h))
        return 0;
    const cv::Mat a = window(A, std::max(cx, 0), std::max(cy, 0), w, h);
    const cv::Mat b = window(B, std::max(-cx, 0), std::max(-cy, 0), w, h);
    if (a.empty() || b.empty())
        return 0;
    cv::Mat a8, b8;
    // The 8-bit result saturates: pixels darker than the mean become 0 and only brighter ones
    // count, so the score cannot be negative.
    cv::subtract(a, cv::mean(a), a8, cv::noArray(), CV_8U);
    cv::subtract(b, cv::mean(b), b8, cv::noArray(), CV_8U);
    cv::Mat af, bf;
    a8.convertTo(af, CV_64F);
    b8.convertTo(bf, CV_64F);
    const double ab = af.dot(bf), aa = af.dot(af), bb = bf.dot(bf);
    // A uniform overlap has nothing above its mean and would divide by zero.
    if (aa <= 0 || bb <= 0)
        return 0;
    return ab / std::sqrt(aa * bb);
}

// Puts the template on the most detailed part of G that the coarse shift keeps inside R. energy
// comes from the reduced image, so the literal 10 must equal scale_.
void CWxRegistration::subProc(const cv::Mat &energy, const int &width, const int &height,
                              const int &ox, const int &oy, cv::Point &templateOrigin,
                              cv::Point &searchOrigin)
{
    // Covers the larger of template and margin: Z_ = 190 and T_ = 300 give 30 reduced pixels.
    const int ww = Z_ < T_ ? T_ / 10 : Z_ / 10;
    const int wh = ww;
    int bestX = 0, bestY = 0;
    // Starting at -1 lets a window without detail win too.
    long long best = -1;
    // The bounds keep the window inside both images: ox = -20 starts at 21, which is column 1 of
    // the reference.
    for (int x = ox > 0 ? 1 : 1 - ox; x <= energy.cols - 2 - std::max(ox, 0) - ww; ++x) {
        for (int y = oy > 0 ? 1 : 1 - oy; y <= energy.rows - 2 - std::max(oy, 0) - wh; ++y) {
            const long long e = windowEnergy(energy, x, y, ww, wh);
            if (e > best) {
                best = e;
                bestX = x;
                bestY = y;
            }
        }
    }
    auto place = [](int v, int upper) {
        if (v <= 4)
            v = 5;
        return std::max(std::min(v, upper), 0);
    };
    templateOrigin.x = place(10 * bestX, width - 10 * ww - 6);
    templateOrigin.y = place(10 * bestY, height - 10 * wh - 6);
    auto search = [](int v, int upper) { return std::max(std::min(std::max(v, 0), upper), 0); };
    // Subtracting the margin centres the expected match in a window three margins wide. Clamping
    // at an edge shifts the window, and dx stays right because templateMatch adds the actual
    // origin.
    searchOrigin.x = search(10 * ox + templateOrigin.x - Z_, width - 3 * Z_ - 1);
    searchOrigin.y = search(10 * oy + templateOrigin.y - Z_, height - 3 * Z_ - 1);
}

std::pair<double, double> CWxRegistration::templateMatch(const cv::Mat &G, const cv::Mat &R,
                                                         double &dx, double &dy, bool &unique)
{
    const cv::Mat tpl = window(G, templateOrigin_.x, templateOrigin_.y, Z_, Z_);
    const cv::Mat win = window(R, searchOrigin_.x, searchOrigin_.y, 3 * Z_, 3 * Z_);
    if (tpl.empty() || win.empty())
        return {0.0, 0.0};
    cv::Mat scores;
    cv::matchTemplate(win, tpl, scores, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point peak;
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &peak);
    // Equal peaks apart (periodic content), or a ridge (content without structure along one
    // direction): the one nearest the frame's last place.
    const cv::Point2d last = lastOffset();
    // The expected peak is the last offset put through the inverse of the dx formula below.
    peak = nearestTie(scores, peak, best,
                      cv::Point2d(last.x - searchOrigin_.x + templateOrigin_.x,
                                  last.y - searchOrigin_.y + templateOrigin_.y));
    // The chosen tie may score slightly below the maximum, so its own score is read back.
    best = scores.at<float>(peak.y, peak.x);
    double value = 0;
    const cv::Point2d sub = weightedCentroid(scores, peak, cv::Size(5, 5), value);
    dx = searchOrigin_.x - templateOrigin_.x + sub.x;
    dy = searchOrigin_.y - templateOrigin_.y + sub.y;

    // Averaged before the guard is zeroed, while the peak still counts.
    const double c2 = cv::mean(scores, scores > 0)[0];

    scores(guardAround(peak, scores.size())).setTo(0);
    double second = 0;
    cv::minMaxLoc(scores, nullptr, &second);
    // A second peak nearly as high makes the place ambiguous: 0.90 against 0.82 clears the flag,
    // 0.97 against 0.95 does not.
    if (std::abs(best - second) < 0.12 && best < 0.96)
        unique = false;
    return {best, c2};
}

// Near the right or lower edge the rectangle moves inward to keep its size: half-width 10, 100
// columns and a peak at 95 give columns 80 to 99.
cv::Rect CWxRegistration::guardAround(cv::Point peak, cv::Size scores) const
{
    const int gw = 2 * peakGuard_.width, gh = 2 * peakGuard_.height;
    int left = std::max(peak.x - peakGuard_.width, 0);
    if (peak.x + peakGuard_.width > scores.width)
        left = scores.width - gw;
    int top = std::max(peak.y - peakGuard_.height, 0);
    if (peak.y + peakGuard_.height > scores.height)
        top = scores.height - gh;
    return cv::Rect(left, top, gw, gh) & cv::Rect(cv::Point(0, 0), scores);
}

cv::Point CWxRegistration::nearestTie(const cv::Mat &scores, cv::Point peak, double best,
                                      cv::Point2d expected) const
{
    // Scores within the guard around the peak are its own slopes, not a second peak: an
    // image whose near-best scores all lie there keeps its peak.
    const cv::Rect guard = guardAround(peak, scores.size());
    const float floor = float(best - kPeakTie);
    bool apart = false;
    cv::Point chosen = peak;
    for (int y = 0; y < scores.rows; ++y) {
        const float *row = scores.ptr<float>(y);
        for (int x = 0; x < scores.cols; ++x) {
            if (row[x] < floor)
                continue;
            // One tie outside the guard is enough for the nearest-place rule to apply to every
            // tie, those on the peak's slopes included.
            apart = apart || !guard.contains(cv::Point(x, y));
            if (nearer(cv::Point(x, y), chosen, expected))
                chosen = cv::Point(x, y);
        }
    }
    return apart ? chosen : peak;
}

// Sub-pixel peak: the mean position weighted by score, cut at the map's edge. Scores 0.4, 0.8 and
// 0.8 at columns 99 to 101 give 100.2.
cv::Point2d CWxRegistration::weightedCentroid(cv::Mat &scores, cv::Point peak, cv::Size window,
                                              double &value)
{
    CV_Assert(scores.type() == CV_32F);
    const int hx = window.width / 2, hy = window.height / 2;
    // The tiny start value keeps the division defined when the scores sum to 0.
    double s = 2.220446049250313e-16, sx = 0, sy = 0;
    for (int y = std::max(peak.y - hy, 0); y <= std::min(peak.y + hy, scores.rows - 1); ++y) {
        for (int x = std::max(peak.x - hx, 0); x <= std::min(peak.x + hx, scores.cols - 1); ++x) {
            const double v = scores.at<float>(y, x);
            s += v;
            sx += x * v;
            sy += y * v;
        }
    }
    value = scores.at<float>(peak.y, peak.x);
    return cv::Point2d(sx / s, sy / s);
}

cv::Point2f CWxRegistration::featureAlign(const cv::Mat &A, const cv::Mat &B)
{
    if (A.empty() || B.empty())
        return kFailure;
    cv::Mat a8, b8;
    A.convertTo(a8, CV_8U);
    B.convertTo(b8, CV_8U);
    std::vector<cv::KeyPoint> kpA, kpB;
    cv::FAST(a8, kpA, calThreshold(a8), true, cv::FastFeatureDetector::TYPE_9_16);
    cv::FAST(b8, kpB, calThreshold(b8), true, cv::FastFeatureDetector::TYPE_9_16);
    cv::Mat descA, descB;
    // compute removes corners it cannot describe from the keypoint list too, so match indices fit
    // both lists.
    detector_->compute(a8, kpA, descA);
    detector_->compute(b8, kpB, descB);
    if (kpA.empty() || kpB.empty() || descA.empty() || descB.empty())
        return kFailure;
    std::vector<std::vector<cv::DMatch>> matches;
    matcher_->knnMatch(descA, descB, matches, 2);
    std::vector<cv::Point2f> PA, PB;
    for (const auto &m : matches) {
        // The best match must clearly beat the second: distances 20 and 40 pass, 30 and 40 do not.
        // Two zero distances give NaN and are dropped.
        if (m.size() == 2 && m[0].distance / m[1].distance <= 0.65f) {
            PA.push_back(kpA[size_t(m[0].queryIdx)].pt);
            PB.push_back(kpB[size_t(m[0].trainIdx)].pt);
        }
    }
    const double outliers = matches.empty() ? 1.0 : 1.0 - double(PA.size()) / matches.size();
    return alignMatched(PA, PB, outliers);
}

cv::Point2f CWxRegistration::alignMatched(const std::vector<cv::Point2f> &PA,
                                          const std::vector<cv::Point2f> &PB, double outliers)
{
    const int n = int(PA.size());
    if (n <= minMatches_)
        return kFailure;
    if (n >= manyMatches_)
        return chGoodPoint(PA, PB, PA, PB, longChain_, outliers);
    // Cheap consistency filter: a pair whose displacement to its next neighbours disagrees
    // in direction or length more than three times out of seven is dropped.
    std::vector<cv::Point2f> QA, QB;
    for (int i = 0; i < n; ++i) {
        int disagree = 0;
        for (int k = 1; k <= 7; ++k) {
            // Past the end the neighbours come from indices 1 to 7, so n must exceed 7, which
            // minMatches_ has to ensure.
            const int j = i + k < n ? i + k : k;
            const cv::Point2f u = PA[size_t(i)] - PA[size_t(j)];
            const cv::Point2f v = PB[size_t(i)] - PB[size_t(j)];
            const float m = std::max(float(cv::norm(u)), float(cv::norm(v)));
            // Parallel steps of 10 and 6 pixels give 60 / 100 = 0.6 and disagree.
            if (m > 0 && u.dot(v) / (m * m) <= 0.7f)
                ++disagree;
        }
        if (disagree <= 3) {
            QA.push_back(PA[size_t(i)]);
            QB.push_back(PB[size_t(i)]);
        }
    }
    if (int(QA.size()) < shortChain_)
        return kFailure;
    // The unfiltered pairs go along for the final check, so dropped pairs still weigh on its mean.
    return chGoodPoint(QA, QB, PA, PB, shortChain_, outliers);
}

// Draws random chains of pairs, takes the mean displacement of the most consistent chain and
// checks it against the mean of all pairs.
cv::Point2f CWxRegistration::chGoodPoint(const std::vector<cv::Point2f> &A,
                                         const std::vector<cv::Point2f> &B,
                                         const std::vector<cv::Point2f> &allA,
                                         const std::vector<cv::Point2f> &allB, const int &chain,
                                         const double &outliers)
{
    const size_t n = A.size();
    if (n == 0 || allA.empty())
        return kFailure;
    // One pair cannot make a chain of distinct steps.
    const int L = n < 2 ? 1 : chain;
    double bestError = 4294967295.0;
    cv::Point2f shift = kFailure;
    for (int t = 0; t < trials_; ++t) {
        size_t previous = rng_() % n;
        cv::Point2f s = B[previous] - A[previous];
        double e = 0;
        if (L >= 2) {
            int steps = 0;
            while (steps < L - 1) {
                const size_t i = rng_() % n;
                if (i == previous)
                    continue; // a repeated draw is no step: it adds nothing
                // A pure shift keeps the distances between points, so a change in them is error;
                // truncation forgives less than a pixel per step.
                e += std::abs(std::trunc(cv::norm(A[i] - A[previous]) -
                                         cv::norm(B[i] - B[previous])));
                s += B[i] - A[i];
                ++steps;
                previous = i;
            }
        }
        if (e < bestError) {
            bestError = e;
            shift = s / float(L);
        }
    }
    // A chain of 10 may be off by 7 whole pixels in total.
    if (bestError > 0.7 * L)
        return kFailure;
    cv::Point2d m(0, 0);
    for (size_t i = 0; i < allA.size(); ++i)
        m += cv::Point2d(allB[i] - allA[i]);
    m /= double(allA.size());
    const double ex = std::abs(m.x - shift.x), ey = std::abs(m.y - shift.y);
    // Deviations up to 0.6 pixel are forgiven. The tiny term avoids dividing by zero: a zero shift
    // with a larger deviation gets a huge ratio and is refused.
    const double rx = ex > 0.6 ? ex / (std::abs(shift.x) + 1.1754944e-38) : 0;
    const double ry = ey > 0.6 ? ey / (std::abs(shift.y) + 1.1754944e-38) : 0;
    const double C = 0.8 * (1 - std::max(rx, ry));
    // With outliers = 0.5 the ratio may reach 0.125: for a shift of 40, a deviation of 4 passes
    // (0.1 + 0.72) and 6 fails (0.1 + 0.68).
    if ((1 - outliers) * 0.2 + C < 0.8)
        return kFailure;
    return shift;
}

int CWxRegistration::calThreshold(const cv::Mat &image) const
{
    const int n = image.cols - 3;
    if (n <= 0 || image.rows < image.cols)
        return cornerMin_;
    cv::Mat base, right, below, gx, gy, g;
    image(cv::Rect(0, 0, n, n)).convertTo(base, CV_32F);
    image(cv::Rect(3, 0, n, n)).convertTo(right, CV_32F);
    image(cv::Rect(0, 3, n, n)).convertTo(below, CV_32F);
    gx = cv::abs(base - right);
    gy = cv::abs(base - below);
    g = 0.5 * gx + 0.5 * gy;
    std::vector<double> hist(256, 0.0);
    for (int y = 0; y < g.rows; ++y) {
        const float *row = g.ptr<float>(y);
        // Values from 255 up are left out, since they would index past the last bin.
        for (int x = 0; x < g.cols; ++x)
            if (row[x] >= 0 && row[x] < 255)
                hist[size_t(row[x] * 256.0f / 255.0f)] += 1;
    }
    int t = int(std::lround(cv::mean(g)[0]));
    // The split converges within a few rounds; the bound only guards against a cycle.
    for (int round = 0; round < 256 && t < cornerMax_; ++round) {
        // Equal tiny start values give an empty class a mean of 1 instead of 0 / 0.
        double lowW = 1.1754943508222875e-38, highW = lowW, lowS = lowW, highS = lowW;
        for (int i = 0; i < 256; ++i) {
            if (i <= t) {
                lowW += hist[size_t(i)];
                lowS += i * hist[size_t(i)];
            } else {
                highW += hist[size_t(i)];
                highS += i * hist[size_t(i)];
            }
        }
        // The new split is midway between the class means: 4 and 40 give 22, and a final 22 gives
        // a threshold of 15 before clamping.
        const int next = int(std::lround(0.5 * (lowS / lowW + highS / highW)));
        if (next == t)
            break;
        t = next;
    }
    return std::max(std::min(int(std::lround(0.7 * t)), cornerMax_), cornerMin_);
}
