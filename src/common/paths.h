// Paths as the program joins and compares them: "/" separates, and a path
// is taken as written (nothing is cleaned or resolved).
#pragma once

#include <QString>

// The folder, one "/" unless it ends in one already, then the name; an
// empty folder gives "/" and the name.
QString joinPath(const QString &folder, const QString &name);

// True when path is root or lies below it, folder by folder: "/home/ana"
// lies under "/home" but not under "/ho". Everything lies under "/".
bool isUnder(const QString &path, const QString &root);
