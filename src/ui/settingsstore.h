// The per-user settings store: string values in the section "Startup
// options" of "My own Program". A missing key reads as the empty text.
//
// A store that cannot be read (a settings file the user may not read)
// reads as empty, so the program starts with its defaults; one that cannot
// be written (no home folder, a folder that may not be written, a file
// where the folder should be) keeps nothing. Neither passes in silence:
// each is told once per run, naming the file and the reason, to the
// problem handler, or to standard error when there is none.
#pragma once

#include <QString>

#include <functional>

QString GetSetting(const QString &key);
void SaveSetting(const QString &key, const QString &value);

void setSettingsProblemHandler(std::function<void(const QString &text)> handler);
// For tests: the next problem of each kind is told again.
void forgetToldSettingsProblems();
