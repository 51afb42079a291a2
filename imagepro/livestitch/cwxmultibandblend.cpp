#include "imagepro/livestitch/cwxmultibandblend.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

CWxMultiBandBlend::CWxMultiBandBlend(const cv::Mat &left, const cv::Mat &right,
                                     const cv::Mat &blendMask, int levels)
    : m_levels(levels), m_left(left), m_right(right), m_blendMask(blendMask)
{
}

cv::Mat CWxMultiBandBlend::blend()
{
    CV_Assert(m_left.size() == m_right.size());
    CV_Assert(m_left.size() == m_blendMask.size());
    CV_Assert(m_levels >= 1);
    buildPyr();
    blendLapPyrs();
    return reconstructImgFromLapPyr();
}

void CWxMultiBandBlend::buildPyr()
{
    buildLaplacianPyr(m_left, m_leftLapPyr, m_leftTopLevel);
    buildLaplacianPyr(m_right, m_rightLapPyr, m_rightTopLevel);
    buildGaussianPyr();
}

void CWxMultiBandBlend::buildLaplacianPyr(const cv::Mat &image, std::vector<cv::Mat> &pyramid,
                                          cv::Mat &topLevel)
{
    pyramid.clear();
    cv::Mat current = image;
    for (int l = 0; l < m_levels; ++l) {
        cv::Mat reduced, expanded, band;
        cv::pyrDown(current, reduced);
        // Expanding to the finer level's exact size keeps odd sizes intact.
        cv::pyrUp(reduced, expanded, current.size());
        cv::subtract(current, expanded, band, cv::noArray(), CV_16S);
        pyramid.push_back(band);
        current = reduced;
    }
    current.convertTo(topLevel, CV_16S);
}

void CWxMultiBandBlend::buildGaussianPyr()
{
    CV_Assert(!m_leftLapPyr.empty());
    m_maskGaussianPyr.clear();
    m_maskGaussianPyr.push_back(m_blendMask);
    for (int l = 1; l <= m_levels; ++l) {
        const cv::Size target = l < int(m_leftLapPyr.size()) ? m_leftLapPyr[size_t(l)].size()
                                                             : m_leftTopLevel.size();
        cv::Mat down;
        cv::pyrDown(m_maskGaussianPyr.back(), down, target);
        m_maskGaussianPyr.push_back(down);
    }
}

void CWxMultiBandBlend::blendLapPyrs()
{
    cv::Mat mask3, mask;
    cv::cvtColor(m_maskGaussianPyr.back(), mask3, cv::COLOR_GRAY2BGR);
    mask3.convertTo(mask, CV_32F, 1.0 / 255.0);
    m_leftTopLevel.convertTo(m_leftTopLevel, CV_32F, 1.0 / 255.0);
    m_rightTopLevel.convertTo(m_rightTopLevel, CV_32F, 1.0 / 255.0);
    cv::Mat inverse = cv::Scalar(1, 1, 1) - mask;
    m_resultTopLevel = m_leftTopLevel.mul(mask) + m_rightTopLevel.mul(inverse);
    m_resultTopLevel.convertTo(m_resultTopLevel, CV_16SC3, 255);

    m_resultLapPyr.clear();
    for (int l = 0; l < m_levels; ++l) {
        const cv::Mat &R = m_rightLapPyr[size_t(l)];
        const cv::Mat &m = m_maskGaussianPyr[size_t(l)];
        // The left band is not needed afterwards: mix into it rather than into a copy, which
        // saves a frame-sized allocation per level.
        cv::Mat out = m_leftLapPyr[size_t(l)];
        for (int y = 0; y < out.rows; ++y) {
            const uchar *mr = m.ptr<uchar>(y);
            const cv::Vec3s *rr = R.ptr<cv::Vec3s>(y);
            cv::Vec3s *orow = out.ptr<cv::Vec3s>(y);
            for (int x = 0; x < out.cols; ++x) {
                const int w = mr[x];
                if (w == 255)
                    continue;
                if (w == 0) {
                    orow[x] = rr[x];
                    continue;
                }
                for (int c = 0; c < 3; ++c) // C++ integer division truncates toward zero
                    orow[x][c] = short((w * orow[x][c] + (255 - w) * rr[x][c]) / 255);
            }
        }
        m_resultLapPyr.push_back(out);
    }
}

cv::Mat CWxMultiBandBlend::reconstructImgFromLapPyr()
{
    cv::Mat result = m_resultTopLevel;
    for (int l = m_levels - 1; l >= 0; --l) {
        cv::Mat up;
        cv::pyrUp(result, up, m_resultLapPyr[size_t(l)].size());
        cv::add(up, m_resultLapPyr[size_t(l)], up);
        result = up;
    }
    return result;
}
