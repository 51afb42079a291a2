#pragma once
// The live extended-depth-of-field engine as the camera objects drive it. Stand-in: the
// interface is final, the body only counts the frames it is given and hands out a result a
// test sets (the fusion itself is pending).

#include <mutex>
#include <vector>

#include "imagepro/global/imagepro_format.h"

enum eImageproEdfMethod : int { EDF_METHOD_0 = 0, EDF_METHOD_1 = 1, EDF_METHOD_2 = 2 };
enum eImageproEdfEvent : int { EDF_EVENT_ERROR = 1, EDF_EVENT_NOMEM = 2 };

typedef void (*EdfCallback)(void *user, int status, void *data, int stride, int width, int height,
                            int type);
typedef void (*EdfEventCallback)(void *user, eImageproEdfEvent event);

class CEdfPro
{
public:
    CEdfPro(eImageproEdfMethod method, EdfCallback callback, EdfEventCallback eventCallback,
            void *user, eImageproFormat format);
    virtual ~CEdfPro();

    void startProcess();
    void stopProcess();
    // Frames pushed while not running are ignored; the queue keeps at most kQueueLength.
    void pushBack(void *buffer, int width, int height, int bits, int stride);
    // Copies the current result, rows of rowLength bytes, at most maxRows of them; returns the
    // rows copied.
    int readData(void *dst, int rowLength, int maxRows);

    static constexpr int kQueueLength = 3;
    int pushed() const;
    int queued() const;
    // The result readData hands out: rows of rowLength bytes.
    void setResult(std::vector<unsigned char> bytes, int rowLength);

private:
    EdfCallback callback_;
    EdfEventCallback eventCallback_;
    void *user_;
    eImageproFormat format_;
    mutable std::mutex mutex_;
    bool running_ = false;
    int pushed_ = 0;
    int queued_ = 0;
    std::vector<unsigned char> result_;
    int resultRow_ = 0;
};
