/*
 * Maps an action's name to the picture its tool button shows. ToolIcon compares the whole name
 * first, then looks for name fragments, and the first match decides. The result is a picture of
 * the current style, a letter badge or a small sign painted here. The sign functions supply just
 * their strokes, in coordinates of the kSize square, while Drawn owns the canvas and runs them at
 * once.
 */
#include "manager/ToolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include <functional>

namespace mirro::man {

namespace {

constexpr int kSize = 32;  // drawn at twice the tool bar's size, scaled down

QIcon Drawn(const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(kSize, kSize);
    // A new pixmap's content is undefined, so it is cleared first; transparency lets the tool bar
    // show between the strokes.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // Painting must be finished before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

// Round caps reach half the pen width past each end point: Plus draws from 5 to 27 with width 6
// and so covers 2 to 30, just inside the 32-pixel canvas.
QPen Pen(const QColor& color, qreal width = 4.5) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QIcon Plus() {
    return Drawn([](QPainter& p) {
        p.setPen(Pen(QColor(0, 128, 0), 6));
        p.drawLine(16, 5, 16, 27);
        p.drawLine(5, 16, 27, 16);
    });
}

QIcon Pencil() {
    return Drawn([](QPainter& p) {
        p.setPen(Pen(QColor(30, 70, 160), 5));
        p.drawLine(9, 23, 25, 7);
        p.setPen(Pen(QColor(30, 70, 160), 2.5));
        p.drawLine(5, 27, 9, 23);
        p.drawLine(4, 28, 26, 28);
    });
}

QIcon Cross() {
    return Drawn([](QPainter& p) {
        p.setPen(Pen(QColor(190, 20, 20), 5.5));
        p.drawLine(7, 7, 25, 25);
        p.drawLine(25, 7, 7, 25);
    });
}

QIcon SortArrows() {
    return Drawn([](QPainter& p) {
        p.setPen(Pen(QColor(60, 60, 60), 3.5));
        p.drawLine(10, 5, 10, 27);
        p.drawLine(4, 11, 10, 5);
        p.drawLine(16, 11, 10, 5);
        p.drawLine(22, 5, 22, 27);
        p.drawLine(16, 21, 22, 27);
        p.drawLine(28, 21, 22, 27);
    });
}

QIcon Copy() {
    return Drawn([](QPainter& p) {
        p.setPen(Pen(QColor(60, 60, 60), 3));
        // The white fill lets the second sheet hide the corner of the first where they overlap (x
        // 12 to 20, y 10 to 23).
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(4, 4, 16, 19), 2, 2);
        p.drawRoundedRect(QRectF(12, 10, 16, 19), 2, 2);
    });
}

// A letter on a coloured badge.
QIcon Badge(const QString& text, const QColor& color) {
    return Drawn([text, color](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
        QFont font = p.font();
        // The size counts UTF-16 units; the arrow and the gear are one unit each, so they get the
        // 20-pixel font like the single letters.
        font.setPixelSize(text.size() > 1 ? 14 : 20);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, text);
    });
}

bool Has(const std::string& name, const char* word) { return name.find(word) != std::string::npos; }

}  // namespace

QIcon ToolIcon(const std::string& name, const QStyle& style) {
    if (name == "CloseDatabaseAction") return style.standardIcon(QStyle::SP_DialogCloseButton);
    if (name == "CommitAction") return style.standardIcon(QStyle::SP_DialogSaveButton);
    if (name == "RollbackAction") return Badge(QString::fromUtf8("\u21B6"), QColor(200, 110, 0));  // an undo arrow
    if (name == "SchemaSourceAction") return style.standardIcon(QStyle::SP_DriveHDIcon);
    if (name == "GroupGenerateAction") return Badge("G", QColor(0, 120, 130));
    if (name == "ClearLogAction") return style.standardIcon(QStyle::SP_LineEditClearButton);
    if (name == "ConfigAction") return Badge(QString::fromUtf8("\u2699"), QColor(90, 90, 90));  // a gear
    // From here on a fragment anywhere in the name is enough, and case matters. Order decides when
    // a name holds two of them: one with both "CopyFrom" and "Insert" gets the copy sheets, not
    // the plus.
    if (Has(name, "StatClear")) return Badge("0", QColor(120, 40, 140));
    if (Has(name, "CreateServerObjects")) return style.standardIcon(QStyle::SP_DriveNetIcon);
    if (Has(name, "CreateObjects")) return Badge("C", QColor(20, 110, 40));
    if (Has(name, "CopyFrom")) return Copy();
    if (Has(name, "Insert")) return Plus();
    if (Has(name, "Edit")) return Pencil();
    if (Has(name, "Delete")) return Cross();
    if (Has(name, "Sort")) return SortArrows();
    return {};
}

}  // namespace mirro::man
