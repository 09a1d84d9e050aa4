#pragma once

#include <QIcon>

#include "MTPKit/codec/MTPObject.h"

class QPainter;
class QRect;

namespace corvane {

class BrowserModel;

// The picture of a phone object in the file views: its thumbnail when the browser has
// one, else the folder symbol for folders, a symbol for the family of the type its
// extension names (pictures, films, sound, text, laid-out documents), or a plain
// document. One type icon per extension, made once.
namespace FileIcon {

// Icons larger than this ask the browser for the object's thumbnail; smaller ones show a
// thumbnail only when another view has loaded it.
constexpr int thumbnailAskedAbove = 30;

QIcon typeIcon(const mtpkit::MTPObject &object);
// Draws the object's picture in the square `box`: a document preview whole; a phone
// thumbnail whole with rounded corners and a faint shadow when large, filling the square
// when small; the type icon without a thumbnail.
void paint(QPainter &painter, const QRect &box, const mtpkit::MTPObject &object, const BrowserModel &browser);

} // namespace FileIcon

} // namespace corvane
