#pragma once
// An SVG picture drawn with QPainter (QtSvg's generator), kept apart so that only this file
// builds against QtSvg.
#include <QSize>
#include <QString>
#include <functional>

class QPainter;

namespace mv {

// Writes the drawing as an SVG file of the size; false when the file cannot be written.
bool writeSvgPicture(const QString& file, QSize size, const QString& title, const std::function<void(QPainter&)>& draw);

}  // namespace mv
