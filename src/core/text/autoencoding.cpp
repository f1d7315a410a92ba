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
