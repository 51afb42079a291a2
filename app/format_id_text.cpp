/*
 * Expands printf-style conversions one at a time. formatIdText walks the text from left to right,
 * copies ordinary characters and matches a pattern at each '%'. The matched pieces go to
 * formatConversion, which converts the next argument to a fixed C type and builds a new format to
 * suit it, and formatOne runs snprintf on that. No format reaches snprintf without having passed
 * the pattern and the size limits.
 */
#include "app/format_id_text.h"

#include <cstdio>
#include <string>
#include <vector>

#include <QRegularExpression>

namespace
{

// Field widths and precisions beyond this are not formats a text needs; they are copied
// literally rather than letting a table text ask for a huge buffer.
constexpr int kMaxField = 512;

// Runs snprintf twice: first without a buffer to learn the length, then into a buffer with one
// byte more for the terminator. The compiler cannot check spec against T, so the caller must keep
// them matched.
template <typename T> QString formatOne(const std::string &spec, T value)
{
    const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0)
        return QString();
    std::vector<char> buf(size_t(n) + 1);
    std::snprintf(buf.data(), buf.size(), spec.c_str(), value);
    return QString::fromUtf8(buf.data(), n);
}

// The length modifier written in the text is not passed in; the one that fits the converted value
// is added here. So "%05hd" with 42 is formatted as "%05lld" with a long long and gives "00042".
QString formatConversion(const QString &flags, const QString &width, const QString &precision,
                         QChar conv, const QVariant &arg)
{
    const std::string base = ("%" + flags + width + precision).toStdString();
    switch (conv.toLatin1()) {
    case 'd':
    case 'i':
        return formatOne(base + "lld", static_cast<long long>(arg.toLongLong()));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return formatOne(base + "ll" + conv.toLatin1(),
                         static_cast<unsigned long long>(arg.toULongLong()));
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        return formatOne(base + conv.toLatin1(), arg.toDouble());
    case 'c': {
        // One character, given as a code or as the first character of a text.
        const QString c = (arg.type() == QVariant::String || arg.type() == QVariant::Char)
                              ? arg.toString().left(1)
                              : QString(QChar(arg.toInt()));
        // Printed as a string because one character may take several bytes in UTF-8. The precision
        // is left out, since "%.0s" would drop the character.
        return formatOne(("%" + flags + width + "s").toStdString(), c.toUtf8().constData());
    }
    default: // 's'
        return formatOne(base + "s", arg.toString().toUtf8().constData());
    }
}

} // namespace

QString formatIdText(const QString &text, const QVariantList &args)
{
    static const QRegularExpression kConv(
        QStringLiteral("%([-+ #0]*)([0-9]*)(\\.[0-9]+)?(hh|h|ll|l|L|j|z|t)?([diuxXofFeEgGsc])"));
    QString out;
    int next = 0;
    int i = 0;
    while (i < text.size()) {
        const QChar ch = text.at(i);
        if (ch != '%') {
            out += ch;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // Anchored, so that the match starts at this '%' and not at a later one.
        const QRegularExpressionMatch m = kConv.match(text, i, QRegularExpression::NormalMatch,
                                                      QRegularExpression::AnchoredMatchOption);
        // The digits are counted as well because toInt() gives 0 for a number that overflows,
        // which would pass the limit. "%600d" fails on its value, a width of eleven digits on its
        // length.
        const bool tooLong =
            m.hasMatch() &&
            (m.captured(2).size() > 3 || m.captured(3).size() > 4 ||
             m.captured(2).toInt() > kMaxField || m.captured(3).mid(1).toInt() > kMaxField);
        if (!m.hasMatch() || tooLong) {
            out += ch; // not a conversion this formatter knows: kept as written
            ++i;
            continue;
        }
        // With "%d/%d" and the single argument 3 the result is "3/".
        if (next < args.size())
            out += formatConversion(m.captured(1), m.captured(2), m.captured(3),
                                    m.captured(5).at(0), args.at(next));
        ++next;
        i = m.capturedEnd(0);
    }
    return out;
}
