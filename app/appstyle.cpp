#include "app/appstyle.h"

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QList>
#include <QPaintEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QRegion>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVarLengthArray>
#include <QtWidgets/qdrawutil.h>
#include <algorithm>
#include <optional>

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
            if (drawsFusionFrame()) {
                const QRect frame = fusionFrame(*option, widget);
                if (bands.isEmpty()) {
                    drawFusionFrame(*painter, frame, frame);
                } else {
                    for (const QRect& band : bands) {
                        painter->save();
                        painter->setClipRect(band, Qt::IntersectClip);
                        drawFusionFrame(*painter, frame, band);
                        painter->restore();
                    }
                }
                return;
            }
            if (!bands.isEmpty()) {
                drawInBands(*painter, bands, [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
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
                drawInBands(*painter, bands,
                            [&] { QProxyStyle::drawComplexControl(control, option, painter, widget); });
                return;
            }
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    // Fusion measures a group box's title, laying its text out anew, several times at every paint of
    // the box; the places it gives are kept for the options they were asked with. The measure needs
    // nothing else under Fusion of Qt 6.4: its font metrics carry the font and its resolution.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget) const override
    {
        const auto* box = control == CC_GroupBox ? qstyleoption_cast<const QStyleOptionGroupBox*>(option) : nullptr;
        if (!box || !drawsFusionFrame())
            return QProxyStyle::subControlRect(control, option, subControl, widget);
        const GroupBoxPlace asked{subControl,        box->rect,        box->text,          box->fontMetrics,
                                  box->features,     box->subControls, box->textAlignment, box->lineWidth,
                                  box->midLineWidth, box->direction,   box->state,         {}};
        for (const GroupBoxPlace& known : m_groupBoxPlaces)
            if (known.sameAskAs(asked))
                return known.place;
        GroupBoxPlace found = asked;
        found.place = QProxyStyle::subControlRect(control, option, subControl, widget);
        if (m_groupBoxPlaces.size() == kKeptGroupBoxPlaces)
            m_groupBoxPlaces.removeLast();
        m_groupBoxPlaces.prepend(found);
        return found.place;
    }

private:
    struct GroupBoxPlace
    {
        SubControl subControl;
        QRect rect;
        QString text;
        QFontMetrics fontMetrics;
        QStyleOptionFrame::FrameFeatures features;
        SubControls subControls;
        Qt::Alignment textAlignment;
        int lineWidth;
        int midLineWidth;
        Qt::LayoutDirection direction;
        State state;
        QRect place;

        bool sameAskAs(const GroupBoxPlace& o) const
        {
            return subControl == o.subControl && rect == o.rect && text == o.text && fontMetrics == o.fontMetrics &&
                   features == o.features && subControls == o.subControls && textAlignment == o.textAlignment &&
                   lineWidth == o.lineWidth && midLineWidth == o.midLineWidth && direction == o.direction &&
                   state == o.state;
        }
    };
    // The window's boxes, each at the places it has in the normal list and in the whole list.
    static constexpr qsizetype kKeptGroupBoxPlaces = 64;
    mutable QList<GroupBoxPlace> m_groupBoxPlaces;

    // Fusion of Qt 6.4 loads its frame's pixmap anew from the resources at every frame it draws,
    // which costs more than the drawing, once per band. Its frame is drawn here as Fusion draws it,
    // from the pixmap loaded once; the check of the middle's fill (middleColour) runs with that load,
    // at the first box laid out, in about a millisecond.
    bool drawsFusionFrame() const
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
        if (!baseStyle() || baseStyle()->name().compare(u"fusion"_s, Qt::CaseInsensitive) != 0)
            return false;
        if (m_fusionFrame.isNull()) {
            m_fusionFrame.load(u":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"_s);
            m_frameMiddle = middleColour(m_fusionFrame);
        }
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
        const int topMargin =
            box && !box->isCheckable() && box->title().isEmpty()
                ? groupBoxTopMargin
                : std::max(baseStyle()->pixelMetric(PM_ExclusiveIndicatorHeight), option.fontMetrics.height()) +
                      groupBoxTopMargin;
        return option.rect.adjusted(0, topMargin, 0, 0);
    }

    static constexpr int kFrameMargin = 6;

    // The frame as qDrawBorderPixmap draws it. Its middle, which is the whole box, is filled with the
    // one colour it is stretched from: the fill blends as the stretched blit does, at a fraction of
    // its cost. Its corners and edges are stretched once for the box's size, as qDrawBorderPixmap
    // stretches them, over nothing, and put down as they are at every paint: smoothed, the stretch is
    // a filtered texture fill, and the same pieces stretched anew for every band cost the most of the
    // box's paint. Only what lies within `within` is put down.
    void drawFusionFrame(QPainter& painter, const QRect& frame, const QRect& within) const
    {
        const int m = kFrameMargin;
        const bool asStretched = painter.deviceTransform().type() <= QTransform::TxTranslate &&
                                 painter.opacity() == 1.0 &&
                                 painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
                                 painter.device()->devicePixelRatio() == 1.0;
        if (!m_frameMiddle || !asStretched || frame.width() <= 2 * m || frame.height() <= 2 * m) {
            qDrawBorderPixmap(&painter, frame, QMargins(m, m, m, m), m_fusionFrame);
            return;
        }
        drawFrameFrom(painter, frame, within,
                      edgesOf(frame.size(), painter.testRenderHint(QPainter::SmoothPixmapTransform)), *m_frameMiddle);
    }

    // A frame's corners and edges of one size, stretched over nothing: the top and bottom rows with
    // their corners, the left and right columns between them.
    struct FrameEdges
    {
        QSize size;
        bool smooth = false;
        QImage top, bottom, left, right;
    };

    static FrameEdges stretchedEdges(const QPixmap& pixmap, const QSize& size, bool smooth)
    {
        const int m = kFrameMargin, w = size.width(), h = size.height();
        const QRect frame(QPoint(), size);
        const auto strip = [&](const QRect& part) {
            QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            painter.translate(-part.topLeft());
            drawFramePieces(painter, frame, pixmap, part);
            return image;
        };
        return {size,
                smooth,
                strip(QRect(0, 0, w, m)),
                strip(QRect(0, h - m, w, m)),
                strip(QRect(0, m, m, h - 2 * m)),
                strip(QRect(w - m, m, m, h - 2 * m))};
    }

    // The window's boxes, each at its size in the normal list and in the whole list.
    static constexpr qsizetype kKeptFrameEdges = 16;
    const FrameEdges& edgesOf(const QSize& size, bool smooth) const
    {
        for (qsizetype i = 0; i < m_frameEdges.size(); ++i)
            if (m_frameEdges[i].size == size && m_frameEdges[i].smooth == smooth)
                return m_frameEdges[i];
        if (m_frameEdges.size() == kKeptFrameEdges)
            m_frameEdges.removeLast();
        m_frameEdges.prepend(stretchedEdges(m_fusionFrame, size, smooth));
        return m_frameEdges.first();
    }

    // Cut to `within` here, not only by the clip: a fill or a blit the clip alone cuts still counts all
    // the box's lines, and so goes to the painting threads.
    static void drawFrameFrom(QPainter& painter, const QRect& frame, const QRect& within, const FrameEdges& edges,
                              const QColor& middle)
    {
        const int m = kFrameMargin;
        const auto put = [&](const QImage& image, const QRect& part) {
            const QRect shown = part & within;
            if (!shown.isEmpty())
                painter.drawImage(shown.topLeft(), image, shown.translated(-part.topLeft()));
        };
        put(edges.top, QRect(frame.left(), frame.top(), frame.width(), m));
        put(edges.bottom, QRect(frame.left(), frame.bottom() - m + 1, frame.width(), m));
        put(edges.left, QRect(frame.left(), frame.top() + m, m, frame.height() - 2 * m));
        put(edges.right, QRect(frame.right() - m + 1, frame.top() + m, m, frame.height() - 2 * m));
        painter.fillRect(frame.adjusted(m, m, -m, -m) & within, middle);
    }

    // qDrawBorderPixmap's eight outer pieces, each stretched from its part of the pixmap.
    static void drawFramePieces(QPainter& painter, const QRect& frame, const QPixmap& pixmap, const QRect& within)
    {
        const int m = kFrameMargin;
        const int xs[] = {frame.left(), frame.left() + m, frame.right() - m + 1, frame.left() + frame.width()};
        const int ys[] = {frame.top(), frame.top() + m, frame.bottom() - m + 1, frame.top() + frame.height()};
        const int sx[] = {0, m, pixmap.width() - m, pixmap.width()};
        const int sy[] = {0, m, pixmap.height() - m, pixmap.height()};
        QVarLengthArray<QPainter::PixmapFragment, 8> pieces;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                const QRect target(QPoint(xs[column], ys[row]), QPoint(xs[column + 1] - 1, ys[row + 1] - 1));
                if ((row == 1 && column == 1) || !target.intersects(within))
                    continue;
                const QRectF source(QPointF(sx[column], sy[row]), QPointF(sx[column + 1], sy[row + 1]));
                pieces.append(QPainter::PixmapFragment::create(
                    QPointF(0.5 * (xs[column] + xs[column + 1]), 0.5 * (ys[row] + ys[row + 1])), source,
                    qreal(target.width()) / source.width(), qreal(target.height()) / source.height()));
            }
        if (!pieces.isEmpty())
            painter.drawPixmapFragments(pieces.data(), int(pieces.size()), pixmap);
    }

    // The colour the pixmap's middle is stretched from, if it is of one colour and the frame drawn
    // with it and the edges stretched over nothing was seen to give qDrawBorderPixmap's pixels: over
    // a patterned ground, in both formats a window or a grab paints on, smoothed and not, at two sizes.
    static std::optional<QColor> middleColour(const QPixmap& pixmap)
    {
        const int m = kFrameMargin;
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull() || image.width() <= 2 * m || image.height() <= 2 * m || pixmap.devicePixelRatio() != 1.0)
            return std::nullopt;
        const QRgb first = image.pixel(m, m);
        for (int y = m; y < image.height() - m; ++y)
            for (int x = m; x < image.width() - m; ++x)
                if (image.pixel(x, y) != first)
                    return std::nullopt;
        const QColor middle = QColor::fromRgba(qUnpremultiply(first));
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
            for (const bool smooth : {false, true})
                for (const int scale : {1, 4}) {
                    QImage ground(pixmap.width() * scale + 40, pixmap.height() * scale + 30, format);
                    for (int y = 0; y < ground.height(); ++y)
                        for (int x = 0; x < ground.width(); ++x)
                            ground.setPixel(
                                x, y,
                                qRgb((x * 37 + y * 11) & 0xff, (x * 5 + y * 53) & 0xff, (x * 17 + y * 29) & 0xff));
                    QImage stretched = ground, filled = ground;
                    const QRect frame(3, 2, ground.width() - 7, ground.height() - 5);
                    {
                        QPainter painter(&stretched);
                        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
                        qDrawBorderPixmap(&painter, frame, QMargins(m, m, m, m), pixmap);
                    }
                    {
                        QPainter painter(&filled);
                        drawFrameFrom(painter, frame, frame, stretchedEdges(pixmap, frame.size(), smooth), middle);
                    }
                    if (stretched != filled)
                        return std::nullopt;
                }
        return middle;
    }

    mutable QPixmap m_fusionFrame;
    mutable std::optional<QColor> m_frameMiddle;
    mutable QList<FrameEdges> m_frameEdges;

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
