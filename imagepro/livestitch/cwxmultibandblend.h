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
    ~CWxMultiBandBlend();
    CWxMultiBandBlend(const CWxMultiBandBlend &) = delete;
    CWxMultiBandBlend &operator=(const CWxMultiBandBlend &) = delete;

    // The blended image, 16-bit signed three channels, of the inputs' size; values may leave
    // 0..255 slightly. Only the part of the image within the pyramid's reach of the mask's
    // transitions is blended; elsewhere the result is the input the mask names, as the
    // whole-image blend gives it there. Single use: the low-pass rests are converted in
    // place. Mismatched sizes or types, or fewer than one level, raise cv::Exception (-215).
    cv::Mat blend();

private:
    friend struct CWxMultiBandBlendTestAccess;
    class Buffers;

    // A buffer of the size and type for one kind of image at one pyramid level, from this
    // thread's buffers while this blender holds them, else a new one.
    cv::Mat buffer(int kind, int level, cv::Size size, int type);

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
    // Where the reconstruction writes its finest level when it covers the whole image.
    cv::Mat m_finest;
    // This thread's buffers, held from the first level built to the destructor; null before
    // and when another blender of this thread holds them.
    Buffers *m_buffers = nullptr;
    bool m_triedBuffers = false;
};
