#pragma once
// Formatting of string-table texts that hold printf-style conversions. The texts are user-
// editable files, so they are never handed to printf as formats: each recognised conversion
// is formatted on its own with its argument converted to the type the conversion expects.

#include <QString>
#include <QVariantList>

// Recognises "%%" and %[-+ #0]*[0-9]*(.[0-9]+)?(hh|h|l|ll|L|j|z|t)?[diuxXofFeEgGsc]; each
// conversion takes the next argument (a missing one gives empty text, extra ones are ignored).
// %n, %p, "*" widths, over-long widths or precisions and unknown forms are copied literally.
QString formatIdText(const QString &text, const QVariantList &args);
