#pragma once
// How far a new frame lies from the stitching reference frame, and how far that answer can be
// trusted: a coarse estimate by phase correlation on images reduced ten times, a textured
// template, a fine estimate by corner features with a random-consensus check or, failing that,
// normalised template matching with a sub-pixel peak, and the grade of the result with the
// lost/found bookkeeping. Where several coarse trials or template peaks score alike (content
// that repeats, or has no structure along one direction), the one nearest the frame's last
// place is taken. The stitching engine owns one and calls it on its worker thread.

#include <random>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace cv
{
class DescriptorMatcher;
class ORB;
} // namespace cv

enum eImageproStitchEvent : int;

class CWxRegistration
{
public:
    typedef void (*EventCallback)(void *user, eImageproStitchEvent event);

    // width x height: the size of every frame. The event callback (may be null) receives the
    // lost event on the worker thread.
    CWxRegistration(int width, int height, EventCallback eventCallback, void *user);
    ~CWxRegistration();
    CWxRegistration(const CWxRegistration &) = delete;
    CWxRegistration &operator=(const CWxRegistration &) = delete;

    // Margin Z and template side T for a frame size.
    static int marginFor(int width, int height);
    static int templateFor(int margin);

    // G and R: grayscale 32-bit float frames (0..255) of the new frame and the reference. The
    // content at (x, y) of G lies at (x + dx, y + dy) of R. Returns the grade 1..4; when
    // accepted the current position becomes the reference position + (dx, dy).
    int doRegister(const cv::Mat &G, const cv::Mat &R, double &dx, double &dy);

    // Consensus draws repeat for a given seed (seeded from the clock by default).
    void setSeed(unsigned seed) { rng_.seed(seed); }

    void setCurrentSharpness(double sharpness) { currentSharpness_ = sharpness; }
    double currentSharpness() const { return currentSharpness_; }
    cv::Point2d currentPosition() const { return current_; }
    void setCurrentPosition(cv::Point2d p) { current_ = p; }
    cv::Point2d referencePosition() const { return reference_; }
    void setReferencePosition(cv::Point2d p) { reference_ = p; }
    // 0 created, 1 tracking, 2 track lost.
    int state() const { return state_; }
    void setState(int state) { state_ = state; }
    void resetGoodCount() { goodCount_ = 0; }
    int templateSize() const { return T_; }
    int margin() const { return Z_; }

private:
    friend struct CWxRegistrationTestAccess;

    int grade(double c1, double c2, double dx, double dy);
    double estimateOffset(const cv::Mat &G, const cv::Mat &R, double &dx, double &dy,
                          double &background);
    void preRegister(const cv::Mat &G, const cv::Mat &Rs, double &ox, double &oy);
    double matchEval(const cv::Mat &A, const cv::Mat &B, int cx, int cy) const;
    void subProc(const cv::Mat &energy, const int &width, const int &height, const int &ox,
                 const int &oy, cv::Point &templateOrigin, cv::Point &searchOrigin);
    std::pair<double, double> templateMatch(const cv::Mat &G, const cv::Mat &R, double &dx,
                                            double &dy, bool &unique);
    cv::Point2d weightedCentroid(cv::Mat &scores, cv::Point peak, cv::Size window,
                                 double &value);
    cv::Point2f featureAlign(const cv::Mat &A, const cv::Mat &B);
    cv::Point2f alignMatched(const std::vector<cv::Point2f> &PA,
                             const std::vector<cv::Point2f> &PB, double outliers);
    int calThreshold(const cv::Mat &image) const;
    cv::Point2f chGoodPoint(const std::vector<cv::Point2f> &A, const std::vector<cv::Point2f> &B,
                            const std::vector<cv::Point2f> &allA,
                            const std::vector<cv::Point2f> &allB, const int &chain,
                            const double &outliers);
    static cv::Mat window(const cv::Mat &image, int x, int y, int w, int h);
    // Where the frame lay relative to the reference when last placed: the expected offset.
    cv::Point2d lastOffset() const { return current_ - reference_; }
    // The square around a correlation peak that belongs to it (the peak guard), inside scores.
    cv::Rect guardAround(cv::Point peak, cv::Size scores) const;
    // peak, or, when a score apart from it is as good (within kPeakTie of best), the position
    // with such a score nearest expected.
    cv::Point nearestTie(const cv::Mat &scores, cv::Point peak, double best,
                         cv::Point2d expected) const;

    static const cv::Point2f kFailure;
    // Coarse trial scores this close are equal (they are sums of 8-bit products: only the
    // last division rounds). Template scores are single-precision correlations computed by
    // transform: equal peaks differ by a few millionths.
    static constexpr double kTrialTie = 1e-9, kPeakTie = 1e-4;

    const int scale_ = 10;
    int width_, height_;
    int T_, Z_;
    const cv::Size peakGuard_{20, 20};
    // Corner threshold limits, chain lengths, trials, cheap-filter bound, minimum matches.
    const int cornerMax_ = 30, cornerMin_ = 3, longChain_ = 30, shortChain_ = 20,
              trials_ = 80, manyMatches_ = 250, minMatches_ = 20;
    cv::Point templateOrigin_, searchOrigin_, runnerTemplateOrigin_, runnerSearchOrigin_;
    bool runnerPlaces_ = false;
    cv::Point2d runnerOffset_;
    bool registered_ = true;
    bool unique_ = true;
    int goodCount_ = 0;
    int poorCount_ = 0;
    double currentSharpness_ = 0;
    int state_ = 0;
    cv::Point2d current_, reference_;
    EventCallback eventCallback_;
    void *user_;
    cv::Ptr<cv::ORB> detector_;
    cv::Ptr<cv::DescriptorMatcher> matcher_;
    // Per engine: the process-wide rand() is neither thread-safe nor ours to reseed.
    std::mt19937 rng_;
};
