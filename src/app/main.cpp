// Tavrel: the program starts by creating its main window, whose construction
// is the start-up sequence, and lives as long as that window.
#include "ui/frmmain.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    QApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tavrel"));
    // Qt draws SVG only with its SVG module, which not every system has; the
    // picture made from the same drawing always loads.
    const bool svg = QImageReader::supportedImageFormats().contains("svg");
    QApplication::setWindowIcon(
        QIcon(svg ? QStringLiteral(":/icons/tavrel.svg") : QStringLiteral(":/icons/tavrel.png")));

    frmMain window;
    window.show();
    return app.exec();
}
