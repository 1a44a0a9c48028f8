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

signals:
    // Sent with the caption once the close is accepted, before the window is freed.
    void closing(const QString &caption);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString m_group;
};

} // namespace zendrik
