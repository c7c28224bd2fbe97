#include "dialogs/dbcontrols.h"

#include "db/errors.h"
#include "db/ttable.h"
#include "db/ttablemodel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTimer>

#include <array>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

void runDirect(const std::function<void()>& command)
{
    try {
        command();
    } catch (const EMyInvalid&) {
    } catch (const EDatabaseError&) {
    }
}

// The cell editor of a secret column echoes what is typed as the style's password character.
class GridDelegate final : public QStyledItemDelegate
{
public:
    GridDelegate(TTableModel& model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        const TField* field = m_model.fieldAt(index.column());
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            if (field && m_model.isMasked(*field))
                line->setEchoMode(QLineEdit::Password);
            TTableModel* model = &m_model;
            connect(line, &QLineEdit::textEdited, line,
                    [model, cell = QPersistentModelIndex(index)] { model->beginCellEdit(cell); });
        }
        return editor;
    }

private:
    TTableModel& m_model;
};

// The row indicator column: as wide as its widest mark, measured once for the font and the style.
// The header's own measure reads the labels of up to 200 rows, and the mark moving from row to row
// makes it measure again on every move of the current row.
class RowIndicatorHeader final : public QHeaderView
{
public:
    explicit RowIndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

    QSize sizeHint() const override
    {
        if (count() == 0)
            return QHeaderView::sizeHint();
        if (m_width < 0) {
            m_width = 0;
            for (const bool bold : {false, true}) {
                QFont font = this->font();
                font.setBold(bold); // the selected row's mark is highlighted
                for (const QString& mark : {u"\u25B6"_s, u"I"_s, u"*"_s}) {
                    QStyleOptionHeader option;
                    initStyleOption(&option);
                    option.fontMetrics = QFontMetrics(font);
                    option.text = mark;
                    m_width = std::max(
                        m_width, style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this).width());
                }
            }
        }
        return {m_width, length()};
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_width = -1;
        QHeaderView::changeEvent(event);
    }

private:
    mutable int m_width = -1;
};

// The column titles, each measured once in the header's font. The header measures every title
// again, laying its text out, at every reset of the rows and every change of the titles: twice each
// time a table closes and opens.
class TitleHeader final : public QHeaderView
{
public:
    explicit TitleHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        const QAbstractItemModel* source = model();
        if (!source)
            return QHeaderView::sectionSizeFromContents(logicalIndex);
        // A title with a size, font or picture of its own is measured as the header measures it.
        for (const int role : {Qt::SizeHintRole, Qt::FontRole, Qt::DecorationRole})
            if (source->headerData(logicalIndex, orientation(), role).isValid())
                return QHeaderView::sectionSizeFromContents(logicalIndex);
        const QString title = source->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
        auto& sizes = m_sizes[isSortIndicatorShown() ? 1 : 0];
        const auto known = sizes.constFind(title);
        if (known != sizes.cend())
            return *known;
        const QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        sizes.insert(title, size);
        return size;
    }

    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            for (auto& sizes : m_sizes)
                sizes.clear();
        QHeaderView::changeEvent(event);
    }

private:
    // Without the sort mark and with it.
    mutable std::array<QHash<QString, QSize>, 2> m_sizes;
};

} // namespace

DBGrid::DBGrid(TTable& table, const QString& name, QWidget* parent) : QTableView(parent), m_table(table)
{
    setObjectName(name);
    m_model = new TTableModel(table, this);
    setModel(m_model);
    setItemDelegate(new GridDelegate(*m_model, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setAlternatingRowColors(false);
    // The grid paints its whole rectangle: a repaint of its scroll bars or frame repaints no group
    // box under it.
    setAutoFillBackground(true);
    setMinimumSize(60, 48);
    auto* rowHeader = new RowIndicatorHeader(this);
    rowHeader->setSectionsClickable(true); // as the view's own: a click on a row's header selects it
    rowHeader->setHighlightSections(true);
    setVerticalHeader(rowHeader);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setMinimumWidth(14);
    auto* titles = new TitleHeader(this);
    titles->setSectionsClickable(true); // as the view's own
    setHorizontalHeader(titles);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    connect(m_model, &TTableModel::currentRowChanged, this, &DBGrid::followCurrentRow);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        applyColumnWidths();
        // followCurrentRow lays the rows out before it scrolls to the current one. Without a row to
        // scroll to (a closed table) the layout waits for the event loop, so that a close followed by
        // an open lays the grid out once.
        followCurrentRow(m_model->currentRow());
    });
    // The view has submitted the row it leaves by now; when that post failed, the row being edited
    // stays current and the cursor goes back to it.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (m_model->endUserMove())
                    followCurrentRow(m_model->currentRow());
                else if (!m_following && current.isValid() && current.row() != m_model->currentRow())
                    m_model->setCurrentRow(current.row());
                // The view selects the row it was moved to after this; when the component stands on
                // another one (a failed move, rows read anew around it) the selection goes there.
                if (!m_following && current.isValid() && current.row() != m_model->currentRow())
                    QTimer::singleShot(0, this, [this] { followCurrentRow(m_model->currentRow()); });
            });
    connect(&table, &TTable::fieldsChanged, this, &DBGrid::applyColumnWidths);
    connect(qApp, &QApplication::focusChanged, this, &DBGrid::onFocusChanged);
    // Rows read or dropped above the screen must not move what the user sees.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        if (verticalScrollBar()->sliderPosition() == verticalScrollBar()->minimum() && m_model->canFetchBefore())
            m_model->fetchBefore();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        if (first == 0 && last + 1 < m_model->rowCount())
            shiftRows(last - first + 1);
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        if (first == 0)
            shiftRows(first - last - 1);
    });
    applyColumnWidths();
}

// A current row dropped out of the model's window is no move of the user: the view keeps no current
// index rather than moving it to a neighbour and scrolling there.
void DBGrid::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() >= start && current.row() <= end) {
        const QSignalBlocker blocker(selectionModel());
        selectionModel()->clearCurrentIndex();
    }
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (!m_following && current.row() != previous.row())
        m_model->beginUserMove();
    QTableView::currentChanged(current, previous);
}

void DBGrid::shiftRows(int rows)
{
    QScrollBar* bar = verticalScrollBar();
    const int step =
        verticalScrollMode() == QAbstractItemView::ScrollPerItem ? 1 : verticalHeader()->defaultSectionSize();
    bar->setValue(bar->sliderPosition() + rows * step);
}

void DBGrid::setGuard(ControlGuard guard)
{
    m_guard = guard;
    m_model->setGuard(std::move(guard));
}

void DBGrid::setEditable(bool editable)
{
    m_editable = editable;
    setEditTriggers(editable ? (QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed)
                             : QAbstractItemView::NoEditTriggers);
}

void DBGrid::setRowsHint(int rows)
{
    m_rowsHint = rows;
    updateGeometry();
}

void DBGrid::setMinimumRows(int rows)
{
    setMinimumHeight(heightForRows(rows));
}

int DBGrid::heightForRows(int rows) const
{
    int height = 2 * frameWidth() + rows * verticalHeader()->defaultSectionSize();
    if (!horizontalHeader()->isHidden())
        height += horizontalHeader()->sizeHint().height();
    if (horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && m_fillField.isEmpty())
        height += horizontalScrollBar()->sizeHint().height();
    return height;
}

int DBGrid::visibleRows() const
{
    return viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize());
}

void DBGrid::setFillField(const QString& fieldName)
{
    m_fillField = fieldName;
    horizontalHeader()->setStretchLastSection(fieldName.isEmpty());
    applyColumnWidths();
}

QSize DBGrid::sizeHint() const
{
    QSize hint = QTableView::sizeHint();
    if (m_rowsHint > 0)
        hint.setHeight(heightForRows(m_rowsHint));
    return hint;
}

void DBGrid::closeCellEditor(bool keepText)
{
    QWidget* editor = QApplication::focusWidget();
    if (state() != QAbstractItemView::EditingState || !editor || !isAncestorOf(editor))
        return;
    if (keepText)
        commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void DBGrid::run(const std::function<void()>& command)
{
    if (m_guard)
        m_guard(command);
    else
        runDirect(command);
}

void DBGrid::followCurrentRow(int row)
{
    // The selection model submits the model on every change of its current row; a move made by
    // the component itself must not post (or, worse, save an untouched new row).
    const QSignalBlocker blocker(selectionModel());
    m_following = true;
    const int left = currentIndex().isValid() ? currentIndex().row() : -1;
    if (row < 0) {
        selectionModel()->clearSelection();
    } else {
        const QModelIndex current = currentIndex();
        const int column = current.isValid() ? current.column() : 0;
        const QModelIndex target = m_model->index(row, std::max(0, std::min(column, m_model->columnCount() - 1)));
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // After a reset the scroll bar still has the old window's range: scrolling in it would stop at
        // its end, where the view takes the row for the last one and asks for the next page.
        executeDelayedItemsLayout();
        scrollTo(target);
    }
    m_following = false;
    // With its signals blocked the selection repainted nothing: the row it left and the row it
    // reached are repainted, and the rest of the grid, unchanged, is not (a reset or a scroll repaints
    // what it changed itself).
    for (const int changed : {left, row}) {
        if (changed < 0 || changed >= m_model->rowCount())
            continue;
        viewport()->update(QRect(0, rowViewportPosition(changed), viewport()->width(), rowHeight(changed)));
    }
    verticalHeader()->viewport()->update();
}

void DBGrid::applyColumnWidths()
{
    // A narrow column holds a code, a date or a time: its characters are as wide as a digit, and
    // the average letter is narrower. A wide one holds running text, where the average fits.
    const int averageWidth = fontMetrics().averageCharWidth();
    const int digitWidth = std::max(averageWidth, fontMetrics().horizontalAdvance(u'0'));
    for (int column = 0; column < m_model->columnCount(); ++column) {
        TField* field = m_model->fieldAt(column);
        // The fill column gets its width once, below: set to its own width first and fitted after,
        // it would be resized twice on every reset of the rows, and the grid repainted for each.
        if (!field || (!m_fillField.isEmpty() && field->name() == m_fillField))
            continue;
        int chars = field->displayWidth();
        if (chars <= 0 && field->dataType() == schema::ColumnType::DateTime)
            chars = 19; // "dd.mm.yyyy hh:mm:ss"
        if (chars <= 0)
            chars = field->size() > 0 ? std::min(field->size(), 24) : 12;
        const int label = titleWidth(field->displayLabel()) + 12;
        setColumnWidth(column, std::max(label, chars * (chars <= 20 ? digitWidth : averageWidth) + 10));
    }
    fitFillColumn();
}

// Laying a title out costs more than all the rest of setting the widths, and the widths are set at
// every reset of the rows; so each title is measured once in the grid's font.
int DBGrid::titleWidth(const QString& title) const
{
    const auto known = m_titleWidths.constFind(title);
    if (known != m_titleWidths.cend())
        return *known;
    const int width = fontMetrics().horizontalAdvance(title);
    m_titleWidths.insert(title, width);
    return width;
}

void DBGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_titleWidths.clear();
    QTableView::changeEvent(event);
}

void DBGrid::fitFillColumn()
{
    if (m_fillField.isEmpty() || m_fitting)
        return;
    int fill = -1;
    int others = 0;
    for (int column = 0; column < m_model->columnCount(); ++column) {
        TField* field = m_model->fieldAt(column);
        if (field && field->name() == m_fillField)
            fill = column;
        else if (!isColumnHidden(column))
            others += columnWidth(column);
    }
    if (fill < 0)
        return;
    const int label = titleWidth(m_model->fieldAt(fill)->displayLabel()) + 12;
    const int least = std::max(label, 12 * fontMetrics().averageCharWidth());
    m_fitting = true;
    setColumnWidth(fill, std::max(least, viewport()->width() - others));
    m_fitting = false;
}

void DBGrid::updateGeometries()
{
    const auto ranges = [this] {
        return std::array{verticalScrollBar()->minimum(), verticalScrollBar()->maximum(),
                          horizontalScrollBar()->minimum(), horizontalScrollBar()->maximum()};
    };
    const auto before = ranges();
    QTableView::updateGeometries();
    fitFillColumn();
    // A scroll bar whose range changed has the scroll area lay its children out again through a
    // queued call, which raises both scroll bars and so repaints them and the frame under them once
    // more, after the grid was painted. Laid out now, that repaint joins the one already pending.
    if (!m_layingOut && ranges() != before) {
        m_layingOut = true;
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        m_layingOut = false;
    }
}

// The grid is left when the focus goes from it, or from its cell editor, to another control of the
// same window; a box or another window taking the focus leaves nothing. The editor has committed its
// text by then.
void DBGrid::onFocusChanged(QWidget* old, QWidget* now)
{
    if (!old || (old != this && !isAncestorOf(old)))
        return;
    if (!now || now == this || isAncestorOf(now) || now->window() != window())
        return;
    if (m_table.state() == TableState::Insert && !m_table.modified())
        run([this] { m_table.cancel(); });
    emit exited();
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    // Down in the cell editor on the table's last row: the typed text is saved, then the move goes on
    // past the end as it does outside the editor.
    if (state() == QAbstractItemView::EditingState && event->key() == Qt::Key_Down &&
        event->modifiers() == Qt::NoModifier && m_model->currentRow() >= 0 &&
        m_model->currentRow() == m_model->rowCount() - 1 && !m_model->canFetchMore({})) {
        QWidget* editor = QApplication::focusWidget();
        if (editor && isAncestorOf(editor)) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
        }
        if (m_table.state() != TableState::Browse)
            return;
    }
    if (state() != QAbstractItemView::EditingState && m_table.active()) {
        const int key = event->key();
        const int row = currentIndex().isValid() ? currentIndex().row() : -1;
        const int page = std::max(1, visibleRows());
        if (event->modifiers() == Qt::ControlModifier && key == Qt::Key_Home && m_model->canFetchBefore()) {
            run([this] { m_table.first(); });
            return;
        }
        if (event->modifiers() == Qt::ControlModifier && key == Qt::Key_End && m_model->canFetchMore({})) {
            run([this] { m_table.last(); });
            return;
        }
        if (event->modifiers() == Qt::NoModifier && row >= 0) {
            if (((key == Qt::Key_Up && row == 0) || (key == Qt::Key_PageUp && row < page)) && m_model->canFetchBefore())
                m_model->fetchBefore();
            else if (((key == Qt::Key_Down && row == m_model->rowCount() - 1) ||
                      (key == Qt::Key_PageDown && row >= m_model->rowCount() - page)) &&
                     m_model->canFetchMore({}))
                m_model->fetchMore({});
        }
    }
    const bool writable = m_editable && m_table.active() && !m_table.readOnly();
    if (writable && state() != QAbstractItemView::EditingState) {
        if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
            run([this] { m_table.append(); });
            return;
        }
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
            m_table.state() != TableState::Browse) {
            run([this] { m_table.cancel(); });
            return;
        }
        if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
            if (m_table.hasCurrentRow() && (!m_confirmDelete || m_confirmDelete()))
                run([this] { m_table.deleteRecord(); });
            return;
        }
        if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier &&
            m_table.state() == TableState::Browse && m_model->currentRow() >= 0 &&
            m_model->currentRow() == m_model->rowCount() - 1 && !m_model->canFetchMore({})) {
            run([this] { m_table.append(); });
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

DBNavigator::DBNavigator(TTable& table, const QString& name, int visibleButtons, QWidget* parent)
    : QWidget(parent), m_table(table)
{
    setObjectName(name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    struct ButtonInfo
    {
        Button which;
        const char16_t* name;
        const char16_t* glyph;
        QString hint;
    };
    const ButtonInfo buttons[] = {
        {First, u"First", u"|◀", u"Первая строка"_s},       {Prior, u"Prior", u"◀", u"Предыдущая строка"_s},
        {Next, u"Next", u"▶", u"Следующая строка"_s},       {Last, u"Last", u"▶|", u"Последняя строка"_s},
        {Insert, u"Insert", u"+", u"Вставить строку"_s},    {Delete, u"Delete", u"−", u"Удалить строку"_s},
        {Edit, u"Edit", u"▲", u"Вкл. Редактирование"_s},    {Post, u"Post", u"✔", u"Сохранить изменения"_s},
        {Cancel, u"Cancel", u"✘", u"Отказ от изменений"_s}, {Refresh, u"Refresh", u"↻", u"Обновить на экране"_s},
    };
    for (const ButtonInfo& info : buttons) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromUtf16(info.name));
        button->setText(QString::fromUtf16(info.glyph));
        button->setToolTip(info.hint);
        button->setAutoRaise(false);
        // The buttons share the room they get, up to their usual width, so that a navigator fits
        // a narrow box on a small screen.
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        button->setMinimumWidth(12);
        button->setVisible(visibleButtons & info.which);
        layout->addWidget(button);
        m_buttons.append({info.which, button});
        const Button which = info.which;
        connect(button, &QToolButton::clicked, this, [this, which] { click(which); });
    }
    layout->addStretch();
    connect(&table, &TTable::stateChanged, this, &DBNavigator::updateButtons);
    connect(&table, &TTable::currentChanged, this, &DBNavigator::updateButtons);
    connect(&table, &TTable::dataChanged, this, &DBNavigator::updateButtons);
    connect(&table, &TTable::currentValuesChanged, this, &DBNavigator::updateButtons);
    updateButtons();
}

QToolButton* DBNavigator::button(Button which) const
{
    for (const auto& [kind, button] : m_buttons)
        if (kind == which)
            return button;
    return nullptr;
}

void DBNavigator::run(const std::function<void()>& command)
{
    if (m_guard)
        m_guard(command);
    else
        runDirect(command);
}

void DBNavigator::click(Button which)
{
    if (!m_table.active())
        return;
    // The buttons take no focus: a name typed into a grid's cell editor on this table is still there.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* grid = qobject_cast<DBGrid*>(w)) {
            if (&grid->table() == &m_table)
                grid->closeCellEditor(which != Cancel && which != Delete);
            break;
        }
    }
    switch (which) {
    case First:
        run([this] { m_table.first(); });
        break;
    case Prior:
        run([this] { m_table.prior(); });
        break;
    case Next:
        run([this] { m_table.next(); });
        break;
    case Last:
        run([this] { m_table.last(); });
        break;
    case Insert:
        run([this] { m_table.append(); });
        break;
    case Delete:
        if (m_table.hasCurrentRow() && (!m_confirmDelete || m_confirmDelete()))
            run([this] { m_table.deleteRecord(); });
        break;
    case Edit:
        run([this] { m_table.edit(); });
        break;
    case Post:
        run([this] { m_table.post(); });
        break;
    case Cancel:
        run([this] { m_table.cancel(); });
        break;
    case Refresh:
        run([this] { m_table.refresh(); });
        break;
    }
    // A move that found the end moves no row and says nothing: the buttons learn it here.
    updateButtons();
}

void DBNavigator::updateButtons()
{
    const bool active = m_table.active();
    const bool browsing = m_table.state() == TableState::Browse;
    const bool editing = m_table.state() == TableState::Edit || m_table.state() == TableState::Insert;
    const bool writable = active && !m_table.readOnly();
    const bool hasRow = active && m_table.hasCurrentRow();
    for (const auto& [kind, button] : m_buttons) {
        bool enabled = false;
        switch (kind) {
        // A move that the table knows would not go anywhere is not offered, even where bof and eof,
        // as the platform sets them, are still false (one row after an open, say).
        case First:
        case Prior:
            enabled = hasRow && (editing || !(m_table.bof() || m_table.atRangeStart()));
            break;
        case Next:
        case Last:
            enabled = hasRow && (editing || !(m_table.eof() || m_table.atRangeEnd()));
            break;
        case Insert:
            enabled = writable && browsing;
            break;
        case Delete:
            enabled = writable && hasRow && browsing;
            break;
        case Edit:
            enabled = writable && hasRow && browsing;
            break;
        case Post:
        case Cancel:
            enabled = writable && editing;
            break;
        case Refresh:
            enabled = active;
            break;
        }
        button->setEnabled(enabled);
    }
}

DBText::DBText(TTable& table, const QString& fieldName, const QString& name, QWidget* parent)
    : QLabel(parent), m_table(table), m_fieldName(fieldName)
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    connect(&table, &TTable::currentChanged, this, &DBText::refresh);
    connect(&table, &TTable::currentValuesChanged, this, &DBText::refresh);
    connect(&table, &TTable::dataChanged, this, &DBText::refresh);
    connect(&table, &TTable::stateChanged, this, &DBText::refresh);
    refresh();
}

QSize DBText::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return wordWrap() ? hint : QSize(std::min(hint.width(), fontMetrics().averageCharWidth() * 4), hint.height());
}

void DBText::setText(const QString& text)
{
    if (text == m_text && m_sized)
        return;
    m_text = text;
    // The first value sizes the line, as a label's text does; a word-wrapped text always does.
    if (!m_sized || wordWrap()) {
        m_sized = true;
        QLabel::setText(text);
    } else {
        update();
    }
}

void DBText::paintEvent(QPaintEvent* event)
{
    if (wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    // Where the label would write it: within the margin, indented as a framed label indents.
    QPainter painter(this);
    drawFrame(&painter);
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    int indent = this->indent();
    if (indent < 0 && frameWidth())
        indent = fontMetrics().horizontalAdvance(u'x') / 2 - margin();
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            area.setLeft(area.left() + indent);
        if (align & Qt::AlignRight)
            area.setRight(area.right() - indent);
        if (align & Qt::AlignTop)
            area.setTop(area.top() + indent);
        if (align & Qt::AlignBottom)
            area.setBottom(area.bottom() - indent);
    }
    style()->drawItemText(&painter, area, int(align), palette(), isEnabled(), m_text, foregroundRole());
}

void DBText::refresh()
{
    QString text;
    if (m_table.active()) {
        if (TField* field = m_table.findField(m_fieldName))
            text = field->asString();
    }
    setText(text);
}

RadioGroup::RadioGroup(const QString& title, const QStringList& items, int columns, const QString& name,
                       QWidget* parent)
    : QGroupBox(title, parent)
{
    setObjectName(name);
    m_group = new QButtonGroup(this);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setVerticalSpacing(0);
    const int perColumn = (int(items.size()) + columns - 1) / std::max(1, columns);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        m_group->addButton(button, i);
        layout->addWidget(button, i % perColumn, i / perColumn);
    }
    setItemIndex(0);
}

int RadioGroup::itemIndex() const
{
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}

QRadioButton* RadioGroup::item(int index) const
{
    return qobject_cast<QRadioButton*>(m_group->button(index));
}

int RadioGroup::count() const
{
    return int(m_group->buttons().size());
}
