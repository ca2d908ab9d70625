/*
 * Opens and truncates the file, points a QtSvg generator at it with the size and view box equal so
 * one unit is one pixel, runs the drawing between begin and end, and reports any file error after
 * closing.
 */
#include "listview/forms/SvgPicture.h"

#include <QFile>
#include <QPainter>
#include <QSvgGenerator>

namespace mv {

bool writeSvgPicture(const QString& file, QSize size, const QString& title, const std::function<void(QPainter&)>& draw) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QSvgGenerator svg;
    svg.setOutputDevice(&out);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(title);
    {
        QPainter p;
        if (!p.begin(&svg)) return false;
        draw(p);
        p.end();
    }
    out.close();
    return out.error() == QFileDevice::NoError;
}

}  // namespace mv
