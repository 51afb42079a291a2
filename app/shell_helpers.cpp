/*
 * Small stateless conversions for times, exposure values, typed text and file names, plus a
 * blocking sleep. The two exposure functions undo each other apart from truncation, and both
 * overwrite their argument while returning the exact value.
 */
#include "app/shell_helpers.h"

#include <cmath>
#include <cstdint>

#include <unistd.h>

#include <QByteArray>

// Each step takes the remainder of the one before: 3723004005 gives 1 h, 2 min, 3 s, 4 ms and 5
// us.
void formatTime(quint64 us, uint &h, uint &m, uint &s, uint &ms, uint &usRest)
{
    h = uint(us / 3600000000ULL);
    quint64 rest = us % 3600000000ULL;
    m = uint(rest / 60000000ULL);
    rest %= 60000000ULL;
    s = uint(rest / 1000000ULL);
    rest %= 1000000ULL;
    ms = uint(rest / 1000);
    usRest = uint(rest % 1000);
}

double powExpTime(qint64 *v)
{
    // The low 32 bits are read as signed, so 0xFFFFFFFF counts as -1 and gives 500000 us.
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(*v));
    const double us = std::pow(2.0, n) * 1000000;
    *v = static_cast<qint64>(us);
    return us;
}

double logExpTime(qint64 *v)
{
    // *v must be above zero for the logarithm to be finite. 300000 us returns about -1.74 and
    // stores -1.
    const float seconds = static_cast<float>(*v) / 1000000.0f;
    const double r = std::log(static_cast<double>(seconds)) / 0.6931471805599453;
    *v = static_cast<qint64>(r);
    return r;
}

int delay(unsigned long ms)
{
    return usleep(static_cast<useconds_t>(ms * 1000));
}

QString singleByteCharSet(const QString &text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (int i = 0; i < in.size();) {
        const uint8_t b0 = uint8_t(in[i]);
        // Only complete three-byte sequences are decoded; other bytes are copied unchanged, so
        // shorter and longer characters survive. U+FF11 becomes 0xFF11 - 0xFEE0 = 0x31, the digit
        // 1.
        if ((b0 & 0xF0) == 0xE0 && i + 2 < in.size()) {
            const unsigned c = ((b0 & 0x0Fu) << 12) | ((uint8_t(in[i + 1]) & 0x3Fu) << 6) |
                               (uint8_t(in[i + 2]) & 0x3Fu);
            if (c == 0x3000)
                out += ' ';
            else if (c >= 0xFF01 && c <= 0xFF5E)
                out += char(c - 0xFEE0);
            else
                out += in.mid(i, 3);
            i += 3;
        } else {
            out += char(b0);
            ++i;
        }
    }
    return QString::fromUtf8(out);
}

bool saveSupportFormat(QString fileName, QString &filter)
{
    const int dot = fileName.lastIndexOf('.');
    // A name without a dot, or with its only dot in front, leaves filter untouched.
    if (dot <= 0)
        return false;
    const QString ext = fileName.mid(dot + 1);
    static const char *const kStill[] = {"jpg", "jpeg", "png", "tiff", "tif"};
    for (const char *e : kStill)
        if (ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0)
            return true;
    filter = "*." + ext;
    return false;
}
