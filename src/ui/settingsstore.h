// The per-user settings store: string values in the section "Startup
// options" of "My own Program". A missing key reads as the empty text.
#pragma once

#include <QString>

QString GetSetting(const QString &key);
void SaveSetting(const QString &key, const QString &value);
