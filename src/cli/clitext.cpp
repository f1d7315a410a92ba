#include "clitext.h"

#include <QCoreApplication>

namespace CliText {

QString text(const char* source)
{
    return QCoreApplication::translate("darvio", source);
}

QString files(int count)
{
    return (count == 1 ? text("%1 file") : text("%1 files")).arg(count);
}

} // namespace CliText
