// TForm_EditRecord: the editor of one row of the competition window.
#pragma once

#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace zendrik
{

class TDataModule_Data;
class TForm_Contest;

// "编辑指标数据": edits the current row of a competition window field by field, writes the
// change log into its 备注, and may recompute the summary rows and save the window's rows.
class TForm_EditRecord : public QDialog
{
    Q_OBJECT
public:
    TForm_EditRecord(TForm_Contest *owner, const QString &group);

    void FormShow();
    void Button_OKClick();
    // The editor of a field; nullptr when there is none.
    QLineEdit *editorOf(const QString &field) const;

    QScrollArea *ScrollBox_XG = nullptr;
    QPlainTextEdit *Memo_SM = nullptr;
    QCheckBox *CheckBox_HZ = nullptr, *CheckBox_Save = nullptr;
    QPushButton *Button_OK = nullptr, *Button_Cancel = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The saved report that the window shows; its summary copied from the rows. Nothing when
    // the window shows no saved report.
    void refreshShownReport();

    TForm_Contest *m_window;
    TDataModule_Data &m_data;
    QString m_group;
    int m_row = -1;
    QStringList m_fields;
    QStringList m_oldTexts;
    QList<QLineEdit *> m_editors;
};

} // namespace zendrik
