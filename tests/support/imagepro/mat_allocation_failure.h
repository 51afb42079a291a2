#pragma once
// Image allocations that fail as they do when the system has no memory left: OpenCV's own
// allocator throws cv::Exception with StsNoMem when its malloc fails, and this one throws the
// same on the thread that made it while failing() is on; every other allocation (other
// threads, or with failing off) goes to the allocator that was in place before.
//
// The allocator is installed for the object's whole life, so make it before any thread that
// allocates images starts and let it go after they have ended; switch the failure with on()
// and off() in between.

#include <atomic>
#include <thread>

#include <opencv2/core.hpp>

namespace calvex::testing
{

class MatAllocationFailure
{
public:
    MatAllocationFailure() : allocator_(cv::Mat::getDefaultAllocator())
    {
        cv::Mat::setDefaultAllocator(&allocator_);
    }
    ~MatAllocationFailure() { cv::Mat::setDefaultAllocator(allocator_.next); }
    MatAllocationFailure(const MatAllocationFailure &) = delete;
    MatAllocationFailure &operator=(const MatAllocationFailure &) = delete;

    void on() { allocator_.failing = true; }
    void off() { allocator_.failing = false; }
    // Allocations refused so far.
    int refused() const { return allocator_.refused; }

private:
    struct Allocator : cv::MatAllocator {
        explicit Allocator(cv::MatAllocator *previous) : next(previous) {}
        cv::UMatData *allocate(int dims, const int *sizes, int type, void *data, size_t *step,
                               cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
        {
            if (!data && failing && std::this_thread::get_id() == thread) {
                ++refused;
                CV_Error(cv::Error::StsNoMem, "no memory (test)");
            }
            return next->allocate(dims, sizes, type, data, step, flags, usage);
        }
        bool allocate(cv::UMatData *data, cv::AccessFlag flags,
                      cv::UMatUsageFlags usage) const override
        {
            return next->allocate(data, flags, usage);
        }
        void deallocate(cv::UMatData *data) const override { next->deallocate(data); }

        cv::MatAllocator *next;
        std::thread::id thread = std::this_thread::get_id();
        std::atomic<bool> failing{false};
        mutable std::atomic<int> refused{0};
    };
    Allocator allocator_;
};

} // namespace calvex::testing
