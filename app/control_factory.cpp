#include "app/control_factory.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "app/font_warmup.h"
#include "window/form_logic.h"

namespace app {

std::optional<std::string> SingleByte(const QString& text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return std::nullopt;
        out += static_cast<char>(c.unicode());
    }
    return out;
}

namespace {

// Button-face colour for a control's background.
void ButtonFace(QWidget* w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    w->setPalette(p);
}

// An editable drop-down list: typed text that is no item leaves no item selected.
template <class Box = QComboBox>
Box* MakeDropDown(QCompleter* standIn, QWidget* parent, const window::Control& row)
{
    auto* box = new Box(parent);
    // A list makes a completer for a line edit that has none, and a completer costs
    // more than all the rest of the list; the lists complete nothing, so the edit
    // arrives with a stand-in that is taken away at once.
    auto* edit = new QLineEdit(box);
    edit->setCompleter(standIn);
    box->setLineEdit(edit);
    box->setCompleter(nullptr);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : row.items)
        box->addItem(QString::fromLatin1(item));
    for (int i = 0; i < box->count(); ++i)
        box->setItemData(i, QSize(0, window::ListItemHeight), Qt::SizeHintRole);
    box->setCurrentIndex(window::TypedItem(row.id, row.caption));
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box, [box, id = row.id](const QString& typed) {
        const int match = window::TypedItem(id, SingleByte(typed));
        if (match == box->currentIndex())
            return;
        const int cursor = box->lineEdit()->cursorPosition();
        const QSignalBlocker block(box);
        box->setCurrentIndex(match);
        if (match < 0)
            box->setEditText(typed); // an editable list clears its text with the selection
        box->lineEdit()->setCursorPosition(cursor);
    });
    return box;
}

// The Communication page's port list. Each time its popup opens, each item's
// tool tip names the device COMn stands for and what it is, as sysfs tells it
// then, so that an adapter plugged in since start-up shows.
class PortList : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override
    {
        DescribePorts();
        QComboBox::showPopup();
    }

    // The items' tool tips, without opening any port.
    void DescribePorts()
    {
        const std::vector<std::string> hints = window::PortItemHints();
        for (int i = 0; i < count() && static_cast<size_t>(i) < hints.size(); ++i)
            setItemData(i, QString::fromUtf8(hints[static_cast<size_t>(i)]), Qt::ToolTipRole);
    }

    // Items 12 pixels high, or as high as a line of the list's font where that is
    // more: the font's line is 13 pixels here, and the popup's last item lost its
    // bottom row to the frame.
    void FitItemsToText()
    {
        const int height = std::max(window::ListItemHeight, fontMetrics().height());
        for (int i = 0; i < count(); ++i)
            setItemData(i, QSize(0, height), Qt::SizeHintRole);
    }
};

// The page control's tab captions: in the window's 12-pixel font the four of
// them alone are wider than the page control, and the tab row would hide the
// last tab behind scroll arrows. One pixel smaller and with less padding than
// the style's usual, all four are in view.
constexpr int TabFontPixelSize = 11;
constexpr int TabHorizontalPadding = 3;

class CompactTabStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return TabHorizontalPadding;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

// One control of its row. Each page joins the page control before its controls
// are made, so that none of them is moved to another parent later.
QWidget* MakeControl(QWidget& form, QWidget* parent, const window::Control& row, QCompleter* standIn)
{
    using window::Kind;
    const QString caption = QString::fromLatin1(row.caption);
    QWidget* w = nullptr;
    switch (row.kind) {
    case Kind::Window: {
        form.setWindowTitle(caption);
        form.setFixedSize(row.place.width, row.place.height);
        QFont font(QString::fromLatin1(app::WindowFontFamily));
        font.setStyleHint(QFont::SansSerif);
        font.setPixelSize(window::FontPixelSize);
        form.setFont(font);
        w = &form;
        break;
    }
    case Kind::PageControl: {
        auto* pages = new QTabWidget(parent);
        QStyle* base = QStyleFactory::create(QApplication::style()->name());
        auto* tabStyle = new CompactTabStyle(base);
        tabStyle->setParent(pages->tabBar());
        pages->tabBar()->setStyle(tabStyle);
        QFont tabFont = form.font();
        tabFont.setPixelSize(TabFontPixelSize);
        pages->tabBar()->setFont(tabFont);
        // Only the pages take part in the tab order, not the tab row's scroll arrows.
        for (QToolButton* arrow : pages->tabBar()->findChildren<QToolButton*>())
            arrow->setFocusPolicy(Qt::NoFocus);
        w = pages;
        break;
    }
    case Kind::Page: {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(row.name));
        qobject_cast<QTabWidget*>(parent)->addTab(page, caption);
        w = page;
        break;
    }
    case Kind::Button:
        w = new QPushButton(caption, parent);
        break;
    case Kind::Label: {
        auto* label = new QLabel(caption, parent);
        label->setTextFormat(Qt::PlainText);
        w = label;
        break;
    }
    case Kind::DropDown:
        if (row.portItems) {
            auto* ports = MakeDropDown<PortList>(standIn, parent, row);
            ports->FitItemsToText();
            w = ports;
        } else {
            w = MakeDropDown(standIn, parent, row);
        }
        break;
    case Kind::Edit: {
        auto* edit = new QLineEdit(caption, parent);
        edit->setReadOnly(row.readOnly);
        // Drawn in the palette's placeholder colour (grey) while the field is
        // empty, focused or not; never part of its text.
        edit->setPlaceholderText(QString::fromLatin1(row.cue));
        w = edit;
        break;
    }
    case Kind::CheckBox:
        w = new QCheckBox(caption, parent);
        break;
    case Kind::RadioButton:
        w = new QRadioButton(caption, parent);
        break;
    case Kind::GroupBox:
        w = new QGroupBox(caption, parent);
        break;
    }
    w->setObjectName(QString::fromLatin1(row.name));
    if (row.kind != Kind::Window && row.kind != Kind::Page) {
        if (row.place.width == 0 && row.place.height == 0) {
            w->move(row.place.x, row.place.y);
            w->adjustSize();
        } else {
            w->setGeometry(row.place.x, row.place.y, row.place.width, row.place.height);
        }
    }
    if (row.checked)
        qobject_cast<QAbstractButton*>(w)->setChecked(true);
    if (!row.enabled)
        w->setEnabled(false);
    if (!row.visible)
        w->setVisible(false);
    // Without a tab stop an edit still takes the focus from a click, so that its
    // text can be selected and copied; any other control takes none.
    if (!row.tabStop)
        w->setFocusPolicy(row.kind == Kind::Edit ? Qt::ClickFocus : Qt::NoFocus);
    if (row.buttonFace)
        ButtonFace(w);
    // Every hint is kept on its control; only the controls that show hints get a tool tip.
    if (*row.hint) {
        w->setProperty("hint", QString::fromLatin1(row.hint));
        if (row.showHint)
            w->setToolTip(QString::fromLatin1(row.hint));
    }
    return w;
}

} // namespace app
