#include "autoencoding.h"

#include "filetext.h"
#include "utf8bytes.h"

#include <QTextCodec>

namespace AutoEncoding {

QTextCodec* codecFor(const QByteArray& bytes, QTextCodec* fallback)
{
    const FileText::ByteOrderMark mark = FileText::byteOrderMark(bytes);
    if (mark.codec)
        return mark.codec;
    // Zero bytes are no UTF-8 text, but they are UTF-16 or UTF-32 text, which a fallback may name.
    if (fallback && FileText::isWide(fallback) && bytes.contains('\0'))
        return fallback;
    if (Utf8Bytes::isValid(bytes))
        return QTextCodec::codecForMib(106);
    return fallback;
}

QTextCodec* defaultFallback()
{
    QTextCodec* system = QTextCodec::codecForLocale();
    if (system->mibEnum() == 106)
        return QTextCodec::codecForName("GBK");
    return system;
}

} // namespace AutoEncoding
