#pragma once

#include <QWidget>

namespace zendrik
{

// An MDI child that belongs to one data group. The group id is set before the derived
// window's constructor body runs; the main window's registry finds the window by its class
// and group, and hears of its closing.
class GroupWindow : public QWidget
{
    Q_OBJECT
public:
    explicit GroupWindow(const QString &group, QWidget *parent = nullptr);

    // The group id (the window's hint).
    QString group() const { return m_group; }

    // Caption: `title` followed by the group description in braces.
    void setGroupCaption(const QString &title);
    static QString groupCaption(const QString &title, const QString &description);

    // When the window is left for another window of the program, it gives up its focused
    // control and, unless the main window's group selector has the focus, the main window takes
    // it.
    void FormDeactivate();

signals:
    // Sent with the caption once the close is accepted, before the window is freed.
    void closing(const QString &caption);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    // From now on FormDeactivate runs whenever the window's frame stops being the active one.
    void deactivateGivesUpFocus();

private:
    void watchFrame();

    QString m_group;
    bool m_deactivateGivesUpFocus = false;
    QMetaObject::Connection m_frameWatch;
};

} // namespace zendrik
