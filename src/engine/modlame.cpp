/*
 * Turns an encoder result code from 0 to 5 into fixed Slovenian text by a plain switch; a negative
 * code falls to the default too.
 */
#include "engine/modgeneral.h"

QString LameErrorText(int32_t code)
{
    switch (code) {
    case 0:
        return QStringLiteral("Ni Napake");
    case 1:
        return QStringLiteral("Napačen format");
    case 2:
        return QStringLiteral("Napačni parametri formata");
    case 3:
        return QStringLiteral("Obdelava ni možna");
    case 4:
        return QStringLiteral("Napačna obdelava");
    case 5:
        return QStringLiteral("Pomnilnik je premali");
    default:
        return QString();
    }
}
