#pragma once

// What the readable-window tests share: the demo made by zendrik-makedemo on a simulated server,
// a hand that answers modal windows, and the checks that text is whole and windows lie inside
// their area.

#include "support/PinnedClock.h"
#include "tests/common/ztaccess/SisServer.h"
#include "tests/main/core/ui/Workstation.h"

#include "common/ini/Config.h"
#include "common/seams/Notifier.h"
#include "common/ui/FieldFormat.h"
#include "common/ui/MessageBoxNotifier.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/ui/mainwindow/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>

namespace readable
{

using namespace zendrik;

// The demo as zendrik-makedemo makes it in a workstation of its own, on a simulated server of
// the demo points; made at the pinned clock's time when one is given.
struct DemoSite {
    std::unique_ptr<rtdbsim::Server> server;
    zendrik::testing::Workstation ws { false };
    std::optional<zendrik::testing::PinnedClock> clock;
};

inline ::testing::AssertionResult MakeDemo(DemoSite &site)
{
    QFile points(QStringLiteral(ZENDRIK_SOURCE_DIR "/rtdb-sim/demo-points.txt"));
    if (!points.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure() << "no demo points";
    site.server = StartSisServer(points.readAll().toStdString());
    if (!site.server)
        return ::testing::AssertionFailure() << "no simulated server";
    zendrik::testing::Workstation &ws = site.ws;
    // A time-out that a loaded machine does not reach: two demos may be made at once.
    if (!programconfig::setDataSource("127.0.0.1", site.server->port(), 60, "sis", "pw")
        || !programconfig::setSQLServerLogin(
            "SQLite", ws.dataFolder, "Zendrik", "admin", "user", ws.dataFolder + "/"))
        return ::testing::AssertionFailure() << "Config.ini not written";
    ws.install({ "zendrik-makedemo", "SQLCode.zdr" });
    QProcess makedemo;
    if (site.clock)
        makedemo.setProcessEnvironment(site.clock->environment());
    makedemo.start(ws.programFolder + "/zendrik-makedemo", { ws.dataFolder });
    if (!makedemo.waitForFinished(240000) || makedemo.exitCode() != 0)
        return ::testing::AssertionFailure() << makedemo.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

// Answers the modal windows that open, as a user would: by object name, a message box with
// its Yes or OK; every one is first checked to lie on the screen.
class Hand : public QObject
{
public:
    Hand()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &Hand::look);
        m_timer.start();
    }
    std::map<QString, std::function<void(QWidget *)>> answers;
    QStringList messages;
    QStringList problems;

private:
    void look()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || m_seen.contains(w))
            return;
        m_seen << w;
        // Queued, so that a modal window opened by the answer leaves this timer free.
        QMetaObject::invokeMethod(
            this, [this, w = QPointer<QWidget>(w)] { answer(w); }, Qt::QueuedConnection);
    }
    void answer(QWidget *w)
    {
        if (!w)
            return;
        QApplication::processEvents();
        const QRect screen = w->screen()->availableGeometry();
        if (!screen.contains(w->frameGeometry()))
            problems << QStringLiteral("%1 opens outside the screen").arg(w->objectName());
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            messages << box->text();
            QAbstractButton *yes = box->button(QMessageBox::Yes);
            if (!yes)
                yes = box->button(QMessageBox::Ok);
            if (!yes)
                yes = box->defaultButton();
            if (yes)
                yes->click();
            else
                box->reject();
            return;
        }
        const auto it = answers.find(w->objectName());
        if (it != answers.end())
            it->second(w);
        else if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
    }
    QTimer m_timer;
    QList<QPointer<QWidget>> m_seen;
};

// The demo and the main window on it, maximized as a user of a 1600×1000 screen has it first,
// its messages shown as the program shows them and its modal windows answered by the hand.
struct DemoDesk {
    ::testing::AssertionResult open()
    {
        if (::testing::AssertionResult made = MakeDemo(site); !made)
            return made;
        setNotifier(std::make_shared<MessageBoxNotifier>());
        data = std::make_unique<TDataModule_Data>(Session::instance());
        if (site.clock)
            data->SetServerClock(site.clock->reader());
        main = std::make_unique<TForm_Main>(*data);
        if (!main->FormCreate())
            return ::testing::AssertionFailure() << "the main window did not start";
        main->show();
        main->showMaximized();
        QApplication::processEvents();
        return ::testing::AssertionSuccess();
    }

    DemoSite site;
    Hand hand;
    std::unique_ptr<TDataModule_Data> data;
    std::unique_ptr<TForm_Main> main;
};

inline void clickOk(QWidget *dialog)
{
    if (auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("Button_OK")))
        ok->click();
}

// Shown text of a cell, as its delegate draws it.
inline QString shownText(QTableView *grid, const QModelIndex &index)
{
    if (auto *formats = qobject_cast<FieldFormatDelegate *>(grid->itemDelegate())) {
        QStyleOptionViewItem option;
        formats->initStyleOption(&option, index);
        return option.text;
    }
    if (auto *styled = qobject_cast<QStyledItemDelegate *>(grid->itemDelegate()))
        return styled->displayText(index.data(), grid->locale());
    return index.data().toString();
}

inline bool isNumberOrTime(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9][0-9.,:]*$"));
    static const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}([ T]\\d{2}:\\d{2}(:\\d{2})?)?$"));
    return number.match(text).hasMatch() || time.match(text).hasMatch();
}

// No number or date-time cell and no name that fits the widest column is cut; no label is.
// Returns how many number or date-time cells it looked at.
inline int checkText(QWidget *window, const QString &where, QStringList &problems)
{
    QApplication::processEvents();
    int looked = 0;
    for (QTableView *grid : window->findChildren<QTableView *>()) {
        if (!grid->isVisible() || !grid->model())
            continue;
        const QAbstractItemModel *model = grid->model();
        const int margin
            = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1)
            + (grid->showGrid() ? 1 : 0);
        const QFontMetrics fm(grid->font());
        for (int c = 0; c < model->columnCount(); ++c) {
            if (grid->isColumnHidden(c))
                continue;
            const QString title = model->headerData(c, Qt::Horizontal).toString();
            for (int r = 0; r < qMin(model->rowCount(), 400); ++r) {
                if (grid->isRowHidden(r))
                    continue;
                const QString text = shownText(grid, model->index(r, c));
                looked += isNumberOrTime(text) ? 1 : 0;
                const int needed = fm.horizontalAdvance(text) + margin;
                if (text.isEmpty() || needed <= grid->columnWidth(c))
                    continue;
                if (isNumberOrTime(text) || needed <= 300) {
                    problems << QStringLiteral("%1 %2 “%3”: “%4” needs %5, has %6")
                                    .arg(where, grid->objectName(), title, text)
                                    .arg(needed)
                                    .arg(grid->columnWidth(c));
                    break;
                }
            }
        }
    }
    for (QLabel *label : window->findChildren<QLabel *>()) {
        const QString text = label->text();
        if (!label->isVisible() || label->wordWrap() || text.isEmpty() || text.contains(u'\n')
            || text.contains(u'\r') || Qt::mightBeRichText(text) || label->pixmap().cacheKey())
            continue;
        const int room = label->contentsRect().width() - 2 * label->margin();
        const int needed = label->fontMetrics().horizontalAdvance(text);
        if (needed > room)
            problems << QStringLiteral("%1 label %2 “%3” needs %4, has %5")
                            .arg(where, label->objectName(), text)
                            .arg(needed)
                            .arg(room);
    }
    return looked;
}

// A window lies inside the area it opens in: an MDI child inside the main window's work area,
// any other window on the screen.
inline void checkPlacement(QWidget *window, const QString &where, QStringList &problems)
{
    QApplication::processEvents();
    QWidget *frame = window;
    while (frame && !qobject_cast<QMdiSubWindow *>(frame) && !frame->isWindow())
        frame = frame->parentWidget();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame)) {
        const QRect area = sub->mdiArea()->viewport()->rect();
        if (!area.contains(sub->geometry()))
            problems << QStringLiteral("%1 lies at (%2,%3 %4×%5) outside the work area %6×%7")
                            .arg(where)
                            .arg(sub->x())
                            .arg(sub->y())
                            .arg(sub->width())
                            .arg(sub->height())
                            .arg(area.width())
                            .arg(area.height());
    } else if (frame) {
        // A maximised window's frame is the window manager's, fitted to the screen by it.
        const QRect shown = frame->isMaximized() ? frame->geometry() : frame->frameGeometry();
        if (!frame->screen()->availableGeometry().contains(shown))
            problems << QStringLiteral("%1 lies at (%2,%3 %4×%5) outside the screen")
                            .arg(where)
                            .arg(frame->frameGeometry().x())
                            .arg(frame->frameGeometry().y())
                            .arg(frame->frameGeometry().width())
                            .arg(frame->frameGeometry().height());
    }
}

} // namespace readable
