/*
 * Builds the filter strings of the file dialogs from two tables of types, and reads suffixes back
 * out of filters and paths. Lower-case suffixes join the two directions: a stored filter is
 * matched, a typed name completed and a still's type chosen by them, not by the translated names
 * or a file's content. The questions about a still start from the path's suffix, and what a save
 * loses follows from the type that stillType gives. Nothing here opens or writes a file.
 */
#include "app/save_formats.h"

#include <QImageWriter>
#include <QRegularExpression>

#include "app/app_globals.h"
#include "app/map_loader.h"

namespace
{

QString text(const char *id)
{
    // Without a string table the id itself stands as the name; the patterns stay the same, so the
    // suffixes can still be read from the filter.
    return g_ml ? g_ml->value(id) : QString(id);
}

struct ImageType {
    const char *nameId;
    // Separated by spaces; the first one is the suffix withTypeSuffix appends, so "*.jpg *.jpeg"
    // completes "a" to "a.jpg".
    const char *patterns;
};
const ImageType kImageTypes[] = {
    {"ids_ftpng", "*.png"},
    {"ids_ftjpeg", "*.jpg *.jpeg"},
    {"ids_fttiff", "*.tif *.tiff"},
    {"ids_ftfits", "*.fits"},
};
// Types the program opens but never writes a still as.
const ImageType kOpenOnlyTypes[] = {
    {"ids_ftbmp", "*.bmp"},
};

QString named(const QString &name, const QString &patterns)
{
    return name + " (" + patterns + ")";
}

} // namespace

QString imageSaveFilters()
{
    QStringList filters, all;
    for (const ImageType &t : kImageTypes) {
        filters << named(text(t.nameId), t.patterns);
        all << t.patterns;
    }
    // Its first pattern comes from the table's first row: a name typed without a suffix under this
    // filter becomes a .png.
    filters << named(text("ids_allsupported"), all.join(' '));
    return filters.join(";;");
}

QString imageOpenFilters()
{
    QStringList filters, all;
    const auto add = [&](const ImageType &t) {
        filters << named(text(t.nameId), t.patterns);
        all << t.patterns;
    };
    for (const ImageType &t : kImageTypes)
        add(t);
    for (const ImageType &t : kOpenOnlyTypes)
        add(t);
    // Put in front only now, since its patterns are complete only after both tables have been
    // walked.
    filters.prepend(named(text("ids_allsupported"), all.join(' ')));
    return filters.join(";;");
}

QString csvSaveFilter()
{
    return named(text("ids_ftcsv"), "*.csv");
}

QStringList filterSuffixes(const QString &filter)
{
    // A space, a semicolon or the closing parenthesis ends a suffix; "*" and "*.*" yield none.
    static const QRegularExpression kPattern("\\*\\.([A-Za-z0-9_+-]+)");
    QStringList out;
    auto it = kPattern.globalMatch(filter);
    while (it.hasNext()) {
        const QString s = it.next().captured(1).toLower();
        if (!out.contains(s))
            out << s;
    }
    return out;
}

QString matchingFilter(const QString &stored, const QString &filters)
{
    const QStringList wanted = filterSuffixes(stored);
    if (wanted.isEmpty())
        return stored;
    // The lists must agree in order too. Whole matches are tried first, so "*.png" finds the PNG
    // filter even where the filter of all types stands before it.
    for (const QString &f : filters.split(";;", Qt::SkipEmptyParts))
        if (filterSuffixes(f) == wanted)
            return f;
    // An older setting names one pattern of a filter that has several ("*.jpg", "*.tiff"):
    // the first filter that holds it.
    if (wanted.size() == 1)
        for (const QString &f : filters.split(";;", Qt::SkipEmptyParts))
            if (filterSuffixes(f).contains(wanted[0]))
                return f;
    return stored;
}

QString fileSuffix(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    const int dot = name.lastIndexOf('.');
    // A dot at 0 is a hidden file's, -1 means no dot: ".png" and "shot." have no suffix,
    // "a.tar.gz" has "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1).toLower();
}

QString withTypeSuffix(const QString &path, const QString &filter, const SuffixCheck &keep)
{
    const QString suffix = filterSuffixes(filter).value(0);
    if (suffix.isEmpty() || path.isEmpty() || path.endsWith('/'))
        return path;
    const QString own = fileSuffix(path);
    if (!own.isEmpty() && (!keep || keep(own)))
        return path;
    QString base = path;
    // One dot goes, so "shot." becomes "shot.png" and not "shot..png".
    if (base.endsWith('.') && base.size() > 1 && !base.endsWith("/."))
        base.chop(1);
    return base + "." + suffix;
}

StillType stillType(const QString &path)
{
    const QString suffix = fileSuffix(path);
    if (suffix.isEmpty())
        return StillType::Unknown;
    static const char *const kLayered[] = {"jpg", "jpeg", "png", "tif", "tiff"};
    for (const char *s : kLayered)
        if (suffix == QLatin1String(s))
            return StillType::Layered;
    if (suffix == QLatin1String("fits"))
        return StillType::Fits;
    // Asked each time: the writers are plugins, known only once the application runs.
    return QImageWriter::supportedImageFormats().contains(suffix.toLatin1()) ? StillType::PixelsOnly
                                                                             : StillType::Unknown;
}

bool isStillSuffix(const QString &suffix)
{
    // An empty suffix leaves "x.", which has no suffix and so is Unknown.
    return stillType("x." + suffix) != StillType::Unknown;
}

bool stillKeepsAlpha(const QString &path)
{
    const QString suffix = fileSuffix(path);
    return suffix == "png" || suffix == "tif" || suffix == "tiff";
}

QStringList lostOnSave(const QString &path, const StillContent &content)
{
    QStringList lost;
    switch (stillType(path)) {
    case StillType::Layered:
    case StillType::Unknown: // nothing is written at all: the failure says so
        return lost;
    case StillType::Fits:
        // The FITS writer takes the bare pixels in either mode.
        if (content.shapes)
            lost << "ids_object";
        // The resolution counts as lost only in layer mode. With all three present and the shapes
        // burned in, FITS reports the shapes and the watermark, a PixelsOnly type nothing.
        if (content.calibrated && content.withLayer)
            lost << "ids_calibrate";
        if (content.watermark)
            lost << "ids_watermark";
        return lost;
    case StillType::PixelsOnly:
        // Burned shapes and the watermark are pixels; only the maker note has no place.
        if (content.withLayer) {
            if (content.shapes)
                lost << "ids_object";
            if (content.calibrated)
                lost << "ids_calibrate";
        }
        return lost;
    }
    // Reached only by a value outside the enum, as each case above returns.
    return lost;
}

int stillQuality(const QString &path)
{
    return fileSuffix(path) == "png" ? -1 : 100;
}
