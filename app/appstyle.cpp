#include "app/appstyle.h"

#include <QApplication>
#include <QGroupBox>
#include <QList>
#include <QPaintEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QRegion>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtWidgets/qdrawutil.h>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

class ApplicationStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // Qt's raster engine hands every blend, stretched blit and line longer than about a hundred
    // spans to its thread pool, waking its threads and waiting for them, which costs far more than
    // the few thousand pixels of a frame or a scroll bar. Fusion draws a group box's frame as one
    // border pixmap stretched over the whole box, and a scroll bar's groove and edges as long
    // fills and lines, so a tall page waited on those threads several dozen times per repaint.
    // These two are drawn in bands short enough for the engine to draw on the spot, which gives
    // the same pixels: under a clip of one rectangle the engine also takes its plain blit.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_FrameGroupBox && option && painter) {
            const QList<QRect> bands = inBands(*painter, option->rect, Qt::Vertical);
            if (!bands.isEmpty()) {
                if (drawsFusionFrame()) {
                    const QRect frame = fusionFrame(*option, widget);
                    for (const QRect& band : bands) {
                        painter->save();
                        painter->setClipRect(band, Qt::IntersectClip);
                        qDrawBorderPixmap(painter, frame, QMargins(6, 6, 6, 6), m_fusionFrame);
                        painter->restore();
                    }
                } else {
                    drawInBands(*painter, bands, [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
                }
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        if (control == CC_ScrollBar && option && painter) {
            const Qt::Orientation along = option->rect.height() > option->rect.width() ? Qt::Vertical : Qt::Horizontal;
            const QList<QRect> bands = inBands(*painter, option->rect, along);
            if (!bands.isEmpty()) {
                drawInBands(*painter, bands, [&] { QProxyStyle::drawComplexControl(control, option, painter, widget); });
                return;
            }
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

private:
    // Fusion of Qt 6.4 loads its frame's pixmap anew from the resources at every frame it draws,
    // which costs more than the drawing, once per band. Its frame is drawn here as Fusion draws it,
    // from the pixmap loaded once.
    bool drawsFusionFrame() const
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
        if (!baseStyle() || baseStyle()->name().compare(u"fusion"_s, Qt::CaseInsensitive) != 0)
            return false;
        if (m_fusionFrame.isNull())
            m_fusionFrame.load(u":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"_s);
        return !m_fusionFrame.isNull();
#else
        return false;
#endif
    }
    // Where Fusion puts the frame: below the title, or near the top of a box that has neither a
    // title nor a check box.
    QRect fusionFrame(const QStyleOption& option, const QWidget* widget) const
    {
        constexpr int groupBoxTopMargin = 3;
        const auto* box = qobject_cast<const QGroupBox*>(widget);
        const int topMargin = box && !box->isCheckable() && box->title().isEmpty()
                                  ? groupBoxTopMargin
                                  : std::max(baseStyle()->pixelMetric(PM_ExclusiveIndicatorHeight),
                                             option.fontMetrics.height()) +
                                        groupBoxTopMargin;
        return option.rect.adjusted(0, topMargin, 0, 0);
    }

    mutable QPixmap m_fusionFrame;

    // The engine splits what spans more than 95 lines (or pixels, along a line).
    static constexpr int kBandLength = 95;
    // Past this many bands the drawing repeated in each costs more than the engine's wait.
    static constexpr int kMostBands = 48;

    // The part of `rect` (in the painter's coordinates) the paint may touch, cut across `along` into
    // rectangles no longer than a band; empty where nothing needs cutting or it cannot be said.
    // What may be touched is the engine's system clip, which the widget system sets to the region
    // being painted less opaque children.
    static QList<QRect> inBands(QPainter& painter, const QRect& rect, Qt::Orientation along)
    {
        const bool rows = along == Qt::Vertical;
        if ((rows ? rect.height() : rect.width()) <= kBandLength)
            return {};
        QPaintEngine* engine = painter.paintEngine();
        const QTransform toDevice = painter.deviceTransform();
        if (!engine || toDevice.type() > QTransform::TxTranslate || painter.device()->devicePixelRatio() != 1.0)
            return {};
        QRegion exposed = QRegion(rect);
        const QRegion system = engine->systemClip();
        if (!system.isEmpty())
            exposed &= system.translated(-qRound(toDevice.dx()), -qRound(toDevice.dy()));
        QList<QRect> bands;
        for (const QRect& part : exposed) {
            const int first = rows ? part.top() : part.left();
            const int end = rows ? part.bottom() + 1 : part.right() + 1;
            for (int at = first; at < end; at += kBandLength) {
                if (bands.size() == kMostBands)
                    return {};
                const int length = std::min(kBandLength, end - at);
                bands.append(rows ? QRect(part.left(), at, part.width(), length)
                                  : QRect(at, part.top(), length, part.height()));
            }
        }
        return bands;
    }

    // Draws once per band, each time bounded by the band as the painter's clip and as the engine's
    // system clip. The style sets clips of its own inside what it draws (Fusion does in a scroll
    // bar's groove); such a clip replaces the painter's but stays within the system clip, so that
    // nothing is drawn twice. The system clip is put back afterwards.
    template <class Draw> static void drawInBands(QPainter& painter, const QList<QRect>& bands, Draw draw)
    {
        QPaintEngine* engine = painter.paintEngine();
        const QRegion system = engine->systemClip();
        const QPoint toDevice(qRound(painter.deviceTransform().dx()), qRound(painter.deviceTransform().dy()));
        for (const QRect& band : bands) {
            const QRegion inDevice(band.translated(toDevice));
            engine->setSystemClip(system.isEmpty() ? inDevice : system & inDevice);
            painter.save();
            painter.setClipRect(band, Qt::IntersectClip);
            draw();
            painter.restore();
        }
        engine->setSystemClip(system);
    }
};

} // namespace

void InstallApplicationStyle()
{
    if (dynamic_cast<ApplicationStyle*>(QApplication::style()))
        return;
    // The proxy takes its own copy of the current style; the application deletes the one it replaces.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (!base)
        base = QStyleFactory::create(QStringLiteral("Fusion"));
    QApplication::setStyle(new ApplicationStyle(base));
}
