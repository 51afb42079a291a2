#pragma once
// Joins two overlapping images across a seam: both are split into Laplacian pyramids, each band
// is mixed with a matching smoothed copy of the seam mask, and one image is rebuilt from the
// mixed bands, so fine detail changes over a narrow zone and brightness over a wide one.

#include <vector>

#include <opencv2/core/mat.hpp>

class CWxMultiBandBlend
{
public:
    // The images are kept as headers over the caller's pixels. blendMask is the weight of left
    // per pixel: 255 all left, 0 all right.
    CWxMultiBandBlend(const cv::Mat &left, const cv::Mat &right, const cv::Mat &blendMask,
                      int levels);

    // The blended image, 16-bit signed three channels, of the inputs' size; values may leave
    // 0..255 slightly. Single use: the low-pass rests are converted in place. Mismatched sizes
    // or fewer than one level raise cv::Exception (-215).
    cv::Mat blend();

private:
    friend struct CWxMultiBandBlendTestAccess;

    void buildPyr();
    void buildLaplacianPyr(const cv::Mat &image, std::vector<cv::Mat> &pyramid,
                           cv::Mat &topLevel);
    void buildGaussianPyr();
    void blendLapPyrs();
    cv::Mat reconstructImgFromLapPyr();

    int m_levels;
    cv::Mat m_left;
    cv::Mat m_right;
    cv::Mat m_blendMask;
    std::vector<cv::Mat> m_leftLapPyr;
    std::vector<cv::Mat> m_rightLapPyr;
    std::vector<cv::Mat> m_resultLapPyr;
    cv::Mat m_leftTopLevel;
    cv::Mat m_rightTopLevel;
    cv::Mat m_resultTopLevel;
    std::vector<cv::Mat> m_maskGaussianPyr;
};
